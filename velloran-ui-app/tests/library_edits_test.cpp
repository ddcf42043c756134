// The tool library's edits and actions with a recording dialog host and no
// server, the material filter, the new tools' templates and the import's
// summary and answer reading (against a fake server for the answers the
// real one never gives).

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fake_server.hpp"
#include "session_support.hpp"
#include "shell_fixture.hpp"
#include "test_support.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_ui_app/controllers/library/manager.hpp"
#include "velloran_ui_app/controllers/library/material_filter.hpp"
#include "velloran_ui_app/controllers/library/new_tools.hpp"
#include "velloran_ui_app/controllers/library/tool_form.hpp"
#include "velloran_ui_app/controllers/library/tool_import.hpp"

namespace velloran_ui_app::library_edits_test {
namespace {

using namespace controllers::library;
using lib_service::testing::TempDir;
using velloran_client::testing::FakeServer;
using velloran_client::testing::json_answer;
using velloran_client::testing::Reply;
using velloran_client::testing::SeenRequest;
using velloran_ui_session::testing::ManualGui;
namespace records = velloran_client::records;
namespace rest = velloran_client::rest;
using Json = records::JsonValue;
using RecordingDialogs = shell_fixture::RecordingDialogs;

lib_ui_kit::Executor inline_executor() {
    return [](lib_ui_kit::Task task) { task(); };
}

// A model without a server over a shelf in a temporary preferences file.
struct Rig {
    TempDir dir;
    std::shared_ptr<prefs::SettingsStore> store =
        prefs::load_settings_store(dir.path() / "data", dir.path() / "legacy");
    ToolShelfHandle shelf = load_tool_shelf(prefs::SettingsSection("toolShelf", store));
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    ManualGui gui;
    std::shared_ptr<ToolLibraryModel> model = open_tool_library(ToolLibraryServices{
        .context = {.app = nullptr,
                    .link = std::make_shared<LibraryLink>(std::nullopt),
                    .shelf = shelf},
        .library_executor = inline_executor(),
        .ui_executor = gui.executor(),
        .dialogs = dialogs,
    });
    int redraws = 0;
    Rig() {
        model->set_listener([this] { ++redraws; });
    }
    // The preferences file as saved.
    std::string saved() const {
        std::ifstream in(store->path().value());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST(LibraryEdits, ShelfBoxesChangeTheShelfAtOnceAndOnlyTrueTicks) {
    Rig rig;
    rig.model->select("maker:Acme");
    for (const char* unticked : {"True", "1", ""}) {
        rig.model->edited("shelf.offered", unticked);
        EXPECT_TRUE(tool_shelf_copy(*rig.shelf.shelf).hidden_makers.contains("Acme")) << unticked;
        rig.model->edited("shelf.offered", "true");
        EXPECT_FALSE(tool_shelf_copy(*rig.shelf.shelf).hidden_makers.contains("Acme"));
    }
    rig.model->edited("shelf.offered", "false");
    EXPECT_NE(rig.saved().find("hiddenMakers = [\"Acme\"]"), std::string::npos) << rig.saved();

    // A kind hidden under one maker is hidden under all: the shelf holds
    // its group label alone.
    rig.model->select("kind:Acme\tV-Bits");
    rig.model->edited("shelf.offered", "no");
    EXPECT_EQ(tool_shelf_copy(*rig.shelf.shelf).hidden_kinds, (std::set<std::string>{"V-Bits"}));
    rig.model->select("kind:Other\tV-Bits");
    EXPECT_FALSE(rig.model->page().form.at(1).checked);

    // The favourite box takes only a tool: with a kind, a maker or nothing
    // selected it changes nothing and redraws nothing.
    const ToolShelf before = tool_shelf_copy(*rig.shelf.shelf);
    for (const char* id : {"kind:Other\tV-Bits", "maker:Acme"}) {
        rig.model->select(id);
        const int redraws = rig.redraws;
        rig.model->edited("shelf.favourite", "true");
        EXPECT_EQ(rig.redraws, redraws) << id;
    }
    rig.model->select("tool:gone");
    const int redraws = rig.redraws;
    rig.model->edited("shelf.offered", "false");
    rig.model->edited("shelf.favourite", "true");
    EXPECT_EQ(rig.redraws, redraws);
    EXPECT_EQ(tool_shelf_copy(*rig.shelf.shelf), before);
}

TEST(LibraryEdits, ValuesAreKeptAsTypedAndSaveNeedsAToolOrPreset) {
    Rig rig;
    rig.model->select("maker:Acme");
    const int redraws = rig.redraws;
    rig.model->edited("h_feed", "  2,5 ");
    rig.model->edited("Save", "");
    EXPECT_EQ(rig.redraws, redraws + 2);
    EXPECT_EQ(rig.model->state().form_values, (FormValues{{"h_feed", "  2,5 "}, {"Save", ""}}));

    // Save with a maker, a kind or nothing selected does nothing.
    for (const char* id : {"maker:Acme", "kind:Acme\tBurrs", "tool:"}) {
        rig.model->select(id);
        rig.model->edited("save", "");
    }
    rig.gui.pump();
    EXPECT_TRUE(rig.dialogs->errors().empty());
    EXPECT_FALSE(rig.model->state().busy);
    // A preset jump to a preset the replica lacks clears the selection.
    rig.model->select("maker:Acme");
    rig.model->edited("preset:p1", "");
    EXPECT_EQ(rig.model->state().selection, LibrarySelection(NoSelection{}));
}

TEST(LibraryActions, WithoutAToolOrAServer) {
    Rig rig;
    // Add Preset needs a tool.
    rig.model->pressed("add-preset");
    EXPECT_EQ(rig.dialogs->errors(),
              (std::vector<std::string>{"Please select a tool first to create a preset for it."}));
    // Ids that are no action, and the actions that need a selection, do
    // nothing.
    for (const char* id : {"save", "Add-Tool", "duplicate", "delete", "reset"})
        rig.model->pressed(id);
    EXPECT_EQ(rig.dialogs->choice_count(), 0u);
    EXPECT_EQ(rig.dialogs->form_count(), 0u);

    // Add Tool: the kind picker starting at "Flat Endmill"; closing it
    // sends nothing.
    rig.model->pressed("add-tool");
    ASSERT_EQ(rig.dialogs->form_count(), 1u);
    const auto request = rig.dialogs->form(0);
    EXPECT_EQ(request.title, "Add Tool");
    EXPECT_EQ(request.accept_text, "OK");
    EXPECT_EQ(request.values, (services::dialogs::FormValues{{"kind", "Flat Endmill"}}));
    const auto rows = (*request.rows)(request.values);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value, "Select tool type:");
    EXPECT_EQ(rows[1].key, "kind");
    EXPECT_EQ(rows[1].label, "Type:");
    EXPECT_EQ(rows[1].value, "Flat Endmill");
    EXPECT_EQ(rows[1].options,
              (std::vector<std::string>{"Flat Endmill", "Ball Endmill", "V-Bit", "Tapered Ball",
                                        "Burr", "Drill", "Laser", "Drag Engraver"}));
    rig.dialogs->answer_form(0, std::nullopt);
    EXPECT_FALSE(rig.model->state().busy);

    // Import: the file dialog; cancelled, nothing; a file without a server
    // fails in the "Error" box and clears the busy flag.
    rig.model->pressed("import");
    ASSERT_EQ(rig.dialogs->file_count(), 1u);
    EXPECT_EQ(
        rig.dialogs->file_dialog(0),
        std::make_tuple(std::string("open"), std::string("Import Tool Database"),
                        std::string("Vectric tool databases"), std::vector<std::string>{"*.vtdb"}));
    rig.dialogs->answer_file(0, std::nullopt);
    EXPECT_FALSE(rig.model->state().busy);
    rig.model->pressed("import");
    rig.dialogs->answer_file(1, std::filesystem::path("/nowhere/tools.vtdb"));
    EXPECT_TRUE(rig.model->state().busy);
    rig.gui.pump();
    EXPECT_FALSE(rig.model->state().busy);
    EXPECT_EQ(rig.dialogs->errors().back(), "the Velloran server is not running");
}

TEST(MaterialFilter, OfferedNamesRowsAndTheAnswer) {
    const std::vector<std::string> library = {"Acrylic", "MDF", "Pine"};
    // Unknown names (or known only in another letter case) come after the
    // library's, in the text's order.
    EXPECT_EQ(offered_material_names(library, "pine, Walnut,Pine, ,Walnut"),
              (std::vector<std::string>{"Acrylic", "MDF", "Pine", "pine", "Walnut"}));

    // Confirmed untouched: library order, then the unknown names.
    const auto offered = offered_material_names(library, "Pine, Acrylic, Oak");
    const FormValues initial = {{"m:Pine", "true"}, {"m:Acrylic", "true"}, {"m:Oak", "true"}};
    EXPECT_EQ(ticked_materials(offered, initial), "Acrylic, Pine, Oak");
    EXPECT_EQ(ticked_materials(offered, {{"m:Pine", "True"}}), "");

    struct Case {
        FormValues values;
        std::vector<std::string> shown;
        std::string ticked;
    };
    const std::vector<Case> cases = {
        {{}, {"Acrylic", "MDF", "Pine", "Oak"}, "none: the preset suits any material"},
        {{{"filter", "  AC "}}, {"Acrylic"}, "none: the preset suits any material"},
        // A ticked name stays while the filter hides the others; the count
        // takes the hidden ones.
        {{{"filter", "mdf"}, {"m:Oak", "true"}, {"m:Pine", "true"}}, {"MDF", "Pine", "Oak"}, "2"},
        {{{"filter", "zzz"}}, {}, "none: the preset suits any material"},
    };
    for (const Case& c : cases) {
        const auto rows = material_filter_rows(offered, c.values);
        ASSERT_GE(rows.size(), 3u);
        EXPECT_EQ(rows.front().kind, FieldKind::Heading);
        EXPECT_EQ(rows.front().label, "The materials this preset suits:");
        EXPECT_EQ(rows[1].key, "filter");
        EXPECT_EQ(rows[1].value, form_text(c.values, "filter")) << "the filter as typed";
        std::vector<std::string> shown;
        for (size_t i = 2; i + 1 < rows.size(); ++i) {
            EXPECT_EQ(rows[i].key, "m:" + rows[i].label);
            EXPECT_EQ(rows[i].checked, material_is_ticked(c.values, rows[i].label));
            shown.push_back(rows[i].label);
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(rows.back().label, "Ticked:");
        EXPECT_EQ(rows.back().value, c.ticked);
    }
}

TEST(MaterialFilter, TheDialogWritesOnlyTheMaterialsValue) {
    Rig rig;
    rig.model->select("maker:Acme");
    rig.model->edited("materials", "Oak, MDF");
    rig.model->edited("materials.edit", "");
    ASSERT_EQ(rig.dialogs->form_count(), 1u);
    const auto request = rig.dialogs->form(0);
    EXPECT_EQ(request.title, "Materials");
    EXPECT_EQ(request.accept_text, "OK");
    EXPECT_EQ(request.flags, 0u);
    EXPECT_EQ(request.values,
              (services::dialogs::FormValues{{"m:MDF", "true"}, {"m:Oak", "true"}}));
    // Without library materials only the current names are offered.
    EXPECT_EQ((*request.rows)(request.values).size(), 5u);

    rig.dialogs->answer_form(0, std::nullopt);
    EXPECT_EQ(form_text(rig.model->state().form_values, "materials"), "Oak, MDF");

    rig.model->edited("materials.edit", "");
    const int redraws = rig.redraws;
    rig.dialogs->answer_form(
        1, services::dialogs::FormValues{{"m:MDF", "true"}, {"m:Oak", "false"}, {"filter", "o"}});
    EXPECT_EQ(rig.redraws, redraws + 1);
    EXPECT_EQ(rig.model->state().form_values, (FormValues{{"materials", "MDF"}}));

    // With no materials and nothing in the library: heading, filter, count.
    rig.model->edited("materials", "");
    rig.model->edited("materials.edit", "");
    const auto empty = rig.dialogs->form(2);
    const auto rows = (*empty.rows)(empty.values);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].value, "none: the preset suits any material");
    rig.dialogs->answer_form(2, services::dialogs::FormValues{});
    EXPECT_EQ(form_text(rig.model->state().form_values, "materials"), "");
}

TEST(NewTools, TemplatesAndTheirWriteBodies) {
    struct Case {
        std::string label;
        std::string kind;
        Json properties;
    };
    const std::vector<Case> cases = {
        {"Flat Endmill",
         "flat_endmill",
         {{"name", "New Flat Endmill"},
          {"manualToolChange", false},
          {"diameter", 6.0},
          {"height", 25.0},
          {"shankWidth", 6.0},
          {"flutes", 2}}},
        {"Ball Endmill",
         "ball_endmill",
         {{"name", "New Ball Endmill"},
          {"manualToolChange", false},
          {"diameter", 6.0},
          {"height", 25.0},
          {"shankWidth", 6.0},
          {"flutes", 2}}},
        {"V-Bit",
         "vbit",
         {{"name", "New V-Bit"},
          {"manualToolChange", false},
          {"angle", 60.0},
          {"tipDiameter", 0.1},
          // 0.1 + 2 × 5.1 × tan 30° = 5.99 mm wide at the top, within its
          // 6 mm shank.
          {"height", 5.1},
          {"shankWidth", 6.0},
          {"flutes", 2}}},
        {"Tapered Ball",
         "tapered_ball_endmill",
         {{"name", "New Tapered Ball"},
          {"manualToolChange", false},
          {"tipDiameter", 1.0},
          {"taperAngle", 15.0},
          // The 0.5 mm ball, then 18.98 mm of taper to 1 + 2 × 18.98 ×
          // tan 7.5° = 5.997 mm.
          {"height", 19.48},
          {"shankWidth", 6.0},
          {"flutes", 2}}},
        {"Burr",
         "burr_endmill",
         {{"name", "New Burr"},
          {"manualToolChange", false},
          {"diameter", 2.0},
          {"height", 8.0},
          {"shankWidth", 6.0},
          {"flutes", 1}}},
        {"Drill",
         "drill",
         {{"name", "New Drill"},
          {"manualToolChange", false},
          {"diameter", 6.0},
          {"angle", 118.0},
          {"height", 40.0},
          {"shankWidth", 6.0},
          {"flutes", 2}}},
        {"Laser",
         "laser",
         {{"name", "New Laser"},
          {"manualToolChange", false},
          {"spotSizeX", 0.1},
          {"spotSizeY", 0.1},
          {"maxPower", 1000},
          {"cuttingHeight", 0.0}}},
        {"Drag Engraver",
         "drag_engraver",
         {{"name", "New Drag Engraver"},
          {"manualToolChange", false},
          {"angle", 60.0},
          {"tipDiameter", 0.1},
          {"cuttingHeight", 3.0},
          {"shankWidth", 6.35},
          {"springLoaded", false}}},
        // Any other label, other letter case included, is a flat endmill.
        {"laser", "flat_endmill", {}},
        {"", "flat_endmill", {}},
    };
    for (const Case& c : cases) {
        const ToolWrite body = tool_write_body(tool_template(kind_of_add_tool_label(c.label)));
        EXPECT_EQ(body.kind, c.kind) << c.label;
        EXPECT_EQ(body.origin_ids, std::nullopt);
        if (c.properties.is_null())
            continue;
        // Compared as sets of members: the order is the tool form's.
        for (const auto& [key, value] : c.properties.items())
            EXPECT_EQ(body.properties.value(key, Json()), value) << c.label << " " << key;
        EXPECT_EQ(body.properties.size(), c.properties.size()) << c.label << body.properties;
        // Flutes and the laser's power go as integers, every other number
        // as a floating-point value.
        for (const auto& [key, value] : body.properties.items()) {
            if (value.is_number()) {
                EXPECT_EQ(value.is_number_integer(), key == "flutes" || key == "maxPower")
                    << c.label << " " << key;
            }
        }
    }
    EXPECT_EQ(tool_template(ToolKind::Laser).diameter, std::nullopt);
}

TEST(ToolImportSummary, TheMessageForEachAnswer) {
    const auto skipped = [](size_t n) {
        std::vector<std::string> lines;
        for (size_t i = 1; i <= n; ++i)
            lines.push_back("Cutter " + std::to_string(i) + ": no geometry");
        return lines;
    };
    const std::string each =
        "Each tool comes with a preset for each material its file gives cutting data for.";
    EXPECT_EQ(import_summary({{"Bit"}, {}}), (ImportSummary{"Imported 1 tool.", each}));
    EXPECT_EQ(import_summary({{}, {}}), (ImportSummary{"Imported 0 tools.", each}));
    EXPECT_EQ(import_summary({{"A", "B"}, {}}), (ImportSummary{"Imported 2 tools.", each}));
    EXPECT_EQ(import_summary({{"Bit"}, {"Form: unknown kind"}}),
              (ImportSummary{"Imported 1 tool(s); skipped 1.", "Skipped:\n- Form: unknown kind"}));

    const ImportSummary twenty = import_summary({{}, skipped(20)});
    EXPECT_EQ(twenty.text, "Imported 0 tool(s); skipped 20.");
    EXPECT_TRUE(twenty.detail.ends_with("\n- Cutter 20: no geometry")) << twenty.detail;
    const ImportSummary more = import_summary({{}, skipped(21)});
    EXPECT_TRUE(
        more.detail.ends_with("- Cutter 20: no geometry\n\xE2\x80\xA6"
                              "and 1 more."))
        << more.detail;
    EXPECT_EQ(std::ranges::count(more.detail, '\n'), 21);
}

// The answers the real server never gives, and what is sent.
TEST(ToolImportRequest, TheBodyAndTheAnswersReading) {
    struct Case {
        Reply reply;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {json_answer(200, R"(  {"imported": ["Bit"], "skipped": []})"), "1/0"},
        {json_answer(200, R"([["A", "B"], ["C"]])"), "2/1"},
        {velloran_client::testing::answer(200), "the server answered with an empty body"},
        {json_answer(200, R"({"imported": [1]})"), "internal: malformed JSON response: "},
        {json_answer(200, "true"), "internal: malformed JSON response: "},
        {json_answer(422, R"({"code": "validation_failed", "message": "not a database"})"),
         "validation_failed: not a database"},
    };
    for (const Case& c : cases) {
        FakeServer server([&](const SeenRequest&, size_t) { return c.reply; });
        auto client = rest::new_api_client(server.url(), rest::window_client_options());
        const OptionalConnection connection =
            std::make_shared<const ServerConnection>(ServerConnection{client, nullptr});
        const auto result = request_tool_import(connection, "/data/tools \xC3\xA9.vtdb");
        const std::string outcome = result ? std::to_string(result->imported.size()) + "/" +
                                                 std::to_string(result->skipped.size())
                                           : velloran_client::fmt_client_error(result.error());
        EXPECT_TRUE(outcome.starts_with(c.outcome)) << outcome;

        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, "POST");
        EXPECT_EQ(seen[0].target, "/tools:import-vtdb");
        EXPECT_EQ(Json::parse(seen[0].body), (Json{{"path", "/data/tools \xC3\xA9.vtdb"}}));
        EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
        EXPECT_TRUE(seen[0].has_header("Idempotency-Key"));
        EXPECT_FALSE(seen[0].has_header("If-Match"));
    }
}

}  // namespace
}  // namespace velloran_ui_app::library_edits_test
