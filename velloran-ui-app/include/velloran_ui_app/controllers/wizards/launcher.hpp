#pragma once
// How a wizard opens: the saved runs of its kind are listed and, when there
// is one, the user is asked whether to resume the newest; then the wizard is
// assembled with that run or a new one and shown. A launcher keeps nothing:
// each opening reads the sessions folder afresh.
//
// Threads: the GUI thread (window actions, the question's answer and the
// assemblies); the listing reads the disk synchronously.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/library.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_app/wizard/engine.hpp"
#include "velloran_ui_app/wizard/launch_context.hpp"

namespace velloran_ui_app::controllers::wizards {

inline constexpr std::string_view kLogTarget = "velloran_ui_app::controllers::wizards";

using wizard::WizardLaunchContext;
using wizard::engine::WizardContext;

// One of the four wizards: the kind names its runs and their files, the
// display words fill the resume question.
struct WizardKind {
    std::string_view kind;
    std::string_view action;
    std::string_view display_words;
    std::string_view window_title;
};

inline constexpr WizardKind kBitTuning{"bit-tuning", "bit-tuning", "bit tuning",
                                       "Bit Tuning Wizard"};
inline constexpr WizardKind kInitialSetup{"initial-setup", "initial-setup", "initial setup",
                                          "Velloran Initial Setup"};
inline constexpr WizardKind kMachineSetup{"machine-setup", "machine-setup", "machine setup",
                                          "Machine Setup Wizard"};
inline constexpr WizardKind kMaterialTuning{"material-tuning", "material-tuning", "material tuning",
                                            "Material Tuning Wizard"};

// Builds a wizard of one kind for a run (new or resumed) and shows it.
using WizardAssembly =
    std::function<void(const WizardLaunchContext& launch, WizardContext context)>;

// The accepted form's texts, or none when the question was cancelled.
using ResumeAnswer = std::optional<services::dialogs::FormValues>;

// The resume question: "Resume Previous Session?", a sentence naming the
// kind and the choice "Session:" between "Resume" (first chosen) and
// "Start Fresh".
[[nodiscard]] services::dialogs::FormRequest ask_resume_wizard_session(
    std::string_view display_words);

// Resumes `saved` when the answer chose exactly "Resume", else assembles a
// new run of the saved run's kind. The saved file is left alone.
void on_resume_answer(const WizardLaunchContext& launch, WizardContext saved,
                      const ResumeAnswer& answer, const WizardAssembly& assembly);

// The opening sequence of every wizard action: without a saved run of the
// kind the wizard opens at once with a new run; otherwise the newest run is
// offered.
void open_wizard(const WizardLaunchContext& launch, const WizardKind& kind,
                 WizardAssembly assembly);

// The engine for a run, with the launch context's sessions folder, dialogs
// and executors, handed to the dialog port.
std::shared_ptr<wizard::engine::WizardEngine> show_wizard(
    const WizardLaunchContext& launch, std::string_view title,
    std::vector<std::shared_ptr<const wizard::engine::WizardStep>> steps, WizardContext context,
    wizard::engine::FinishAction finish_action, std::function<void()> close_action);

// A tuning wizard saved presets: tells the launch context's listener, if
// one is set (the presets themselves are not passed on).
void on_presets_saved(const WizardLaunchContext& launch,
                      std::span<const velloran_client::records::ToolPresetDto> presets);

}  // namespace velloran_ui_app::controllers::wizards
