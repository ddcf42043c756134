// The program the autosave crash test runs and kills: the server build with
// its autosave thread, a project file loaded through the store and edited
// through apply_undoable_command in bursts. It writes to stdout, each line
// as one write:
//   "ack <edit> <revision>"  after an edit was acknowledged,
//   "Autosaved <path>"       after a journal write completed,
//   "done"                   at the end.
// After each burst it pauses longer than the autosave delay and until the
// burst's journal write was reported, so that no edit is committed while a
// journal is written.
//
// Arguments: project file, library database, autosave delay in ms, bursts,
// edits per burst, paths per edit, pause in ms.

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "../project_file_support.hpp"
#include "lib_base/log.hpp"
#include "velloran_server/core/autosave/autosave.hpp"
#include "velloran_server/core/projects/project_store.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/launch/launch.hpp"
#include "velloran_server/server/build.hpp"

namespace {

void write_line(const std::string& line) {
    const std::string text = line + "\n";
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n <= 0)
            return;
        written += static_cast<size_t>(n);
    }
}

// Passes the autosave lines to stdout and counts them; warnings and errors
// go to stderr.
class ChildLog final : public lib_base::log::Sink {
  public:
    bool enabled(lib_base::log::Level level, std::string_view target) const override {
        return level <= lib_base::log::Level::Warn ||
               target == velloran_server::core::autosave::kAutosaveTarget;
    }
    void write(const lib_base::log::Record& record) override {
        const std::string message(record.message);
        if (record.target == velloran_server::core::autosave::kAutosaveTarget &&
            message.starts_with("Autosaved ")) {
            write_line(message);
            std::lock_guard lock(mutex_);
            ++autosaved_;
            changed_.notify_all();
            return;
        }
        std::fprintf(stderr, "%s %s: %s\n",
                     std::string(lib_base::log::to_string(record.level)).c_str(),
                     std::string(record.target).c_str(), message.c_str());
    }
    bool wait_autosaved(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(2),
                                 [&] { return autosaved_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int autosaved_ = 0;
};

int number(const char* text) {
    int value = 0;
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size())
        throw std::runtime_error("not a number: " + std::string(view));
    return value;
}

int run(int argc, char** argv) {
    namespace vs = velloran_server;
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s PROJECT LIBRARY DELAY_MS BURSTS EDITS PATHS PAUSE_MS\n",
                     argv[0]);
        return 2;
    }
    const std::filesystem::path project_file = argv[1];
    const std::filesystem::path library = argv[2];
    const int delay_ms = number(argv[3]);
    const int bursts = number(argv[4]);
    const int edits = number(argv[5]);
    const int paths = number(argv[6]);
    const int pause_ms = number(argv[7]);

    auto log = std::make_shared<ChildLog>();
    lib_base::log::set_sink(log, lib_base::log::Level::Debug);

    auto config = vs::launch::starter_config(library);
    config.autosave_delay = {static_cast<uint64_t>(delay_ms / 1000),
                             static_cast<uint32_t>(delay_ms % 1000) * 1'000'000u};
    auto built = vs::server::build_server(config, std::chrono::steady_clock::now());
    if (!built) {
        std::fprintf(stderr, "cannot build the server: %s\n", built.error().to_string().c_str());
        return 1;
    }
    auto project = vs::core::projects::ProjectStore().load(project_file);
    if (!project) {
        std::fprintf(stderr, "%s\n", project.error().to_string().c_str());
        return 1;
    }
    auto registered = built->registry->register_new_project(std::move(*project));
    built->registry->record_save_location(registered.id, *registered.session, project_file);

    int edit = 0;
    for (int burst = 1; burst <= bursts; ++burst) {
        for (int i = 0; i < edits; ++i) {
            ++edit;
            auto revision = vs::http::support::apply_undoable_command(
                *registered.session, std::make_unique<vs::testing::AddPartEdit>(edit, paths));
            if (!revision) {
                std::fprintf(stderr, "edit %d failed: %s\n", edit,
                             revision.error().error.to_string().c_str());
                return 1;
            }
            write_line("ack " + std::to_string(edit) + " " + std::to_string(*revision));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        if (!log->wait_autosaved(burst)) {
            std::fprintf(stderr, "no journal write after burst %d\n", burst);
            return 1;
        }
    }
    write_line("done");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
