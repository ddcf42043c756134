#include "velloran_ui_app/controllers/attach.hpp"

#include <utility>

#include "lib_base/unicode.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::controllers::operations {

namespace {

using velloran_client::fmt_client_error;
using velloran_ui_session::handle::SessionHandle;

enum class Attachment : uint8_t { Surface, Image };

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
        auto done = what == Attachment::Surface ? session.attach_surface(request.operation_id, text)
                                                : session.attach_image(request.operation_id, text);
        if (done)
            return;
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
