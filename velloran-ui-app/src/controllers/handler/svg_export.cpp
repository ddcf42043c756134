#include <utility>

#include "lib_base/atomic_file.hpp"
#include "lib_base/log.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_ui_app/controllers/file.hpp"
#include "velloran_ui_app/controllers/handler/svg.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::controllers::handler::svg {

namespace {

namespace fs = std::filesystem;
using velloran_ui_session::handle::SessionHandle;
using SvgResult = std::expected<std::string, std::string>;

std::string file_name_text(const fs::path& path) {
    return lib_base::unicode::lossy_utf8(path.filename().string());
}

SvgResult run_export(const tasks::TaskContext& context, const fs::path& chosen) {
    const std::shared_ptr<SessionHandle> session =
        context.active_session ? context.active_session->session() : nullptr;
    if (!session)
        return std::unexpected("Open a project before exporting SVG.");
    auto answer = [&]() -> velloran_client::rest::ClientResult<std::string> {
        if (auto allowed = session->begin_call("export_svg"); !allowed)
            return std::unexpected(std::move(allowed.error()));
        const auto& client = *session->core().client;
        auto response = velloran_client::rest::send_with_retries(
            client, velloran_client::rest::new_request(
                        client, "POST", "/projects/" + session->project_id() + "/export/svg"));
        if (!response)
            return std::unexpected(std::move(response.error()));
        if (!velloran_client::rest::is_success(response->status))
            return std::unexpected(velloran_client::rest::read_api_error(*response));
        return lib_base::unicode::lossy_utf8(response->body);
    }();
    if (!answer)
        return std::unexpected("SVG export failed: " +
                               velloran_client::fmt_client_error(answer.error()));
    // Whole or not at all: a failure leaves an existing file as it was.
    if (auto written = lib_base::write_file_atomic(chosen, *answer); !written) {
        lib_base::log::warn(kLogTarget, "writing SVG to {} failed: {}", chosen.string(),
                            written.error());
        return std::unexpected("Could not write the SVG file: " + written.error());
    }
    return "Exported SVG to " + file_name_text(chosen);
}

}  // namespace

void export_svg_action(const std::shared_ptr<file::FileController>& controller) {
    std::string proposed = "output.svg";
    {
        std::lock_guard lock(controller->export_paths_mutex);
        if (controller->last_svg_path && controller->last_svg_path->has_filename())
            proposed = file_name_text(*controller->last_svg_path);
    }
    const auto& host = controller->tasks->dialogs;
    if (!host)
        return;
    host->ask_save_file("Export SVG", proposed,
                        services::dialogs::file_filter_new("SVG files", {"*.svg"}),
                        [controller](std::optional<fs::path> chosen) {
                            start_svg_export_task(controller, std::move(chosen));
                        });
}

void start_svg_export_task(const std::shared_ptr<file::FileController>& controller,
                           std::optional<fs::path> chosen) {
    if (!chosen)
        return;
    {
        std::lock_guard lock(controller->export_paths_mutex);
        controller->last_svg_path = *chosen;
    }
    const std::shared_ptr<tasks::TaskContext> context = controller->tasks;
    if (!context->active_session || !context->active_session->session()) {
        tasks::call_sink(context->hooks->sinks().status_message, "No project open.");
        return;
    }
    std::string label(kTaskLabel);
    tasks::queue_background_task(
        context, label, [context, label, path = *chosen]() -> lib_ui_kit::Task {
            SvgResult result = run_export(*context, path);
            return [context, label, result = std::move(result)] {
                const tasks::TaskHooks::Sinks sinks = context->hooks->sinks();
                if (!result) {
                    tasks::finish_background_task(label, result.error(), *context);
                    tasks::call_sink(sinks.status_message, result.error());
                    return;
                }
                tasks::finish_background_task(label, std::nullopt, *context);
                tasks::call_sink(sinks.message, *result);
            };
        });
}

}  // namespace velloran_ui_app::controllers::handler::svg
