#pragma once
// What the shell's tests share: the built server started once per suite
// with HOME in a temporary folder, a logged window client of it, projects
// created by a second client, a tabs service on a hand-pumped GUI
// executor, and a view and dialogs that write down every call.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "lib_ui_kit/task_thread.hpp"
#include "session_support.hpp"
#include "test_client.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/projects.hpp"
#include "velloran_ui_app/controllers/session.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_app/services/tabs.hpp"
#include "velloran_ui_app/view.hpp"

namespace velloran_ui_app::shell_fixture {

namespace rest = velloran_client::rest;
namespace project = velloran_client::project;
namespace records = velloran_client::records;
using services::tabs::TabHandle;
using services::tabs::TabsService;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;
using velloran_ui_session::testing::ManualGui;
using velloran_ui_session::testing::RequestLog;

// Every view call as a line; the action states and undo states as given.
class RecordingView final : public view::UiView {
  public:
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    size_t count(const std::string& call) const {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), call));
    }
    std::optional<view::ActionStates> last_states() const {
        std::lock_guard lock(mutex_);
        return states_;
    }

    // What the tests read of a binding the view was given. The session is
    // held weakly: the session's undo listener holds this view, and the
    // window's view lets its binding go at the next bind.
    struct SeenBinding {
        std::weak_ptr<velloran_ui_session::handle::SessionHandle> session;
        std::weak_ptr<lib_ui_kit::Observable<selection::IdList>> selected_paths;
        std::weak_ptr<canvas::HiddenIds> hidden_ids;
        std::weak_ptr<canvas::CanvasModelState> state;
        std::optional<std::string> debug_region;
    };
    void bind_session(std::optional<canvas::CanvasBinding> binding) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(binding ? "bind_session" : "bind_session(none)");
        if (binding) {
            bindings_.push_back({binding->session, binding->selection.selected_paths,
                                 binding->hidden_ids, binding->state,
                                 binding->state->debug_region});
        }
    }
    // The bindings the view was given, in order.
    std::vector<SeenBinding> bindings() const {
        std::lock_guard lock(mutex_);
        return bindings_;
    }
    void show_undo_redo(const std::optional<view::UndoRedoState>& state) override {
        add(state ? "show_undo_redo" : "show_undo_redo(none)");
    }
    void set_pending_changes(uint64_t count) override {
        add("set_pending_changes(" + std::to_string(count) + ")");
    }
    void bind_task_status(std::shared_ptr<tasks::TaskStatusSource>) override {
        add("bind_task_status");
    }
    void before_bind(const selection::Selection&) override { add("before_bind"); }
    void after_bind() override { add("after_bind"); }
    void request_repaint() override { add("request_repaint"); }
    void request_redraw() override { add("request_repaint"); }
    void show_notice(std::string_view text) override { add("show_notice " + std::string(text)); }
    void refresh_machine(std::string_view) override { add("refresh_machine"); }
    void update_machine(std::string_view) override { add("refresh_machine"); }
    void apply_preferences(std::shared_ptr<prefs::Preferences>) override {
        add("apply_preferences");
    }
    void zoom_in() override { add("zoom_in"); }
    void zoom_out() override { add("zoom_out"); }
    void zoom_to_fit() override { add("zoom_to_fit"); }
    void reset_view() override { add("reset_view"); }
    std::optional<view::RenderingReport> rendering_report() override { return std::nullopt; }
    std::vector<view::WindowCapture> capture_windows() override { return {}; }
    void set_pick_request(view::PickRequestUpdate) override { add("set_pick_request"); }
    void show_action_states(view::ActionStates states) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("show_action_states");
        states_ = states;
    }
    void show_generation_buttons(std::string_view, uint8_t) override {
        add("show_generation_buttons");
    }
    void show_generation_panel(const generation::GenerationPanel&) override {
        add("show_generation_panel");
    }
    void shutdown() override { add("shutdown"); }

  private:
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::optional<view::ActionStates> states_;
    std::vector<SeenBinding> bindings_;
};

// The questions asked, the file dialogs opened and the errors shown; the
// test answers each by hand (each answer is called once).
class RecordingDialogs final : public services::dialogs::Dialogs {
  public:
    // Set before the first manager opens: keep each manager dialog open, as
    // the window does, until `drop_managers`.
    bool hold_managers = false;
    struct Question {
        std::string text;
        std::string informative;
        std::move_only_function<void(uint32_t)> answer;
    };
    struct Choice {
        std::string title;
        std::string text;
        std::string informative;
        std::vector<std::string> buttons;
        services::dialogs::ChoiceAnswer answer;
    };
    struct FileQuestion {
        std::string kind;  // "open" or "save"
        std::string title;
        std::optional<std::string> start_value;
        services::dialogs::FileFilter filter;
        services::dialogs::PathAnswer answer;
    };
    void ask_unsaved_changes(std::string_view text, std::string_view informative,
                             services::dialogs::UnsavedAnswer answer) override {
        std::lock_guard lock(mutex_);
        questions_.push_back({std::string(text), std::string(informative), std::move(answer)});
    }
    void ask_choice(std::string_view title, std::string_view text, std::string_view informative,
                    std::vector<std::string> buttons,
                    services::dialogs::ChoiceAnswer answer) override {
        std::lock_guard lock(mutex_);
        choices_.push_back({std::string(title), std::string(text), std::string(informative),
                            std::move(buttons), std::move(answer)});
    }
    void ask_open_file(std::string_view title, services::dialogs::FileFilter filter,
                       services::dialogs::PathAnswer answer) override {
        std::lock_guard lock(mutex_);
        files_.push_back(
            {"open", std::string(title), std::nullopt, std::move(filter), std::move(answer)});
    }
    void ask_open_file_filters(std::string_view title,
                               std::vector<services::dialogs::FileFilter> filters,
                               services::dialogs::PathAnswer answer) override {
        std::lock_guard lock(mutex_);
        filter_lists_.push_back(filters);
        files_.push_back(
            {"open", std::string(title), std::nullopt, filters.front(), std::move(answer)});
    }
    // The filters of each several-filter open dialog, in order.
    std::vector<std::vector<services::dialogs::FileFilter>> filter_lists() const {
        std::lock_guard lock(mutex_);
        return filter_lists_;
    }
    void show_about(services::dialogs::AboutDescription about,
                    services::dialogs::AboutPressed pressed) override {
        std::lock_guard lock(mutex_);
        abouts_.push_back(std::move(about));
        about_pressed_ = std::move(pressed);
    }
    bool is_about_showing() override {
        std::lock_guard lock(mutex_);
        return about_showing_;
    }
    void set_about_showing(bool showing) {
        std::lock_guard lock(mutex_);
        about_showing_ = showing;
    }
    std::vector<services::dialogs::AboutDescription> abouts() const {
        std::lock_guard lock(mutex_);
        return abouts_;
    }
    void press_about(const std::string& id) {
        services::dialogs::AboutPressed pressed;
        {
            std::lock_guard lock(mutex_);
            pressed = about_pressed_;
        }
        pressed(id);
    }
    std::optional<std::string> start_value(size_t i) const {
        std::lock_guard lock(mutex_);
        return files_.at(i).start_value;
    }
    void ask_save_file(std::string_view title, std::optional<std::string> start_value,
                       services::dialogs::FileFilter filter,
                       services::dialogs::PathAnswer answer) override {
        std::lock_guard lock(mutex_);
        files_.push_back({"save", std::string(title), std::move(start_value), std::move(filter),
                          std::move(answer)});
    }
    void show_error(std::string_view text) override {
        std::lock_guard lock(mutex_);
        errors_.emplace_back(text);
    }
    struct Message {
        std::string title;
        std::string text;
        std::string informative;
        friend bool operator==(const Message&, const Message&) = default;
    };
    void show_message(std::string_view title, std::string_view text,
                      std::string_view informative) override {
        std::lock_guard lock(mutex_);
        messages_.push_back({std::string(title), std::string(text), std::string(informative)});
    }
    std::vector<Message> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    void ask_form(services::dialogs::FormRequest request,
                  services::dialogs::FormAnswer answer) override {
        std::lock_guard lock(mutex_);
        forms_.push_back({std::move(request), std::move(answer)});
    }
    void open_pick(services::dialogs::PickRequest request,
                   services::dialogs::PickAnswer answer) override {
        std::lock_guard lock(mutex_);
        picks_.push_back({std::move(request), std::move(answer)});
    }
    // Held weakly unless `hold_managers` is set: a model that holds these
    // dialogs would otherwise never end.
    void open_manager(std::shared_ptr<services::dialogs::ManagerModel> model) override {
        std::lock_guard lock(mutex_);
        managers_.push_back(model);
        if (hold_managers)
            held_managers_.push_back(std::move(model));
    }
    // The models of the manager dialogs opened, in order (null once gone).
    std::vector<std::shared_ptr<services::dialogs::ManagerModel>> managers() const {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<services::dialogs::ManagerModel>> live;
        for (const auto& model : managers_)
            live.push_back(model.lock());
        return live;
    }
    // Closes every manager dialog held open.
    void drop_managers() {
        std::vector<std::shared_ptr<services::dialogs::ManagerModel>> dropped;
        std::lock_guard lock(mutex_);
        dropped.swap(held_managers_);
    }
    size_t form_count() const {
        std::lock_guard lock(mutex_);
        return forms_.size();
    }
    // The request of a form dialog (its rows builder shared).
    services::dialogs::FormRequest form(size_t i) const {
        std::lock_guard lock(mutex_);
        return forms_.at(i).request;
    }
    void answer_form(size_t i, std::optional<services::dialogs::FormValues> values) {
        services::dialogs::FormAnswer callback;
        {
            std::lock_guard lock(mutex_);
            callback = std::move(forms_.at(i).answer);
        }
        callback(std::move(values));
    }
    void show_wizard(std::shared_ptr<services::dialogs::WizardModel> model) override {
        std::lock_guard lock(mutex_);
        wizards_.push_back(std::move(model));
    }
    // The models of the wizards shown, in order.
    std::vector<std::shared_ptr<services::dialogs::WizardModel>> wizards() const {
        std::lock_guard lock(mutex_);
        return wizards_;
    }
    // Lets the wizards go, as their dialogs closing would (a wizard holds
    // this port).
    void clear_wizards() {
        std::vector<std::shared_ptr<services::dialogs::WizardModel>> wizards;
        {
            std::lock_guard lock(mutex_);
            wizards.swap(wizards_);
        }
    }
    size_t pick_count() const {
        std::lock_guard lock(mutex_);
        return picks_.size();
    }
    // A copy of a pick request (its row source shared).
    services::dialogs::PickRequest pick(size_t i) const {
        std::lock_guard lock(mutex_);
        return picks_.at(i).request;
    }
    void answer_pick(size_t i, std::optional<std::string> id) {
        services::dialogs::PickAnswer answer;
        {
            std::lock_guard lock(mutex_);
            answer = std::move(picks_.at(i).answer);
        }
        answer(std::move(id));
    }
    // The pick's answer released uncalled, as when its dialog is destroyed.
    void drop_pick(size_t i) {
        services::dialogs::PickAnswer answer;
        {
            std::lock_guard lock(mutex_);
            answer = std::move(picks_.at(i).answer);
        }
    }
    size_t question_count() const {
        std::lock_guard lock(mutex_);
        return questions_.size();
    }
    std::pair<std::string, std::string> question(size_t i) const {
        std::lock_guard lock(mutex_);
        return {questions_.at(i).text, questions_.at(i).informative};
    }
    // Answers the question once (the box calls back exactly once).
    void answer(size_t i, uint32_t choice) {
        std::move_only_function<void(uint32_t)> callback;
        {
            std::lock_guard lock(mutex_);
            callback = std::move(questions_.at(i).answer);
        }
        callback(choice);
    }
    size_t choice_count() const {
        std::lock_guard lock(mutex_);
        return choices_.size();
    }
    // Title, text, informative text and buttons of a choice question.
    std::tuple<std::string, std::string, std::string, std::vector<std::string>> choice(
        size_t i) const {
        std::lock_guard lock(mutex_);
        const Choice& c = choices_.at(i);
        return {c.title, c.text, c.informative, c.buttons};
    }
    void answer_choice(size_t i, std::optional<uint32_t> index) {
        services::dialogs::ChoiceAnswer callback;
        {
            std::lock_guard lock(mutex_);
            callback = std::move(choices_.at(i).answer);
        }
        callback(index);
    }
    size_t file_count() const {
        std::lock_guard lock(mutex_);
        return files_.size();
    }
    // Kind, title and the filter's name and patterns of a file dialog.
    std::tuple<std::string, std::string, std::string, std::vector<std::string>> file_dialog(
        size_t i) const {
        std::lock_guard lock(mutex_);
        const FileQuestion& f = files_.at(i);
        return {f.kind, f.title, f.filter.name, f.filter.patterns};
    }
    void answer_file(size_t i, std::optional<std::filesystem::path> path) {
        services::dialogs::PathAnswer callback;
        {
            std::lock_guard lock(mutex_);
            callback = std::move(files_.at(i).answer);
        }
        callback(std::move(path));
    }
    std::vector<std::string> errors() const {
        std::lock_guard lock(mutex_);
        return errors_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Question> questions_;
    std::vector<Choice> choices_;
    std::vector<FileQuestion> files_;
    std::vector<std::string> errors_;
    std::vector<Message> messages_;
    std::vector<std::vector<services::dialogs::FileFilter>> filter_lists_;
    std::vector<services::dialogs::AboutDescription> abouts_;
    services::dialogs::AboutPressed about_pressed_;
    bool about_showing_ = false;
    struct Form {
        services::dialogs::FormRequest request;
        services::dialogs::FormAnswer answer;
    };
    std::vector<Form> forms_;
    struct Pick {
        services::dialogs::PickRequest request;
        services::dialogs::PickAnswer answer;
    };
    std::vector<Pick> picks_;
    std::vector<std::weak_ptr<services::dialogs::ManagerModel>> managers_;
    std::vector<std::shared_ptr<services::dialogs::WizardModel>> wizards_;
    std::vector<std::shared_ptr<services::dialogs::ManagerModel>> held_managers_;
};

inline rest::OperationCreate pause(std::string name) {
    rest::OperationCreate create;
    create.type = "pause";
    create.name = std::move(name);
    return create;
}

class ShellServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = ServerProcess::start_server(VELLORAN_EXE); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        std::tie(client_, log_) = velloran_ui_session::testing::logged_client(base_url());
        tabs_ = TabsService::create(gui_.executor(), client_, std::nullopt);
    }
    void TearDown() override {
        // Sessions stop before the GUI queue their tasks go to.
        for (const TabHandle& tab : tabs_->tabs->items())
            tabs_->close_tab(tab);
        gui_.pump();
    }

    static std::string base_url() { return "http://127.0.0.1:" + std::to_string(server_->port()); }

    // A new project of a second client; its id.
    static std::string new_project(const std::string& name) {
        HttpClient http(server_->port());
        const auto created = http.post("/projects:new", Json{{"name", name}});
        EXPECT_EQ(created.status, 201u) << created.body;
        return created.json()["id"];
    }

    // A preset of the library's first flat end mill.
    static std::string library_mill_preset() {
        HttpClient http(server_->port());
        const auto tools = http.get("/tools");
        EXPECT_EQ(tools.status, 200u) << tools.body;
        for (const Json& tool : tools.json()) {
            if (tool["kind"] != "flat_endmill")
                continue;
            const auto presets = http.get("/tool_presets?tool_id=" + tool["id"].get<std::string>());
            if (presets.status == 200 && !presets.json().empty())
                return presets.json()[0]["id"];
        }
        ADD_FAILURE() << "no flat end mill preset in the library";
        return {};
    }

    // The ids of the projects the server holds open.
    std::vector<std::string> server_project_ids() const {
        auto projects = rest::fetch_open_projects(*client_);
        EXPECT_TRUE(projects) << velloran_client::fmt_client_error(projects.error());
        std::vector<std::string> ids;
        for (const auto& entry : projects.value_or(std::vector<records::ProjectSummaryDto>{}))
            ids.push_back(entry.id);
        return ids;
    }
    // Whether the server lets go of the project. Closing the tab's event
    // stream may reach the server after the release, and a project whose
    // last subscriber disconnected is held for the 30 s disconnect grace
    // (swept every 5 s).
    bool server_lets_go(const std::string& id) const {
        return lib_service::testing::wait_until([&] { return !server_holds(id); },
                                                std::chrono::seconds(60));
    }
    bool server_holds(const std::string& id) const {
        const auto ids = server_project_ids();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    // A tab of this window over a new project, released on close.
    TabHandle open_tab(const std::string& name) {
        const std::string id = new_project(name);
        auto replica = project::open_project_replica(client_, id, true);
        EXPECT_TRUE(replica) << velloran_client::fmt_client_error(replica.error());
        auto tab = tabs_->open_tab(std::move(*replica), std::nullopt);
        EXPECT_TRUE(tab) << tab.error();
        return *tab;
    }

    // Gives the tab's project unsaved changes and waits until the tab
    // shows them.
    void make_dirty(const TabHandle& tab) {
        const auto created = rest::create_operation(tab->session->core().replica, pause("Unsaved"));
        ASSERT_TRUE(created) << velloran_client::fmt_client_error(created.error());
        ASSERT_TRUE(gui_.pump_until([&] { return tab->modified->get(); }));
    }

    static std::unique_ptr<ServerProcess> server_;
    ManualGui gui_;
    std::shared_ptr<rest::ApiClient> client_;
    std::shared_ptr<RequestLog> log_;
    std::shared_ptr<TabsService> tabs_;
};

inline std::unique_ptr<ServerProcess> ShellServer::server_;

}  // namespace velloran_ui_app::shell_fixture
