#include "velloran_server/http/project/project_file_checks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "lib_base/unicode.hpp"
#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "velloran_server/core/projects/project_paths.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/response.hpp"

namespace velloran_server::http::project {

namespace {

namespace support = http::support;
using core::projects::path_display_text;
using server::ApiResponse;
using support::ErrorCode;

ApiResponse refusal(uint16_t status, ErrorCode code, std::string message,
                    const std::filesystem::path& path) {
    nlohmann::ordered_json details = nlohmann::ordered_json::object();
    details["path"] = path_display_text(path);
    return support::error_dto_response(
        status, support::ErrorDto{code, std::move(message), std::move(details), std::nullopt});
}

std::string shown(const std::filesystem::path& path) {
    return support::quote_client_text(path_display_text(path));
}

// The system's text for an error, as it stands inside a sentence.
std::string reason_text(const std::error_code& error) {
    std::string text = error.message();
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
        (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z')))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// The nearest folder above `path` that is missing, when one is. A folder the
// file system cannot look at (a file on the way, a loop of links) ends the
// search: it is not missing, and the checks after this one say what it is.
std::optional<std::filesystem::path> missing_folder(const std::filesystem::path& path) {
    std::optional<std::filesystem::path> missing;
    for (auto folder = path.parent_path(); !folder.empty() && folder != folder.parent_path();
         folder = folder.parent_path()) {
        std::error_code error;
        const auto status = std::filesystem::status(folder, error);
        if (std::filesystem::exists(status) ||
            (error && error != std::errc::no_such_file_or_directory))
            break;
        missing = folder;
    }
    return missing;
}

// The nearest existing entry above `path` that is no folder, when one is:
// what makes a path under it name nothing.
std::optional<std::filesystem::path> file_above(const std::filesystem::path& path) {
    for (auto above = path.parent_path(); !above.empty() && above != above.parent_path();
         above = above.parent_path()) {
        std::error_code error;
        const auto status = std::filesystem::status(above, error);
        if (std::filesystem::exists(status))
            return std::filesystem::is_directory(status) ? std::nullopt : std::optional(above);
    }
    return std::nullopt;
}

// Why the file system cannot look at `path`, said for the user: a file where
// a folder should be, or another error of the system's.
std::string unreachable_reason(const std::filesystem::path& path, const std::error_code& error) {
    if (error == std::errc::not_a_directory) {
        if (const auto file = file_above(path))
            return shown(*file) + " is a file, not a folder";
    }
    if (error == std::errc::too_many_symbolic_link_levels)
        return "its symbolic links form a loop";
    return reason_text(error);
}

// Why a file that is empty, or an SQLite database that is no project, is
// not one, said for the user; none for a project and for a file of another
// kind (the check of its first bytes says what it is). The loader must not
// be handed either: it would write a project's tables into the user's file,
// then find no project in it.
std::optional<std::string> not_a_project(const std::filesystem::path& path) {
    const std::string name = shown(path.filename());
    std::array<char, 16> head{};
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;  // the loader says what is wrong
        in.read(head.data(), head.size());
        if (in.gcount() == 0)
            return name + " is empty, not a Velloran project file";
    }
    static constexpr std::string_view kSqliteHeader("SQLite format 3\0", 16);
    if (std::string_view(head.data(), head.size()) != kSqliteHeader)
        return std::nullopt;
    // SQLite's words for a file that starts as a database and is none; any
    // other failure (a journal to roll back first) is left to the loader.
    const auto unreadable = [&](const rid_uri::CamError& error) -> std::optional<std::string> {
        if (error.message() != "file is not a database")
            return std::nullopt;
        return name + " is not a Velloran project file: its database cannot be read";
    };
    auto db = rid_uri::persistence::Database::open(
        path, rid_uri::persistence::OpenOptions{.read_only = true});
    if (!db)
        return unreadable(db.error());
    auto tables = db->prepare(
        "SELECT SUM(name = 'project'), SUM(name = 'library_version'), COUNT(*) "
        "FROM sqlite_master WHERE type = 'table'");
    if (!tables)
        return unreadable(tables.error());
    auto row = tables->step();
    if (!row)
        return unreadable(row.error());
    if (!*row)
        return std::nullopt;
    const auto count = [&](int column) -> int64_t {
        auto value = tables->value_at(column);
        if (!value)
            return 0;
        const auto* number = std::get_if<int64_t>(&*value);
        return number ? *number : 0;
    };
    if (count(1) > 0)
        return name + " is a Velloran tool library, not a project";
    // Every project file has held the project table since its first version.
    if (count(0) == 0)
        return name + " is an SQLite database, not a Velloran project file";
    return std::nullopt;
}

}  // namespace

std::expected<std::optional<std::string>, ApiResponse> path_member(
    const nlohmann::ordered_json* body, std::string_view key) {
    if (body == nullptr || !body->is_object())
        return std::optional<std::string>();
    const auto it = body->find(key);
    if (it == body->end() || it->is_null())
        return std::optional<std::string>();
    if (!it->is_string())
        return std::unexpected(support::validation_refused(std::string(key) + " must be a string"));
    const auto& text = it->get_ref<const std::string&>();
    if (lib_base::unicode::trim_white_space(text).empty())
        return std::optional<std::string>();
    if (auto refused = refuse_path_text(text))
        return std::unexpected(std::move(*refused));
    return std::optional<std::string>(text);
}

std::optional<ApiResponse> refuse_path_text(std::string_view text) {
    // A NUL inside a path would end it early at the file system and name
    // another file than the one the client wrote.
    if (text.find('\0') != std::string_view::npos)
        return support::validation_refused("path must not contain NUL characters");
    if (text.size() > kMaxPathBytes)
        return support::validation_refused("path is " + std::to_string(text.size()) +
                                           " bytes long, more than the limit of " +
                                           std::to_string(kMaxPathBytes));
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end - start > kMaxPathNameBytes)
            return support::validation_refused(
                "a name in path is " + std::to_string(end - start) +
                " bytes long, more than the limit of " + std::to_string(kMaxPathNameBytes) + ": " +
                support::quote_client_text(text.substr(start, end - start)));
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<ApiResponse> refuse_unopenable_project(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        if (error && error != std::errc::no_such_file_or_directory) {
            if (error == std::errc::permission_denied)
                return refusal(403, ErrorCode::Forbidden,
                               shown(path) + " cannot be read: permission denied", path);
            return refusal(422, ErrorCode::ValidationFailed,
                           shown(path) + " cannot be opened: " + unreachable_reason(path, error),
                           path);
        }
        if (const auto folder = missing_folder(path))
            return refusal(404, ErrorCode::NotFound,
                           "the folder " + shown(*folder) + " does not exist", path);
        return refusal(404, ErrorCode::NotFound, shown(path) + " does not exist", path);
    }
    if (std::filesystem::is_directory(status))
        return refusal(422, ErrorCode::ValidationFailed,
                       shown(path) + " is a folder, not a project file", path);
    if (!std::filesystem::is_regular_file(status))
        return refusal(422, ErrorCode::ValidationFailed,
                       shown(path) + " is not a regular file, so not a project file", path);
    if (::access(path.c_str(), R_OK) != 0 && errno == EACCES)
        return refusal(403, ErrorCode::Forbidden,
                       shown(path) + " cannot be read: permission denied", path);
    if (auto what = not_a_project(path))
        return refusal(422, ErrorCode::ValidationFailed, std::move(*what), path);
    return std::nullopt;
}

namespace {

// Why files cannot be written into `folder`, asked of the folder itself: 404
// when it does not exist (named by its outermost missing part), 422 when it
// is a file or cannot be reached. Each answer's details name `named`.
std::optional<ApiResponse> refuse_unreachable_folder(const std::filesystem::path& folder,
                                                     const std::filesystem::path& named) {
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (std::filesystem::exists(status)) {
        if (!std::filesystem::is_directory(status))
            return refusal(422, ErrorCode::ValidationFailed, shown(folder) + " is not a folder",
                           named);
        return std::nullopt;
    }
    if (error && error != std::errc::no_such_file_or_directory)
        return refusal(422, ErrorCode::ValidationFailed,
                       "the folder " + shown(folder) +
                           " cannot be reached: " + unreachable_reason(folder, error),
                       named);
    // Missing: named by its outermost missing part, which may be the folder.
    const auto above = missing_folder(folder);
    return refusal(404, ErrorCode::NotFound,
                   "the folder " + shown(above ? *above : folder) + " does not exist", named);
}

}  // namespace

std::optional<ApiResponse> refuse_unwritable_folder(const std::filesystem::path& folder,
                                                    const std::filesystem::path& named) {
    // A file made and removed at once: what the folder takes is known only
    // by trying (root passes every permission test, and a folder of /proc
    // takes no file whatever its bits say).
    const std::filesystem::path probe = folder / (".velloran-probe-" + lib_base::new_uuid_string());
    const int fd =
        ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        return std::nullopt;
    }
    const int error = errno;
    switch (error) {
        case EROFS:
            return refusal(409, ErrorCode::Conflict,
                           shown(folder) +
                               " is on a read-only disk; save the project in a "
                               "writable folder",
                           named);
        case EACCES:
        case EPERM:
            return refusal(403, ErrorCode::Forbidden,
                           "the folder " + shown(folder) + " cannot be written: permission denied",
                           named);
        case ENOSPC:
        case EDQUOT:
            return refusal(507, ErrorCode::InsufficientStorage,
                           "the disk holding " + shown(folder) + " is full", named);
        default:
            return refusal(422, ErrorCode::ValidationFailed,
                           "no file can be made in the folder " + shown(folder) + ": " +
                               reason_text(std::error_code(error, std::generic_category())),
                           named);
    }
}

std::optional<ApiResponse> refuse_unwritable_target(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    if (auto refused = refuse_unreachable_folder(folder, path))
        return refused;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status))
        return refusal(422, ErrorCode::ValidationFailed,
                       shown(path) + " is a folder, not a project file", path);
    if (error && error != std::errc::no_such_file_or_directory)
        return refusal(422, ErrorCode::ValidationFailed,
                       shown(path) + " cannot be written: " + unreachable_reason(path, error),
                       path);
    return refuse_unwritable_folder(folder, path);
}

}  // namespace velloran_server::http::project
