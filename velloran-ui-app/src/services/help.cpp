/*
 * Opens the documentation, preferring a copy installed near the executable to the online address,
 * and builds the texts of the About dialog and of a warning about the reports folder.
 * open_documentation gets its address from documentation_address, which looks for local files and
 * turns a found path into a URL with file_url. The functions keep no state; the opener, dialogs
 * and notice are passed in by the caller.
 */
#include "velloran_ui_app/services/help.hpp"

#include <system_error>

#include "lib_base/log.hpp"
#include "lib_base/version.hpp"

#ifndef VELLORAN_DOCS_BASE
#error "the documentation site's base address comes from the build (VELLORAN_DOCS_BASE)"
#endif

namespace velloran_ui_app::services::help {

namespace {

namespace fs = std::filesystem;

// Slash and colon are kept as well, because file_url encodes whole paths whose separators and
// drive colon must stay readable as such.
bool unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '/' || c == ':' || c == '_' || c == '~';
}

}  // namespace

std::string_view documentation_base() {
    return VELLORAN_DOCS_BASE;
}

std::string online_documentation_address(std::string_view base) {
    return std::string(base) + "/docs/velloran/" + std::string(lib_base::kProgramVersion) + "/";
}

std::string file_url(const fs::path& path) {
    std::string text = path.string();
    for (char& c : text)
        if (c == '\\')
            c = '/';
    // Drops the prefix of Windows extended-length paths. It has to follow the loop above, which
    // has already turned its backslashes into slashes.
    if (text.starts_with("//?/"))
        text.erase(0, 4);
    // A path starting with a slash brings the third slash itself; a drive path such as C:/ needs
    // it added.
    std::string out = text.starts_with('/') ? "file://" : "file:///";
    constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        // Made unsigned because char may be signed, and a negative value would index outside kHex.
        // The byte 0xC3 becomes %C3, and a space becomes %20, so non-ASCII text is encoded byte by
        // byte.
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

// Tries the folders relative to the executable's own folder in the given order; the first with an
// index.html wins. The error_code overload makes a missing or unreadable candidate count as absent
// instead of throwing.
std::optional<fs::path> local_documentation(const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    for (const char* candidate : {"docs", "../share/doc/velloran/html", "../Resources/docs"}) {
        const fs::path index = folder / candidate / "index.html";
        std::error_code error;
        if (fs::is_regular_file(index, error))
            return index;
    }
    return std::nullopt;
}

std::string documentation_address(const std::optional<fs::path>& executable,
                                  const std::optional<std::string>& flatpak_id,
                                  std::string_view base) {
    // With a Flatpak id the local search is skipped, even if the executable is known.
    if (!flatpak_id && executable) {
        if (const std::optional<fs::path> local = local_documentation(*executable)) {
            std::error_code error;
            // Resolves the ".." steps and symbolic links of the found path; should that fail, the
            // path is used as it was found.
            fs::path resolved = fs::canonical(*local, error);
            return file_url(error ? *local : resolved);
        }
    }
    return online_documentation_address(base);
}

void open_documentation(const Opener& opener, dialogs::Dialogs& dialogs,
                        const std::optional<fs::path>& executable,
                        const std::optional<std::string>& flatpak_id) {
    const std::string address = documentation_address(executable, flatpak_id, documentation_base());
    auto opened = opener(address);
    // Success shows nothing. On failure the user still gets the address in a message, to open by
    // hand.
    if (opened)
        return;
    lib_base::log::warn(kActionsTarget, "could not open documentation: {}", opened.error());
    dialogs.show_message("Documentation", "Documentation",
                         "Documentation is available at:\n" + address);
}

dialogs::AboutDescription about_description(const ReleaseState& release) {
    using Kind = ReleaseState::Kind;
    const std::string version(lib_base::kProgramVersion);
    dialogs::AboutDescription about;
    about.title = "About Velloran";
    about.heading = "Velloran " + version;
    std::string updates;
    // Offered only where a new check makes sense: not while one is running, not when checks are
    // turned off, and not when a release is already available.
    const dialogs::AboutButton check{"check", "Check for Updates"};
    switch (release.kind) {
        case Kind::NotChecked:
            updates = "Not checked yet.";
            about.buttons = {check};
            break;
        case Kind::Off:
            updates = "The check for updates is turned off in the preferences.";
            break;
        case Kind::Checking:
            updates = "Checking for updates...";
            break;
        case Kind::UpToDate:
            updates = "Velloran is up to date.";
            about.buttons = {check};
            break;
        case Kind::Available:
            updates = release.headline + " " + release.detail;
            about.buttons = {{"download", release.action_label}, {"whats-new", "What's New"}};
            break;
        case Kind::Failed:
            updates = "Could not check for updates.";
            about.buttons = {check};
            break;
    }
    about.tabs = {
        {"version", "Version", version + ", released " + std::string(kReleaseDate)},
        {"updates", "Updates", updates},
        {"about", "About",
         "A CAM application for generating toolpaths and G-code for CNC machines."},
    };
    return about;
}

// Does not test the folder itself; the caller has to know that it can't be written. An empty
// notice function is skipped, as calling it would throw.
void warn_reports_folder_unwritable(const fs::path& data_dir,
                                    const std::function<void(const std::string&)>& notice) {
    if (notice)
        notice("Bug reports cannot be kept: " + (data_dir / "reports").string() +
               " cannot be written.");
}

}  // namespace velloran_ui_app::services::help
