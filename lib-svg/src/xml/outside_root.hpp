#pragma once
// Turns the parser's fatal errors into this reader's messages: the faults
// around the root element, bad names, and the situations whose wording the
// reader fixes (unclosed markup at the end of input, mismatched end tags,
// repeated attributes, runaway entity nesting).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lib_svg::xml {

enum class Place { BeforeRoot, InsideRoot, AfterRoot };

struct FailureContext {
    int code = 0;
    // Byte offset of the parser's position.
    std::size_t offset = 0;
    std::string message;
    std::string str1;
    std::string str2;
    Place place = Place::BeforeRoot;
    // The innermost open element's qualified name.
    std::string innermost;
};

struct Diagnosis {
    std::string reason;
    // Where the fault lies, when the reader found it itself.
    std::optional<std::size_t> offset;
    // The fault is the end of the input: reported on the last line.
    bool at_end = false;
    // Unicode white space outside the root that the parser refused: the
    // document is sound once these byte ranges are read as spaces.
    std::vector<std::pair<std::size_t, std::size_t>> blank_ranges;
};

Diagnosis diagnose(std::string_view text, const FailureContext& failure);

}  // namespace lib_svg::xml
