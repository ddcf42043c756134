#pragma once
// The one dialog port of the window's controllers: error boxes, questions
// and file choosers, asked without touching a widget and without waiting.
// The window implements it over its dialog services; tests write down what
// they are asked and answer by hand.
//
// Threads: the controllers ask on the GUI thread. Every answer runs later on
// the GUI thread, exactly once: the implementation answers a dialog closed
// any other way as "none" (or Cancel), so a caller's continuation is never
// left waiting.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/form_field.hpp"
#include "velloran_ui_app/services/wizard_model.hpp"

namespace velloran_ui_app::services::dialogs {

// One entry of a file dialog's type list.
struct FileFilter {
    // The label the dialog shows.
    std::string name;
    // Wildcards such as "*.svg".
    std::vector<std::string> patterns;
};

// Copies the name and every pattern; nothing is checked.
[[nodiscard]] inline FileFilter file_filter_new(std::string_view name,
                                                std::initializer_list<std::string_view> patterns) {
    FileFilter filter{.name = std::string(name), .patterns = {}};
    filter.patterns.reserve(patterns.size());
    for (std::string_view pattern : patterns)
        filter.patterns.emplace_back(pattern);
    return filter;
}

// The chosen file; none when the dialog was cancelled.
using PathAnswer = std::move_only_function<void(std::optional<std::filesystem::path> path)>;
// The index of the pressed button; none when no listed button was pressed.
using ChoiceAnswer = std::move_only_function<void(std::optional<uint32_t> index)>;
// 0 Save, 1 Discard, 2 Cancel or any other way out.
using UnsavedAnswer = std::move_only_function<void(uint32_t answer)>;

// A form's values by key: the initial values, then what the user entered
// (check boxes hold "true" or "false").
using FormValues = std::map<std::string, std::string, std::less<>>;
// The rows of a form for its current values; the same rows for the same
// values.
using FormRows = std::shared_ptr<const std::function<std::vector<FormField>(const FormValues&)>>;

struct FormRequest {
    std::string title;
    // The accept button's caption.
    std::string accept_text;
    FormRows rows;
    FormValues values;
    // 0: a plain form.
    uint8_t flags = 0;
};

// Every value when accepted; none when cancelled or closed.
using FormAnswer = std::move_only_function<void(std::optional<FormValues> values)>;

// The About dialog's description: tabs of text and buttons in order.
struct AboutTab {
    std::string id;
    std::string title;
    std::string body;
    friend bool operator==(const AboutTab&, const AboutTab&) = default;
};
struct AboutButton {
    // Reported when pressed.
    std::string id;
    std::string caption;
    friend bool operator==(const AboutButton&, const AboutButton&) = default;
};
struct AboutDescription {
    std::string title;
    std::string heading;
    std::vector<AboutTab> tabs;
    std::vector<AboutButton> buttons;
    friend bool operator==(const AboutDescription&, const AboutDescription&) = default;
};
// Called with a button's id each time one is pressed.
using AboutPressed = std::function<void(const std::string& id)>;

enum class PickKind : uint8_t { Heading = 0, Plain = 1, Choice = 2 };

// One row of a pick dialog's tree: it hangs under the nearest row before
// it one level up.
struct PickItem {
    std::string id;
    std::string text;
    // 0 at the top.
    uint64_t depth = 0;
    // Only choices can be the answer.
    PickKind kind = PickKind::Choice;
    friend bool operator==(const PickItem&, const PickItem&) = default;
};

// Gives the rows for a filter; called on the GUI thread.
using PickSource = std::function<std::vector<PickItem>(std::string_view filter)>;
// The chosen id, or none when cancelled. A dialog destroyed unanswered
// releases it uncalled.
using PickAnswer = std::move_only_function<void(std::optional<std::string> id)>;

struct PickRequest {
    std::string title;
    // Bold, above the list.
    std::string prompt;
    std::string filter_label;
    std::vector<std::string> filters;
    // The filter at the start, and of the first query.
    std::string filter;
    std::string accept_text;
    // The row made current at the start and after every filter change,
    // while the list has it.
    std::optional<std::string> preselected;
    PickSource source;
    // A button beside the answer buttons that closes the dialog unanswered
    // and then runs `pressed` on the GUI thread ("Add V-Bit…" where no tool
    // of the kind an operation needs is in the library).
    struct Action {
        std::string label;
        std::function<void()> pressed;
    };
    std::optional<Action> action;
};

// One row of a manager dialog's list: it hangs under the nearest row before
// it one level up, and is drawn bold or italic as flagged.
struct ListItem {
    // Empty: the row can never be selected.
    std::string id;
    std::string text;
    // 0 at the top; the dialog keeps at most 32 bits of it.
    uint64_t depth = 0;
    bool bold = false;
    bool italic = false;
    friend bool operator==(const ListItem&, const ListItem&) = default;
};

// A row with the id and text, at depth 0, neither bold nor italic.
[[nodiscard]] inline ListItem list_item_new(std::string_view id, std::string_view text) {
    return ListItem{.id = std::string(id), .text = std::string(text)};
}

// One action button of a manager dialog, left to right.
struct ManagerButton {
    // What the model's `pressed` receives.
    std::string id;
    std::string label;
    bool enabled = true;
    friend bool operator==(const ManagerButton&, const ManagerButton&) = default;
};

// What a manager dialog shows: the list with its selected row (none when
// absent or matching no row), the buttons, the form, the text shown while
// the form has no rows, and the search box's text when the page has one.
struct ManagerPage {
    std::vector<ListItem> items;
    std::vector<ManagerButton> buttons;
    std::vector<FormField> form;
    std::string help;
    std::optional<std::string> selected_id;
    std::optional<std::string> search_text;
    friend bool operator==(const ManagerPage&, const ManagerPage&) = default;
};

// The dialog's request to draw the model's page again.
using ManagerListener = std::function<void()>;

// The model behind a manager dialog. The dialog calls every operation on
// the GUI thread: the title once, the page at the start and after each call
// of the listener it installs, and one call per user action (a ticked check
// box edits "true"; a button on a form row edits its id with an empty
// text).
class ManagerModel {
  public:
    virtual ~ManagerModel() = default;
    virtual std::string title() = 0;
    virtual ManagerPage page() = 0;
    virtual void select(std::string_view id) = 0;
    virtual void edited(std::string_view key, std::string_view value) = 0;
    virtual void pressed(std::string_view id) = 0;
    virtual void searched(std::string_view text) = 0;
    // Keeps the dialog's redraw request, replacing the one before.
    virtual void set_listener(ManagerListener listener) = 0;
    // The dialog has closed.
    virtual void closed() = 0;
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // Logs the text and shows it in an error box.
    virtual void show_error(std::string_view text) = 0;
    // A question box: the window title, the text, the informative text and
    // the buttons in order (the first the default, the last the escape
    // button).
    virtual void ask_choice(std::string_view title, std::string_view text,
                            std::string_view informative, std::vector<std::string> buttons,
                            ChoiceAnswer answer) = 0;
    // A box titled "Unsaved Changes" with Save (the default), Discard and
    // Cancel (Escape), warning icon.
    virtual void ask_unsaved_changes(std::string_view text, std::string_view informative,
                                     UnsavedAnswer answer) = 0;
    // An information box: the window title, the text and the informative
    // text.
    virtual void show_message(std::string_view title, std::string_view text,
                              std::string_view informative) = 0;
    // The About dialog (modeless), replacing an open one.
    virtual void show_about(AboutDescription about, AboutPressed pressed) = 0;
    // GUI thread: whether an About dialog is showing.
    virtual bool is_about_showing() = 0;
    // A form dialog with the accept button and Cancel.
    virtual void ask_form(FormRequest request, FormAnswer answer) = 0;
    // The file dialogs; Save asks before it replaces an existing file.
    virtual void ask_open_file(std::string_view title, FileFilter filter, PathAnswer answer) = 0;
    // An open dialog with several filters, the first one chosen.
    virtual void ask_open_file_filters(std::string_view title, std::vector<FileFilter> filters,
                                       PathAnswer answer) = 0;
    virtual void ask_save_file(std::string_view title, std::optional<std::string> start_value,
                               FileFilter filter, PathAnswer answer) = 0;
    // A pick dialog over the request's rows; answers the chosen row's id.
    virtual void open_pick(PickRequest request, PickAnswer answer) = 0;
    // A manager dialog driven by the model, opened after the current event
    // has been handled; it holds the model while it is open.
    virtual void open_manager(std::shared_ptr<ManagerModel> model) = 0;
    // The wizard dialog driven by `model`; it closes when the model's page
    // says the wizard is finished.
    virtual void show_wizard(std::shared_ptr<WizardModel> model) = 0;
};

}  // namespace velloran_ui_app::services::dialogs
