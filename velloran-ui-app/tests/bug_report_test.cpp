// The window's side of bug reports that needs no thread and no server: the
// system record, the names and the log tail, the snapshot's selection and
// canvas picture, the bundle gathered from a data folder, and the texts and
// pictures of the report form.

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_base/atomic_file.hpp"
#include "lib_bug_report/form.hpp"
#include "shell_fixture.hpp"
#include "test_support.hpp"
#include "velloran_ui_app/bug_report/form_dialog.hpp"
#include "velloran_ui_app/bug_report/gather.hpp"
#include "velloran_ui_app/bug_report/snapshot.hpp"
#include "velloran_ui_app/bug_report/system.hpp"

namespace velloran_ui_app::bug_report_test {
namespace {

namespace fs = std::filesystem;
namespace bug = lib_bug_report;
using namespace bug_report;
using lib_service::testing::TempDir;
using shell_fixture::RecordingDialogs;

// Stands in for the process environment, so tests neither read nor change the real one. The map is
// moved into the returned function, which therefore stays usable after this call ends. An unset
// name gives no value, while a name set to "" gives an empty string; the tests use both.
EnvironmentReader environment_of(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto found = values.find(name);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
}

// The assertion leaves only this helper when it fails, and the test that called it goes on. The
// bytes may contain a NUL as long as the caller passes a view or string built with a length.
void write(const fs::path& path, std::string_view bytes) {
    ASSERT_TRUE(lib_base::write_file_atomic(path, bytes).has_value()) << path;
}

// Returns the first attachment of that name, or null. The pointer leads into the bundle's own
// list, so it holds only while that bundle lives and its list is not changed.
const bug::Attachment* find(const bug::ReportBundle& bundle, std::string_view name) {
    for (const bug::Attachment& attachment : bundle.attachments)
        if (attachment.name == name)
            return &attachment;
    return nullptr;
}

// A version is "dev" only if it is a valid semantic version with a pre-release part.
// "1.2.3+build.5" has build metadata alone, so it is a release. "01.2.3-beta" has a leading zero
// and "1.2.3-" an empty pre-release part, so neither parses, and text that does not parse counts
// as "release".
TEST(SystemRecord, ChannelOfTheVersion) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0.8.35", "release"},        {"0.9.0-beta.1", "dev"},     {"1.2.3-rc.1+build.5", "dev"},
        {"1.2.3+build.5", "release"}, {"1.2", "release"},          {"01.2.3-beta", "release"},
        {"1.2.3-", "release"},        {"not a version", "release"}};
    for (const auto& [version, channel] : cases)
        EXPECT_EQ(release_channel(version), channel) << version;
}

// The two values are joined by one space, and a part that is unset or empty drops out together
// with that space. So does one that is not UTF-8: the byte 0xff spoils the whole session type and
// "KDE" remains alone.
TEST(SystemRecord, DesktopJoinsTheSessionTypeAndTheDesktop) {
    const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "TestDesk"}},
         "wayland TestDesk"},
        {{{"XDG_CURRENT_DESKTOP", "GNOME"}}, "GNOME"},
        {{{"XDG_SESSION_TYPE", ""}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, "GNOME"},
        {{{"XDG_SESSION_TYPE", "x11\xff"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, "KDE"},
        {{}, ""}};
    for (const auto& [values, desktop] : cases)
        EXPECT_EQ(desktop_facts(environment_of(values)), desktop);
}

TEST(SystemRecord, WrittenAsIndentedJsonInFieldOrder) {
    const SystemInfo info =
        make_system_info("0.9.0-beta.1", environment_of({{"XDG_SESSION_TYPE", "wayland"},
                                                         {"XDG_CURRENT_DESKTOP", "TestDesk"},
                                                         {"LANG", "de_DE.UTF-8"}}));
    auto text = write_system_json(info);
    ASSERT_TRUE(text.has_value());
    // Compared as a whole, so key order, the indent of two spaces and the missing final line feed
    // are all fixed. The architecture differs between build machines and is therefore taken from
    // the record itself.
    EXPECT_EQ(*text,
              "{\n"
              "  \"app\": \"velloran\",\n"
              "  \"version\": \"0.9.0-beta.1\",\n"
              "  \"commit\": \"\",\n"
              "  \"channel\": \"dev\",\n"
              "  \"os\": \"linux\",\n"
              "  \"arch\": \"" +
                  info.arch +
                  "\",\n"
                  "  \"desktop\": \"wayland TestDesk\",\n"
                  "  \"locale\": \"de_DE.UTF-8\",\n"
                  "  \"more\": {}\n"
                  "}");
    // Because the expected text borrows this value, an empty one would have matched above; it
    // needs its own check.
    EXPECT_FALSE(info.arch.empty());
    // 0xc3 opens a two-byte UTF-8 sequence that never ends, so the locale is left empty.
    EXPECT_EQ(make_system_info("0.8.35", environment_of({{"LANG", "\xc3"}})).locale, "");
}

// The home folder is shortened before the separators are replaced: "/home/ann/Documents/box.vlrn"
// becomes "~/Documents/box.vlrn" and then "~_Documents_box.vlrn". The other way round, the home
// prefix would no longer be found. A name without separators, even "..", stays as it is.
TEST(SystemRecord, SafeNamesAddNoFolders) {
    const std::optional<std::string> home = "/home/ann";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b\\c", "a_b_c"},
        {"/home/ann/Documents/box.vlrn", "~_Documents_box.vlrn"},
        {"plain", "plain"},
        {"..", ".."}};
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(safe_name(name, home), safe) << name;
}

TEST(LogTail, TheLastTwoMebibytesFromTheFirstWholeLine) {
    TempDir dir;
    const fs::path log = dir.path() / "velloran.log";
    EXPECT_EQ(read_log_tail(log).value(), "") << "a missing log is an empty text";

    // A log of exactly the limit is not cut, so its first line is kept although a line feed
    // follows at byte 10.
    std::string exact(kLogTailBytes, 'a');
    exact[10] = '\n';
    write(log, exact);
    EXPECT_EQ(read_log_tail(log).value(), exact);

    // One byte over: the tail starts at byte 1 and after its first line feed.
    std::string over = "x" + std::string(kLogTailBytes, 'b');
    over[1] = 'c';
    over[5] = '\n';
    over[200] = '\n';
    // Of the limit plus one byte, the "x" at byte 0 falls away. The tail may then begin inside a
    // line, so everything up to its first line feed, at byte 5, goes too and the text starts at
    // byte 6. The second line feed, at byte 200, shows that the first one decides.
    write(log, over);
    const std::string tail = read_log_tail(log).value();
    EXPECT_EQ(tail, over.substr(6));
    EXPECT_FALSE(tail.empty());

    // The only line feed is byte 0, just before the tail, so the tail holds no place where a whole
    // line is known to start.
    write(log, "\n" + std::string(kLogTailBytes, 'z'));
    EXPECT_EQ(read_log_tail(log).value(), "") << "no line feed in the tail";

    // A byte that is not valid UTF-8 becomes U+FFFD, written as the three bytes EF BF BD, and the
    // text around it is kept.
    write(log, "ok \xff\n");
    EXPECT_EQ(read_log_tail(log).value(), "ok \xEF\xBF\xBD\n");
}

TEST(Snapshot, SelectionRecordHasItsFourKeysInOrder) {
    // Without a selection the record still has all four keys, with null and empty lists in place
    // of values.
    EXPECT_EQ(selection_record(std::nullopt).dump(),
              R"({"part":null,"operations":[],"paths":[],"group":null})");
    selection::Selection selection = selection::Selection::create();
    selection.selected_part->set(std::string("part-1"));
    // Given out of alphabetical order to show that the record keeps the order of selection.
    selection.selected_operations->set({"op-2", "op-1"});
    selection.selected_paths->set({"path-1"});
    EXPECT_EQ(selection_record(selection).dump(),
              R"({"part":"part-1","operations":["op-2","op-1"],"paths":["path-1"],"group":null})");
}

TEST(Snapshot, CanvasPictureIsAnRgbaPng) {
    auto png = encode_rgba_png({.rgba = {255, 0, 0, 128}, .width = 1, .height = 1});
    ASSERT_TRUE(png.has_value());
    // 33 bytes are the 8-byte PNG signature and the 25-byte IHDR chunk: length 4, type 4, data 13,
    // checksum 4. Being past that size makes the fixed offsets below valid: the type at 12, width
    // at 16, height at 20, then bit depth at 24 and colour type at 25.
    ASSERT_GT(png->size(), 33U);
    EXPECT_EQ(png->substr(1, 3), "PNG");
    EXPECT_EQ(png->substr(12, 4), "IHDR");
    EXPECT_EQ(static_cast<uint8_t>((*png)[24]), 8) << "bit depth";
    EXPECT_EQ(static_cast<uint8_t>((*png)[25]), 6) << "colour type";
    // The closing chunk has no data, just length, type and checksum at 4 bytes each, so its type
    // starts 8 bytes before the end.
    EXPECT_EQ(png->substr(png->size() - 8, 4), "IEND");

    // Both refusals concern the size: a width of 0 has no pixels, and a 1 by 1 picture needs 4
    // bytes but gets 3.
    EXPECT_FALSE(encode_rgba_png({.rgba = {}, .width = 0, .height = 1}));
    EXPECT_FALSE(encode_rgba_png({.rgba = {1, 2, 3}, .width = 1, .height = 1}));
}

TEST(Gathering, TheBundleOfADataFolderWithoutServer) {
    TempDir dir;
    const std::string home = "/home/ann";
    write(dir.path() / "velloran.log", "opened /home/ann/box.vlrn\n");
    // The length of 9 keeps the NUL and the "db" behind it; without it the string would stop after
    // "SQLite".
    write(dir.path() / "library.db", std::string("SQLite\0db", 9));
    write(dir.path() / "preferences.toml", "last = \"/home/ann/cuts\"\n");
    write(dir.path() / "crash-1.json", "{\"old\": 1}");
    write(dir.path() / "crash-2.json", "{\"thread\": \"/home/ann\"}");
    // Neither the token nor the outbox ever travels.
    write(dir.path() / "server.token", "secret-token");

    ReportSnapshot snapshot;
    snapshot.data_dir = dir.path();
    // Two reports are listed, but the bundle has room for one crash.json; the last path supplies
    // it.
    snapshot.crash_reports = {dir.path() / "crash-1.json", dir.path() / "crash-2.json"};
    snapshot.canvas_png = "canvas-bytes";
    // "a/b" and "a\b" both turn into the file name "a_b", so the second picture replaces the first
    // and the list below has one entry for the two.
    snapshot.window_pictures = {{"Velloran - box", {1, 2}}, {"a/b", {3}}, {"a\\b", {4}}};
    bug::BugReport draft;
    draft.title = "Cut in /home/ann";

    auto bundle = gather_bundle(
        snapshot, draft, {.version = "0.8.35", .environment = environment_of({{"HOME", home}})});
    ASSERT_TRUE(bundle.has_value());
    std::vector<std::string> names;
    std::vector<std::string> required;
    for (const bug::Attachment& attachment : bundle->attachments) {
        names.push_back(attachment.name);
        if (attachment.required)
            required.push_back(attachment.name);
        EXPECT_EQ(attachment.data.find("secret-token"), std::string::npos) << attachment.name;
        // The home folder occurs in the log, the preferences, the crash report and the draft's
        // title. Checking each attachment makes sure that it is shortened in all of them.
        EXPECT_EQ(attachment.data.find(home), std::string::npos) << attachment.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "report.json", "system.json", "log", "crash.json", "state/selection.json",
                         "library/library.db", "library/preferences.toml", "screenshots/canvas.png",
                         "screenshots/Velloran - box.png", "screenshots/a_b.png"}));
    EXPECT_EQ(required, (std::vector<std::string>{"report.json", "system.json", "log"}));
    EXPECT_EQ(find(*bundle, "log")->data, "opened ~/box.vlrn\n");
    EXPECT_EQ(find(*bundle, "crash.json")->data, "{\"thread\": \"~\"}");
    EXPECT_EQ(find(*bundle, "screenshots/a_b.png")->data, "\x04") << "the later picture";
    // The database passes through unchanged, NUL included; comparing strings of known length keeps
    // the comparison from stopping there.
    EXPECT_EQ(find(*bundle, "library/library.db")->data, std::string("SQLite\0db", 9));
    EXPECT_EQ(bundle->app, "velloran");
    EXPECT_EQ(bundle->home, home);
}

TEST(Gathering, MissingSourcesCostOnlyTheirAttachments) {
    TempDir dir;
    ReportSnapshot snapshot;
    snapshot.data_dir = dir.path();
    // A window called "canvas" gets the same attachment name as the canvas picture. The window's
    // picture is added later and wins, so the data is the byte 9 and not "first".
    snapshot.window_pictures = {{"canvas", {9}}};
    snapshot.canvas_png = "first";
    auto bundle =
        gather_bundle(snapshot, {}, {.version = "0.8.35", .environment = environment_of({})});
    ASSERT_TRUE(bundle.has_value());
    std::vector<std::string> names;
    for (const bug::Attachment& attachment : bundle->attachments)
        names.push_back(attachment.name);
    EXPECT_EQ(names, (std::vector<std::string>{"report.json", "system.json", "log",
                                               "state/selection.json", "screenshots/canvas.png"}));
    // The log is a required attachment, so it is present but empty when there is no file, whereas
    // the crash report and the library files are simply absent.
    EXPECT_EQ(find(*bundle, "log")->data, "");
    EXPECT_EQ(find(*bundle, "screenshots/canvas.png")->data, "\x09");
    // With no HOME in the environment the bundle records no home folder, rather than an empty one.
    EXPECT_FALSE(bundle->home.has_value());
}

TEST(ReportFormTexts, SizesAndPreviews) {
    // Below 1024 the size is given in bytes. Kilobytes are rounded up, so 1025 bytes make 2 KB and
    // 1,048,575 make 1024 KB. From 1,048,576 on it is megabytes with one decimal.
    const std::vector<std::pair<uint64_t, std::string>> sizes = {{0, "0 B"},
                                                                 {1023, "1023 B"},
                                                                 {1024, "1 KB"},
                                                                 {1025, "2 KB"},
                                                                 {1'048'575, "1024 KB"},
                                                                 {1'048'576, "1.0 MB"},
                                                                 {20'971'520, "20.0 MB"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(size_text(bytes), text) << bytes;

    const std::string long_text(2500, 'x');
    EXPECT_EQ(attachment_preview(long_text), std::string(2000, 'x'));
    // The preview is cut at 2000 characters, not bytes. 1999 letters and the first umlaut make
    // 2000 characters in 2001 bytes; a cut at byte 2000 would split that umlaut.
    const std::string umlauts = std::string(1999, 'a') + "\xc3\xa4\xc3\xb6";
    EXPECT_EQ(attachment_preview(umlauts), std::string(1999, 'a') + "\xc3\xa4");
    EXPECT_EQ(attachment_preview("line\ttab\r\n"), "line\ttab\r\n");
    // A NUL, invalid UTF-8 or a control character other than the usual tab and line ends makes the
    // data count as binary, and its size is shown instead. U+0085 is well-formed UTF-8, yet it
    // still counts as a control.
    EXPECT_EQ(attachment_preview(std::string("a\0b", 3)), "3 B of binary data");
    EXPECT_EQ(attachment_preview("\xff\xfe"), "2 B of binary data");
    EXPECT_EQ(attachment_preview("\xc2\x85"), "2 B of binary data") << "a C1 control";
    EXPECT_EQ(attachment_preview(""), "");
}

std::shared_ptr<bug::ReportForm> new_form(bug::BugReport report = {}) {
    return std::make_shared<bug::ReportForm>("Velloran", bug::ReportOutbox{},
                                             std::vector<fs::path>{}, std::move(report));
}

// Rows of plain text have no label, so their value is used; that way headings, fields and messages
// can be compared in one list.
std::vector<std::string> labels_or_values(const std::vector<FormField>& rows) {
    std::vector<std::string> texts;
    for (const FormField& row : rows)
        texts.push_back(row.label.empty() ? row.value : row.label);
    return texts;
}

TEST(ReportFormDialog, ANewFormGathersWithSendOff) {
    auto dialogs = std::make_shared<RecordingDialogs>();
    auto model = std::make_shared<ReportFormDialog>(new_form(), dialogs);
    EXPECT_EQ(model->title(), "Report a Bug");
    const services::dialogs::ManagerPage page = model->page();
    // The rows are read by index below, so a wrong count has to end the test here. Row 1 is the
    // title, 5 the kind, 10 the pictures and 11 the status line.
    ASSERT_EQ(page.form.size(), 12U);
    EXPECT_EQ(
        labels_or_values(page.form),
        (std::vector<std::string>{
            "What happened", "Title:", "What happened:", "What you expected:",
            "How to make it happen:", "Kind:", "It damaged a part, a tool or a machine", "Consent",
            "Keep this report and its attachments for up to 180 days to fix the bug",
            "My project may become a test case in Velloran's test suite",
            "0 more pictures may be added.", "Gathering the report…"}));
    EXPECT_EQ(page.form[5].value, "Something else");
    EXPECT_EQ(page.form[5].options.size(), 5U);
    EXPECT_EQ(page.form[1].placeholder, "One line about the bug");
    ASSERT_EQ(page.form[10].buttons.size(), 1U);
    EXPECT_FALSE(page.form[10].buttons[0].enabled);
    // The text fields can be filled in while the bundle is still being gathered; only adding
    // pictures and sending have to wait.
    EXPECT_TRUE(page.form[1].enabled);
    EXPECT_EQ(page.help, "Gathering the report…");
    ASSERT_EQ(page.buttons.size(), 1U);
    EXPECT_EQ(page.buttons[0].label, "Send");
    EXPECT_FALSE(page.buttons[0].enabled);
    ASSERT_EQ(page.items.size(), 2U);
    // Headings in the list have an empty id and bold text. The selection goes by id, so the entry
    // after the heading is the one selected.
    EXPECT_EQ(page.items[0].id, "");
    EXPECT_TRUE(page.items[0].bold);
    EXPECT_EQ(page.items[1].id, "report");
    EXPECT_EQ(page.selected_id, "report");
}

// One required text and one optional binary attachment, enough to show both kinds of row. The
// length of 2 keeps the leading NUL in the data.
bug::ReportBundle small_bundle() {
    bug::ReportBundle bundle{.app = "velloran",
                             .version = "0.8.35",
                             .attachments = {},
                             .home = {},
                             .id = lib_base::Uuid::new_v4()};
    bug::add_attachment(bundle, "report.json", "{}", true);
    bug::add_attachment(bundle, "library/library.db", std::string("\0\1", 2), false);
    return bundle;
}

TEST(ReportFormDialog, AttachmentsAreListedAndLeftOut) {
    auto dialogs = std::make_shared<RecordingDialogs>();
    auto form = new_form();
    auto model = std::make_shared<ReportFormDialog>(form, dialogs);
    // Send is off on a new form. Here the bundle arrives, a title is set and the consent to keep
    // the report is given, after which the button is enabled.
    bug::report_gathered(*form, small_bundle());
    bug::edit_bug_report_field(*form, "title", "Bug");
    bug::edit_bug_report_field(*form, "keep", "true");
    services::dialogs::ManagerPage page = model->page();
    // The two entries of a new form are followed by the heading "What is sent" and the two
    // attachments, which makes five.
    ASSERT_EQ(page.items.size(), 5U);
    EXPECT_EQ(page.items[2].text, "What is sent");
    EXPECT_EQ(page.items[4].id, "library/library.db");
    EXPECT_TRUE(page.buttons[0].enabled);
    // Only both ends of the line are compared, as the sealed size in the middle is not fixed by
    // the test.
    const std::string before = page.form[11].value;
    EXPECT_TRUE(before.starts_with("About ")) << before;
    EXPECT_TRUE(before.ends_with(" sealed, of the 20.0 MB limit.")) << before;
    EXPECT_EQ(page.form[10].value, "6 more pictures may be added.");

    model->select("library/library.db");
    page = model->page();
    ASSERT_EQ(page.form.size(), 4U);
    EXPECT_EQ(page.form[0].label, "library/library.db");
    EXPECT_TRUE(page.form[1].enabled);
    EXPECT_EQ(page.form[3].value, "2 B of binary data");
    // The edit applies to the selected attachment. Leaving it out does not remove it from the
    // list: it stays there in italics with its box cleared. A page is a copy of the state at the
    // time of the call, so it is fetched again after each change.
    model->edited("include", "false");
    page = model->page();
    EXPECT_TRUE(page.items[4].italic);
    EXPECT_FALSE(page.form[1].checked);

    model->select("report.json");
    page = model->page();
    EXPECT_FALSE(page.form[1].enabled) << "a required attachment stays in";
    // An id that matches nothing gives an empty form, not an error.
    model->select("nothing");
    EXPECT_TRUE(model->page().form.empty());
}

TEST(ReportFormDialog, PicturesAreAddedByTheirExtension) {
    TempDir dir;
    // The upper-case extension and the meaningless content show that a picture is recognised by
    // its extension alone, whatever its case. The name given to it later ends in lower-case
    // ".jpeg".
    write(dir.path() / "PHOTO.JPEG", "any bytes");
    write(dir.path() / "notes.txt", "text");
    auto dialogs = std::make_shared<RecordingDialogs>();
    auto form = new_form();
    auto model = std::make_shared<ReportFormDialog>(form, dialogs);

    add_picture(*form, *dialogs, dir.path() / "PHOTO.JPEG");
    EXPECT_EQ(
        dialogs->errors(),
        (std::vector<std::string>{"A report carries up to 6 pictures, while it is not yet sent."}))
        << "not before the bundle is there";
    bug::report_gathered(*form, small_bundle());

    model->edited("attach", "");
    // The request only opens the file dialog; the picture is added when the test supplies the
    // dialog's answer below.
    ASSERT_EQ(dialogs->file_count(), 1U);
    EXPECT_EQ(
        dialogs->file_dialog(0),
        std::make_tuple(std::string("open"), std::string("Add Picture"), std::string("Pictures"),
                        std::vector<std::string>{"*.png", "*.jpg", "*.jpeg"}));
    dialogs->answer_file(0, dir.path() / "PHOTO.JPEG");
    {
        // The form's state is read under its mutex, and the braces release the lock before the
        // calls below work on the same form.
        std::lock_guard lock(form->mutex);
        EXPECT_EQ(form->state.selected, "screenshots/added-1.jpeg");
        ASSERT_NE(find(*form->state.bundle, "screenshots/added-1.jpeg"), nullptr);
    }
    add_picture(*form, *dialogs, dir.path() / "notes.txt");
    // This file has an accepted extension but does not exist, so it passes the first check and
    // fails on reading. The message ends in the system's own reason, hence the comparison of its
    // beginning only.
    add_picture(*form, *dialogs, dir.path() / "gone.png");
    const std::vector<std::string> errors = dialogs->errors();
    ASSERT_EQ(errors.size(), 3U);
    EXPECT_EQ(errors[1], "notes.txt is not a PNG or JPEG picture.");
    EXPECT_TRUE(errors[2].starts_with((dir.path() / "gone.png").string() + " cannot be read: "));

    // One picture is already in, so five more reach the limit of six. The same file may be added
    // repeatedly, and each added picture becomes the selected entry.
    for (int i = 0; i < 5; ++i)
        add_picture(*form, *dialogs, dir.path() / "PHOTO.JPEG");
    EXPECT_EQ(model->page().form.size(), 4U) << "the last picture's page";
    model->select("report");
    EXPECT_EQ(model->page().form[10].value, "0 more pictures may be added.");
    add_picture(*form, *dialogs, dir.path() / "PHOTO.JPEG");
    EXPECT_EQ(dialogs->errors().back(),
              "A report carries up to 6 pictures, while it is not yet sent.");
}

}  // namespace
}  // namespace velloran_ui_app::bug_report_test
