/*
 * Checks the plain data behind forms, without opening a window: the builders for rows, list items
 * and file filters, the rows of the tool kind picker, and the step that turns form rows into
 * numbered rows and tab captions. Builders return values that the next builder takes in, so a row
 * is put together by nesting calls. The last test feeds such rows to the conversion and checks how
 * each heading starts a page.
 */
#include "velloran_qt/form_field.hpp"

#include "velloran_ui_app/controllers/library/tool_kind.hpp"

#include "velloran_qt/dialogs.hpp"
#include "velloran_qt/model_dialogs.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velloran_qt::form_field_test {
namespace {

TEST(FormFieldTest, ListRowsAndFileFiltersAreCopiedAsGiven) {
    const auto heading = model_dialogs::list_item_new("", "Endmills");
    EXPECT_EQ(heading.id, "");
    EXPECT_EQ(heading.text, "Endmills");
    EXPECT_EQ(heading.depth, 0u);
    EXPECT_FALSE(heading.bold);
    EXPECT_FALSE(heading.italic);

    std::string name = "Velloran Project";
    std::string pattern = "*.vlrn";
    const auto filter = dialogs::file_filter_new(name, {pattern, "*.VLRN"});
    // Both source strings are changed after the call, so the filter passes only if it holds copies
    // of its own.
    name.assign("changed");
    pattern.assign("changed");
    EXPECT_EQ(filter.name, "Velloran Project");
    EXPECT_EQ(filter.patterns, (std::vector<std::string>{"*.vlrn", "*.VLRN"}));
    // An empty pattern list stays empty; no catch-all pattern is put in its place.
    EXPECT_TRUE(dialogs::file_filter_new("All files", {}).patterns.empty());
}

// The new tool's kind picker: a plain line, then the choice of the offered
// kinds in their order with the current "kind" passed on as it is.
TEST(FormFieldTest, KindPickerRowsOfferTheKindsWithTheCurrentChoice) {
    namespace library = velloran_ui_app::controllers::library;
    std::vector<std::string> offered;
    for (const auto& kind : library::kToolKinds)
        offered.emplace_back(kind.display_name);
    // Pins the names and the order of the kinds. The check below stops the test on a mismatch,
    // because each case compares its options with this list.
    const std::vector<std::string> eight = {"Flat Endmill", "Ball Endmill", "V-Bit",
                                            "Tapered Ball", "Burr",         "Drill",
                                            "Laser",        "Drag Engraver"};
    ASSERT_EQ(offered, eight);

    // Covers a kind in the list, one beside another value, no kind at all, and one that is not
    // offered. The last keeps its spaces and is neither trimmed nor replaced by the first option;
    // a missing kind gives an empty choice.
    const struct {
        library::FormValues values;
        std::string selected;
    } cases[] = {
        {{{"kind", "Flat Endmill"}}, "Flat Endmill"},
        {{{"kind", "Laser"}, {"name", "x"}}, "Laser"},
        {{}, ""},
        {{{"kind", " not offered "}}, " not offered "},
    };
    for (const auto& c : cases) {
        const std::vector<FormField> rows = kind_picker_rows(offered, c.values);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].kind, FieldKind::Note);
        EXPECT_EQ(rows[0].key, "");
        EXPECT_EQ(rows[0].label, "");
        // A note carries its text in `value`, while `label` stays empty.
        EXPECT_EQ(rows[0].value, "Select tool type:");
        EXPECT_TRUE(rows[0].options.empty() && rows[0].buttons.empty() && rows[0].enabled);

        EXPECT_EQ(rows[1].kind, FieldKind::Choice);
        EXPECT_EQ(rows[1].key, "kind");
        EXPECT_EQ(rows[1].label, "Type:");
        EXPECT_EQ(rows[1].options, eight);
        EXPECT_EQ(rows[1].value, c.selected);
        EXPECT_TRUE(rows[1].enabled && !rows[1].checked && rows[1].buttons.empty());
    }
    const std::vector<std::string> two = {"Laser", "Drill"};
    // The options follow the list passed in, here two kinds in an order of their own, and not a
    // fixed list of all kinds.
    EXPECT_EQ(kind_picker_rows(two, {{"kind", "Drill"}})[1].options, two);
}

TEST(FormFieldTest, BuildersStateOnlyWhatDiffersFromTheDefaults) {
    const FormField row = form_field_new("stock.x", FieldKind::Text, "", "12");
    EXPECT_EQ(row.key, "stock.x");
    EXPECT_EQ(row.kind, FieldKind::Text);
    EXPECT_TRUE(row.label.empty());
    EXPECT_EQ(row.value, "12");
    EXPECT_TRUE(row.enabled);
    EXPECT_FALSE(row.checked || row.muted || row.below_tabs);
    EXPECT_TRUE(row.options.empty() && row.placeholder.empty() && row.tooltip.empty() &&
                row.buttons.empty());

    const FormField box = form_field_check_box("on", "Enabled", false);
    EXPECT_EQ(box.kind, FieldKind::CheckBox);
    // The box's caption goes into `value`, as `label` is the text of the row; the state is kept
    // apart in `checked`.
    EXPECT_EQ(box.value, "Enabled");
    EXPECT_TRUE(box.label.empty());
    EXPECT_FALSE(box.checked);
    EXPECT_TRUE(box.enabled);
    EXPECT_TRUE(form_field_check_box("on", "", true).checked);

    // A copy with a tooltip, to show that adding buttons keeps the fields already set.
    FormField base = row;
    base.tooltip = "tip";
    // The innermost call runs first, so the buttons come out as "a", "b", "a": each call adds at
    // the end and leaves the earlier ones alone.
    const FormField three = form_field_with_button(
        form_field_with_button(form_field_with_button(base, "a", "R", true), "b", "Go", false), "a",
        "", true);
    ASSERT_EQ(three.buttons.size(), 3u);
    EXPECT_EQ(three.buttons[0].id, "a");
    EXPECT_EQ(three.buttons[1].id, "b");
    EXPECT_FALSE(three.buttons[1].enabled);
    EXPECT_EQ(three.buttons[2].id, "a") << "duplicate ids are kept";
    EXPECT_EQ(three.tooltip, "tip");
    EXPECT_EQ(three.value, "12");
}

TEST(FormFieldTest, RowsAreNumberedByTheHeadingAboveThemAndCaptionsAreTheHeadings) {
    FormField below = form_field_new("b", FieldKind::Text, "Below", "");
    below.below_tabs = true;
    FormField muted = form_field_new("", FieldKind::Note, "", "hint");
    muted.muted = true;
    muted.enabled = false;
    const std::vector<FormField> fields = {
        form_field_new("top", FieldKind::Text, "Top", "1"),
        form_field_new("", FieldKind::Heading, "One", ""),
        form_field_with_button(form_field_check_box("c", "C", true), "r", "R", false),
        below,
        form_field_new("", FieldKind::Heading, "Two", ""),
        muted,
    };
    // A row's page is the number of headings met so far, its own included. "top" comes before any
    // heading and gets 0, "One" and the box get 1, "Two" and the muted note get 2. A row marked
    // `below_tabs` gets -1 wherever it stands and does not disturb the count.
    const auto rows = field_rows_from(fields);
    ASSERT_EQ(rows.size(), fields.size());
    std::vector<int32_t> pages;
    for (const auto& row : rows)
        pages.push_back(row.page);
    EXPECT_EQ(pages, (std::vector<int32_t>{0, 1, 1, -1, 2, 2}));
    // The converted row holds its kind and flags as numbers: 3 for this check box, and 1 or 0 for
    // checked, enabled and muted.
    EXPECT_EQ(rows[2].kind, 3);
    EXPECT_EQ(rows[2].checked, 1);
    ASSERT_EQ(rows[2].buttons.size(), 1u);
    EXPECT_EQ(rows[2].buttons[0].text, "R");
    EXPECT_EQ(rows[2].buttons[0].enabled, 0);
    EXPECT_EQ(rows[5].muted, 1);
    EXPECT_EQ(rows[5].enabled, 0);
    EXPECT_EQ(rows[0].value, "1");
    // Page 0 has no caption, so caption i belongs to page i + 1.
    EXPECT_EQ(tab_captions_from(fields), (std::vector<std::string>{"One", "Two"}));
}

}  // namespace
}  // namespace velloran_qt::form_field_test
