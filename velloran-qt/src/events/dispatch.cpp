#include "velloran_qt/dispatch.hpp"

#include <QImage>
#include <chrono>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "lib_base/log.hpp"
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

constexpr std::string_view kNotDrawing = "the canvas is not drawing.";
constexpr std::string_view kOperationPrefix = "op:";

std::shared_ptr<UiView> bound_view(const MainController& controller) {
    return controller.view->get();
}

// Unix time in whole milliseconds; a clock before 1970 reads 0.
uint64_t unix_millis() {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return since.count() < 0 ? 0 : static_cast<uint64_t>(since.count());
}

void report_rendering_error(const ActionContext& context) {
    std::shared_ptr<UiView> view = bound_view(*context.controller);
    std::optional<velloran_ui_app::view::RenderingReport> report;
    if (view)
        report = view->rendering_report();
    if (!report) {
        context.dialogs->show_error("Could not write rendering report: " +
                                    std::string(kNotDrawing));
        return;
    }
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

}  // namespace

std::expected<void, std::string> write_rendering_report(
    const std::filesystem::path& folder, const velloran_ui_app::view::RenderingReport& report) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected("cannot create " + folder.string() + ": " + error.message());
    {
        std::ofstream text(folder / "report.txt", std::ios::binary | std::ios::trunc);
        text << report.text;
        text.close();
        if (!text)
            return std::unexpected("cannot write " + (folder / "report.txt").string());
    }
    if (!report.screenshot)
        return {};
    const auto& shot = *report.screenshot;
    if (shot.width == 0 || shot.height == 0 ||
        shot.rgba.size() != static_cast<size_t>(shot.width) * shot.height * 4)
        return std::unexpected("cannot encode a screenshot of " + std::to_string(shot.width) +
                               " × " + std::to_string(shot.height) + " pixels");
    const QImage image(shot.rgba.data(), static_cast<int>(shot.width),
                       static_cast<int>(shot.height), static_cast<qsizetype>(shot.width) * 4,
                       QImage::Format_RGBA8888);
    const std::filesystem::path png = folder / "screenshot.png";
    if (!image.save(QString::fromStdString(png.string()), "PNG"))
        return std::unexpected("cannot write " + png.string());
    return {};
}

bool dispatch_action(const ActionContext& context, std::string_view name) {
    MainController& controller = *context.controller;
    if (name == "new") {
        file_actions::start_new_project(*controller.files);
        return true;
    }
    if (name == "open") {
        if (const auto& dialogs = controller.files->tasks->dialogs)
            dialogs->ask_open_file(file_actions::kOpenProjectTitle,
                                   file_actions::project_file_filter(),
                                   file_actions::open_file_closure(controller.files));
        return true;
    }
    if (name == "save") {
        file_actions::save_current_project(*controller.files);
        return true;
    }
    if (name == "save-as") {
        file_actions::ask_save_project_as(controller.files->tasks, [](bool) {});
        return true;
    }
    if (name == "exit") {
        // The file controller keeps no exit action of its own: the quit is
        // the only completion.
        close_all_tabs(controller.tabs, {.first = nullptr, .second = context.quit});
        return true;
    }
    if (name == "undo") {
        tree_controller::undo_active_project(*controller.active);
        return true;
    }
    if (name == "redo") {
        tree_controller::redo_active_project(*controller.active);
        return true;
    }
    if (name == "group") {
        tree_controller::ask_new_group_name(
            *controller.tree, [dialogs = context.dialogs](
                                  std::string_view title, std::string_view prompt,
                                  std::string_view initial, tree_controller::TextAnswer answer) {
                dialogs->prompt_text(title, prompt, initial, std::move(answer));
            });
        return true;
    }
    if (name == "dogbone") {
        editors::open_dogbone_editor(controller.editors);
        return true;
    }
    if (name == "transform") {
        editors::open_transform_editor(controller.editors);
        return true;
    }
    if (name == "mark-waste") {
        waste::mark_selection_as_waste(controller.editors);
        return true;
    }
    if (name == "unmark-waste") {
        waste::unmark_selection_as_waste(controller.editors);
        return true;
    }
    if (name == "clear-recent") {
        velloran_ui_app::controllers::file::clear_recent_files(*controller.files);
        return true;
    }
    if (name == "preferences") {
        preferences_dialog::open_preferences_dialog(controller.context->preferences,
                                                    context.dialogs);
        return true;
    }
    if (name == "tool-library") {
        if (controller.tool_library)
            velloran_ui_app::controllers::library::open_tool_library(*controller.tool_library);
        return true;
    }
    if (name == "manage-machines") {
        if (controller.machine_manager)
            velloran_ui_app::controllers::library::open_machine_manager(
                *controller.machine_manager);
        return true;
    }
    // The wizards: each row hands the window's launch context to its
    // opening function (nothing opens without the window's dialogs).
    namespace wizards = velloran_ui_app::controllers::wizards;
    using OpenWizard = void (*)(const velloran_ui_app::wizard::WizardLaunchContext&);
    static constexpr std::pair<std::string_view, OpenWizard> kWizardRows[] = {
        {"bit-tuning", &wizards::open_bit_tuning_wizard},
        {"material-tuning", &wizards::open_material_tuning_wizard},
        {"initial-setup", &wizards::open_initial_setup_wizard},
        {"machine-setup", &wizards::open_machine_setup_wizard},
    };
    for (const auto& [row, open] : kWizardRows) {
        if (name == row) {
            if (controller.wizard_launch)
                open(*controller.wizard_launch);
            return true;
        }
    }
    if (name == "project-presets") {
        if (controller.project_presets)
            velloran_ui_app::controllers::library::open_project_presets(
                controller.active ? controller.active->session() : nullptr,
                *controller.project_presets);
        return true;
    }
    if (name == "zoom-in") {
        velloran_ui_app::view::view_zoom_in(*controller.view);
        return true;
    }
    if (name == "zoom-out") {
        if (std::shared_ptr<UiView> view = bound_view(controller))
            view->zoom_out();
        return true;
    }
    if (name == "zoom-to-fit") {
        velloran_ui_app::view::view_zoom_to_fit(*controller.view);
        return true;
    }
    if (name == "reset-view") {
        velloran_ui_app::view::view_reset(*controller.view);
        return true;
    }
    if (name == "report-rendering-error") {
        report_rendering_error(context);
        return true;
    }
    if (name == "generate") {
        if (controller.generation.bar)
            controller.generation.bar->press();
        return true;
    }
    if (name == "show-issues") {
        const std::shared_ptr<velloran_ui_session::handle::SessionHandle> session =
            controller.active ? controller.active->session() : nullptr;
        if (controller.generation.bar && session && context.dialogs)
            context.dialogs->open_pick_dialog(
                velloran_ui_app::generation::issue_list_request(
                    controller.generation.bar->panel().issues, session->operations->items()),
                velloran_ui_app::generation::select_issue_operation(
                    controller.tree->selection_slot));
        return true;
    }
    if (name == "import") {
        velloran_ui_app::controllers::handler::import::import_action(controller.files->tasks);
        return true;
    }
    if (name == "export-gcode") {
        velloran_ui_app::controllers::handler::gcode::export_gcode_action(controller.files);
        return true;
    }
    if (name == "report-bug") {
        if (controller.report_starter)
            velloran_ui_app::bug_report::start_bug_report(*controller.report_starter);
        return true;
    }
    if (name == "my-bug-reports") {
        if (controller.report_starter)
            velloran_ui_app::bug_report::open_outbox_dialog(*controller.report_starter);
        return true;
    }
    if (name == "export-svg") {
        velloran_ui_app::controllers::handler::svg::export_svg_action(controller.files);
        return true;
    }
    // The tool bar's and the menus' operation kinds, possibly empty; the
    // command itself reports a kind the server does not know.
    if (name.starts_with(kOperationPrefix)) {
        operations::add_operation_of_kind(controller.operation_commands,
                                          name.substr(kOperationPrefix.size()));
        return true;
    }
    if (name == "documentation" || name == "about") {
        const auto& dialogs = controller.files->tasks->dialogs;
        if (!dialogs)
            return true;
        namespace help_actions = velloran_ui_app::controllers::help_actions;
        if (name == "documentation")
            help_actions::open_documentation(controller.opener, *dialogs);
        else
            help_actions::about_action(controller.release_check, *dialogs);
        return true;
    }
    return false;
}

void action(const ActionContext& context, const WindowState& window, std::string_view name) {
    ui::DisplayToggles toggles;
    {
        std::lock_guard lock(window.toggles->mutex);
        toggles = window.toggles->value;
    }
    const std::pair<std::string_view, uint8_t ui::DisplayToggles::*> toggle_names[] = {
        {"toggle-toolpaths", &ui::DisplayToggles::toolpaths},
        {"toggle-rapids", &ui::DisplayToggles::rapids},
        {"toggle-cut-areas", &ui::DisplayToggles::cut_areas}};
    for (const auto& [toggle_name, flag] : toggle_names) {
        if (name == toggle_name) {
            toggles.*flag = toggles.*flag != 0 ? 0 : 1;
            window.view->apply_display_toggles(toggles);
            return;
        }
    }
    bool view_back = false;
    uint8_t sides = 0;
    {
        auto content = window.canvas->lock();
        view_back = content->view.view_back;
        sides = content->view.side_choice;
    }
    const std::pair<std::string_view, uint8_t> side_names[] = {
        {"sides-in-view", 0}, {"sides-front", 1}, {"sides-back", 2}, {"sides-both", 3}};
    bool side_action = false;
    if (name == "view-back") {
        view_back = !view_back;
        side_action = true;
    }
    for (const auto& [side_name, value] : side_names) {
        if (name == side_name) {
            sides = value;
            side_action = true;
        }
    }
    if (side_action) {
        // Nothing changes, nothing is redrawn and nobody is told, when the
        // pair is what the canvas holds.
        canvas::set_canvas_side_view(window.canvas, view_back, sides);
        return;
    }
    if (!dispatch_action(context, name))
        lib_base::log::warn(kEventsTarget, "no action is named {}", name);
}

}  // namespace velloran_qt::events
