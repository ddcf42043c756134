#include "velloran/data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include <fmt/core.h>

#include "lib_service/logger.hpp"

namespace velloran {

namespace {

std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return {};
}

}  // namespace

std::filesystem::path resolve_data_dir() {
    const std::filesystem::path old_folder = home_folder() / ".velloran";
    const char* appdata = std::getenv("APPDATA");
    if (appdata == nullptr)
        return old_folder;
    const std::filesystem::path new_folder = std::filesystem::path(appdata) / "Velloran";
    std::error_code ec;
    const auto metadata = std::filesystem::status(new_folder, ec);
    const bool new_missing = ec || metadata.type() == std::filesystem::file_type::not_found;
    if (new_missing && std::filesystem::is_directory(old_folder, ec)) {
        std::filesystem::rename(old_folder, new_folder, ec);
        return ec ? old_folder : new_folder;
    }
    return new_folder;
}

std::filesystem::path default_library_db_path() {
    return resolve_data_dir() / "library.db";
}

std::expected<void, std::string> ensure_parent_dir(const std::filesystem::path& path) {
    const auto parent = path.parent_path();
    if (parent.empty())
        return {};
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec)
        return std::unexpected(fmt::format("cannot create {}: {}", parent.string(), ec.message()));
    return {};
}

void set_up_log(const std::filesystem::path& data_dir) {
    std::error_code ec;
    if (std::filesystem::create_directories(data_dir, ec) ||
        std::filesystem::is_directory(data_dir, ec)) {
        // Owner only: the folder holds the token, and the hand-off socket
        // in it does not check its peer.
        std::filesystem::permissions(data_dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
    }
    lib_service::install_logger(data_dir);
}

}  // namespace velloran
