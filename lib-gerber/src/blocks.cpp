#include "blocks.hpp"

#include <cctype>
#include <string>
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

const Pattern& g_code_pattern() {
    static const Pattern pattern(R"(^G(\d{1,2}))");
    return pattern;
}

const Pattern& lone_d_code_pattern() {
    static const Pattern pattern(R"(^D(\d+)$)");
    return pattern;
}

const Pattern& operation_pattern() {
    static const Pattern pattern(R"(D(\d{1,2})$)");
    return pattern;
}

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lowered;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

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
            d.region_contour.clear();
            break;
        case 37:
            result = close_region(d);
            d.region_mode = false;
            break;
        // The deprecated unit codes of older files.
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

void select_aperture(DrawingState& d, int32_t code) {
    d.current_aperture.reset();
    for (const ApertureEntry& entry : d.apertures) {
        if (entry.code == code) {
            d.current_aperture = entry.aperture;
            return;
        }
    }
}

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
            d.current_point = {x, y};
            return flashed;
        }
        default:
            d.current_point = {x, y};
            return {};
    }
}

[[nodiscard]] std::expected<void, GerberError> word_command(GerberState& state,
                                                            std::string_view statement) {
    close_pending_macro(state);
    if (statement.size() >= 3 && statement.starts_with("G04")) {
        const size_t marker = statement.find("#@!");
        if (marker != std::string_view::npos) {
            apply_attribute(state, trim_white_space(statement.substr(marker + 3)));
        }
        return {};
    }
    if (statement == "M02" || statement == "M00") {
        return {};
    }

    std::string_view rest = statement;
    while (auto g = g_code_pattern().search(rest)) {
        auto code = read_i32(*g->group(1));
        if (!code) {
            return std::unexpected(code.error());
        }
        rest.remove_prefix(g->group(0)->size());
        std::expected<void, GerberError> result;
        act_on_g_code(state, *code, result);
        if (!result) {
            return result;
        }
    }
    if (rest.empty()) {
        return {};
    }

    DrawingState& d = state.drawing;
    if (auto lone = lone_d_code_pattern().search(rest)) {
        auto code = read_i32(*lone->group(1));
        if (!code) {
            return std::unexpected(code.error());
        }
        if (*code >= 10) {
            select_aperture(d, *code);
        } else if (*code >= 1 && *code <= 3) {
            state.modal_operation = *code;
        }
        return {};
    }

    std::optional<double> coordinates[4];
    const char letters[4] = {'X', 'Y', 'I', 'J'};
    for (int k = 0; k < 4; ++k) {
        auto value = parse_coordinate(rest, letters[k], d.format);
        if (!value) {
            return std::unexpected(value.error());
        }
        coordinates[k] = *value;
    }
    const double x = coordinates[0].value_or(d.current_point.x);
    const double y = coordinates[1].value_or(d.current_point.y);

    std::optional<int32_t> operation;
    if (auto op = operation_pattern().search(rest)) {
        auto code = read_i32(*op->group(1));
        if (!code) {
            return std::unexpected(code.error());
        }
        operation = *code;
    }
    if (operation) {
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
    d.current_point = {x, y};
    return {};
}

[[nodiscard]] std::expected<void, GerberError> extended_command(GerberState& state,
                                                                std::string_view statement) {
    // White space between a block's "%" and its command (a space left after
    // the previous block's closing "%" lands there) is not part of it.
    const std::string_view content = trim_white_space(statement.substr(1));
    if (statement.size() >= 3 && content.starts_with("AM")) {
        close_pending_macro(state);
        state.pending_macro = ApertureMacro{std::string(content.substr(2)), {}};
        return {};
    }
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
    close_pending_macro(state);
    if (statement.size() < 3) {
        return {};
    }
    DrawingState& d = state.drawing;
    const std::string_view command = content.substr(0, 2);
    if (command == "FS") {
        return read_format_spec(content, d.format);
    }
    if (command == "MO") {
        read_unit_mode(content, d.format);
        return {};
    }
    if (command == "AD") {
        auto entry = define_aperture(content, state.macros, d.format.unit_scale);
        if (!entry) {
            return std::unexpected(entry.error());
        }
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
        d.dark = !contains(content, "LPC");
        return {};
    }
    if (command == "TF" || command == "TO" || command == "TD") {
        apply_attribute(state, content);
    }
    return {};
}

}  // namespace

void close_pending_macro(GerberState& state) {
    if (!state.pending_macro) {
        return;
    }
    ApertureMacro macro = std::move(*state.pending_macro);
    state.pending_macro.reset();
    for (ApertureMacro& stored : state.macros) {
        if (stored.name == macro.name) {
            stored.lines = std::move(macro.lines);
            return;
        }
    }
    state.macros.push_back(std::move(macro));
}

void apply_attribute(GerberState& state, std::string_view text) {
    DrawingState& d = state.drawing;
    if (text.size() > 14 && text.starts_with("TF.FileFunction")) {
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
        d.net = net.empty() ? std::nullopt : std::optional<std::string>(net);
        return;
    }
    if (text == "TD" || text.starts_with("TD,") || text.starts_with("TD.")) {
        d.net.reset();
    }
}

std::vector<std::string> split_statements(std::string_view text) {
    std::vector<std::string> statements;
    for_each_statement(text, [&](std::string_view statement) {
        statements.emplace_back(statement);
        return true;
    });
    return statements;
}

std::expected<DrawingState, GerberError> read_drawing(std::string_view text) {
    GerberState state;
    std::expected<void, GerberError> status;
    for_each_statement(text, [&](std::string_view raw) {
        const std::string_view statement = trim_white_space(raw);
        if (statement.empty()) {
            return true;
        }
        status = statement.front() == '%' ? extended_command(state, statement)
                                          : word_command(state, statement);
        return status.has_value();
    });
    if (!status) {
        return std::unexpected(status.error());
    }
    return std::move(state.drawing);
}

std::expected<GerberLayer, GerberError> parse_gerber(std::string_view text) {
    auto drawing = read_drawing(text);
    if (!drawing) {
        return std::unexpected(drawing.error());
    }
    return assemble_layer(std::move(*drawing));
}

}  // namespace lib_gerber
