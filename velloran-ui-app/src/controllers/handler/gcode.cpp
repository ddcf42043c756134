/*
 * Turns the server's export answer and the path the user chose into a list of files, each a path
 * with its text, and writes nothing itself. Program files come first and the setup sheet last, all
 * in the chosen path's folder. The finished list is checked as a whole: two entries with the same
 * path refuse the entire plan.
 */
#include "velloran_ui_app/controllers/handler/gcode.hpp"

#include <set>

namespace velloran_ui_app::controllers::handler::gcode {

namespace {

// A suffix is placed inside a file name: nothing in it may name another
// folder or end the name early.
std::string file_name_safe(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f)
            c = '_';
    }
    return text;
}

std::string program_suffix(const std::string& name, const std::string& base) {
    // With base "lid", a program "lid-T1" gives "-T1"; a name that does not go beyond the base is
    // kept whole, so "drill" gives "-drill".
    if (name.size() > base.size() && name.starts_with(base))
        return file_name_safe(name.substr(base.size()));
    return "-" + file_name_safe(name);
}

}  // namespace

std::expected<std::vector<GcodeFileEntry>, std::string> plan_gcode_files(
    const velloran_client::records::GcodeExportDto& answer, const std::filesystem::path& chosen) {
    std::string name = chosen.filename().string();
    if (name.empty())
        name = "program";
    std::string stem = name;
    std::string extension;
    // Only the last dot splits: "lid.v2.nc" gives "lid.v2" and ".nc". A leading dot starts no
    // extension.
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    const auto beside = [&](const std::string& file_name) {
        std::filesystem::path path = chosen;
        path.replace_filename(file_name);
        return path;
    };

    std::vector<GcodeFileEntry> plan;
    // A lone program keeps the chosen path exactly; otherwise each program's suffix goes between
    // stem and extension.
    if (answer.programs.size() == 1) {
        plan.push_back({chosen, answer.programs.front().gcode.value_or(std::string())});
    } else {
        std::string base = answer.setup_sheet_name;
        if (base.size() >= 6 && base.ends_with("-setup"))
            base.resize(base.size() - 6);
        for (const auto& program : answer.programs)
            plan.push_back({beside(stem + program_suffix(program.name, base) + extension),
                            program.gcode.value_or(std::string())});
    }
    plan.push_back({beside(stem + "-setup.txt"), answer.setup_sheet.value_or(std::string())});

    std::set<std::filesystem::path> seen;
    for (const GcodeFileEntry& entry : plan) {
        if (!seen.insert(entry.path.lexically_normal()).second)
            return std::unexpected("Two G-code files of this export would be written to " +
                                   entry.path.filename().string() + ".");
    }
    return plan;
}

}  // namespace velloran_ui_app::controllers::handler::gcode
