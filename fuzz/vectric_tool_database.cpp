// Fuzz harness of the Vectric tool database import: arbitrary bytes as the
// outside file, imported into an empty library. Beyond "no crash": a refused
// file is a Storage or InvalidArgument error with a message and leaves no
// tool and no open transaction behind; an accepted one saved exactly the
// tools it returns, each with a positive width, and one line per skipped
// cutter names a reason.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "rid_uri/library/library_db.hpp"
#include "rid_uri/library/vectric_import.hpp"
#include "rid_uri/persistence/migration.hpp"

namespace {

int64_t tool_count(rid_uri::persistence::Database& db) {
    auto stmt = db.prepare("SELECT COUNT(*) AS n FROM tool");
    if (!stmt || !stmt->step().value_or(false)) {
        std::abort();
    }
    return stmt->integer("n").value().value_or(-1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    using rid_uri::CamError;
    const fs::path path =
        fs::temp_directory_path() / ("velloran-fuzz-vtdb-" + std::to_string(::getpid()) + ".vtdb");
    const auto remove_file = [&] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            std::error_code ignored;
            fs::remove(path.string() + suffix, ignored);
        }
    };
    remove_file();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto library = rid_uri::persistence::Database::open_in_memory();
    if (!library ||
        !rid_uri::persistence::run_migrations(*library, rid_uri::library::library_migrations())) {
        std::abort();
    }
    auto result = rid_uri::library::import_vectric_tool_database(*library, path);
    remove_file();
    if (library->in_transaction()) {
        std::abort();
    }
    if (!result) {
        const auto kind = result.error().kind();
        if ((kind != CamError::Kind::Storage && kind != CamError::Kind::InvalidArgument) ||
            result.error().message().empty() || tool_count(*library) != 0) {
            std::abort();
        }
        return 0;
    }
    if (tool_count(*library) != static_cast<int64_t>(result->tools.size())) {
        std::abort();
    }
    for (const auto& tool : result->tools) {
        if (!(tool->diameter_at(tool->cutting_height()) > 0.0)) {
            std::abort();
        }
    }
    for (const std::string& line : result->skipped) {
        if (line.find(": ") == std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
