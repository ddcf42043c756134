/*
 * Gives tests a folder that lives as long as its object, and a log sink that collects messages for
 * later checks.
 */
#pragma once
// A temporary folder removed with everything in it.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "lib_base/log.hpp"

#include "lib_base/uuid.hpp"

namespace lib_bug_report::testing {

class TempDir {
  public:
    // The new UUID in the name keeps tests that run at the same time apart.
    explicit TempDir(const std::string& prefix = "velloran-report-")
        : path_(std::filesystem::temp_directory_path() / (prefix + lib_base::new_uuid_string())) {
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Records "target: message" lines of every level.
struct LogLines final : lib_base::log::Sink {
    // Guards `lines` against writes from several threads.
    std::mutex mutex;
    std::vector<std::string> lines;
    bool enabled(lib_base::log::Level, std::string_view) const override { return true; }
    void write(const lib_base::log::Record& r) override {
        std::lock_guard lock(mutex);
        lines.push_back(std::string(r.target) + ": " + std::string(r.message));
    }
};

}  // namespace lib_bug_report::testing
