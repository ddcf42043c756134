/*
 * Drives the report form as its window would: a bundle or an error arrives, fields are edited by
 * text key and value, and the notice tells what still blocks sending. The tests fix the order of
 * those notices, the size estimate, the JSON written into the bundle and the removal of the home
 * folder from texts. Edits reach the outside through a listener slot, which is also tested by
 * itself. Form state is touched directly in places, which works because each test stays on one
 * thread.
 */
#include "lib_bug_report/form.hpp"

#include <gtest/gtest.h>

namespace lib_bug_report::form_test {
namespace {

// The form starts without a bundle, the state in which the notice says that gathering is under
// way.
std::shared_ptr<ReportForm> new_form() {
    return std::make_shared<ReportForm>("Velloran", ReportOutbox{},
                                        std::vector<std::filesystem::path>{}, BugReport{});
}

// Takes the attachments as they are, so a test can claim a size that has nothing to do with the
// data.
ReportBundle bundle_with(std::vector<Attachment> attachments) {
    ReportBundle bundle;
    bundle.app = "velloran";
    bundle.version = "0.8.35";
    bundle.attachments = std::move(attachments);
    return bundle;
}

std::optional<std::string> notice_of(const ReportForm& form) {
    // form_notice reads the shared state, so the form's mutex is held during the call.
    std::lock_guard lock(form.mutex);
    return form_notice(form.state);
}

TEST(ReportForm, NoticesInTheirOrder) {
    auto form = new_form();
    EXPECT_EQ(notice_of(*form), "Gathering the report…");
    // Title and consent are both missing now; the title is asked for first.
    report_gathered(*form, bundle_with({}));
    EXPECT_EQ(notice_of(*form), "Give the report a title.");
    // A title of blanks counts as empty, and that includes the wide space U+3000, not only ASCII
    // blanks.
    edit_bug_report_field(*form, "title", " \t\u3000");
    EXPECT_EQ(notice_of(*form), "Give the report a title.");
    edit_bug_report_field(*form, "title", "Pocket cuts too deep");
    EXPECT_EQ(notice_of(*form),
              "A report is sent only with the consent to keep it while the bug is fixed.");
    edit_bug_report_field(*form, "keep", "true");
    EXPECT_EQ(notice_of(*form), std::nullopt);
    // Only the exact text "true" gives consent. Other values, such as "True" or "1", take it back
    // instead of leaving it as it was.
    edit_bug_report_field(*form, "keep", "True");
    EXPECT_EQ(notice_of(*form),
              "A report is sent only with the consent to keep it while the bug is fixed.");
    edit_bug_report_field(*form, "keep", "1");
    EXPECT_FALSE(form->state.report.keep);

    // The failure is shown although consent is missing too, so it ranks above the consent notice.
    report_gathered(*form, std::unexpected(ReportError::io("disk full")));
    EXPECT_EQ(notice_of(*form), "The report could not be made: disk full");
}

TEST(ReportForm, SizeEstimateAgainstTheLimit) {
    // One attachment whose estimate is exactly the limit.
    const uint64_t exact = report_size_limit - 1120 - 1024;
    auto form = new_form();
    edit_bug_report_field(*form, "title", "t");
    edit_bug_report_field(*form, "keep", "true");
    // The estimate is 1120 bytes for the bundle plus 1024 and the stated size for the included
    // attachment, which adds up to the limit exactly. The second attachment is not included, so
    // its huge size must not count.
    report_gathered(*form, bundle_with({{"report.json", "{}", exact, true, true},
                                        {"left-out", "x", 999'999'999, false, false}}));
    EXPECT_EQ(estimated_sealed_size(*form->state.bundle), report_size_limit);
    // A report of exactly the limit may still be sent.
    EXPECT_EQ(notice_of(*form), std::nullopt);
    // One byte more is refused. The notice shows 20.0 MB twice because one byte disappears in the
    // rounding.
    form->state.bundle->attachments[0].size += 1;
    EXPECT_EQ(notice_of(*form),
              "The report is about 20.0 MB sealed, over the 20.0 MB limit: leave some "
              "attachments out.");
    EXPECT_EQ(estimated_sealed_size(bundle_with({})), 1120u);
}

TEST(ReportForm, EditsByKey) {
    auto form = new_form();
    int notified = 0;
    set_change_listener(*form->slot, [&] { ++notified; });

    // Categories are matched by the label the user sees, not by their JSON name.
    edit_bug_report_field(*form, "category", "Something else");
    EXPECT_EQ(form->state.report.category, BugCategory::Other);
    edit_bug_report_field(*form, "category", "Velloran stopped or hung");
    EXPECT_EQ(form->state.report.category, BugCategory::Crash);
    // An unknown label keeps the old category but still notifies, which makes three calls for
    // three edits.
    edit_bug_report_field(*form, "category", "Autre chose");
    EXPECT_EQ(form->state.report.category, BugCategory::Crash);
    EXPECT_EQ(notified, 3);
    // An unknown key changes nothing and does not notify.
    edit_bug_report_field(*form, "colour", "red");
    EXPECT_EQ(notified, 3);

    // "include" acts on the selected attachment; a required one stays in.
    edit_bug_report_field(*form, "include", "false");  // no bundle yet
    ReportBundle bundle = bundle_with({});
    // The last argument marks the attachment as required.
    add_attachment(bundle, "report.json", "{}", true);
    add_attachment(bundle, "velloran.log", "log", false);
    report_gathered(*form, bundle);
    form->state.selected = "report.json";
    edit_bug_report_field(*form, "include", "false");
    EXPECT_TRUE(form->state.bundle->attachments[0].include);
    form->state.selected = "velloran.log";
    edit_bug_report_field(*form, "include", "false");
    EXPECT_FALSE(form->state.bundle->attachments[1].include);
    edit_bug_report_field(*form, "include", "true");
    EXPECT_TRUE(form->state.bundle->attachments[1].include);
}

TEST(ReportForm, ReportJsonIsWrittenFirstAndReplacedInPlace) {
    ReportBundle bundle = bundle_with({});
    // Given with a trailing slash, yet the title must come out as "~/part.vlrn" with its separator
    // kept.
    bundle.home = "/home/ann/";
    BugReport report;
    report.title = "Open /home/ann/part.vlrn";
    report.category = BugCategory::Toolpath;
    ASSERT_TRUE(write_report_json(bundle, report));
    // Added behind the report, so the second write has to find report.json at the front and
    // replace it there instead of appending a third attachment.
    add_attachment(bundle, "system.json", "{}", false);
    // `follows` is left out entirely while it is not set.
    EXPECT_EQ(
        bundle.attachments[0].data,
        "{\n  \"title\": \"Open ~/part.vlrn\",\n  \"happened\": \"\",\n  \"expected\": \"\",\n"
        "  \"steps\": \"\",\n  \"category\": \"toolpath\",\n  \"damaged\": false,\n"
        "  \"keep\": false,\n  \"test_case\": false\n}");
    // Writing the report again must switch it back on, since it is a required attachment.
    bundle.attachments[0].include = false;
    report.follows = "67e55044-10b1-426f-9247-bb680e5fe0c8";
    ASSERT_TRUE(write_report_json(bundle, report));
    ASSERT_EQ(bundle.attachments.size(), 2u);
    EXPECT_EQ(bundle.attachments[0].name, "report.json");
    EXPECT_TRUE(bundle.attachments[0].include);
    EXPECT_TRUE(bundle.attachments[0].required);
    EXPECT_TRUE(bundle.attachments[0].data.ends_with(
        "\"test_case\": false,\n  \"follows\": \"67e55044-10b1-426f-9247-bb680e5fe0c8\"\n}"));
    // The size is that of the compressed data, so it has to be computed anew whenever the text is
    // replaced.
    EXPECT_EQ(bundle.attachments[0].size, *gzip_size(bundle.attachments[0].data));

    // A lone 0xFF byte is not valid UTF-8 and cannot go into JSON; this comes back as an error
    // value, not as an exception.
    report.title = "\xff";
    EXPECT_EQ(write_report_json(bundle, report).error().kind, ReportError::Kind::Json);
}

TEST(ReportForm, RedactHome) {
    struct Case {
        std::string text;
        std::optional<std::string> home;
        std::string expected;
    };
    // The home folder is also found in its JSON-escaped form with doubled backslashes, and a
    // separator at its end makes no difference. A home of "a" or of slashes alone replaces
    // nothing: "a/b" stays and does not become "~/b".
    const std::vector<Case> cases = {
        {R"(C:\Users\ann\file.txt)", R"(C:\Users\ann)", R"(~\file.txt)"},
        {R"({"path": "C:\\Users\\ann\\file.txt"})", R"(C:\Users\ann\)",
         R"({"path": "~\\file.txt"})"},
        {"/home/ann/a /home/ann/b", "/home/ann/", "~/a ~/b"},
        {"/home/ann", std::nullopt, "/home/ann"},
        {"a/b", "a", "a/b"},
        {"// x", "//", "// x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redact_home(c.text, c.home), c.expected) << c.text;
}

TEST(ChangeListener, SlotNotifiesOutsideItsLock) {
    ChangeListenerSlot slot;
    // Notifying or clearing an empty slot does nothing.
    notify_change_listener(slot);
    clear_change_listener(slot);
    int calls = 0;
    // A listener that clears itself: called without the slot's lock held.
    set_change_listener(slot, [&] {
        ++calls;
        clear_change_listener(slot);
    });
    // The first call runs the listener, which removes itself; the second finds the slot empty, so
    // the count stays at one.
    notify_change_listener(slot);
    notify_change_listener(slot);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace lib_bug_report::form_test
