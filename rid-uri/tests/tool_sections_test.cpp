/*
 * Checks how split_program_by_tool cuts a toolpath into one section per tool. A tool change after
 * the first move starts a new section, which opens with a header: the tool change, a rapid to the
 * same point and, if coolant was left on, a coolant move. Group spans are cut at the section's end
 * and renumbered to its own moves. The helpers build moves with recognisable values, so the
 * expected sections can be worked out from the indices.
 */
#include "rid_uri/check/tool_sections.hpp"

#include <gtest/gtest.h>

namespace rid_uri::check::tool_sections_test {
namespace {

using property::Coolant;
using toolpath::plan::GroupSpan;
using toolpath::plan::MoveType;
using toolpath::plan::ToolMove;
using toolpath::plan::Toolpath;

// The x value identifies the move, so a comparison shows which index of the program it came from.
ToolMove linear(double x) {
    ToolMove m;
    m.type = MoveType::Linear;
    m.target = {x, 0, -1};
    m.feed_rate = 1000;
    return m;
}

// The number doubles as the x target, which gives each change its own position for the header's
// rapid to repeat.
ToolMove tool_change(uint32_t number, std::string label, bool silent = false, bool manual = false) {
    ToolMove m;
    m.type = MoveType::ToolChange;
    m.target = {number * 1.0, 2, 25};
    m.number = number;
    m.comment = std::move(label);
    m.silent = silent;
    m.manual = manual;
    m.feed_rate = 7;  // dropped by a new tool change
    return m;
}

ToolMove coolant(Coolant mode) {
    ToolMove m;
    m.type = MoveType::Coolant;
    m.coolant = mode;
    return m;
}

// The end is exclusive: span(3, 5) covers moves 3 and 4.
GroupSpan span(uint64_t first, uint64_t end) {
    GroupSpan s;
    s.first_move = first;
    s.end_move = end;
    return s;
}

// 20 moves with tool changes at 3 and 10.
Toolpath twenty_moves() {
    Toolpath p;
    for (int i = 0; i < 20; ++i) {
        p.moves.push_back(linear(i));
    }
    p.moves[3] = tool_change(2, "6mm flat", false, true);
    p.moves[10] = tool_change(3, "V-bit");
    // The third span straddles the tool change at 10, to exercise the cut at a section's end.
    p.group_spans = {span(0, 3), span(3, 5), span(5, 14), span(14, 20)};
    p.kind = 0;
    p.pass = 1;
    // Entries that belong to the whole program; the sections are expected to come out without
    // them.
    p.collision_events.resize(2);
    p.keep_out_intrusions.resize(1);
    return p;
}

// A tool change at index 0 cuts nothing. The moves stay as they are, with no header built, but the
// change still supplies the label and the tool number. Without one the number is 0 and the label
// absent. Collision events are dropped even from a program that stays whole.
TEST(SplitProgramByTool, ProgramsWithoutLaterToolChangesStayWhole) {
    const auto empty = split_program_by_tool(Toolpath{}, false);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].toolpath.moves.empty());
    EXPECT_FALSE(empty[0].label.has_value());
    EXPECT_EQ(empty[0].tool_number, 0);

    Toolpath opened;
    opened.moves = {tool_change(4, "drill"), linear(1), linear(2)};
    opened.group_spans = {span(0, 3)};
    opened.collision_events.resize(1);
    const auto one = split_program_by_tool(opened, false);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].toolpath.moves, opened.moves);
    EXPECT_EQ(one[0].toolpath.group_spans, opened.group_spans);
    EXPECT_TRUE(one[0].toolpath.collision_events.empty());
    EXPECT_EQ(one[0].label, "drill");
    EXPECT_EQ(one[0].tool_number, 4);
}

// The changes at 3 and 10 give sections from moves 0 to 2, 3 to 9 and 10 to 19.
TEST(SplitProgramByTool, SectionsOpenWithAHeaderAndShiftTheirSpans) {
    const Toolpath program = twenty_moves();
    const auto sections = split_program_by_tool(program, false);
    ASSERT_EQ(sections.size(), 3u);

    EXPECT_EQ(sections[0].toolpath.moves,
              std::vector<ToolMove>(program.moves.begin(), program.moves.begin() + 3));
    EXPECT_EQ(sections[0].toolpath.group_spans, (std::vector<GroupSpan>{span(0, 3)}));
    EXPECT_FALSE(sections[0].label.has_value());

    const Toolpath& second = sections[1].toolpath;
    // Two header moves stand in for the change at 3, followed by program moves 4 to 9.
    ASSERT_EQ(second.moves.size(), 2u + 6u);
    ToolMove header = second.moves[0];
    EXPECT_EQ(header.type, MoveType::ToolChange);
    EXPECT_EQ(header.target, program.moves[3].target);
    EXPECT_EQ(header.number, 2u);
    EXPECT_EQ(header.comment, "6mm flat");
    // The program's change was manual and not silent; the rebuilt one is the reverse, and its feed
    // rate is reset.
    EXPECT_TRUE(header.silent);
    EXPECT_FALSE(header.manual);
    EXPECT_EQ(header.feed_rate, 0.0);
    EXPECT_EQ(second.moves[1].type, MoveType::Rapid);
    EXPECT_EQ(second.moves[1].target, program.moves[3].target);
    EXPECT_EQ(second.moves[2], program.moves[4]);
    EXPECT_EQ(second.moves.back(), program.moves[9]);
    // The span at 3 covers the header; the one at 5 moves to 5 - 3 + 1 and
    // is cut at the section's end.
    EXPECT_EQ(second.group_spans, (std::vector<GroupSpan>{span(0, 3), span(3, 8)}));
    EXPECT_EQ(second.kind, 0);
    EXPECT_EQ(second.pass, 1);
    EXPECT_TRUE(second.collision_events.empty());
    EXPECT_TRUE(second.keep_out_intrusions.empty());
    EXPECT_EQ(sections[1].label, "6mm flat");
    EXPECT_EQ(sections[1].tool_number, 2);

    const Toolpath& third = sections[2].toolpath;
    EXPECT_EQ(third.moves.size(), 2u + 9u);
    // The last span moves to 14 - 10 + 1 = 5 and 20 - 10 + 1 = 11. The span from 5 to 14 began
    // before the cut, so it belongs to the second section alone and is not continued here.
    EXPECT_EQ(third.group_spans, (std::vector<GroupSpan>{span(5, 11)}));
    EXPECT_EQ(sections[2].tool_number, 3);

    // The machine changes tools itself: the opening tool change is kept.
    const auto kept = split_program_by_tool(program, true);
    EXPECT_EQ(kept[1].toolpath.moves[0], program.moves[3]);
}

TEST(SplitProgramByTool, CoolantLeftOnCarriesIntoTheNextHeader) {
    Toolpath program = twenty_moves();
    // Overwriting existing moves keeps the indices and spans of the base program valid. Coolant
    // goes on in the first section and off in the second.
    program.moves[1] = coolant(Coolant::Stream);
    program.moves[6] = coolant(Coolant::Off);
    const auto sections = split_program_by_tool(program, false);
    ASSERT_EQ(sections.size(), 3u);
    const Toolpath& second = sections[1].toolpath;
    // The header grows to three moves, as the coolant was still running at the cut.
    ASSERT_EQ(second.moves.size(), 3u + 6u);
    EXPECT_EQ(second.moves[2].type, MoveType::Coolant);
    EXPECT_EQ(second.moves[2].coolant, Coolant::Stream);
    EXPECT_EQ(second.moves[2].target, (Point3D{0, 0, 0}));
    EXPECT_EQ(second.group_spans[1], span(4, 9));  // shifted by 2 past the header
    // The second section turned it off: no coolant in the third header.
    EXPECT_EQ(sections[2].toolpath.moves.size(), 2u + 9u);
}

TEST(SplitProgramByTool, AdjacentToolChangesMakeAHeaderOnlySection) {
    Toolpath program;
    program.moves = {linear(0), tool_change(1, "a"), tool_change(2, "b"), linear(3)};
    const auto sections = split_program_by_tool(program, false);
    ASSERT_EQ(sections.size(), 3u);
    // Nothing lies between the two changes, yet the first tool keeps its section, made up of the
    // tool change and the rapid. The last section adds its one linear move to the same header.
    EXPECT_EQ(sections[1].toolpath.moves.size(), 2u);
    EXPECT_EQ(sections[2].toolpath.moves.size(), 3u);
}

}  // namespace
}  // namespace rid_uri::check::tool_sections_test
