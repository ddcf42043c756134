#pragma once
// The user's own mistakes with a project file, told apart from failures of
// the server before the engine reads or writes anything: a path too long
// for the file system, a file or folder that is not there, a folder named
// as a file, a database that is no project, a folder the server may not
// write, a disk that is full. Each is answered as the client's error (404,
// 422, 403, 409, or 507 for the full disk) with
// a plain message naming the path, never recorded as a server exception.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velloran_server/server/records.hpp"

namespace velloran_server::http::project {

// The longest path text a client may name, and the longest name of one of
// its components, in bytes: the file system's own limits.
inline constexpr size_t kMaxPathBytes = 4096;
inline constexpr size_t kMaxPathNameBytes = 255;

// The member `key` of `body` as a path text: none when the member is
// missing, null or blank; 422 "<key> must be a string" for any other value
// than a string, and the refusals of refuse_path_text.
[[nodiscard]] std::expected<std::optional<std::string>, server::ApiResponse> path_member(
    const nlohmann::ordered_json* body, std::string_view key);

// 422 for a text with a NUL, longer than kMaxPathBytes, or with a
// component longer than kMaxPathNameBytes; none when it may name a file.
std::optional<server::ApiResponse> refuse_path_text(std::string_view text);

// Why `path` cannot be opened as a project, asked before anything reads it:
// 404 when it (or its folder) does not exist, 422 when it is a folder or a
// database that is no Velloran project (a tool library said so), 403 when
// the server may not read it. None when the loader may try it.
std::optional<server::ApiResponse> refuse_unopenable_project(const std::filesystem::path& path);

// Why a project cannot be saved as `path`: 404 when its folder does not
// exist, 422 when the folder is a file, `path` is a folder, or either cannot
// be reached (a file on the way, a loop of links), and then the refusals of
// refuse_unwritable_folder.
std::optional<server::ApiResponse> refuse_unwritable_target(const std::filesystem::path& path);

// Why no new file can be made in the existing `folder`, found by making one
// and removing it: 409 on a read-only disk, 403 when the server may not
// write there, 507 when its disk is full, 422 with the system's reason for
// any other (a folder of /proc). Each answer's details name `named`.
std::optional<server::ApiResponse> refuse_unwritable_folder(const std::filesystem::path& folder,
                                                            const std::filesystem::path& named);

}  // namespace velloran_server::http::project
