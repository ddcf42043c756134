#pragma once
// A temporary folder removed with everything in it.

#include <filesystem>
#include <string>

#include "lib_base/uuid.hpp"

namespace lib_bug_report::testing {

class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "velloran-report-")
        : path_(std::filesystem::temp_directory_path() / (prefix + lib_base::new_uuid_string())) {
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace lib_bug_report::testing
