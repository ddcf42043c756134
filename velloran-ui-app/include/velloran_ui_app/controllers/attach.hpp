#pragma once
// The last step of choosing a surface (STEP or STL) or a picture (PNG) for
// one operation: the file dialog's answer becomes one write that tells the
// server the file's path. The window never reads the file. A cancelled
// dialog attaches nothing and shows nothing; any other failure shows one
// error box, and a surface attached with warnings shows them in one box.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velloran_ui_session::handle {
class SessionHandle;
}

namespace velloran_ui_app::controllers::operations {

// Shows an error box; called on the GUI thread.
using ShowError = std::function<void(std::string_view text)>;
// Shows what the server met while it read the attached file (faces of a
// surface skipped, a mesh coarser than the operation needs), the warnings
// one paragraph each; called on the GUI thread.
using ShowWarnings = std::function<void(std::string_view text)>;

// What the dialog's answer callback owns.
struct AttachRequest {
    std::string operation_id;
    ShowError show_error;
    std::shared_ptr<velloran_ui_session::handle::SessionHandle> session;
    ShowWarnings show_warnings = {};
};

// GUI thread: the answer callbacks of "Choose a surface to machine" and
// "Choose an image to burn". The write and the wait for the replica run on
// the tab's task thread; a failure is posted back to the GUI thread as
// "Could not attach surface: " (or "Could not attach the image: ") and the
// error's text.
void attach_surface_to_operation(AttachRequest request, std::optional<std::filesystem::path> path);
void attach_image_to_operation(AttachRequest request, std::optional<std::filesystem::path> path);

}  // namespace velloran_ui_app::controllers::operations
