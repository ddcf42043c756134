// The wizard engine over fixture steps, a recording dialog port and manual
// executors: moving between the steps that apply, the progress text, the
// checks and their box, edits, Finish Later, Cancel and Finish; and, with
// the finish action on a thread of its own, a Finish that waits.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>

#include <gtest/gtest.h>

#include "lib_ui_kit/task_thread.hpp"
#include "shell_fixture.hpp"
#include "test_support.hpp"
#include "velloran_ui_app/wizard/engine.hpp"
#include "velloran_ui_app/wizard/sessions.hpp"
#include "wizard_fixture.hpp"

namespace velloran_ui_app::wizard_engine_test {
namespace {

using shell_fixture::RecordingDialogs;
using velloran_ui_session::testing::ManualGui;
using wizard::engine::FinishResult;
using wizard::engine::WizardContext;
using wizard::engine::WizardEngine;
using wizard::engine::WizardSpec;
using wizard_fixture::FixtureStep;
namespace sessions = wizard::sessions;

class WizardEnginePages : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("velloran-wizard-engine-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Steps a, b (left out when a's answer is "skip"), c, d (left out when
    // c's answer is "skip").
    std::shared_ptr<WizardEngine> start(WizardContext context) {
        steps = {std::make_shared<FixtureStep>("a"),
                 std::make_shared<FixtureStep>("b", "a.answer", "skip"),
                 std::make_shared<FixtureStep>("c"),
                 std::make_shared<FixtureStep>("d", "c.answer", "skip")};
        WizardSpec spec{.title = "Fixture Wizard",
                        .steps = {steps.begin(), steps.end()},
                        .context = std::move(context),
                        .sessions_folder = folder,
                        .dialogs = dialogs,
                        .finish_action = [this](const WizardContext& run) -> FinishResult {
                            finished.push_back(run);
                            if (!finish_error.empty())
                                return std::unexpected(finish_error);
                            return {};
                        },
                        .close_action = [this] { ++closes; },
                        .library_executor = {},
                        .ui_executor = {}};
        auto engine = WizardEngine::create(std::move(spec));
        engine->set_listener([this] { ++notices; });
        return engine;
    }

    struct Seen {
        std::string step;
        std::string title;
        std::string next;
        bool previous;
    };
    static Seen seen(WizardEngine& engine) {
        const auto page = engine.page();
        return {page.step, page.title, page.next_text, page.previous_enabled};
    }

    std::filesystem::path folder;
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    std::vector<std::shared_ptr<FixtureStep>> steps;
    std::vector<WizardContext> finished;
    std::string finish_error;
    int closes = 0;
    int notices = 0;
};

void expect_page(WizardEngine& engine, std::string_view step, std::string_view title,
                 std::string_view next, bool previous) {
    const auto page = engine.page();
    EXPECT_EQ(page.step, step);
    EXPECT_EQ(page.title, title);
    EXPECT_EQ(page.next_text, next);
    EXPECT_EQ(page.previous_enabled, previous);
    EXPECT_FALSE(page.finished);
}

TEST_F(WizardEnginePages, StepsLeftOutAreSkippedBothWaysAndNotCounted) {
    auto engine = start(wizard::engine::new_wizard_context("bit-tuning"));
    EXPECT_EQ(steps[0]->entered, 1);
    expect_page(*engine, "Step 1 of 4", "Title a", "Next", false);
    ASSERT_EQ(engine->page().fields.size(), 1U);
    EXPECT_EQ(engine->page().fields[0].label, "Answer a");

    engine->edited("answer", "skip");
    EXPECT_EQ(engine->page().fields[0].value, "skip");
    engine->pressed("next");
    expect_page(*engine, "Step 2 of 3", "Title c", "Next", true);
    EXPECT_EQ(steps[1]->entered, 0);
    EXPECT_EQ(engine->context().current_step, 2U);
    EXPECT_EQ(engine->context().data.at("a.answer"), "skip");

    engine->edited("answer", "skip");
    engine->pressed("next");
    // d is left out now: c is the last step and its button finishes.
    EXPECT_EQ(finished.size(), 1U);
    EXPECT_TRUE(engine->is_closed());
    EXPECT_TRUE(engine->page().finished);
    EXPECT_EQ(closes, 1);
}

// The count follows the answers on the page as they are typed, and while a
// later step is left out (an answer given later may bring it in) the page
// names no total: a total once shown never changes. The last step that
// applies knows its total and offers Finish before Next is pressed.
TEST_F(WizardEnginePages, TheStepCountNamesNoTotalWhileALaterStepMayComeIn) {
    auto engine = start(wizard::engine::new_wizard_context("bit-tuning"));
    engine->edited("answer", "skip");
    expect_page(*engine, "Step 1", "Title a", "Next", false);
    engine->edited("answer", "keep");
    expect_page(*engine, "Step 1 of 4", "Title a", "Next", false);
    engine->edited("answer", "skip");
    engine->pressed("next");
    expect_page(*engine, "Step 2 of 3", "Title c", "Next", true);
    engine->edited("answer", "skip");
    expect_page(*engine, "Step 2 of 2", "Title c", "Finish", true);
    // Only the page changed: nothing is stored before Next or Previous.
    EXPECT_FALSE(engine->context().data.contains("c.answer"));
}

TEST_F(WizardEnginePages, PreviousCommitsUncheckedAndTheTextsComeBack) {
    auto engine = start(wizard::engine::new_wizard_context("bit-tuning"));
    engine->edited("answer", "skip");
    engine->pressed("next");
    engine->edited("answer", "bad");
    engine->pressed("previous");
    expect_page(*engine, "Step 1", "Title a", "Next", false);
    EXPECT_EQ(engine->context().data.at("c.answer"), "bad");
    EXPECT_TRUE(dialogs->messages().empty());
    EXPECT_EQ(engine->page().fields[0].value, "skip");
    // b applies again once a's answer changes.
    engine->edited("answer", "keep");
    engine->pressed("next");
    expect_page(*engine, "Step 2 of 4", "Title b", "Next", true);
    engine->pressed("next");
    expect_page(*engine, "Step 3 of 4", "Title c", "Next", true);
    EXPECT_EQ(engine->page().fields[0].value, "bad");
    engine->edited("answer", "fine");
    engine->pressed("next");
    expect_page(*engine, "Step 4 of 4", "Title d", "Finish", true);
    engine->pressed("previous");
    engine->pressed("previous");
    expect_page(*engine, "Step 2 of 4", "Title b", "Next", true);
}

TEST_F(WizardEnginePages, AResumedRunStartsAtTheNextStepThatApplies) {
    struct Case {
        uint64_t saved_step;
        std::map<std::string, std::string> data;
        std::string_view title;
        std::string_view step;
    };
    const std::vector<Case> cases = {
        {1, {{"a.answer", "skip"}}, "Title c", "Step 2 of 3"},
        {3, {{"c.answer", "skip"}}, "Title a", "Step 1"},
        {2, {}, "Title c", "Step 3 of 4"},
        {17, {}, "Title a", "Step 1 of 4"},
    };
    for (const Case& c : cases) {
        auto context = wizard::engine::new_wizard_context("bit-tuning");
        context.current_step = c.saved_step;
        for (const auto& [key, text] : c.data)
            context.data.emplace(key, text);
        auto engine = start(context);
        const auto page = engine->page();
        EXPECT_EQ(page.title, c.title) << c.saved_step;
        EXPECT_EQ(page.step, c.step) << c.saved_step;
    }
}

TEST_F(WizardEnginePages, AFailedCheckShowsTheBoxAndChangesNothing) {
    auto engine = start(wizard::engine::new_wizard_context("bit-tuning"));
    engine->edited("answer", "bad");
    const WizardContext before = engine->context();
    engine->pressed("next");
    EXPECT_EQ(engine->context(), before);
    expect_page(*engine, "Step 1 of 4", "Title a", "Next", false);
    engine->edited("answer", "hidden");
    engine->pressed("next");
    EXPECT_EQ(engine->context(), before);
    using Message = RecordingDialogs::Message;
    EXPECT_EQ(dialogs->messages(), (std::vector<Message>{
                                       {"Validation Error", "Please correct the following:",
                                        "- Answer a is bad\n- Answer a is still bad"},
                                       {"Validation Error", "Please correct the following:", ""},
                                   }));
}

TEST_F(WizardEnginePages, AConsumedEditStaysOutOfTheTextsAndTheDialogRereads) {
    auto engine = start(wizard::engine::new_wizard_context("bit-tuning"));
    const int before = notices;
    engine->edited("button", "");
    EXPECT_EQ(notices, before + 1);
    EXPECT_EQ(engine->context().data.at("a.pressed"), "yes");
    engine->edited("other", "text");
    EXPECT_EQ(notices, before + 2);
    // Only the page's own text is committed, never the consumed key.
    engine->pressed("next");
    EXPECT_FALSE(engine->context().data.contains("button"));
    EXPECT_EQ(engine->context().data.at("a.answer"), "");
}

TEST_F(WizardEnginePages, CancelAsksOnlyOnceSomethingIsCommitted) {
    {
        auto engine = start(wizard::engine::new_wizard_context("bit-tuning"));
        engine->edited("answer", "typed, not committed");
        engine->pressed("cancel");
        EXPECT_TRUE(engine->is_closed());
        EXPECT_EQ(dialogs->question_count(), 0U);
    }
    auto engine = start(wizard::engine::new_wizard_context("bit-tuning"));
    engine->edited("answer", "x");
    engine->pressed("next");
    engine->pressed("cancel");
    ASSERT_EQ(dialogs->question_count(), 1U);
    EXPECT_EQ(dialogs->question(0),
              (std::pair<std::string, std::string>{
                  "Discard wizard progress?",
                  "You can save your progress and return later, or discard all entered data."}));
    dialogs->answer(0, 2);
    EXPECT_FALSE(engine->is_closed());
    engine->pressed("cancel");
    dialogs->answer(1, 0);
    EXPECT_TRUE(engine->is_closed());
    const auto name = sessions::session_file_name(engine->context());
    ASSERT_TRUE(name);
    EXPECT_TRUE(std::filesystem::exists(folder / *name));
}

TEST_F(WizardEnginePages, DiscardKeepsTheSavedFileAndFinishDeletesIt) {
    auto engine = start(wizard::engine::new_wizard_context("bit-tuning"));
    engine->edited("answer", "x");
    engine->pressed("save-exit");
    ASSERT_TRUE(engine->is_closed());
    const auto saved = sessions::load_wizard_sessions(folder, "bit-tuning");
    ASSERT_EQ(saved.size(), 1U);
    const auto file = folder / *sessions::session_file_name(saved[0]);

    auto resumed = start(saved[0]);
    EXPECT_EQ(resumed->page().fields[0].value, "x");
    resumed->pressed("cancel");
    dialogs->answer(0, 1);
    EXPECT_TRUE(resumed->is_closed());
    EXPECT_TRUE(std::filesystem::exists(file));

    auto again = start(saved[0]);
    finish_error = "the server said no";
    // a, b, c and d: the fourth Next finishes.
    for (int i = 0; i < 4; ++i)
        again->pressed("next");
    EXPECT_EQ(dialogs->errors(), std::vector<std::string>{"the server said no"});
    expect_page(*again, "Step 4 of 4", "Title d", "Finish", true);
    EXPECT_TRUE(std::filesystem::exists(file));
    finish_error.clear();
    again->pressed("next");
    EXPECT_TRUE(again->is_closed());
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_EQ(finished.size(), 2U);
    EXPECT_EQ(finished[1].data.at("d.answer"), "");
}

TEST_F(WizardEnginePages, AFailedSaveKeepsTheWizardOpen) {
    std::filesystem::create_directories(folder.parent_path());
    { std::ofstream(folder) << "a file where the folder belongs"; }
    auto engine = start(wizard::engine::new_wizard_context("bit-tuning"));
    engine->pressed("save-exit");
    EXPECT_FALSE(engine->is_closed());
    ASSERT_EQ(dialogs->errors().size(), 1U);
    EXPECT_TRUE(dialogs->errors()[0].starts_with("Failed to save session: cannot create"))
        << dialogs->errors()[0];
    std::filesystem::remove(folder);
}

TEST_F(WizardEnginePages, NoStepThatAppliesLeavesTheEngineUnpositioned) {
    auto context = wizard::engine::new_wizard_context("bit-tuning");
    auto engine = WizardEngine::create(WizardSpec{.title = "Empty",
                                                  .steps = {},
                                                  .context = context,
                                                  .sessions_folder = folder,
                                                  .dialogs = dialogs,
                                                  .finish_action = {},
                                                  .close_action = {},
                                                  .library_executor = {},
                                                  .ui_executor = {}});
    const auto page = engine->page();
    EXPECT_EQ(page.step, "Step 1 of 0");
    EXPECT_EQ(page.title, "");
    EXPECT_EQ(page.next_text, "Finish");
    EXPECT_FALSE(page.previous_enabled);
    engine->pressed("next");
    engine->pressed("previous");
    EXPECT_FALSE(engine->is_closed());
    EXPECT_EQ(engine->title(), "Empty");
}

TEST_F(WizardEnginePages, ARefreshOutlivingItsEngineDoesNothing) {
    wizard::engine::WizardRefresh refresh;
    {
        auto engine = start(wizard::engine::new_wizard_context("bit-tuning"));
        refresh = wizard::engine::WizardRefresh(engine);
        const int before = notices;
        refresh();
        EXPECT_EQ(notices, before + 1);
        engine->closed();
    }
    refresh();
}

// The finish action on a thread of its own, the GUI executor pumped by
// hand.
class WizardEngineTest : public WizardEnginePages {
  protected:
    void TearDown() override {
        if (thread)
            lib_ui_kit::stop_task_thread(*thread);
        WizardEnginePages::TearDown();
    }

    std::shared_ptr<WizardEngine> start_threaded(std::function<FinishResult()> action) {
        auto spawned = lib_ui_kit::spawn_task_thread("velloran-wizard-test");
        EXPECT_TRUE(spawned);
        thread = *spawned;
        auto step = std::make_shared<FixtureStep>("only");
        steps = {step};
        auto engine = WizardEngine::create(WizardSpec{
            .title = "Threaded",
            .steps = {step},
            .context = wizard::engine::new_wizard_context("machine-setup"),
            .sessions_folder = folder,
            .dialogs = dialogs,
            .finish_action = [this,
                              action = std::move(action)](const WizardContext&) -> FinishResult {
                calls.fetch_add(1);
                return action();
            },
            .close_action = [this] { ++closes; },
            .library_executor = lib_ui_kit::background_executor(thread),
            .ui_executor = gui.executor()});
        engine->set_listener([this] { notices_seen.fetch_add(1); });
        return engine;
    }

    std::shared_ptr<lib_ui_kit::TaskThread> thread;
    ManualGui gui;
    std::atomic<int> calls{0};
    std::atomic<int> notices_seen{0};
};

TEST_F(WizardEngineTest, AWaitingFinishLeavesTheGuiFreeAndIgnoresPresses) {
    std::latch release(1);
    std::atomic<int> round{0};
    auto engine = start_threaded([&]() -> FinishResult {
        release.wait();
        if (round.fetch_add(1) == 0)
            return std::unexpected(std::string("library machine.created not observed within 30s"));
        return {};
    });
    engine->edited("answer", "ok");
    engine->pressed("next");
    ASSERT_TRUE(lib_service::testing::wait_until([&] { return calls.load() == 1; }));
    // The GUI thread goes on with other work while the action waits.
    bool other_ran = false;
    gui.executor()([&] { other_ran = true; });
    gui.pump();
    EXPECT_TRUE(other_ran);
    // Every press is ignored until the outcome is back.
    engine->pressed("next");
    engine->pressed("cancel");
    engine->pressed("save-exit");
    EXPECT_EQ(steps[0]->validated, 1);
    EXPECT_EQ(dialogs->question_count(), 0U);
    EXPECT_FALSE(engine->is_closed());

    release.count_down();
    ASSERT_TRUE(gui.pump_until([&] { return !dialogs->errors().empty(); }));
    EXPECT_EQ(dialogs->errors(),
              std::vector<std::string>{"library machine.created not observed within 30s"});
    EXPECT_FALSE(engine->is_closed());
    expect_page(*engine, "Step 1 of 1", "Title only", "Finish", false);

    engine->pressed("next");
    ASSERT_TRUE(gui.pump_until([&] { return engine->is_closed(); }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(engine->page().finished);
}

TEST_F(WizardEngineTest, RefreshesFromAnotherThreadReachTheListener) {
    auto engine = start_threaded([]() -> FinishResult { return {}; });
    const wizard::engine::WizardRefresh refresh(engine);
    const int before = notices_seen.load();
    std::vector<std::jthread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            for (int j = 0; j < 50; ++j)
                refresh();
        });
    workers.clear();
    EXPECT_EQ(notices_seen.load(), before + 200);
}

}  // namespace
}  // namespace velloran_ui_app::wizard_engine_test
