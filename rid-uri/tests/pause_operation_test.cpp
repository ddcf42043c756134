/*
 * Covers the operation that stops a program for the operator, from its message property to the M0
 * line in the written G-code. The first tests set the message and read back the issues, the
 * planned group, the events and a copy. A later one puts the pause in a group to show that the
 * enabled flag decides whether it is planned. The last skips the operation and hands a pause move
 * straight to the program writer, so it covers only how the comment and the stop are written.
 */
#include "rid_uri/operation/pause/pause_operation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "rid_uri/gcode/program.hpp"
#include "rid_uri/gcode/settings.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/type_name.hpp"

namespace rid_uri::operation::pause_operation_test {
namespace {

using check::Severity;
using check::ValidationIssue;
using lib_base::Uuid;
using property::OptionalValue;
using property::PropertyValue;
using toolpath::plan::CuttingGroup;

TEST(PauseOperation, WarnsWithoutAMessage) {
    const ValidationIssue warning =
        ValidationIssue::create(
            Severity::Warning, "Operation",
            "The pause has no message, so the operator is not told why the program stopped")
            .with_suggestion("Say what to check or do before resuming");
    struct Case {
        OptionalValue message;
        bool warned;
    };
    // A message of nothing but white space warns just like an unset or empty one.
    const std::vector<Case> cases = {
        {std::nullopt, true},
        {PropertyValue::of_text(""), true},
        {PropertyValue::of_text(" \t\n"), true},
        {PropertyValue::of_text("Flip the part"), false},
    };
    // One pause serves all the cases, so each message replaces the one before. The last case also
    // shows that the warning goes away again.
    const auto pause = PauseOperation::create(Uuid::new_v4(), "");
    for (const Case& c : cases) {
        ASSERT_TRUE(pause->set_property("message", c.message).has_value());
        const auto issues = pause->issues();
        if (c.warned) {
            // The whole list is compared, so an extra issue would fail as well as a missing one.
            EXPECT_EQ(issues, std::vector<ValidationIssue>{warning});
        } else {
            EXPECT_TRUE(issues.empty());
        }
    }
}

TEST(PauseOperation, PlansOneStopWithoutCutsOrSettings) {
    const auto pause = PauseOperation::create(Uuid::new_v4(), "Turn");
    auto groups = pause->plan().value();
    ASSERT_EQ(groups.size(), 1u);
    CuttingGroup expected;
    // No message was set, yet the plan holds an empty text and not an absent one.
    expected.pause_message = "";
    expected.comment = "Turn";
    expected.operation_id = pause->id();
    EXPECT_EQ(groups[0].kind(), CuttingGroup::Kind::Pause);
    EXPECT_TRUE(groups[0].paths.empty());
    EXPECT_EQ(groups[0].pause_message, expected.pause_message);
    EXPECT_EQ(groups[0].comment, expected.comment);
    EXPECT_EQ(groups[0].operation_id, expected.operation_id);
    // A stop carries no cut settings, tool shape or operation name, so code that reads planned
    // groups has to cope with their absence.
    EXPECT_FALSE(groups[0].has_cut_settings());
    EXPECT_FALSE(groups[0].tool_shape.has_value());
    EXPECT_FALSE(groups[0].operation_name.has_value());

    // The text is stored unchanged, line feeds included.
    ASSERT_TRUE(pause->set_property("message", PropertyValue::of_text(" Turn\nit ")).has_value());
    // Neither the surrounding spaces nor the line feed is trimmed at this stage. Joining the lines
    // is left to the program writer.
    EXPECT_EQ(pause->plan().value()[0].pause_message, " Turn\nit ");
    EXPECT_EQ(pause->as_operation(), nullptr);
    EXPECT_FALSE(pause->uses_tool_preset());
    // The call succeeds but holds no region: a pause covers no area, and that is not an error.
    EXPECT_FALSE(pause->footprint().value().has_value());
}

TEST(PauseOperation, MessagePropertyEventsAndCopy) {
    const auto pause = PauseOperation::create(Uuid::new_v4(), "Flip");
    std::vector<std::string> events;
    pause->core().events().add_listener(
        std::nullopt, [&](const property::PropertyChangeEvent& e) { events.push_back(e.name); });
    ASSERT_TRUE(pause->set_property("message", PropertyValue::of_text("Flip it")).has_value());
    // Setting the same text again is accepted but raises no event, so the list below holds one
    // entry for two calls.
    ASSERT_TRUE(pause->set_property("message", PropertyValue::of_text("Flip it")).has_value());
    EXPECT_EQ(events, std::vector<std::string>{"message"});
    EXPECT_EQ(pause->get_property("message"), PropertyValue::of_text("Flip it"));
    EXPECT_EQ(pause->resolved_property("message"), std::nullopt);

    // A value of the wrong type is refused before anything changes: the old text stays and no
    // event is raised, as the later count of two events shows.
    const auto refused = pause->set_property("message", PropertyValue::of_int(3));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "message must be text");
    EXPECT_EQ(pause->message(), "Flip it");

    const auto copy = pause->duplicate();
    EXPECT_NE(copy->id(), pause->id());
    EXPECT_EQ(copy->name(), "Flip (Copy)");
    EXPECT_EQ(copy->get_property("message"), PropertyValue::of_text("Flip it"));

    // Clearing the message is a change too and raises the second event.
    ASSERT_TRUE(pause->set_property("message", std::nullopt).has_value());
    EXPECT_EQ(pause->message(), std::nullopt);
    EXPECT_EQ(events, (std::vector<std::string>{"message", "message"}));

    EXPECT_EQ(operation_type_name(*pause), "pause");
    EXPECT_TRUE(pause->property_descriptors().empty());
    ASSERT_EQ(pause->extra_property_descriptors().size(), 1u);
    EXPECT_EQ(pause->extra_property_descriptors()[0].name, "message");
    EXPECT_EQ(pause->capabilities().compatible_machines,
              (std::vector<std::string>{"spindle", "laser", "drag"}));
    // The message was cleared above, so the debug text shows None.
    EXPECT_NE(pause->fmt().find("message: Mutex { data: None }"), std::string::npos);
}

TEST(PauseOperation, DisabledPauseIsNotPlannedByItsGroup) {
    const auto root = OperationGroup::create("Root");
    const auto pause = PauseOperation::create(Uuid::new_v4(), "Stop");
    ASSERT_TRUE(root->add_child(pause));
    EXPECT_EQ(root->plan().value().size(), 1u);
    // The flag is read each time the group plans, so the pause drops out without being removed
    // from its parent.
    pause->core().set_enabled(false);
    EXPECT_TRUE(root->plan().value().empty());
}

TEST(PauseOperation, ProgramStopsWithTheMessageOnOneCommentLine) {
    gcode::GcodeSettings s;
    s.machine = project::Machine{};
    s.time_stamp = "T";
    s.safe_z = 5.0;
    s.dialect = project::GcodeDialect::Grbl;
    toolpath::plan::ToolMove stop;
    stop.type = toolpath::plan::MoveType::Pause;
    // Left as it is, the line feed would put "onto the pins" on a line of its own, outside the
    // comment, where a controller would read it as code.
    stop.comment = "Turn the stock\nonto the pins";
    std::vector<toolpath::plan::ToolMove> moves = {stop};
    const auto lines = gcode::write_gcode_program(s, moves).value();
    const auto m0 = std::find(lines.begin(), lines.end(), "M0");
    ASSERT_NE(m0, lines.end());
    // The line before M0 is read next, so M0 must not be the first line.
    ASSERT_NE(m0, lines.begin());
    EXPECT_EQ(*(m0 - 1), "; Turn the stock onto the pins");

    moves[0].comment = "";
    const auto bare = gcode::write_gcode_program(s, moves).value();
    const auto bare_m0 = std::find(bare.begin(), bare.end(), "M0");
    ASSERT_NE(bare_m0, bare.end());
    // An empty comment writes no comment line at all, not a bare "; ".
    EXPECT_FALSE((bare_m0 - 1)->starts_with("; "));
}

}  // namespace
}  // namespace rid_uri::operation::pause_operation_test
