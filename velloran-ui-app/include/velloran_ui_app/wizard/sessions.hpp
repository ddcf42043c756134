#pragma once
// Saved wizard runs: one JSON file per run, "<session_id>_<wizard_type>.json"
// in the folder "sessions" of the data directory, written by "Finish Later",
// listed for the resume offer and removed when the run finishes.
//
// A file is replaced through a temporary file and a rename, so a crash
// while saving leaves the earlier run whole. A file that cannot be read is
// renamed aside (its name + ".bad") with a warning in the log, never
// offered and never deleted, so a run written by a newer version is kept.
//
// Threads: plain functions on the caller's thread (the GUI thread); no
// locking between two program instances.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/wizard/engine.hpp"

namespace velloran_ui_app::wizard::sessions {

using engine::WizardContext;

inline constexpr std::string_view kLogTarget = "velloran_ui_app::wizard::sessions";
// The folder inside the data directory.
inline constexpr std::string_view kSessionsFolder = "sessions";
// Appended to the name of a file that could not be read.
inline constexpr std::string_view kSetAsideSuffix = ".bad";

// "<data_dir>/sessions".
[[nodiscard]] std::filesystem::path sessions_folder(const std::filesystem::path& data_dir);

// Whether `text` is a UUID in its 36-character lower-case hyphenated form.
[[nodiscard]] bool is_session_id(std::string_view text);

// "<session_id>_<wizard_type>.json"; an error when the id is not a
// lower-case UUID or the type is not a plain kebab-case word, so that
// neither can name a file outside the folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> session_file_name(
    const WizardContext& context);

// The file's text: one pretty-printed object, members in the order
// session_id, wizard_type, data, current_step, created_at, last_modified,
// version, two spaces per level, no line feed at the end.
[[nodiscard]] std::string wizard_session_json(const WizardContext& context);

// Reads a file's text: an object with the seven members in any order
// (others ignored) or an array of the seven values in that order.
[[nodiscard]] std::expected<WizardContext, std::string> parse_wizard_session(std::string_view text);
[[nodiscard]] std::expected<WizardContext, std::string> read_wizard_session(
    const std::filesystem::path& path);

// The saved runs of one kind, newest first (by last_modified; equal times
// in directory order). The file name alone decides the kind. Never fails: a
// missing or unreadable folder gives no runs; an unreadable file is set
// aside.
[[nodiscard]] std::vector<WizardContext> load_wizard_sessions(const std::filesystem::path& folder,
                                                              std::string_view wizard_type);

// Creates the folder (and its parents) and replaces the run's file.
[[nodiscard]] std::expected<void, std::string> write_wizard_session(
    const std::filesystem::path& folder, const WizardContext& context);

// Removes the run's file; a file that is not there is success.
[[nodiscard]] std::expected<void, std::string> delete_wizard_session(
    const std::filesystem::path& folder, const WizardContext& context);

}  // namespace velloran_ui_app::wizard::sessions
