#pragma once
// The result of reading a client record, and the JSON value the client holds
// event payloads and free-form record fields in.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace velloran_client::records {

// Objects keep their keys in the order of first appearance; a repeated key
// keeps its first place and takes the last value. Numbers are an unsigned
// 64-bit integer, a negative signed 64-bit integer or a 64-bit float.
using JsonValue = nlohmann::ordered_json;

// One line of text. Read from answer text, it ends with
// " at line L column C": the line counted from 1, the column in bytes from 1,
// of the byte the reader stood at when it found the fault (the one after a
// value it had to read whole to refuse). Read from a value, it carries no
// position.
struct ReadError {
    std::string message;
    friend bool operator==(const ReadError&, const ReadError&) = default;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

// Nesting of arrays and objects beyond this many levels ends a read.
inline constexpr int kMaxNesting = 128;

}  // namespace velloran_client::records
