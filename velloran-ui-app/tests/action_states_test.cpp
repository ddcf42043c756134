// The action states: what the view is told for no project, a selected
// waste path (and after its waste area goes on the server), a selected
// part, a tab switch and the current machine's capabilities.

#include <gtest/gtest.h>

#include "shell_fixture.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_ui_app/controllers/action_states.hpp"

namespace velloran_ui_app::action_states_test {
namespace {

using namespace shell_fixture;
using controllers::action_states::ActionStateController;
using view::ActionStates;

// Builds the smallest DXF text the import needs here: one ENTITIES section with four LINE
// entities. Each line starts where the one before ended, from (10,10) round to (10,10) again, so
// they close into a 40 by 30 outline. The tests count on getting one part with one path from it.
std::string rectangle_dxf() {
    const auto line = [](int x1, int y1, int x2, int y2) {
        return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) +
               "\n11\n" + std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
    };
    return "0\nSECTION\n2\nENTITIES\n" + line(10, 10, 50, 10) + line(50, 10, 50, 40) +
           line(50, 40, 10, 40) + line(10, 40, 10, 10) + "0\nENDSEC\n0\nEOF\n";
}

records::MachineDto machine(bool spindle, bool laser) {
    records::MachineDto m;
    m.id = "m";
    m.supports_spindle = spindle;
    m.supports_laser = laser;
    return m;
}

// Names the six flags by position, in the order in which ActionStates declares them. They share
// one type, so swapping two arguments still compiles and shows up only as a failed comparison.
ActionStates states(uint8_t project_open, uint8_t path_current, uint8_t part_selected,
                    uint8_t spindle, uint8_t laser, uint8_t waste) {
    return {project_open, path_current, part_selected, spindle, laser, waste};
}

class ActionStatesAgainstServer : public ShellServer {
  protected:
    void SetUp() override {
        ShellServer::SetUp();
        // The view is in the slot before the controller is created, so whatever the controller
        // sends from then on has a receiver.
        slot_->set(view_);
        controller_ = ActionStateController::create(slot_, machines_);
        // The fixture wires machine changes to a refresh itself. The listener is stored with the
        // machine state, so a strong pointer in it would keep the controller alive as long as that
        // state; the weak one turns the call into a no-op once the controller is gone.
        machines_->add_listener([weak = std::weak_ptr(controller_)](const auto&) {
            if (auto strong = weak.lock())
                strong->refresh_action_states();
        });
    }
    void TearDown() override {
        // The binding carries a tab's selection and session, so it is dropped before the base
        // class takes its side down.
        controller_->bind_action_states(std::nullopt);
        ShellServer::TearDown();
    }

    // A tab whose project holds one imported rectangle, loaded.
    TabHandle tab_with_part(const std::string& name) {
        const TabHandle tab = open_tab(name);
        const rest::ProjectScope scope{*client_, tab->session->project_id()};
        const auto part = rest::request_part_import(scope, rest::kImportDxf,
                                                    rest::ImportSource::content(rectangle_dxf()));
        // A fatal assertion needs a function returning void, so a failed import is only recorded
        // here and the tab is returned all the same.
        EXPECT_TRUE(part) << velloran_client::fmt_client_error(part.error());
        // A successful import request does not yet mean that the session lists the part. The wait
        // also asks for paths, because callers take the first one without checking.
        EXPECT_TRUE(gui_.pump_until([&] {
            const auto parts = tab->session->parts->items();
            return parts.size() == 1 && !parts[0].paths.empty();
        }));
        return tab;
    }

    std::optional<ActionStates> shown() const { return view_->last_states(); }

    std::shared_ptr<RecordingView> view_ = std::make_shared<RecordingView>();
    std::shared_ptr<view::ViewSlot> slot_ = std::make_shared<view::ViewSlot>();
    std::shared_ptr<services::machine::MachineState> machines_ =
        std::make_shared<services::machine::MachineState>();
    std::shared_ptr<ActionStateController> controller_;
};

TEST_F(ActionStatesAgainstServer, TheMachineFlagsHoldWithoutAProject) {
    struct Case {
        std::optional<records::MachineDto> machine;
        ActionStates expected;
    };
    const Case cases[] = {
        {std::nullopt, states(0, 0, 0, 0, 0, 0)},
        {machine(false, true), states(0, 0, 0, 0, 1, 0)},
        {machine(true, false), states(0, 0, 0, 1, 0, 0)},
        {machine(true, true), states(0, 0, 0, 1, 1, 0)},
    };
    controller_->bind_action_states(std::nullopt);
    // No pumping between the change and the check: setting the machine must reach the view through
    // the listener within the call.
    for (const Case& c : cases) {
        machines_->set_current_machine(c.machine);
        EXPECT_EQ(shown(), c.expected);
    }
}

TEST_F(ActionStatesAgainstServer, AWastePathIsFlaggedUntilItsAreaGoes) {
    const TabHandle tab = tab_with_part("Waste");
    controller_->bind_action_states(ActionStateController::Binding{tab->selection, tab->session});
    EXPECT_EQ(shown(), states(1, 0, 0, 0, 0, 0));

    const records::PartStateDto part = tab->session->parts->items().front();
    const std::string path_id = part.paths.front().id;
    // The part's only path: the part counts as selected too.
    tab->selection.select_path(path_id);
    EXPECT_EQ(shown(), states(1, 1, 1, 0, 0, 0));

    records::WasteAreaDto waste;
    waste.path_ids = {path_id};
    waste.end_depth = -1.0;
    waste.side = "INSIDE";
    const auto marked = tab->session->set_waste_areas({waste});
    ASSERT_TRUE(marked) << velloran_client::fmt_client_error(marked.error());
    // The selection stays as it was; only the last flag turns from 0 to 1, and not until the
    // change has come back to the session, hence the pumping.
    EXPECT_TRUE(gui_.pump_until([&] { return shown() == states(1, 1, 1, 0, 0, 1); }));

    // The call replaces the whole list, so an empty one removes the area.
    const auto cleared = tab->session->set_waste_areas({});
    ASSERT_TRUE(cleared) << velloran_client::fmt_client_error(cleared.error());
    EXPECT_TRUE(gui_.pump_until([&] { return shown() == states(1, 1, 1, 0, 0, 0); }));
    EXPECT_EQ(tab->selection.selected_paths->get(), selection::IdList{path_id});
}

TEST_F(ActionStatesAgainstServer, APartSelectsItsPathsAndFollowsTheBoundTab) {
    const TabHandle first = tab_with_part("Part");
    const TabHandle second = open_tab("Empty");
    // Set before the first binding, the spindle flag must stay 1 through the switch to the other
    // tab and the unbinding below.
    machines_->set_current_machine(machine(true, false));
    controller_->bind_action_states(
        ActionStateController::Binding{first->selection, first->session});
    const std::string part_id = first->session->parts->items().front().part.id;
    first->selection.select_part(part_id);
    EXPECT_EQ(shown(), states(1, 1, 1, 1, 0, 0));

    controller_->bind_action_states(
        ActionStateController::Binding{second->selection, second->session});
    EXPECT_EQ(shown(), states(1, 0, 0, 1, 0, 0));
    // The first tab's cells no longer reach the view.
    const size_t calls = view_->count("show_action_states");
    first->selection.clear_selection();
    EXPECT_EQ(view_->count("show_action_states"), calls);

    controller_->bind_action_states(std::nullopt);
    EXPECT_EQ(shown(), states(0, 0, 0, 1, 0, 0));
}

}  // namespace
}  // namespace velloran_ui_app::action_states_test
