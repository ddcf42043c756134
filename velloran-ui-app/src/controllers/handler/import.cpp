/*
 * Brings a drawing or model file into the active project, choosing the kind by the file's first
 * bytes and not by its extension. The user picks a file, an SVG first passes through a form that
 * asks whether to split it, and a background task then detects the kind again and makes the
 * client's import call. The task returns a closure that reports the outcome: messages and parts go
 * to the context's sinks, and warnings to one message box. Each step starts the next through a
 * callback, and an unanswered dialog ends the chain.
 */
#include "velloran_ui_app/controllers/handler/import.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include "lib_base/log.hpp"
#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"
#include "lib_ui_kit/ui_thread.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_ui_app/services/machine.hpp"
#include "velloran_ui_app/services/tabs.hpp"
#include "velloran_ui_app/tasks/context.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::controllers::handler::import {

namespace {

namespace fs = std::filesystem;
namespace dialogs = services::dialogs;
namespace rest = velloran_client::rest;
using velloran_client::records::PartStateDto;
using velloran_ui_session::handle::SessionHandle;

constexpr std::string_view kSplitKey = "split";

// The name shown to the user, the name given to the blocking-call check, and the server route for
// one kind.
struct KindRow {
    std::string_view display;
    std::string_view call;
    std::string_view route;
};

// The enum's value is the index, so the rows must stand in the order of ImportKind, and a new kind
// needs its row at the same place. The table is static, so the returned reference stays valid.
const KindRow& row_of(ImportKind kind) {
    static const KindRow rows[] = {
        {"DXF", "import_dxf", rest::kImportDxf},
        {"SVG", "import_svg", rest::kImportSvg},
        {"Gerber", "import_gerber", rest::kImportGerber},
        {"Excellon", "import_excellon", rest::kImportExcellon},
        {"STEP", "import_step", rest::kImportStep},
    };
    return rows[static_cast<size_t>(kind)];
}

std::string file_name_text(const fs::path& path) {
    return lib_base::unicode::lossy_utf8(path.filename().string());
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Changes only ASCII letters and does not depend on the locale; the bytes of multi-byte UTF-8
// characters pass unchanged.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Returns a view into the caller's text, which must outlive it. Text of nothing but blanks gives
// an empty view.
std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Some line is "M48" once cut at its line feed, a carriage return before
// it dropped and blanks trimmed.
bool has_m48_line(std::string_view text) {
    // Each round takes the text from `at` to the next line feed. The last line may lack one and is
    // still tested before the loop gives up. "; drill\r\n M48 \r\n" matches on its second line,
    // but "M48,METRIC" does not match.
    size_t at = 0;
    for (;;) {
        const size_t end = text.find('\n', at);
        std::string_view line =
            text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (trim(line) == "M48")
            return true;
        if (end == std::string_view::npos)
            return false;
        at = end + 1;
    }
}

using ImportResult = std::expected<ImportOutcome, std::string>;

// Ends the background task under the label it was queued with, then reports. A failure goes to the
// status line and stops there. On success each imported part is handed to the part sink, if one is
// set, before the warnings box opens.
void finish_import_task(const std::string& label, const ImportResult& result,
                        const tasks::TaskContext& context) {
    const tasks::TaskHooks::Sinks sinks = context.hooks->sinks();
    if (!result) {
        tasks::finish_background_task(label, result.error(), context);
        tasks::call_sink(sinks.status_message, result.error());
        return;
    }
    tasks::finish_background_task(label, std::nullopt, context);
    tasks::call_sink(sinks.message, result->message);
    if (sinks.part)
        for (const PartStateDto& part : result->parts)
            (*sinks.part)(part.part);
    if (result->warnings.empty() || !context.dialogs)
        return;
    std::string joined;
    for (const std::string& warning : result->warnings)
        joined += (joined.empty() ? "" : "\n\n") + warning;
    context.dialogs->show_message("Import",
                                  "The drawing was imported. Check this before you go on:", joined);
}

// Sizes as the panel writes lengths: at most two decimals, no trailing
// zeros.
std::string size_text(double width, double depth) {
    const auto text = [](double v) {
        std::string fixed = lib_base::format_fixed_half_up(v, 2);
        // Zeros are stripped only after a decimal point, or "100" would shrink to "1". "12.50"
        // becomes "12.5", and "100.00" becomes "100." and then "100".
        if (fixed.find('.') != std::string::npos) {
            fixed.erase(fixed.find_last_not_of('0') + 1);
            if (fixed.ends_with('.'))
                fixed.pop_back();
        }
        return fixed;
    };
    return text(width) + " \u00d7 " + text(depth) + " mm";
}

// The active tab's machine from the library, when both are known.
std::optional<velloran_client::records::MachineDto> project_machine(
    const tasks::TaskContext& context, const SessionHandle& session) {
    // No library, or a project without a machine id, gives no machine, and the size check is then
    // skipped.
    if (!context.machines)
        return std::nullopt;
    const std::optional<std::string> id = session.project->get().machine_id;
    if (!id)
        return std::nullopt;
    return services::machine::library_machine(*context.machines, *id);
}

}  // namespace

// Joins the boxes of all parts into one and compares its extent with the work area. Boxes from 0
// to 300 and from 250 to 700 in x make a width of 700, too much for an area of 600. Only the size
// counts, not where the drawing lies, and it is not tried turned by 90 degrees. An empty result
// means there is nothing to warn of.
std::optional<std::string> larger_than_machine(
    std::string_view file_name, const std::vector<PartStateDto>& parts,
    const velloran_client::records::MachineDto& machine) {
    std::optional<velloran_client::records::BoundingBoxDto> drawing;
    for (const PartStateDto& part : parts) {
        // A part without a box adds nothing; if no part has one, there is no size to compare.
        const auto& box = part.part.bbox;
        if (!box)
            continue;
        if (!drawing) {
            drawing = *box;
            continue;
        }
        drawing->min_x = std::min(drawing->min_x, box->min_x);
        drawing->min_y = std::min(drawing->min_y, box->min_y);
        drawing->max_x = std::max(drawing->max_x, box->max_x);
        drawing->max_y = std::max(drawing->max_y, box->max_y);
    }
    const double area_x = machine.work_area.x;
    const double area_y = machine.work_area.y;
    // Written as a negated "greater than" so that a NaN work area is turned away together with
    // zero and negative ones.
    if (!drawing || !(area_x > 0.0) || !(area_y > 0.0))
        return std::nullopt;
    const double width = drawing->max_x - drawing->min_x;
    const double depth = drawing->max_y - drawing->min_y;
    // A drawing exactly as large as the work area still fits. One side being too large is enough
    // for the warning.
    if (!(width > area_x) && !(depth > area_y))
        return std::nullopt;
    return std::string(file_name) + " is " + size_text(width, depth) + ", larger than the work " +
           "area of the machine " + machine.name + " (" + size_text(area_x, area_y) +
           "): what lies beyond it cannot be cut. Scale the drawing, cut it in pieces, or choose " +
           "a larger machine.";
}

std::string_view display_name(ImportKind kind) {
    return row_of(kind).display;
}
std::string_view route_suffix(ImportKind kind) {
    return row_of(kind).route;
}
std::string_view call_name(ImportKind kind) {
    return row_of(kind).call;
}

// The filters only narrow what the dialog lists. Since the content decides the kind, a file picked
// through "All files" imports under whatever extension it has, if its head is recognised.
std::vector<dialogs::FileFilter> import_filters() {
    return {
        dialogs::file_filter_new("Supported files",
                                 {"*.svg", "*.dxf", "*.step", "*.stp", "*.gbr", "*.drl"}),
        dialogs::file_filter_new("SVG Files", {"*.svg"}),
        dialogs::file_filter_new("DXF Files", {"*.dxf"}),
        dialogs::file_filter_new("STEP Files", {"*.step", "*.stp"}),
        dialogs::file_filter_new("Gerber Files", {"*.gbr"}),
        dialogs::file_filter_new("Excellon Drill Files", {"*.drl"}),
        dialogs::file_filter_new("All files", {"*"}),
    };
}

// Reads at most kHeadBytes, enough for the kind checks without loading a large file. Empty only
// when the file cannot be opened or read; an empty file gives an empty text.
std::optional<std::string> read_file_head(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(kHeadBytes, '\0');
    if (in)
        in.read(bytes.data(), static_cast<std::streamsize>(kHeadBytes));
    // A file shorter than the buffer sets the fail bit together with the end-of-file bit, which is
    // no error. A failed open sets the fail bit alone and ends up here.
    if (!in && !in.eof()) {
        // Copied before the logging call, which could change errno. If it is zero, EIO stands in,
        // so that the log does not report success.
        const int error = errno;
        lib_base::log::error(kLogTarget, "cannot read {} to check it: {}", path.string(),
                             std::generic_category().message(error != 0 ? error : EIO));
        return std::nullopt;
    }
    // Cuts off the part of the buffer that a short file did not fill.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return lib_base::unicode::lossy_utf8(bytes);
}

// Looks for marks of the kind anywhere in the text. Gerber and Excellon accept whatever they are
// given, so this cannot tell those two apart; detect_import_kind tests for them by itself.
bool content_matches_kind(ImportKind kind, std::string_view text) {
    switch (kind) {
        case ImportKind::Dxf:
            return (contains(text, "SECTION") &&
                    (contains(text, "HEADER") || contains(text, "ENTITIES"))) ||
                   contains(text, "AutoCAD Binary DXF");
        case ImportKind::Svg: {
            const std::string low = lower(text);
            // The tag is sought in lowered text, so "<SVG" counts too; the XML alternative needs
            // its three marks in the exact case.
            return contains(low, "<svg") ||
                   (contains(text, "<?xml") && contains(text, "xmlns") && contains(text, "svg"));
        }
        case ImportKind::Step:
            return contains(upper(text), "ISO-10303-21");
        case ImportKind::Gerber:
        case ImportKind::Excellon:
            return true;
    }
    return false;
}

// The first match wins, so the order is part of the rule: a text with both an "M48" line and "%FS"
// is taken as Excellon. Only the head of the file is passed in, so a mark that comes later in the
// file is not seen.
std::optional<ImportKind> detect_import_kind(std::string_view text) {
    if (content_matches_kind(ImportKind::Svg, text))
        return ImportKind::Svg;
    if (content_matches_kind(ImportKind::Dxf, text))
        return ImportKind::Dxf;
    if (content_matches_kind(ImportKind::Step, text))
        return ImportKind::Step;
    if (has_m48_line(text))
        return ImportKind::Excellon;
    if (contains(text, "%FS"))
        return ImportKind::Gerber;
    return std::nullopt;
}

// Rebuilds the form from its values; a missing key leaves the box unticked.
std::vector<FormField> svg_import_rows(std::string_view heading,
                                       const dialogs::FormValues& values) {
    std::vector<FormField> rows;
    rows.push_back(form_field_new("", FieldKind::Heading, heading, ""));
    FormField split = form_field_new(kSplitKey, FieldKind::CheckBox,
                                     "Split top-level groups into separate parts", "");
    const auto found = values.find(kSplitKey);
    split.checked = found != values.end() && found->second == "true";
    rows.push_back(std::move(split));
    return rows;
}

// Makes the import call and waits for its answer, so it belongs in a background task. `active` may
// be null, which is treated like having no open project. Failures come back as text ready for the
// user.
std::expected<ImportOutcome, std::string> import_part_file(
    const services::tabs::ActiveSessionSlot* active, ImportKind kind, const fs::path& path,
    bool split) {
    const std::shared_ptr<SessionHandle> session = active ? active->session() : nullptr;
    if (!session)
        return std::unexpected("Open a project before importing a part.");
    const std::string name = file_name_text(path);
    std::error_code made;
    // The error_code overload reports a failure instead of throwing. An empty path is not passed
    // to it at all and gets its own reason below.
    const fs::path absolute = path.empty() ? fs::path() : fs::absolute(path, made);
    if (path.empty() || made) {
        const std::string why =
            path.empty() ? "cannot make an empty path absolute" : made.message();
        return std::unexpected("Could not import " + name + ": " + why);
    }
    const rest::ImportSource source =
        rest::ImportSource::file(lib_base::unicode::lossy_utf8(absolute.string()));
    const auto& replica = session->core().replica;
    // Logs a failure and words it for the user in one place, so that the guard and both import
    // branches report alike.
    const auto failed = [&](const std::string& error) -> std::expected<ImportOutcome, std::string> {
        lib_base::log::warn(kLogTarget, "import of {} failed: {}", name, error);
        return std::unexpected("Could not import " + name + ": " + error);
    };

    // The split flag counts only for SVG; for other kinds it is ignored.
    const bool split_svg = kind == ImportKind::Svg && split;
    const std::string_view guard = split_svg ? "import_svg_split" : call_name(kind);
    // The check is made under the name of the call that follows, and a refusal returns before
    // anything is sent.
    if (auto allowed = lib_ui_kit::check_blocking_call(guard); !allowed)
        return failed(allowed.error());
    // What the server's reader met (a face skipped, an outline that faces
    // below overhang) is the user's to know, not only the log's.
    std::vector<std::string> warnings;
    if (split_svg) {
        auto parts = rest::import_svg_split(replica, source, &warnings);
        if (!parts)
            return failed(velloran_client::fmt_client_error(parts.error()));
        // The count is read before the parts are moved out, because a braced list is evaluated
        // from left to right. Three groups give "Imported 3 part(s) from lid.svg".
        return ImportOutcome{"Imported " + std::to_string(parts->size()) + " part(s) from " + name,
                             std::move(*parts), std::move(warnings)};
    }
    auto part =
        kind == ImportKind::Gerber || kind == ImportKind::Excellon
            ? rest::import_pcb_part(replica, source, kind == ImportKind::Excellon, &warnings)
            : rest::import_part(replica, route_suffix(kind), source, &warnings);
    if (!part)
        return failed(velloran_client::fmt_client_error(part.error()));
    return ImportOutcome{"Imported " + name, {std::move(*part)}, std::move(warnings)};
}

void import_action(const std::shared_ptr<tasks::TaskContext>& context) {
    if (!context->dialogs)
        return;
    context->dialogs->ask_open_file_filters("Import", import_filters(),
                                            [context](std::optional<fs::path> path) {
                                                on_import_file_chosen(context, std::move(path));
                                            });
}

// Reads the head only to decide whether the split question is needed. A file that cannot be read,
// or is of no known kind, goes on to the task as well, which reports the failure. Without a dialog
// host an SVG is imported unsplit.
void on_import_file_chosen(const std::shared_ptr<tasks::TaskContext>& context,
                           std::optional<fs::path> path) {
    if (!path)
        return;
    const std::optional<std::string> head = read_file_head(*path);
    if (!head || detect_import_kind(*head) != ImportKind::Svg || !context->dialogs) {
        // What the file is gets decided again by the task.
        start_import_task(context, *path, false);
        return;
    }
    const std::string heading = "Import " + file_name_text(*path);
    dialogs::FormRequest request;
    request.title = "Import SVG";
    request.accept_text = "OK";
    request.values = {{std::string(kSplitKey), "false"}};
    request.rows =
        std::make_shared<const std::function<std::vector<FormField>(const dialogs::FormValues&)>>(
            [heading](const dialogs::FormValues& values) {
                return svg_import_rows(heading, values);
            });
    context->dialogs->ask_form(
        std::move(request), [context, chosen = *path](std::optional<dialogs::FormValues> answer) {
            // A dismissed form cancels the import; an accepted one without the tick imports the
            // drawing as one part.
            if (!answer)
                return;
            const auto found = answer->find(kSplitKey);
            start_import_task(context, chosen, found != answer->end() && found->second == "true");
        });
}

// Queues the import and returns at once. The path and the shared context are copied into the task,
// since the caller's reference may be gone by the time it runs.
void start_import_task(const std::shared_ptr<tasks::TaskContext>& context, const fs::path& path,
                       bool split) {
    const std::string label = "Importing " + file_name_text(path);
    tasks::queue_background_task(
        context, label, [context, label, path, split]() -> lib_ui_kit::Task {
            lib_base::log::info(kLogTarget, "importing part file {} by content (split={})",
                                path.string(), split ? "true" : "false");
            ImportResult result;
            // Read afresh, since the file may have changed while the form was open.
            const std::optional<std::string> head = read_file_head(path);
            const std::optional<ImportKind> kind = head ? detect_import_kind(*head) : std::nullopt;
            if (kind) {
                result = import_part_file(context->active_session.get(), *kind, path, split);
                const std::shared_ptr<SessionHandle> session =
                    context->active_session ? context->active_session->session() : nullptr;
                // The size check needs the imported parts' boxes, so it runs after a successful
                // import. A drawing that is too large stays imported; its warning joins the
                // server's in the same box.
                if (result && session)
                    if (const auto machine = project_machine(*context, *session))
                        if (auto warning =
                                larger_than_machine(file_name_text(path), result->parts, *machine))
                            result->warnings.push_back(std::move(*warning));
            } else {
                lib_base::log::warn(kLogTarget, "{} is none of the kinds that import",
                                    file_name_text(path));
                result = std::unexpected("Unsupported file format: " + file_name_text(path));
            }
            return [context, label, result = std::move(result)] {
                finish_import_task(label, result, *context);
            };
        });
}

}  // namespace velloran_ui_app::controllers::handler::import
