#pragma once
// The tokenizer of answer text: the readers of client records pull tokens
// from it one at a time, so an answer is read into its records in one pass,
// without a parsed JSON value in between.
//
// Every reading function returns false on a fault, after recording the first
// fault's message and the byte where it was found; later calls do nothing
// useful, and the caller passes the false on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "velloran_client/records/read_error.hpp"

namespace velloran_client::records {

// A JSON number as the reading rules hold it: a non-negative integer literal
// that fits is U64, a negative one that fits I64, everything else (a fraction,
// an exponent, "-0", integers beyond 64 bits) F64.
struct Number {
    enum class Kind : uint8_t { U64, I64, F64 };
    Kind kind = Kind::U64;
    uint64_t u64 = 0;
    int64_t i64 = 0;
    double f64 = 0.0;

    [[nodiscard]] double as_double() const;
};

class TextReader {
  public:
    explicit TextReader(std::string_view text) : text_(text) {}

    // The next byte after white space (space, tab, line feed, carriage
    // return), not consumed; -1 at the end of the text.
    [[nodiscard]] int peek();

    // Consumes `null` when it comes next; false (nothing consumed, no fault)
    // otherwise.
    [[nodiscard]] bool take_null();

    [[nodiscard]] bool read_string(std::string& out);
    [[nodiscard]] bool read_bool(bool& out);
    [[nodiscard]] bool read_number(Number& out);
    // Any JSON value, objects keeping the order of their keys.
    [[nodiscard]] bool read_json(JsonValue& out);
    // Any JSON value set aside to be read as a record later: its objects
    // keep every member as written, a repeated key included (an object is a
    // list of members), so that the later read meets the repetition as a
    // read of the text would. Such a value is only for reading records from.
    [[nodiscard]] bool read_buffered(JsonValue& out);
    // A well-formed value of any kind, unread.
    [[nodiscard]] bool skip_value();

    // Containers. begin_* consumes the opening bracket (checking the nesting
    // limit); next_* gives the following element or key (`more` false at the
    // closing bracket, which it consumes), `first` telling whether it is the
    // container's first (no comma before it). A key stays valid until the
    // next key is read; next_key also consumes the colon after it.
    [[nodiscard]] bool begin_array();
    [[nodiscard]] bool next_element(bool first, bool& more);
    // Consumes the closing bracket of an array whose expected elements have
    // all been read: anything else is "trailing characters".
    [[nodiscard]] bool end_array();
    [[nodiscard]] bool begin_object();
    [[nodiscard]] bool next_key(bool first, std::string_view& key, bool& more);

    // Records "invalid type: <what comes next>, expected <expecting>"; a
    // scalar is read to describe it (a fault inside it is reported instead),
    // a container is named without being read.
    [[nodiscard]] bool invalid_type(std::string_view expecting);
    // Records a fault at the current position.
    [[nodiscard]] bool fail(std::string message);

    // After the top-level value: only white space may follow.
    [[nodiscard]] bool finish();

    [[nodiscard]] bool failed() const { return failed_; }
    // The recorded fault with its position.
    [[nodiscard]] ReadError error() const;

  private:
    [[nodiscard]] bool fail_at(size_t offset, std::string message);
    [[nodiscard]] bool literal(std::string_view word);
    [[nodiscard]] bool read_string_body(std::string& out);
    [[nodiscard]] bool read_key_body(std::string_view& key);
    [[nodiscard]] bool skip_string_body();
    [[nodiscard]] bool read_escape(std::string& out);
    [[nodiscard]] bool read_json_at(JsonValue& out, bool keep_repeats);
    [[nodiscard]] bool enter();
    void leave() { --depth_; }

    std::string_view text_;
    size_t pos_ = 0;
    int depth_ = 0;
    std::string key_scratch_;
    bool failed_ = false;
    size_t fault_offset_ = 0;
    std::string fault_;
};

}  // namespace velloran_client::records
