#include "rid_uri/gcode/export_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "lib_base/file_set.hpp"
#include "setup_sheet_parts.hpp"

namespace rid_uri::gcode {
namespace {

namespace fs = std::filesystem;

struct PlannedFile {
    std::string name;
    std::string bytes;
};

bool is_plain_extension(std::string_view extension) {
    if (extension.empty()) {
        return false;
    }
    for (const char c : extension) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}

// One path component that names a file in the folder itself.
bool is_plain_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            out += '\n';
        }
        out += lines[i];
    }
    return out;
}

std::string path_text(const fs::path& folder, std::string_view name) {
    return (folder / name).string();
}

CamError write_error(const fs::path& folder, std::string_view name, int error) {
    return CamError::storage(fmt::format("cannot write {}: {}", path_text(folder, name),
                                         std::generic_category().message(error)));
}

CamResult<std::vector<PlannedFile>> plan_files(const GcodeExport& result,
                                               const ExportFileOptions& options) {
    if (!is_plain_extension(options.extension)) {
        return std::unexpected(
            CamError::invalid_argument("extension must be letters and digits, without the dot"));
    }
    std::vector<PlannedFile> files;
    std::vector<std::string_view> stems;
    for (const GcodeProgram& program : result.programs) {
        stems.push_back(program.name);
        files.push_back(
            PlannedFile{program.name + "." + options.extension, joined_lines(program.gcode)});
    }
    stems.push_back(result.setup_sheet_name);
    files.push_back(PlannedFile{result.setup_sheet_name + ".txt", result.setup_sheet});
    if (options.svg) {
        stems.push_back(options.svg->base_name);
        files.push_back(PlannedFile{options.svg->base_name + ".svg", options.svg->document});
    }
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!is_plain_name(stems[i])) {
            return std::unexpected(CamError::invalid_argument(
                fmt::format("the export file name \"{}\" is not one plain path component",
                            sheet::one_line(stems[i]))));
        }
        if (!seen.insert(files[i].name).second) {
            return std::unexpected(CamError::invalid_argument(
                fmt::format("two files of the export are named {}", files[i].name)));
        }
    }
    return files;
}

}  // namespace

CamResult<std::vector<fs::path>> write_export_files(const GcodeExport& result,
                                                    const fs::path& folder,
                                                    const ExportFileOptions& options) {
    CamResult<std::vector<PlannedFile>> planned = plan_files(result, options);
    if (!planned) {
        return std::unexpected(std::move(planned.error()));
    }
    std::vector<PlannedFile>& files = *planned;
    if (!options.overwrite) {
        for (const PlannedFile& file : files) {
            struct stat st {};
            // Anything of that name counts, a folder or a dangling link too.
            if (::lstat((folder / file.name).c_str(), &st) == 0) {
                return std::unexpected(CamError::invalid_state(fmt::format(
                    "{} exists; pass overwrite=true to replace it", path_text(folder, file.name))));
            }
        }
    }
    std::error_code made;
    fs::create_directories(folder, made);
    if (made) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("cannot create {}: {}", folder.string(), made.message())));
    }
    std::vector<lib_base::SetFile> set;
    set.reserve(files.size());
    for (const PlannedFile& file : files) {
        set.push_back(lib_base::SetFile{file.name, file.bytes});
    }
    if (auto placed = lib_base::write_file_set(folder, set, options.overwrite); !placed) {
        const lib_base::FileSetError& failure = placed.error();
        if (failure.stage == lib_base::FileSetError::Stage::OpenFolder) {
            return std::unexpected(CamError::invalid_argument(
                fmt::format("cannot create {}: {}", folder.string(), failure.message())));
        }
        if (failure.stage == lib_base::FileSetError::Stage::Place && failure.error == EEXIST) {
            return std::unexpected(CamError::invalid_state(fmt::format(
                "{} exists; pass overwrite=true to replace it", path_text(folder, failure.name))));
        }
        return std::unexpected(write_error(folder, failure.name, failure.error));
    }
    std::vector<fs::path> written;
    written.reserve(files.size());
    for (const PlannedFile& file : files) {
        written.push_back(folder / file.name);
    }
    return written;
}

}  // namespace rid_uri::gcode
