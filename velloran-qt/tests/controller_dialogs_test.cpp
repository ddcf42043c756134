// The controllers' dialog port over the window's dialog services: each
// question is answered exactly once, with the user's answer or, when the
// window's service releases the callback unanswered, with "none" (Cancel
// for the unsaved-changes box) posted to the GUI thread.

#include "velloran_qt/controller_dialogs.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recording_dialogs.hpp"
#include "velloran_qt/dialogs.hpp"

namespace velloran_qt::controller_dialogs_test {
namespace {

namespace fs = std::filesystem;
namespace port = velloran_ui_app::services::dialogs;

// Keeps the latest file dialog's request and callback.
class RecordingFileDialogs final : public dialogs::FileDialogService {
  public:
    std::vector<std::string> calls;
    // Only one callback is kept. A second request replaces it, which releases the earlier one
    // unanswered.
    dialogs::PathCallback callback;

    void prompt_open_file(std::string_view title, dialogs::FileFilter filter,
                          dialogs::PathCallback answer) override {
        calls.push_back("open " + std::string(title) + "|" + filter.name);
        callback = std::move(answer);
    }
    void prompt_open_file_filters(std::string_view title, std::vector<dialogs::FileFilter>,
                                  dialogs::PathCallback answer) override {
        calls.push_back("open filters " + std::string(title));
        callback = std::move(answer);
    }
    void prompt_save_file(std::string_view title, std::string_view default_name,
                          dialogs::FileFilter filter, dialogs::PathCallback answer) override {
        calls.push_back("save " + std::string(title) + "|" + std::string(default_name) + "|" +
                        filter.name);
        callback = std::move(answer);
    }
};

// The posting lambda holds `this`, so a Port has to stay where it was built; the tests keep it as
// a local and pass it by reference.
struct Port {
    // The tasks posted to the GUI thread, run by hand; declared first, so
    // the services' callbacks released last can still post.
    std::vector<lib_ui_kit::Task> posted;
    std::shared_ptr<testing::RecordingDialogs> dialogs =
        std::make_shared<testing::RecordingDialogs>();
    std::shared_ptr<RecordingFileDialogs> files = std::make_shared<RecordingFileDialogs>();
    // Initialised after `dialogs` and `files`, which it is built from. The members hide the
    // namespaces of the same name only for plain use: before `::` the compiler looks for
    // namespaces and types, so `dialogs::` and `port::` still name the namespaces.
    std::shared_ptr<port::Dialogs> port = dialogs::controller_dialogs(
        dialogs, files, [this](lib_ui_kit::Task task) { posted.push_back(std::move(task)); });

    // The list is moved out before it is run, so a task that posts another adds to the fresh list,
    // not to the one being walked; such a task waits for the next call. The clear() gives the
    // moved-from vector a known state.
    void run_posted() {
        auto tasks = std::move(posted);
        posted.clear();
        for (auto& task : tasks)
            task();
    }
};

// Every answer the port's caller received, as text.
struct Answers {
    // The callbacks below write here through `this`, so they may run only while this Answers
    // lives.
    std::vector<std::string> seen;
    port::ChoiceAnswer choice() {
        return [this](std::optional<uint32_t> index) {
            seen.push_back(index ? std::to_string(*index) : "none");
        };
    }
    // This answer is a plain number with no empty state, so a box released unanswered shows up as
    // a number too, not as "none".
    port::UnsavedAnswer unsaved() {
        return [this](uint32_t answer) { seen.push_back(std::to_string(answer)); };
    }
    port::PathAnswer path() {
        return [this](std::optional<fs::path> path) {
            seen.push_back(path ? path->string() : "none");
        };
    }
    port::FormAnswer form() {
        // No values at all gives "none", while an empty set of values gives an empty text, so the
        // two stay apart. Pairs are joined without a separator, which is enough for the single
        // pair used here.
        return [this](std::optional<port::FormValues> values) {
            std::string text = values ? "" : "none";
            for (const auto& [key, value] : values.value_or(port::FormValues{}))
                text += key + "=" + value;
            seen.push_back(text);
        };
    }
    port::PickAnswer pick() {
        return [this](std::optional<std::string> id) { seen.push_back(id.value_or("none")); };
    }
};

port::FormRequest depth_form() {
    port::FormRequest request;
    request.title = "Mark Waste";
    // The form has no rows. The tests send values back through the callback directly and never
    // need a field to type in.
    request.rows = std::make_shared<
        const std::function<std::vector<velloran_ui_app::FormField>(const port::FormValues&)>>(
        [](const port::FormValues&) { return std::vector<velloran_ui_app::FormField>{}; });
    return request;
}

// How each kind of question is asked, answered by the user, and taken back
// unanswered from the window's service.
struct Kind {
    const char* name;
    std::function<void(Port&, Answers&)> ask;
    std::function<void(Port&)> answer;
    std::function<void(Port&)> drop;
    // What `seen` must hold after `answer`, as the only entry.
    const char* answered;
    // What `seen` must hold after `drop` and a run of the posted tasks: "none", or "2" for the
    // unsaved-changes box.
    const char* unanswered;
};

std::vector<Kind> kinds() {
    return {
        {"choice",
         [](Port& p, Answers& a) {
             // Index 1 is the second choice, "B", and is recorded as "1". The drop below clears
             // the taken callback without calling it.
             p.port->ask_choice("T", "x", "y", {"A", "B"}, a.choice());
         },
         [](Port& p) { p.dialogs->take_choice()(1u); },
         [](Port& p) { p.dialogs->take_choice() = nullptr; }, "1", "none"},
        {"unsaved", [](Port& p, Answers& a) { p.port->ask_unsaved_changes("x", "y", a.unsaved()); },
         [](Port& p) { p.dialogs->take_decision()(dialogs::SaveDecision::Discard); },
         [](Port& p) { p.dialogs->take_decision() = nullptr; }, "1", "2"},
        {"open",
         [](Port& p, Answers& a) {
             // The exchange empties the stored callback before the call, and the one taken out is
             // destroyed at the end of the statement. The service thus holds nothing once it has
             // answered.
             p.port->ask_open_file("Open Project", port::file_filter_new("P", {"*.vlrn"}),
                                   a.path());
         },
         [](Port& p) { std::exchange(p.files->callback, nullptr)(fs::path("/tmp/a.vlrn")); },
         [](Port& p) { p.files->callback = nullptr; }, "/tmp/a.vlrn", "none"},
        {"save",
         [](Port& p, Answers& a) {
             // Here the user cancels, which is an answer of its own. Both columns read "none", but
             // they arrive by different ways: a cancel at once, a release only through a posted
             // task.
             p.port->ask_save_file("Save", std::nullopt, port::file_filter_new("P", {"*.vlrn"}),
                                   a.path());
         },
         [](Port& p) { std::exchange(p.files->callback, nullptr)(std::nullopt); },
         [](Port& p) { p.files->callback = nullptr; }, "none", "none"},
        {"form", [](Port& p, Answers& a) { p.port->ask_form(depth_form(), a.form()); },
         [](Port& p) {
             // The values come back under their own key, recorded as "waste.depth=6".
             p.dialogs->take_form().second(port::FormValues{{"waste.depth", "6"}});
         },
         [](Port& p) { p.dialogs->take_form(); }, "waste.depth=6", "none"},
        {"pick",
         [](Port& p, Answers& a) {
             port::PickRequest request;
             request.title = "Select Tool Preset - Pocket";
             p.port->open_pick(std::move(request), a.pick());
         },
         [](Port& p) { p.dialogs->take_pick()("preset-1"); },
         [](Port& p) { p.dialogs->take_pick(); }, "preset-1", "none"},
    };
}

TEST(ControllerDialogs, AnAnsweredQuestionIsAnsweredOnce) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        Port p;
        Answers answers;
        kind.ask(p, answers);
        EXPECT_TRUE(answers.seen.empty());
        kind.answer(p);
        // The user's answer arrives inside the service's callback, before any posted task is run.
        EXPECT_EQ(answers.seen, std::vector<std::string>{kind.answered});
        // The spent callback was released; nothing more arrives.
        p.run_posted();
        EXPECT_EQ(answers.seen, std::vector<std::string>{kind.answered});
    }
}

TEST(ControllerDialogs, AQuestionReleasedUnansweredIsAnsweredNoneOnTheGuiThread) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        Port p;
        Answers answers;
        kind.ask(p, answers);
        kind.drop(p);
        // Not where the callback was released: on the GUI thread, later.
        EXPECT_TRUE(answers.seen.empty());
        // One release posts one task. A second would answer the same question twice.
        ASSERT_EQ(p.posted.size(), 1u);
        p.run_posted();
        EXPECT_EQ(answers.seen, std::vector<std::string>{kind.unanswered});
    }
}

TEST(ControllerDialogs, RequestsReachTheWindowServicesAsAsked) {
    Port p;
    Answers answers;
    p.port->show_error("Failed to open project: gone");
    p.port->ask_choice("Recover Unsaved Changes", "text", "more", {"Restore", "Discard"},
                       answers.choice());
    // The record keeps only the first text of this question, so the informative text is not
    // checked below.
    p.port->ask_unsaved_changes("Save changes?", "informative", answers.unsaved());
    EXPECT_EQ(p.dialogs->calls(),
              (std::vector<std::string>{"error Failed to open project: gone",
                                        "choice Recover Unsaved Changes|text|more|Restore,Discard",
                                        "unsaved Save changes?"}));
    const auto filter = port::file_filter_new("Velloran Project", {"*.vlrn"});
    p.port->ask_open_file("Open Project", filter, answers.path());
    p.port->ask_save_file("Save Project As", std::string("Bracket.vlrn"), filter, answers.path());
    p.port->ask_save_file("Save Project As", std::nullopt, filter, answers.path());
    // The missing default name of the third request reaches the service as an empty text, hence
    // the two bars in a row.
    EXPECT_EQ(p.files->calls, (std::vector<std::string>{
                                  "open Open Project|Velloran Project",
                                  "save Save Project As|Bracket.vlrn|Velloran Project",
                                  "save Save Project As||Velloran Project",
                              }));
    // Each save request replaced the callback kept before it, so two "none" answers are waiting
    // here and run while `answers` is alive. Callbacks released later, as `p` is destroyed, only
    // post tasks that nobody runs.
    p.run_posted();
}

}  // namespace
}  // namespace velloran_qt::controller_dialogs_test
