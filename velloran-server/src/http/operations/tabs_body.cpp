/*
 * Turns a JSON tabs body into the Tabs value that the engine's operations take, in two stages, and
 * builds the class name used in refusal texts. The first stage checks only shape and types and
 * yields a TabsSpecBody; the second reads the mode, demands the fields that mode needs and checks
 * their bounds. Failures travel as message strings in std::expected or std::optional, so the
 * caller decides how to answer them. The stages stay apart so that a malformed body and a
 * well-formed but unacceptable one can be told apart.
 */
#include "velloran_server/http/operations/tabs_body.hpp"

#include <array>
#include <utility>

#include "http/operations/request_fields.hpp"
#include "velloran_server/http/operations/operation_types.hpp"
#include "velloran_server/http/operations/request_values.hpp"
#include "velloran_server/http/support/value_limits.hpp"

namespace velloran_server::http::operations {

using Json = nlohmann::ordered_json;
using rid_uri::operation::TabMode;
using rid_uri::operation::Tabs;

namespace {

// The fields in declaration order, which is also the order of the array form.
constexpr std::array<std::string_view, 6> kFields = {"mode",   "count",     "width",
                                                     "height", "positions", "split_faces"};

// Moves a reader's value into the field, or hands back its message. An empty result means success
// here, the reverse of std::expected, and on failure the field keeps what it held.
template <class T, class Field>
std::optional<std::string> store(std::expected<T, std::string> result, Field& field) {
    if (!result)
        return std::move(result.error());
    field = std::move(*result);
    return std::nullopt;
}

// Null leaves an optional setting unset.
template <class Read, class T>
std::optional<std::string> store_optional(const Json& value, Read read, std::optional<T>& field) {
    if (value.is_null()) {
        // Reset explicitly, so the outcome does not depend on what the field held before.
        field.reset();
        return std::nullopt;
    }
    return store(read(value), field);
}

// Reads one field's value into the body; the refusal's message, or none.
// `mode` and `split_faces` have no unset state: their readers refuse null.
std::optional<std::string> read_field(TabsSpecBody& spec, size_t index, const Json& value) {
    // The index is a position in kFields, so the cases must follow that array's order: 1 is
    // "count", 4 is "positions".
    switch (index) {
        case 0:
            return store(fields::read_string(value), spec.mode);
        case 1:
            return store_optional(value, fields::read_i32, spec.count);
        case 2:
            return store_optional(value, fields::read_f64, spec.width);
        case 3:
            return store_optional(value, fields::read_f64, spec.height);
        case 4:
            return store_optional(value, read_vec3_list, spec.positions);
        // Stands for index 5, split_faces. A field added to kFields needs its own case, or its
        // value would be read as this boolean.
        default:
            return store(fields::read_bool(value), spec.split_faces);
    }
}

}  // namespace

std::expected<TabsSpecBody, std::string> parse_tabs_spec_value(const Json& value) {
    TabsSpecBody spec;
    // The lambda fills spec by reference while the record is read; a refusal discards the partly
    // filled spec.
    auto refusal = fields::read_record(
        value, kFields, "struct TabsSpecDto",
        [&](size_t index, const Json& field) { return read_field(spec, index, field); });
    if (refusal)
        return std::unexpected(std::move(*refusal));
    return spec;
}

namespace {

// The bounds of a tab's size and place. A tab of no width or no height
// holds nothing, and validation refuses it before any job: refuse it here,
// before it is stored.
std::optional<std::string> tabs_out_of_range(const TabsSpecBody& spec) {
    // Width and height are dereferenced unchecked, so callers must first have refused a spec that
    // lacks either.
    if (auto out = support::above_zero_out_of_range("tabs.width", *spec.width, support::kMaxLength))
        return out;
    if (auto out =
            support::above_zero_out_of_range("tabs.height", *spec.height, support::kMaxLength))
        return out;
    if (spec.positions) {
        // The count is checked before the loop, so an oversized list is refused without a look at
        // its coordinates.
        if (spec.positions->size() > kMaxTabCount)
            return "tabs.positions holds " + std::to_string(spec.positions->size()) +
                   " points, more than the limit of " + std::to_string(kMaxTabCount);
        for (const records::Vec3& p : *spec.positions) {
            for (const auto& [member, coordinate] :
                 {std::pair{"tabs.positions[].x", p.x}, std::pair{"tabs.positions[].y", p.y},
                  std::pair{"tabs.positions[].z", p.z}})
                if (auto out = support::length_out_of_range(member, coordinate))
                    return out;
        }
    }
    return std::nullopt;
}

}  // namespace

std::expected<Tabs, std::string> tabs_from_spec(const TabsSpecBody& spec) {
    // Case is ignored, so "Auto" and "AUTO" both select the auto branch.
    const std::string mode = fields::lower_ascii(spec.mode);
    // Mode off returns default Tabs and ignores the other fields, even out-of-range ones.
    if (mode == "off")
        return Tabs{};
    if (mode == "auto") {
        if (!spec.count || !spec.width || !spec.height)
            return std::unexpected("auto tabs require count, width, height");
        // A negative count gets its own message; 0 passes here and is refused by the range check
        // below, which starts at 1.
        if (*spec.count < 0)
            return std::unexpected("auto tabs count must be >= 0");
        // No tab at all is what mode off says; validation refuses it.
        if (auto out = support::count_out_of_range("tabs.count", *spec.count, 1,
                                                   static_cast<int64_t>(kMaxTabCount)))
            return std::unexpected(std::move(*out));
        // Positions sent along with auto mode are not used, yet they are still held to the limits
        // here.
        if (auto out = tabs_out_of_range(spec))
            return std::unexpected(std::move(*out));
        Tabs tabs;
        tabs.mode = TabMode::Auto;
        // The range check above leaves 1 to kMaxTabCount, so the cast to unsigned cannot wrap.
        tabs.auto_count = static_cast<uint64_t>(*spec.count);
        tabs.width = *spec.width;
        tabs.height = *spec.height;
        tabs.split_faces = spec.split_faces;
        return tabs;
    }
    if (mode == "manual") {
        if (!spec.positions || spec.positions->empty() || !spec.width || !spec.height)
            return std::unexpected("manual tabs require non-empty positions, width, height");
        if (auto out = tabs_out_of_range(spec))
            return std::unexpected(std::move(*out));
        Tabs tabs;
        tabs.mode = TabMode::Manual;
        // The count follows the list, so three positions give 3; a count sent with manual mode is
        // ignored.
        tabs.auto_count = spec.positions->size();
        tabs.width = *spec.width;
        tabs.height = *spec.height;
        tabs.split_faces = spec.split_faces;
        tabs.manual_positions.reserve(spec.positions->size());
        for (const records::Vec3& p : *spec.positions)
            tabs.manual_positions.push_back({p.x, p.y, p.z});
        return tabs;
    }
    return std::unexpected("tabs.mode must be one of off/auto/manual");
}

// Drops the spaces from the display name and appends "Operation": a display name of "Laser Fill"
// would give "LaserFillOperation". A type with no display name gives "OperationGroup", without the
// suffix.
std::string operation_class_name(std::string_view type) {
    const auto display_name = operation_display_name(type);
    if (!display_name)
        return "OperationGroup";
    std::string name;
    for (const char c : *display_name) {
        if (c != ' ')
            name.push_back(c);
    }
    return name + "Operation";
}

}  // namespace velloran_server::http::operations
