#pragma once
// The dialog services: how the window's logic asks the user something
// without ever touching a widget or waiting. Every request copies what it
// needs on the caller's thread and posts one UI task; the task opens the
// dialog window-modal (QDialog::open) on the GUI thread and returns, and
// the answer comes back later through a one-shot callback on the GUI
// thread. A request that never reaches a dialog, or a dialog closed
// without an answer, releases its callback uncalled.
//
// Threads: every service operation may be called from any thread, except
// about_is_open (GUI thread). Callbacks run on the GUI thread and must not
// block: server work goes to a background executor.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib_qt/about.hpp"
#include "velloran_qt/bridge.hpp"
#include "velloran_qt/form_dialog.hpp"
#include "velloran_qt/list_dialogs.hpp"
#include "velloran_qt/model_dialogs.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_app/services/help.hpp"

namespace velloran_qt::dialogs {

// The controllers' file filter record, one type on both sides.
using velloran_ui_app::services::dialogs::file_filter_new;
using velloran_ui_app::services::dialogs::FileFilter;

enum class SaveDecision : uint8_t { Save = 0, Discard = 1, Cancel = 2 };

// One-shot answers; absent means cancelled (or, for a choice, that no
// listed button was clicked).
using TextCallback = std::move_only_function<void(std::optional<std::string> text)>;
using DecisionCallback = std::move_only_function<void(SaveDecision decision)>;
using PathCallback = std::move_only_function<void(std::optional<std::filesystem::path> path)>;
using ChoiceCallback = std::move_only_function<void(std::optional<uint32_t> index)>;

// The receiver of one question, text or file dialog: a slot holding at most
// one callback, taken out under the lock by the first answer of its kind.
// An answer of another kind releases the callback uncalled; so does
// destroying the receiver before any answer. The lock is never held while
// the callback runs.
class PendingAnswer final : public bridge::ffi::Answer {
  public:
    static std::unique_ptr<PendingAnswer> for_text(TextCallback callback);
    static std::unique_ptr<PendingAnswer> for_decision(DecisionCallback callback);
    static std::unique_ptr<PendingAnswer> for_path(PathCallback callback);
    static std::unique_ptr<PendingAnswer> for_choice(ChoiceCallback callback);

    // Save 0, Discard 1, anything else Cancel for a decision; a negative
    // index is no choice.
    void choice(int index) override;
    // Empty: cancelled.
    void path(std::string_view path) override;
    void text(bool accepted, std::string_view text) override;

  private:
    using Slot =
        std::variant<std::monostate, TextCallback, DecisionCallback, PathCallback, ChoiceCallback>;
    explicit PendingAnswer(Slot slot) : slot_(std::move(slot)) {}
    Slot take();

    std::mutex mutex_;
    Slot slot_;
};

// The Qt filter string of each filter, in order: "name (patterns)", the
// patterns joined by one space. A name that already ends in its own
// " (...)" keeps only the text before its last " (".
std::vector<std::string> qt_filter_strings(std::span<const FileFilter> filters);

// A section of the settings file (the "preferences" section in the
// program); set then save. The store logs a failed save itself.
class SettingsSection {
  public:
    virtual ~SettingsSection() = default;
    virtual void set_text(std::string_view key, std::string_view value) = 0;
    virtual void save(std::string_view description) = 0;
};

inline constexpr std::string_view kLastFileDirectoryKey = "lastFileDirectory";

// The folder of the last file chosen in a file dialog, shared between the
// start-up (which fills it from the preferences) and the file dialogs. Any
// thread.
class LastFileFolder {
  public:
    std::string get() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void set(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }

  private:
    mutable std::mutex mutex_;
    std::string text_;
};

// The folder a file dialog starts in: the last folder while it names an
// existing directory that is not a symbolic link, else empty (Qt chooses).
std::string start_folder(const LastFileFolder& last);

// The About request: its rows and extra buttons; the notices text is added
// by show_about.
struct AboutInfo {
    std::string title;
    std::string heading;
    std::vector<lib_qt::AboutLine> rows;
    std::vector<lib_qt::AboutButton> buttons;
};

// Called with a button's id each time one of the About request's buttons is
// pressed.
using AboutPressed = std::function<void(const std::string& id)>;

// The program's plain-text list of the libraries it is built with and their
// licences (lines end in CR LF), shown by the About dialog's notices button.
std::string_view notices_text();

class DialogService {
  public:
    virtual ~DialogService() = default;

    // Logs the text (warning, target velloran_qt::dialogs) and shows a
    // critical box titled "Error" with the main text "Error".
    virtual void show_error(std::string_view text) = 0;
    virtual void show_information(std::string_view title, std::string_view text,
                                  std::string_view informative) = 0;
    virtual void show_about(AboutInfo about, AboutPressed pressed) = 0;
    // GUI thread: whether an About dialog exists and is visible.
    virtual bool about_is_open() = 0;
    virtual void prompt_text(std::string_view title, std::string_view label,
                             std::string_view initial, TextCallback callback) = 0;
    // Titled "Unsaved Changes": Save, Discard, Cancel (Esc).
    virtual void prompt_unsaved_changes(std::string_view text, std::string_view informative,
                                        DecisionCallback callback) = 0;
    // The answer: the chosen row's id, or none when cancelled.
    virtual void open_pick_dialog(list_dialogs::PickRequest request,
                                  list_dialogs::PickAnswer answer) = 0;
    virtual void open_manager_dialog(std::shared_ptr<model_dialogs::ManagerModel> model) = 0;
    virtual void open_wizard_dialog(std::shared_ptr<model_dialogs::WizardModel> model) = 0;
    // The first choice is the default button, the last the escape button.
    virtual void prompt_choice(std::string_view title, std::string_view text,
                               std::string_view informative, std::vector<std::string> choices,
                               ChoiceCallback callback) = 0;
    // A form dialog (open_form_dialog).
    virtual void open_form_dialog(FormRequest request, FormDone done) = 0;
    // A heading and a selectable text; tells whether the user accepted.
    virtual void show_text_form(std::string_view title, std::string_view heading,
                                std::string_view text, std::string_view accept_text,
                                AcceptedDone done) = 0;
};

std::shared_ptr<DialogService> make_dialog_service();

class FileDialogService {
  public:
    virtual ~FileDialogService() = default;

    virtual void prompt_open_file(std::string_view title, FileFilter filter,
                                  PathCallback callback) = 0;
    virtual void prompt_open_file_filters(std::string_view title, std::vector<FileFilter> filters,
                                          PathCallback callback) = 0;
    virtual void prompt_save_file(std::string_view title, std::string_view default_name,
                                  FileFilter filter, PathCallback callback) = 0;
};

// An accepted path's folder becomes the last folder and is written to
// `settings` under "lastFileDirectory" at once.
std::shared_ptr<FileDialogService> make_file_dialog_service(
    std::shared_ptr<SettingsSection> settings, std::shared_ptr<LastFileFolder> last_folder);

// Hands a document path or web address to the desktop's default handler.
class ExternalOpener {
  public:
    virtual ~ExternalOpener() = default;
    // Starts the handler and returns without waiting for it; the error text
    // when it could not be started.
    virtual std::optional<std::string> open_external(std::string_view target) = 0;
};

// The desktop's handler: `cmd /C start "" <target>` on Windows, "open" on
// macOS, "xdg-open" elsewhere. The target is always one argument of a
// process started directly, never a shell command line, so "&", "|" or ";"
// in a file name stay part of the name.
std::shared_ptr<ExternalOpener> make_external_opener();
// The same with another program, started as `program <target>`.
std::shared_ptr<ExternalOpener> make_external_opener(std::string program);

// The help and release pages' opener: the address read strictly as a URL
// (an https or file address only) and handed to the platform's handler
// through QDesktopServices, no shell in between. The error is "no
// application opened <address>", or why the address was refused. GUI
// thread.
velloran_ui_app::services::help::Opener make_url_opener();

}  // namespace velloran_qt::dialogs
