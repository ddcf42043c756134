#pragma once
// An export's files on disk, all or nothing: every program, the setup sheet
// and, when asked, the SVG drawing, in one folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/gcode/export_job.hpp"

namespace rid_uri::gcode {

// The drawing of the job, written beside the programs.
struct SvgExportFile {
    std::string base_name;  // the file is base_name + ".svg"
    std::string document;
};

struct ExportFileOptions {
    // The programs' extension without the dot: ASCII letters and digits.
    std::string extension = "nc";
    // Replace files already there (the user confirmed it).
    bool overwrite = false;
    std::optional<SvgExportFile> svg;
};

// Writes each program as its name + "." + the extension (its lines joined
// by line feeds, none after the last), then the sheet as the sheet name +
// ".txt", then the SVG, into `folder` (made with its parents when missing);
// the paths written, in that order. Every name must be one plain path
// component, so user text cannot choose another folder.
//
// All or nothing: each file is first written whole to a new temporary file
// in the folder and synced, then renamed onto its name, without replacing
// unless `overwrite`; on any failure the temporary files and the files
// already placed are removed, so no half-written program or partial set
// stays for a machine to run. Refusals, before anything is written:
// InvalidArgument for a bad extension, a name that is not one component or
// two files of one name, or a folder that cannot be made; InvalidState
// "{path} exists; pass overwrite=true to replace it" for the first planned
// file that exists without `overwrite`. A failed write or rename is Storage
// "cannot write {path}: {reason}".
[[nodiscard]] CamResult<std::vector<std::filesystem::path>> write_export_files(
    const GcodeExport& result, const std::filesystem::path& folder,
    const ExportFileOptions& options);

}  // namespace rid_uri::gcode
