/*
 * Turns the texts of the tool form into a ToolRecord in two steps. tool_form_texts gathers the
 * field texts and already parses the flutes; ToolRecord::from_form then checks and parses the rest
 * against the stored tool. Both stop at the first failure and return its message, so a half-filled
 * record never gets out. What the form does not offer, such as the origin ids or a laser's model
 * name, is carried over from the stored tool.
 */
#include "velloran_ui_app/controllers/library/tool_checks.hpp"

#include <cmath>

#include "lib_base/unicode.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

constexpr const char* kScribeMessage =
    "Nominal scribe width must be positive for a spring-loaded drag engraver";

// Has to agree with the condition under which tool_page_rows adds the flutes row.
bool takes_form_flutes(ToolKind kind) {
    return kind != ToolKind::Laser && kind != ToolKind::DragEngraver;
}

// Reads one number text into `out`; false (with the message) on a failure.
bool read_number(const std::string& text, std::optional<double>& out, std::string& message) {
    auto value = parse_optional_number(text);
    if (!value) {
        message = std::move(value.error());
        return false;
    }
    out = *value;
    return true;
}

// `out` is written only on success. Returning a bool lets callers chain reads with ||, where the
// first failure skips the rest and leaves its text in `message`.
bool read_whole_number(const std::string& text, std::optional<int32_t>& out, std::string& message) {
    auto value = parse_optional_whole_number(text);
    if (!value) {
        message = std::move(value.error());
        return false;
    }
    out = *value;
    return true;
}

}  // namespace

// A bad flutes text is reported from here, so it comes before an empty name or a bad dimension.
// For a laser or a drag engraver the flutes text is never parsed and texts.flutes keeps its
// initial value.
FormResult<ToolFormTexts> tool_form_texts(ToolKind kind, const FormValues& values) {
    ToolFormTexts texts;
    if (takes_form_flutes(kind)) {
        auto flutes = parse_optional_whole_number(form_text(values, "flutes"));
        if (!flutes) {
            return std::unexpected(std::move(flutes.error()));
        }
        texts.flutes = *flutes;
    }
    texts.name = form_text(values, "name");
    texts.diameter = form_text(values, "diameter");
    texts.height = form_text(values, "height");
    texts.shank_width = form_text(values, "shank_width");
    texts.v_angle = form_text(values, "v_angle");
    texts.tip_diameter = form_text(values, "tip_diameter");
    texts.taper_angle = form_text(values, "taper_angle");
    texts.tool_number = form_text(values, "tool_number");
    texts.overall_height = form_text(values, "overall_height");
    texts.manufacturer = form_text(values, "manufacturer");
    texts.part_number = form_text(values, "part_number");
    texts.max_power = form_text(values, "max_power");
    texts.spot_x = form_text(values, "spot_x");
    texts.spot_y = form_text(values, "spot_y");
    texts.cutting_height = form_text(values, "cutting_height");
    texts.scribe = form_text(values, "scribe");
    texts.manual = form_flag(form_text(values, "manual"));
    texts.spring = form_flag(form_text(values, "spring"));
    return texts;
}

FormResult<ToolRecord> ToolRecord::from_form(const records::ToolDto& stored,
                                             const ToolFormTexts& texts) {
    // This is a view into texts.name; the record takes its own copy below.
    const std::string_view name = lib_base::unicode::trim_white_space(texts.name);
    if (name.empty()) {
        return std::unexpected("Name cannot be empty");
    }
    // A kind this window does not know would be written back as a flat
    // endmill and lose its own properties: such a tool is only shown.
    if (!is_known_tool_kind(stored.kind)) {
        return std::unexpected("Unknown tool kind \"" + stored.kind +
                               "\": this tool cannot be edited here");
    }
    const ToolRecord before = from_library(stored);
    ToolRecord r;
    r.kind = before.kind;
    r.name = std::string(name);
    std::string message;

    if (r.kind == ToolKind::Laser) {
        LaserBlock laser;
        // The form has no field for the model name, so without this copy saving a laser would drop
        // it.
        laser.model_name = before.laser ? before.laser->model_name : std::nullopt;
        if (!read_number(texts.spot_x, laser.spot_size_x, message) ||
            !read_number(texts.spot_y, laser.spot_size_y, message) ||
            !read_whole_number(texts.max_power, laser.max_power, message) ||
            !read_number(texts.cutting_height, laser.cutting_height, message)) {
            return std::unexpected(std::move(message));
        }
        r.laser = std::move(laser);
    }

    if (r.kind == ToolKind::DragEngraver) {
        r.spring_loaded = texts.spring;
        // The width is read only while the box is checked. With it cleared, the width text is
        // neither parsed nor kept, so even a bad text there does not stop the save.
        if (texts.spring) {
            // A blank text has to be caught before parsing, because the comparison below
            // dereferences the parsed number.
            if (lib_base::unicode::trim_white_space(texts.scribe).empty()) {
                return std::unexpected(kScribeMessage);
            }
            std::optional<double> scribe;
            if (!read_number(texts.scribe, scribe, message)) {
                return std::unexpected(std::move(message));
            }
            // Not greater than zero, NaN included.
            if (!(*scribe > 0.0)) {
                return std::unexpected(kScribeMessage);
            }
            r.nominal_scribe_width = scribe;
        }
    }

    // These texts are parsed for every kind, also those the kind has no row for, so a bad text in
    // any of them stops the save. tool_write_body later leaves out the dimensions that do not
    // belong to the kind.
    if (!read_number(texts.diameter, r.diameter, message) ||
        !read_number(texts.height, r.height, message) ||
        !read_number(texts.shank_width, r.shank_width, message) ||
        !read_number(texts.v_angle, r.angle, message) ||
        !read_number(texts.tip_diameter, r.tip_diameter, message) ||
        !read_number(texts.taper_angle, r.taper_angle, message) ||
        !read_number(texts.overall_height, r.overall_height, message)) {
        return std::unexpected(std::move(message));
    }
    r.manufacturer = optional_text(texts.manufacturer);
    r.part_number = optional_text(texts.part_number);
    if (!read_whole_number(texts.tool_number, r.tool_number, message)) {
        return std::unexpected(std::move(message));
    }
    // Kinds without a flutes row keep the stored count.
    r.flutes = takes_form_flutes(r.kind) ? texts.flutes : before.flutes;
    r.manual_tool_change = texts.manual;
    r.origin_ids = before.origin_ids;
    return r;
}

}  // namespace velloran_ui_app::controllers::library
