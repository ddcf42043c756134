// The tuning wizards' setup and settings pages without a server: the tool
// list's names, the field parsers and their messages, the five settings
// pages with their defaults, checks and commits, and the setup page of a
// window without a library.

#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "velloran_ui_app/wizard/material/data.hpp"
#include "velloran_ui_app/wizard/material/fields.hpp"
#include "velloran_ui_app/wizard/material/settings.hpp"
#include "velloran_ui_app/wizard/material/setup.hpp"

namespace velloran_ui_app::wizard_material_test {
namespace {

namespace material = wizard::material;
namespace records = velloran_client::records;
using material::GridSettingsStep;
using material::MaterialSetupVariant;
using material::TuningGridMode;
using wizard::engine::FieldValues;
using wizard::engine::JsonValue;
using wizard::engine::StepCheck;
using wizard::engine::WizardContext;

records::ToolDto tool(std::string id, std::string kind, std::optional<std::string> name) {
    records::ToolDto t;
    t.id = std::move(id);
    t.kind = std::move(kind);
    // Without a name the key is left out altogether rather than set to an empty text; the diameter
    // only keeps the properties an object.
    t.properties = name ? JsonValue{{"name", *name}} : JsonValue{{"diameter", 3}};
    return t;
}

std::vector<std::string> texts(const std::vector<material::SetupToolChoice>& choices) {
    std::vector<std::string> out;
    for (const auto& choice : choices)
        out.push_back(choice.text);
    return out;
}

// The message of a failed check's one error.
std::string message(const StepCheck& check) {
    // Both checks are non-fatal because the function has to return a text. The empty fallback
    // keeps a failed expectation from reading the first element of an empty list.
    EXPECT_FALSE(check.passed);
    EXPECT_EQ(check.errors.size(), 1U);
    return check.errors.empty() ? "" : check.errors[0].message;
}

TEST(SetupToolChoices, NamesRepeatWithACountAndKindsDecide) {
    // The kinds are mixed so that numbering has to follow filtering: l2 is third in the library
    // but must be shown as number 2 among the lasers.
    const std::vector<records::ToolDto> tools = {
        tool("l1", "laser", "Diode 10W"),          tool("e1", "flat_endmill", "Compression"),
        tool("l2", "laser", "Diode 10W"),          tool("d1", "drag_engraver", "Drag"),
        tool("l3", "laser", "Diode 10W"),          tool("l4", "laser", "Diode"),
        tool("e2", "flat_endmill", "Compression"), tool("v1", "vbit", std::nullopt),
        tool("v2", "vbit", std::nullopt),
    };
    // "Diode" equals no earlier name and still gets (4), because three earlier texts start with
    // it. A count of equal names only would leave it bare.
    EXPECT_EQ(
        texts(material::setup_tool_choices(tools, MaterialSetupVariant::Laser)),
        (std::vector<std::string>{"Diode 10W", "Diode 10W (2)", "Diode 10W (3)", "Diode (4)"}));
    const auto router = material::setup_tool_choices(tools, MaterialSetupVariant::Router);
    // The vbits have no name, so their text is only the added number. Two entries come before v1
    // and three before v2, which gives (3) and (4) instead of a bare first entry.
    EXPECT_EQ(texts(router),
              (std::vector<std::string>{"Compression", "Compression (2)", " (3)", " (4)"}));
    // The text alone would not show which vbit came first; the id proves that the list keeps the
    // library's order.
    EXPECT_EQ(router[2].tool.id, "v1");
    EXPECT_TRUE(material::setup_tool_choices({}, MaterialSetupVariant::Router).empty());
}

TEST(WizardFieldParsers, WholeNumbers) {
    struct Case {
        std::string text;
        // An empty value marks a text that has to be rejected.
        std::optional<int32_t> value;
    };
    // One sign, outer whitespace and leading zeros are accepted. "7.0" and "1e3" are refused
    // although their values are whole, since only digits may follow the sign. 2147483648 is one
    // above the largest int32_t, while -2147483648 is the smallest and still fits.
    const Case cases[] = {
        {"+7", 7},
        {" 7\t", 7},
        {"-3", -3},
        {"0007", 7},
        {"7.0", {}},
        {"", {}},
        {"2147483648", {}},
        {"+-7", {}},
        {"--7", {}},
        {"+", {}},
        {"7a", {}},
        {"1e3", {}},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) {
        // The limits span the whole int32_t range, so no text can fail on them. Even the
        // overflowing 2147483648 must therefore report that it is not a whole number.
        const auto read = material::parse_whole_field({{"n", c.text}}, "n", "Rows",
                                                      std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max());
        if (c.value) {
            EXPECT_EQ(read, *c.value) << c.text;
        } else {
            ASSERT_FALSE(read) << c.text;
            EXPECT_EQ(read.error(),
                      wizard::engine::one_step_error("Rows", "Rows must be a whole number"));
        }
    }
    // A key missing from the values gives the same message as an unreadable text, so a page with
    // an absent field fails its check instead of throwing.
    EXPECT_EQ(message(material::parse_whole_field({}, "n", "Rows", 2, 10).error()),
              "Rows must be a whole number");
    // 11 reads as a whole number and only then fails the limits 2 to 10, which gives the second
    // kind of message.
    EXPECT_EQ(message(material::parse_whole_field({{"n", "11"}}, "n", "Rows", 2, 10).error()),
              "Rows must be between 2 and 10");
}

TEST(WizardFieldParsers, DecimalNumbers) {
    struct Case {
        std::string text;
        std::string_view result;  // the number's shortest text, or the message
    };
    // Exponents are accepted here, unlike in whole fields: "2.5e1" is 25, exactly the inclusive
    // upper limit. "inf" and "NaN" read as numbers and fail on the range instead. NaN needs care,
    // because comparing it with either limit is false, so a test for below or above alone would
    // let it through. A comma does not count as a decimal point.
    const Case cases[] = {
        {"0.5", "0.5"},
        {" .5 ", "0.5"},
        {"25", "25"},
        {"2.5e1", "25"},
        {"0.4", "Pocket depth must be between 0.5 and 25"},
        {"25.01", "Pocket depth must be between 0.5 and 25"},
        {"inf", "Pocket depth must be between 0.5 and 25"},
        {"NaN", "Pocket depth must be between 0.5 and 25"},
        {"deep", "Pocket depth must be a number"},
        {"", "Pocket depth must be a number"},
        {"1,5", "Pocket depth must be a number"},
    };
    for (const Case& c : cases) {
        const auto read =
            material::parse_decimal_field({{"d", c.text}}, "d", "Pocket depth", 0.5, 25);
        // The shortest text that reads back as the same double makes both outcomes comparable as
        // strings: " .5 " gives 0.5, and 2.5e1 gives 25 without a decimal point.
        const std::string got = read ? fmt::format("{}", *read) : message(read.error());
        EXPECT_EQ(got, c.result) << c.text;
        if (!read) {
            // The error names the field by its label, not by the key "d" it was read from.
            EXPECT_EQ(read.error().errors[0].field, "Pocket depth");
        }
    }
}

TEST(GridSettingsPages, TheTablesHoldEverySettingAndRule) {
    // The table sizes are fixed here, so a setting or a pair rule that is added or dropped has to
    // be matched in these numbers.
    EXPECT_EQ(material::grid_settings().size(), 29U);
    EXPECT_EQ(material::grid_setting_pairs().size(), 9U);
    // The ids do not follow from the setting keys: the bridges page uses "bridge" in its id, while
    // its keys start with "bridges.".
    const std::vector<std::pair<TuningGridMode, std::string>> pages = {
        {TuningGridMode::Engrave, "engrave-grid-config"},
        {TuningGridMode::Cut, "cut-grid-config"},
        {TuningGridMode::Speed, "speed-grid-config"},
        {TuningGridMode::Depth, "depth-grid-config"},
        {TuningGridMode::Bridges, "bridge-grid-config"},
    };
    for (const auto& [mode, id] : pages)
        EXPECT_EQ(GridSettingsStep(mode).id(), id);
    EXPECT_EQ(GridSettingsStep(TuningGridMode::Bridges).title(), "Bridge Grid");
}

TEST(GridSettingsPages, FreshPagesShowTheDefaultsAndStoredNumbers) {
    WizardContext context = wizard::engine::new_wizard_context("material-tuning");
    // The values come out of a map sorted by key, so the expected lists are alphabetical and put
    // cols before rows, unlike the page itself.
    const auto shown = [&](TuningGridMode mode) {
        std::vector<std::string> values;
        for (const auto& [key, text] : GridSettingsStep(mode).load_values(context))
            values.push_back(key + "=" + text);
        return values;
    };
    EXPECT_EQ(shown(TuningGridMode::Engrave),
              (std::vector<std::string>{"engrave.cols=5", "engrave.feedMax=3000",
                                        "engrave.feedMin=500", "engrave.powerMax=255",
                                        "engrave.powerMin=64", "engrave.rows=5"}));
    EXPECT_EQ(
        shown(TuningGridMode::Bridges),
        (std::vector<std::string>{"bridges.cols=6", "bridges.widthMax=3", "bridges.widthMin=0.5"}));
    // Stored numbers replace the defaults, but the maximum speed is stored as text here. It is
    // ignored, so the page shows the default 24000 and not 30000.
    context.data.emplace("speed.rpmMin", 12000.0);
    context.data.emplace("speed.rpmMax", "30000");
    context.data.emplace("speed.depthOfCut", 1.25);
    const FieldValues speed = GridSettingsStep(TuningGridMode::Speed).load_values(context);
    EXPECT_EQ(speed.at("speed.rpmMin"), "12000");
    EXPECT_EQ(speed.at("speed.rpmMax"), "24000");
    EXPECT_EQ(speed.at("speed.depthOfCut"), "1.25");

    const auto rows = GridSettingsStep(TuningGridMode::Engrave)
                          .fields(GridSettingsStep(TuningGridMode::Engrave).load_values(context));
    // The eight rows are the heading, the note and the six engrave settings.
    ASSERT_EQ(rows.size(), 8U);
    EXPECT_EQ(rows[0].kind, FieldKind::Heading);
    EXPECT_EQ(rows[0].label, "Engrave Tuning Grid");
    EXPECT_EQ(rows[1].kind, FieldKind::Note);
    EXPECT_TRUE(rows[1].muted);
    EXPECT_TRUE(rows[1].value.starts_with("Each cell is a 6 mm square engraved"));
    // Rows follow the order of the page rather than of the keys, so the row count comes first and
    // the maximum power last.
    EXPECT_EQ(rows[2].key, "engrave.rows");
    EXPECT_EQ(rows[2].label, "Rows (power axis):");
    EXPECT_EQ(rows[2].kind, FieldKind::Text);
    EXPECT_EQ(rows[2].value, "5");
    EXPECT_EQ(rows[7].label, "Max power (S value):");
}

TEST(GridSettingsPages, ChecksReportTheFirstBadFieldThenTheFirstBrokenRule) {
    struct Case {
        TuningGridMode mode;
        // Edits are laid over the page's defaults, so each case lists only what differs from a
        // valid page.
        std::map<std::string, std::string> edits;
        // A bad single field is named by its full label, a broken pair by the shared name of both
        // fields, such as "Feed".
        std::optional<std::pair<std::string, std::string>> error;  // field, message
    };
    // Single fields are checked before pairs, and checking stops at the first error: rows of "2.5"
    // hide the unreadable feed. Equal feeds of 1000 together with a minimum power of 300 over the
    // default maximum of 255 break two rules, but only the feed is reported. Passes may be equal,
    // so 3 and 3 succeed, whereas the other pairs must rise strictly; " 3 " is trimmed and then
    // equals 3.
    const std::vector<Case> cases = {
        {TuningGridMode::Engrave, {}, {}},
        {TuningGridMode::Engrave,
         {{"engrave.rows", "1"}},
         {{"Rows (power axis)", "Rows (power axis) must be between 2 and 10"}}},
        {TuningGridMode::Engrave,
         {{"engrave.rows", "2.5"}, {"engrave.feedMin", "x"}},
         {{"Rows (power axis)", "Rows (power axis) must be a whole number"}}},
        {TuningGridMode::Engrave,
         {{"engrave.feedMin", "50"}},
         {{"Min feed (mm/min)", "Min feed (mm/min) must be between 100 and 10000"}}},
        {TuningGridMode::Engrave,
         {{"engrave.feedMin", "1000"}, {"engrave.feedMax", "1000"}, {"engrave.powerMin", "300"}},
         {{"Feed", "Max feed must exceed min feed"}}},
        {TuningGridMode::Engrave,
         {{"engrave.powerMin", "300"}},
         {{"Power", "Max power must exceed min power"}}},
        {TuningGridMode::Cut, {{"cut.passesMin", "3"}, {"cut.passesMax", "3"}}, {}},
        {TuningGridMode::Cut,
         {{"cut.passesMin", "4"}, {"cut.passesMax", "3"}},
         {{"Passes", "Max passes must be >= min passes"}}},
        {TuningGridMode::Speed,
         {{"speed.rpmMin", "30000"}, {"speed.rpmMax", "20000"}},
         {{"Spindle speed", "Max spindle speed must exceed min spindle speed"}}},
        {TuningGridMode::Speed,
         {{"speed.depthOfCut", "0.05"}},
         {{"Depth of cut (mm, fixed)", "Depth of cut (mm, fixed) must be between 0.1 and 20"}}},
        {TuningGridMode::Depth,
         {{"depth.depthOfCutMin", " 3 "}, {"depth.depthOfCutMax", "3"}},
         {{"Depth of cut", "Max depth of cut must exceed min depth of cut"}}},
        {TuningGridMode::Bridges,
         {{"bridges.widthMin", "2"}, {"bridges.widthMax", "1"}},
         {{"Strip width", "The widest strip must be wider than the narrowest"}}},
    };
    const WizardContext context = wizard::engine::new_wizard_context("bit-tuning");
    for (size_t i = 0; i < cases.size(); ++i) {
        const GridSettingsStep step(cases[i].mode);
        FieldValues values = step.load_values(context);
        for (const auto& [key, text] : cases[i].edits)
            values[key] = text;
        const StepCheck check = step.validate(values);
        if (!cases[i].error) {
            // Comparing the whole check, not just its passed flag, also proves that no error was
            // left in it.
            EXPECT_EQ(check, StepCheck{}) << i;
            continue;
        }
        EXPECT_EQ(check,
                  wizard::engine::one_step_error(cases[i].error->first, cases[i].error->second))
            << i;
    }
}

TEST(GridSettingsPages, CommitStoresWhatReadsAndSkipsTheRest) {
    WizardContext context = wizard::engine::new_wizard_context("material-tuning");
    // This older number has to survive the commit, because the text typed for the same key cannot
    // be read.
    context.data.emplace("cut.feedMin", 90.0);
    const GridSettingsStep step(TuningGridMode::Cut);
    FieldValues values = step.load_values(context);
    values["cut.feedMin"] = "fast";
    // Passes of 9 to 2 would fail the pair rule, but commit looks at each field alone and stores
    // both. Only validate compares the two.
    values["cut.passesMin"] = "9";
    values["cut.passesMax"] = "2";
    values["cut.feedMax"] = "450.5";
    step.commit(values, context);
    EXPECT_EQ(context.data.at("cut.feedMin"), 90.0);
    EXPECT_EQ(context.data.at("cut.passesMin"), 9);
    // Whole settings have to be stored as JSON integers and decimal ones as floats. Equality alone
    // would miss a wrong type, because 9 and 9.0 compare equal.
    EXPECT_TRUE(context.data.at("cut.passesMin").is_number_integer());
    EXPECT_EQ(context.data.at("cut.passesMax"), 2);
    EXPECT_EQ(context.data.at("cut.feedMax"), 450.5);
    EXPECT_TRUE(context.data.at("cut.rows").is_number_integer());
    EXPECT_TRUE(context.data.at("cut.feedMax").is_number_float());
    // The unread feed still counts among the seven keys, so skipping a field neither removes its
    // old value nor writes a new one.
    EXPECT_EQ(context.data.size(), 7U);
}

TEST(GridSettingsPages, TheSetupPageWithoutALibraryOffersNoTool) {
    // An empty launch context gives the step no library to read, so its tool list is empty and
    // nothing can be selected.
    const material::MaterialSetupStep step({}, MaterialSetupVariant::Router);
    WizardContext context = wizard::engine::new_wizard_context("bit-tuning");
    context.data.emplace("material.toolId", "gone");
    const FieldValues values = step.load_values(context);
    EXPECT_EQ(values, (FieldValues{{"name", ""}, {"thickness", "3"}, {"tool", ""}}));
    const auto rows = step.fields(values);
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[2].label, "Router bit:");
    EXPECT_TRUE(rows[2].options.empty());
    // The name is blank too, yet message() expects exactly one error, so the missing tool is
    // reported ahead of the name.
    EXPECT_EQ(message(step.validate(values)),
              "Pick a router bit. If your library has none, add one in the tool editor first.");
    FieldValues typed = values;
    typed["name"] = "  Oak  ";
    // 0.4 is below the router's minimum depth of 0.5, so commit must leave the depth out.
    typed["thickness"] = "0.4";
    step.commit(typed, context);
    // With no tool to resolve, commit removes the old id instead of keeping a reference to a tool
    // that is gone. The name is still stored, trimmed, since each field is handled alone.
    EXPECT_FALSE(context.data.contains("material.toolId"));
    EXPECT_EQ(context.data.at("material.name"), "Oak");
    EXPECT_FALSE(context.data.contains("material.pocketDepth"));
}

}  // namespace
}  // namespace velloran_ui_app::wizard_material_test
