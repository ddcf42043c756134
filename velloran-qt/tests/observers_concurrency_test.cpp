// The machine observer run on two threads at once, as the library's notify
// thread and the GUI thread do: whichever refresh ends last must leave the
// canvas's work area (and the machine menu it posts) as the current machine
// stands, never the older machine that a slower refresh had read.

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "canvas_state_fixture.hpp"
#include "qt_app.hpp"
#include "test_support.hpp"
#include "velloran_qt/observers.hpp"
#include "velloran_ui_app/services/machine.hpp"

namespace velloran_qt::observers_concurrency_test {
namespace {

using velloran_client::records::MachineDto;
using velloran_ui_app::services::machine::MachineState;

MachineDto machine(const char* id, double x, double y) {
    MachineDto dto;
    dto.id = id;
    dto.name = id;
    dto.enabled = true;
    dto.work_area = {x, y, 50};
    return dto;
}

class ObserversConcurrency : public testing::QtApp {};

// Each round holds the canvas while the first refresh has started and the
// second machine is set, so both refreshes wait for the canvas at once;
// the one that read the older machine must not get the last word.
TEST_F(ObserversConcurrency, TheLastMachineRefreshShowsTheMachineAsItStands) {
    testing::CanvasStateFixture canvas;
    auto machines = std::make_shared<MachineState>();
    std::atomic<int> entered{0};
    machines->add_listener([&machines, &entered, state = canvas.state](const auto&) {
        entered.fetch_add(1);
        ui::refresh_machines(*machines, state);
    });
    const MachineDto small = machine("small", 100, 100);
    const MachineDto large = machine("large", 600, 400);

    int stale = 0;
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        entered = 0;
        {
            std::optional<std::jthread> first;
            std::optional<std::jthread> second;
            {
                auto held = canvas.state->lock();
                first.emplace([&] { machines->set_current_machine(round % 2 ? small : large); });
                ASSERT_TRUE(lib_service::testing::wait_until([&] { return entered.load() == 1; }));
                second.emplace([&] { machines->set_current_machine(round % 2 ? large : small); });
                ASSERT_TRUE(lib_service::testing::wait_until([&] { return entered.load() == 2; }));
            }
        }
        const auto current = machines->current_machine();
        ASSERT_TRUE(current);
        const std::optional<std::array<double, 2>> area = canvas.state->lock()->machine_area;
        if (area != std::array<double, 2>{current->work_area.x, current->work_area.y})
            ++stale;
    }
    EXPECT_EQ(stale, 0) << "of " << kRounds << " rounds";
    testing::run_ui_tasks();
}

}  // namespace
}  // namespace velloran_qt::observers_concurrency_test
