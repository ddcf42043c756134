#pragma once
// The walker of an already parsed JSON value (an event payload's member): the
// same record readers as for answer text, over a value instead of tokens.
// Its faults carry no position.

#include <string>
#include <string_view>

#include "velloran_client/records/read_error.hpp"

namespace velloran_client::records {

class ValueReader {
  public:
    // Records "invalid type: <found>, expected <expecting>".
    [[nodiscard]] bool invalid_type(const JsonValue& found, std::string_view expecting);
    [[nodiscard]] bool fail(std::string message);

    // Nesting of the records and lists being read, bounded like the text's.
    [[nodiscard]] bool enter();
    void leave() { --depth_; }
    // Refuses a value held as read (a JSON-value field) whose arrays and
    // objects would nest beyond the limit where it stands; it is measured
    // without recursion, before it is copied.
    [[nodiscard]] bool check_nesting(const JsonValue& value);

    [[nodiscard]] bool failed() const { return failed_; }
    [[nodiscard]] ReadError error() const { return ReadError{fault_}; }

  private:
    int depth_ = 0;
    bool failed_ = false;
    std::string fault_;
};

}  // namespace velloran_client::records
