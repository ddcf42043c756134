/*
 * Turns a file path into checked text for import, and a list of imported paths into a part.
 * read_import_file goes through read_file_bytes, then adds the UTF-8 check and wraps either
 * failure in a load error that names the file. The names come from path_file_name, which also
 * feeds import_name_from_path. part_from_drawing works apart from the reading and hands its map to
 * BasePart.
 */
#include "rid_uri/loader/import_file.hpp"

#include <utility>

#include "lib_base/regular_file.hpp"
#include "lib_base/unicode.hpp"
#include "rid_uri/part/base_part.hpp"

namespace rid_uri::loader {

// Keeps the last component that is neither empty nor ".", so "a/b/./" gives "b". A path ending in
// "..", or with no component left, such as "/", gives none.
std::optional<std::string> path_file_name(const std::filesystem::path& path) {
    const std::string& text = path.native();
    std::string_view last;
    bool found = false;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t next = text.find('/', pos);
        if (next == std::string::npos) {
            next = text.size();
        }
        const std::string_view part(text.data() + pos, next - pos);
        if (!part.empty() && part != ".") {
            last = part;
            found = true;
        }
        pos = next + 1;
    }
    if (!found || last == "..") {
        return std::nullopt;
    }
    return lib_base::unicode::lossy_utf8(last);
}

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path,
                                                        std::uint64_t max_bytes) {
    auto bytes = lib_base::read_regular_file(path, max_bytes);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error().message));
    }
    return std::move(*bytes);
}

CamResult<std::string> read_import_file(const std::filesystem::path& path,
                                        std::uint64_t max_bytes) {
    const std::string name = path_file_name(path).value_or("");
    auto bytes = read_file_bytes(path, max_bytes);
    if (!bytes) {
        return std::unexpected(CamError::load("Cannot read '" + name + "': " + bytes.error()));
    }
    if (!lib_base::unicode::is_valid_utf8(*bytes)) {
        return std::unexpected(
            CamError::load("Cannot read '" + name + "': stream did not contain valid UTF-8"));
    }
    return std::move(*bytes);
}

// Cuts at the last dot only: "a/plate.v2.svg" gives "plate.v2", and ".svg" gives an empty name.
// Without a file name the whole path text is used.
std::string import_name_from_path(const std::filesystem::path& path) {
    const std::string text =
        path_file_name(path).value_or(lib_base::unicode::lossy_utf8(path.native()));
    const std::size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(0, dot);
}

CamResult<std::shared_ptr<part::Part>> part_from_drawing(std::string name,
                                                         std::vector<path::BasePath> paths) {
    part::PathMap map;
    for (path::BasePath& p : paths) {
        // The id is read before the path is moved from; a later path with the same id replaces the
        // earlier one.
        const lib_base::Uuid id = p.id();
        map.insert_or_assign(id, std::make_shared<path::BasePath>(std::move(p)));
    }
    auto made = part::BasePart::from_paths(std::move(name), map);
    if (!made) {
        return std::unexpected(made.error());
    }
    return std::shared_ptr<part::Part>(std::move(*made));
}

}  // namespace rid_uri::loader
