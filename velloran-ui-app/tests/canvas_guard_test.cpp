// A canvas edit on the GUI thread of a tab without a task thread, with the
// guard set to refuse, in a process of its own (the guard's mode and the
// GUI thread are fixed once per process).

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "fake_server.hpp"
#include "lib_ui_kit/ui_thread.hpp"
#include "replica_support.hpp"
#include "session_support.hpp"
#include "test_support.hpp"
#include "velloran_ui_app/canvas/edits.hpp"

namespace velloran_ui_app::canvas_guard_test {
namespace {

using namespace velloran_ui_app::canvas;
using velloran_client::testing::FakeServer;
using velloran_client::testing::json_answer;
using velloran_client::testing::SeenRequest;
namespace records = velloran_client::records;
namespace project = velloran_client::project;
namespace handle = velloran_ui_session::handle;

// Runs in the child: "GUARD-OK" on stderr when the edit was refused with
// exactly one warning and sent nothing.
[[noreturn]] void refused_edit() {
    ::setenv("VELLORAN_UI_GUARD", "refuse", 1);
    lib_ui_kit::mark_ui_thread();
    FakeServer server(
        [](const SeenRequest&, size_t) { return json_answer(200, R"({"revision":2})"); });
    auto [client, log] = velloran_ui_session::testing::logged_client(server.url());
    auto state = project::testing::state_at(1);
    const std::string id = state.project.id;
    auto core = std::make_shared<const handle::SessionCore>(handle::SessionCore{
        id, client, project::ProjectReplica{id, client, project::testing::bare_core(state)}});
    // Made directly, the handle has no task thread: the edit runs here.
    auto session = std::make_shared<handle::SessionHandle>(
        core, [](lib_ui_kit::Task) {}, std::nullopt, state.project);
    const CanvasBinding binding =
        make_canvas_binding(session, selection::Selection::create(),
                            std::make_shared<HiddenIds>(std::set<std::string>{}));
    std::vector<std::string> lines;
    {
        lib_service::testing::CapturedLog captured;
        model::new_canvas_editor(binding).edits->set_entry_point("op1", records::Vec3{1, 2, 0});
        lines = captured.lines();
    }
    const std::string expected =
        "WARN velloran_ui_app::canvas::model: cannot set the entry point: Blocking client call "
        "'set_operation_entry_point' on the UI thread; run it on a background executor so the "
        "window stays responsive";
    const bool ok = lines == std::vector<std::string>{expected} && server.requests().empty();
    for (const auto& line : lines)
        std::fprintf(stderr, "%s\n", line.c_str());
    std::fprintf(stderr, "%s\n", ok ? "GUARD-OK" : "GUARD-FAILED");
    std::fflush(stderr);
    // Straight out: the child's half-built session is not torn down.
    std::_Exit(ok ? 0 : 1);
}

TEST(CanvasEditGuard, ARefusedEditOnTheGuiThreadIsOneWarningAndNoRequest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(refused_edit(), ::testing::ExitedWithCode(0), "GUARD-OK");
}

}  // namespace
}  // namespace velloran_ui_app::canvas_guard_test
