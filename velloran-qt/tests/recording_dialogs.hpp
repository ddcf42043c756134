/*
 * Requests arrive through the overridden dialog methods, which append a line to one shared log;
 * questions whose answer a test can supply also park their callback in a slot for that kind of
 * question. A test triggers the code that asks, checks the log, then takes the callback out and
 * calls it as the user would. One mutex guards the log and the slots, and no callback is run in
 * here, so an answer never runs under that lock.
 */
#pragma once
// A dialog service that shows nothing: it records every request, one line
// each ("error <text>", "choice <title>|<text>|<informative>|<buttons>"),
// and keeps the callbacks so a test can answer them.

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "velloran_qt/dialogs.hpp"

namespace velloran_qt::testing {

// There is one slot per kind of question: a second one of the same kind replaces the parked
// callback, while both lines stay in the log.
class RecordingDialogs final : public dialogs::DialogService {
  public:
    using ChoiceCallback = dialogs::ChoiceCallback;
    using FormDone = dialogs::FormDone;
    using FormRequest = dialogs::FormRequest;

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The callback of the latest choice question, taken out.
    ChoiceCallback take_choice() {
        // The lock covers only the move. The caller answers after it is released, so an answer
        // that opens another dialog can record it without deadlocking.
        std::lock_guard lock(mutex_);
        return std::move(choice_);
    }
    // The callback of the latest text question, taken out.
    dialogs::TextCallback take_text() {
        std::lock_guard lock(mutex_);
        return std::move(text_);
    }
    // The callback of the latest unsaved-changes question, taken out.
    dialogs::DecisionCallback take_decision() {
        std::lock_guard lock(mutex_);
        return std::move(decision_);
    }
    // The latest form request and its answer callback, taken out.
    std::pair<FormRequest, FormDone> take_form() {
        std::lock_guard lock(mutex_);
        // Both halves leave under one lock, so the request and the callback come from the same
        // open_form_dialog call.
        return {std::move(form_), std::move(form_done_)};
    }
    // The callback of the latest pick, taken out.
    list_dialogs::PickAnswer take_pick() {
        std::lock_guard lock(mutex_);
        return std::move(pick_);
    }
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        // calls() locks for itself and returns a copy, so the loop walks a snapshot and must not
        // hold mutex_. "error " is six characters, so "error disk full" yields "disk full".
        for (const std::string& call : calls())
            if (call.starts_with("error "))
                out.push_back(call.substr(6));
        return out;
    }

    void show_error(std::string_view text) override { note(fmt::format("error {}", text)); }
    void show_information(std::string_view title, std::string_view text,
                          std::string_view informative) override {
        note(fmt::format("information {}|{}|{}", title, text, informative));
    }
    // The pressed callback is dropped, so a test can check the title but cannot answer.
    void show_about(dialogs::AboutInfo about, dialogs::AboutPressed) override {
        note("about " + about.title);
    }
    // Stays false even after show_about.
    bool about_is_open() override { return false; }
    void prompt_text(std::string_view title, std::string_view label, std::string_view initial,
                     dialogs::TextCallback callback) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(fmt::format("text {}|{}|{}", title, label, initial));
        text_ = std::move(callback);
    }
    void prompt_unsaved_changes(std::string_view text, std::string_view,
                                dialogs::DecisionCallback callback) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(fmt::format("unsaved {}", text));
        decision_ = std::move(callback);
    }
    void open_pick_dialog(list_dialogs::PickRequest request,
                          list_dialogs::PickAnswer answer) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("pick " + request.title);
        pick_ = std::move(answer);
    }
    void open_manager_dialog(std::shared_ptr<model_dialogs::ManagerModel>) override {
        note("manager");
    }
    void open_wizard_dialog(std::shared_ptr<model_dialogs::WizardModel>) override {
        note("wizard");
    }
    void prompt_choice(std::string_view title, std::string_view text, std::string_view informative,
                       std::vector<std::string> choices, ChoiceCallback callback) override {
        // Labels are joined with commas, unescaped: {"Save", "Discard"} becomes "Save,Discard".
        std::string buttons;
        for (const std::string& choice : choices)
            buttons += (buttons.empty() ? "" : ",") + choice;
        std::lock_guard lock(mutex_);
        calls_.push_back(fmt::format("choice {}|{}|{}|{}", title, text, informative, buttons));
        choice_ = std::move(callback);
    }
    void open_form_dialog(FormRequest request, FormDone done) override {
        std::lock_guard lock(mutex_);
        // The title must be read before the next line moves the request away.
        calls_.push_back(fmt::format("form {}", request.title));
        form_ = std::move(request);
        form_done_ = std::move(done);
    }
    void show_text_form(std::string_view title, std::string_view, std::string_view,
                        std::string_view, dialogs::AcceptedDone) override {
        note(fmt::format("text form {}", title));
    }

  private:
    // Takes the lock itself, so methods that already hold mutex_ push to calls_ directly: locking
    // a std::mutex twice on one thread is undefined.
    void note(std::string line) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(line));
    }

    // Mutable so that the const calls() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    ChoiceCallback choice_;
    dialogs::TextCallback text_;
    dialogs::DecisionCallback decision_;
    FormRequest form_;
    FormDone form_done_;
    list_dialogs::PickAnswer pick_;
};

}  // namespace velloran_qt::testing
