/*
 * Implements the dialog service by posting work to the Qt user interface queue. Callers get
 * control back before the dialog is shown, and results return through the callbacks they pass.
 * String views are copied into the posted task, because the caller's text may be gone when it
 * runs. The form functions are forwarded directly, and the query for an open About window is
 * answered at once.
 */
#include <string>
#include <utility>

#include "lib_base/log.hpp"
#include "lib_qt/about.hpp"
#include "lib_qt/ui_task_queue.hpp"
#include "velloran_qt/dialogs.hpp"
#include "velloran_qt/message_dialogs.hpp"

namespace velloran_qt::dialogs {
namespace {

constexpr std::string_view kLogTarget = "velloran_qt::dialogs";

class QtDialogService final : public DialogService {
  public:
    void show_error(std::string_view text) override {
        // Logged on the calling thread before posting, so the text is recorded even if the task
        // never runs.
        lib_base::log::warn(kLogTarget, "{}", text);
        lib_qt::post_ui_task([text = std::string(text)] {
            // The caller's text goes in the place that show_information uses for its informative
            // text, under a fixed title and heading.
            widgets::show_message("Error", "Error", text, "", true);
        });
    }

    void show_information(std::string_view title, std::string_view text,
                          std::string_view informative) override {
        lib_qt::post_ui_task([title = std::string(title), text = std::string(text),
                              informative = std::string(informative)] {
            widgets::show_message(title, text, informative, "", false);
        });
    }

    void show_about(AboutInfo about, AboutPressed pressed) override {
        // The content is put together before posting, with the notices copied into a string of its
        // own, so the task carries all it needs.
        lib_qt::AboutContent content{std::move(about.title), std::move(about.heading),
                                     std::move(about.rows), std::move(about.buttons),
                                     std::string(notices_text())};
        lib_qt::post_ui_task(
            [content = std::move(content), pressed = std::move(pressed)]() mutable {
                lib_qt::show_about(std::move(content),
                                   lib_qt::about::bridge::ffi::Events(std::move(pressed)));
            });
    }

    bool about_is_open() override {
        // This has to return a value, so it runs on the caller's thread instead of being posted. A
        // description such as "about x" counts as open; an empty one does not.
        const std::string description = lib_qt::describe_about_windows();
        return description.size() > 5 && description.starts_with("about ");
    }

    void prompt_text(std::string_view title, std::string_view label, std::string_view initial,
                     TextCallback callback) override {
        // The callback is wrapped when the task is created, not when it runs. The wrapper has a
        // single owner, which makes the task move-only, and mutable lets it pass the wrapper on to
        // the dialog.
        lib_qt::post_ui_task([title = std::string(title), label = std::string(label),
                              initial = std::string(initial),
                              answer = PendingAnswer::for_text(std::move(callback))]() mutable {
            widgets::ask_text(title, label, initial, std::move(answer));
        });
    }

    void prompt_unsaved_changes(std::string_view text, std::string_view informative,
                                DecisionCallback callback) override {
        // Wrapping with for_decision makes the button index arrive as Save for 0, Discard for 1
        // and Cancel for anything else.
        lib_qt::post_ui_task([text = std::string(text), informative = std::string(informative),
                              answer = PendingAnswer::for_decision(std::move(callback))]() mutable {
            widgets::ask_question(text, informative, std::move(answer));
        });
    }

    void open_pick_dialog(list_dialogs::PickRequest request,
                          list_dialogs::PickAnswer answer) override {
        // The answer goes to the dialog as it is, without a PendingAnswer, so calling it once is
        // left to the dialog and to the callback itself.
        lib_qt::post_ui_task([request = std::move(request), answer = std::move(answer)]() mutable {
            list_dialogs::run_pick_dialog(std::move(request), std::move(answer));
        });
    }

    void open_manager_dialog(std::shared_ptr<model_dialogs::ManagerModel> model) override {
        // The task holds a share of the model, so the model lives at least until the dialog has
        // taken it over.
        lib_qt::post_ui_task([model = std::move(model)]() mutable {
            model_dialogs::run_manager_dialog(std::move(model));
        });
    }

    void open_wizard_dialog(std::shared_ptr<model_dialogs::WizardModel> model) override {
        lib_qt::post_ui_task([model = std::move(model)]() mutable {
            model_dialogs::run_wizard_dialog(std::move(model));
        });
    }

    void prompt_choice(std::string_view title, std::string_view text, std::string_view informative,
                       std::vector<std::string> choices, ChoiceCallback callback) override {
        // Unlike the unsaved changes question, for_choice hands the button index back as a number,
        // so the order of choices gives the answer its meaning.
        lib_qt::post_ui_task([title = std::string(title), text = std::string(text),
                              informative = std::string(informative), choices = std::move(choices),
                              answer = PendingAnswer::for_choice(std::move(callback))]() mutable {
            widgets::ask_question_with_details(title, text, informative, choices,
                                               std::move(answer));
        });
    }

    void open_form_dialog(FormRequest request, FormDone done) override {
        // The namespace must be spelled out: inside the class the bare name finds this method
        // first, which would call itself.
        dialogs::open_form_dialog(std::move(request), std::move(done));
    }

    void show_text_form(std::string_view title, std::string_view heading, std::string_view text,
                        std::string_view accept_text, AcceptedDone done) override {
        // Qualified for the same reason. The views are passed on uncopied, as nothing is posted at
        // this point.
        dialogs::show_text_form(title, heading, text, accept_text, std::move(done));
    }
};

}  // namespace

// The service has no fields, so separate instances behave alike and share only the queue they post
// to.
std::shared_ptr<DialogService> make_dialog_service() {
    return std::make_shared<QtDialogService>();
}

}  // namespace velloran_qt::dialogs
