// libFuzzer harness of project file opening: arbitrary bytes as a project
// file, opened and brought to the current version. Beyond "no crash", a file
// that opens and migrates must then hold every version in its history, and a
// second run must apply nothing; every refusal is a Storage error.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "rid_uri/persistence/project_file.hpp"

namespace rid_uri::fuzz {

inline int project_file_one_input(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    const fs::path path = fs::temp_directory_path() /
                          ("velloran-fuzz-project-" + std::to_string(::getpid()) + ".vlrn");
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ignored;
        fs::remove(path.string() + suffix, ignored);
    }
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        auto db = persistence::open_project_db(path);
        if (!db) {
            if (db.error().kind() != CamError::Kind::Storage) {
                std::abort();
            }
            return 0;
        }
        const auto migrations = persistence::project_migrations();
        auto run = persistence::run_migrations(*db, migrations);
        if (!run) {
            if (db->in_transaction()) {
                std::abort();
            }
        } else {
            auto again = persistence::run_migrations(*db, migrations);
            if (!again || !again->applied.empty()) {
                std::abort();
            }
        }
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ignored;
        fs::remove(path.string() + suffix, ignored);
    }
    return 0;
}

}  // namespace rid_uri::fuzz

#ifndef RID_URI_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return rid_uri::fuzz::project_file_one_input(data, size);
}
#endif
