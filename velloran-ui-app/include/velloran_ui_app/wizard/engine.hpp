#pragma once
// The wizard engine: one model behind the wizard dialog for every wizard of
// the window. A wizard is a list of steps; the engine owns the run (its
// context, the current step and the texts of the page on screen), moves
// between the steps that apply, checks a page before leaving it forward,
// runs the wizard's finish action after the last step, saves an unfinished
// run for later and asks before it throws entered data away. What a page
// shows, checks and stores comes from the steps.
//
// Concurrency: the dialog calls the model's operations on the GUI thread.
// One engine lock guards the context, the current index, the page texts and
// the flags; a step's is_visible, load_values, fields, commit and
// handle_edit run while it is held (so they must not call back into the
// engine), validate and on_enter run without it, as do the finish and close
// actions, the dialogs and every listener call. The finish action runs on
// the library executor and its outcome comes back through the GUI executor;
// until then every button press is ignored. A WizardRefresh may be called
// from any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib_bug_report/change_listener.hpp"
#include "lib_ui_kit/task.hpp"
#include "velloran_ui_app/form_field.hpp"
#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_app/services/wizard_model.hpp"

namespace velloran_ui_app::wizard::engine {

inline constexpr std::string_view kLogTarget = "velloran_ui_app::wizard::engine";

// The texts of a page by field key; an absent key reads as "".
using FieldValues = std::map<std::string, std::string, std::less<>>;
// A run's answers by data key, in byte order of the keys.
using WizardData = properties::WizardData;
using JsonValue = velloran_client::records::JsonValue;

// Milliseconds since 1970-01-01 UTC by the system clock; 0 before it.
[[nodiscard]] uint64_t now_millis();

// One run of a wizard, as it is saved and resumed.
struct WizardContext {
    // A version-4 UUID in lower-case hyphenated form.
    std::string session_id;
    // "bit-tuning", "initial-setup", "machine-setup" or "material-tuning".
    std::string wizard_type;
    WizardData data;
    // Index of the current step in the wizard's whole list, steps that do
    // not apply included.
    uint64_t current_step = 0;
    uint64_t created_at = 0;
    uint64_t last_modified = 0;
    uint32_t version = 1;

    // Each write stores the value and stamps last_modified with now.
    void set_text(std::string_view key, std::string_view text);
    // A value that is not finite is stored as null.
    void set_number(std::string_view key, double value);
    void set_whole(std::string_view key, int32_t value);
    // Removes the key if present (and stamps last_modified either way).
    void remove(std::string_view key);

    friend bool operator==(const WizardContext&, const WizardContext&) = default;
};

// A fresh run: new UUID, no data, step 0, both times now, version 1.
[[nodiscard]] WizardContext new_wizard_context(std::string_view wizard_type);

struct StepError {
    // Shown to the user; it names the field by its label.
    std::string message;
    // The field it concerns (not shown by the engine).
    std::optional<std::string> field;
    // Left out of the validation box.
    bool hidden = false;
    friend bool operator==(const StepError&, const StepError&) = default;
};

struct StepCheck {
    std::vector<StepError> errors;
    // Alone decides whether Next moves on.
    bool passed = true;
    friend bool operator==(const StepCheck&, const StepCheck&) = default;
};

// A failed check with exactly this one (shown) error.
[[nodiscard]] StepCheck one_step_error(std::optional<std::string> field, std::string message);
// The errors the validation box lists: those not hidden, in order.
[[nodiscard]] std::vector<StepError> shown_errors(std::span<const StepError> errors);

class WizardEngine;

// Makes the dialog read the page again, from any thread; does nothing once
// the engine is gone (it holds the engine only weakly).
class WizardRefresh {
  public:
    WizardRefresh() = default;
    explicit WizardRefresh(std::weak_ptr<WizardEngine> engine) : engine_(std::move(engine)) {}
    void operator()() const;

  private:
    std::weak_ptr<WizardEngine> engine_;
};

// One page of a wizard. Steps are shared and immutable; any state of their
// own sits behind their own locks.
class WizardStep {
  public:
    virtual ~WizardStep() = default;
    // A fixed kebab-case id ("speed-grid-config").
    virtual std::string id() const = 0;
    virtual std::string title() const = 0;
    // Whether the step takes part in the run as the data stands.
    virtual bool is_visible(const WizardContext& context) const;
    // The page's first texts, from the run's data.
    virtual FieldValues load_values(const WizardContext& context) const = 0;
    virtual std::vector<FormField> fields(const FieldValues& values) const = 0;
    // Default: passed.
    virtual StepCheck validate(FieldValues values) const;
    // Writes the page's texts into the run's data; default: nothing.
    virtual void commit(const FieldValues& values, WizardContext& context) const;
    // Starts what the step does when it is shown; default: nothing.
    virtual void on_enter(WizardContext context, WizardRefresh refresh) const;
    // True when the step consumed the edited key (an in-page button);
    // default: false.
    virtual bool handle_edit(std::string_view key, FieldValues& values, WizardContext& context,
                             const WizardRefresh& refresh) const;
};

// Success, or the text the error box shows.
using FinishResult = std::expected<void, std::string>;
using FinishAction = std::function<FinishResult(const WizardContext& context)>;

struct WizardSpec {
    // The window title ("Bit Tuning Wizard").
    std::string title;
    std::vector<std::shared_ptr<const WizardStep>> steps;
    // A new run or a resumed one.
    WizardContext context;
    // Where "Finish Later" writes the run.
    std::filesystem::path sessions_folder;
    std::shared_ptr<services::dialogs::Dialogs> dialogs;
    // Runs on `library_executor` (it waits for the server); none: success.
    FinishAction finish_action;
    // The wizard's clean-up when it closes, on the GUI thread.
    std::function<void()> close_action;
    // Where the finish action runs and how its outcome reaches the GUI
    // thread; an empty executor runs the task at once.
    lib_ui_kit::Executor library_executor;
    lib_ui_kit::Executor ui_executor;
};

class WizardEngine final : public services::dialogs::WizardModel,
                           public std::enable_shared_from_this<WizardEngine> {
  public:
    // The engine on its first step that applies (its texts loaded and its
    // on_enter run), or on none when no step applies.
    [[nodiscard]] static std::shared_ptr<WizardEngine> create(WizardSpec spec);

    std::string title() override;
    services::dialogs::WizardPage page() override;
    void edited(std::string_view key, std::string_view value) override;
    void pressed(std::string_view action) override;
    void set_listener(std::function<void()> listener) override;
    void closed() override;

    // A copy of the run as it stands.
    [[nodiscard]] WizardContext context() const;
    // Whether the run is over (finished, saved for later or discarded).
    [[nodiscard]] bool is_closed() const;
    // Calls the dialog's listener, if one is set.
    void notify() { lib_bug_report::notify_change_listener(listener_); }

  private:
    explicit WizardEngine(WizardSpec spec);

    void go_to(size_t index);
    void leave();
    void next();
    void previous();
    void save_exit();
    void cancel();
    void finish();
    void finished(const WizardContext& run, const FinishResult& result);
    void close();
    // Under the lock: the first step at or after `from` that applies.
    std::optional<size_t> visible_from(size_t from) const;
    bool visible(size_t index) const;

    const std::string title_;
    const std::vector<std::shared_ptr<const WizardStep>> steps_;
    const std::filesystem::path sessions_folder_;
    const std::shared_ptr<services::dialogs::Dialogs> dialogs_;
    const FinishAction finish_action_;
    const std::function<void()> close_action_;
    const lib_ui_kit::Executor library_executor_;
    const lib_ui_kit::Executor ui_executor_;
    lib_bug_report::ChangeListenerSlot listener_;

    mutable std::mutex mutex_;
    WizardContext context_;
    size_t current_ = 0;
    FieldValues values_;
    bool closed_ = false;
    // A finish action is running: presses are ignored until its outcome.
    bool finishing_ = false;
};

}  // namespace velloran_ui_app::wizard::engine
