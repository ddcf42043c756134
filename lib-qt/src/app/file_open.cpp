#include <deque>
#include <mutex>
#include <utility>

#include "lib_qt/application.hpp"

namespace lib_qt {
namespace {

struct Mailbox {
    std::mutex mutex;
    FileOpenHandler handler;
    std::deque<std::filesystem::path> pending;
};

Mailbox& mailbox() {
    static Mailbox box;
    return box;
}

}  // namespace

// The pending paths are delivered and the handler stored under the mailbox
// lock, so a path that arrives meanwhile waits for the lock and then goes to
// the new handler: each path reaches it once, in arrival order.
void set_file_open_handler(FileOpenHandler handler) {
    auto& box = mailbox();
    std::lock_guard lock(box.mutex);
    box.handler = nullptr;
    // Without a handler the paths keep waiting rather than being dropped.
    if (!handler)
        return;
    auto pending = std::exchange(box.pending, {});
    for (const auto& path : pending)
        handler(path);
    box.handler = std::move(handler);
}

}  // namespace lib_qt

namespace lib_qt::bridge::ffi {

void file_opened(const std::string& path) {
    std::filesystem::path owned(std::u8string(path.begin(), path.end()));
    auto& box = lib_qt::mailbox();
    std::lock_guard lock(box.mutex);
    if (box.handler)
        box.handler(owned);
    else
        box.pending.push_back(std::move(owned));
}

}  // namespace lib_qt::bridge::ffi
