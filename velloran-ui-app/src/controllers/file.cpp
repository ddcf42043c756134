/*
 * Holds callbacks that can be swapped while other threads use them, and ties part updates to a
 * delayed refresh. The slot and the forwarder share one pattern: the callable sits behind a shared
 * pointer, the mutex covers only the swap or the copy of that pointer, and the call is made after
 * the lock is released.
 */
#include "velloran_ui_app/controllers/file.hpp"

#include <utility>

namespace velloran_ui_app::controllers::file {

void CallbackSlot::set(std::function<void()> callback) {
    // An empty function is stored as null, so setting one clears the slot and is_set turns false.
    auto shared =
        callback ? std::make_shared<const std::function<void()>>(std::move(callback)) : nullptr;
    std::lock_guard lock(mutex_);
    callback_ = std::move(shared);
}

bool CallbackSlot::is_set() const {
    std::lock_guard lock(mutex_);
    return callback_ != nullptr;
}

void CallbackSlot::call() const {
    std::shared_ptr<const std::function<void()>> callback;
    {
        // Calling on a copy lets the callback set this same slot without a deadlock, and keeps it
        // alive if it is replaced while running.
        std::lock_guard lock(mutex_);
        callback = callback_;
    }
    if (callback) {
        (*callback)();
    }
}

FileController::FileController(FileControllerParts parts)
    : recent_section(std::move(parts.recent_section)),
      tasks(std::move(parts.tasks)),
      delay_scheduler(std::move(parts.delay_scheduler)),
      tabs(std::move(parts.tabs)),
      view(std::move(parts.view)) {}

tasks::PartSink part_sink_handler(std::weak_ptr<FileController> controller) {
    return [controller = std::move(controller)](const velloran_client::records::PartDto&) {
        // The sink holds the controller weakly, so it does not extend its life; updates after its
        // end are ignored.
        std::shared_ptr<FileController> strong = controller.lock();
        if (!strong) {
            return;
        }
        FileController& self = *strong;
        // The queued closure owns the controller until it has run or is dropped.
        self.refresh_counter.request(
            self.delay_scheduler, [strong = std::move(strong)] { strong->refresh_hook.call(); },
            kPartRefreshDelay);
    };
}

void MessageSinkForwarder::set_target(std::function<void(const std::string&)> target) {
    auto shared =
        target ? std::make_shared<const std::function<void(const std::string&)>>(std::move(target))
               : nullptr;
    std::lock_guard lock(mutex_);
    target_ = std::move(shared);
}

void MessageSinkForwarder::operator()(const std::string& text) const {
    std::shared_ptr<const std::function<void(const std::string&)>> target;
    {
        std::lock_guard lock(mutex_);
        target = target_;
    }
    // With no target set, the text is dropped.
    if (target) {
        (*target)(text);
    }
}

}  // namespace velloran_ui_app::controllers::file
