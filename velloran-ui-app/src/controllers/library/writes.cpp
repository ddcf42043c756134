/*
 * Changes to the tool library are built as WriteBody closures that run later. start_library_write
 * marks the model busy and posts run_library_write to the library executor, which runs the body
 * against the live connection and passes the outcome through the UI executor as a new selection or
 * an error text. Inside a body, request_and_wait sends the request and then waits for the matching
 * library event, so a write ends with that event and not with the server's answer. Errors travel
 * as ClientResult values from the request up to the write error sink.
 */
#include "velloran_ui_app/controllers/library/writes.hpp"

#include <utility>

#include "lib_base/log.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_ui_app/controllers/library/tool_kind.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

namespace records = velloran_client::records;
namespace rest = velloran_client::rest;
namespace client_library = velloran_client::library;

// The action an awaited event must carry. A reset has no action of its own here: it waits for
// "updated", as an update does.
constexpr std::string_view kCreated = "created";
constexpr std::string_view kUpdated = "updated";
constexpr std::string_view kDeleted = "deleted";

// Both parts are joined unchanged with one slash: collection "a" and id "7" give "a/7".
std::string item_path(std::string_view collection, std::string_view id) {
    std::string path(collection);
    path.append("/").append(id);
    return path;
}

// A prepared write sent with the client's attempts: the id its answer's
// Location names, or the answer's error.
ClientResult<std::optional<std::string>> send_prepared(
    const rest::ApiClient& client, ClientResult<rest::PreparedRequest> request) {
    // A request that could not be prepared ends here with its own error, and nothing is sent.
    if (!request)
        return std::unexpected(std::move(request.error()));
    auto answer = rest::send_with_retries(client, *request);
    if (!answer)
        return std::unexpected(std::move(answer.error()));
    // An answer that arrived may still be a refusal, so a status outside the success range becomes
    // an error read from the answer itself.
    if (!rest::is_success(answer->status))
        return std::unexpected(rest::read_api_error(*answer));
    return rest::created_id_from_location(answer->headers);
}

// A request that names no created item.
SendRequest plain(std::function<ClientResult<void>(const rest::ApiClient&)> send) {
    // Adapts a send that yields no value to the SendRequest form. The nullopt on success tells
    // request_and_wait that the answer gave no id, so the callers of plain pass the id they
    // already know.
    return [send = std::move(send)](
               const rest::ApiClient& client) -> ClientResult<std::optional<std::string>> {
        if (auto sent = send(client); !sent)
            return std::unexpected(std::move(sent.error()));
        return std::nullopt;
    };
}

// The tool (preset) as the replica holds it after its event, selected.
ClientResult<LibrarySelection> tool_looked_up(const SharedConnection& connection,
                                              const std::string& tool_id) {
    // The item is looked up again because the event for an update or reset does not prove that the
    // replica still holds it; if it is gone, the write fails instead of selecting a missing id.
    if (!find_library_tool(connection, tool_id))
        return std::unexpected(write_failure(kToolGone));
    return ToolSelection{tool_id};
}

ClientResult<LibrarySelection> preset_looked_up(const SharedConnection& connection,
                                                const std::string& preset_id) {
    if (!find_library_preset(connection, preset_id))
        return std::unexpected(write_failure(kPresetGone));
    return PresetSelection{preset_id};
}

}  // namespace

velloran_client::ClientError write_failure(std::string_view text) {
    return velloran_client::ClientError::invalid_state(std::string(text));
}

// Sends one request and returns the entity of the event that confirms it. The send is called
// before this returns, which is why the write bodies can give it lambdas that capture by
// reference.
ClientResult<std::optional<LibraryEntity>> request_and_wait(const ServerConnection& connection,
                                                            std::string_view kind,
                                                            std::string_view action,
                                                            std::optional<std::string> id,
                                                            const SendRequest& send) {
    // Both are needed: the client sends the request, and the library replica receives the event.
    if (!connection.client || !connection.library)
        return std::unexpected(write_failure(kServerNotRunning));
    client_library::LibraryReplicaCore& core = *connection.library->core();
    // Read before the request: the event may be applied before the wait.
    const int64_t mark = client_library::library_event_count(core);
    auto named = send(*connection.client);
    if (!named)
        return std::unexpected(std::move(named.error()));
    // An id given by the caller wins. Without one, as on a create, the id named by the answer is
    // used, and it stays empty if the answer named none.
    if (!id)
        id = std::move(*named);
    return client_library::wait_for_library_event(core, mark, kind, action, id);
}

// Runs the whole create on the calling thread and blocks until the event is there. It accepts an
// absent connection and turns it into an error, so create_preset_write can pass its shared
// connection straight in.
ClientResult<records::ToolPresetDto> create_library_tool_preset(
    const OptionalConnection& connection, const ToolPresetWrite& preset) {
    auto live = require_server_connection(connection);
    if (!live)
        return std::unexpected(std::move(live.error()));
    auto entity = request_and_wait(
        **live, kPresetEvent, kCreated, std::nullopt,
        [&](const rest::ApiClient& client) { return rest::create_tool_preset(client, preset); });
    if (!entity)
        return std::unexpected(std::move(entity.error()));
    return created_entity<records::ToolPresetDto>(std::move(*entity), kPresetEvent);
}

// The tool is moved into the closure because the body runs after this function has returned; the
// other write builders own their arguments for the same reason.
WriteBody create_tool_write(ToolWrite tool) {
    return [tool = std::move(tool)](
               const SharedConnection& connection) -> ClientResult<LibrarySelection> {
        auto entity = request_and_wait(
            *connection, kToolEvent, kCreated, std::nullopt, [&](const rest::ApiClient& client) {
                return send_prepared(
                    client, rest::new_tool_write_request(client, "POST", rest::kTools, tool));
            });
        if (!entity)
            return std::unexpected(std::move(entity.error()));
        // The new id is read from the entity the event delivered, so an entity that does not yield
        // a tool fails the write even though the request succeeded.
        auto created = created_entity<records::ToolDto>(std::move(*entity), kToolEvent);
        if (!created)
            return std::unexpected(std::move(created.error()));
        return ToolSelection{created->id};
    };
}

WriteBody update_tool_write(std::string tool_id, ToolWrite tool) {
    return [tool_id = std::move(tool_id), tool = std::move(tool)](
               const SharedConnection& connection) -> ClientResult<LibrarySelection> {
        // The id is known beforehand, so the wait is tied to this tool, whatever id the answer may
        // name.
        auto entity = request_and_wait(
            *connection, kToolEvent, kUpdated, tool_id, [&](const rest::ApiClient& client) {
                return send_prepared(
                    client, rest::new_tool_write_request(client, "PUT",
                                                         item_path(rest::kTools, tool_id), tool));
            });
        if (!entity)
            return std::unexpected(std::move(entity.error()));
        return tool_looked_up(connection, tool_id);
    };
}

WriteBody reset_tool_write(std::string tool_id) {
    return [tool_id = std::move(tool_id)](
               const SharedConnection& connection) -> ClientResult<LibrarySelection> {
        auto entity = request_and_wait(
            *connection, kToolEvent, kUpdated, tool_id, plain([&](const rest::ApiClient& client) {
                return rest::reset_library_item(client, rest::kTools, tool_id);
            }));
        if (!entity)
            return std::unexpected(std::move(entity.error()));
        return tool_looked_up(connection, tool_id);
    };
}

WriteBody delete_tool_write(std::string tool_id) {
    return [tool_id = std::move(tool_id)](
               const SharedConnection& connection) -> ClientResult<LibrarySelection> {
        auto entity = request_and_wait(
            *connection, kToolEvent, kDeleted, tool_id, plain([&](const rest::ApiClient& client) {
                return rest::delete_library_item(client, rest::kTools, tool_id, true);
            }));
        if (!entity)
            return std::unexpected(std::move(entity.error()));
        // The deleted tool cannot stay selected, and no other item is chosen in its place.
        return NoSelection{};
    };
}

WriteBody create_preset_write(PresetRecord preset) {
    return [preset = std::move(preset)](
               const SharedConnection& connection) -> ClientResult<LibrarySelection> {
        // The record is reduced to its write form only when the body runs; body outlives the call
        // below, which uses it by reference.
        const ToolPresetWrite body = preset_write_body(preset);
        auto created = create_library_tool_preset(connection, body);
        if (!created)
            return std::unexpected(std::move(created.error()));
        return PresetSelection{created->id};
    };
}

WriteBody update_preset_write(std::string preset_id, ToolPresetWrite preset) {
    return [preset_id = std::move(preset_id), preset = std::move(preset)](
               const SharedConnection& connection) -> ClientResult<LibrarySelection> {
        auto entity =
            request_and_wait(*connection, kPresetEvent, kUpdated, preset_id,
                             plain([&](const rest::ApiClient& client) {
                                 return rest::update_tool_preset(client, preset_id, preset);
                             }));
        if (!entity)
            return std::unexpected(std::move(entity.error()));
        return preset_looked_up(connection, preset_id);
    };
}

WriteBody reset_preset_write(std::string preset_id) {
    return [preset_id = std::move(preset_id)](
               const SharedConnection& connection) -> ClientResult<LibrarySelection> {
        auto entity = request_and_wait(*connection, kPresetEvent, kUpdated, preset_id,
                                       plain([&](const rest::ApiClient& client) {
                                           return rest::reset_library_item(
                                               client, rest::kToolPresets, preset_id);
                                       }));
        if (!entity)
            return std::unexpected(std::move(entity.error()));
        return preset_looked_up(connection, preset_id);
    };
}

// The tool id plays no part in the request. It is carried along so that the selection can move
// from the deleted preset to that tool.
WriteBody delete_preset_write(std::string preset_id, std::string tool_id) {
    return [preset_id = std::move(preset_id), tool_id = std::move(tool_id)](
               const SharedConnection& connection) -> ClientResult<LibrarySelection> {
        auto entity = request_and_wait(*connection, kPresetEvent, kDeleted, preset_id,
                                       plain([&](const rest::ApiClient& client) {
                                           return rest::delete_library_item(
                                               client, rest::kToolPresets, preset_id, false);
                                       }));
        if (!entity)
            return std::unexpected(std::move(entity.error()));
        return ToolSelection{tool_id};
    };
}

void start_library_write(const std::shared_ptr<ToolLibraryModel>& model, WriteBody body) {
    // Set before the task is posted: an executor that runs work at once could otherwise finish the
    // write and clear the flag before it was set.
    model->set_busy(true);
    // Everything the run needs is gathered here, so run_library_write does not have to read the
    // model from the library executor.
    LibraryWriteTask task{
        .context = model->context(),
        .ui_executor = model->ui_executor(),
        .model = model,
        .write_errors = model->write_errors(),
        .body = std::move(body),
    };
    model->library_executor()(
        [task = std::move(task)]() mutable { run_library_write(std::move(task)); });
}

void run_library_write(LibraryWriteTask task) {
    const OptionalConnection none;
    // A missing link is treated like a missing connection. The reference may point into the link,
    // so it must not be read once the link is reset below.
    const OptionalConnection& connection =
        task.context.link ? task.context.link->connection() : none;
    // The inner function lets a missing connection and a failed body end in the same outcome, so
    // the releases below run on both paths.
    ClientResult<LibrarySelection> outcome = [&]() -> ClientResult<LibrarySelection> {
        auto live = require_server_connection(connection);
        if (!live)
            return std::unexpected(std::move(live.error()));
        return task.body(*live);
    }();
    // Dropping the body frees what it captured before the outcome is posted.
    task.body = nullptr;
    // The context's services are released before the outcome is handed on.
    task.context.app.reset();
    task.context.link.reset();
    task.context.shelf.shelf.reset();

    if (outcome) {
        // The model moves into the closure, so the task keeps no reference to it while the UI
        // executor finishes the write.
        task.ui_executor(
            [model = std::move(task.model), selection = std::move(*outcome)]() mutable {
                finish_library_write(*model, std::move(selection));
            });
        return;
    }
    // The failure path holds the model only through the sink's handler.
    task.model.reset();
    fail_library_write(task.ui_executor, std::move(task.write_errors), outcome.error());
}

void fail_library_write(const lib_ui_kit::Executor& ui_executor,
                        std::shared_ptr<WriteErrorSink> sink,
                        const velloran_client::ClientError& error) {
    // The text is made before posting because error belongs to the caller and may be gone when the
    // closure runs. The log line is written even if there is no sink.
    std::string text = velloran_client::fmt_client_error(error);
    lib_base::log::error(kLogTarget, "library write failed: {}", text);
    ui_executor([sink = std::move(sink), text = std::move(text)] {
        if (sink)
            report_write_failure(*sink, text);
    });
}

void finish_library_write(ToolLibraryModel& model, LibrarySelection selection) {
    model.set_busy(false);
    model.refresh_selection_values(std::move(selection));
}

void report_write_failure(const WriteErrorSink& sink, const std::string& text) {
    // The local handler keeps its value for the whole call. Two checks are needed, since the
    // handler may be absent or may hold an empty function; in either case the text is dropped
    // here.
    if (const WriteErrorSink::Handler handler = sink.handler(); handler && *handler)
        (*handler)(text);
}

// The returned function is meant for one answer: a yes moves the ids out of it, so it must not be
// called with yes again. A no, or a null model, starts nothing.
std::move_only_function<void(bool)> confirm_delete_preset(std::shared_ptr<ToolLibraryModel> model,
                                                          std::string preset_id,
                                                          std::string tool_id) {
    return [model = std::move(model), preset_id = std::move(preset_id),
            tool_id = std::move(tool_id)](bool yes) mutable {
        if (yes && model)
            start_library_write(model,
                                delete_preset_write(std::move(preset_id), std::move(tool_id)));
    };
}

std::move_only_function<void(bool)> confirm_delete_tool(std::shared_ptr<ToolLibraryModel> model,
                                                        std::string tool_id) {
    return [model = std::move(model), tool_id = std::move(tool_id)](bool yes) mutable {
        // As with the preset, a yes uses up the captured id.
        if (yes && model)
            start_library_write(model, delete_tool_write(std::move(tool_id)));
    };
}

}  // namespace velloran_ui_app::controllers::library
