// The operation commands and the dialog editors against the built server,
// answered by a recording dialog host: the operations an "op:" action
// makes, the pick it waits for, duplicates, preset assignment, part layers,
// keep-outs, dogbones and waste areas, each seen in the tab's replica.

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell_fixture.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_client/rest/toolpaths.hpp"
#include "velloran_ui_app/controllers/editors.hpp"
#include "velloran_ui_app/controllers/keep_out.hpp"
#include "velloran_ui_app/controllers/operations.hpp"
#include "velloran_ui_app/controllers/preset_picker.hpp"
#include "velloran_ui_app/controllers/session.hpp"
#include "velloran_ui_app/controllers/waste.hpp"
#include "velloran_ui_app/properties/dogbones.hpp"
#include "velloran_ui_app/properties/helpers.hpp"

namespace velloran_ui_app::editors_server_test {
namespace {

using namespace shell_fixture;
using controllers::operations::OperationCommands;
using services::dialogs::FormValues;

// Three 10 mm squares side by side, then a 60 mm rectangle round two
// smaller ones.
constexpr std::string_view kSquaresSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="200mm" height="100mm" viewBox="0 0 200 100">)"
    R"(<rect x="0" y="0" width="10" height="10"/>)"
    R"(<rect x="20" y="0" width="10" height="10"/>)"
    R"(<rect x="40" y="0" width="10" height="10"/></svg>)";
// A drawing with a single path, for tests that need one target or a path with no others beside it.
constexpr std::string_view kOneSquareSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="100mm" viewBox="0 0 100 100">)"
    R"(<rect x="10" y="10" width="30" height="30"/></svg>)";
// The outer rectangle spans x 100 to 160 and y 0 to 40; the squares, at x 110 to 120 and 130 to
// 140 and y 10 to 20, lie wholly within it and apart from each other.
constexpr std::string_view kNestedSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="200mm" height="100mm" viewBox="0 0 200 100">)"
    R"(<rect x="100" y="0" width="60" height="40"/>)"
    R"(<rect x="110" y="10" width="10" height="10"/>)"
    R"(<rect x="130" y="10" width="10" height="10"/></svg>)";

// Answers the chosen creation request (counted from when it is armed) with
// the server's kind of refusal; every other request goes through.
class RefusingTransport final : public rest::HttpTransport {
  public:
    // The origin must be the prefix of every request's URL, since execute cuts off that many
    // characters without comparing them.
    explicit RefusingTransport(std::shared_ptr<const rest::HttpTransport> inner, std::string origin)
        : inner_(std::move(inner)), origin_(std::move(origin)) {}
    std::expected<rest::HttpResponse, std::string> execute(
        const rest::PreparedRequest& request) const override {
        const std::string path = request.url.substr(origin_.size());
        // The count goes up only for a POST whose path ends in "/operations", because && stops
        // before the increment otherwise; a ":duplicate" request is therefore not counted. After
        // refuse_creation(2) the first creation counts 1 and passes, the second counts 2 and is
        // refused, the third counts 3 and passes. Unarmed, the count starts at 1 and so doesn't
        // match the initial 0.
        if (request.method == "POST" && path.ends_with("/operations") &&
            ++creates_ == refused_.load()) {
            // The refusal is an ordinary HTTP response, not a transport error, so the client reads
            // code and message from the body as it would for a real one. They come back in the
            // error box as "validation_failed: refused by the test".
            rest::HttpResponse refusal;
            refusal.status = 422;
            refusal.body = R"({"code":"validation_failed","message":"refused by the test"})";
            return refusal;
        }
        return inner_->execute(request);
    }
    // Refuses the n-th creation from now.
    void refuse_creation(int n) {
        // Count and target are two separate atomics, so arm this while no creation is under way.
        // The failing-target test does it with the pick still open, before the answer sends
        // anything.
        creates_ = 0;
        refused_ = n;
    }

  private:
    const std::shared_ptr<const rest::HttpTransport> inner_;
    const std::string origin_;
    // Mutable because execute is const yet has to count; atomic because requests can come from
    // more than one thread.
    mutable std::atomic<int> creates_{0};
    std::atomic<int> refused_{0};
};

// Opens one tab on the test server and hands its session and selection to the slots the commands
// read. Writes go to the server and are checked in the tab's replica, so tests pump the GUI loop
// until the expected state appears rather than reading it straight after a call.
class EditorsAgainstServer : public ShellServer {
  protected:
    void SetUp() override {
        ShellServer::SetUp();
        // Before the tab opens, so no thread reads the transport yet.
        refusing_ = std::make_shared<RefusingTransport>(client_->transport, client_->origin);
        client_->transport = refusing_;
        tab_ = open_tab("Editors");
        ASSERT_TRUE(tab_);
        session_ = tab_->session;
        // The commands receive only the two slots, not the session or the selection, so both must
        // be filled before any command runs.
        active_->set_session(session_);
        slot_->set(tab_->selection);
        // The sink captures this and takes the lock that status_lines() also takes, so lines can
        // be added and read from different threads.
        status_->set_sink([this](std::string_view text) {
            std::lock_guard lock(status_mutex_);
            status_lines_.emplace_back(text);
        });
        preset_ = library_mill_preset();
    }
    void TearDown() override {
        // The slots are emptied first so that they stop handing out the session and selection,
        // then the session and the tab are let go, and the server comes down last, after its
        // users.
        active_->set_session(nullptr);
        slot_->set(std::nullopt);
        session_.reset();
        tab_.reset();
        ShellServer::TearDown();
    }

    // Imports the drawing as one part; its path ids, once the tab shows the
    // part and has the paths' geometry.
    std::pair<std::string, std::vector<std::string>> import(std::string_view svg) {
        auto part = rest::import_part(session_->core().replica, rest::kImportSvg,
                                      rest::ImportSource::content(std::string(svg)));
        // A gtest ASSERT can't be used in a function that returns a value, so a failure is
        // recorded here and an empty pair returned. Callers that assert on the number of paths
        // then stop there.
        EXPECT_TRUE(part) << velloran_client::fmt_client_error(part.error());
        if (!part)
            return {};
        std::vector<std::string> ids;
        for (const records::PathDto& path : part->paths)
            ids.push_back(path.id);
        // The import call returns before the tab is sure to show the part. Waiting for the path
        // segments as well matters to tests that work with the paths' shapes, such as the one on
        // nested paths.
        EXPECT_TRUE(gui_.pump_until([&] {
            const auto parts = session_->parts->items();
            const bool shown = std::ranges::any_of(
                parts, [&](const auto& p) { return p.part.id == part->part.id; });
            return shown && std::ranges::all_of(ids, [&](const std::string& id) {
                       return session_->cached_path_segments(id).has_value();
                   });
        }));
        return {part->part.id, ids};
    }

    OperationCommands commands() {
        // Each call builds a new struct round the same shared objects. The creating flag in
        // particular is shared, which is how a second action sees that the first one's pick is
        // still open. The picker has no library here, because the recording dialogs are answered
        // directly with a preset id.
        return OperationCommands{.active = active_,
                                 .selection = slot_,
                                 .dialogs = dialogs_,
                                 .status = status_,
                                 .operation_types = types_,
                                 .picker = {.library = nullptr,
                                            .shelf = nullptr,
                                            .operation_types = types_,
                                            .add_tool = {}},
                                 .creating = creating_};
    }
    controllers::editors::EditorContext editors() {
        return {.active = active_, .selection = slot_, .dialogs = dialogs_};
    }

    // Reads the tab's replica, not the server, so a change just sent may not show until the loop
    // has been pumped.
    std::vector<records::OperationDto> operations() const { return session_->operations->items(); }
    std::vector<std::string> status_lines() const {
        std::lock_guard lock(status_mutex_);
        return status_lines_;
    }
    // Gives nullopt while the replica doesn't show the part, so wait conditions can call it at any
    // time and test the result first.
    std::optional<records::PartStateDto> part(const std::string& id) const {
        for (const records::PartStateDto& p : session_->parts->items())
            if (p.part.id == id)
                return p;
        return std::nullopt;
    }

    // A pause operation made by hand; its id.
    std::string pause_operation(std::string name) {
        // Pauses need no path or preset, which lets the duplicate test do without a drawing. On
        // failure the id is empty and the failure is already recorded.
        auto made = session_->create_operation(pause(std::move(name)));
        EXPECT_TRUE(made) << velloran_client::fmt_client_error(made.error());
        return made ? made->id : std::string();
    }

    std::shared_ptr<RefusingTransport> refusing_;
    TabHandle tab_;
    std::shared_ptr<velloran_ui_session::handle::SessionHandle> session_;
    std::shared_ptr<services::tabs::ActiveSessionSlot> active_ =
        std::make_shared<services::tabs::ActiveSessionSlot>("Velloran");
    std::shared_ptr<selection::SelectionSlot> slot_ = std::make_shared<selection::SelectionSlot>();
    // Keeps the picks, forms and errors in the order they were opened. Tests answer by index, so
    // the index counts every dialog of that kind since the test began, answered ones included.
    std::shared_ptr<RecordingDialogs> dialogs_ = std::make_shared<RecordingDialogs>();
    std::shared_ptr<services::status::StatusSink> status_ =
        std::make_shared<services::status::StatusSink>();
    std::shared_ptr<controllers::session::OperationTypes> types_ =
        std::make_shared<controllers::session::OperationTypes>();
    // Set while a creation waits for its pick or is being carried out. It has to fall back to
    // false on each way out (made, cancelled, dialog lost, refused), or the next action would do
    // nothing.
    std::shared_ptr<std::atomic<bool>> creating_ = std::make_shared<std::atomic<bool>>(false);
    std::string preset_;
    mutable std::mutex status_mutex_;
    std::vector<std::string> status_lines_;
};

TEST_F(EditorsAgainstServer, PocketOnThreeSquaresMakesThreeInSelectionOrderAndSelectsTheLast) {
    const auto [part_id, paths] = import(kSquaresSvg);
    ASSERT_EQ(paths.size(), 3u);
    // Third, first, second: an order that differs from the drawing's, so a result sorted by the
    // drawing would fail the comparison below.
    const std::vector<std::string> order{paths[2], paths[0], paths[1]};
    tab_->selection.select_paths(order);

    controllers::operations::add_operation_of_kind(commands(), "Pocket");
    ASSERT_TRUE(gui_.pump_until([&] { return dialogs_->pick_count() == 1; }));
    const auto pick = dialogs_->pick(0);
    EXPECT_EQ(pick.title, "Select Tool Preset - Pocket");
    EXPECT_EQ(pick.prompt, "Select a tool preset for the Pocket operation:");
    // A second action while the pick is open does nothing.
    controllers::operations::add_operation_of_kind(commands(), "Pocket");
    // Lets a second pick appear if one had been queued; without the pump the count would still be
    // 1 whatever the second action did.
    gui_.pump();
    EXPECT_EQ(dialogs_->pick_count(), 1u);

    dialogs_->answer_pick(0, preset_);
    // Waits for the status line too, since it may come after the third operation shows in the
    // replica.
    ASSERT_TRUE(
        gui_.pump_until([&] { return operations().size() == 3 && !status_lines().empty(); }));
    const auto made = operations();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(made[i].type, "pocket");
        EXPECT_EQ(made[i].tool_preset_id, preset_);
        ASSERT_TRUE(made[i].edge);
        // One operation per path, in the order of selection. The squares lie side by side and none
        // contains another, so no operation gets islands.
        EXPECT_EQ(made[i].edge->path_id, order[i]);
        EXPECT_EQ(made[i].edge->part_id, part_id);
        EXPECT_TRUE(made[i].islands.empty());
    }
    EXPECT_EQ(tab_->selection.selected_operations->get(), (std::vector<std::string>{made[2].id}));
    EXPECT_EQ(status_lines(), (std::vector<std::string>{"Created Pocket operation"}));
    EXPECT_TRUE(dialogs_->errors().empty());
    EXPECT_FALSE(creating_->load());
}

TEST_F(EditorsAgainstServer, NestedPathsMakeOneOperationWithIslandsAndAClearOutsideKindResolves) {
    auto [part_id, paths] = import(kNestedSvg);
    ASSERT_EQ(paths.size(), 3u);
    // The rectangle round the other two first, then the other two as the
    // drawing has them.
    const auto width = [&](const std::string& id) {
        // Entries 0 and 2 of the box are the left and right edges: the outer rectangle gives 160 -
        // 100 = 60, either square 10.
        const auto box = controllers::operations::path_box(*session_->cached_path_segments(id));
        return box[2] - box[0];
    };
    // Sorted widest first, giving widths 60, 10, 10. The sort must be stable so that the two equal
    // squares keep the drawing's order.
    std::ranges::stable_sort(paths,
                             [&](const auto& a, const auto& b) { return width(a) > width(b); });
    // The outer path is put in the middle of the selection, so it can become the edge only through
    // its shape and not by coming first.
    tab_->selection.select_paths({paths[1], paths[0], paths[2]});
    // Written with a space and in lower case, while the chords use "ClearOutside"; the type of the
    // operation made is "clear_outside".
    controllers::operations::add_operation_of_kind(commands(), "clear outside");
    ASSERT_TRUE(gui_.pump_until([&] { return dialogs_->pick_count() == 1; }));
    dialogs_->answer_pick(0, preset_);
    ASSERT_TRUE(gui_.pump_until([&] { return operations().size() == 1; }));
    const records::OperationDto made = operations()[0];
    EXPECT_EQ(made.type, "clear_outside");
    ASSERT_TRUE(made.edge);
    EXPECT_EQ(made.edge->path_id, paths[0]);
    // The islands keep the order of selection once the outer path is taken out.
    EXPECT_EQ(made.islands,
              (std::vector<records::PathRefDto>{{part_id, paths[1]}, {part_id, paths[2]}}));
}

TEST_F(EditorsAgainstServer, ACancelledOrLostPickCreatesNothingAndTheNextActionWorks) {
    const auto [part_id, paths] = import(kSquaresSvg);
    tab_->selection.select_paths({paths[0]});
    const auto act = [&] { controllers::operations::add_operation_of_kind(commands(), "Pocket"); };
    act();
    ASSERT_TRUE(gui_.pump_until([&] { return dialogs_->pick_count() == 1; }));
    // A cancelled pick arrives as an answer holding nullopt, unlike the dropped one below, whose
    // callback is destroyed without being called. Both must free the creating flag, and the next
    // pick opening is the proof.
    dialogs_->answer_pick(0, std::nullopt);
    act();
    ASSERT_TRUE(gui_.pump_until([&] { return dialogs_->pick_count() == 2; }));
    // The dialog destroyed without an answer (the window closing).
    dialogs_->drop_pick(1);
    // Checked without a pump: the flag has to fall as soon as the unanswered dialog is gone.
    EXPECT_FALSE(creating_->load());
    act();
    ASSERT_TRUE(gui_.pump_until([&] { return dialogs_->pick_count() == 3; }));
    dialogs_->answer_pick(2, preset_);
    ASSERT_TRUE(gui_.pump_until([&] { return operations().size() == 1; }));
    // One line after three actions, so the cancelled and the dropped pick reported nothing.
    EXPECT_EQ(status_lines(), (std::vector<std::string>{"Created Pocket operation"}));

    act();
    // The selection is emptied after the action but before its pick has been waited for, and the
    // pick must open all the same.
    tab_->selection.select_paths({});
    ASSERT_TRUE(gui_.pump_until([&] { return dialogs_->pick_count() == 4; }));
    dialogs_->answer_pick(3, std::nullopt);
    // An unknown kind is reported in an error box that repeats the name as it was given, and the
    // operation made earlier stays the only one.
    controllers::operations::add_operation_of_kind(commands(), "Helix Drill");
    ASSERT_TRUE(gui_.pump_until([&] { return dialogs_->errors().size() == 1; }));
    EXPECT_EQ(dialogs_->errors()[0], "Unknown operation type: Helix Drill");
    EXPECT_EQ(operations().size(), 1u);
}

TEST_F(EditorsAgainstServer, AFailingSecondTargetLeavesTheFirstAndChangesNoSelection) {
    const auto [part_id, paths] = import(kSquaresSvg);
    tab_->selection.select_paths({paths[0], paths[1], paths[2]});
    controllers::operations::add_operation_of_kind(commands(), "Pocket");
    ASSERT_TRUE(gui_.pump_until([&] { return dialogs_->pick_count() == 1; }));
    // Armed only now, so counting starts with the creations this answer sends: paths[0] counts 1
    // and passes, paths[1] counts 2 and is refused.
    refusing_->refuse_creation(2);
    dialogs_->answer_pick(0, preset_);
    ASSERT_TRUE(gui_.pump_until([&] { return dialogs_->errors().size() == 1; }))
        << operations().size() << " operations";
    EXPECT_EQ(dialogs_->errors()[0],
              "Could not create operation: validation_failed: refused by the test");
    // The error box can be up before the replica shows the first operation, so that is waited for
    // as well. Only the second request is refused, so a third one would have passed and left two
    // operations; finding one shows that the run ends at the refusal.
    ASSERT_TRUE(gui_.pump_until([&] { return operations().size() == 1; }));
    gui_.pump();
    const auto made = operations();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].edge->path_id, paths[0]);
    // Although one operation was made, it is neither selected nor announced: both happen only when
    // every target succeeds.
    EXPECT_TRUE(tab_->selection.selected_operations->get().empty());
    EXPECT_TRUE(status_lines().empty());
    EXPECT_FALSE(creating_->load());
}

TEST_F(EditorsAgainstServer, DuplicatingThreeOperationsSendsThreeCopiesInOrder) {
    const std::vector<std::string> ids{pause_operation("One"), pause_operation("Two"),
                                       pause_operation("Three")};
    ASSERT_TRUE(gui_.pump_until([&] { return operations().size() == 3; }));
    // Selected as third, first, second, so the requests must follow the selection and not the
    // order of creation.
    tab_->selection.select_operations({ids[2], ids[0], ids[1]});
    // Marks the end of the request log, so that only requests sent by the duplicate command are
    // looked at below.
    const size_t from = log_->size();
    controllers::operations::duplicate_selected_operations(commands());
    // Six operations are the three originals and their copies. A status line is written for each
    // copy, so three of them mean that every copy has been reported.
    ASSERT_TRUE(
        gui_.pump_until([&] { return operations().size() == 6 && status_lines().size() == 3; }));
    std::vector<std::string> posts;
    for (const std::string& line : log_->since(from))
        if (line.ends_with(":duplicate"))
            posts.push_back(line);
    const std::string base = "POST /projects/" + session_->project_id() + "/operations/";
    EXPECT_EQ(posts,
              (std::vector<std::string>{base + ids[2] + ":duplicate", base + ids[0] + ":duplicate",
                                        base + ids[1] + ":duplicate"}));
    EXPECT_EQ(status_lines(), std::vector<std::string>(3, "Duplicated operation"));
}

TEST_F(EditorsAgainstServer, TheChosenPresetIsWrittenToEveryTargetOperation) {
    const auto [part_id, paths] = import(kSquaresSvg);
    std::vector<std::string> ids;
    for (size_t i = 0; i < 2; ++i) {
        rest::OperationCreate pocket;
        pocket.type = "pocket";
        pocket.name = "Pocket";
        // Made with an edge but no preset, so a preset found later can only come from the
        // assignment.
        pocket.edge = records::PathRefDto{part_id, paths[i]};
        auto made = session_->create_operation(pocket);
        ASSERT_TRUE(made) << velloran_client::fmt_client_error(made.error());
        ids.push_back(made->id);
    }
    // assign_tool_preset returns the callback that takes the pick's answer. Calling it at once
    // with the preset tests the writing without opening a dialog.
    controllers::preset_picker::assign_tool_preset(ids, session_)(preset_);
    ASSERT_TRUE(gui_.pump_until([&] {
        const auto ops = operations();
        return ops.size() == 2 && std::ranges::all_of(ops, [&](const auto& op) {
                   return op.tool_preset_id == preset_;
               });
    }));
}

// On every shipped machine with a spindle the pocket's picker offers only
// presets that machine runs: each one offered, written to the pocket, is
// judged by the server's checks with no speed warning; where the library
// holds none the machine can run, the picker says so and names the machine.
TEST_F(EditorsAgainstServer, ThePickerOffersOnlyPresetsEachShippedMachineCanRun) {
    const auto [part_id, paths] = import(kOneSquareSvg);
    rest::OperationCreate create;
    create.type = "pocket";
    create.name = "Pocket";
    create.edge = records::PathRefDto{part_id, paths.at(0)};
    const auto pocket = session_->create_operation(create);
    ASSERT_TRUE(pocket) << velloran_client::fmt_client_error(pocket.error());
    auto types = rest::fetch_operation_types(*client_, session_->project_id());
    ASSERT_TRUE(types) << velloran_client::fmt_client_error(types.error());
    // The picker reads the operation types through this shared holder, so it must be filled before
    // the first request is built.
    types_->set(std::move(*types));
    // This test needs the real library, unlike those that use commands() with none. The replica it
    // starts is closed again at the end of the test.
    auto library = velloran_client::library::start_library_replica(client_);
    ASSERT_TRUE(library) << velloran_client::fmt_client_error(library.error());
    const controllers::preset_picker::PickerSources sources{
        .library = *library, .shelf = nullptr, .operation_types = types_, .add_tool = {}};
    const auto machines = velloran_client::library::library_snapshot(*(*library)->core())->machines;

    size_t offered_total = 0;
    size_t machines_walked = 0;
    for (const records::MachineDto& machine : machines) {
        if (!machine.supports_spindle)
            continue;
        SCOPED_TRACE(machine.name);
        ++machines_walked;
        ASSERT_TRUE(session_->set_machine(machine.id));
        // The pick request is built from the session, so the replica must show the new machine
        // first; otherwise the offer could still be the previous machine's.
        ASSERT_TRUE(
            gui_.pump_until([&] { return session_->project->get().machine_id == machine.id; }));
        const services::dialogs::PickRequest request =
            controllers::preset_picker::preset_pick_request_for(sources, *session_, "pocket");
        // The library's offer, not what the pocket already uses (the
        // preset of the machine before).
        std::vector<std::string> offered;
        std::vector<std::string> headings;
        // The rows form one flat list in which a heading comes before its choices, so the last
        // heading seen names the group a choice belongs to. A heading must therefore precede the
        // first choice, as back() on an empty vector is undefined.
        for (const services::dialogs::PickItem& row : request.source("")) {
            if (row.kind == services::dialogs::PickKind::Heading)
                headings.push_back(row.text);
            else if (row.kind == services::dialogs::PickKind::Choice &&
                     headings.back() != controllers::preset_picker::kInThisProject)
                offered.push_back(row.id);
        }
        // The project's own group says nothing about the library, so its heading is removed before
        // the headings are searched for the library's message.
        std::erase(headings, std::string(controllers::preset_picker::kInThisProject));
        if (offered.empty()) {
            ASSERT_FALSE(headings.empty());
            // The speed is written out in the expected text, so this branch suits only a machine
            // limited to 7500 RPM; the check on max_rpm below makes that explicit if the shipped
            // machines change.
            EXPECT_NE(std::ranges::find(headings, "No library preset runs on " + machine.name +
                                                      " (up to 7,500 RPM)."),
                      headings.end())
                << ::testing::PrintToString(headings);
            EXPECT_EQ(machine.max_rpm, 7500) << "only the VMC runs none of them";
            continue;
        }
        for (const std::string& preset : offered) {
            SCOPED_TRACE(preset);
            ++offered_total;
            // Each preset replaces the one before on the same pocket, so the report that follows
            // judges exactly one preset on one machine.
            ASSERT_TRUE(session_->set_operation_tool_preset({pocket->id}, preset));
            const auto report = rest::validate_toolpaths(*client_, session_->project_id());
            ASSERT_TRUE(report) << velloran_client::fmt_client_error(report.error());
            // Other issues may be reported without failing the test; only messages containing "RPM
            // (" count as speed warnings.
            for (const records::ValidationIssueDto& issue : report->issues)
                EXPECT_EQ(issue.message.find("RPM ("), std::string::npos) << issue.message;
        }
    }
    // Not vacuous: the shipped routers have presets to offer.
    EXPECT_GT(machines_walked, 3u);
    // Both totals guard the loops above, which would pass without checking a single preset if no
    // machine had a spindle or every offer were empty.
    EXPECT_GT(offered_total, 10u);
    velloran_client::library::close_library_replica(**library);
}

TEST_F(EditorsAgainstServer, TransformAndFlipLayersAreAddedToTheSelectedPart) {
    const auto [part_id, paths] = import(kSquaresSvg);
    tab_->selection.select_part(part_id);
    controllers::editors::open_transform_editor(editors());
    ASSERT_EQ(dialogs_->form_count(), 1u);
    // Starts from the values the form opened with and changes two, so the answer holds every field
    // the editor reads.
    FormValues values = dialogs_->form(0).values;
    values["translate_x"] = "5";
    values["rotation"] = "90";
    dialogs_->answer_form(0, values);
    // The flip's answer is given straight to its callback, so no second form is opened. It follows
    // the transform's answer, and the chain must hold the two layers in that order.
    controllers::editors::add_flip_answered(part_id,
                                            session_)(FormValues{{"axis", "Across Y axis"}});
    ASSERT_TRUE(gui_.pump_until([&] {
        const auto p = part(part_id);
        return p && properties::part_modifier_chain(p->part).size() == 2;
    }));
    const auto chain = properties::part_modifier_chain(part(part_id)->part);
    EXPECT_EQ(chain[0].type, "transform");
    EXPECT_EQ(chain[0].translate_x, 5.0);
    EXPECT_EQ(chain[0].rotation, 90.0);
    EXPECT_EQ(chain[1].type, "flip");
    // The form's wording "Across Y axis" has to arrive as the Y axis value.
    EXPECT_EQ(chain[1].axis, records::FlipAxis::Y);
}

// A user's inf or nan is refused in an error box and never sent: the one
// layer the server holds is the later, readable answer.
TEST_F(EditorsAgainstServer, ATransformOfInfOrNanIsRefusedAndNotSent) {
    const auto [part_id, paths] = import(kSquaresSvg);
    tab_->selection.select_part(part_id);
    const struct Answer {
        const char* key;
        const char* text;
        const char* error;
    } answers[] = {
        {"translate_x", "inf",
         R"(The transform was not added: Translate X must be a finite number, got "inf")"},
        {"rotation", "nan",
         R"(The transform was not added: Rotation must be a finite number, got "nan")"},
        {"translate_y", "7", nullptr},
    };
    // Every round opens its own form, so form i belongs to answer i. The readable answer comes
    // last and gives the test something to wait for.
    for (size_t i = 0; i < std::size(answers); ++i) {
        controllers::editors::open_transform_editor(editors());
        ASSERT_EQ(dialogs_->form_count(), i + 1);
        FormValues values = dialogs_->form(i).values;
        values[answers[i].key] = answers[i].text;
        dialogs_->answer_form(i, values);
    }
    ASSERT_TRUE(gui_.pump_until([&] {
        const auto p = part(part_id);
        return p && !properties::part_modifier_chain(p->part).empty();
    }));
    // Each message names the field by its label, not its key, and quotes the text as typed. The
    // null error of the third answer is not part of the comparison.
    EXPECT_EQ(dialogs_->errors(), (std::vector<std::string>{answers[0].error, answers[1].error}));
    const auto chain = properties::part_modifier_chain(part(part_id)->part);
    ASSERT_EQ(chain.size(), 1u);
    // Fields the user left alone keep the form's 0, so nothing of the two refused answers carried
    // over into this layer.
    EXPECT_EQ(chain[0].translate_x, 0.0);
    EXPECT_EQ(chain[0].translate_y, 7.0);
    EXPECT_EQ(chain[0].rotation, 0.0);
}

TEST_F(EditorsAgainstServer, AKeepOutIsAppendedAndARefusalIsShown) {
    controllers::keep_out::open_keep_out_editor(editors());
    ASSERT_EQ(dialogs_->form_count(), 1u);
    // Sends the form back unchanged, so the checks below also pin its defaults: a rectangle named
    // Clamp with x1 at 20.
    dialogs_->answer_form(0, dialogs_->form(0).values);
    ASSERT_TRUE(gui_.pump_until([&] { return session_->project->get().keep_outs.size() == 1; }));
    const records::KeepOutDto kept = session_->project->get().keep_outs[0];
    EXPECT_EQ(kept.name, "Clamp");
    EXPECT_EQ(kept.shape, "RECTANGLE");
    EXPECT_EQ(kept.x1, 20);

    controllers::keep_out::open_keep_out_editor(editors());
    FormValues values = dialogs_->form(1).values;
    // A margin of -1 reads as a number, so it gets past the check for finite numbers that stops
    // "inf" further down, and is refused later.
    values["keep_out.margin"] = "-1";
    dialogs_->answer_form(1, values);
    ASSERT_TRUE(gui_.pump_until([&] { return dialogs_->errors().size() == 1; }));
    EXPECT_TRUE(dialogs_->errors()[0].starts_with("The keep-out was not kept: "))
        << dialogs_->errors()[0];
    // Longer than the prefix alone, which shows that a reason follows it without fixing its
    // wording.
    EXPECT_GT(dialogs_->errors()[0].size(), std::string("The keep-out was not kept: ").size());
    EXPECT_EQ(session_->project->get().keep_outs.size(), 1u);

    // A number that does not read is refused before anything is sent.
    controllers::keep_out::open_keep_out_editor(editors());
    values = dialogs_->form(2).values;
    values["keep_out.top"] = "inf";
    dialogs_->answer_form(2, values);
    // Asserted without pumping, since the refusal must be there as soon as the form is answered.
    // The pump afterwards gives a wrongly sent keep-out a chance to show.
    ASSERT_EQ(dialogs_->errors().size(), 2u);
    EXPECT_EQ(dialogs_->errors()[1],
              R"(The keep-out was not kept: Top must be a finite number, got "inf")");
    gui_.pump();
    EXPECT_EQ(session_->project->get().keep_outs.size(), 1u);
}

TEST_F(EditorsAgainstServer, ADogboneGoesOnEverySelectedPathOfEveryPart) {
    const auto first = import(kSquaresSvg);
    const auto second = import(kSquaresSvg);
    // One selection across two parts: the second square of the first import and the third of the
    // other. Both imports use the same drawing, so the ids and not the shapes tell the paths
    // apart.
    tab_->selection.select_paths({first.second[1], second.second[2]});
    controllers::editors::open_dogbone_editor(editors());
    ASSERT_EQ(dialogs_->form_count(), 1u);
    dialogs_->answer_form(0, dialogs_->form(0).values);
    // Gives an empty list while the part or path isn't in the replica, so the wait below simply
    // goes on instead of reading through an empty optional.
    const auto dogbones_of = [&](const std::string& part_id, const std::string& path_id) {
        const auto p = part(part_id);
        for (const records::PathDto& path : p ? p->paths : std::vector<records::PathDto>{})
            if (path.id == path_id)
                return properties::path_dogbone_entries(path);
        return std::vector<records::PathModifierDto>{};
    };
    ASSERT_TRUE(gui_.pump_until([&] {
        return dogbones_of(first.first, first.second[1]).size() == 1 &&
               dogbones_of(second.first, second.second[2]).size() == 1;
    }));
    const records::PathModifierDto added = dogbones_of(first.first, first.second[1])[0];
    // The form was answered unchanged, so the long wall style and the diameter of 3.175 are its
    // defaults.
    EXPECT_EQ(added.style, records::DogboneStyle::LongWall);
    EXPECT_EQ(added.diameter, 3.175);
    // A path in the same part that wasn't selected must stay as it was.
    EXPECT_TRUE(dogbones_of(first.first, first.second[0]).empty());
}

TEST_F(EditorsAgainstServer, AWasteAreaOfOnePathIsMarkedOutsideAndUnmarked) {
    // Only a path with every other path inside it can keep its outside.
    const auto [part_id, paths] = import(kOneSquareSvg);
    ASSERT_EQ(paths.size(), 1u);
    tab_->selection.select_paths({paths[0]});
    controllers::waste::mark_selection_as_waste(editors());
    ASSERT_EQ(dialogs_->form_count(), 1u);
    // The user enters the depth as a positive number; the area stores it as a Z level below zero,
    // so "6" becomes end_depth -6. "Outside" likewise becomes "OUTSIDE".
    dialogs_->answer_form(0, FormValues{{"waste.depth", "6"}, {"waste.side", "Outside"}});
    ASSERT_TRUE(gui_.pump_until([&] { return session_->project->get().waste_areas.size() == 1; }))
        << testing::PrintToString(dialogs_->errors());
    // Compares the whole record, so any field not named here must still hold its default.
    EXPECT_EQ(session_->project->get().waste_areas[0],
              (records::WasteAreaDto{.path_ids = {paths[0]}, .end_depth = -6, .side = "OUTSIDE"}));
    // Works from the selection, still the same path, and needs no form to be answered.
    controllers::waste::unmark_selection_as_waste(editors());
    ASSERT_TRUE(gui_.pump_until([&] { return session_->project->get().waste_areas.empty(); }));
}

}  // namespace
}  // namespace velloran_ui_app::editors_server_test
