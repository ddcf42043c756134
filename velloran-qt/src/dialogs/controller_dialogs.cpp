/*
 * Adapts the dialog interface used by the controllers to the Qt dialog and file dialog services.
 * Requests are converted and passed straight on. Callbacks that expect an answer are wrapped in
 * AnswerOnce, so the controller hears back even when a service drops the callback without calling
 * it. About buttons, managers and wizards have no such wrapper.
 */
#include "velloran_qt/controller_dialogs.hpp"

#include <optional>
#include <utility>

#include "velloran_qt/dialogs.hpp"
#include "velloran_qt/model_dialogs.hpp"

namespace velloran_qt::dialogs {
namespace {

namespace port = velloran_ui_app::services::dialogs;

// Holds one answer until it is given; released unanswered, it posts the
// answer `none`. Moves with the callback that owns it.
template <typename Value>
class AnswerOnce {
  public:
    using Answer = std::move_only_function<void(Value)>;

    // The answer, its fallback and the executor live behind one pointer, so moving the wrapper
    // into a lambda or from callback to callback moves only the pointer. State's destructor, which
    // sends the fallback, therefore runs once for each question.
    AnswerOnce(Answer answer, Value none, lib_ui_kit::Executor ui_executor)
        : state_(std::make_unique<State>(std::move(answer), std::move(none),
                                         std::move(ui_executor))) {}

    void operator()(Value value) {
        // A wrapper that was moved from has no state, and one already used has no answer; both
        // ignore the call.
        if (!state_ || !state_->answer)
            return;
        // The answer is cleared before it is called. A second call from inside it then does
        // nothing, and the destructor sees the question as settled even if the wrapper is
        // destroyed during the call.
        Answer answer = std::exchange(state_->answer, nullptr);
        answer(std::move(value));
    }

  private:
    struct State {
        State(Answer a, Value n, lib_ui_kit::Executor e)
            : answer(std::move(a)), none(std::move(n)), ui_executor(std::move(e)) {}
        // Deleting the copies also keeps the compiler from adding moves, so there is never a
        // second State that could send the fallback again.
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State() {
            if (!answer)
                return;
            // The members are about to be destroyed, so the task takes them over and refers to
            // nothing in this object when it runs later.
            lib_ui_kit::Task late = [answer = std::move(answer), none = std::move(none)]() mutable {
                answer(std::move(none));
            };
            // With an executor the fallback arrives as a separate task, not in the middle of
            // whatever released the callback. Without one it runs right here, on the releasing
            // thread and before the destructor returns.
            if (ui_executor)
                ui_executor(std::move(late));
            else
                late();
        }
        Answer answer;
        Value none;
        lib_ui_kit::Executor ui_executor;
    };
    std::unique_ptr<State> state_;
};

class ControllerDialogs final : public port::Dialogs {
  public:
    ControllerDialogs(std::shared_ptr<DialogService> dialogs,
                      std::shared_ptr<FileDialogService> file_dialogs,
                      lib_ui_kit::Executor ui_executor)
        : dialogs_(std::move(dialogs)),
          file_dialogs_(std::move(file_dialogs)),
          ui_executor_(std::move(ui_executor)) {}

    void show_error(std::string_view text) override { dialogs_->show_error(text); }

    void ask_choice(std::string_view title, std::string_view text, std::string_view informative,
                    std::vector<std::string> buttons, port::ChoiceAnswer answer) override {
        // The lambda owns its AnswerOnce, which makes it move-only, and it is mutable because
        // answering changes that state. A dropped question answers nullopt, the same as a dialog
        // closed without a choice.
        dialogs_->prompt_choice(title, text, informative, std::move(buttons),
                                [once = AnswerOnce<std::optional<uint32_t>>(
                                     std::move(answer), std::nullopt, ui_executor_)](
                                    std::optional<uint32_t> index) mutable { once(index); });
    }

    void ask_unsaved_changes(std::string_view text, std::string_view informative,
                             port::UnsavedAnswer answer) override {
        // The controller's side takes the decision as a plain number, so the values of
        // SaveDecision are part of this contract. A dropped question counts as Cancel, so nothing
        // is saved or discarded by default.
        dialogs_->prompt_unsaved_changes(
            text, informative,
            [once = AnswerOnce<uint32_t>(
                 std::move(answer), static_cast<uint32_t>(SaveDecision::Cancel), ui_executor_)](
                SaveDecision decision) mutable { once(static_cast<uint32_t>(decision)); });
    }

    void ask_open_file(std::string_view title, FileFilter filter,
                       port::PathAnswer answer) override {
        file_dialogs_->prompt_open_file(title, std::move(filter), path_answer(std::move(answer)));
    }

    void ask_open_file_filters(std::string_view title, std::vector<FileFilter> filters,
                               port::PathAnswer answer) override {
        file_dialogs_->prompt_open_file_filters(title, std::move(filters),
                                                path_answer(std::move(answer)));
    }

    void show_message(std::string_view title, std::string_view text,
                      std::string_view informative) override {
        dialogs_->show_information(title, text, informative);
    }

    // Each tab is one labelled line of the About dialog.
    void show_about(port::AboutDescription about, port::AboutPressed pressed) override {
        // Rows and buttons start empty and are filled in the order given. The pressed callback
        // goes on without AnswerOnce, so closing the window unpressed sends nothing from here.
        AboutInfo info{std::move(about.title), std::move(about.heading), {}, {}};
        for (port::AboutTab& tab : about.tabs)
            info.rows.push_back({std::move(tab.id), std::move(tab.title), std::move(tab.body)});
        for (port::AboutButton& button : about.buttons)
            info.buttons.push_back({std::move(button.id), std::move(button.caption)});
        dialogs_->show_about(std::move(info), std::move(pressed));
    }

    bool is_about_showing() override { return dialogs_->about_is_open(); }

    void ask_form(port::FormRequest request, port::FormAnswer answer) override {
        // Any flag that is set turns the last field on: 0 gives false, while 1 and 6 both give
        // true. Refusal and a dropped form both reach the controller as nullopt.
        dialogs_->open_form_dialog(
            FormRequest{std::move(request.title), std::move(request.accept_text),
                        std::move(request.rows), std::move(request.values), request.flags != 0},
            [once = AnswerOnce<std::optional<FormValues>>(std::move(answer), std::nullopt,
                                                          ui_executor_)](
                std::optional<FormValues> values) mutable { once(std::move(values)); });
    }

    void ask_save_file(std::string_view title, std::optional<std::string> start_value,
                       FileFilter filter, port::PathAnswer answer) override {
        // The service takes a plain string, so a missing start value and an empty one look the
        // same to it.
        file_dialogs_->prompt_save_file(title, start_value.value_or(std::string()),
                                        std::move(filter), path_answer(std::move(answer)));
    }

    // The request needs no conversion. The chosen id comes back as text, with nullopt when nothing
    // was picked.
    void open_pick(port::PickRequest request, port::PickAnswer answer) override {
        dialogs_->open_pick_dialog(
            std::move(request),
            [once = AnswerOnce<std::optional<std::string>>(std::move(answer), std::nullopt,
                                                           ui_executor_)](
                std::optional<std::string> id) mutable { once(std::move(id)); });
    }

    // There is no answer callback here: the dialog and the controller share the model, and what
    // the user does goes through it.
    void open_manager(std::shared_ptr<port::ManagerModel> model) override {
        dialogs_->open_manager_dialog(std::move(model));
    }

    void show_wizard(std::shared_ptr<port::WizardModel> model) override {
        dialogs_->open_wizard_dialog(std::move(model));
    }

  private:
    // Shared by the three file prompts, so a dropped prompt reads as no path in each. The executor
    // is copied into the wrapper and nothing refers to this object, so an answer may still be
    // pending after it is gone.
    PathCallback path_answer(port::PathAnswer answer) const {
        return [once = AnswerOnce<std::optional<std::filesystem::path>>(
                    std::move(answer), std::nullopt, ui_executor_)](
                   std::optional<std::filesystem::path> path) mutable { once(std::move(path)); };
    }

    std::shared_ptr<DialogService> dialogs_;
    std::shared_ptr<FileDialogService> file_dialogs_;
    lib_ui_kit::Executor ui_executor_;
};

}  // namespace

// The executor may be empty; unanswered questions then send their fallback directly where the
// callback is released.
std::shared_ptr<port::Dialogs> controller_dialogs(std::shared_ptr<DialogService> dialogs,
                                                  std::shared_ptr<FileDialogService> file_dialogs,
                                                  lib_ui_kit::Executor ui_executor) {
    return std::make_shared<ControllerDialogs>(std::move(dialogs), std::move(file_dialogs),
                                               std::move(ui_executor));
}

}  // namespace velloran_qt::dialogs
