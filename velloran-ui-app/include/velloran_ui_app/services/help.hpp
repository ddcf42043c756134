#pragma once
// The help actions' logic: the documentation's address (a copy installed
// beside the program before the online one), the About dialog's
// description for the state of the release check, and the warning that the
// bug-report folder cannot be written. The desktop's URL opener is handed
// in, so tests use a fake.
//
// Threads: the GUI thread.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velloran_ui_app/services/dialogs.hpp"

namespace velloran_ui_app::services::help {

inline constexpr std::string_view kActionsTarget = "velloran_ui_app::controllers::actions";
inline constexpr std::string_view kReleaseDate = "2026-11-20";

// The base address of the vendor's documentation site, a build setting
// (VELLORAN_DOCS_BASE).
std::string_view documentation_base();

// Opens an address in the desktop's handler; the error text when none
// opened it.
using Opener = std::function<std::expected<void, std::string>(std::string_view address)>;

// base + "/docs/velloran/" + the version + "/".
std::string online_documentation_address(std::string_view base);
// "file://" before an absolute path ("file:///" before a drive), each byte
// but ASCII letters, digits and - . / : _ ~ written as %XX.
std::string file_url(const std::filesystem::path& path);
// The first regular file of docs/, ../share/doc/velloran/html/ and
// ../Resources/docs/ (each "index.html") beside the executable.
std::optional<std::filesystem::path> local_documentation(const std::filesystem::path& executable);
// The local copy's file URL unless inside a Flatpak sandbox (`flatpak_id`
// set) or without a known executable, else the online address.
std::string documentation_address(const std::optional<std::filesystem::path>& executable,
                                  const std::optional<std::string>& flatpak_id,
                                  std::string_view base);

// The action "documentation": opens the address; when no application
// opened it, logs the warning and shows where the documentation is.
void open_documentation(const Opener& opener, dialogs::Dialogs& dialogs,
                        const std::optional<std::filesystem::path>& executable,
                        const std::optional<std::string>& flatpak_id);

// The state of the release check (the release check's UpdateStatus), as
// the About dialog shows it.
struct ReleaseState {
    enum class Kind : uint8_t { NotChecked, Off, Checking, UpToDate, Available, Failed };
    Kind kind = Kind::NotChecked;
    // Available only.
    std::string headline{};
    std::string detail{};
    std::string action_label{};
    std::string action_url{};
    std::string whats_new_url{};
    friend bool operator==(const ReleaseState&, const ReleaseState&) = default;
};

dialogs::AboutDescription about_description(const ReleaseState& release);

// "Bug reports cannot be kept: <data dir>/reports cannot be written."
// handed to the notice callback.
void warn_reports_folder_unwritable(const std::filesystem::path& data_dir,
                                    const std::function<void(const std::string&)>& notice);

}  // namespace velloran_ui_app::services::help
