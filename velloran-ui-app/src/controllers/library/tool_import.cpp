/*
 * Asks the server to import tools from a file path and tells the user what came of it.
 * answer_import_file marks the model busy and queues the request on the library executor; the
 * outcome then goes to the UI executor, as a summary or through the write error path. The model is
 * held by shared pointer along the way, so it outlives the queued work.
 */
#include "velloran_ui_app/controllers/library/tool_import.hpp"

#include <utility>

#include "lib_base/unicode.hpp"
#include "velloran_client/rest/write.hpp"
#include "velloran_ui_app/controllers/library/manager.hpp"
#include "velloran_ui_app/controllers/library/writes.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

namespace rest = velloran_client::rest;
using velloran_client::records::ToolImportDto;

constexpr std::string_view kImportedDetail =
    "Each tool comes with a preset for each material its file gives cutting data for.";

}  // namespace

// With nothing skipped, one tool gives "Imported 1 tool." and zero or several give the plural.
// Once anything is skipped, the detail lists the skipped entries in place of the note on presets.
ImportSummary import_summary(const ToolImportDto& result) {
    const size_t imported = result.imported.size();
    const size_t skipped = result.skipped.size();
    if (skipped == 0) {
        return {.text = imported == 1 ? std::string("Imported 1 tool.")
                                      : "Imported " + std::to_string(imported) + " tools.",
                .detail = std::string(kImportedDetail)};
    }
    std::string detail = "Skipped:";
    for (size_t i = 0; i < skipped && i < kListedSkipped; ++i)
        detail.append("\n- ").append(result.skipped[i]);
    // With two entries more than kListedSkipped, the list ends in "and 2 more."
    if (skipped > kListedSkipped)
        detail.append("\n\u2026and ")
            .append(std::to_string(skipped - kListedSkipped))
            .append(" more.");
    return {.text = "Imported " + std::to_string(imported) + " tool(s); skipped " +
                    std::to_string(skipped) + ".",
            .detail = std::move(detail)};
}

rest::ClientResult<ToolImportDto> request_tool_import(const OptionalConnection& connection,
                                                      const std::string& path) {
    auto live = require_server_connection(connection);
    if (!live)
        return std::unexpected(std::move(live.error()));
    // A live connection can still have no client, so this is checked before the reference below is
    // bound.
    if (!(*live)->client)
        return std::unexpected(
            velloran_client::ClientError::invalid_state(std::string(kServerNotRunning)));
    const rest::ApiClient& client = *(*live)->client;
    auto request = rest::new_write_request(client, "POST", kImportToolsPath,
                                           nlohmann::ordered_json{{"path", path}});
    if (!request)
        return std::unexpected(std::move(request.error()));
    auto answer = rest::send_with_retries(client, *request);
    if (!answer)
        return std::unexpected(std::move(answer.error()));
    return rest::read_record_answer<ToolImportDto>(*answer);
}

void answer_import_file(const std::shared_ptr<ToolLibraryModel>& model,
                        std::optional<std::filesystem::path> path) {
    // Without a path nothing starts, so the model must not be marked busy before this check.
    if (!path)
        return;
    model->set_busy(true);
    // A part of the path that is not UTF-8 becomes U+FFFD.
    std::string text = lib_base::unicode::lossy_utf8(path->string());
    model->library_executor()([model = std::shared_ptr(model), text = std::move(text)]() mutable {
        auto result = [&] {
            // The link is looked up when the job runs, not when it is queued.
            const std::shared_ptr<LibraryLink> link = model->context().link;
            return request_tool_import(link ? link->connection() : OptionalConnection(), text);
        }();
        const lib_ui_kit::Executor ui = model->ui_executor();
        if (!result) {
            // The sink is taken out first because the job lets go of the model before it reports
            // the failure.
            std::shared_ptr<WriteErrorSink> sink = model->write_errors();
            model.reset();
            fail_library_write(ui, std::move(sink), result.error());
            return;
        }
        // The model is moved, not copied, so this job keeps no reference to it once the UI has the
        // result.
        ui([model = std::move(model), result = std::move(*result)] {
            show_import_summary(*model, result);
        });
    });
}

void show_import_summary(ToolLibraryModel& model, const ToolImportDto& result) {
    // Cleared before the dialogs check, so a model without dialogs does not stay busy.
    model.set_busy(false);
    if (!model.dialogs())
        return;
    const ImportSummary summary = import_summary(result);
    model.dialogs()->show_message(kImportTitle, summary.text, summary.detail);
}

}  // namespace velloran_ui_app::controllers::library
