/*
 * Feeds TOML texts to parse_fixtures_toml and checks either the placements it returns or the exact
 * message it fails with. The document() helper builds a valid text with slots for extra keys, and
 * error_of() reduces a parse to one string, so that tables of cases can mix accepted and refused
 * input. Further tests cover which of several faults is reported first, the defaults of absent
 * keys, and text outside ASCII.
 */
#include "rid_uri/project/fixture.hpp"

#include <gtest/gtest.h>

namespace rid_uri::project::fixture_test {
namespace {

// The placement and its definition carry different ids, so a parser that mixed up the two would
// fail ReadsAPlacement.
constexpr const char* kPlacementId = "6f1c2a3e-8b4d-4e5f-9a0b-1c2d3e4f5a6b";
constexpr const char* kDefinitionId = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// A document with one vise placement; `placement` and `definition` add or
// override keys, `solid` replaces the solid.
std::string document(const std::string& placement = "", const std::string& definition = "",
                     const std::string& solid =
                         "shape = \"RECTANGLE\"\nmin = [0, 0]\nmax = [10, 5]\nname = \"jaw\"\n"
                         "bottom = 0\ntop = 25\n") {
    // The order of the pieces matters: a TOML key belongs to the last header above it. The
    // placement keys must therefore come before [fixtures.fixture], and the definition keys before
    // the solids header.
    return "[[fixtures]]\nframe = \"MACHINE\"\nid = \"" + std::string(kPlacementId) +
           "\"\nat = [100, 50]\n" + placement + "\n[fixtures.fixture]\nkind = \"VISE\"\nid = \"" +
           kDefinitionId + "\"\nname = \"Vise\"\nmargin = 2\njawOpening = 40\n" + definition +
           "\n[[fixtures.fixture.solids]]\n" + solid;
}

// Gives "ok" for a text that parses, else the message. Each failure must also be of kind
// InvalidArgument, which is checked here so that the tables need only list messages.
std::string error_of(const std::string& text) {
    auto r = parse_fixtures_toml(text);
    if (r) {
        return "ok";
    }
    EXPECT_EQ(r.error().kind(), CamError::Kind::InvalidArgument);
    return r.error().message();
}

TEST(FixturesToml, ReadsAPlacement) {
    // The placement's jaw opening of 30 differs from the definition's 40 because both are kept:
    // the first must end up in the placement and the second in its definition.
    auto r = parse_fixtures_toml(document("quarterTurns = 1\njawOpening = 30"));
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->size(), 1u);
    const Fixture& f = (*r)[0];
    EXPECT_EQ(f.id.to_string(), kPlacementId);
    EXPECT_EQ(f.frame, Frame::Machine);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(f.at, (Xy{100, 50}));
    EXPECT_EQ(f.quarter_turns, 1);
    EXPECT_EQ(f.jaw_opening, 30.0);
    EXPECT_EQ(f.definition.id.to_string(), kDefinitionId);
    EXPECT_EQ(f.definition.kind, FixtureKind::Vise);
    EXPECT_EQ(f.definition.margin, 2.0);
    EXPECT_EQ(f.definition.jaw_opening, 40.0);
    ASSERT_EQ(f.definition.solids.size(), 1u);
    EXPECT_EQ(f.definition.solids[0].shape,
              (std::variant<SolidRectangle, SolidCircle>(SolidRectangle{{0, 0}, {10, 5}})));
    EXPECT_FALSE(f.definition.solids[0].moving_jaw);
}

TEST(FixturesToml, EmptyDocuments) {
    // A missing fixtures key, or one that is not an array, means no placements rather than an
    // error. An array with wrong elements does fail, as KeysInReadingOrder shows with [1, 2].
    for (const char* text : {"", "title = 'x'", "fixtures = 3", "[fixtures]\na = 1"}) {
        auto r = parse_fixtures_toml(text);
        ASSERT_TRUE(r) << text;
        EXPECT_TRUE(r->empty());
    }
}

TEST(FixturesToml, ValuesAndMessages) {
    const std::string circle =
        "shape = \"CIRCLE\"\ncentre = [1, 2]\nradius = 3\nname = \"post\"\nbottom = -30\ntop = "
        "25\n";
    // The quarter turns are refused at different stages: 4 passes the field's own reading and
    // fails the placement's check, which names the fixture, while -1 and 256 fail as a field. Both
    // 256 and 4294967296 would become 0 if cut to 8 or 32 bits, so they show that the range is
    // tested before any narrowing. A jaw opening of -0.0 passes because it compares equal to zero.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {document("quarterTurns = 2.7"), "ok"},
        {document("quarterTurns = 4"),
         "Fixture Vise needs a position and zero to three quarter turns"},
        {document("quarterTurns = -1"), "Field quarterTurns must be 0 to 3"},
        {document("quarterTurns = 256"), "Field quarterTurns must be 0 to 3"},
        {document("quarterTurns = 4294967296"), "Field quarterTurns is out of range"},
        {document("quarterTurns = \"2\""), "Field quarterTurns must be a number"},
        {document("jawOpening = -1"), "Fixture Vise's jaw opening cannot be negative"},
        {document("jawOpening = -0.0"), "ok"},
        {document("", "", circle), "ok"},  // checked as 0 to 55
        {document("", "", "shape = \"POLY\"\n"), "Unknown fixture solid shape: POLY"},
        {document("", "", "shape = \"RECTANGLE\"\nmin = [10]\n"), "Field min must be [x, y]"},
        {document("", "",
                  "shape = \"RECTANGLE\"\nmin = [0, 0]\nmax = [0, 5]\nname = \"j\"\nbottom = "
                  "0\ntop = 1\n"),
         "A keep-out rectangle needs a width and a depth"},
        {document("", "", "shape = \"CIRCLE\"\ncentre = [0, 0]\nname = \"c\"\n"),
         "Missing required field: radius"},
        {document("", "", circle + "movingJaw = 1\n"), "Field movingJaw must be true or false"},
        {document("", "",
                  "shape = \"CIRCLE\"\ncentre = [0, 0]\nradius = 1\nname = \"c\"\nbottom = 5\ntop "
                  "= 2\n"),
         "A keep-out's top must be above its bottom, got 5 to 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(c.text), c.error) << c.text;
    }
}

// Most texts here have more than one fault, and the message shows which is met first. The frame is
// read before the definition, and the definition is read and checked before the placement's own id
// and position: a definition without solids is reported although the placement has no id either.
TEST(FixturesToml, KeysInReadingOrder) {
    const std::string id = kPlacementId;
    const std::string def_id = kDefinitionId;
    const std::string solid =
        "[[fixtures.fixture.solids]]\nshape = \"RECTANGLE\"\nmin = [0, 0]\n"
        "max = [1, 1]\nname = \"s\"\nbottom = 0\ntop = 1\n";
    const std::string def = "kind = \"CLAMP\"\nid = \"" + def_id + "\"\nname = \"C\"\n";
    // A margin of nan needs its own case because nan < 0 is false, so a plain test for negative
    // values would let it through. A position needs at least two finite numbers; the third of [10,
    // 20, 30] is accepted.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"[[fixtures]]\nframe = \"work\"\n", "Unknown fixture frame: work"},
        {"fixtures = [1, 2]", "Missing required field: frame"},
        {"[[fixtures]]\nframe = \"WORK\"\nid = \"" + id + "\"\nat = [0, 0]\n",
         "Missing required field: fixture"},
        {"[[fixtures]]\nframe = \"WORK\"\nfixture = 5\n", "Missing required field: kind"},
        {"[[fixtures]]\nframe = [1]\n", "Field frame must be a scalar"},
        {"[[fixtures]]\nframe = \"WORK\"\n[fixtures.fixture]\nkind = \"JIG\"\n",
         "Unknown fixture kind: JIG"},
        {"[[fixtures]]\nframe = \"WORK\"\n[fixtures.fixture]\nkind = \"CLAMP\"\nid = \"nope\"\n",
         "Field id: " + lib_base::Uuid::parse("nope").error()},
        {"[[fixtures]]\nframe = \"WORK\"\n[fixtures.fixture]\n" + def, "Fixture C has no solids"},
        {"[[fixtures]]\nframe = \"WORK\"\n[fixtures.fixture]\n" + def + "margin = -1\n" + solid,
         "Fixture C needs a margin and jaw opening of zero or more"},
        {"[[fixtures]]\nframe = \"WORK\"\n[fixtures.fixture]\n" + def + "margin = nan\n" + solid,
         "Fixture C needs a margin and jaw opening of zero or more"},
        {"[[fixtures]]\nframe = \"WORK\"\n[fixtures.fixture]\n" + def + "margin = 'x'\n" + solid,
         "Field margin must be a number"},
        {"[[fixtures]]\nframe = \"WORK\"\n[fixtures.fixture]\n" + def + solid,
         "Missing required field: id"},
        {"[[fixtures]]\nframe = \"WORK\"\nid = \"" + id + "\"\nat = [10]\n[fixtures.fixture]\n" +
             def + solid,
         "Field at must be [x, y]"},
        {"[[fixtures]]\nframe = \"WORK\"\nid = \"" + id +
             "\"\nat = [10, inf]\n[fixtures.fixture]\n" + def + solid,
         "Fixture C needs a position and zero to three quarter turns"},
        {"[[fixtures]]\nframe = \"WORK\"\nid = \"" + id +
             "\"\nat = [10, 20, 30]\n[fixtures.fixture]\n" + def + solid,
         "ok"},
        {"fixtures = [ {", ""},
        // A non-ASCII bare key, which toml++ itself cannot report.
        {"Gr\xc3\xb6\xc3\x9f"
         "e = 1",
         ""},
        {"[[fixtures]]\nid = \"a\" # \xc3\xa9\nframe = W\xc3\xa9", ""},
    };
    for (const auto& c : cases) {
        const std::string got = error_of(c.text);
        // An empty expected text stands for a syntax error, of which only the prefix is pinned,
        // not the details that follow it.
        if (c.error.empty()) {
            EXPECT_TRUE(got.starts_with("Bad TOML: ")) << got;
        } else {
            EXPECT_EQ(got, c.error) << c.text;
        }
    }
}

TEST(FixturesToml, ScalarsBecomeTextAndSolidsKeepTheirHeights) {
    // Names given as a number or a boolean are taken as text: 12 gives "12", 2.0 keeps its decimal
    // and false gives "false". The solid from -30 to 25 must keep these heights and not come back
    // shifted to 0 to 55.
    const std::string text =
        "[[fixtures]]\nframe = \"WORK\"\nid = \"" + std::string(kPlacementId) +
        "\"\nat = [1.5, -2]\n[fixtures.fixture]\nkind = \"CLAMP\"\nid = \"" + kDefinitionId +
        "\"\nname = 12\n[[fixtures.fixture.solids]]\nshape = \"CIRCLE\"\ncentre = [0, 0]\n"
        "radius = 4\nname = 2.0\nbottom = -30\ntop = 25\nmovingJaw = true\n"
        "[[fixtures.fixture.solids]]\nshape = \"RECTANGLE\"\nmin = [0, 0]\nmax = [1, 1]\n"
        "name = false\nbottom = 0\ntop = 1\n";
    auto r = parse_fixtures_toml(text);
    ASSERT_TRUE(r) << r.error().message();
    const FixtureDefinition& d = (*r)[0].definition;
    EXPECT_EQ(d.name, "12");
    EXPECT_EQ(d.margin, 0.0);
    EXPECT_EQ(d.jaw_opening, 0.0);
    ASSERT_EQ(d.solids.size(), 2u);
    EXPECT_EQ(d.solids[0].name, "2.0");
    EXPECT_EQ(d.solids[0].bottom, -30.0);
    EXPECT_EQ(d.solids[0].top, 25.0);
    EXPECT_TRUE(d.solids[0].moving_jaw);
    EXPECT_EQ(d.solids[1].name, "false");
    EXPECT_EQ((*r)[0].quarter_turns, 0);
    // An absent jaw opening stays empty in the placement, whereas in the definition it becomes 0,
    // so a placement without its own value can be told from one set to 0.
    EXPECT_EQ((*r)[0].jaw_opening, std::nullopt);
}

TEST(FixturesToml, MarginMessage) {
    std::string text = document();
    // The text already holds a margin, and TOML refuses the same key twice in one table, so the
    // value is replaced in place. The 10 is the length of "margin = 2".
    text.replace(text.find("margin = 2"), 10, "margin = -1");
    EXPECT_EQ(error_of(text), "Fixture Vise needs a margin and jaw opening of zero or more");
}

TEST(FixturesToml, NonAsciiInStringsAndCommentsIsRead) {
    // The literals are split after \x9f because a hex escape takes in every hex digit that
    // follows, and the next letter is an e. The text puts non-ASCII characters in a comment and in
    // basic, literal and multi-line strings.
    const auto r = parse_fixtures_toml(
        "# Gr\xc3\xb6\xc3\x9f"
        "e\nnote = \"Gr\xc3\xb6\xc3\x9f"
        "e \\\" \xc3\xa9\"\n"
        "other = \'\xc3\xa9\'\nlong = \"\"\"\n\xc3\xa9\n\"\"\"\n");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->empty());
}

}  // namespace
}  // namespace rid_uri::project::fixture_test
