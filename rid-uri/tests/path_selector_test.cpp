/*
 * Tests how patterns pick paths by name and tags. A pattern between two slashes is a regular
 * expression, any other is a glob, and both must match the whole text. The first tests take the
 * matcher alone, with tables, limits and a comparison with fnmatch; then PathSelector combines
 * several patterns, and OperationCore stores a selector and fires change events. A pattern that
 * cannot be used matches nothing instead of failing, and the reason has to be asked for
 * separately.
 */
#include "rid_uri/selector/path_selector.hpp"

#include <fnmatch.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/operation/operation_core.hpp"
#include "rid_uri/selector/pattern_match.hpp"

namespace rid_uri::selector::path_selector_test {
namespace {

using lib_base::Uuid;

TEST(PathSelectorPattern, GlobsAndExpressions) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool matches;
    };
    const std::vector<Case> cases{
        {"top", "top", true},
        {"top", "Top", false},
        {"top", "topside", false},
        {"top*", "topside", true},
        {"top*", "top", true},
        {"top*", "Top", false},
        {"hole?", "hole1", true},
        {"hole?", "hole12", false},
        {"hole?", "hole", false},
        {"hole*", "hole12", true},
        {"hole*", "Hole", false},
        {"*.drl", "pads.drl", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        // Anchored at both ends, and at the true end of the text.
        {"/hole[0-9]+/", "hole12", true},
        {"/hole[0-9]+/", "myhole12", false},
        {"/hole[0-9]+/", "hole12\n", false},
        {"/a|b/", "ab", false},
        {"/(?i)hole.*/", "HOLE-A", true},
        {"/(a)\\1/", "aa", true},
        {"/(?=.*x)[a-z]+/", "abx", true},
        {"/(?=.*x)[a-z]+/", "abc", false},
        {"//", "", true},
        {"//", "a", false},
        // An expression that does not compile matches nothing; one slash is
        // a glob.
        {"/[/", "[", false},
        {"/[/", "", false},
        {"/", "/", true},
        {"/", "", false},
        // The unnamed path is tested as the empty name.
        {"*", "", true},
        {"?*", "", false},
        // Neither "*" nor "?" takes a line feed; a literal one does.
        {"a*b", "a\nb", false},
        {"a?b", "a\nb", false},
        {"a*\n*b", "ax\nyb", true},
        {"a*\n*b", "ax\ny\nb", false},
        // Characters, not bytes.
        {"?", "é", true},
        {"??", "é", false},
        {"Gr????e", "Größe", false},
        {"Gr??e", "Größe", true},
        {"Gr?ße", "Größe", true},
        {"/./", "é", true},
        {"/\\w+/", "Größe", true},
        {"/(?i)größe/", "GRÖßE", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(match_pattern(c.pattern, c.subject), c.matches)
            << "pattern " << c.pattern << " subject " << c.subject;
    }
}

TEST(PathSelectorPattern, BoundsAgainstHostilePatterns) {
    // Catastrophic backtracking gives up as a no-match within the step limit.
    // Without the limit these take 2^30 and more steps each: the test's
    // time-out would end them.
    const std::string subject = std::string(30, 'a') + "b";
    // Neither subject can match, so false is the right answer with or without a limit; what counts
    // is that it comes quickly. In the first, the "b" at the end makes every way of dividing the
    // 30 letters fail.
    EXPECT_FALSE(match_pattern("/(a+)+$/", subject));
    EXPECT_FALSE(match_pattern("/(a|aa)+c/", std::string(60, 'a')));

    // Patterns longer than the limit match nothing and say why.
    const std::string at_limit(kMaxPatternLength, '*');
    // A glob of stars alone matches any text without a line feed, so the only reason for this one
    // to fail is its extra character.
    const std::string past_limit(kMaxPatternLength + 1, '*');
    EXPECT_TRUE(match_pattern(at_limit, "anything"));
    EXPECT_FALSE(match_pattern(past_limit, "anything"));
    EXPECT_EQ(pattern_error(past_limit),
              "the pattern has 4097 characters, more than the limit of 4096");
    // The limit counts characters: 4096 two-byte characters are allowed.
    std::string wide;
    for (size_t i = 0; i < kMaxPatternLength; ++i) {
        wide += "é";
    }
    EXPECT_EQ(pattern_error(wide), std::nullopt);
    // The pattern is 8192 bytes long, so a limit that counted bytes would turn it away here as
    // well.
    EXPECT_TRUE(match_pattern(wide, wide));

    // Compile errors are reported; usable patterns have none.
    const auto error = pattern_error("/[/");
    ASSERT_TRUE(error.has_value());
    // Only the beginning of the message is compared, so details that follow it may differ.
    EXPECT_TRUE(
        error->starts_with("the regular expression does not compile: missing terminating ]"))
        << *error;
    EXPECT_EQ(pattern_error("/hole[0-9]+/"), std::nullopt);
    // Outside slashes nothing is compiled as an expression, so an unclosed bracket is no error in
    // a glob.
    EXPECT_EQ(pattern_error("[unclosed glob"), std::nullopt);

    // The cache keeps a bounded number of compiled expressions.
    for (int i = 0; i < 300; ++i) {
        // Each round uses a new expression, so the cache is offered 300 entries, more than it
        // keeps. The matches must stay right while older entries are dropped.
        EXPECT_TRUE(match_pattern("/n" + std::to_string(i) + "/", "n" + std::to_string(i)));
    }
    EXPECT_LE(cached_pattern_count(), kPatternCacheCapacity);
    EXPECT_TRUE(match_pattern("/n0/", "n0"));  // evicted, compiled again
}

// On ASCII names and patterns without brackets, backslashes or line feeds
// the glob is fnmatch(3) with no flags.
TEST(PathSelectorPattern, GlobAgreesWithFnmatch) {
    // The fixed seed repeats the same trials on each run with the same standard library, so a
    // mismatch can be reproduced.
    std::mt19937 rng(20240611);
    // With so few letters random pairs match often enough to be useful. Slash and dot are included
    // because fnmatch without flags gives them no special treatment, and the glob must not either.
    const std::string pattern_chars = "ab.*?/-";
    const std::string subject_chars = "ab./-";
    const auto random_text = [&](const std::string& alphabet, size_t max_length) {
        std::string text;
        // Zero is a possible length, so empty patterns and empty subjects are tried too.
        const size_t length = std::uniform_int_distribution<size_t>(0, max_length)(rng);
        for (size_t i = 0; i < length; ++i) {
            text += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
        }
        return text;
    };
    int matched = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const std::string pattern = random_text(pattern_chars, 8);
        const std::string subject = random_text(subject_chars, 10);
        const bool expected = fnmatch(pattern.c_str(), subject.c_str(), 0) == 0;
        // Calls the glob matcher directly: match_pattern would read a random pattern such as "/a/"
        // as a regular expression, and the comparison would no longer hold.
        ASSERT_EQ(glob_matches(pattern, subject), expected)
            << "pattern '" << pattern << "' subject '" << subject << "'";
        matched += expected ? 1 : 0;
    }
    EXPECT_GT(matched, 500);  // not vacuous: many pairs match
}

// The geometry is one unit line, there only to make a path; the tests look at the name and the
// attributes. A name of nullopt makes an unnamed path.
path::PathPtr tagged_path(std::optional<std::string> name, path::AttributeMap attributes) {
    path::SegmentList segments{
        path::PathSegment::line(Point3D{0, 0, 0}, Point3D{1, 0, 0}),
    };
    auto base = std::make_shared<path::BasePath>(
        Uuid::new_v4(), std::move(name), std::make_shared<const path::SegmentList>(segments),
        std::make_shared<const path::AttributeMap>(std::move(attributes)), false);
    return base;
}

TEST(PathSelector, TagsAndNames) {
    const auto top = tagged_path("pad1", {{"layer", "top"}, {"role", "copper"}});
    const auto topside = tagged_path("pad2", {{"layer", "topside"}});
    const auto upper = tagged_path("hole12", {{"layer", "Top"}, {"role", "drill"}});
    // With no tags this path fails each tag that must be present and passes each tag that must be
    // absent.
    const auto bare = tagged_path(std::nullopt, {});
    const std::vector<path::PathPtr> paths{top, topside, upper, bare};

    struct Case {
        const char* what;
        PathSelector selector;
        std::vector<bool> matches;  // per path above
    };
    // In the case with both tag lists the expression accepts top, topside and Top whatever their
    // case, then the excluded role copper removes the first path, and the bare path has no layer
    // to match. In the unnamed case "*" lets all four in and "?*" removes those with at least one
    // character in their name.
    const std::vector<Case> cases{
        {"empty selector", {}, {true, true, true, true}},
        {"layer top", {.include_tags = {{"layer", "top"}}}, {true, false, false, false}},
        {"layer top*", {.include_tags = {{"layer", "top*"}}}, {true, true, false, false}},
        {"exclude role drill", {.exclude_tags = {{"role", "drill"}}}, {true, true, false, true}},
        {"both tag lists",
         {.include_tags = {{"layer", "/(?i)top.*/"}}, .exclude_tags = {{"role", "copper"}}},
         {false, true, true, false}},
        {"name hole?", {.name_include = "hole?"}, {false, false, false, false}},
        {"name hole*", {.name_include = "hole*"}, {false, false, true, false}},
        {"unnamed by *", {.name_include = "*", .name_exclude = "?*"}, {false, false, false, true}},
        {"regex that does not compile", {.name_include = "/[/"}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(c.selector.matches_path(*paths[i]), c.matches[i]) << c.what << ", path " << i;
        }
    }

    // Part names have their own pattern and their own check, apart from the names of paths.
    const PathSelector fixtures{.part_name_exclude = "Fixture*"};
    EXPECT_FALSE(fixtures.matches_part_name("Fixture1"));
    EXPECT_FALSE(fixtures.matches_part_name("Fixture-top"));
    EXPECT_TRUE(fixtures.matches_part_name("Board"));

    const PathSelector broken{
        .include_tags = {{"layer", "/(/"}}, .name_include = "hole*", .part_name_exclude = "/[/"};
    // Only the two patterns that do not compile are listed, in the order tag first and part name
    // last; the usable "hole*" between them is left out.
    const auto problems = broken.pattern_problems();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].pattern, "/(/");
    EXPECT_EQ(problems[1].pattern, "/[/");
}

// Listens without naming a property, so it records changes of the selector and of the name alike.
// The listener points at this object, so the log has to stay in place while the core fires events.
struct EventLog {
    std::vector<property::PropertyChangeEvent> seen;
    explicit EventLog(operation::OperationCore& core) {
        core.events().add_listener(
            std::nullopt, [this](const property::PropertyChangeEvent& e) { seen.push_back(e); });
    }
};

TEST(PathSelector, CoreSetterEventsAndCopy) {
    operation::OperationCore core(Uuid::new_v4(), "Pocket");
    EventLog log(core);

    core.set_path_selector(std::nullopt);  // absent to absent still fires
    ASSERT_EQ(log.seen.size(), 1u);
    EXPECT_EQ(log.seen[0].name, "selector");
    EXPECT_FALSE(log.seen[0].old_value || log.seen[0].new_value);

    const PathSelector top{.include_tags = {{"layer", "top"}}};
    core.set_path_selector(top);
    core.set_path_selector(top);  // equal: nothing
    // Two events for three calls: one from absent to absent, one for setting top, and none for
    // setting an equal selector again.
    ASSERT_EQ(log.seen.size(), 2u);
    EXPECT_EQ(*log.seen[1].new_value->get<PathSelector>(), top);
    EXPECT_TRUE(core.has_selector());
    EXPECT_EQ(core.path_selector(), top);

    // Pair order matters to equality.
    PathSelector two{.include_tags = {{"a", "1"}, {"b", "2"}}};
    PathSelector swapped{.include_tags = {{"b", "2"}, {"a", "1"}}};
    EXPECT_NE(two, swapped);

    operation::OperationCore copy(Uuid::new_v4(), "Copy");
    // Attached before the copy is made, so the empty log below proves that copy_from changes the
    // selector without firing an event.
    EventLog copy_log(copy);
    copy.copy_from(core);
    EXPECT_EQ(copy.path_selector(), top);
    EXPECT_TRUE(copy_log.seen.empty());

    // Fires nothing because copy_from has left the name alone: it is still "Copy" and not
    // "Pocket". The next call is a real change, and its event carries the old name.
    copy.set_name("Copy");  // unchanged: nothing
    copy.set_name("Pocket");
    ASSERT_EQ(copy_log.seen.size(), 1u);
    EXPECT_EQ(copy_log.seen[0].name, "name");
    EXPECT_EQ(*copy_log.seen[0].old_value->get<std::string>(), "Copy");
    EXPECT_EQ(copy.name(), "Pocket");
}

}  // namespace
}  // namespace rid_uri::selector::path_selector_test
