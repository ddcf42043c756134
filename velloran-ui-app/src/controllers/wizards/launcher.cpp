/*
 * Carries the wizards from launch to display. Opening looks for saved runs of the wizard's kind
 * and either starts a new context at once or first asks whether to resume. The chosen context goes
 * to the assembly callback, which builds the pages and comes back through show_wizard to create
 * the engine and display it.
 */
#include "velloran_ui_app/controllers/wizards/launcher.hpp"

#include <utility>

#include <fmt/format.h>

#include "velloran_ui_app/wizard/sessions.hpp"

namespace velloran_ui_app::controllers::wizards {
namespace {

namespace dialogs = services::dialogs;
namespace sessions = wizard::sessions;

constexpr std::string_view kChoiceKey = "choice";
constexpr std::string_view kResume = "Resume";
constexpr std::string_view kStartFresh = "Start Fresh";

// Gives an empty path when there is no app. Loading saved runs and creating the engine both use
// this function, so they agree on the folder.
std::filesystem::path folder_of(const WizardLaunchContext& launch) {
    return launch.app ? sessions::sessions_folder(launch.app->data_dir) : std::filesystem::path();
}

}  // namespace

dialogs::FormRequest ask_resume_wizard_session(std::string_view display_words) {
    const std::string text = fmt::format(
        "You have an incomplete {} session. Would you like to resume where you left off?",
        display_words);
    // The builder owns its copy of the formatted text, as it can be called after this function has
    // returned. Each call takes the choice from the values it is given, so a rebuilt form keeps
    // what the user picked.
    auto rows =
        std::make_shared<const std::function<std::vector<FormField>(const dialogs::FormValues&)>>(
            [text](const dialogs::FormValues& values) {
                const auto found = values.find(kChoiceKey);
                return std::vector<FormField>{
                    form_field_new("", FieldKind::Heading, text, ""),
                    choice_field(kChoiceKey,
                                 "Session:", {std::string(kResume), std::string(kStartFresh)},
                                 found == values.end() ? std::string() : found->second),
                };
            });
    // Resume is the initial choice, so accepting the form unchanged continues the saved run.
    return dialogs::FormRequest{.title = "Resume Previous Session?",
                                .accept_text = "OK",
                                .rows = std::move(rows),
                                .values = {{std::string(kChoiceKey), std::string(kResume)}},
                                .flags = 0};
}

// Only the exact Resume choice continues the saved run. Start Fresh, an answer without the choice
// and a dismissed dialog all lead to a new run of the same kind.
void on_resume_answer(const WizardLaunchContext& launch, WizardContext saved,
                      const ResumeAnswer& answer, const WizardAssembly& assembly) {
    bool resume = false;
    if (answer) {
        const auto found = answer->find(kChoiceKey);
        resume = found != answer->end() && found->second == kResume;
    }
    if (resume) {
        assembly(launch, std::move(saved));
        return;
    }
    // The saved context is moved from only in the branch above, so its wizard_type is still intact
    // here.
    assembly(launch, wizard::engine::new_wizard_context(saved.wizard_type));
}

// The assembly runs exactly once if no run is saved, before this function returns. Otherwise it
// waits for the answer to the question.
void open_wizard(const WizardLaunchContext& launch, const WizardKind& kind,
                 WizardAssembly assembly) {
    // The first run listed is taken as the newest and is the only one offered, so this relies on
    // the order in which the runs are loaded.
    auto runs = sessions::load_wizard_sessions(folder_of(launch), kind.kind);
    if (runs.empty()) {
        assembly(launch, wizard::engine::new_wizard_context(kind.kind));
        return;
    }
    // A saved run keeps the kind it was listed under, whatever its record
    // says, so a new run started from the question is of this kind.
    WizardContext newest = std::move(runs.front());
    newest.wizard_type = std::string(kind.kind);
    // The callback holds its own launch context, run and assembly, because the answer can arrive
    // after this function has returned.
    launch.dialogs->ask_form(ask_resume_wizard_session(kind.display_words),
                             [launch, newest = std::move(newest), assembly = std::move(assembly)](
                                 std::optional<dialogs::FormValues> values) mutable {
                                 on_resume_answer(launch, std::move(newest), values, assembly);
                             });
}

std::shared_ptr<wizard::engine::WizardEngine> show_wizard(
    const WizardLaunchContext& launch, std::string_view title,
    std::vector<std::shared_ptr<const wizard::engine::WizardStep>> steps, WizardContext context,
    wizard::engine::FinishAction finish_action, std::function<void()> close_action) {
    // The engine takes over the pages, the context and both actions, and gets the same sessions
    // folder that open_wizard searches.
    auto engine = wizard::engine::WizardEngine::create(wizard::engine::WizardSpec{
        .title = std::string(title),
        .steps = std::move(steps),
        .context = std::move(context),
        .sessions_folder = folder_of(launch),
        .dialogs = launch.dialogs,
        .finish_action = std::move(finish_action),
        .close_action = std::move(close_action),
        .library_executor = launch.library_executor,
        .ui_executor = launch.ui_executor,
    });
    launch.dialogs->show_wizard(engine);
    return engine;
}

// The presets themselves are not passed on: the listener learns only that something changed.
// Without a listener nothing happens.
void on_presets_saved(const WizardLaunchContext& launch,
                      std::span<const velloran_client::records::ToolPresetDto>) {
    if (launch.presets_saved)
        lib_bug_report::notify_change_listener(*launch.presets_saved);
}

}  // namespace velloran_ui_app::controllers::wizards
