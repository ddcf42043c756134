/*
 * Exercises the outbox through real files: entries are written to a temporary folder, read back,
 * listed and compared, and hand-made JSON probes what the reader accepts. The tests build their
 * data with one entry builder, and the text that the writer yields for it serves as the base from
 * which the malformed variants are cut. Exact text is compared for the file layout and for the
 * error messages, so a change of wording, indentation or key order in the library shows up here.
 */
#include "lib_bug_report/outbox.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "lib_base/atomic_file.hpp"
#include "test_support.hpp"

namespace lib_bug_report::outbox_test {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Fills an entry in which the three 64-character fields hold different letters, so that a mix-up
// of hashes and token would show in the written text. The title carries quotes and a line break to
// force escaping; `id` and `made` are the parameters because listing sorts by them.
Entry entry_of(std::string id, uint64_t made) {
    Entry entry;
    entry.envelope = {std::move(id), "velloran",           "0.8.35",
                      1234,          std::string(64, 'a'), std::string(64, 'b')};
    entry.title = "Pocket \"cut\"\nwrong";
    entry.made = made;
    entry.status = {Status::Kind::NeedsInfo, "which machine?"};
    entry.token = std::string(64, 'c');
    return entry;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete when the function returns.
void put(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Outbox, EntryIsWrittenInItsLayoutByteForByte) {
    TempDir dir;
    Entry entry = entry_of("67e55044-10b1-426f-9247-bb680e5fe0c8", 300);
    entry.title += "\x01";
    ASSERT_TRUE(write_outbox_entry(dir.path(), entry).has_value());
    const fs::path path = dir.path() / "67e55044-10b1-426f-9247-bb680e5fe0c8.json";
    const std::string expected =
        "{\n"
        "  \"envelope\": {\n"
        "    \"id\": \"67e55044-10b1-426f-9247-bb680e5fe0c8\",\n"
        "    \"app\": \"velloran\",\n"
        "    \"version\": \"0.8.35\",\n"
        "    \"size\": 1234,\n"
        "    \"sha256\": \"" +
        std::string(64, 'a') +
        "\",\n"
        "    \"token_hash\": \"" +
        std::string(64, 'b') +
        "\"\n"
        "  },\n"
        "  \"title\": \"Pocket \\\"cut\\\"\\nwrong\\u0001\",\n"
        "  \"made\": 300,\n"
        "  \"status\": {\n"
        "    \"status\": \"needs_info\",\n"
        "    \"detail\": \"which machine?\"\n"
        "  },\n"
        "  \"token\": \"" +
        std::string(64, 'c') +
        "\"\n"
        "}";
    EXPECT_EQ(*lib_base::read_file(path), expected);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits from the mode. Owner-only access matters because the entry
    // holds the token itself, not just its hash.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(*read_outbox_entry(dir.path(), entry.envelope.id), entry);
    // The envelope alone, at two spaces.
    EXPECT_TRUE(write_envelope_json(entry.envelope)->starts_with("{\n  \"id\": \"67e55044"));
}

// Sorting is by `made` downwards, then by id upwards: b1 and a2 share 300, so a2 goes first
// although it was written later, then a1 with 100 and z0 with 0.
TEST(Outbox, ListsNewestFirstThenById) {
    TempDir dir;
    ASSERT_TRUE(write_outbox_entry(dir.path(), entry_of("b1", 300)));
    ASSERT_TRUE(write_outbox_entry(dir.path(), entry_of("a1", 100)));
    ASSERT_TRUE(write_outbox_entry(dir.path(), entry_of("a2", 300)));
    ASSERT_TRUE(write_outbox_entry(dir.path(), entry_of("z0", 0)));
    // Files that are not entries, or not listed.
    put(dir.path() / "notes.json", "{\"title\": 1}");
    // From here on the contents are valid entries, so what keeps these files out is the name
    // alone. Their `made` of 999 would put them at the head of the list if one slipped through.
    put(dir.path() / "x.json.part", *write_entry_json(entry_of("part", 999)));
    put(dir.path() / ".json", *write_entry_json(entry_of("dot", 999)));
    put(dir.path() / "y.JSON", *write_entry_json(entry_of("upper", 999)));
    fs::create_directory(dir.path() / "crashes");
    const auto listed = list_outbox_entries(dir.path());
    ASSERT_TRUE(listed.has_value());
    std::vector<std::string> ids;
    for (const Entry& e : *listed)
        ids.push_back(e.envelope.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a2", "b1", "a1", "z0"}));

    // A folder that is absent is an Io error and not an empty list, so a caller can tell the two
    // apart.
    const auto missing = list_outbox_entries(dir.path() / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, ReportError::Kind::Io);
}

TEST(Outbox, ReadingRulesOfEntriesAndStatuses) {
    const std::string good = *write_entry_json(entry_of("id1", 5));
    // Swaps the whole status value of the good text for another. The search text ends in a brace,
    // so it matches the outer key and not the inner "status", which is followed by a string. The
    // first closing brace after it ends the object, which holds as long as the detail text
    // contains no brace.
    const auto with_status = [&](std::string_view status) {
        std::string text = good;
        const size_t from = text.find("\"status\": {");
        const size_t to = text.find('}', from) + 1;
        return text.replace(from, to - from, "\"status\": " + std::string(status));
    };
    struct Case {
        std::string text;
        bool readable;
        std::string note;
    };
    // The size is the largest 64-bit unsigned value, 2^64 - 1, which a reader going through a
    // double or a signed integer would not return exactly.
    std::string reordered =
        "{\"token\": \"t\", \"extra\": [1, {\"a\": 2}], \"status\": "
        "{\"detail\": null, \"status\": \"sending\"}, \"made\": 7, "
        "\"title\": \"x\", \"envelope\": {\"token_hash\": \"h\", \"sha256\": "
        "\"s\", \"size\": 18446744073709551615, \"version\": \"v\", \"app\": "
        "\"a\", \"id\": \"i\"}}";
    // The replacements of `made` cut 9 characters, the length of `"made": 5`; the duplicate key is
    // added by dropping the final brace and closing the object again. Both depend on the writer's
    // layout and on `made` being 5.
    const std::vector<Case> cases = {
        {good, true, "as written"},
        {reordered, true, "keys in another order, an extra key, detail null"},
        {with_status("{\"status\": \"fixed\"}"), false, "fixed without detail"},
        {with_status("{\"status\": \"sending\", \"detail\": \"x\"}"), false, "sending with text"},
        {with_status("{\"status\": \"Sending\"}"), false, "status in capitals"},
        {with_status("\"sending\""), false, "status not an object"},
        {with_status("{\"detail\": \"v2\", \"status\": \"fixed\"}"), true, "detail first"},
        {good.substr(0, good.size() - 1) + ", \"made\": 5}", false, "made twice"},
        {std::string(good).replace(good.find("\"made\": 5"), 9, "\"made\": -1"), false, "made -1"},
        {std::string(good).replace(good.find("\"made\": 5"), 9, "\"made\": 1.5"), false,
         "made 1.5"},
        {good + " x", false, "trailing text"},
        {good + " \n", true, "trailing white space"},
    };
    for (const Case& c : cases) {
        const auto read = read_entry_json(c.text);
        EXPECT_EQ(read.has_value(), c.readable) << c.note;
        // A refusal has to give its position, whatever the cause.
        if (!read) {
            EXPECT_NE(read.error().message().find(" at line "), std::string::npos)
                << read.error().message();
        }
    }
    const auto entry = read_entry_json(reordered);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->envelope.size, 18446744073709551615ull);
    // A null detail with "sending" reads as the default status, so null and no detail mean the
    // same.
    EXPECT_EQ(entry->status, Status{});
    // Written again: standard order, the extra key gone.
    EXPECT_EQ(write_entry_json(*entry)->find("extra"), std::string::npos);
    EXPECT_TRUE(write_entry_json(*entry)->starts_with("{\n  \"envelope\": {\n    \"id\": \"i\""));

    const auto fixed = read_entry_json(with_status("{\"status\": \"fixed\"}"));
    EXPECT_EQ(fixed.error().message(), "missing field `detail` at line 12 column 32");

    // An intake's unknown status quoted in the refusal keeps it one line.
    const auto unknown = read_status_json("{\"status\": \"lost\\n\\u001b[2J\"}");
    EXPECT_EQ(unknown.error().message(),
              "unknown variant `lost\\n\\u{1b}[2J`, expected one of `sending`, `received`, "
              "`stored`, `reviewed`, `known`, `fixed`, `needs_info`, `not_a_bug` at line 1 "
              "column 29");
}

TEST(Outbox, FileNamesAndMissingReports) {
    TempDir dir;
    // The slash and the space are dropped, so an id cannot lead to a path outside the folder by
    // way of a separator. The sealed file and its entry share the stem and differ in the
    // extension.
    EXPECT_EQ(report_file_stem("ab/c d"), "abcd");
    EXPECT_EQ(outbox_sealed_path(dir.path(), "ab/c d"), dir.path() / "abcd.age");
    EXPECT_EQ(outbox_entry_path(dir.path(), "ab/c d"), dir.path() / "abcd.json");
    const auto sealed = read_sealed_report(dir.path(), "gone");
    EXPECT_EQ(sealed.error().message(), "no report gone in the outbox");
    EXPECT_EQ(read_outbox_entry(dir.path(), "gone").error().message(),
              "no report gone in the outbox");
    // Writing into a folder that does not exist creates nothing.
    EXPECT_EQ(write_outbox_entry(dir.path() / "missing", entry_of("x", 1)).error().kind,
              ReportError::Kind::Io);
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(Outbox, StatusTexts) {
    // Sending and Known stand without a detail; the other kinds tested here work theirs into the
    // sentence.
    EXPECT_EQ(status_text({Status::Kind::Sending, ""}), "Sending");
    EXPECT_EQ(status_text({Status::Kind::Known, ""}), "A known bug");
    EXPECT_EQ(status_text({Status::Kind::Fixed, "0.8.36"}), "Fixed in 0.8.36");
    EXPECT_EQ(status_text({Status::Kind::NeedsInfo, "x"}), "Needs more information: x");
    EXPECT_EQ(status_text({Status::Kind::NotABug, "y"}), "Not a bug: y");
}

}  // namespace
}  // namespace lib_bug_report::outbox_test
