#pragma once
// Reading one record from a text both ways, as answer text and as a parsed
// value, for the record tests: the two must agree.

#include <expected>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "velloran_client/records/field.hpp"

namespace velloran_client::records::testing {

// Gives the record or the message (without the text's position). A key
// given twice is seen by the text only (a parsed object holds it once):
// text_fault shows that.
template <class T>
std::expected<T, std::string> read_both(std::string_view text) {
    auto from_text = read_text<T>(text);
    auto from_value = read_value<T>(JsonValue::parse(text));
    if (from_text.has_value() != from_value.has_value()) {
        ADD_FAILURE() << "text and value disagree on " << text << ": "
                      << (from_text ? from_value.error().message : from_text.error().message);
        return std::unexpected(from_text ? from_value.error().message : from_text.error().message);
    }
    if (!from_value) {
        const std::string& message = from_text ? "" : from_text.error().message;
        // An array longer than its record: the text meets a value where it
        // expects the closing bracket.
        const bool too_long = from_value.error().message.starts_with("invalid length ") &&
                              message.starts_with("trailing characters");
        if (!too_long) {
            EXPECT_EQ(message.substr(0, message.rfind(" at line ")), from_value.error().message);
        }
        return std::unexpected(from_value.error().message);
    }
    EXPECT_EQ(*from_text, *from_value) << text;
    return *from_value;
}

template <class T>
std::string fault(std::string_view text) {
    auto read = read_both<T>(text);
    return read ? "" : read.error();
}

// The message of a read of answer text, without its position; "" when the
// read succeeded.
template <class T>
std::string text_fault(std::string_view text) {
    auto read = read_text<T>(text);
    if (read) {
        return "";
    }
    const std::string& message = read.error().message;
    return message.substr(0, message.rfind(" at line "));
}

}  // namespace velloran_client::records::testing
