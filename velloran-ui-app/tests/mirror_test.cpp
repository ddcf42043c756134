// The mirror of the server's open projects, with a second client opening,
// changing and closing projects beside the window.

#include <gtest/gtest.h>

#include "replica_support.hpp"
#include "shell_fixture.hpp"
#include "velloran_client/open_projects/open_projects.hpp"
#include "velloran_ui_app/services/mirror.hpp"

namespace velloran_ui_app::mirror_test {
namespace {

using namespace shell_fixture;
using services::mirror::ProjectsMirror;
using velloran_client::open_projects::OpenProjectsReplica;

// The ids of the created events, heard after the mirror has heard them.
class CreatedEvents final : public velloran_client::open_projects::OpenProjectsListener {
  public:
    void on_projects(const std::vector<records::ProjectSummaryDto>&) override {}
    void on_project_created(const records::ProjectSummaryDto& project) override {
        std::lock_guard lock(mutex_);
        ids_.push_back(project.id);
    }
    void on_project_renamed(const records::ProjectSummaryDto&) override {}
    void on_project_closed(const std::string&) override {}
    bool heard(const std::string& id) const {
        std::lock_guard lock(mutex_);
        return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> ids_;
};

class MirrorAgainstServer : public ShellServer {
  protected:
    void SetUp() override {
        ShellServer::SetUp();
        mirror_ = std::make_shared<ProjectsMirror>(tabs_, gui_.executor());
        auto replica = OpenProjectsReplica::start(client_);
        ASSERT_TRUE(replica) << velloran_client::fmt_client_error(replica.error());
        open_projects_ = std::move(*replica);
        open_projects_->add_listener(mirror_);
        open_projects_->add_listener(created_);
    }
    void TearDown() override {
        open_projects_->stop();
        ShellServer::TearDown();
    }

    size_t tabs_of(const std::string& project_id) const {
        size_t n = 0;
        for (const auto& tab : tabs_->tabs->items())
            n += tab->session->project_id() == project_id;
        return n;
    }
    std::optional<records::ProjectSummaryDto> summary_of(const std::string& project_id) const {
        for (const auto& project : open_projects_->snapshot()) {
            if (project.id == project_id)
                return project;
        }
        return std::nullopt;
    }

    std::shared_ptr<ProjectsMirror> mirror_;
    std::shared_ptr<CreatedEvents> created_ = std::make_shared<CreatedEvents>();
    std::unique_ptr<OpenProjectsReplica> open_projects_;
};

TEST_F(MirrorAgainstServer, AProjectOpenedElsewhereGainsOneTab) {
    const std::string id = new_project("Elsewhere");
    ASSERT_TRUE(gui_.pump_until([&] { return tabs_of(id) == 1; }));
    const TabHandle tab = *tabs_->find_tab(id);
    EXPECT_EQ(tabs_->active->get(), tab);
    EXPECT_TRUE(gui_.pump_until([&] { return tab->name->get() == "Elsewhere"; }));

    // A second created event, and the list and rename events, open nothing.
    const auto summary = summary_of(id);
    ASSERT_TRUE(summary);
    mirror_->on_project_created(*summary);
    mirror_->on_project_renamed(*summary);
    mirror_->on_projects(open_projects_->snapshot());
    gui_.pump();
    EXPECT_EQ(tabs_of(id), 1u);
    EXPECT_EQ(tabs_->tabs->len(), 1u);

    // Closing the mirrored tab here leaves the project to its owner.
    tabs_->close_tab(tab);
    EXPECT_TRUE(tab->session->is_closed());
    EXPECT_TRUE(server_holds(id));
}

TEST_F(MirrorAgainstServer, AClosedProjectTakesItsCleanTabAndLeavesADirtyOne) {
    velloran_client::project::testing::LogLines warnings(
        {std::string(services::tabs::kLogTarget), std::string(services::mirror::kLogTarget)});
    lib_base::log::set_sink(
        std::shared_ptr<lib_base::log::Sink>(&warnings, [](lib_base::log::Sink*) {}),
        lib_base::log::Level::Warn);

    const std::string clean = new_project("Clean");
    const std::string dirty = new_project("Dirty");
    ASSERT_TRUE(gui_.pump_until([&] { return tabs_of(clean) == 1 && tabs_of(dirty) == 1; }));
    const TabHandle dirty_tab = *tabs_->find_tab(dirty);
    make_dirty(dirty_tab);

    // The second client lets both go. The server keeps a project open while
    // this window's replica subscribes to it, so its closed event is
    // delivered here as the open-projects replica would deliver it.
    HttpClient http(server_->port());
    ASSERT_EQ(http.post("/projects/" + clean + ":close").status, 204u);
    ASSERT_EQ(http.post("/projects/" + dirty + ":close").status, 204u);
    mirror_->on_project_closed(clean);
    gui_.pump();
    EXPECT_EQ(tabs_of(clean), 0u);
    EXPECT_EQ(tabs_->active->get(), dirty_tab);

    mirror_->on_project_closed(dirty);
    gui_.pump();
    const std::string warning =
        "WARN the server reported project " + dirty +
        " closed while this window holds unsaved changes; keeping the tab so no work is lost";
    EXPECT_EQ(tabs_of(dirty), 1u);
    EXPECT_FALSE(dirty_tab->session->is_closed());
    lib_base::log::set_sink(nullptr, lib_base::log::Level::Info);
    EXPECT_EQ(warnings.lines(), std::vector<std::string>{warning});
    // A closed event for a project without a tab is ignored.
    mirror_->on_project_closed(clean);
    gui_.pump();
    EXPECT_EQ(tabs_->tabs->len(), 1u);
}

TEST_F(MirrorAgainstServer, ClosingAnOwnTabClosesTheProjectOnTheServer) {
    const TabHandle tab = open_tab("Own");
    const std::string id = tab->session->project_id();
    // The window's own project is announced too: the mirror's task for it
    // is queued once the listener after it has heard the event, and keeps
    // the one tab.
    ASSERT_TRUE(gui_.pump_until([&] { return created_->heard(id); }));
    gui_.pump();
    EXPECT_EQ(tabs_of(id), 1u);
    tabs_->close_tab(tab);
    EXPECT_TRUE(server_lets_go(id));
}

TEST(Mirror, NoServerClientLogsOneWarningAndOpensNothing) {
    ManualGui gui;
    const auto tabs = TabsService::create(gui.executor(), nullptr, std::nullopt);
    velloran_client::project::testing::LogLines warnings(
        {std::string(services::mirror::kLogTarget)});
    lib_base::log::set_sink(
        std::shared_ptr<lib_base::log::Sink>(&warnings, [](lib_base::log::Sink*) {}),
        lib_base::log::Level::Warn);
    records::ProjectSummaryDto summary;
    summary.id = "p_1";
    services::mirror::mirror_project(*tabs, summary);
    services::mirror::close_mirrored_tab(*tabs, "p_1");
    lib_base::log::set_sink(nullptr, lib_base::log::Level::Info);
    EXPECT_EQ(warnings.lines(),
              std::vector<std::string>{
                  "WARN cannot follow project p_1: the Velloran server is not running"});
    EXPECT_EQ(tabs->tabs->len(), 0u);
}

}  // namespace
}  // namespace velloran_ui_app::mirror_test
