#pragma once
// Library writes: every change the tool library editors make to the
// library. A write is started on the GUI thread (the manager's busy flag
// set), runs on the "velloran-library" task thread, sends one request and
// then blocks until the library replica has applied the event the change
// caused, so that the dialog, refreshed on the GUI thread afterwards,
// already finds the change in the replica. Writes run one at a time in
// posting order.
//
// The event mark is read before the request: the wait looks at every event
// applied after it, so an event applied before the wait begins is found.
// The wait is bounded by the client's replica sync time-out (the window's
// is 30 s): a write whose event was lost fails with "replica_sync_timeout"
// instead of holding the library thread, and the writes behind it run.
//
// Locks are short and never nested: the state lock only for the busy flag,
// the replica's only for the mark or a snapshot, the sink's only to take
// its handler. None is held across a request, a wait or a callback.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velloran_client/library/snapshot.hpp"
#include "velloran_client/records/library.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_ui_app/controllers/library/manager.hpp"
#include "velloran_ui_app/controllers/library/preset_values.hpp"
#include "velloran_ui_app/controllers/library/records.hpp"
#include "velloran_ui_app/controllers/library/tool_form.hpp"

namespace velloran_ui_app::controllers::library {

template <class T>
using ClientResult = velloran_client::rest::ClientResult<T>;
using velloran_client::library::LibraryEntity;

// The event kinds the writes wait for.
inline constexpr std::string_view kToolEvent = "tool";
inline constexpr std::string_view kPresetEvent = "tool_preset";
inline constexpr std::string_view kMachineEvent = "machine";

inline constexpr std::string_view kToolGone = "the tool is not in the library";
inline constexpr std::string_view kPresetGone = "the preset is not in the library";
inline constexpr std::string_view kMachineGone = "the machine is not in the library";

// A failure of the writes' own, whose display text is `text`.
velloran_client::ClientError write_failure(std::string_view text);

// Sends the request and returns the id its answer names (creates), or
// none.
using SendRequest = std::function<ClientResult<std::optional<std::string>>(
    const velloran_client::rest::ApiClient&)>;

// The mark, the request, and the wait for "library.<kind>.<action>" after
// the mark: for `id` when given, else for the id the answer named, else for
// any id. The entity the event carries (none for a deletion).
[[nodiscard]] ClientResult<std::optional<LibraryEntity>> request_and_wait(
    const ServerConnection& connection, std::string_view kind, std::string_view action,
    std::optional<std::string> id, const SendRequest& send);

// The entity of a created event of the kind, or "the <kind> created event
// carried no <kind>".
template <class Record>
[[nodiscard]] ClientResult<Record> created_entity(std::optional<LibraryEntity> entity,
                                                  std::string_view kind) {
    if (entity) {
        if (auto* record = std::get_if<Record>(&*entity))
            return std::move(*record);
    }
    return std::unexpected(write_failure("the " + std::string(kind) + " created event carried no " +
                                         std::string(kind)));
}

// POST /tool_presets and its created event: the new preset as the replica
// holds it. Blocks; for the library thread and the wizards' tasks.
[[nodiscard]] ClientResult<velloran_client::records::ToolPresetDto> create_library_tool_preset(
    const OptionalConnection& connection, const ToolPresetWrite& preset);

// What a write does on the library thread once the connection is there:
// the selection its success makes (NoSelection clears it), or its failure.
using WriteBody = std::move_only_function<ClientResult<LibrarySelection>(const SharedConnection&)>;

// The write bodies of the tool library. A create selects the created item,
// an update or a reset the item looked up again, a preset's deletion its
// tool, a tool's deletion nothing.
WriteBody create_tool_write(ToolWrite tool);
WriteBody update_tool_write(std::string tool_id, ToolWrite tool);
WriteBody reset_tool_write(std::string tool_id);
// Forced: the server deletes the tool even when open projects use it.
WriteBody delete_tool_write(std::string tool_id);
WriteBody create_preset_write(PresetRecord preset);
WriteBody update_preset_write(std::string preset_id, ToolPresetWrite preset);
WriteBody reset_preset_write(std::string preset_id);
// Not forced: a preset an open project uses is refused
// ("referential_conflict") and stays.
WriteBody delete_preset_write(std::string preset_id, std::string tool_id);

// One write as the library thread runs it.
struct LibraryWriteTask {
    LibraryContext context;
    lib_ui_kit::Executor ui_executor;
    std::shared_ptr<ToolLibraryModel> model;
    std::shared_ptr<WriteErrorSink> write_errors;
    WriteBody body;
};

// GUI thread: busy set, the listener called, the task handed to the
// library executor.
void start_library_write(const std::shared_ptr<ToolLibraryModel>& model, WriteBody body);

// Library thread: the connection check, the body, then the outcome on the
// GUI thread. A failure is logged ("library write failed: <text>") and goes
// to report_write_failure.
void run_library_write(LibraryWriteTask task);

// Library thread: the failure path of every write: logged ("library write
// failed: <text>"), then report_write_failure on the GUI thread.
void fail_library_write(const lib_ui_kit::Executor& ui_executor,
                        std::shared_ptr<WriteErrorSink> sink,
                        const velloran_client::ClientError& error);

// GUI thread, after a successful write: busy cleared, the listener called,
// then the selection applied as `select` applies it.
void finish_library_write(ToolLibraryModel& model, LibrarySelection selection);

// GUI thread: the sink's handler, if one is set, called with the text
// outside the sink's lock.
void report_write_failure(const WriteErrorSink& sink, const std::string& text);

// The answers of "Delete Preset" and "Delete Tool": yes starts the write,
// no only releases what they hold.
std::move_only_function<void(bool)> confirm_delete_preset(std::shared_ptr<ToolLibraryModel> model,
                                                          std::string preset_id,
                                                          std::string tool_id);
std::move_only_function<void(bool)> confirm_delete_tool(std::shared_ptr<ToolLibraryModel> model,
                                                        std::string tool_id);

}  // namespace velloran_ui_app::controllers::library
