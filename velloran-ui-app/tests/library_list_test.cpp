// The tool library manager's list, tool page and item ids, as pure tables
// over a small library.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "velloran_client/library/snapshot.hpp"
#include "velloran_ui_app/controllers/library/list.hpp"
#include "velloran_ui_app/controllers/library/manager.hpp"
#include "velloran_ui_app/controllers/library/tool_page.hpp"

namespace velloran_ui_app::library_list_test {
namespace {

using namespace controllers::library;
namespace records = velloran_client::records;
using Json = records::JsonValue;

// Sets id, kind and properties and leaves the rest of the DTO at its defaults. What a test expects
// of a row must therefore come from the properties it writes out, and a property left out stands
// for a tool that lacks it.
records::ToolDto tool(std::string id, std::string kind, Json properties) {
    records::ToolDto t;
    t.id = std::move(id);
    t.kind = std::move(kind);
    t.properties = std::move(properties);
    return t;
}

// tool_id is the link between a preset and its tool, and nothing here checks that the tool exists.
// The library data below relies on that for p9, whose tool "gone" is not in the list.
records::ToolPresetDto preset(std::string id, std::string tool_id, Json properties) {
    records::ToolPresetDto p;
    p.id = std::move(id);
    p.tool_id = std::move(tool_id);
    p.properties = std::move(properties);
    return p;
}

// Makers "acme" and "Acme" apart, a blank maker, an unknown kind, drills
// first met before the laser's group is listed, presets of one tool in
// library order and one of a tool the library lacks.
velloran_client::library::LibrarySnapshot fixture() {
    velloran_client::library::LibrarySnapshot library;
    // The order matters. The drill t2 comes before the laser t3 of the same maker, and the V-bit
    // t4 before t7, so a list that took kinds in the order it met them would not match the
    // expected rows. Diameters are given as whole numbers and as decimals, and t4 has no name at
    // all.
    library.tools = {
        tool("t1", "flat_endmill",
             {{"name", "Oak Cutter"}, {"manufacturer", "acme"}, {"diameter", 6}}),
        tool("t2", "drill", {{"name", "Drill 3"}, {"manufacturer", " Acme "}, {"diameter", 3.0}}),
        tool("t3", "laser", {{"name", "Diode"}, {"manufacturer", "Acme"}, {"partNumber", "DL-5"}}),
        tool("t4", "vbit", {{"manufacturer", "   "}, {"diameter", 6.35}}),
        tool("t6", "drill", {{"name", "Drill 6"}, {"manufacturer", "acme"}, {"diameter", 6}}),
        tool("t7", "wobble", {{"name", "Mystery"}}),
    };
    // p1, p2 and p3 belong to t1 but are listed as p3, p1, p2: "Beech, Ash" sorts before "Oak",
    // and the preset without materials goes last as "Any". The blank entry in " Beech, ,Ash" is
    // dropped and the outer spaces trimmed.
    library.tool_presets = {
        preset("p1", "t1", {{"name", "Fast"}, {"materials", "Oak"}}),
        preset("p2", "t1", {{"name", "Any wood"}}),
        preset("p3", "t1", {{"name", "alpha"}, {"materials", " Beech, ,Ash"}}),
        preset("p9", "gone", {{"name", "Orphan"}}),
    };
    return library;
}

// Holds the parts of a list item that the display test compares. The defaulted equality lets whole
// vectors be compared at once, and the stream operator makes gtest print a readable row when they
// differ.
struct Row {
    std::string id;
    std::string text;
    uint64_t depth;
    bool bold;
    bool italic;
    friend bool operator==(const Row&, const Row&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Row& r) {
        return out << r.id << " | " << r.text << " | " << r.depth << (r.bold ? " bold" : "")
                   << (r.italic ? " italic" : "");
    }
};

// The braces fill Row in its declared order, so Row's fields and this list must change together:
// bold and italic are both bool, and swapping them would still compile.
std::vector<Row> rows_of(const std::vector<services::dialogs::ListItem>& items) {
    std::vector<Row> rows;
    for (const auto& item : items)
        rows.push_back({item.id, item.text, item.depth, item.bold, item.italic});
    return rows;
}

// Keeps the display order and drops maker, kind and preset rows. The prefix "tool:" is five
// characters long, hence substr(5): "tool:t1" gives "t1".
std::vector<std::string> tool_ids(const std::vector<services::dialogs::ListItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items)
        if (item.id.starts_with("tool:"))
            ids.push_back(item.id.substr(5));
    return ids;
}

TEST(ToolLibraryList, MakersKindsToolsAndPresetsInDisplayOrderWithTheShelfsMarks) {
    ToolShelf shelf;
    // A favourite gets a star in front of its name. t4 has no name, so its line is the star, a
    // space, the empty name, another space and "(V-Bit)", which is why the expected text has two
    // spaces in a row.
    shelf.favourites = {"t4"};
    // Hiding one tool marks its own row with "(hidden)" and italics. Its three presets turn italic
    // without the word, and the Flat Endmills heading above stays unmarked.
    shelf.hidden_tools = {"t1"};
    // The shelf names a kind by its list heading, "Drills", not by the record's "drill". It
    // applies under every maker, so both Drills headings and the tools t6 and t2 are marked.
    shelf.hidden_kinds = {"Drills"};
    // Makers are matched by exact case after trimming: " Acme " of t2 falls under "Acme", while
    // "acme" keeps its plain heading. The mark reaches down to the tool t3, but the Lasers heading
    // between them stays unmarked.
    shelf.hidden_makers = {"Acme"};
    // A kind's id joins maker and heading with a tab, so Drills under "acme" and Drills under
    // "Acme" stay two separate items. The unknown kind "wobble" of t7 is listed as a flat endmill,
    // a blank or absent maker becomes "No Manufacturer", and the orphan preset p9 appears nowhere.
    const std::vector<Row> expected = {
        {"maker:acme", "acme", 0, true, false},
        {"kind:acme\tFlat Endmills", "Flat Endmills", 1, true, false},
        {"tool:t1", "Oak Cutter (Flat Endmill) (hidden)", 2, false, true},
        {"preset:p3", "Beech, Ash \u00b7 alpha", 3, false, true},
        {"preset:p1", "Oak \u00b7 Fast", 3, false, true},
        {"preset:p2", "Any \u00b7 Any wood", 3, false, true},
        {"kind:acme\tDrills", "Drills (hidden)", 1, true, false},
        {"tool:t6", "Drill 6 (Drill) (hidden)", 2, false, true},
        {"maker:Acme", "Acme (hidden)", 0, true, false},
        {"kind:Acme\tLasers", "Lasers", 1, true, false},
        {"tool:t3", "Diode (Laser) (hidden)", 2, false, true},
        {"kind:Acme\tDrills", "Drills (hidden)", 1, true, false},
        {"tool:t2", "Drill 3 (Drill) (hidden)", 2, false, true},
        {"maker:No Manufacturer", "No Manufacturer", 0, true, false},
        {"kind:No Manufacturer\tFlat Endmills", "Flat Endmills", 1, true, false},
        {"tool:t7", "Mystery (Flat Endmill)", 2, false, false},
        {"kind:No Manufacturer\tV-Bits", "V-Bits", 1, true, false},
        {"tool:t4", "\u2605  (V-Bit)", 2, false, false},
    };
    // Comparing the full vectors makes an extra, missing or moved row fail, not just a wrong text.
    // The empty search keeps every tool.
    EXPECT_EQ(rows_of(tool_library_rows(fixture(), shelf, "")), expected);
}

TEST(ToolLibraryList, EverySearchWordMustOccurInAToolsLine) {
    // Words are split at white space, including the wide space U+3000, so a search of blanks has
    // no words and keeps all six tools. Word order and case don't matter: "6 oak" finds t1 by its
    // diameter 6 and its name, while t6 has the 6 but no "oak". "ACME drill" finds drills of both
    // makers, and "dl-5" matches a part number.
    const struct {
        std::string search;
        std::vector<std::string> tools;
    } cases[] = {
        {" \t\u3000 ", {"t1", "t6", "t3", "t2", "t7", "t4"}},
        {"6 oak", {"t1"}},
        {"ACME drill", {"t6", "t2"}},
        {"dl-5", {"t3"}},
        {"6.35 v-bit", {"t4"}},
        // Preset names and materials are not searched.
        {"alpha", {}},
        {"nothing-here", {}},
    };
    for (const auto& c : cases) {
        const auto items = tool_library_rows(fixture(), ToolShelf{}, c.search);
        EXPECT_EQ(tool_ids(items), c.tools) << c.search;
        if (c.tools.empty()) {
            // Without this check, a maker or kind heading left behind with no tools under it would
            // go unnoticed, because tool_ids skips headings.
            EXPECT_TRUE(items.empty()) << c.search;
        }
    }
    // A tool the search keeps shows all its presets; empty kinds and makers
    // are dropped.
    const auto oak = rows_of(tool_library_rows(fixture(), ToolShelf{}, "oak"));
    // The six rows are the maker, the kind, t1 and its three presets, although p2 and p3 don't
    // contain "oak". ASSERT ends the test here on another size, so that oak[5] is never read past
    // the end.
    ASSERT_EQ(oak.size(), 6u);
    EXPECT_EQ(oak[0].id, "maker:acme");
    EXPECT_EQ(oak[5].id, "preset:p2");
}

TEST(ToolLibraryList, NoConnectionListsNothing) {
    // An absent first argument together with a null pointer must give an empty list, with no
    // heading or placeholder row.
    EXPECT_TRUE(build_tool_library_list(std::nullopt, nullptr, "").empty());
}

TEST(LibrarySelectionIds, ItemIdsParseIntoSelectionsAndBack) {
    // The kind case is split at its first tab, so "kind:a\tb\tc" gives maker "a" and heading
    // "b\tc"; a maker name containing a tab could not be read back. Empty names are accepted after
    // a full prefix, and prefixes are case-sensitive.
    const struct {
        std::string id;
        std::optional<LibrarySelection> selection;
    } cases[] = {
        {"tool:t1", ToolSelection{"t1"}},
        {"tool:", ToolSelection{""}},
        {"preset:p", PresetSelection{"p"}},
        {"kind:Acme\tV-Bits", KindSelection{"Acme", "V-Bits"}},
        {"kind:\t", KindSelection{"", ""}},
        {"kind:a\tb\tc", KindSelection{"a", "b\tc"}},
        {"maker:", MakerSelection{""}},
        {"maker:No Manufacturer", MakerSelection{"No Manufacturer"}},
        // Names nothing: too short, no tab after the maker, unknown prefix.
        {"tool", std::nullopt},
        {"kind:Acme", std::nullopt},
        {"other:x", std::nullopt},
        {"Tool:t1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_library_item_id(c.id), c.selection) << c.id;
        // Ids that parse must also be rebuilt character for character, which keeps the two
        // functions each other's inverse. Rejected ids have no selection to turn back.
        if (c.selection) {
            EXPECT_EQ(library_item_id(*c.selection), c.id);
        }
    }
    // The way back has no id for an empty selection, so callers have to handle a missing id as
    // well as a missing selection.
    EXPECT_EQ(library_item_id(NoSelection{}), std::nullopt);
}

// The comparable part of a form row. The kind is printed as its number, so a failure message has
// to be read against the values of FieldKind.
struct PageRow {
    std::string key;
    FieldKind kind;
    std::string label;
    friend bool operator==(const PageRow&, const PageRow&) = default;
    friend std::ostream& operator<<(std::ostream& out, const PageRow& r) {
        return out << "{" << r.key << ", " << static_cast<int>(r.kind) << ", " << r.label << "}";
    }
};

// Drops values, buttons and flags, so the tests check those separately on single rows.
std::vector<PageRow> shape(const std::vector<FormField>& rows) {
    std::vector<PageRow> out;
    for (const FormField& row : rows)
        out.push_back({row.key, row.kind, row.label});
    return out;
}

// Returns a reference into the caller's vector, which must outlive it. An empty key would find the
// first heading or note, so rows without a key are reached by index instead. A missing key throws,
// which gtest reports as a failure of that test.
const FormField& row_keyed(const std::vector<FormField>& rows, std::string_view key) {
    for (const FormField& row : rows)
        if (row.key == key)
            return row;
    throw std::runtime_error("no row " + std::string(key));
}

// Headings, notes and the save row have no key and fall out here, leaving the editable fields in
// page order.
std::vector<std::string> keys(const std::vector<FormField>& rows) {
    std::vector<std::string> out;
    for (const FormField& row : rows)
        if (!row.key.empty())
            out.push_back(row.key);
    return out;
}

TEST(ToolPage, AFlatEndmillWithoutPresetsHasSeventeenRows) {
    const auto t = tool("t1", "flat_endmill", {{"name", "Oak Cutter"}});
    // The name differs from the record's "Oak Cutter" on purpose, to tell which of the two sources
    // a row shows. Height is left out to check that a field without a form value shows an empty
    // text.
    FormValues values{{"name", "Typed name"}, {"diameter", "6"}, {"manual", "true"}};
    const auto rows = tool_page_rows(t, {}, ToolShelf{}, values);
    const std::vector<PageRow> expected = {
        {"shelf.favourite", FieldKind::CheckBox, "Favourite"},
        {"shelf.offered", FieldKind::CheckBox, "Offered in the preset picker"},
        {"", FieldKind::Heading, "Tool Details"},
        {"name", FieldKind::Text, "Name:"},
        {"", FieldKind::Note, "Type:"},
        {"tool_number", FieldKind::Text, "Tool Number:"},
        {"manufacturer", FieldKind::Text, "Manufacturer:"},
        {"part_number", FieldKind::Text, "Part Number:"},
        {"manual", FieldKind::CheckBox, "Manual tool change"},
        {"diameter", FieldKind::Text, "Diameter (mm):"},
        {"height", FieldKind::Text, "Height (mm):"},
        {"shank_width", FieldKind::Text, "Shank Width (mm):"},
        {"flutes", FieldKind::Text, "Flutes:"},
        {"overall_height", FieldKind::Text, "Overall Height (mm):"},
        {"", FieldKind::Note, ""},
        {"", FieldKind::Heading, "Presets for this tool:"},
        {"", FieldKind::Note, ""},
    };
    EXPECT_EQ(shape(rows), expected);
    // The rows show the form's texts, not the record.
    EXPECT_EQ(row_keyed(rows, "name").value, "Typed name");
    EXPECT_EQ(row_keyed(rows, "diameter").value, "6");
    EXPECT_EQ(row_keyed(rows, "height").value, "");
    EXPECT_TRUE(row_keyed(rows, "manual").checked);
    // The type row has no key, so it is found by position. Its text comes from the record's kind,
    // as the form holds nothing for it.
    EXPECT_EQ(rows[4].value, "Flat Endmill");
    // With an empty shelf a tool is offered but not a favourite: the second box is ticked when
    // nothing hides the tool, the first when the shelf lists it.
    EXPECT_TRUE(rows[0].enabled && rows[1].enabled && rows[1].checked && !rows[0].checked);
    // The save row stands apart and is the only one that does.
    ASSERT_EQ(rows[14].buttons.size(), 1u);
    EXPECT_EQ(rows[14].buttons[0], (FieldButton{"save", "Save Tool", true}));
    // Row 14 holds the save button. The presets heading and its note follow it on the page but are
    // not set below the tabs themselves.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].below_tabs, i == 14) << i;
    EXPECT_EQ(rows[16].value, "No presets defined. Use 'Add Preset' to create one.");
    EXPECT_TRUE(rows[16].muted);
}

TEST(ToolPage, TheDimensionRowsFollowTheKind) {
    const struct {
        std::string kind;
        std::string type;
        std::vector<std::string> dimensions;
    } cases[] = {
        {"flat_endmill", "Flat Endmill", {"diameter", "height", "shank_width", "flutes"}},
        {"wobble", "Flat Endmill", {"diameter", "height", "shank_width", "flutes"}},
        {"tapered_ball_endmill",
         "Tapered Ball",
         {"tip_diameter", "taper_angle", "height", "shank_width", "flutes"}},
        {"vbit", "V-Bit", {"v_angle", "tip_diameter", "height", "shank_width", "flutes"}},
        {"drill", "Drill", {"diameter", "v_angle", "height", "shank_width", "flutes"}},
        {"laser", "Laser", {"max_power", "spot_x", "spot_y", "cutting_height"}},
        {"drag_engraver",
         "Drag Engraver",
         {"spring", "scribe", "v_angle", "tip_diameter", "height", "shank_width"}},
    };
    for (const auto& c : cases) {
        const auto rows = tool_page_rows(tool("t", c.kind, Json::object()), {}, ToolShelf{}, {});
        // These seven keys come first for every kind in the table, and overall_height closes the
        // list, even for a laser. A new common field has to be added here and in the seventeen-row
        // test.
        std::vector<std::string> expected = {"shelf.favourite", "shelf.offered", "name",
                                             "tool_number",     "manufacturer",  "part_number",
                                             "manual"};
        expected.insert(expected.end(), c.dimensions.begin(), c.dimensions.end());
        expected.push_back("overall_height");
        EXPECT_EQ(keys(rows), expected) << c.kind;
        EXPECT_EQ(rows[4].value, c.type) << c.kind;
    }
    // The key stays the same while the label follows the kind: v_angle is a point angle on a
    // drill, and height is its flute length. Stored values thus keep one name across kinds.
    const auto drill = tool_page_rows(tool("t", "drill", Json::object()), {}, ToolShelf{}, {});
    EXPECT_EQ(row_keyed(drill, "v_angle").label, "Point Angle (deg):");
    EXPECT_EQ(row_keyed(drill, "height").label, "Flute Length (mm):");
}

TEST(ToolPage, TheScribeWidthIsEnabledOnlyForASpringOfExactlyTrue) {
    // The text is compared exactly, without trimming or folding case, so "TRUE" and " true" count
    // as unticked. The scribe value stays in its disabled row, so unticking the spring doesn't
    // lose it.
    for (const std::string spring : {"true", "false", "", "TRUE", " true"}) {
        const auto rows = tool_page_rows(tool("t", "drag_engraver", Json::object()), {},
                                         ToolShelf{}, {{"spring", spring}, {"scribe", "0.2"}});
        EXPECT_EQ(row_keyed(rows, "spring").checked, spring == "true") << spring;
        EXPECT_EQ(row_keyed(rows, "scribe").enabled, spring == "true") << spring;
        EXPECT_EQ(row_keyed(rows, "scribe").value, "0.2");
    }
}

// A shelf holding one item in one set.
ToolShelf shelf_holding(std::set<std::string> ToolShelf::*member, std::string item) {
    // The member pointer selects which of the shelf's sets gets the item and leaves the others
    // empty, so each case below differs from an empty shelf in one entry.
    ToolShelf shelf;
    (shelf.*member).insert(std::move(item));
    return shelf;
}

TEST(ToolPage, TheShelfBoxesFollowTheToolItsKindAndItsMaker) {
    // Hiding the tool itself clears the offered box but leaves it usable. Hiding its kind or maker
    // leaves the tick and disables the box, since the tool's own entry then doesn't decide. A
    // blank maker is matched as "No Manufacturer", and "acme" is not affected by a hidden "Acme".
    const struct {
        std::string manufacturer;
        ToolShelf shelf;
        bool favourite;
        bool offered;
        bool enabled;
    } cases[] = {
        {"Acme", {}, false, true, true},
        {"Acme", shelf_holding(&ToolShelf::favourites, "t"), true, true, true},
        {"Acme", shelf_holding(&ToolShelf::hidden_tools, "t"), false, false, true},
        {"Acme", shelf_holding(&ToolShelf::hidden_kinds, "V-Bits"), false, true, false},
        {"Acme", shelf_holding(&ToolShelf::hidden_makers, "Acme"), false, true, false},
        {"  ", shelf_holding(&ToolShelf::hidden_makers, "No Manufacturer"), false, true, false},
        {"acme", shelf_holding(&ToolShelf::hidden_makers, "Acme"), false, true, true},
    };
    for (const auto& c : cases) {
        // The form values are empty, so the maker that decides the box must come from the tool's
        // record, not from a text being typed.
        const auto rows =
            tool_page_rows(tool("t", "vbit", {{"manufacturer", c.manufacturer}}), {}, c.shelf, {});
        EXPECT_EQ(rows[0].checked, c.favourite) << c.manufacturer;
        EXPECT_EQ(rows[1].checked, c.offered) << c.manufacturer;
        EXPECT_EQ(rows[1].enabled, c.enabled) << c.manufacturer;
    }
}

TEST(ToolPage, PresetsWithMaterialsComeFirstEachWithItsOpenButton) {
    const std::vector<records::ToolPresetDto> presets = {
        preset("p1", "t", {{"name", "Aaa"}}),
        preset("p2", "t", {{"name", "Zzz"}, {"materials", "Oak"}}),
        preset("p3", "t", {{"materials", "MDF"}}),
        // Named after its material, as the shipped presets are: said once.
        preset("p4", "t", {{"name", "Aluminum 6061"}, {"materials", "Aluminum 6061"}}),
        preset("p5", "t", {{"name", "brass "}, {"materials", "Brass"}}),
    };
    const auto rows =
        tool_page_rows(tool("t", "flat_endmill", Json::object()), presets, ToolShelf{}, {});
    // Sixteen fixed rows, up to and including the presets heading, plus one row for each of the
    // five presets. The loop below indexes up to row 20 and needs this to hold.
    ASSERT_EQ(rows.size(), 21u);
    // Labels sort by material, and "Any" goes last even though "Any" would sort before "Brass".
    // The name "brass " equals its material apart from case and outer space, so it isn't repeated,
    // while p3 has no name and keeps the bare separator after "MDF".
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Aluminum 6061", "preset:p4"},
        {"Brass", "preset:p5"},
        {"MDF \u00b7 ", "preset:p3"},
        {"Oak \u00b7 Zzz", "preset:p2"},
        {"Any \u00b7 Aaa", "preset:p1"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        const FormField& row = rows[16 + i];
        EXPECT_EQ(row.kind, FieldKind::Note);
        EXPECT_EQ(row.value, expected[i].first);
        ASSERT_EQ(row.buttons.size(), 1u);
        EXPECT_EQ(row.buttons[0], (FieldButton{expected[i].second, "Open", true}));
        EXPECT_FALSE(row.muted);
    }
}

}  // namespace
}  // namespace velloran_ui_app::library_list_test
