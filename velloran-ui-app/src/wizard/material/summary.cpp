/*
 * Turns the answers and results of a tuning run into tool presets, both as summary text and as
 * records written to the tool library. The router and laser paths have the same shape: small
 * readers pull the results out of the wizard data, a builder makes the presets, and a finish
 * function hands them to one shared creation loop. The summary steps use the same readers, so a
 * preset is shown as skipped exactly when none would be built from that data. Summary texts travel
 * as values under fixed keys, which the steps then lay out as rows. Apart from the launch context
 * held by the steps, nothing is kept between calls.
 */
#include "velloran_ui_app/wizard/material/summary.hpp"

#include <cmath>

#include <fmt/format.h>

#include "lib_base/log.hpp"
#include "velloran_ui_app/controllers/library/writes.hpp"
#include "velloran_ui_app/wizard/format.hpp"
#include "velloran_ui_app/wizard/material/data.hpp"

namespace velloran_ui_app::wizard::material {
namespace {

namespace library = controllers::library;
namespace records = velloran_client::records;
using records::JsonValue;

// A number, or null when it is not finite.
JsonValue finite_or_null(double value) {
    return std::isfinite(value) ? JsonValue(value) : JsonValue(nullptr);
}

// The fallback stands in only when no name is stored. Texts for display pass "(unnamed)", while
// the builders of presets pass "Material", so a saved preset never carries the bracketed form.
std::string material_or(const engine::WizardData& data, std::string_view fallback) {
    return data_text(data, kNameKey).value_or(std::string(fallback));
}

// Gives two lines of text in one value. The library is asked for a name only when a tool id is
// stored; otherwise `none` takes its place.
std::string tool_line(const engine::WizardData& data, const library::OptionalConnection& connection,
                      std::string_view noun, std::string_view none) {
    const auto tool_id = data_text(data, kToolIdKey);
    return fmt::format("{}: {}\nMaterial: {}", noun,
                       tool_id ? tool_display_name(connection, *tool_id) : std::string(none),
                       material_or(data, "(unnamed)"));
}

// A missing key gives an empty text instead of an error, so a key that the loader and the step
// spell differently shows up as a blank row.
std::string value_of(const engine::FieldValues& values, std::string_view key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

// The order of `keys` is the order on screen, after the heading and the muted note: three keys
// give five rows.
std::vector<FormField> summary_rows(std::string_view note, const engine::FieldValues& values,
                                    std::initializer_list<std::string_view> keys) {
    FormField intro = form_field_new("", FieldKind::Note, "", std::string(note));
    intro.muted = true;
    std::vector<FormField> rows{form_field_new("", FieldKind::Heading, "Summary", ""),
                                std::move(intro)};
    for (std::string_view key : keys)
        rows.push_back(form_field_new("", FieldKind::Note, "", value_of(values, key)));
    return rows;
}

// The router results: the feed, the spindle speed and the depth of cut.
struct RouterResults {
    int32_t feed;
    int32_t rpm;
    double depth_of_cut;
};

// All three values are needed. With feed and rpm present but no depth the result is empty, and the
// whole router preset is skipped rather than saved in part.
std::optional<RouterResults> router_results(const engine::WizardData& data) {
    const auto feed = data_whole(data, "depth.result.feed");
    const auto rpm = data_whole(data, "speed.result.rpm");
    const auto depth = data_number(data, "depth.result.depthOfCut");
    if (!feed || !rpm || !depth)
        return std::nullopt;
    return RouterResults{*feed, *rpm, *depth};
}

// The engrave results: feed and power.
struct EngraveResults {
    int32_t feed;
    int32_t power;
};

// Feed and power are both needed; pass count and depth are not read, because an engrave preset is
// fixed at one pass with no step.
std::optional<EngraveResults> engrave_results(const engine::WizardData& data) {
    const auto feed = data_whole(data, "engrave.result.feed");
    const auto power = data_whole(data, "engrave.result.power");
    if (!feed || !power)
        return std::nullopt;
    return EngraveResults{*feed, *power};
}

// The cut results: feed, passes, power, and the depth step of each pass.
struct CutResults {
    int32_t feed;
    int32_t passes;
    int32_t power;
    // In mm, and 0 when there are fewer than two passes.
    double z_step;
};

// Power comes from `cut.power`, outside the `cut.result` group that holds feed and passes. The
// thickness is required even for a single pass, where the step does not depend on it.
std::optional<CutResults> cut_results(const engine::WizardData& data) {
    const auto feed = data_whole(data, "cut.result.feed");
    const auto passes = data_whole(data, "cut.result.passes");
    const auto power = data_whole(data, "cut.power");
    const auto thickness = data_number(data, kThicknessKey);
    if (!feed || !passes || !power || !thickness)
        return std::nullopt;
    // The first pass cuts at the surface, the last at the full thickness.
    const double z_step = *passes >= 2 ? *thickness / (static_cast<double>(*passes) - 1.0) : 0.0;
    // Passes are counted as fence posts: 6 mm in 4 passes gives 6 / 3 = 2 mm, so the cuts lie at
    // 0, 2, 4 and 6 mm. One pass would divide by zero, hence the fixed step of 0.
    return CutResults{*feed, *passes, *power, z_step};
}

// Creates each preset in order and reports them; the first error stops.
engine::FinishResult create_presets(const library::OptionalConnection& connection,
                                    const std::vector<ToolPresetWrite>& presets,
                                    std::string_view what, const PresetsSaved& saved) {
    // Collects the records the library hands back, not the requests, since `saved` receives these.
    // On an error the list is dropped and `saved` is not called, but presets created before it
    // stay in the library. An empty request list is a success: it logs 0 and still calls `saved`,
    // with an empty list.
    std::vector<records::ToolPresetDto> created;
    for (const ToolPresetWrite& preset : presets) {
        auto made = library::create_library_tool_preset(connection, preset);
        if (!made)
            return std::unexpected(velloran_client::fmt_client_error(made.error()));
        created.push_back(std::move(*made));
    }
    // Must stay ahead of the callback, which moves `created` away and would leave its size
    // meaningless.
    lib_base::log::info(kLogTarget, "saved {} tuned {} preset(s)", created.size(), what);
    if (saved)
        saved(std::move(created));
    return {};
}

}  // namespace

// The app takes precedence: when it is set but holds no connection, the result is empty and
// `machines` is not consulted. Each call reads the current connection again and wraps it in a new
// shared object.
library::OptionalConnection tuning_connection(const WizardLaunchContext& launch) {
    std::optional<services::ServerConnection> connection;
    if (launch.app)
        connection = launch.app->connection.get();
    else if (launch.machines)
        connection = launch.machines->connection();
    if (!connection)
        return std::nullopt;
    return std::make_shared<const services::ServerConnection>(std::move(*connection));
}

// The id itself is the fallback when the tool is not found, its properties are not an object, or
// the name is absent or not a text. The check for a text matters because reading any other JSON
// type as a string throws.
std::string tool_display_name(const library::OptionalConnection& connection,
                              const std::string& tool_id) {
    const auto tool = library::find_library_tool(connection, tool_id);
    if (tool && tool->properties.is_object()) {
        const auto name = tool->properties.find("name");
        if (name != tool->properties.end() && name->is_string())
            return name->get<std::string>();
    }
    return tool_id;
}

// Empty when a router result is missing, which callers take as "nothing to save". A missing tool
// id does not stop the build; it becomes an empty text.
std::optional<ToolPresetWrite> tuned_router_preset(const engine::WizardData& data) {
    const auto results = router_results(data);
    if (!results)
        return std::nullopt;
    const std::string material = material_or(data, "Material");
    ToolPresetWrite preset;
    preset.tool_id = data_text(data, kToolIdKey).value_or("");
    JsonValue& p = preset.properties;
    p["name"] = fmt::format("{} — Tuned", material);
    p["materials"] = material;
    p["hFeedRate"] = static_cast<double>(results->feed);
    // The plunge rate is 30% of the feed: 1000 mm/min across gives 300 mm/min down.
    // `bit_summary_values` repeats the factor for its text, so change both together.
    p["vFeedRate"] = static_cast<double>(results->feed) * 0.3;
    p["rpm"] = results->rpm;
    p["depthOfCut"] = finite_or_null(results->depth_of_cut);
    // A fraction of 1, shown in the summary as a separately written 40%; the two must be kept in
    // step.
    p["stepover"] = 0.4;
    static constexpr std::pair<std::string_view, std::string_view> kBridges[] = {
        {"minBridgeX", "bridges.result.x"},
        {"minBridgeY", "bridges.result.y"},
        {"minBridgeXY", "bridges.result.xy"},
    };
    // Each bridge width is optional by itself. An absent one leaves its property out, while one
    // that is present but not finite is written as null.
    for (const auto& [property, key] : kBridges) {
        if (const auto width = data_number(data, key))
            p[std::string(property)] = finite_or_null(*width);
    }
    return preset;
}

// The keys set here, `tool`, `preset` and `bridges`, are the ones `BitSummaryStep::fields` asks
// for.
engine::FieldValues bit_summary_values(const engine::WizardData& data,
                                       const library::OptionalConnection& connection) {
    engine::FieldValues values;
    values["tool"] = tool_line(data, connection, "Bit", "(no bit selected)");
    const auto results = router_results(data);
    if (results) {
        // Only the text is shortened: the depth is shown with two decimals, but the preset keeps
        // the full value.
        values["preset"] = fmt::format(
            "Preset \"{} — Tuned\":  feed = {} mm/min,  plunge = {} mm/min,  {} RPM,  depth of "
            "cut = {} mm,  stepover = {}%",
            material_or(data, "Material"), results->feed,
            format::format_decimals(static_cast<double>(results->feed) * 0.3, 0), results->rpm,
            format::format_decimals(results->depth_of_cut, 2), format::format_decimals(40, 0));
    } else {
        values["preset"] = "Preset: (skipped — pick a winning cell on both grids)";
    }
    // Shown even when the preset is skipped, although the widths are saved only as part of that
    // preset.
    values["bridges"] =
        fmt::format("Thinnest bridges:  along X {},  along Y {},  diagonal {}",
                    format::format_strip_width(data_number(data, "bridges.result.x")),
                    format::format_strip_width(data_number(data, "bridges.result.y")),
                    format::format_strip_width(data_number(data, "bridges.result.xy")));
    return values;
}

// The library lookup happens here, so that `fields` can lay out the rows from the values alone.
engine::FieldValues BitSummaryStep::load_values(const engine::WizardContext& context) const {
    return bit_summary_values(context.data, tuning_connection(launch_));
}

std::vector<FormField> BitSummaryStep::fields(const engine::FieldValues& values) const {
    return summary_rows(
        "About to save this preset to the bit in your tool library. Click Finish to commit, "
        "Cancel to throw it away, or Previous to revise.",
        values, {"tool", "preset", "bridges"});
}

// Builds the preset again from the run's data instead of using the summary text. With no winning
// cells the list stays empty and the finish still succeeds.
engine::FinishResult bit_tuning_finish(const library::OptionalConnection& connection,
                                       const engine::WizardContext& run,
                                       const PresetsSaved& saved) {
    std::vector<ToolPresetWrite> presets;
    if (auto preset = tuned_router_preset(run.data))
        presets.push_back(std::move(*preset));
    return create_presets(connection, presets, "router", saved);
}

// Feed and step are floating point and may be non-finite, so they pass through `finite_or_null`;
// the other settings are stored as given.
ToolPresetWrite build_laser_preset_request(std::string_view name, std::string_view tool_id,
                                           std::string_view material,
                                           const LaserPresetSettings& settings) {
    ToolPresetWrite preset;
    preset.tool_id = std::string(tool_id);
    JsonValue& p = preset.properties;
    p["name"] = std::string(name);
    p["materials"] = std::string(material);
    p["hFeedRate"] = finite_or_null(settings.feed);
    p["laserMode"] = settings.mode;
    p["power"] = settings.power;
    p["numPasses"] = settings.passes;
    p["zStep"] = finite_or_null(settings.z_step);
    return preset;
}

// Returns none, one or two presets, since engrave and cut are judged separately. Engrave comes
// first, and that is also the order in which they are created.
std::vector<ToolPresetWrite> tuned_laser_presets(const engine::WizardData& data) {
    const std::string tool_id = data_text(data, kToolIdKey).value_or("");
    const std::string material = material_or(data, "Material");
    std::vector<ToolPresetWrite> presets;
    if (const auto engrave = engrave_results(data)) {
        // The braces fill the settings by position: mode, feed, power, passes, step. The fixed 1
        // and 0.0 are what the summary words as "1 pass at Z=0".
        presets.push_back(build_laser_preset_request(
            fmt::format("{} — Engrave", material), tool_id, material,
            {"engrave", static_cast<double>(engrave->feed), engrave->power, 1, 0.0}));
    }
    if (const auto cut = cut_results(data)) {
        presets.push_back(build_laser_preset_request(
            fmt::format("{} — Cut", material), tool_id, material,
            {"cut", static_cast<double>(cut->feed), cut->power, cut->passes, cut->z_step}));
    }
    return presets;
}

engine::FieldValues material_summary_values(const engine::WizardData& data,
                                            const library::OptionalConnection& connection) {
    engine::FieldValues values;
    values["tool"] = tool_line(data, connection, "Tool", "(no tool selected)");
    const std::string material = material_or(data, "(unnamed)");
    if (const auto engrave = engrave_results(data)) {
        values["engrave"] = fmt::format(
            "ENGRAVE preset \"{} — Engrave\":  feed = {} mm/min,  power = S{}, 1 pass at Z=0",
            material, engrave->feed, engrave->power);
    } else {
        values["engrave"] = "ENGRAVE preset: (skipped — no winning cell selected)";
    }
    if (const auto cut = cut_results(data)) {
        // Undoes the division in `cut_results` to show where the last pass ends: a 2 mm step over
        // 4 passes gives 2 * 3 = 6, shown as Z=-6. A single pass gives 0.
        const double final_depth = cut->z_step * (static_cast<double>(cut->passes) - 1.0);
        values["cut"] = fmt::format(
            "CUT preset \"{} — Cut\":  feed = {} mm/min,  power = S{},  {} passes,  zStep = {} mm  "
            "(terminates at Z=-{})",
            material, cut->feed, cut->power, cut->passes, format::format_decimals(cut->z_step, 2),
            format::format_decimals(final_depth, 2));
    } else {
        values["cut"] = "CUT preset: (skipped — no winning cell selected)";
    }
    return values;
}

engine::FieldValues MaterialTuningSummaryStep::load_values(
    const engine::WizardContext& context) const {
    return material_summary_values(context.data, tuning_connection(launch_));
}

// The keys must match those set by `material_summary_values`.
std::vector<FormField> MaterialTuningSummaryStep::fields(const engine::FieldValues& values) const {
    return summary_rows(
        "About to save the following presets to your tool library. Click Finish to commit, Cancel "
        "to throw them away, or Previous to revise.",
        values, {"tool", "engrave", "cut"});
}

// Engrave and cut go through as one batch, so `saved` is called once for both.
engine::FinishResult material_tuning_finish(const library::OptionalConnection& connection,
                                            const engine::WizardContext& run,
                                            const PresetsSaved& saved) {
    return create_presets(connection, tuned_laser_presets(run.data), "laser", saved);
}

}  // namespace velloran_ui_app::wizard::material
