/*
 * Drives the wizard page that generates a test grid and offers it for saving. On entry the step
 * picks a machine, builds a request from the answers gathered so far and hands it to a detached
 * worker thread, which shares the state and the slot with the page. The page is drawn from that
 * state, and its two save buttons come back through the edit handler, which opens a file dialog.
 * Requests for later modes read results that earlier result pages stored.
 */
#include "velloran_ui_app/wizard/material/grid_run_step.hpp"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "velloran_client/library/replica.hpp"

namespace velloran_ui_app::wizard::material {
namespace {

namespace records = velloran_client::records;

// Page id and wording for one mode. The views point at string literals, so entries can be copied
// or referenced freely.
struct RunTexts {
    TuningGridMode mode;
    std::string_view id;
    std::string_view title;
    std::string_view heading;
    std::string_view instructions;
};

constexpr std::string_view kRouterInstructions =
    "1. 'Save Project' to write a .vlrn with the test grid, or 'Save G-code' to export it.\n"
    "2. Clamp a flat scrap of the material, zero X and Y on its bottom-left corner and Z on its "
    "top, and run the grid. Each pocket cuts at a different setting.\n"
    "3. Cells run row by row from the front, each row slowest feed first. Stay at the machine "
    "and stop it if a cell sounds wrong.\n"
    "4. Come back and click Next to record which pocket came out best.";

constexpr RunTexts kRunTexts[] = {
    {TuningGridMode::Engrave, "engrave-grid-run", "Run Engrave Grid", "Run the Engrave Grid",
     "1. 'Save Project' to write a .vlrn with the test grid, or 'Save G-code' to export it.\n"
     "2. Run the grid on your laser (focus to the surface; engraving happens at Z=0).\n"
     "3. Cells run safest-first (high feed, low power) so anything catastrophic happens last "
     "and you can abort early.\n"
     "4. Come back and click Next to record which cell engraved cleanest."},
    {TuningGridMode::Cut, "cut-grid-run", "Run Cut Grid", "Run the Cut Grid",
     "1. 'Save Project' to write a .vlrn with the cut-test grid, or 'Save G-code' to export "
     "it.\n"
     "2. Run the grid on your laser. Each cell cuts at a different feed / pass count.\n"
     "3. Cells run safest-first (high feed, fewest passes) so the most aggressive cut is last.\n"
     "4. Come back and click Next to record which cell cut cleanly through."},
    {TuningGridMode::Speed, "speed-grid-run", "Run Speed Grid", "Run the Router Grid",
     kRouterInstructions},
    {TuningGridMode::Depth, "depth-grid-run", "Run Depth Grid", "Run the Router Grid",
     kRouterInstructions},
    {TuningGridMode::Bridges, "bridge-grid-run", "Run Bridge Grid", "Run the Bridge Grid",
     "1. 'Save Project' to write a .vlrn with the test grid, or 'Save G-code' to export it.\n"
     "2. Clamp a flat scrap of the material, zero X and Y on its bottom-left corner and Z on its "
     "top, and run the grid.\n"
     "3. Each row runs widest strip first, so the thinnest are cut last.\n"
     "4. Come back and click Next to record, row by row, the thinnest strip that held."},
};

const RunTexts& texts_of(TuningGridMode mode) {
    for (const RunTexts& texts : kRunTexts)
        if (texts.mode == mode)
            return texts;
    // A mode without an entry gets the Engrave texts, so the returned reference is always valid.
    return kRunTexts[0];
}

std::string key(std::string_view prefix, std::string_view name) {
    return fmt::format("{}.{}", prefix, name);
}

// An absent answer turns into 0 in the request. The optional request fields are filled without
// this helper and stay unset instead.
int32_t whole_or_zero(const engine::WizardData& data, const std::string& k) {
    return data_whole(data, k).value_or(0);
}

double number_or_zero(const engine::WizardData& data, const std::string& k) {
    return data_number(data, k).value_or(0.0);
}

}  // namespace

// The app's connection wins whenever an app is present, and its answer is final: the machines are
// not asked afterwards. A null result is possible, and on_enter reports it on the page.
std::shared_ptr<const velloran_client::rest::ApiClient> tuning_client(
    const WizardLaunchContext& launch) {
    if (launch.app)
        return launch.app->connection.client();
    if (launch.machines) {
        if (auto connection = launch.machines->connection())
            return connection->client;
    }
    return nullptr;
}

// Looks in three places in turn: the machine currently selected, then the library's default
// machine, then the first enabled one. The default is taken whether or not it is enabled. With A
// enabled and B marked as default, B is returned even if A is listed first.
std::optional<records::MachineDto> grid_machine(const WizardLaunchContext& launch) {
    if (!launch.machines)
        return std::nullopt;
    if (auto current = launch.machines->current_machine())
        return current;
    const auto connection = launch.machines->connection();
    if (!connection || !connection->library)
        return std::nullopt;
    // Both loops run over this one snapshot, so they judge the same list of machines.
    const auto snapshot = velloran_client::library::library_snapshot(*connection->library->core());
    for (const records::MachineDto& machine : snapshot->machines)
        if (machine.is_default_machine)
            return machine;
    for (const records::MachineDto& machine : snapshot->machines)
        if (machine.enabled)
            return machine;
    return std::nullopt;
}

// Fills the fields that the given mode uses and leaves the other optional ones unset. Ranges are
// not checked here; the values go into the request as they are stored.
MaterialTuningGridRequest build_grid_request(TuningGridMode mode, const std::string& machine_id,
                                             const engine::WizardData& data) {
    MaterialTuningGridRequest request;
    request.mode = std::string(to_string(mode));
    request.machine_id = machine_id;
    request.tool_id = data_text(data, kToolIdKey).value_or("");
    request.material_name = data_text(data, kNameKey).value_or("");
    const bool router = mode == TuningGridMode::Speed || mode == TuningGridMode::Depth ||
                        mode == TuningGridMode::Bridges;
    // The two laser modes, Engrave and Cut, leave the pocket depth unset.
    if (router)
        request.pocket_depth = data_number(data, kPocketDepthKey);

    const std::string_view prefix = to_string(mode);
    // Bridges has no row count or feed range to read. It takes a single feed from the depth result
    // below, and only its column count shares the common key pattern, as "bridges.cols".
    if (mode != TuningGridMode::Bridges) {
        request.rows = whole_or_zero(data, key(prefix, "rows"));
        request.feed_min = number_or_zero(data, key(prefix, "feedMin"));
        request.feed_max = number_or_zero(data, key(prefix, "feedMax"));
    }
    request.cols = whole_or_zero(data, key(prefix, "cols"));

    switch (mode) {
        case TuningGridMode::Engrave:
            request.power_min = data_whole(data, "engrave.powerMin");
            request.power_max = data_whole(data, "engrave.powerMax");
            break;
        case TuningGridMode::Cut:
            request.power = data_whole(data, "cut.power");
            request.passes_min = data_whole(data, "cut.passesMin");
            request.passes_max = data_whole(data, "cut.passesMax");
            request.material_thickness = data_number(data, kThicknessKey);
            break;
        case TuningGridMode::Speed:
            request.rpm_min = data_whole(data, "speed.rpmMin");
            request.rpm_max = data_whole(data, "speed.rpmMax");
            request.depth_of_cut = data_number(data, "speed.depthOfCut");
            break;
        case TuningGridMode::Depth:
            request.depth_of_cut_min = data_number(data, "depth.depthOfCutMin");
            request.depth_of_cut_max = data_number(data, "depth.depthOfCutMax");
            // The spindle speed comes from the cell picked on the speed result page, so that page
            // must be committed first. Without it the rpm stays unset.
            request.rpm = data_whole(data, "speed.result.rpm");
            break;
        case TuningGridMode::Bridges:
            // The bridge grid cuts with the winning settings of the two earlier router grids:
            // depth and feed from the depth result, rpm from the speed result. Only the strip
            // width varies, between the two bounds below.
            request.depth_of_cut = data_number(data, "depth.result.depthOfCut");
            request.rpm = data_whole(data, "speed.result.rpm");
            // The result page stores the feed as a rounded whole number, while the request holds
            // it as a decimal.
            if (const auto feed = data_whole(data, "depth.result.feed"))
                request.feed = static_cast<double>(*feed);
            request.bridge_min = data_number(data, "bridges.widthMin");
            request.bridge_max = data_number(data, "bridges.widthMax");
            break;
    }
    return request;
}

std::string GridRunStep::id() const {
    return std::string(texts_of(mode_).id);
}

std::string GridRunStep::title() const {
    return std::string(texts_of(mode_).title);
}

std::vector<FormField> GridRunStep::fields(const engine::FieldValues&) const {
    const RunTexts& texts = texts_of(mode_);
    // One view supplies the status text and both button flags, so they describe the same moment
    // even while a worker changes the state.
    const GridRunState::View view = state_->view();
    FormField instructions =
        form_field_new("", FieldKind::Note, "", std::string(texts.instructions));
    instructions.muted = true;
    FormField status = form_field_new("", FieldKind::Note, "", view.status);
    // Saving the project needs only a ready grid. The G-code button is also disabled during an
    // export, so a second one cannot be started from it meanwhile.
    status = form_field_with_button(std::move(status), kSaveProjectKey, "Save Project (.vlrn)…",
                                    view.ready);
    status = form_field_with_button(std::move(status), kSaveGcodeKey, "Save G-code (.nc)…",
                                    view.ready && !view.exporting);
    return {form_field_new("", FieldKind::Heading, texts.heading, ""), std::move(instructions),
            std::move(status)};
}

// Runs each time the page is entered. A missing machine or client ends in a status message and a
// refresh, with no worker started; otherwise the rest of the work happens on the worker thread.
void GridRunStep::on_enter(engine::WizardContext context, engine::WizardRefresh refresh) const {
    const auto machine = grid_machine(launch_);
    if (!machine) {
        state_->set_status(std::string(kNoMachine));
        refresh();
        return;
    }
    if (!client_) {
        state_->set_status(std::string(kGridFailedPrefix) + "the Velloran server is not running");
        refresh();
        return;
    }
    // Set before the thread starts. Set afterwards, it could overwrite a status that a quick
    // worker had already written.
    state_->set_status(std::string(kGenerating));
    MaterialTuningGridRequest request = build_grid_request(mode_, machine->id, context.data);
    try {
        // std::thread copies its arguments, so the detached worker uses its own client_, state_,
        // slot_ and refresh and does not reach back through this step.
        std::thread(run_tuning_grid, std::move(request), client_, state_, slot_, refresh).detach();
    } catch (const std::system_error& e) {
        // No grid can be generated without the worker: say so on the page.
        state_->set_status(fmt::format("{}cannot start a thread: {}", kGridFailedPrefix, e.what()));
        refresh();
    }
}

// Claims the two save keys and nothing else. A claimed key returns true even when there are no
// dialogs to open, so the caller sees it as handled.
bool GridRunStep::handle_edit(std::string_view key, engine::FieldValues&, engine::WizardContext&,
                              const engine::WizardRefresh& refresh) const {
    std::optional<GridFileAction> action;
    if (key == kSaveProjectKey)
        action = GridFileAction::Project;
    else if (key == kSaveGcodeKey)
        action = GridFileAction::Gcode;
    if (!action)
        return false;
    if (launch_.dialogs)
        ask_grid_file(*launch_.dialogs, *slot_, state_, grid_file_spec(*action, mode_), refresh);
    return true;
}

}  // namespace velloran_ui_app::wizard::material
