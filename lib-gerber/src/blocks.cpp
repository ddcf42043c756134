/*
 * Turns Gerber text into a layer by running its statements one at a time against a shared
 * GerberState. parse_gerber calls read_drawing, which settles the units in a first look over the
 * text, then walks the statements and hands those that start with "%" to extended_command and the
 * rest to word_command. Both change the drawing state (format, aperture table, current point,
 * modal operation) that later statements rely on, so file order matters. The first error stops the
 * walk and is given its line and statement there. parse_gerber then gathers the warnings and moves
 * the finished drawing into assemble_layer.
 */
#include "blocks.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <tuple>
#include <utility>

#include "coords.hpp"
#include "layer.hpp"
#include "lib_base/pattern.hpp"
#include "lib_base/unicode.hpp"
#include "lib_gerber/gerber.hpp"
#include "numbers.hpp"

namespace lib_gerber {

using lib_base::Captures;
using lib_base::Pattern;

namespace {

using lib_base::unicode::trim_white_space;

// Anchored at the front, so word_command can strip leading G codes one by one: "G01X5" gives "01"
// and leaves "X5". The pattern is a function-local static, built on the first call and reused.
const Pattern& g_code_pattern() {
    static const Pattern pattern(R"(^G(\d{1,2}))");
    return pattern;
}

// Matches when nothing but the D code is left: "D10" does, "X5D01" does not and goes on to the
// coordinate path.
const Pattern& lone_d_code_pattern() {
    static const Pattern pattern(R"(^D(\d+)$)");
    return pattern;
}

// Anchored at the end, since the operation follows the coordinates: "X5Y7D01" gives "01". Three
// digits, as in "X5D123", do not match.
const Pattern& operation_pattern() {
    static const Pattern pattern(R"(D(\d{1,2})$)");
    return pattern;
}

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        // std::tolower is undefined for negative values other than EOF, and a plain char above 127
        // may be negative, hence the cast to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lowered;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Changes the modal state for one G code. Only G37 writes `result`; the other codes leave the
// success the caller put there, and codes without a case change nothing.
void act_on_g_code(GerberState& state, int32_t code, std::expected<void, GerberError>& result) {
    DrawingState& d = state.drawing;
    switch (code) {
        case 1:
            d.interpolation = InterpolationMode::Linear;
            break;
        case 2:
            d.interpolation = InterpolationMode::Clockwise;
            break;
        case 3:
            d.interpolation = InterpolationMode::CounterClockwise;
            break;
        case 36:
            d.region_mode = true;
            // A region starts with an empty contour, so points left from an earlier one cannot
            // join it.
            d.region_contour.clear();
            break;
        case 37:
            // The contour is closed while region mode is still on; the mode is switched off
            // afterwards, even when closing fails.
            result = close_region(d);
            d.region_mode = false;
            break;
        case 74:
            d.single_quadrant = true;
            // Recorded apart from the mode itself, so that a stated G74 or G75 can be told from
            // the default.
            d.quadrant_given = true;
            break;
        case 75:
            d.single_quadrant = false;
            d.quadrant_given = true;
            break;
        // The deprecated notation and unit codes of older files.
        case 90:
            d.format.incremental = false;
            break;
        case 91:
            d.format.incremental = true;
            break;
        case 70:
            d.format.unit_scale = kInch;
            break;
        case 71:
            d.format.unit_scale = 1.0;
            break;
        default:
            break;
    }
}

// Makes the aperture with this code current by copying it out of the table, so a later
// redefinition of the code takes effect at the next selection. For an undefined code the current
// aperture stays empty while current_code still names what was asked for.
void select_aperture(DrawingState& d, int32_t code) {
    d.current_aperture.reset();
    d.current_code = code;
    for (const ApertureEntry& entry : d.apertures) {
        if (entry.code == code) {
            d.current_aperture = entry.aperture;
            return;
        }
    }
}

// Carries out one operation at an absolute position in x and y. The offsets i and j matter to D01
// alone and stay optional, so interpolate can tell a missing offset from a zero one.
[[nodiscard]] std::expected<void, GerberError> run_operation(GerberState& state, int32_t operation,
                                                             double x, double y,
                                                             std::optional<double> i,
                                                             std::optional<double> j) {
    DrawingState& d = state.drawing;
    switch (operation) {
        case 1:
            return interpolate(d, x, y, i, j);
        case 2:
            return move_to(d, x, y);
        case 3: {
            auto flashed = flash(d, x, y);
            // A flash also moves the current point, so coordinates left out of the next statement
            // default to this place.
            d.current_point = {x, y};
            return flashed;
        }
        // Another code after coordinates, such as the 10 in "X1Y2D10", moves the point but neither
        // draws nor selects an aperture.
        default:
            d.current_point = {x, y};
            return {};
    }
}

// Runs a statement that does not start with "%". The order is: comments and end codes, then
// leading G codes, then a lone D code, then coordinates with an optional operation. "G54D10" thus
// passes G54 without effect and selects aperture 10, while "G01X5D01" first sets linear mode and
// then draws with it.
[[nodiscard]] std::expected<void, GerberError> word_command(GerberState& state,
                                                            std::string_view statement) {
    // A word statement ends a macro body, so the macro is stored before anything else happens.
    close_pending_macro(state);
    if (state.aperture_block_depth > 0) {
        // Part of an aperture block's own drawing, which is not supported.
        return {};
    }
    if (statement.size() >= 3 && statement.starts_with("G04")) {
        // Attributes may be written inside a comment after "#@!"; the text behind the marker has
        // the same form as a "%" attribute, so both go through apply_attribute. Other comments end
        // here, before their words could be read as codes.
        const size_t marker = statement.find("#@!");
        if (marker != std::string_view::npos) {
            apply_attribute(state, trim_white_space(statement.substr(marker + 3)));
        }
        return {};
    }
    if (statement == "M02" || statement == "M00") {
        state.drawing.ended = true;
        return {};
    }

    std::string_view rest = statement;
    while (auto g = g_code_pattern().search(rest)) {
        auto code = read_i32(*g->group(1));
        if (!code) {
            return std::unexpected(code.error());
        }
        // Cutting off the matched text is what moves the loop on: the pattern is anchored, so the
        // next search sees the following G code or the coordinates.
        rest.remove_prefix(g->group(0)->size());
        std::expected<void, GerberError> result;
        act_on_g_code(state, *code, result);
        if (!result) {
            return result;
        }
    }
    // The statement held G codes alone; going on would reach the coordinate path with nothing to
    // read.
    if (rest.empty()) {
        return {};
    }

    DrawingState& d = state.drawing;
    if (auto lone = lone_d_code_pattern().search(rest)) {
        auto code = read_i32(*lone->group(1));
        if (!code) {
            return std::unexpected(code.error());
        }
        // Codes from 10 up select apertures and 1 to 3 are operations. The others, 0 and 4 to 9,
        // fall through to the return below and do nothing.
        if (*code >= 10) {
            select_aperture(d, *code);
        } else if (*code >= 1 && *code <= 3) {
            // Coordinates are modal: an operation without them acts at the
            // current point. D01 draws a line of no length (the aperture's
            // dot, or a repeated region vertex), D02 closes a region
            // contour or ends an outline chain there, D03 flashes there.
            state.modal_operation = *code;
            return run_operation(state, *code, d.current_point.x, d.current_point.y, {}, {});
        }
        return {};
    }

    // In the order X, Y, I, J. An empty entry means the letter is absent, which is not the same as
    // zero: a missing X keeps the current x, while X0 goes to 0.
    std::optional<double> coordinates[4];
    const char letters[4] = {'X', 'Y', 'I', 'J'};
    for (int k = 0; k < 4; ++k) {
        auto value = parse_coordinate(rest, letters[k], d.format);
        if (!value) {
            return std::unexpected(value.error());
        }
        coordinates[k] = *value;
    }
    double x = coordinates[0].value_or(d.current_point.x);
    double y = coordinates[1].value_or(d.current_point.y);
    if (d.format.incremental) {
        // Distances from the current point; a missing one is no move.
        for (auto [given, value, from] : {std::tuple{coordinates[0], &x, d.current_point.x},
                                          std::tuple{coordinates[1], &y, d.current_point.y}}) {
            if (given) {
                auto checked = check_coordinate(from + *given);
                if (!checked) {
                    return std::unexpected(checked.error());
                }
                *value = *checked;
            }
        }
    }

    std::optional<int32_t> operation;
    if (auto op = operation_pattern().search(rest)) {
        auto code = read_i32(*op->group(1));
        if (!code) {
            return std::unexpected(code.error());
        }
        operation = *code;
    }
    if (operation) {
        // Only the three drawing operations become modal, so a different code here does not change
        // what later bare coordinates repeat.
        if (*operation >= 1 && *operation <= 3) {
            state.modal_operation = *operation;
        }
        return run_operation(state, *operation, x, y, coordinates[2], coordinates[3]);
    }
    // Coordinates without an operation code repeat the last one, as the
    // deprecated modal rule of older files has it: a draw after D01, only a
    // move after D02 or D03.
    if ((coordinates[0] || coordinates[1]) && state.modal_operation) {
        return run_operation(state, *state.modal_operation == 1 ? 1 : 2, x, y, coordinates[2],
                             coordinates[3]);
    }
    // No operation has been given yet, or the statement has neither X nor Y. In the second case x
    // and y still equal the current point and nothing changes.
    d.current_point = {x, y};
    return {};
}

// %ABD10 begins the block that defines aperture 10, %AB ends the innermost
// one. Blocks are not supported: the aperture is defined as one whose
// flashes are skipped and counted, and the block's own drawing is not drawn.
[[nodiscard]] std::expected<void, GerberError> aperture_block(GerberState& state,
                                                              std::string_view content) {
    // The caller has matched "AB", so the content has at least two characters.
    const std::string_view rest = content.substr(2);
    if (rest.empty()) {
        // A surplus %AB leaves the depth at 0. The depth is unsigned or signed by its type
        // elsewhere, but the drawing is resumed exactly when it returns to 0: %ABD10, %ABD11, %AB,
        // %AB runs 1, 2, 1, 0.
        if (state.aperture_block_depth > 0) {
            --state.aperture_block_depth;
        }
        return {};
    }
    if (!rest.starts_with('D')) {
        return {};
    }
    auto code = read_i32(rest.substr(1));
    if (!code) {
        return std::unexpected(code.error());
    }
    ++state.aperture_block_depth;
    Aperture block;
    block.unsupported = "aperture blocks are not supported";
    // Borrowed from macros for its effect: an aperture with this flag draws no lines, so draws
    // with the block's code are left out as well as its flashes.
    block.from_macro = true;
    DrawingState& d = state.drawing;
    // A code has at most one entry in the table: a repeated definition replaces the old one in
    // place, as the AD command does too.
    for (ApertureEntry& existing : d.apertures) {
        if (existing.code == *code) {
            existing.aperture = std::move(block);
            return {};
        }
    }
    d.apertures.push_back({*code, std::move(block)});
    return {};
}

// %SRX3Y2I5.0J4.0: the block that follows is repeated 3 times along x at
// 5.0 and twice along y at 4.0 (file units); %SR alone ends it.
[[nodiscard]] std::expected<void, GerberError> read_step_repeat(DrawingState& d,
                                                                std::string_view content) {
    // Index 0 is x and index 1 is y. The starting values are one copy and no step, which is what a
    // bare %SR passes on.
    uint64_t copies[2] = {1, 1};
    double step[2] = {0.0, 0.0};
    size_t pos = 2;
    while (pos < content.size()) {
        const char letter = content[pos++];
        size_t end = pos;
        while (end < content.size() &&
               ((content[end] >= '0' && content[end] <= '9') || content[end] == '.' ||
                content[end] == '+' || content[end] == '-')) {
            ++end;
        }
        const std::string_view number = content.substr(pos, end - pos);
        pos = end;
        if (letter == 'X' || letter == 'Y') {
            auto count = read_i32(number);
            if (!count) {
                return std::unexpected(count.error());
            }
            // Checked before the cast to unsigned, where -1 would become 18446744073709551615
            // copies.
            if (*count < 1) {
                return std::unexpected(GerberError::invalid_number(
                    "repeat count " + std::to_string(*count) + " is below 1"));
            }
            copies[letter == 'Y'] = static_cast<uint64_t>(*count);
        } else if (letter == 'I' || letter == 'J') {
            auto distance = read_f64(number);
            if (!distance) {
                return std::unexpected(distance.error());
            }
            // Steps are in file units and are scaled to millimetres before the range check.
            auto checked = check_coordinate(*distance * d.format.unit_scale);
            if (!checked) {
                return std::unexpected(checked.error());
            }
            step[letter == 'J'] = *checked;
        }
    }
    return step_and_repeat(d, copies[0], copies[1], {step[0], step[1]});
}

// Commands that transform the image, which the reader does not apply: each
// one that is not the identity is counted.
void note_unsupported_transform(DrawingState& d, std::string_view content) {
    struct Transform {
        std::string_view command;
        std::string_view what;
        // The value of every number when the command changes nothing.
        double identity;
    };
    static constexpr Transform kTransforms[] = {
        {"MI", "image mirroring", 0.0}, {"OF", "image offset", 0.0},  {"SF", "image scaling", 1.0},
        {"IR", "image rotation", 0.0},  {"LR", "load rotation", 0.0}, {"LS", "load scaling", 1.0},
    };
    const std::string_view command = content.substr(0, 2);
    std::string_view what;
    bool identity = true;
    // AS and LM are judged by their whole text, because their arguments are letters and not
    // numbers.
    if (command == "AS") {
        what = "axis selection";
        identity = content == "ASAXBY";
    } else if (command == "LM") {
        what = "load mirroring";
        identity = content == "LMN";
    } else {
        const Transform* transform = nullptr;
        for (const Transform& t : kTransforms) {
            if (t.command == command) {
                transform = &t;
            }
        }
        // Not one of these transforms, so the command is passed over without being counted.
        if (transform == nullptr) {
            return;
        }
        what = transform->what;
        size_t pos = 2;
        // Picks the numbers out of the arguments and ignores the letters between them. "MIA0B0"
        // holds 0 and 0 and is the identity; "MIA1B0" is not and gets counted. For SF and LS the
        // neutral value is 1.
        while (pos < content.size()) {
            size_t end = pos;
            while (end < content.size() &&
                   ((content[end] >= '0' && content[end] <= '9') || content[end] == '.' ||
                    content[end] == '+' || content[end] == '-')) {
                ++end;
            }
            if (end > pos) {
                const auto value = read_f64(content.substr(pos, end - pos));
                // One differing number is enough, and one that cannot be read counts as differing.
                // Arguments without numbers leave the command an identity.
                identity = identity && value && *value == transform->identity;
                pos = end;
            } else {
                ++pos;
            }
        }
    }
    if (!identity) {
        const std::string name = "%" + std::string(command) + " command";
        // Singular and plural names are both passed, for a message that depends on the count.
        skip(d, name, name + "s", std::string(what) + " is not supported");
    }
}

[[nodiscard]] std::expected<void, GerberError> extended_command(GerberState& state,
                                                                std::string_view statement) {
    // White space between a block's "%" and its command (a space left after
    // the previous block's closing "%" lands there) is not part of it.
    const std::string_view content = trim_white_space(statement.substr(1));
    // Tested before the body check below, so a new %AM ends a macro that is still open and starts
    // its own.
    if (statement.size() >= 3 && content.starts_with("AM")) {
        close_pending_macro(state);
        state.pending_macro = ApertureMacro{std::string(content.substr(2)), {}};
        return {};
    }
    // While a macro is open, statements that start with a digit (a primitive) or "$" (an
    // assignment) belong to its body: "%1,1,$1,0,0" is stored as "1,1,$1,0,0". An empty one closes
    // the macro, and anything else closes it and is then run as a command of its own.
    if (state.pending_macro) {
        if (content.empty()) {
            close_pending_macro(state);
            return {};
        }
        const char first = content.front();
        if ((first >= '0' && first <= '9') || first == '$') {
            state.pending_macro->lines.emplace_back(content);
            return {};
        }
    }
    // The macro has to be in state.macros before an AD that uses it is run, and that AD may be
    // this very statement.
    close_pending_macro(state);
    if (statement.size() < 3) {
        return {};
    }
    DrawingState& d = state.drawing;
    const std::string_view command = content.substr(0, 2);
    // Handled before the depth test below; otherwise the %AB that ends a block would be skipped as
    // part of it and the depth could not come down again.
    if (command == "AB") {
        return aperture_block(state, content);
    }
    // Inside a block the commands that would change the outer drawing's state are ignored.
    // Aperture definitions still go through, so their codes can be used after the block.
    if (state.aperture_block_depth > 0 && command != "AD" && command != "AM") {
        return {};
    }
    if (command == "FS") {
        return read_format_spec(content, d.format);
    }
    if (command == "MO") {
        read_unit_mode(content, d.format);
        return {};
    }
    if (command == "AD") {
        // Sizes are scaled with the unit in force now, so a unit set later does not reach
        // apertures already defined.
        auto entry = define_aperture(content, state.macros, d.format.unit_scale);
        if (!entry) {
            return std::unexpected(entry.error());
        }
        // An ignored definition leaves an earlier aperture with the same code in place.
        if (!*entry) {
            return {};
        }
        for (ApertureEntry& existing : d.apertures) {
            if (existing.code == (*entry)->code) {
                existing = std::move(**entry);
                return {};
            }
        }
        d.apertures.push_back(std::move(**entry));
        return {};
    }
    if (command == "LP") {
        // Dark is the default: whatever is not LPC switches back to it.
        d.dark = !contains(content, "LPC");
        return {};
    }
    if (command == "TF" || command == "TO" || command == "TD") {
        apply_attribute(state, content);
        return {};
    }
    if (command == "SR") {
        return read_step_repeat(d, content);
    }
    if (command == "IP") {
        d.negative_image = contains(content, "NEG");
        return {};
    }
    // What remains is either a transform to be counted or a command without effect here.
    note_unsupported_transform(d, content);
    return {};
}

// The statement named for a message, as the file writes it: "aperture
// definition %ADD10C,1*%".
std::string describe_statement(std::string_view statement) {
    // The statement must not be empty, as front() is read; read_drawing skips empty ones before it
    // gets here.
    if (statement.front() != '%') {
        return "statement " + shown(statement) + "*";
    }
    const std::string_view content = trim_white_space(statement.substr(1));
    const std::string_view command = content.substr(0, std::min<size_t>(2, content.size()));
    std::string what = "statement";
    if (command == "AD") {
        what = "aperture definition";
    } else if (command == "AB") {
        what = "aperture block";
    } else if (command == "SR") {
        what = "step and repeat";
    } else if (command == "FS") {
        what = "format statement";
    }
    return what + " %" + shown(content) + "*%";
}

// Millimetres per unit for a file that has no %MO but sets its units with
// the deprecated G70 (inches) or G71 (millimetres): the first of them
// holds from the start, so apertures defined before it take it too.
std::optional<double> unit_scale_from_g_codes(std::string_view text) {
    // A plain text search spares most of the work: without either string there is nothing for the
    // statement walk below to find. A hit is not proof, since it may lie in a comment.
    if (text.find("G70") == std::string_view::npos && text.find("G71") == std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<double> scale;
    bool has_mode = false;
    for_each_statement(text, [&](std::string_view raw, uint64_t) {
        const std::string_view statement = trim_white_space(raw);
        if (statement.starts_with('%')) {
            // A %MO outranks the G codes, so finding one ends the walk and the function gives no
            // value, even if a G70 came earlier.
            has_mode = trim_white_space(statement.substr(1)).starts_with("MO");
            return !has_mode;
        }
        // Once a scale is known the first one stands, but the walk goes on, because a %MO may
        // still follow.
        if (scale || statement.starts_with("G04")) {
            return true;
        }
        std::string_view rest = statement;
        // Leading G codes are stripped as in word_command, so G70 is also found behind another
        // code, as in "G01G70".
        while (auto g = g_code_pattern().search(rest)) {
            const std::string_view digits = *g->group(1);
            if (digits == "70" || digits == "71") {
                scale = digits == "70" ? kInch : 1.0;
                break;
            }
            rest.remove_prefix(g->group(0)->size());
        }
        return true;
    });
    return has_mode ? std::nullopt : scale;
}

// Whether the file has a unit statement (%MO) anywhere.
bool has_unit_mode(std::string_view text) {
    if (text.find("MO") == std::string_view::npos) {
        return false;
    }
    bool found = false;
    for_each_statement(text, [&](std::string_view raw, uint64_t) {
        const std::string_view statement = trim_white_space(raw);
        // Overwritten by each statement, which is sound because the walk stops at the first match.
        found =
            statement.starts_with('%') && trim_white_space(statement.substr(1)).starts_with("MO");
        return !found;
    });
    return found;
}

}  // namespace

// Moves the open macro, if there is one, into the stored list. Names stay unique there: a second
// macro of the same name replaces the body of the first.
void close_pending_macro(GerberState& state) {
    if (!state.pending_macro) {
        return;
    }
    ApertureMacro macro = std::move(*state.pending_macro);
    // Moving out of an optional leaves it engaged, so without the reset later statements would
    // still be taken as macro body.
    state.pending_macro.reset();
    for (ApertureMacro& stored : state.macros) {
        if (stored.name == macro.name) {
            stored.lines = std::move(macro.lines);
            return;
        }
    }
    state.macros.push_back(std::move(macro));
}

// Takes an attribute without its "%", from a TF, TO or TD command or from a marked comment. It
// keeps the file function and the net name; other attributes have no effect.
void apply_attribute(GerberState& state, std::string_view text) {
    DrawingState& d = state.drawing;
    if (text.size() > 14 && text.starts_with("TF.FileFunction")) {
        // Compared in lower case, so "TF.FileFunction,Copper,L1,Top" gives "top" however it is
        // capitalised. A function that matches none of the three leaves the earlier value as it
        // was.
        const std::string lowered = ascii_lower(text);
        if (contains(lowered, ",top")) {
            d.file_function = "top";
        } else if (contains(lowered, ",bot")) {
            d.file_function = "bottom";
        } else if (contains(lowered, "profile")) {
            d.file_function = "outline";
        }
        return;
    }
    if (text.size() >= 5 && text.starts_with("TO.N,")) {
        const std::string_view net = trim_white_space(text.substr(5));
        // "TO.N," with nothing behind it removes the net instead of setting an empty name.
        d.net = net.empty() ? std::nullopt : std::optional<std::string>(net);
        return;
    }
    if (text == "TD" || text.starts_with("TD,") || text.starts_with("TD.")) {
        d.net.reset();
    }
}

// Copies the statements untrimmed, so the result does not depend on the life of `text`.
std::vector<std::string> split_statements(std::string_view text) {
    std::vector<std::string> statements;
    for_each_statement(text, [&](std::string_view statement, uint64_t) {
        statements.emplace_back(statement);
        return true;
    });
    return statements;
}

// Reads the whole text into a drawing. The unit comes first because apertures and coordinates are
// scaled as they are read; when the file has a %MO and neither branch applies, that statement sets
// the unit once it is reached.
std::expected<DrawingState, GerberError> read_drawing(std::string_view text) {
    GerberState state;
    if (auto scale = unit_scale_from_g_codes(text)) {
        state.drawing.format.unit_scale = *scale;
    } else if (!has_unit_mode(text)) {
        // No unit stated at all: the format's historic default, inches.
        state.drawing.format.unit_scale = kInch;
        state.drawing.unit_assumed = true;
    }
    std::expected<void, GerberError> status;
    for_each_statement(text, [&](std::string_view raw, uint64_t line) {
        const std::string_view statement = trim_white_space(raw);
        if (statement.empty()) {
            return true;
        }
        // Set before the statement runs, so code that is handed just the DrawingState knows which
        // line it is working on.
        state.drawing.line = line;
        status = statement.front() == '%' ? extended_command(state, statement)
                                          : word_command(state, statement);
        if (!status && status.error().line == 0) {
            status.error().line = line;
            status.error().statement = describe_statement(statement);
        }
        if (status && state.drawing.step_repeat && state.drawing.step_repeat->line == 0) {
            state.drawing.step_repeat->line = line;
            state.drawing.step_repeat->statement = describe_statement(statement);
        }
        // Returning false ends the walk, so nothing after the first error is run.
        return status.has_value();
    });
    if (!status) {
        return std::unexpected(status.error());
    }
    // A block still open at the end is repeated; a refusal names its %SR.
    if (state.drawing.step_repeat) {
        // Taken out before the call below, which receives the whole drawing and may drop the block
        // these values live in.
        const uint64_t line = state.drawing.step_repeat->line;
        std::string statement = state.drawing.step_repeat->statement;
        if (auto closed = close_step_repeat(state.drawing); !closed) {
            GerberError error = closed.error();
            error.line = line;
            error.statement = std::move(statement);
            return std::unexpected(std::move(error));
        }
    }
    // A member of a local is not moved implicitly on return, so without std::move the whole
    // drawing would be copied.
    return std::move(state.drawing);
}

namespace {

// "2 arcs end off the circle through their start (lines 12, 40): …".
std::string off_circle_warning(const DrawingState& d) {
    const uint64_t count = d.off_circle_arcs;
    std::string lines;
    for (const uint64_t line : d.off_circle_arc_lines) {
        lines += (lines.empty() ? "" : ", ") + std::to_string(line);
    }
    if (count > d.off_circle_arc_lines.size()) {
        lines += ", …";
    }
    return std::to_string(count) + (count == 1 ? " arc ends" : " arcs end") +
           " off the circle through " + (count == 1 ? "its" : "their") + " start (line" +
           (d.off_circle_arc_lines.size() == 1 && count == 1 ? " " : "s ") + lines +
           "): drawn on that circle, as far round as the end";
}

// The last line (from 1) that holds anything but white space; 0 for a
// blank text.
uint64_t last_line_of(std::string_view text) {
    // Steps back over trailing white space, then counts the line breaks before that point:
    // "G01*\nM02*\n\n" ends after the second "*", has one break before it and gives 2.
    size_t end = text.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    if (end == 0) {
        return 0;
    }
    return 1 + static_cast<uint64_t>(
                   std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

}  // namespace

// Reads the drawing, collects its warnings and builds the layer. An error from either stage is
// returned as it is, without the warnings.
std::expected<GerberLayer, GerberError> parse_gerber(std::string_view text) {
    auto drawing = read_drawing(text);
    if (!drawing) {
        return std::unexpected(drawing.error());
    }
    std::vector<std::string> warnings;
    warnings.reserve(drawing->skipped.size() + 1);
    if (drawing->unit_assumed) {
        warnings.push_back(kNoUnitWarning);
    }
    for (const SkippedObjects& skipped : drawing->skipped) {
        warnings.push_back(skipped.to_string());
    }
    if (drawing->off_circle_arcs > 0) {
        warnings.push_back(off_circle_warning(*drawing));
    }
    // Both flags are read now because the next call moves the drawing away.
    const bool draws = drawing->draws;
    const bool ended = drawing->ended;
    auto layer = assemble_layer(std::move(*drawing));
    if (layer) {
        // Without an M02 or M00 the layer notes the last line that has content, which is 0 for a
        // blank text.
        if (!ended) {
            layer->ends_early_at = last_line_of(text);
        }
        // Put at the front, so the reader's warnings come before those that assemble_layer added.
        layer->warnings.insert(layer->warnings.begin(), warnings.begin(), warnings.end());
        layer->draws = draws;
    }
    return layer;
}

}  // namespace lib_gerber
