/*
 * Drives the settings page of each tuning grid mode from constant tables: one of settings, one of
 * low/high pairs and one of page texts. A step holds just its mode and picks the matching rows, so
 * loading, showing, checking and committing all follow the same rows. Form values are text
 * throughout; they are parsed once to validate and again to commit, when numbers go into the
 * wizard context. A new setting therefore needs a table row and no new page code.
 */
#include "velloran_ui_app/wizard/material/settings.hpp"

#include <array>
#include <expected>
#include <variant>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_ui_app/controllers/library/tool_form.hpp"
#include "velloran_ui_app/wizard/material/fields.hpp"

namespace velloran_ui_app::wizard::material {
namespace {

using M = TuningGridMode;

// Each row holds mode, key, label, default, minimum, maximum and whether the value is a whole
// number. Row order within a mode is the order of the fields on the page and of the checks. The
// key names both the form field and the entry in the context data, and its mode prefix keeps
// "engrave.feedMin" apart from "cut.feedMin". The array size must grow with the rows: too small
// fails to compile, but too large compiles and leaves blank entries. Limits of whole settings are
// cast to int32_t, so a fraction there would be cut off.
constexpr std::array<GridSetting, 29> kSettings = {{
    {M::Engrave, "engrave.rows", "Rows (power axis)", 5, 2, 10, true},
    {M::Engrave, "engrave.cols", "Columns (feed axis)", 5, 2, 10, true},
    {M::Engrave, "engrave.feedMin", "Min feed (mm/min)", 500, 100, 10000, false},
    {M::Engrave, "engrave.feedMax", "Max feed (mm/min)", 3000, 100, 10000, false},
    {M::Engrave, "engrave.powerMin", "Min power (S value)", 64, 1, 1000, true},
    {M::Engrave, "engrave.powerMax", "Max power (S value)", 255, 1, 1000, true},
    {M::Cut, "cut.rows", "Rows (pass count axis)", 5, 2, 12, true},
    {M::Cut, "cut.cols", "Columns (feed axis)", 5, 2, 10, true},
    {M::Cut, "cut.feedMin", "Min feed (mm/min)", 80, 20, 5000, false},
    {M::Cut, "cut.feedMax", "Max feed (mm/min)", 400, 20, 5000, false},
    {M::Cut, "cut.passesMin", "Min passes", 1, 1, 30, true},
    {M::Cut, "cut.passesMax", "Max passes", 6, 1, 30, true},
    {M::Cut, "cut.power", "Power (S value, fixed)", 255, 1, 1000, true},
    {M::Speed, "speed.rows", "Rows (spindle speed axis)", 3, 2, 8, true},
    {M::Speed, "speed.cols", "Columns (feed axis)", 3, 2, 8, true},
    {M::Speed, "speed.feedMin", "Min feed (mm/min)", 600, 50, 10000, false},
    {M::Speed, "speed.feedMax", "Max feed (mm/min)", 2400, 50, 10000, false},
    {M::Speed, "speed.rpmMin", "Min spindle speed (RPM)", 12000, 1000, 60000, true},
    {M::Speed, "speed.rpmMax", "Max spindle speed (RPM)", 24000, 1000, 60000, true},
    {M::Speed, "speed.depthOfCut", "Depth of cut (mm, fixed)", 1, 0.1, 20, false},
    {M::Depth, "depth.rows", "Rows (depth of cut axis)", 3, 2, 8, true},
    {M::Depth, "depth.cols", "Columns (feed axis)", 3, 2, 8, true},
    {M::Depth, "depth.feedMin", "Min feed (mm/min)", 600, 50, 10000, false},
    {M::Depth, "depth.feedMax", "Max feed (mm/min)", 2400, 50, 10000, false},
    {M::Depth, "depth.depthOfCutMin", "Min depth of cut (mm)", 0.5, 0.1, 20, false},
    {M::Depth, "depth.depthOfCutMax", "Max depth of cut (mm)", 3, 0.1, 20, false},
    {M::Bridges, "bridges.cols", "Strips per row", 6, 2, 10, true},
    {M::Bridges, "bridges.widthMin", "Narrowest strip (mm)", 0.5, 0.1, 20, false},
    {M::Bridges, "bridges.widthMax", "Widest strip (mm)", 3, 0.1, 20, false},
}};

// Both keys must match keys in kSettings exactly. The lookup reads an unknown key as 0, so a
// misspelt low key would compare 0 with the maximum and let a reversed range through. The text
// after the keys names the pair in the error, and the last flag says whether equal ends are
// accepted.
constexpr std::array<GridSettingPair, 9> kPairs = {{
    {M::Engrave, "engrave.feedMin", "engrave.feedMax", "Feed", "Max feed must exceed min feed",
     false},
    {M::Engrave, "engrave.powerMin", "engrave.powerMax", "Power", "Max power must exceed min power",
     false},
    {M::Cut, "cut.feedMin", "cut.feedMax", "Feed", "Max feed must exceed min feed", false},
    {M::Cut, "cut.passesMin", "cut.passesMax", "Passes", "Max passes must be >= min passes", true},
    {M::Speed, "speed.feedMin", "speed.feedMax", "Feed", "Max feed must exceed min feed", false},
    {M::Speed, "speed.rpmMin", "speed.rpmMax", "Spindle speed",
     "Max spindle speed must exceed min spindle speed", false},
    {M::Depth, "depth.feedMin", "depth.feedMax", "Feed", "Max feed must exceed min feed", false},
    {M::Depth, "depth.depthOfCutMin", "depth.depthOfCutMax", "Depth of cut",
     "Max depth of cut must exceed min depth of cut", false},
    {M::Bridges, "bridges.widthMin", "bridges.widthMax", "Strip width",
     "The widest strip must be wider than the narrowest", false},
}};

// Id, title, heading and note of each mode's page, in mode order.
struct PageTexts {
    std::string_view id;
    std::string_view title;
    std::string_view heading;
    std::string_view note;
};

// The entries are found by the numeric value of the mode, so their order has to follow the enum. A
// swapped pair would still compile and show the wrong page texts.
constexpr std::array<PageTexts, 5> kPages = {{
    {"engrave-grid-config", "Engrave Grid", "Engrave Tuning Grid",
     "Each cell is a 6 mm square engraved at one (feed, power) combination. After running, "
     "you'll pick the cell that produced the cleanest mark without scorching. Defaults below are "
     "broad starting bounds \u2014 narrow them once you've done a first pass and have a sense of "
     "where the working envelope is."},
    {"cut-grid-config", "Cut Grid", "Cut Tuning Grid",
     "Each cell is a 6 mm square cut at one (feed, pass-count) combination at fixed power. zStep "
     "is derived per cell from the material thickness so every cell descends to the full "
     "thickness \u2014 the cell that cleanly cuts through with the fewest passes \u00d7 highest "
     "feed wins. Power is typically the laser's max for cuts; lower it only if you've found a "
     "material that responds better to less."},
    {"speed-grid-config", "Speed Grid", "Speed Tuning Grid",
     "Each cell is a 20 mm square pocket cut at one (feed, spindle speed) combination, every "
     "pass at the same depth of cut. The winner leaves a clean floor and walls without burning "
     "or chatter, with chips rather than dust."},
    {"depth-grid-config", "Depth Grid", "Depth Tuning Grid",
     "Each cell is a 20 mm square pocket cut at one (feed, depth of cut) combination, at the "
     "spindle speed the speed grid picked. The winner takes the deepest pass that still cuts "
     "cleanly without the bit deflecting or the machine straining."},
    {"bridge-grid-config", "Bridge Grid", "Bridge Tuning Grid",
     "Three rows of 30 mm strips, each left standing between two pockets at the feed, spindle "
     "speed and depth of cut the earlier grids picked: one row runs along X, one along Y and one "
     "diagonally. The strips narrow along each row; the thinnest that stands without snapping or "
     "tearing is the bridge this bit can leave in the material that way."},
}};

// `at` throws std::out_of_range for a mode beyond the table instead of reading past it, so a new
// mode needs its own entry in kPages.
const PageTexts& page_texts(TuningGridMode mode) {
    return kPages.at(static_cast<size_t>(mode));
}

// The setting's text read as its kind, or the page's error.
std::expected<std::variant<int32_t, double>, engine::StepCheck> read_setting(
    const engine::FieldValues& values, const GridSetting& setting) {
    // The type held by the returned variant carries the setting's kind onward: int32_t for whole
    // settings and double for the rest. commit picks the context setter from it.
    if (setting.whole) {
        auto value =
            parse_whole_field(values, setting.key, setting.label, static_cast<int32_t>(setting.min),
                              static_cast<int32_t>(setting.max));
        if (!value)
            return std::unexpected(value.error());
        return *value;
    }
    auto value = parse_decimal_field(values, setting.key, setting.label, setting.min, setting.max);
    if (!value)
        return std::unexpected(value.error());
    return *value;
}

// Reads whole and decimal settings alike as double, so one comparison serves each pair. The
// fallback of 0 for missing or unreadable text is no error report; validate calls this after the
// mode's settings have each passed read_setting.
double pair_number(const engine::FieldValues& values, std::string_view key) {
    const auto found = values.find(key);
    if (found == values.end())
        return 0;
    return lib_base::parse_decimal_or_non_finite(lib_base::unicode::trim_white_space(found->second))
        .value_or(0);
}

}  // namespace

// The span covers the rows of all modes, so a caller has to filter by mode. It points into a
// constant with static storage and stays valid for the whole run.
std::span<const GridSetting> grid_settings() {
    return kSettings;
}
std::span<const GridSettingPair> grid_setting_pairs() {
    return kPairs;
}

std::string GridSettingsStep::id() const {
    return std::string(page_texts(mode_).id);
}
std::string GridSettingsStep::title() const {
    return std::string(page_texts(mode_).title);
}

// Fills the form from the context and falls back to the table default for a number not stored yet:
// without a stored "engrave.rows" the field shows 5. Stored numbers are not checked against the
// limits here; that is left to validate.
engine::FieldValues GridSettingsStep::load_values(const engine::WizardContext& context) const {
    engine::FieldValues values;
    for (const GridSetting& setting : kSettings)
        if (setting.mode == mode_)
            values.emplace(
                setting.key,
                controllers::library::format_field_number(
                    data_number(context.data, setting.key).value_or(setting.default_value)));
    return values;
}

// Builds the rows from the passed form values and not from the context, so text the user has
// typed, even text that does not parse, is shown again unchanged. The heading and the note have
// empty keys because they hold no input.
std::vector<FormField> GridSettingsStep::fields(const engine::FieldValues& values) const {
    const PageTexts& texts = page_texts(mode_);
    FormField note = form_field_new("", FieldKind::Note, "", std::string(texts.note));
    note.muted = true;
    std::vector<FormField> rows{form_field_new("", FieldKind::Heading, texts.heading, ""),
                                std::move(note)};
    for (const GridSetting& setting : kSettings) {
        if (setting.mode != mode_)
            continue;
        // A key missing from the values gives an empty field; the default is filled in by
        // load_values and not here.
        const auto found = values.find(setting.key);
        rows.push_back(form_field_new(setting.key, FieldKind::Text,
                                      fmt::format("{}:", setting.label),
                                      found == values.end() ? std::string() : found->second));
    }
    return rows;
}

// Reports the first problem found and stops. The single values are checked first because the pair
// comparison needs text that reads as numbers.
engine::StepCheck GridSettingsStep::validate(engine::FieldValues values) const {
    for (const GridSetting& setting : kSettings)
        if (setting.mode == mode_)
            if (auto value = read_setting(values, setting); !value)
                return value.error();
    for (const GridSettingPair& pair : kPairs) {
        if (pair.mode != mode_)
            continue;
        // Equal ends pass just where the pair allows them. Cut passes of 4 and 4 are accepted, cut
        // feeds of 400 and 400 are rejected, and a low end above the high end fails for either.
        const double low = pair_number(values, pair.low_key);
        const double high = pair_number(values, pair.high_key);
        if (low > high || (low == high && !pair.allow_equal))
            return engine::one_step_error(std::string(pair.field), std::string(pair.message));
    }
    return {};
}

// Parses the text again, since validate hands back no numbers. A value that does not read is
// skipped, which leaves the stored number as it was. The pair rules are not repeated here, so
// validate has to come first.
void GridSettingsStep::commit(const engine::FieldValues& values,
                              engine::WizardContext& context) const {
    for (const GridSetting& setting : kSettings) {
        if (setting.mode != mode_)
            continue;
        auto value = read_setting(values, setting);
        if (!value)
            continue;
        // get_if gives null when the variant holds a double. "engrave.rows" is thus stored through
        // set_whole and "bridges.widthMin" through set_number.
        if (const int32_t* whole = std::get_if<int32_t>(&*value))
            context.set_whole(setting.key, *whole);
        else
            context.set_number(setting.key, std::get<double>(*value));
    }
}

}  // namespace velloran_ui_app::wizard::material
