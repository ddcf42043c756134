// The dialog editors' rows and readings: the transform and flip layers of a
// part, the dogbone form, the keep-out form and the waste form. What each
// reads from an accepted form decides what is written, or that nothing is.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velloran_ui_app/controllers/editors.hpp"
#include "velloran_ui_app/controllers/keep_out.hpp"
#include "velloran_ui_app/controllers/waste.hpp"
#include "velloran_ui_app/properties/dogbones.hpp"

namespace velloran_ui_app::modifier_editors_test {
namespace {

using namespace controllers::editors;
using records::FlipAxis;
using records::PartModifierDto;
using records::PivotAnchor;
using records::PivotDto;
using services::dialogs::FormValues;

// Each row as "key|label|value|enabled".
std::vector<std::string> shown(const std::vector<FormField>& rows) {
    // Flattens the rows so that a failed comparison prints the whole form. Options and tooltips
    // are left out, so the tests check those separately.
    std::vector<std::string> out;
    for (const FormField& row : rows)
        out.push_back(row.key + "|" + row.label + "|" + row.value + "|" +
                      (row.enabled ? "on" : "off"));
    return out;
}

std::vector<FormField> rows_of(const services::dialogs::FormRequest& request) {
    return (*request.rows)(request.values);
}

TEST(TransformEditor, ANewLayerStartsAtRestAndCustomEnablesThePivotPoint) {
    // No layer means a new one, whose values change nothing: no shift, scale 1, no rotation. The
    // form opens on an anchor, so the two pivot coordinates start disabled.
    FormRequest request = transform_form_request(std::nullopt);
    EXPECT_EQ(request.title, "Transform Part");
    EXPECT_EQ(request.accept_text, "OK");
    EXPECT_EQ(request.flags, 0);
    EXPECT_EQ(shown(rows_of(request)),
              (std::vector<std::string>{"translate_x|Translate X:|0|on",
                                        "translate_y|Translate Y:|0|on", "scale|Scale:|1|on",
                                        "rotation|Rotation (°):|0|on", "pivot|Pivot:|Center|on",
                                        "pivot_x|Pivot X:||off", "pivot_y|Pivot Y:||off"}));
    EXPECT_EQ(rows_of(request)[4].options,
              (std::vector<std::string>{"Center", "Top Left", "Top Right", "Bottom Left",
                                        "Bottom Right", "Custom"}));
    // Only the value is changed. The same request then yields rows with the coordinates enabled,
    // and choosing an anchor again turns them off.
    request.values["pivot"] = "Custom";
    EXPECT_TRUE(rows_of(request)[5].enabled && rows_of(request)[6].enabled);
    request.values["pivot"] = "Top Left";
    EXPECT_FALSE(rows_of(request)[5].enabled || rows_of(request)[6].enabled);
}

TEST(TransformEditor, AnEditedLayerShowsItsNumbersAndPivot) {
    struct Case {
        PartModifierDto layer;
        // Compared in this fixed order, which the lookup in the loop below has to follow.
        std::vector<std::string> values;  // x, y, scale, rotation, pivot, pivot x, pivot y
    };
    // The vertical shift is left unset on purpose and has to show as "0". The 0.1 checks that a
    // number is shown in its short form and not with its full binary digits.
    PartModifierDto moved;
    moved.translate_x = 0.1;
    moved.scale = 2.5;
    moved.rotation = 90;
    PartModifierDto custom = moved;
    // The fields are anchor, x and y. Without an anchor a single coordinate is enough to make the
    // pivot "Custom", and the missing one shows as "0".
    custom.pivot = PivotDto{std::nullopt, 10.0, std::nullopt};
    PartModifierDto anchored = moved;
    // An anchor wins over coordinates: the 4 and 5 stored beside it are not shown.
    anchored.pivot = PivotDto{PivotAnchor::BottomRight, 4.0, 5.0};
    PartModifierDto empty_pivot = moved;
    // A pivot with neither an anchor nor a coordinate reads as "Center", just like a layer without
    // a pivot.
    empty_pivot.pivot = PivotDto{};
    const std::vector<Case> cases{
        {moved, {"0.1", "0", "2.5", "90", "Center", "", ""}},
        {custom, {"0.1", "0", "2.5", "90", "Custom", "10", "0"}},
        {anchored, {"0.1", "0", "2.5", "90", "Bottom Right", "", ""}},
        {empty_pivot, {"0.1", "0", "2.5", "90", "Center", "", ""}},
    };
    for (const Case& c : cases) {
        const FormValues v = transform_form_request(c.layer).values;
        EXPECT_EQ((std::vector<std::string>{v.at("translate_x"), v.at("translate_y"), v.at("scale"),
                                            v.at("rotation"), v.at("pivot"), v.at("pivot_x"),
                                            v.at("pivot_y")}),
                  c.values);
    }
}

TEST(TransformEditor, EveryNumberItReadsMustBeFiniteAndTheScaleAboveZero) {
    // A form that is accepted in full; the cases below each spoil one field of it. It uses
    // "Custom" so that the pivot coordinates are read as well, and the spaces around 12.5 show
    // that numbers are trimmed.
    const FormValues base{{"translate_x", " 12.5 "}, {"translate_y", "-3"}, {"scale", "2"},
                          {"rotation", "0"},         {"pivot", "Custom"},   {"pivot_x", "0"},
                          {"pivot_y", "3"}};
    const auto layer = parse_transform_form(base);
    ASSERT_TRUE(layer);
    TransformParams expected_params;
    // Here x and y are the pivot point, not the shift, and an empty anchor is what marks the point
    // as custom.
    expected_params.x = 0.0;
    expected_params.y = 3.0;
    expected_params.anchor = std::nullopt;
    expected_params.translate_x = 12.5;
    expected_params.translate_y = -3;
    expected_params.scale = 2;
    expected_params.rotation = 0;
    EXPECT_EQ(*layer, new_transform_modifier(expected_params));
    // The comparison above builds its expected layer with the editor's own helper, so these lines
    // pin down what the helper itself fills in.
    EXPECT_EQ(layer->type, "transform");
    EXPECT_EQ(layer->label, "Transform");
    EXPECT_TRUE(layer->enabled);
    EXPECT_FALSE(layer->axis);

    // A user's inf or nan never reaches the layer: the form is refused with
    // the field named.
    const struct Refused {
        // Each message names the field by its label and quotes the text exactly as typed: " -2"
        // keeps its leading space although the number is read without it. The scale has two checks
        // in order, so "inf" is reported as not finite and "0" as not above 0.
        const char* key;
        const char* text;
        const char* message;
    } refused[] = {
        {"translate_x", "inf", R"(Translate X must be a finite number, got "inf")"},
        {"translate_y", "nan", R"(Translate Y must be a finite number, got "nan")"},
        {"rotation", "-Infinity", R"(Rotation must be a finite number, got "-Infinity")"},
        {"rotation", "r", R"(Rotation must be a finite number, got "r")"},
        {"pivot_x", "NaN", R"(Pivot X must be a finite number, got "NaN")"},
        {"pivot_y", "", R"(Pivot Y must be a finite number, got "")"},
        {"scale", "inf", R"(Scale must be a finite number, got "inf")"},
        {"scale", "nan", R"(Scale must be a finite number, got "nan")"},
        {"scale", "big", R"(Scale must be a finite number, got "big")"},
        {"scale", "", R"(Scale must be a finite number, got "")"},
        {"scale", "0", R"(Scale must be above 0, got "0")"},
        {"scale", " -2", R"(Scale must be above 0, got " -2")"},
    };
    for (const Refused& r : refused) {
        // A fresh copy for each case, so that one spoiled field cannot hide the message of the
        // next.
        FormValues values = base;
        values[r.key] = r.text;
        const auto read = parse_transform_form(values);
        ASSERT_FALSE(read) << r.key << "=" << r.text;
        EXPECT_EQ(read.error(), r.message);
    }
    // The pivot point is read only for "Custom".
    FormValues anchored = base;
    anchored["pivot"] = "Top Right";
    // The same kind of text is refused under "Custom". With an anchor chosen it is accepted,
    // because the disabled coordinates are not looked at.
    anchored["pivot_x"] = "inf";
    EXPECT_TRUE(parse_transform_form(anchored));
    struct Pivot {
        // An empty optional stands for a form without the key at all, which differs from a key
        // holding some text.
        std::optional<std::string> text;
        PivotDto expected;
    };
    // Choices, unlike numbers, are matched exactly: the leading space in " Top Right" makes it
    // unknown. An unknown or missing choice falls back to the centre and does not refuse the form.
    const std::vector<Pivot> pivots{
        {"Top Right", {PivotAnchor::TopRight, std::nullopt, std::nullopt}},
        {" Top Right", {PivotAnchor::Center, std::nullopt, std::nullopt}},
        {std::nullopt, {PivotAnchor::Center, std::nullopt, std::nullopt}},
    };
    for (const Pivot& p : pivots) {
        FormValues values = base;
        // Removes the "Custom" that comes with the base values, so the case without a text really
        // has no pivot key.
        values.erase("pivot");
        if (p.text)
            values["pivot"] = *p.text;
        EXPECT_EQ(parse_transform_form(values)->pivot, p.expected) << p.text.value_or("(none)");
    }
}

TEST(FlipEditor, TheAxisChoiceStartsAtXUnlessTheLayerIsAcrossY) {
    // A new flip and one across X open alike; only a layer across Y changes the starting choice.
    EXPECT_EQ(flip_form_request(std::nullopt).values.at("axis"), "Across X axis");
    EXPECT_EQ(flip_form_request(FlipAxis::X).values.at("axis"), "Across X axis");
    const FormRequest request = flip_form_request(FlipAxis::Y);
    EXPECT_EQ(request.title, "Add Flip");
    EXPECT_EQ(shown(rows_of(request)), (std::vector<std::string>{"axis|Mirror:|Across Y axis|on"}));
    EXPECT_EQ(rows_of(request)[0].options,
              (std::vector<std::string>{"Across X axis", "Across Y axis"}));
}

TEST(DogboneValues, TheDiameterAndFilletBoundTheLayer) {
    struct Case {
        std::string kind, diameter, side, fillet;
        // Empty when the form has to be refused. The reader gives no message, unlike the transform
        // form, so a refusal is just the absence of a layer.
        std::optional<records::PathModifierDto> expected;
    };
    // Sets only the four values the form holds. The comparison covers the whole layer, so the
    // reader has to leave the other fields at their defaults. It returns an optional so that
    // accepted and refused cases fit in one table.
    const auto layer = [](records::DogboneStyle style, double d, records::CutSide side, double f) {
        records::PathModifierDto m;
        m.style = style;
        m.diameter = d;
        m.cut_side = side;
        m.fillet_ratio = f;
        return std::optional(m);
    };
    using records::CutSide;
    using records::DogboneStyle;
    // Unknown choices fall back: "outside" in lower case is read as Inside and "Sideways" as the
    // long wall. Numbers never fall back. The diameter has to be finite and above 0, and the
    // fillet ratio runs from 0 up to but not including 0.5, so 0.4999 passes and 0.5 does not.
    const std::vector<Case> cases{
        {"Long wall", "3.175", "Inside", "0.125",
         layer(DogboneStyle::LongWall, 3.175, CutSide::Inside, 0.125)},
        {"Corner", " 6 ", "Outside", "0", layer(DogboneStyle::Corner, 6, CutSide::Outside, 0)},
        {"Short wall", "6", "outside", "0.4999",
         layer(DogboneStyle::ShortWall, 6, CutSide::Inside, 0.4999)},
        {"Sideways", "6", "Inside", "0.1", layer(DogboneStyle::LongWall, 6, CutSide::Inside, 0.1)},
        {"Vertical", "6", "Inside", "0.5", std::nullopt},
        {"Vertical", "6", "Inside", "0.75", std::nullopt},
        {"Vertical", "6", "Inside", "-0.1", std::nullopt},
        {"Vertical", "6", "Inside", "nan", std::nullopt},
        {"Vertical", "0", "Inside", "0.1", std::nullopt},
        {"Vertical", "-1", "Inside", "0.1", std::nullopt},
        {"Vertical", "wide", "Inside", "0.1", std::nullopt},
        {"Vertical", "inf", "Inside", "0.1", std::nullopt},
        {"Vertical", "", "Inside", "0.1", std::nullopt},
    };
    for (const Case& c : cases) {
        // These are the same keys as the dialog's rows, so the values of an accepted form can be
        // read as they are.
        const properties::DogboneValues values{{"dogbone.kind", c.kind},
                                               {"dogbone.diameter", c.diameter},
                                               {"dogbone.side", c.side},
                                               {"dogbone.fillet", c.fillet}};
        EXPECT_EQ(properties::parse_dogbone_values(values), c.expected)
            << c.kind << " " << c.diameter << " " << c.fillet;
    }
}

TEST(DogboneEditor, TheDialogStartsFromTheDefaultsAndStacksOnThePathsChain) {
    const FormRequest request = dogbone_form_request();
    EXPECT_EQ(request.title, "Add Dogbone");
    EXPECT_EQ(shown(rows_of(request)),
              (std::vector<std::string>{
                  "dogbone.kind|Kind:|Long wall|on", "dogbone.diameter|Tool Ø (mm):|3.175|on",
                  "dogbone.side|Material:|Inside|on", "dogbone.fillet|Fillet ratio:|0.125|on"}));
    EXPECT_EQ(
        rows_of(request)[0].options,
        (std::vector<std::string>{"Long wall", "Short wall", "Horizontal", "Vertical", "Corner"}));

    // Builds a chain of three from the inside out: a plain path, a dogbone of diameter 1 based on
    // it, and a dogbone of diameter 2 based on that. Each path is finished before the next one
    // takes it as its base.
    records::PathDto bare;
    bare.id = "p";
    records::PathDto inner = bare;
    inner.modifier = records::PathModifierDto{};
    inner.modifier->diameter = 1;
    inner.base = records::Boxed<records::PathDto>(bare);
    records::PathDto outer = bare;
    outer.modifier = records::PathModifierDto{};
    outer.modifier->diameter = 2;
    outer.base = records::Boxed<records::PathDto>(inner);
    const auto entries = properties::path_dogbone_entries(outer);
    ASSERT_EQ(entries.size(), 2u);
    // The walk starts at the outermost path, but the entries come out innermost first, in the
    // order the layers were stacked. The plain path at the bottom has no modifier and adds no
    // entry, so three paths give two entries.
    EXPECT_EQ(entries[0].diameter, 1);
    EXPECT_EQ(entries[1].diameter, 2);
    EXPECT_TRUE(properties::path_dogbone_entries(bare).empty());
}

TEST(KeepOutEditor, ACircleRelabelsThePointsAndEnablesTheRadius) {
    records::ProjectDto project;
    // The top of a new keep-out starts 10 mm above the stock's thickness: 18.5 gives 28.5. The
    // second project value, 18, shows that a whole result is written as "28" without decimals.
    project.stock.z = 18.5;
    services::dialogs::FormRequest request = controllers::keep_out::keep_out_form_request(project);
    EXPECT_EQ(request.title, "Keep Out");
    EXPECT_EQ(request.accept_text, "Keep Out");
    EXPECT_EQ(request.values.at("keep_out.top"), "28.5");
    EXPECT_EQ(shown(rows_of(request)),
              (std::vector<std::string>{
                  "keep_out.name|Name:|Clamp|on", "keep_out.shape|Shape:|Rectangle|on",
                  "keep_out.x0|Corner X (mm):|0|on", "keep_out.y0|Corner Y (mm):|0|on",
                  "keep_out.x1|Far corner X (mm):|20|on", "keep_out.y1|Far corner Y (mm):|20|on",
                  "keep_out.radius|Radius (mm):|10|off", "keep_out.bottom|Bottom (mm):|0|on",
                  "keep_out.top|Top (mm):|28.5|on", "keep_out.margin|Margin (mm):|2|on"}));
    // The keys and values stay while the labels and enabled flags change. The far corner keeps its
    // 20 although a circle does not use it, so the text is not lost by switching shapes.
    request.values["keep_out.shape"] = "Circle";
    const std::vector<std::string> circle = shown(rows_of(request));
    EXPECT_EQ(circle[2], "keep_out.x0|Centre X (mm):|0|on");
    EXPECT_EQ(circle[4], "keep_out.x1|Unused X (mm):|20|off");
    EXPECT_EQ(circle[5], "keep_out.y1|Unused Y (mm):|20|off");
    EXPECT_EQ(circle[6], "keep_out.radius|Radius (mm):|10|on");
    // The top is worked out when the request is made, so a changed stock needs a new request.
    project.stock.z = 18;
    EXPECT_EQ(controllers::keep_out::keep_out_form_request(project).values.at("keep_out.top"),
              "28");
}

TEST(KeepOutEditor, TheAnswerReadsOnlyTheNumbersItsShapeUses) {
    using controllers::keep_out::keep_out_from_answer;
    // The radius is deliberately unreadable: a rectangle does not use it, so it must not cause a
    // refusal. "1e1" shows that exponents are accepted.
    const FormValues rectangle{
        {"keep_out.name", "  "},   {"keep_out.shape", "Rectangle"}, {"keep_out.x0", "1"},
        {"keep_out.y0", "2"},      {"keep_out.x1", "30"},           {"keep_out.y1", "40"},
        {"keep_out.radius", "r"},  {"keep_out.bottom", "0"},        {"keep_out.top", "1e1"},
        {"keep_out.margin", "-1"},
    };
    const auto kept = keep_out_from_answer(rectangle);
    ASSERT_TRUE(kept);
    // The unread radius becomes 0 in place of an error. The margin of -1 passes through, because
    // this reader checks that numbers are finite, not what range they lie in.
    EXPECT_EQ(*kept, (records::KeepOutDto{.id = "",
                                          .name = "",
                                          .shape = "RECTANGLE",
                                          .x0 = 1,
                                          .y0 = 2,
                                          .x1 = 30,
                                          .y1 = 40,
                                          .radius = 0,
                                          .path_id = std::nullopt,
                                          .bottom = 0,
                                          .top = 10,
                                          .margin = -1,
                                          .frame = "WORK"}));
    FormValues circle = rectangle;
    circle["keep_out.shape"] = "Circle";
    circle["keep_out.radius"] = "5";
    // For a circle the far corner is the unused part. Both of its coordinates end up 0: the
    // unreadable "x", and also the "40" left over from the rectangle, which would have been
    // readable.
    circle["keep_out.x1"] = "x";
    const auto round = keep_out_from_answer(circle);
    ASSERT_TRUE(round);
    EXPECT_EQ(round->shape, "CIRCLE");
    EXPECT_EQ(round->radius, 5);
    EXPECT_EQ(round->x1, 0);
    EXPECT_EQ(round->y1, 0);

    const struct Refused {
        const char* key;
        const char* text;
        const char* message;
    } refused[] = {
        {"keep_out.top", "inf", R"(Top must be a finite number, got "inf")"},
        {"keep_out.top", "high", R"(Top must be a finite number, got "high")"},
        {"keep_out.margin", "", R"(Margin must be a finite number, got "")"},
        {"keep_out.x0", "nan", R"(Corner X must be a finite number, got "nan")"},
        {"keep_out.y1", "-inf", R"(Far corner Y must be a finite number, got "-inf")"},
    };
    // Each case spoils one field of the rectangle, so the messages use its labels, such as "Corner
    // X". A circle reports the same key under its own label.
    for (const Refused& r : refused) {
        FormValues values = rectangle;
        values[r.key] = r.text;
        const auto read = keep_out_from_answer(values);
        ASSERT_FALSE(read) << r.key << "=" << r.text;
        EXPECT_EQ(read.error(), r.message);
    }
    circle["keep_out.radius"] = "wide";
    ASSERT_FALSE(keep_out_from_answer(circle));
    EXPECT_EQ(keep_out_from_answer(circle).error(),
              R"(Radius must be a finite number, got "wide")");
    // The radius is still "wide", yet the error names the centre: fields are read in order and the
    // first failure is the one reported. "1e999" is too large for a double and counts as not
    // finite.
    circle["keep_out.y0"] = "1e999";
    EXPECT_EQ(keep_out_from_answer(circle).error(),
              R"(Centre Y must be a finite number, got "1e999")");
}

TEST(WasteForm, SeveralPathsKeepTheSideInsideAndDisabled) {
    using controllers::waste::waste_form_request;
    // Asks for "Outside" in both requests below, so the difference between them comes from the
    // number of paths alone.
    const FormValues values{{"waste.depth", "18"}, {"waste.side", "Outside"}};
    const auto one = rows_of(waste_form_request(1, values));
    EXPECT_EQ(shown(one), (std::vector<std::string>{"waste.depth|Depth (mm):|18|on",
                                                    "waste.side|Waste:|Outside|on"}));
    EXPECT_EQ(one[1].tooltip, "Inside the path, or the stock outside it.");
    // With three paths the requested "Outside" is replaced by "Inside" and the row disabled, so
    // the user cannot choose it either. The depth is not affected by the count.
    const auto several = rows_of(waste_form_request(3, values));
    EXPECT_EQ(shown(several)[1], "waste.side|Waste:|Inside|off");
    // The tooltip changes with the count as well: it gives the reason the side is fixed, where a
    // single path gets an explanation of the two choices.
    EXPECT_EQ(several[1].tooltip,
              "Nested paths fill even-odd: the outermost is waste, the next one in is not.");
    EXPECT_EQ(waste_form_request(3, values).title, "Mark Waste");
    EXPECT_EQ(waste_form_request(3, values).accept_text, "Mark");
}

}  // namespace
}  // namespace velloran_ui_app::modifier_editors_test
