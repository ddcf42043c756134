#pragma once
// The statement layer: splitting the text into statements, the parse state
// and the dispatch of word and extended commands.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "aperture_def.hpp"
#include "drawing.hpp"

namespace lib_gerber {

struct GerberState {
    // In order of first definition.
    std::vector<ApertureMacro> macros;
    DrawingState drawing;
    // A macro whose body lines are still being collected.
    std::optional<ApertureMacro> pending_macro;
    // The last operation code (1, 2 or 3), repeated by a statement that
    // gives coordinates without one.
    std::optional<int32_t> modal_operation;
    // Nesting of aperture blocks (%AB) being defined; what they hold is not
    // drawn.
    uint32_t aperture_block_depth = 0;
};

// Calls `emit` with each statement of the text and the line (from 1) where
// it begins, in order, while it returns true.
template <class Emit>
void for_each_statement(std::string_view text, Emit&& emit);

// Acts on one attribute command (TF.FileFunction, TO.N, TD).
void apply_attribute(GerberState& state, std::string_view text);

// Stores the pending macro, replacing a stored one of the same name.
void close_pending_macro(GerberState& state);

// Runs every statement of the text: the drawing as it stands after the last
// one, before its polygons are united.
[[nodiscard]] std::expected<DrawingState, GerberError> read_drawing(std::string_view text);

template <class Emit>
void for_each_statement(std::string_view text, Emit&& emit) {
    std::string current;
    bool extended = false;
    uint64_t line = 1;
    // The line of the statement's first character other than a space.
    uint64_t start_line = 1;
    bool blank = true;
    for (char c : text) {
        switch (c) {
            case '\n':
                ++line;
                break;
            case '\r':
                break;
            case '%':
                extended = !extended;
                break;
            case '*':
                if (!current.empty()) {
                    if (extended) {
                        current.insert(current.begin(), '%');
                    }
                    if (!emit(std::string_view(current), start_line)) {
                        return;
                    }
                    current.clear();
                    blank = true;
                }
                break;
            default:
                if (blank) {
                    start_line = line;
                    blank = c == ' ' || c == '\t';
                }
                current.push_back(c);
        }
    }
}

}  // namespace lib_gerber
