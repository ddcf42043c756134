/*
 * Maps the names raised by menus, shortcuts and buttons to the code that runs them, through one
 * constant table. A row's handler works either on the action context or on the window's own state;
 * action tries the window rows first and leaves the rest to dispatch_action, which also accepts
 * names made of the operation prefix and a kind. Checks at compile time keep the names distinct
 * and apart from that prefix. The lookups at the end read the same table, so what a menu shows and
 * what runs cannot drift apart.
 */
#include "velloran_qt/dispatch.hpp"

#include <fmt/format.h>

#include <QImage>
#include <QKeySequence>
#include <chrono>
#include <fstream>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "lib_base/fatal.hpp"
#include "lib_base/log.hpp"
#include "velloran_qt/actions.hpp"
#include "velloran_qt/bridge.hpp"
#include "velloran_qt/canvas/project_layers.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_qt/close_events.hpp"
#include "velloran_qt/dialogs.hpp"
#include "velloran_qt/preferences_dialog.hpp"
#include "velloran_qt/window_view.hpp"
#include "velloran_ui_app/bug_report/outbox_dialog.hpp"
#include "velloran_ui_app/controllers/editors.hpp"
#include "velloran_ui_app/controllers/file_actions.hpp"
#include "velloran_ui_app/controllers/handler/gcode.hpp"
#include "velloran_ui_app/controllers/handler/import.hpp"
#include "velloran_ui_app/controllers/handler/svg.hpp"
#include "velloran_ui_app/controllers/help_actions.hpp"
#include "velloran_ui_app/controllers/library/machine_manager.hpp"
#include "velloran_ui_app/controllers/library/manager.hpp"
#include "velloran_ui_app/controllers/library/project_presets.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "velloran_ui_app/controllers/operations.hpp"
#include "velloran_ui_app/controllers/recent_files.hpp"
#include "velloran_ui_app/controllers/waste.hpp"
#include "velloran_ui_app/controllers/wizards/initial_setup.hpp"
#include "velloran_ui_app/controllers/wizards/machine_setup.hpp"
#include "velloran_ui_app/controllers/wizards/tuning.hpp"
#include "velloran_ui_app/generation/issue_list.hpp"
#include "velloran_ui_app/tree/commands.hpp"
#include "velloran_ui_app/tree/session_tasks.hpp"
#include "velloran_ui_app/view_requests.hpp"

namespace velloran_qt::events {
namespace {

namespace editors = velloran_ui_app::controllers::editors;
namespace file_actions = velloran_ui_app::controllers::file_actions;
namespace operations = velloran_ui_app::controllers::operations;
namespace waste = velloran_ui_app::controllers::waste;
namespace tree_controller = velloran_ui_app::tree::controller;
using velloran_ui_app::controllers::main::MainController;
using velloran_ui_app::view::UiView;

// Completes the sentence "Could not write rendering report: ", so it starts in lower case.
constexpr std::string_view kNotDrawing = "the canvas is not drawing.";

// The result is null while no view is bound, so callers test it before use.
std::shared_ptr<UiView> bound_view(const MainController& controller) {
    return controller.view->get();
}

// Unix time in whole milliseconds; a clock before 1970 reads 0.
uint64_t unix_millis() {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // Without the test a negative count would wrap to an enormous unsigned number.
    return since.count() < 0 ? 0 : static_cast<uint64_t>(since.count());
}

// Collects the view's report, writes it to a folder of its own and tells the user where it went.
// Every failure ends in an error dialog.
void report_rendering_error(const ActionContext& context) {
    std::shared_ptr<UiView> view = bound_view(*context.controller);
    std::optional<velloran_ui_app::view::RenderingReport> report;
    if (view)
        report = view->rendering_report();
    // A missing view and a view that has no report to give end in the same message.
    if (!report) {
        context.dialogs->show_error("Could not write rendering report: " +
                                    std::string(kNotDrawing));
        return;
    }
    // The time in the name keeps reports apart: at 1700000000000 ms the folder is
    // render-1700000000000.
    const std::filesystem::path folder =
        context.controller->render_reports / ("render-" + std::to_string(unix_millis()));
    auto written = write_rendering_report(folder, *report);
    if (!written) {
        lib_base::log::error(kActionsTarget, "failed to write rendering report: {}",
                             written.error());
        context.dialogs->show_error("Could not write rendering report: " + written.error());
        return;
    }
    lib_base::log::info(kActionsTarget, "wrote rendering report to {}", folder.string());
    context.dialogs->show_information("Report Rendering Error", "Rendering report written",
                                      "Rendering report written to:\n" + folder.string());
}

// The display toggles: one flag flipped, the other two kept.
template <uint8_t ui::DisplayToggles::*flag>
void flip_display_toggle(const WindowState& window) {
    // The flags are copied under the mutex and applied after it is released, so the view is not
    // called with the mutex held.
    ui::DisplayToggles toggles;
    {
        std::lock_guard lock(window.toggles->mutex);
        toggles = window.toggles->value;
    }
    // The template argument chooses the member. A value other than 0 counts as on and becomes 0.
    toggles.*flag = toggles.*flag != 0 ? 0 : 1;
    window.view->apply_display_toggles(toggles);
}

// The side views. Nothing changes, nothing is redrawn and nobody is told
// when the pair is what the canvas holds.
void change_side_view(const WindowState& window, bool flip_view_back,
                      std::optional<uint8_t> shown_sides) {
    // Both values are read under one lock so that they belong together. The lock ends before
    // set_canvas_side_view, which is handed the canvas state itself.
    bool view_back = false;
    uint8_t sides = 0;
    {
        auto content = window.canvas->lock();
        view_back = content->view.view_back;
        sides = content->view.side_choice;
    }
    if (flip_view_back)
        view_back = !view_back;
    // An absent choice keeps the current one: with sides at 3, "view-back" flips the viewpoint and
    // passes 3 again, while "sides-front" keeps the viewpoint and passes 1.
    canvas::set_canvas_side_view(window.canvas, view_back, shown_sides.value_or(sides));
}

// "view-back" is honoured whether or not the project is two-sided.
void flip_view_back(const WindowState& window) {
    change_side_view(window, true, std::nullopt);
}

// The choice is a template argument because a table row holds a plain function pointer, which
// cannot carry a captured value.
template <uint8_t sides>
void show_sides(const WindowState& window) {
    change_side_view(window, false, sides);
}

// Each wizard opens over the window's launch context; nothing opens
// without the window's dialogs.
template <void (*open)(const velloran_ui_app::wizard::WizardLaunchContext&)>
void open_wizard(const ActionContext& context) {
    // The opener is a template argument, so each wizard row gets its own function with the same
    // null check.
    if (context.controller->wizard_launch)
        open(*context.controller->wizard_launch);
}

// Documentation and About need the file actions' dialogs.
void open_documentation(const ActionContext& context) {
    MainController& controller = *context.controller;
    // Without dialogs the action does nothing, as there would be nowhere to show a result.
    if (const auto& dialogs = controller.files->tasks->dialogs)
        velloran_ui_app::controllers::help_actions::open_documentation(controller.opener, *dialogs);
}

void show_about(const ActionContext& context) {
    MainController& controller = *context.controller;
    if (const auto& dialogs = controller.files->tasks->dialogs)
        velloran_ui_app::controllers::help_actions::about_action(controller.release_check,
                                                                 *dialogs);
}

void show_issues(const ActionContext& context) {
    MainController& controller = *context.controller;
    // No active project gives a null session, which the condition below treats like a missing
    // panel.
    const std::shared_ptr<velloran_ui_session::handle::SessionHandle> session =
        controller.active ? controller.active->session() : nullptr;
    // Issues and operations are both read at the moment of the press, so the list shows the state
    // as it is then.
    if (controller.generation.bar && session && context.dialogs)
        context.dialogs->open_pick_dialog(
            velloran_ui_app::generation::issue_list_request(
                controller.generation.bar->panel().issues, session->operations->items()),
            velloran_ui_app::generation::select_issue_operation(controller.tree->selection_slot));
}

namespace wizards = velloran_ui_app::controllers::wizards;
namespace library = velloran_ui_app::controllers::library;
namespace file_handlers = velloran_ui_app::controllers::handler;
using actions::Action;
using actions::Handler;
using actions::kNoKey;
using actions::WindowHandler;
// A name that no menu shows.
constexpr std::string_view kNoText;

// Every named action of the window. The handlers are written in place, one
// row each (the "+" turns a lambda into a plain function pointer); the
// rows of the menus come in the menus' order, then the names that only a
// button raises.
constexpr Action kActions[] = {
    // File.
    {"new", "New Project", QKeySequence::New,
     +[](const ActionContext& c) { file_actions::start_new_project(*c.controller->files); }},
    {"open", "Open...", QKeySequence::Open,
     +[](const ActionContext& c) {
         const auto& files = c.controller->files;
         // The dialog only asks; opening the chosen file is left to the closure, which is given
         // the shared files object.
         if (const auto& dialogs = files->tasks->dialogs)
             dialogs->ask_open_file(file_actions::kOpenProjectTitle,
                                    file_actions::project_file_filter(),
                                    file_actions::open_file_closure(files));
     }},
    {"clear-recent", "Clear Recent Files", kNoKey,
     +[](const ActionContext& c) {
         velloran_ui_app::controllers::file::clear_recent_files(*c.controller->files);
     }},
    {"save", "Save", QKeySequence::Save,
     +[](const ActionContext& c) { file_actions::save_current_project(*c.controller->files); }},
    {"save-as", "Save As...", "Ctrl+Shift+S",
     +[](const ActionContext& c) {
         // The completion is deliberately empty: nothing follows a plain "save as", whether or not
         // it succeeded.
         file_actions::ask_save_project_as(c.controller->files->tasks, [](bool) {});
     }},
    {"import", "Import...", "Ctrl+I",
     +[](const ActionContext& c) {
         file_handlers::import::import_action(c.controller->files->tasks);
     }},
    {"export-gcode", "Export G-code...", "Ctrl+Shift+E",
     +[](const ActionContext& c) {
         file_handlers::gcode::export_gcode_action(c.controller->files);
     }},
    {"export-svg", "Export SVG...", kNoKey,
     +[](const ActionContext& c) { file_handlers::svg::export_svg_action(c.controller->files); }},
    // The file controller keeps no exit action of its own: the quit is the
    // only completion.
    {"exit", "Exit", kNoKey,
     +[](const ActionContext& c) {
         // The quit is handed over as a completion, not called here, so it runs only after the
         // tabs have closed. Refusing one tab's question keeps the program running.
         close_all_tabs(c.controller->tabs, {.first = nullptr, .second = c.quit});
     }},
    // Edit.
    {"undo", "Undo", QKeySequence::Undo,
     +[](const ActionContext& c) { tree_controller::undo_active_project(*c.controller->active); }},
    {"redo", "Redo", "Ctrl+Y",
     +[](const ActionContext& c) { tree_controller::redo_active_project(*c.controller->active); }},
    {"preferences", "Preferences...", QKeySequence::Preferences,
     +[](const ActionContext& c) {
         preferences_dialog::open_preferences_dialog(c.controller->context->preferences, c.dialogs);
     }},
    // View.
    {"zoom-in", "Zoom In", "Ctrl+=",
     +[](const ActionContext& c) { velloran_ui_app::view::view_zoom_in(*c.controller->view); }},
    {"zoom-out", "Zoom Out", "Ctrl+-",
     +[](const ActionContext& c) {
         // This row calls the view directly, so it makes the null check itself.
         if (std::shared_ptr<UiView> view = bound_view(*c.controller))
             view->zoom_out();
     }},
    {"zoom-to-fit", "Zoom to Fit", "Ctrl+0",
     +[](const ActionContext& c) { velloran_ui_app::view::view_zoom_to_fit(*c.controller->view); }},
    {"reset-view", "Reset View", Qt::Key_F5,
     +[](const ActionContext& c) { velloran_ui_app::view::view_reset(*c.controller->view); }},
    {"toggle-toolpaths", "Show Toolpaths", kNoKey,
     WindowHandler{&flip_display_toggle<&ui::DisplayToggles::toolpaths>}},
    {"toggle-rapids", "Show Rapids", kNoKey,
     WindowHandler{&flip_display_toggle<&ui::DisplayToggles::rapids>}},
    {"toggle-cut-areas", "Show Cut Areas", kNoKey,
     WindowHandler{&flip_display_toggle<&ui::DisplayToggles::cut_areas>}},
    {"view-back", "View From the Back", kNoKey, WindowHandler{&flip_view_back}},
    {"sides-in-view", "The Side in View", kNoKey, WindowHandler{&show_sides<0>}},
    {"sides-front", "The Front", kNoKey, WindowHandler{&show_sides<1>}},
    {"sides-back", "The Back", kNoKey, WindowHandler{&show_sides<2>}},
    {"sides-both", "Both Sides", kNoKey, WindowHandler{&show_sides<3>}},
    {"report-rendering-error", "Report Rendering Error...", kNoKey,
     Handler{&report_rendering_error}},
    // The application menu.
    {"tool-library", "Tool Library...", kNoKey,
     +[](const ActionContext& c) {
         // The library is optional in the controller; without it the row does nothing.
         if (c.controller->tool_library)
             library::open_tool_library(*c.controller->tool_library);
     }},
    {"project-presets", "Project Presets...", kNoKey,
     +[](const ActionContext& c) {
         // The presets open even with no active project, in which case the session passed is null.
         MainController& controller = *c.controller;
         if (controller.project_presets)
             library::open_project_presets(
                 controller.active ? controller.active->session() : nullptr,
                 *controller.project_presets);
     }},
    {"manage-machines", "Manage Machines...", kNoKey,
     +[](const ActionContext& c) {
         if (c.controller->machine_manager)
             library::open_machine_manager(*c.controller->machine_manager);
     }},
    {"initial-setup", "Initial Setup...", kNoKey,
     Handler{&open_wizard<&wizards::open_initial_setup_wizard>}},
    {"machine-setup", "Machine Setup...", kNoKey,
     Handler{&open_wizard<&wizards::open_machine_setup_wizard>}},
    {"material-tuning", "Material Tuning (Laser)...", kNoKey,
     Handler{&open_wizard<&wizards::open_material_tuning_wizard>}},
    {"bit-tuning", "Bit Tuning (Router)...", kNoKey,
     Handler{&open_wizard<&wizards::open_bit_tuning_wizard>}},
    {"report-bug", "Report a Bug...", kNoKey,
     +[](const ActionContext& c) {
         // Both bug report rows depend on the same starter and do nothing without it.
         if (c.controller->report_starter)
             velloran_ui_app::bug_report::start_bug_report(*c.controller->report_starter);
     }},
    {"my-bug-reports", "My Bug Reports...", kNoKey,
     +[](const ActionContext& c) {
         if (c.controller->report_starter)
             velloran_ui_app::bug_report::open_outbox_dialog(*c.controller->report_starter);
     }},
    {"documentation", "Documentation...", kNoKey, Handler{&open_documentation}},
    {"about", "About Velloran...", kNoKey, Handler{&show_about}},
    // The tool bar's edit buttons and Group.
    {"dogbone", kNoText, kNoKey,
     +[](const ActionContext& c) { editors::open_dogbone_editor(c.controller->editors); }},
    {"transform", kNoText, kNoKey,
     +[](const ActionContext& c) { editors::open_transform_editor(c.controller->editors); }},
    {"mark-waste", kNoText, kNoKey,
     +[](const ActionContext& c) { waste::mark_selection_as_waste(c.controller->editors); }},
    {"unmark-waste", kNoText, kNoKey,
     +[](const ActionContext& c) { waste::unmark_selection_as_waste(c.controller->editors); }},
    {"group", kNoText, kNoKey,
     +[](const ActionContext& c) {
         // The callback copies the dialogs pointer and does not refer to the context, so it does
         // not depend on this call's argument still existing when the prompt is shown.
         tree_controller::ask_new_group_name(
             *c.controller->tree,
             [dialogs = c.dialogs](std::string_view title, std::string_view prompt,
                                   std::string_view initial, tree_controller::TextAnswer answer) {
                 // The answer is moved on to the prompt, which leaves this callback with no part
                 // in what happens after the user replies.
                 dialogs->prompt_text(title, prompt, initial, std::move(answer));
             });
     }},
    // The generation panel: its Generate button (its Export button raises
    // "export-gcode") and its issue count.
    {"generate", kNoText, kNoKey,
     +[](const ActionContext& c) {
         // Generation goes through the panel's own press, so this name and the panel share one
         // path.
         if (c.controller->generation.bar)
             c.controller->generation.bar->press();
     }},
    {"show-issues", kNoText, kNoKey, Handler{&show_issues}},
};

// Names are distinct, so a lookup finds the one row of its name.
consteval bool names_are_distinct() {
    // Compares each pair once. The search is quadratic but runs in the compiler, so it costs
    // nothing at run time; without it a second row of the same name could never be reached, since
    // find_action stops at the first.
    for (size_t i = 0; i < std::size(kActions); ++i)
        for (size_t j = i + 1; j < std::size(kActions); ++j)
            if (kActions[i].name == kActions[j].name)
                return false;
    return true;
}
static_assert(names_are_distinct(), "two actions share a name");

// No row's name is an operation name, which the prefix alone gives.
consteval bool no_name_is_an_operation() {
    // dispatch_action looks in the table before it tests the prefix, so a row named this way would
    // hide the operation kind of the same name.
    for (const Action& row : kActions)
        if (row.name.starts_with(actions::kOperationPrefix))
            return false;
    return true;
}
static_assert(no_name_is_an_operation(), "an action is named like an operation");

}  // namespace

// Writes report.txt and, if the report has one, screenshot.png. The first failure is returned as
// text, and whatever was written before it stays in the folder.
std::expected<void, std::string> write_rendering_report(
    const std::filesystem::path& folder, const velloran_ui_app::view::RenderingReport& report) {
    // The overload with an error code reports failure without throwing, and a folder that already
    // exists is not an error.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected("cannot create " + folder.string() + ": " + error.message());
    {
        // Binary mode keeps the line ends of the text as they are on every platform.
        std::ofstream text(folder / "report.txt", std::ios::binary | std::ios::trunc);
        text << report.text;
        // Closed before the test because buffered text may reach the disk only now; a full disk
        // would otherwise go unnoticed.
        text.close();
        if (!text)
            return std::unexpected("cannot write " + (folder / "report.txt").string());
    }
    // The screenshot is optional, and a report of text alone is a success.
    if (!report.screenshot)
        return {};
    const auto& shot = *report.screenshot;
    // QImage reads the buffer by the given dimensions, so a short buffer would be read past its
    // end. At four bytes a pixel, 800 by 600 needs exactly 1920000 bytes. The width is widened
    // first so that the product is not computed in a narrower type.
    if (shot.width == 0 || shot.height == 0 ||
        shot.rgba.size() != static_cast<size_t>(shot.width) * shot.height * 4)
        return std::unexpected("cannot encode a screenshot of " + std::to_string(shot.width) +
                               " × " + std::to_string(shot.height) + " pixels");
    // The image borrows the pixels without copying them; the report outlives it within this call.
    // Rows are packed, so the stride is four times the width.
    const QImage image(shot.rgba.data(), static_cast<int>(shot.width),
                       static_cast<int>(shot.height), static_cast<qsizetype>(shot.width) * 4,
                       QImage::Format_RGBA8888);
    const std::filesystem::path png = folder / "screenshot.png";
    // The format is named outright, so it does not depend on how Qt reads the file suffix.
    if (!image.save(QString::fromStdString(png.string()), "PNG"))
        return std::unexpected("cannot write " + png.string());
    return {};
}

// True means that the name was recognised and its handler called, not that the action succeeded.
// False stands both for an unknown name and for a row that needs the window's state, so action
// must try those rows first.
bool dispatch_action(const ActionContext& context, std::string_view name) {
    if (const actions::Action* row = actions::find_action(name)) {
        const auto* handler = std::get_if<actions::Handler>(&row->handler);
        if (handler == nullptr)
            return false;  // the window's own state: the receiver's alone
        (*handler)(context);
        return true;
    }
    // The tool bar's and the menus' operation kinds, possibly empty; the
    // command itself reports a kind the server does not know.
    if (name.starts_with(actions::kOperationPrefix)) {
        // Only what follows the prefix is passed on; the bare prefix passes an empty kind.
        operations::add_operation_of_kind(context.controller->operation_commands,
                                          name.substr(actions::kOperationPrefix.size()));
        return true;
    }
    return false;
}

// The entry point for a caller that has the window's state at hand, so it can run every row of the
// table.
void action(const ActionContext& context, const WindowState& window, std::string_view name) {
    if (const actions::Action* row = actions::find_action(name)) {
        if (const auto* handler = std::get_if<actions::WindowHandler>(&row->handler)) {
            (*handler)(window);
            return;
        }
    }
    // Window rows have already returned, so a false result here means a name that is neither in
    // the table nor an operation.
    if (!dispatch_action(context, name))
        lib_base::log::warn(kEventsTarget, "no action is named {}", name);
}

}  // namespace velloran_qt::events

namespace velloran_qt::actions {

// The span refers to a constant with static storage, so callers may keep it and pointers to its
// rows for as long as the program runs.
std::span<const Action> action_table() {
    return events::kActions;
}

// A linear search that matches the exact name and returns null if there is none. Operation names
// are not rows, so they return null too.
const Action* find_action(std::string_view name) {
    for (const Action& row : events::kActions)
        if (row.name == name)
            return &row;
    return nullptr;
}

// For names that the window's own code fixes. An unknown one is a programming error and is fatal
// here, when the row is requested, rather than when the user clicks; use find_action where a name
// may be absent.
const Action& action_named(std::string_view name) {
    const Action* row = find_action(name);
    if (row == nullptr)
        lib_base::fatal(fmt::format("the window shows an action that nothing handles: {}", name));
    return *row;
}

// Follows the tests that action makes, so a name accepted here does not end in its warning. The
// kind after the prefix is not checked, and the bare prefix passes as well.
bool is_action_name(std::string_view name) {
    return find_action(name) != nullptr || name.starts_with(kOperationPrefix);
}

// A standard key lets Qt choose the platform's own shortcut, while a text such as "Ctrl+Shift+S"
// is read in Qt's portable form, which does not depend on the user's language.
QKeySequence key_sequence(const Key& key) {
    if (const auto* standard = std::get_if<QKeySequence::StandardKey>(&key))
        return QKeySequence(*standard);
    if (const auto* text = std::get_if<const char*>(&key))
        return QKeySequence(QString::fromLatin1(*text), QKeySequence::PortableText);
    if (const auto* code = std::get_if<Qt::Key>(&key))
        return QKeySequence(*code);
    // A key that holds none of the three gives an empty sequence, which means no shortcut.
    return {};
}

}  // namespace velloran_qt::actions
