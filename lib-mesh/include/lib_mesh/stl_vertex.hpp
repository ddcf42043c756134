#pragma once
// The coordinates of an ASCII STL "vertex" line, read under a wide number
// grammar: decimals, hexadecimal floating point, the words NaN, Inf and
// Infinity in any case, and a one-letter type suffix. Non-finite values
// read as such: refusing them is the caller's part.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace lib_mesh {

struct BadVertexLine {
    std::string line;
    // "bad vertex line: " and the line.
    std::string to_string() const { return "bad vertex line: " + line; }
};

// The token stream of one line.
class VertexTokens {
  public:
    // Separators space, tab, line feed, vertical tab, form feed, carriage
    // return; the first token (the keyword "vertex") is skipped.
    explicit VertexTokens(std::string_view line, std::string_view separators = " \t\n\v\f\r",
                          size_t skip = 1)
        : line_(line), separators_(separators), skip_(skip) {}

    // The next non-empty piece between separators, or nothing.
    std::optional<std::string_view> next();

  private:
    std::string_view line_;
    std::string_view separators_;
    size_t skip_;
    size_t pos_ = 0;
};

// Reads the next coordinate of the line; any failure carries the whole line.
[[nodiscard]] std::expected<double, BadVertexLine> next_vertex_coordinate(VertexTokens& tokens,
                                                                          std::string_view line);

// Parses one coordinate token under the vertex grammar.
std::optional<double> parse_vertex_number(std::string_view token);

}  // namespace lib_mesh
