/*
 * Checks which tools of a project are reported as sitting in no pocket of the machine's tool
 * changer, and under which operations. One project mixes loaded, missing and exempt tools with
 * disabled and nested operations, so a single result list shows all the filters at work. A second
 * project, on a machine without a tool table, shows that the report is then empty.
 */
#include "rid_uri/gcode/tool_pockets.hpp"

#include <gtest/gtest.h>

#include "operation_test_support.hpp"

namespace rid_uri::gcode::tool_pockets_test {
namespace {

using project::test_support::preset_for;
using project::test_support::TestOperation;

// Only the name differs between these tools, and each gets a new id, so the dimensions play no
// part in the matching.
tool::SharedTool endmill(const std::string& name) {
    return tool::FlatEndmill::create(lib_base::Uuid::new_v4(), name,
                                     tool::EndmillDims{6, 20, 50, 6, 2})
        .value();
}

// Ties the operation to the tool through a preset of the given project. The operation is not yet
// in the project, so the caller must add it to a group.
std::shared_ptr<TestOperation> using_tool(project::Project& project, const tool::SharedTool& t,
                                          const std::string& name) {
    auto op = TestOperation::create(name);
    op->core().set_tool_preset_id(preset_for(project, t, name + " preset")->id());
    return op;
}

TEST(ToolsInNoPocket, ListsUnloadedToolsWithTheirOperations) {
    const auto library_flat = lib_base::Uuid::new_v4();
    project::Machine machine = project::Machine::create("Changer");
    machine.tool_table = project::ToolTable::create(6).value();
    ASSERT_TRUE(machine.tool_table->assign(4, library_flat));
    auto project = project::Project::create("P", "Oak", {300, 200, 12}, machine);

    auto loaded = endmill("6 mm flat");
    // The table holds the library tool's id, not this tool's own, so only the origin id can
    // connect the two.
    loaded->add_origin_id(library_flat);  // a copy of the tool in pocket 4
    auto missing = endmill("3 mm flat");
    auto laser = tool::LaserTool::create(lib_base::Uuid::new_v4(), "Diode",
                                         tool::LaserSpec{"m", 0.1, 0.2, 1000, 2, 5});
    auto drag =
        tool::DragEngraver::create(std::nullopt, "Drag", tool::DragSpec{false, 0, 90, 0, 5, 30, 3})
            .value();
    for (const tool::SharedTool& t : std::vector<tool::SharedTool>{loaded, missing, laser, drag}) {
        project->add_tool(t);
    }
    const auto root = project->root_group();
    ASSERT_TRUE(root->add_child(using_tool(*project, missing, "Rough")));
    ASSERT_TRUE(root->add_child(using_tool(*project, loaded, "Finish")));
    // The laser is in no pocket either, but it is missing from the expected list. The drag
    // engraver below is listed.
    ASSERT_TRUE(root->add_child(using_tool(*project, laser, "Burn")));
    auto group = operation::OperationGroup::create("Details");
    ASSERT_TRUE(root->add_child(group));
    ASSERT_TRUE(group->add_child(using_tool(*project, drag, "Scribe")));
    ASSERT_TRUE(group->add_child(using_tool(*project, missing, "Rough")));
    auto off = using_tool(*project, missing, "Disabled");
    off->core().set_enabled(false);
    ASSERT_TRUE(root->add_child(off));
    auto closed = operation::OperationGroup::create("Closed");
    // Disabling the group is enough to hide its operation, which is itself left enabled.
    closed->core().set_enabled(false);
    ASSERT_TRUE(root->add_child(closed));
    ASSERT_TRUE(closed->add_child(using_tool(*project, missing, "Hidden")));
    ASSERT_TRUE(root->add_child(TestOperation::create("No tool")));
    ASSERT_TRUE(root->add_child(using_tool(*project, missing, "Pocket")));

    const auto items = tools_in_no_pocket(*project);
    ASSERT_EQ(items.size(), 2u);
    // Names follow the operation tree, with the group's children in the group's place. The two
    // operations called "Rough" are separate, so the name appears twice.
    EXPECT_EQ(items[0], (PocketlessTool{"3 mm flat", {"Rough", "Rough", "Pocket"}, missing->id()}));
    EXPECT_EQ(items[1], (PocketlessTool{"Drag", {"Scribe"}, drag->id()}));

    // Without a tool table no tool needs a pocket.
    auto plain =
        project::Project::create("P", "Oak", {300, 200, 12}, project::Machine::create("Plain"));
    // The same unloaded tool is used again, so the missing table is what empties the result.
    plain->add_tool(missing);
    ASSERT_TRUE(plain->root_group()->add_child(using_tool(*plain, missing, "Rough")));
    EXPECT_TRUE(tools_in_no_pocket(*plain).empty());
}

}  // namespace
}  // namespace rid_uri::gcode::tool_pockets_test
