#pragma once
// Which files a G-code export writes: the programs the server sent and the
// setup sheet, named after the file the user chose.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "velloran_client/records/gcode_export.hpp"

namespace velloran_ui_app::controllers::handler::gcode {

struct GcodeFileEntry {
    std::filesystem::path path;
    std::string text;
    friend bool operator==(const GcodeFileEntry&, const GcodeFileEntry&) = default;
};

// One program goes to the chosen file itself; several (or none) go beside
// it, each named stem + the program's suffix + extension; the setup sheet
// always comes last as stem + "-setup.txt". A program name's suffix comes
// from the server, so "/", "\", NUL and control characters in it become "_"
// and every file stays in the chosen folder. Two entries on one path refuse
// the plan, naming the file, before anything is written.
[[nodiscard]] std::expected<std::vector<GcodeFileEntry>, std::string> plan_gcode_files(
    const velloran_client::records::GcodeExportDto& answer, const std::filesystem::path& chosen);

}  // namespace velloran_ui_app::controllers::handler::gcode
