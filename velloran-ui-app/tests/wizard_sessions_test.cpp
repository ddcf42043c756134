// Saved wizard runs: the file's exact layout, both read forms, the files
// that cannot be read (set aside, never offered, never deleted), the
// listing's order and kinds, and a Finish Later through the engine.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "shell_fixture.hpp"
#include "velloran_ui_app/wizard/engine.hpp"
#include "velloran_ui_app/wizard/sessions.hpp"
#include "wizard_fixture.hpp"

namespace velloran_ui_app::wizard_sessions_test {
namespace {

using wizard::engine::JsonValue;
using wizard::engine::WizardContext;
namespace sessions = wizard::sessions;
namespace fs = std::filesystem;

// The same id is written out in kSampleText and in the literals of the other read tests, so it has
// to change in all of them together. Two tests also search for it in a record's text in order to
// replace it.
constexpr std::string_view kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The data members go in as b, a, e, z while kSampleText shows a, b, e, z, so matching that text
// proves they are written in key order, not in the order of insertion.
WizardContext sample() {
    WizardContext context;
    context.session_id = std::string(kId);
    context.wizard_type = "bit-tuning";
    context.data.emplace("b", "x");
    // Inside the nested object "n" stands before "list", against the alphabet, so a writer or
    // reader that sorted nested keys would be noticed. The list mixes a whole number with a
    // fraction, and both must keep their form.
    context.data.emplace("a", JsonValue::parse(R"({"n": null, "list": [1, 2.5]})"));
    context.data.emplace("e", JsonValue::object());
    // A default JsonValue is null. The member must be written as "z": null, not dropped.
    context.data.emplace("z", JsonValue());
    context.current_step = 3;
    context.created_at = 1000;
    context.last_modified = 2000;
    context.version = 1;
    return context;
}

// Compared byte for byte, so the two-space indent, the empty object on one line and the lack of a
// final line break are all part of the layout.
constexpr std::string_view kSampleText = R"({
  "session_id": "0f8fad5b-d9cb-469f-a165-70867728950e",
  "wizard_type": "bit-tuning",
  "data": {
    "a": {
      "n": null,
      "list": [
        1,
        2.5
      ]
    },
    "b": "x",
    "e": {},
    "z": null
  },
  "current_step": 3,
  "created_at": 1000,
  "last_modified": 2000,
  "version": 1
})";

// Binary mode keeps line ends as they are on disk. A file that can't be opened gives an empty
// string, which then fails the comparison with the expected text.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and the
// next call can read it whole.
void write_text(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

class WizardSessions : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time in separate
        // processes out of each other's folder.
        folder = fs::temp_directory_path() /
                 ("velloran-wizard-sessions-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left behind; a path that
        // doesn't exist is no error here.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

// The reader is given the literal, not the writer's output, so a mistake made alike in both can't
// cancel itself out.
TEST_F(WizardSessions, TheFileLayoutIsExactAndReadsBackWhole) {
    EXPECT_EQ(sessions::wizard_session_json(sample()), kSampleText);
    const auto read = sessions::parse_wizard_session(kSampleText);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, sample());
    // Nested members keep their order, not the byte order of their keys.
    EXPECT_EQ(read->data.at("a").begin().key(), "n");
}

// The object form finds members by name, skips the unknown "note" and accepts blanks after the
// closing brace. Version 7 is read and kept as 7, not turned back into 1.
TEST_F(WizardSessions, MembersInAnyOrderOthersIgnoredOrAnArray) {
    const auto shuffled = sessions::parse_wizard_session(
        R"({"version": 7, "note": "kept by a later version", "data": {"b": "x", "a": {"n": null,
        "list": [1, 2.5]}, "e": {}, "z": null}, "last_modified": 2000, "created_at": 1000,
        "current_step": 3, "wizard_type": "bit-tuning",
        "session_id": "0f8fad5b-d9cb-469f-a165-70867728950e"}  )");
    ASSERT_TRUE(shuffled) << shuffled.error();
    WizardContext expected = sample();
    expected.version = 7;
    EXPECT_EQ(*shuffled, expected);

    // Without names, position alone gives the meaning: id, kind, data, step, created, modified,
    // version, the same order in which the object form is written.
    const auto array = sessions::parse_wizard_session(
        R"(["0f8fad5b-d9cb-469f-a165-70867728950e", "bit-tuning",
        {"a": {"n": null, "list": [1, 2.5]}, "b": "x", "e": {}, "z": null}, 3, 1000, 2000, 1])");
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(*array, sample());
}

TEST_F(WizardSessions, BadRecordsAreRefused) {
    const std::string good(kSampleText);
    // Changes the first match in a copy of the good text, so a case differs from a readable record
    // in one place. If the layout changes and the fragment is gone, the check prints it before
    // replace throws on npos.
    const auto with = [&](std::string_view from, std::string_view to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        return text;
    };
    // Some cases are near misses: 3.0 equals 3 but is refused because it is written as a float,
    // 4294967296 is one more than the largest unsigned 32-bit number, and the first case lacks
    // just the closing brace.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"broken JSON", good.substr(0, good.size() - 1)},
        {"text after the object", good + " {}"},
        {"missing version", with(",\n  \"version\": 1", "")},
        {"repeated member", with("\"version\": 1", "\"version\": 1, \"version\": 2")},
        {"fraction", with("\"current_step\": 3", "\"current_step\": 3.5")},
        {"whole number as a float", with("\"current_step\": 3", "\"current_step\": 3.0")},
        {"negative", with("\"created_at\": 1000", "\"created_at\": -1000")},
        {"text for a number", with("\"last_modified\": 2000", "\"last_modified\": \"2000\"")},
        {"version beyond 32 bits", with("\"version\": 1", "\"version\": 4294967296")},
        {"data not an object",
         [&] {
             // The data member spans several lines of the text, so it is swapped in the parsed
             // record instead of by a text replacement.
             JsonValue record = JsonValue::parse(good);
             record["data"] = JsonValue::array({1, 2});
             return record.dump(2);
         }()},
        {"id leaving the folder", with(std::string(kId), "../x")},
        {"upper-case id", with(std::string(kId), "0F8FAD5B-D9CB-469F-A165-70867728950E")},
        {"kind with a slash", with("\"bit-tuning\"", "\"../bit-tuning\"")},
        {"invalid UTF-8", with("\"x\"", "\"\xff\"")},
        {"a number", "42"},
        {"an array of six", R"(["0f8fad5b-d9cb-469f-a165-70867728950e", "bit-tuning", {}, 3,
                               1000, 2000])"},
    };
    for (const auto& [name, text] : cases)
        EXPECT_FALSE(sessions::parse_wizard_session(text)) << name;
}

TEST_F(WizardSessions, TheListingIsNewestFirstAndSetsUnreadableFilesAside) {
    WizardContext older = sample();
    older.session_id = "11111111-2222-4333-8444-555555555555";
    // Both runs share created_at 1000, and the older one is written first, so only last_modified
    // (100 against 5000) can put the newer run in front.
    older.last_modified = 100;
    WizardContext newer = sample();
    newer.last_modified = 5000;
    ASSERT_TRUE(sessions::write_wizard_session(folder, older));
    ASSERT_TRUE(sessions::write_wizard_session(folder, newer));
    // Follows the name pattern of a saved run, id then underscore then kind, so the listing picks
    // it up and has to deal with its cut-off content.
    const fs::path broken = folder / "22222222-2222-4333-8444-555555555555_bit-tuning.json";
    write_text(broken, "{\"session_id\": ");
    const fs::path escaping = folder / "33333333-2222-4333-8444-555555555555_bit-tuning.json";
    WizardContext outside = sample();
    // Written by hand because write_wizard_session refuses such an id. The file's name is well
    // formed; only the id inside the record is bad.
    write_text(escaping, [&] {
        std::string text = sessions::wizard_session_json(outside);
        text.replace(text.find(kId), kId.size(), "../x");
        return text;
    }());
    // Named as a machine setup run: not listed for bit tuning, whatever the
    // record says.
    WizardContext other = sample();
    other.session_id = "44444444-2222-4333-8444-555555555555";
    // Later than both other runs, so it would come first if the listing went by the kind in the
    // record, which still says bit-tuning.
    other.last_modified = 9999;
    write_text(folder / (other.session_id + "_machine-setup.json"),
               sessions::wizard_session_json(other));

    // Loading also changes the folder: the unreadable files are renamed during this call, which
    // the checks below rely on.
    const auto runs = sessions::load_wizard_sessions(folder, "bit-tuning");
    ASSERT_EQ(runs.size(), 2U);
    EXPECT_EQ(runs[0], newer);
    EXPECT_EQ(runs[1], older);
    for (const fs::path& path : {broken, escaping}) {
        EXPECT_FALSE(fs::exists(path)) << path;
        EXPECT_TRUE(fs::exists(fs::path(path).concat(".bad"))) << path;
    }
    EXPECT_EQ(read_text(fs::path(broken).concat(".bad")), "{\"session_id\": ");
    // A second load gives the same two runs, so the files ending in .bad are not picked up again.
    EXPECT_EQ(sessions::load_wizard_sessions(folder, "bit-tuning").size(), 2U);
    EXPECT_EQ(sessions::load_wizard_sessions(folder, "machine-setup").size(), 1U);
    EXPECT_TRUE(sessions::load_wizard_sessions(folder / "missing", "bit-tuning").empty());
}

TEST_F(WizardSessions, DeletingIsByTheRunsNameAndAMissingFileIsFine) {
    const WizardContext run = sample();
    ASSERT_TRUE(sessions::write_wizard_session(folder, run));
    const fs::path file = folder / (std::string(kId) + "_bit-tuning.json");
    EXPECT_EQ(read_text(file), kSampleText);
    EXPECT_TRUE(sessions::delete_wizard_session(folder, run));
    EXPECT_FALSE(fs::exists(file));
    // The file is already gone, and deleting it again still reports success.
    EXPECT_TRUE(sessions::delete_wizard_session(folder, run));
    WizardContext escaping = run;
    // Joined to the folder, this id would name a file one level up, so both deleting and writing
    // must report failure.
    escaping.session_id = "../x";
    EXPECT_FALSE(sessions::delete_wizard_session(folder, escaping));
    EXPECT_FALSE(sessions::write_wizard_session(folder, escaping));
}

TEST_F(WizardSessions, FinishLaterWritesTheRunAndAResumedSaveReplacesIt) {
    auto dialogs = std::make_shared<shell_fixture::RecordingDialogs>();
    auto step = std::make_shared<wizard_fixture::FixtureStep>("a");
    // Both engines share one step, one dialogs object and one sessions folder, which no line here
    // creates: the first save has to do it. The executors are empty, and the checks read the
    // result straight after pressed, with nothing to wait for.
    const auto start = [&](WizardContext context) {
        return wizard::engine::WizardEngine::create({.title = "Bit Tuning Wizard",
                                                     .steps = {step},
                                                     .context = std::move(context),
                                                     .sessions_folder = folder / "sessions",
                                                     .dialogs = dialogs,
                                                     .finish_action = {},
                                                     .close_action = {},
                                                     .library_executor = {},
                                                     .ui_executor = {}});
    };
    WizardContext fresh = wizard::engine::new_wizard_context("bit-tuning");
    fresh.data.emplace("nested", JsonValue::parse(R"({"z": [null, {"k": true}], "a": null})"));
    auto engine = start(fresh);
    engine->edited("answer", "first");
    engine->pressed("save-exit");
    ASSERT_TRUE(engine->is_closed());
    const fs::path file = folder / "sessions" / (fresh.session_id + "_bit-tuning.json");
    ASSERT_TRUE(fs::exists(file));
    // Compared with the engine's context, not with fresh, because the edit and the save have
    // changed the engine's own copy since.
    EXPECT_EQ(read_text(file), sessions::wizard_session_json(engine->context()));

    const auto runs = sessions::load_wizard_sessions(folder / "sessions", "bit-tuning");
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0], engine->context());
    EXPECT_EQ(runs[0].data.at("nested"), fresh.data.at("nested"));

    // The loaded run keeps its session id and kind, so its save goes to the same file name and
    // replaces the first one.
    auto resumed = start(runs[0]);
    resumed->edited("answer", "second");
    resumed->pressed("save-exit");
    const auto again = sessions::load_wizard_sessions(folder / "sessions", "bit-tuning");
    ASSERT_EQ(again.size(), 1U);
    // The step's key "a" is put before the field name, so the edit of "answer" is stored as
    // "a.answer".
    EXPECT_EQ(again[0].data.at("a.answer"), "second");
    EXPECT_EQ(again[0].created_at, fresh.created_at);
    // Equality is allowed because both saves can fall within the same tick of the clock.
    EXPECT_GE(again[0].last_modified, runs[0].last_modified);
    // Counts every entry, so a second run, a leftover temporary file or a .bad file would fail
    // here.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "sessions"), fs::directory_iterator()),
              1);
}

}  // namespace
}  // namespace velloran_ui_app::wizard_sessions_test
