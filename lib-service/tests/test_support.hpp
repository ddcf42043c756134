#pragma once
// Small helpers shared by the tests of this module.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include "lib_base/log.hpp"

namespace lib_service::testing {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("lib_service_test_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Waits until `done` holds, polling every millisecond; whether it held
// within `limit`. The limit is generous: it only ends a test whose condition
// never comes, it never paces one on a loaded machine.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Collects "LEVEL target: message" lines of every record while installed.
class CapturedLog {
  public:
    CapturedLog() : sink_(std::make_shared<Sink>()) {
        lib_base::log::set_sink(sink_, lib_base::log::Level::Trace);
    }
    ~CapturedLog() { lib_base::log::set_sink(nullptr, lib_base::log::Level::Info); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(sink_->mutex);
        return sink_->lines;
    }

  private:
    struct Sink final : lib_base::log::Sink {
        mutable std::mutex mutex;
        std::vector<std::string> lines;
        bool enabled(lib_base::log::Level, std::string_view) const override { return true; }
        void write(const lib_base::log::Record& r) override {
            std::lock_guard lock(mutex);
            lines.push_back(std::string(lib_base::log::to_string(r.level)) + " " +
                            std::string(r.target) + ": " + std::string(r.message));
        }
    };
    std::shared_ptr<Sink> sink_;
};

}  // namespace lib_service::testing
