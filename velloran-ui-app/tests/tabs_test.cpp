// The open project tabs against the built server: ids, activation on
// close, closing once, and the close request with and without the hook.

#include <gtest/gtest.h>

#include "shell_fixture.hpp"

namespace velloran_ui_app::tabs_test {
namespace {

using namespace shell_fixture;
using services::tabs::CloseDone;
using services::tabs::ConfirmCloseHook;
using services::tabs::TabHook;
using services::tabs::TabListChange;

// Adds an activation log to the shell fixture, and readers that turn the active tab and the tab
// list into plain ids, so that tests compare numbers instead of handles.
class TabsAgainstServer : public ShellServer {
  protected:
    // Counts the activation hook's calls from now on.
    void count_activations() {
        // The lambda assigns one member and leaves the other hooks as they are. Activations from
        // before this call, such as those made by opening tabs, leave no entry in activated_.
        tabs_->update_hooks([&](services::tabs::TabHooks& hooks) {
            hooks.on_tab_activated = std::make_shared<const TabHook>(
                [this](const TabHandle& tab) { activated_.push_back(tab->id); });
        });
    }
    std::optional<uint64_t> active_id() const {
        const auto active = tabs_->active->get();
        // An empty optional and a null handle both count as no active tab, and the id is read
        // after both checks have passed.
        return active && *active ? std::optional((*active)->id) : std::nullopt;
    }
    std::vector<uint64_t> listed_ids() const {
        // Keeps the order of the list, so comparing the result checks positions as well as
        // membership.
        std::vector<uint64_t> ids;
        for (const auto& tab : tabs_->tabs->items())
            ids.push_back(tab->id);
        return ids;
    }

    std::vector<uint64_t> activated_;
};

TEST_F(TabsAgainstServer, ClosingATabActivatesTheOneThatTookItsPlace) {
    // Rows name tabs by their position in the order of opening, because the ids themselves run on
    // from one row to the next.
    struct Case {
        const char* name;
        int open;
        // Made active before the close; -1 leaves the last opened active.
        int activate;
        int close;
        // Positions in the opened order; none: no tab active.
        std::optional<int> active_after;
        std::vector<int> left;
        bool activation_hook;
    };
    // In the first row tabs 0, 1 and 2 are open and 1 is active; closing 1 leaves {0, 2}, tab 2
    // moves into its place and becomes active. In the second row nothing follows the closed tab,
    // so the new last one, 1, is activated.
    const Case cases[] = {
        {"the active middle tab", 3, 1, 1, 2, {0, 2}, true},
        {"the active last tab", 3, -1, 2, 1, {0, 1}, true},
        {"a tab that is not active", 3, -1, 0, 2, {1, 2}, false},
        {"the only tab", 1, -1, 0, std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TabHandle> opened;
        for (int i = 0; i < c.open; ++i)
            opened.push_back(open_tab("Tab " + std::to_string(i)));
        // The row's positions index into opened, so a short list has to end the test here.
        ASSERT_EQ(opened.size(), static_cast<size_t>(c.open));
        for (size_t i = 1; i < opened.size(); ++i)
            EXPECT_EQ(opened[i]->id, opened[i - 1]->id + 1);
        // Opening a tab also activates it, which is what a row with activate -1 relies on.
        EXPECT_EQ(active_id(), opened.back()->id);
        if (c.activate >= 0)
            tabs_->activate_tab(opened[static_cast<size_t>(c.activate)]);

        // Installed after the opens and the optional activation, so the count below covers the
        // close alone.
        count_activations();
        tabs_->close_tab(opened[static_cast<size_t>(c.close)]);
        std::vector<uint64_t> left;
        for (int i : c.left)
            left.push_back(opened[static_cast<size_t>(i)]->id);
        EXPECT_EQ(listed_ids(), left);
        if (c.active_after) {
            EXPECT_EQ(active_id(), opened[static_cast<size_t>(*c.active_after)]->id);
        } else {
            EXPECT_FALSE(tabs_->active->get().has_value());
        }
        // One call when the close handed the active place to another tab; none when the closed tab
        // was not active or no tab was left.
        EXPECT_EQ(activated_.size(), c.activation_hook ? 1u : 0u);
        EXPECT_TRUE(opened[static_cast<size_t>(c.close)]->session->is_closed());

        // The next row compares the whole tab list, so the tabs this row left open have to be gone
        // before it starts.
        TearDown();
        // Cleared after the teardown, so an activation during it is not counted for the next row.
        // With the hook reset as well, the next row's opens go unrecorded.
        activated_.clear();
        tabs_->update_hooks([](auto& hooks) { hooks.on_tab_activated.reset(); });
    }
}

TEST_F(TabsAgainstServer, TheFirstTabOfARunIsNumberOne) {
    // Each test runs in a process of its own under CTest; run together,
    // an earlier test has opened tabs already.
    const TabHandle first = open_tab("First");
    const TabHandle second = open_tab("Second");
    // The absolute id can be checked just when this is the single test of the process; the
    // relative checks hold either way.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) {
        EXPECT_EQ(first->id, 1u);
    }
    EXPECT_EQ(second->id, first->id + 1);
    tabs_->close_tab(first);
    // A closed tab's id is not handed out again: with first 1 and second 2, closing the first and
    // opening another gives 3, not 1.
    EXPECT_EQ(open_tab("Third")->id, first->id + 2);
}

TEST_F(TabsAgainstServer, ActivatingTheActiveTabChangesNothing) {
    const TabHandle tab = open_tab("Only");
    std::vector<std::optional<TabHandle>> notified;
    // Subscribed after the open, so that activation is not in the list. The test also relies on
    // subscribe not replaying the current value.
    const auto id =
        tabs_->active->subscribe([&](const auto& active) { notified.push_back(active); });
    count_activations();
    tabs_->activate_tab(tab);
    EXPECT_TRUE(notified.empty());
    EXPECT_TRUE(activated_.empty());
    tabs_->active->unsubscribe(id);
}

TEST_F(TabsAgainstServer, ClosingTwiceClosesOnce) {
    const TabHandle tab = open_tab("Twice");
    const std::string project_id = tab->session->project_id();
    int closed = 0;
    std::vector<TabListChange> changes;
    // The subscription starts after the open, so the list's change for adding the tab is not among
    // those counted.
    const auto id =
        tabs_->tabs->subscribe([&](const TabListChange& change) { changes.push_back(change); });
    tabs_->update_hooks([&](services::tabs::TabHooks& hooks) {
        hooks.on_tab_closed = std::make_shared<const TabHook>([&](const TabHandle&) { ++closed; });
    });
    tabs_->close_tab(tab);
    // The handle is still valid but its tab is no longer listed, so this call must neither run the
    // hook nor announce a change.
    tabs_->close_tab(tab);
    EXPECT_EQ(closed, 1);
    ASSERT_EQ(changes.size(), 1u);
    // The tab was the only one open, so it is removed from position 0.
    EXPECT_EQ(changes[0], TabListChange::removed(0));
    tabs_->tabs->unsubscribe(id);
    tabs_->update_hooks([](auto& hooks) { hooks.on_tab_closed.reset(); });
    EXPECT_TRUE(tab->session->is_closed());
    // The window opened it, so closing the tab released it on the server.
    EXPECT_TRUE(server_lets_go(project_id));
}

TEST_F(TabsAgainstServer, TheCloseRequestAsksOnlyForUnsavedWork) {
    // Keeps the answers instead of giving them, so the test plays the user and decides later
    // whether each close goes ahead.
    std::vector<CloseDone> asked;
    tabs_->update_hooks([&](services::tabs::TabHooks& hooks) {
        hooks.confirm_tab_close = std::make_shared<const ConfirmCloseHook>(
            [&](const TabHandle&, CloseDone done) { asked.push_back(std::move(done)); });
    });

    const TabHandle clean = open_tab("Clean");
    tabs_->request_close_tab(clean);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(clean->session->is_closed());

    const TabHandle dirty = open_tab("Dirty");
    make_dirty(dirty);
    tabs_->request_close_tab(dirty);
    ASSERT_EQ(asked.size(), 1u);
    // The answer is called as an rvalue, as something used up by one call. False keeps the tab
    // open and listed.
    std::move(asked[0])(false);
    EXPECT_FALSE(dirty->session->is_closed());
    EXPECT_EQ(listed_ids(), std::vector<uint64_t>{dirty->id});
    // The kept tab's session still follows the server.
    const auto more = rest::create_operation(dirty->session->core().replica, pause("More"));
    ASSERT_TRUE(more) << velloran_client::fmt_client_error(more.error());
    // The session's list is updated by work queued for the GUI, so the queue is pumped until the
    // new operation shows.
    EXPECT_TRUE(gui_.pump_until([&] { return dirty->session->operations->len() == 2; }));

    tabs_->request_close_tab(dirty);
    // A refused close leaves nothing pending: the same tab is asked about again, with a new answer
    // to give.
    ASSERT_EQ(asked.size(), 2u);
    std::move(asked[1])(true);
    EXPECT_TRUE(dirty->session->is_closed());
    EXPECT_TRUE(listed_ids().empty());

    // Unsaved work with no hook set closes at once.
    tabs_->update_hooks([](auto& hooks) { hooks.confirm_tab_close.reset(); });
    const TabHandle unasked = open_tab("Unasked");
    make_dirty(unasked);
    tabs_->request_close_tab(unasked);
    EXPECT_TRUE(unasked->session->is_closed());
}

TEST_F(TabsAgainstServer, LookupsAndTheActiveSession) {
    const TabHandle tab = open_tab("Found");
    EXPECT_EQ(tabs_->find_tab(tab->session->project_id()), tab);
    EXPECT_FALSE(tabs_->find_tab("no-such-project").has_value());
    EXPECT_EQ(tab->name->get(), "Found");

    services::tabs::ActiveSessionSlot slot("Velloran");
    EXPECT_EQ(services::tabs::active_session(slot).error(), "no project is open");
    slot.set_session(tab->session);
    EXPECT_EQ(services::tabs::active_session(slot).value(), tab->session);

    // A service without a client can still be created; the missing server comes back as an error
    // value when the client is asked for.
    const auto no_server = TabsService::create(gui_.executor(), nullptr, std::nullopt);
    EXPECT_EQ(no_server->api_client().error(), "the Velloran server is not running");
    EXPECT_EQ(tabs_->api_client().value(), client_);
}

}  // namespace
}  // namespace velloran_ui_app::tabs_test
