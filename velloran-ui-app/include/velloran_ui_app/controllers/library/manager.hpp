#pragma once
// The tool library manager: the model behind the window's "Tool Library"
// dialog. It reads the library only from the library replica and changes
// it only through library writes (writes.hpp); the dialog asks it for a page
// and reports every user action to it.
//
// Threads and locks: every ManagerModel operation runs on the GUI thread.
// The state lock guards the search text, the selection, the form values and
// the busy flag. The page is built with it held, taking the replica's and
// the shelf's own locks inside it (state lock first, never the other way);
// the change listener is always called after it is released, since the
// listener asks for a new page. The library hooks fire on the replica's
// notify thread and only post to the GUI thread; they and the write error
// handler hold the model weakly, so a closed dialog's model ends with the
// last running write.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib_bug_report/change_listener.hpp"
#include "lib_ui_kit/task.hpp"
#include "velloran_ui_app/context/context.hpp"
#include "velloran_ui_app/controllers/library/form_parsing.hpp"
#include "velloran_ui_app/controllers/library/library_link.hpp"
#include "velloran_ui_app/controllers/library/records.hpp"
#include "velloran_ui_app/controllers/library/tool_kind.hpp"
#include "velloran_ui_app/controllers/library/tool_shelf.hpp"
#include "velloran_ui_app/services/dialogs.hpp"

namespace velloran_ui_app::controllers::library {

using services::dialogs::ListItem;
using services::dialogs::ManagerButton;
using services::dialogs::ManagerPage;

inline constexpr std::string_view kToolLibraryTitle = "Tool Library";
inline constexpr std::string_view kToolLibraryHelp =
    "Select a tool or preset to view details.\n\n"
    "Use 'Add Tool' to create a new tool.\n"
    "Select a tool and use 'Add Preset' to create a preset for it.";
// The maker label of a tool without a manufacturer.
inline constexpr std::string_view kNoManufacturer = "No Manufacturer";

// What the selected list item names. The item ids are "tool:<id>",
// "preset:<id>", "kind:<maker label><TAB><group label>" and
// "maker:<maker label>"; nothing selected has no id.
struct NoSelection {
    friend bool operator==(const NoSelection&, const NoSelection&) = default;
};
struct ToolSelection {
    std::string tool_id;
    friend bool operator==(const ToolSelection&, const ToolSelection&) = default;
};
struct PresetSelection {
    std::string preset_id;
    friend bool operator==(const PresetSelection&, const PresetSelection&) = default;
};
// One kind under one maker.
struct KindSelection {
    std::string maker;
    std::string group;
    friend bool operator==(const KindSelection&, const KindSelection&) = default;
};
struct MakerSelection {
    std::string maker;
    friend bool operator==(const MakerSelection&, const MakerSelection&) = default;
};
using LibrarySelection =
    std::variant<NoSelection, ToolSelection, PresetSelection, KindSelection, MakerSelection>;

// The selection an item id names; none for an id that names nothing (shorter
// than five bytes, an unknown prefix, or "kind:" without a tab).
std::optional<LibrarySelection> parse_library_item_id(std::string_view id);
// The item id of a selection; none for NoSelection.
std::optional<std::string> library_item_id(const LibrarySelection& selection);

// Sets the key's text, replacing the one there.
void insert_form_value(FormValues& values, std::string_view key, std::string_view text);
// A line edit (a choice) of the key showing the form value under it, empty
// when the key is missing.
FormField values_text_field(std::string_view key, std::string_view label, const FormValues& values);
FormField values_choice_field(std::string_view key, std::string_view label,
                              std::vector<std::string> options, const FormValues& values);

// The library side of the window that every tool library dialog shares.
struct LibraryContext {
    // The window's shared services; the writes hold it while they run.
    std::shared_ptr<context::AppContext> app;
    // The connection (none without a server) and the change hooks.
    std::shared_ptr<LibraryLink> link;
    ToolShelfHandle shelf;
};

// What the window hands to every opening of the tool library.
struct ToolLibraryServices {
    LibraryContext context;
    // Runs library writes one at a time on "velloran-library".
    lib_ui_kit::Executor library_executor;
    // Runs work on the GUI thread.
    lib_ui_kit::Executor ui_executor;
    // Message boxes, questions, file dialogs and the manager dialog.
    std::shared_ptr<services::dialogs::Dialogs> dialogs;
};

// The slot through which failed writes reach their dialog.
class WriteErrorSink {
  public:
    using Handler = std::shared_ptr<const std::function<void(const std::string&)>>;
    void set_handler(Handler handler);
    // A new reference to the handler, taken under the lock.
    Handler handler() const;

  private:
    mutable std::mutex mutex_;
    Handler handler_;
};

class ToolLibraryModel final : public services::dialogs::ManagerModel,
                               public std::enable_shared_from_this<ToolLibraryModel> {
  public:
    struct State {
        std::string search_text;
        LibrarySelection selection;
        FormValues form_values;
        // A library write started here is running.
        bool busy = false;
    };

    // Use open_tool_library (or create, for a model without a dialog).
    static std::shared_ptr<ToolLibraryModel> create(ToolLibraryServices services);
    ToolLibraryModel(const ToolLibraryModel&) = delete;
    ToolLibraryModel& operator=(const ToolLibraryModel&) = delete;

    std::string title() override;
    ManagerPage page() override;
    void select(std::string_view id) override;
    void edited(std::string_view key, std::string_view value) override;
    void pressed(std::string_view id) override;
    void searched(std::string_view text) override;
    void set_listener(services::dialogs::ManagerListener listener) override;
    void closed() override;

    // Computes the selection's form values from the replica (outside the
    // lock), stores both, and calls the listener. A tool or preset not in
    // the replica, like NoSelection, leaves no selection, no values and the
    // busy flag cleared.
    void refresh_selection_values(LibrarySelection selection);
    // A tools or presets change: a selected tool or preset that left the
    // replica is cleared; the listener is called either way.
    void on_library_changed();
    // The write failure handler: busy cleared, the listener, then the text
    // in the "Error" box.
    void show_write_failure(const std::string& text);

    // Sets one form value, replacing the one there, then calls the
    // listener. Nothing is parsed or checked until the save.
    void store_form_value(std::string_view key, std::string_view text);

    // Sets or clears the busy flag, then calls the listener.
    void set_busy(bool busy);
    State state() const;
    void notify_listener();

    const LibraryContext& context() const { return services_.context; }
    const lib_ui_kit::Executor& library_executor() const { return services_.library_executor; }
    const lib_ui_kit::Executor& ui_executor() const { return services_.ui_executor; }
    const std::shared_ptr<services::dialogs::Dialogs>& dialogs() const { return services_.dialogs; }
    const std::shared_ptr<WriteErrorSink>& write_errors() const { return write_errors_; }
    const OptionalConnection& connection() const;

  private:
    explicit ToolLibraryModel(ToolLibraryServices services);

    // "shelf.offered" and "shelf.favourite": the shelf changed and saved
    // with the state lock held (the shelf's own lock is taken inside it).
    void edit_shelf(std::string_view key, std::string_view value);

    const ToolLibraryServices services_;
    const std::shared_ptr<WriteErrorSink> write_errors_ = std::make_shared<WriteErrorSink>();
    const std::shared_ptr<lib_bug_report::ChangeListenerSlot> listener_ =
        std::make_shared<lib_bug_report::ChangeListenerSlot>();
    mutable std::mutex mutex_;
    State state_;
};

// Whether the selected tool or preset is in the replica and a library
// default the user changed: only those can be reset.
bool is_resettable(const OptionalConnection& connection, const LibrarySelection& selection);

// The preset "Add Preset" creates for the tool: "New Preset" for any
// material, with the laser defaults for a laser and the cutting defaults
// for every other kind.
PresetRecord new_preset_for(const velloran_client::records::ToolDto& tool);

// GUI thread: a new model, its write failure handler and its tools and
// presets hooks in the link (replacing an earlier dialog's; the materials
// hook is left alone), then the manager dialog asked to open for it.
// Returns the model for the caller to hold weakly (tests).
std::shared_ptr<ToolLibraryModel> open_tool_library(const ToolLibraryServices& services);

// "Add Tool": the kind picker with the kind chosen at the start; its answer
// creates the kind's template tool.
void ask_new_tool(const std::shared_ptr<ToolLibraryModel>& model, ToolKind kind);

// GUI thread: the tool library opened as above, asking at once for a new
// tool of the kind (where a picker found no tool an operation can use).
std::shared_ptr<ToolLibraryModel> open_tool_library_to_add(const ToolLibraryServices& services,
                                                           ToolKind kind);

}  // namespace velloran_ui_app::controllers::library
