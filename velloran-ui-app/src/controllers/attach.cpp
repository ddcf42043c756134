#include "velloran_ui_app/controllers/attach.hpp"

#include <string>
#include <utility>
#include <vector>

#include "lib_base/unicode.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/project_write.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::controllers::operations {

namespace {

namespace rest = velloran_client::rest;
using velloran_client::fmt_client_error;
using velloran_client::rest::ClientResult;
using velloran_ui_session::handle::SessionHandle;

enum class Attachment : uint8_t { Surface, Image };

// The surface's write through the tab's guard, waited for in its replica:
// what the server's meshing met, for the user.
ClientResult<std::vector<std::string>> attach_surface_file(SessionHandle& session,
                                                           std::string_view operation_id,
                                                           std::string_view path) {
    if (auto ok = session.begin_call("attach_surface"); !ok)
        return std::unexpected(std::move(ok.error()));
    auto answer = rest::request_surface_attach(rest::ProjectScope::of(session.core().replica),
                                               operation_id, path);
    if (!answer)
        return std::unexpected(std::move(answer.error()));
    return std::move(answer->warnings);
}

ClientResult<std::vector<std::string>> attach_file(Attachment what, SessionHandle& session,
                                                   std::string_view operation_id,
                                                   std::string_view path) {
    if (what == Attachment::Surface)
        return attach_surface_file(session, operation_id, path);
    if (auto done = session.attach_image(operation_id, path); !done)
        return std::unexpected(std::move(done.error()));
    return std::vector<std::string>{};
}

void attach(Attachment what, AttachRequest request, std::optional<std::filesystem::path> path) {
    if (!path || !request.session)
        return;
    // Taken before the request moves into the job.
    const std::shared_ptr<SessionHandle> session = request.session;
    auto job = [what, request = std::move(request), path = std::move(*path)]() mutable {
        // The server opens the file by this text; bytes that are not UTF-8
        // cannot travel in JSON.
        const std::string text = lib_base::unicode::lossy_utf8(path.native());
        SessionHandle& session = *request.session;
        auto done = attach_file(what, session, request.operation_id, text);
        if (done) {
            if (done->empty() || !request.show_warnings)
                return;
            std::string joined;
            for (const std::string& warning : *done)
                joined += (joined.empty() ? "" : "\n\n") + warning;
            session.ui_executor([show = std::move(request.show_warnings),
                                 joined = std::move(joined)] { show(joined); });
            return;
        }
        std::string message = what == Attachment::Surface ? "Could not attach surface: "
                                                          : "Could not attach the image: ";
        message += fmt_client_error(done.error());
        session.ui_executor([show = std::move(request.show_error), message = std::move(message)] {
            if (show)
                show(message);
        });
    };
    session->background_executor(std::move(job));
}

}  // namespace

void attach_surface_to_operation(AttachRequest request, std::optional<std::filesystem::path> path) {
    attach(Attachment::Surface, std::move(request), std::move(path));
}

void attach_image_to_operation(AttachRequest request, std::optional<std::filesystem::path> path) {
    attach(Attachment::Image, std::move(request), std::move(path));
}

}  // namespace velloran_ui_app::controllers::operations
