// The wizards' number texts and the tuning data's reads and writes.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "velloran_ui_app/wizard/engine.hpp"
#include "velloran_ui_app/wizard/format.hpp"
#include "velloran_ui_app/wizard/material/data.hpp"

namespace velloran_ui_app::wizard_format_test {
namespace {

using wizard::engine::JsonValue;
using wizard::engine::WizardContext;
namespace format = wizard::format;
namespace material = wizard::material;

TEST(WizardFormat, DecimalsRoundHalfUpOnTheShortestDigits) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int decimals;
        std::string_view text;
    };
    const Case cases[] = {
        {2.675, 2, "2.68"},
        {0.125, 2, "0.13"},
        {1234.5, 0, "1235"},
        {-1.5, 0, "-2"},
        {40, 0, "40"},
        {999.96, 1, "1000.0"},
        {3, 2, "3.00"},
        {0.30000000000000004, 2, "0.30"},
        {-0.001, 2, "0.00"},
        {-0.0, 1, "0.0"},
        {-2.675, 2, "-2.68"},
        {1e-7, 2, "0.00"},
        {1e20, 0, "100000000000000000000"},
        {std::nan(""), 2, "NaN"},
        {-kInf, 0, "-inf"},
        {kInf, 1, "inf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format::format_decimals(c.value, c.decimals), c.text)
            << c.value << " to " << c.decimals;
}

TEST(WizardFormat, StripWidths) {
    EXPECT_EQ(format::format_strip_width(1.5), "1.50 mm");
    EXPECT_EQ(format::format_strip_width(0.125), "0.13 mm");
    EXPECT_EQ(format::format_strip_width(std::nullopt), "none held");
}

TEST(TuningData, ReadsByKind) {
    material::WizardData data;
    data.emplace("five", 5.0);
    data.emplace("fraction", 2.5);
    data.emplace("text", "5");
    data.emplace("flag", true);
    data.emplace("large", int64_t{3000000000});
    data.emplace("negative", -7);
    data.emplace("null", JsonValue());
    EXPECT_EQ(material::data_whole(data, "five"), 5);
    EXPECT_EQ(material::data_whole(data, "negative"), -7);
    for (const char* key : {"fraction", "text", "flag", "large", "null", "missing"})
        EXPECT_EQ(material::data_whole(data, key), std::nullopt) << key;
    EXPECT_EQ(material::data_number(data, "fraction"), 2.5);
    EXPECT_EQ(material::data_number(data, "large"), 3e9);
    for (const char* key : {"text", "flag", "null", "missing"})
        EXPECT_EQ(material::data_number(data, key), std::nullopt) << key;
    EXPECT_EQ(material::data_text(data, "text"), "5");
    EXPECT_EQ(material::data_text(data, "five"), std::nullopt);
}

TEST(TuningData, EveryWriteStampsTheRun) {
    WizardContext context = wizard::engine::new_wizard_context("material-tuning");
    const auto stamped = [&](auto write) {
        context.last_modified = 0;
        write();
        return context.last_modified > 0;
    };
    EXPECT_TRUE(stamped([&] { context.set_number("material.thickness", std::nan("")); }));
    EXPECT_TRUE(context.data.at("material.thickness").is_null());
    EXPECT_EQ(material::data_number(context.data, "material.thickness"), std::nullopt);
    EXPECT_TRUE(stamped([&] { context.set_number("speed.feedMin", 600); }));
    EXPECT_TRUE(context.data.at("speed.feedMin").is_number_float());
    EXPECT_TRUE(stamped([&] { context.set_number("speed.feedMin", 600); }));
    EXPECT_TRUE(stamped([&] { context.set_whole("speed.rows", 3); }));
    EXPECT_TRUE(context.data.at("speed.rows").is_number_integer());
    EXPECT_TRUE(stamped([&] { context.set_text("material.name", "Oak"); }));
    EXPECT_EQ(context.data.at("material.name"), "Oak");
    EXPECT_TRUE(stamped([&] { context.remove("material.name"); }));
    EXPECT_FALSE(context.data.contains("material.name"));
    EXPECT_TRUE(stamped([&] { context.remove("material.name"); }));
}

TEST(TuningData, ModesAndTheirTexts) {
    for (auto mode : {material::TuningGridMode::Engrave, material::TuningGridMode::Cut,
                      material::TuningGridMode::Speed, material::TuningGridMode::Depth,
                      material::TuningGridMode::Bridges})
        EXPECT_EQ(material::parse_tuning_grid_mode(material::to_string(mode)), mode);
    EXPECT_EQ(material::to_string(material::TuningGridMode::Bridges), "bridges");
    EXPECT_EQ(material::parse_tuning_grid_mode("Engrave"), std::nullopt);
}

TEST(TuningData, ANewRunIsFresh) {
    const WizardContext a = wizard::engine::new_wizard_context("bit-tuning");
    const WizardContext b = wizard::engine::new_wizard_context("bit-tuning");
    EXPECT_NE(a.session_id, b.session_id);
    EXPECT_EQ(a.session_id.size(), 36U);
    EXPECT_EQ(a.session_id[14], '4');
    EXPECT_EQ(a.wizard_type, "bit-tuning");
    EXPECT_TRUE(a.data.empty());
    EXPECT_EQ(a.current_step, 0U);
    EXPECT_EQ(a.created_at, a.last_modified);
    EXPECT_GT(a.created_at, 0U);
    EXPECT_EQ(a.version, 1U);
}

}  // namespace
}  // namespace velloran_ui_app::wizard_format_test
