// Closing every tab before quitting, against the built server: the last
// tab with unsaved changes is asked about first, one question at a time;
// clean tabs close last to first at the end, then both completions run.

#include "velloran_qt/close_events.hpp"

#include <gtest/gtest.h>

#include "shell_fixture.hpp"
#include "velloran_client/rest/setup.hpp"

namespace velloran_qt::close_events_test {
namespace {

using namespace velloran_ui_app::shell_fixture;
using velloran_ui_app::services::tabs::CloseDone;
using velloran_ui_app::services::tabs::ConfirmCloseHook;
using velloran_ui_app::services::tabs::TabHook;
using velloran_ui_app::services::tabs::TabHooks;

// Closings, questions and completions all append to the same list, so one comparison checks what
// happened and in which order across the three kinds.
class CloseAllTabsAgainstServer : public ShellServer {
  protected:
    void SetUp() override {
        ShellServer::SetUp();
        tabs_->update_hooks([this](TabHooks& hooks) {
            hooks.on_tab_closed = std::make_shared<const TabHook>(
                [this](const TabHandle& tab) { events_.push_back("closed " + tab->name->get()); });
            // The hook keeps `done` instead of calling it, so a question stays open until the test
            // calls answer(). That leaves room to check what has and has not happened in between.
            hooks.confirm_tab_close = std::make_shared<const ConfirmCloseHook>(
                [this](const TabHandle& tab, CloseDone done) {
                    events_.push_back("asked " + tab->name->get());
                    answers_.push_back(std::move(done));
                });
        });
    }

    // The two completions leave different words, so the expected lists also fix that the shell's
    // runs before the quit's.
    events::CloseCompletions completions() {
        return {
            std::make_shared<const std::function<void()>>([this] { events_.push_back("shell"); }),
            std::make_shared<const std::function<void()>>([this] { events_.push_back("quit"); })};
    }
    // Renaming is how these tests make a tab dirty. The new name is awaited on the tab itself,
    // because the events are recorded under that name: without the wait a list could read "asked
    // B" instead of "asked B2".
    void rename(const TabHandle& tab, const std::string& name) {
        const auto renamed = tab->session->rename(name);
        ASSERT_TRUE(renamed) << velloran_client::fmt_client_error(renamed.error());
        ASSERT_TRUE(gui_.pump_until([&] { return tab->name->get() == name; }));
    }
    // `i` counts questions in the order they were asked, and at() throws if that question never
    // came. The callback is moved out before it is called because the call can ask the next
    // question, which appends to answers_ and may move its elements.
    void answer(size_t i, bool proceed) {
        CloseDone done = std::move(answers_.at(i));
        done(proceed);
    }
    size_t listed() const { return tabs_->tabs->len(); }

    std::vector<std::string> events_;
    std::vector<CloseDone> answers_;
};

TEST_F(CloseAllTabsAgainstServer, OneQuestionForTheOneDirtyTabThenEveryTabAndBothCompletions) {
    // Both passes share one server and one fixture, so the records are emptied at the start of
    // each.
    for (const bool proceed : {true, false}) {
        SCOPED_TRACE(proceed ? "closed" : "cancelled");
        events_.clear();
        answers_.clear();
        open_tab("A");
        const TabHandle middle = open_tab("B");
        open_tab("C");
        rename(middle, "B2");

        events::close_all_tabs(tabs_, completions());
        EXPECT_EQ(events_, std::vector<std::string>{"asked B2"});
        EXPECT_EQ(listed(), 3u) << "nothing closes while the question is open";

        answer(0, proceed);
        if (proceed) {
            // B2 is dirty and goes first although it is the middle tab. The clean ones follow from
            // the end of the list: C, then A.
            EXPECT_EQ(events_, (std::vector<std::string>{"asked B2", "closed B2", "closed C",
                                                         "closed A", "shell", "quit"}));
            EXPECT_EQ(listed(), 0u);
        } else {
            EXPECT_EQ(events_, std::vector<std::string>{"asked B2"});
            EXPECT_EQ(listed(), 3u);
            // A cancel leaves all three tabs open, so this pass closes them itself.
            for (const TabHandle& tab : tabs_->tabs->items())
                tabs_->close_tab(tab);
        }
    }
}

TEST_F(CloseAllTabsAgainstServer, TheLastDirtyTabIsAskedFirstAndACancelStopsTheRest) {
    const TabHandle first = open_tab("A");
    const TabHandle last = open_tab("B");
    rename(first, "A2");
    rename(last, "B2");
    events::close_all_tabs(tabs_, completions());
    EXPECT_EQ(events_, std::vector<std::string>{"asked B2"});
    answer(0, true);
    // Answering the first question closes B2 and asks about A2 within the same call, with no
    // pumping between. The second question therefore sits at index 1.
    EXPECT_EQ(events_, (std::vector<std::string>{"asked B2", "closed B2", "asked A2"}));
    answer(1, false);
    EXPECT_EQ(events_, (std::vector<std::string>{"asked B2", "closed B2", "asked A2"}));
    ASSERT_EQ(listed(), 1u);
    EXPECT_EQ(tabs_->tabs->items()[0]->id, first->id);
}

TEST_F(CloseAllTabsAgainstServer, WithoutTabsTheCompletionsRunAtOnce) {
    events::close_all_tabs(tabs_, completions());
    EXPECT_EQ(events_, (std::vector<std::string>{"shell", "quit"}));
}

TEST_F(CloseAllTabsAgainstServer, ATabSavedMeanwhileClosesWithoutAQuestion) {
    const TabHandle saved = open_tab("A");
    open_tab("B");
    rename(saved, "A2");
    const auto file = server_->home() / "saved-meanwhile.vlrn";
    // The project is saved by a direct request, not through the tab, so the tab learns of it only
    // through its replica.
    ASSERT_TRUE(velloran_client::rest::post_save_project(*client_, saved->session->project_id(),
                                                         file.string(), true));
    // The dirty mark is read from the local replica, which catches up some time after the save.
    // Closing earlier could still ask about A2.
    ASSERT_TRUE(lib_service::testing::wait_until([&] {
        return !velloran_client::project::replica_project(*saved->session->core().replica.core)
                    .dirty;
    }));
    events::close_all_tabs(tabs_, completions());
    EXPECT_EQ(events_, (std::vector<std::string>{"closed B", "closed A2", "shell", "quit"}));
}

TEST_F(CloseAllTabsAgainstServer, WithoutAHookDirtyTabsCloseLikeTheOthers) {
    // Only the question hook is taken away. on_tab_closed stays, so the closings are still
    // recorded.
    tabs_->update_hooks([](TabHooks& hooks) { hooks.confirm_tab_close.reset(); });
    const TabHandle dirty = open_tab("A");
    open_tab("B");
    rename(dirty, "A2");
    events::close_all_tabs(tabs_, completions());
    // Dirty tabs still go before clean ones without the hook: purely last to first would give B
    // before A2.
    EXPECT_EQ(events_, (std::vector<std::string>{"closed A2", "closed B", "shell", "quit"}));
}

}  // namespace
}  // namespace velloran_qt::close_events_test
