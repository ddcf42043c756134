/*
 * Serves three POST routes: G-code in the answer, G-code written to a folder, and an SVG drawing.
 * The G-code routes take their own members out of the body and hand the rest to one shared run,
 * which refuses unknown options and unusable toolpaths before it checks the project and calls the
 * driver. Critical issues are only listed by the first route, but stop the folder route unless the
 * client insists. The SVG route shares none of this: it reads its options directly and does not
 * ask whether the toolpath is current. Project reads for the driver calls happen under the
 * session's shared lock, and answers are built after it is released.
 */
#include "velloran_server/http/exports/export_routes.hpp"

#include <algorithm>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/emitter.hpp"
#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"
#include "records/issue_write.hpp"
#include "rid_uri/check/project/project_checks.hpp"
#include "rid_uri/gcode/export_files.hpp"
#include "rid_uri/gcode/export_job.hpp"
#include "rid_uri/gcode/svg_export.hpp"
#include "rid_uri/gcode/time_text.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/project/setup.hpp"
#include "velloran_server/core/projects/disk_failure.hpp"
#include "velloran_server/http/project/project_file_checks.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/value_limits.hpp"
#include "velloran_server/http/toolpaths/toolpath_status.hpp"

namespace velloran_server::http::exports {

namespace fs = std::filesystem;
namespace gcode = rid_uri::gcode;
using core::exceptions::ServerError;
using rid_uri::CamError;
using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;
using Json = nlohmann::ordered_json;

namespace {

// A body object's members and the order in which the export checks their
// names. Taking a member out moves the last name into its place, so a body
// is judged by the same first offender however a route took its own
// members out.
class BodyMembers {
  public:
    // The ordered JSON type keeps members as they were sent, so the recorded order starts out as
    // the client's own.
    explicit BodyMembers(Json object) : object_(std::move(object)) {
        for (const auto& member : object_.items())
            order_.push_back(member.key());
    }
    const std::vector<std::string>& order() const { return order_; }
    // The pointer leads into the stored object. take() erases from that object and can shift the
    // members behind the erased one, so a pointer must not be used after a later take().
    const Json* find(const std::string& name) const {
        const auto it = object_.find(name);
        return it == object_.end() ? nullptr : &*it;
    }
    // The member's value, now gone from the body.
    std::optional<Json> take(const std::string& name) {
        const auto it = object_.find(name);
        if (it == object_.end())
            return std::nullopt;
        Json value = std::move(*it);
        object_.erase(name);
        // With names a, b, c, d, taking a leaves d, b, c. A name that is already last is simply
        // dropped.
        for (size_t i = 0; i < order_.size(); ++i) {
            if (order_[i] == name) {
                order_[i] = std::move(order_.back());
                order_.pop_back();
                break;
            }
        }
        return value;
    }

  private:
    Json object_;
    std::vector<std::string> order_;
};

// An optional JSON object body: an empty or blank body, or one that is not
// one JSON object, asks for the defaults.
std::optional<BodyMembers> optional_body(const ApiRequest& request) {
    auto object = support::parse_json_object_body(request.body);
    if (!object)
        return std::nullopt;
    return BodyMembers(std::move(*object));
}

// Absent or null: `fallback`; a boolean: its value; else nothing.
std::optional<bool> optional_flag(const std::optional<Json>& value, bool fallback) {
    if (!value || value->is_null())
        return fallback;
    if (!value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

// Answers 409 for a toolpath that is still being computed or is out of date, with the revisions in
// the details so that a client can tell how far apart they are.
ApiResponse freshness_refusal(const toolpaths::ToolpathStatus& status) {
    Json details = Json::object();
    details["state"] = std::string(toolpaths::to_string(status.state));
    details["project_revision"] = status.revision;
    // The two job members are added together or not at all, as each comes from a different
    // optional value.
    if (status.last_job_id && status.job) {
        details["job_id"] = *status.last_job_id;
        details["toolpath_revision"] = status.job->revision_at_start;
    }
    support::ErrorDto dto;
    if (status.state == toolpaths::Freshness::Computing) {
        dto.code = ErrorCode::ToolpathsGenerating;
        dto.message = "the toolpaths must finish generating first";
    } else {
        dto.code = ErrorCode::ToolpathsStale;
        // With a job from revision 4 and the project at 7, the message reads "the toolpath is from
        // revision 4 and the project is at revision 7". Without a job it reads "the toolpath
        // predates the project's last change, which is at revision 7". Both openings must
        // therefore run on into " is at revision".
        const std::string from =
            status.job ? "the toolpath is from revision " +
                             std::to_string(status.job->revision_at_start) + " and the project"
                       : "the toolpath predates the project's last change, which";
        dto.message = from + " is at revision " + std::to_string(status.revision) +
                      "; start a job (POST /toolpaths/jobs) and export once it completes";
    }
    dto.details = std::move(details);
    return support::error_dto_response(409, dto);
}

// The first keep-out the current toolpath enters, as its refusal.
std::optional<ApiResponse> keep_out_refusal(const rid_uri::generation::GenerationState& state) {
    // Without segments there is nothing to test, which counts as no refusal. That a toolpath
    // exists at all is checked by the caller beforehand.
    const auto segments = state.toolpath_segments();
    if (!segments)
        return std::nullopt;
    for (const auto& pass : *segments) {
        for (const auto& intrusion : pass.keep_out_intrusions) {
            const auto& at = intrusion.position;
            return support::validation_refused("the tool enters keep-out " +
                                               intrusion.keep_out_name + " at X" +
                                               lib_base::format_fixed_half_up(at.x, 2) + " Y" +
                                               lib_base::format_fixed_half_up(at.y, 2) + " Z" +
                                               lib_base::format_fixed_half_up(at.z, 2) +
                                               "; move the cut or the keep-out before exporting");
        }
    }
    return std::nullopt;
}

// A G-code export and the critical issues of the project it was written
// from, which the answer lists beside the programs, with every warning
// the export and the project's checks raised.
struct CheckedExport {
    gcode::GcodeExport exported;
    std::vector<rid_uri::check::ValidationIssue> critical;
    std::vector<std::string> warnings;
};

// The project's checks as the answer gives them: the issues that would
// fail its validation, and the warnings' messages.
struct ProjectFindings {
    std::vector<rid_uri::check::ValidationIssue> critical;
    std::vector<std::string> warnings;
};

ProjectFindings project_findings(const rid_uri::project::Project& engine) {
    const rid_uri::project::SharedMachine machine = engine.machine();
    ProjectFindings out;
    for (rid_uri::check::ValidationIssue& issue : rid_uri::check::check_project(engine, *machine)) {
        // Critical issues are kept whole because the answer also shows their source and
        // suggestion; of a warning only the message is needed. Issues of any other severity are
        // dropped.
        if (issue.severity == rid_uri::check::Severity::Critical)
            out.critical.push_back(std::move(issue));
        else if (issue.severity == rid_uri::check::Severity::Warning)
            out.warnings.push_back(std::move(issue.message));
    }
    return out;
}

// The export's own warnings, then the checks' that it does not already
// carry, each once; a finding the checks hold critical is listed among the
// issues, not here.
std::vector<std::string> answer_warnings(const std::vector<std::string>& exported,
                                         const ProjectFindings& found) {
    // With export warnings A and B, check warnings B and C, and a critical issue whose message is
    // A, the result is B, C. Texts match only when they are identical, so a small change of
    // wording on one side brings the duplicate back.
    std::vector<std::string> out;
    // Looks at the output as it grows, so repeats within one list are dropped as well as repeats
    // between the two.
    const auto listed = [&](const std::string& text) {
        return std::find(out.begin(), out.end(), text) != out.end() ||
               std::any_of(found.critical.begin(), found.critical.end(),
                           [&](const auto& issue) { return issue.message == text; });
    };
    for (const std::vector<std::string>* from : {&exported, &found.warnings}) {
        for (const std::string& text : *from) {
            if (!listed(text))
                out.push_back(text);
        }
    }
    return out;
}

Json issue_json(const rid_uri::check::ValidationIssue& issue) {
    Json out = Json::object();
    out["severity"] = std::string(rid_uri::check::to_string(issue.severity));
    out["source"] = issue.source;
    out["message"] = issue.message;
    out["suggestion"] = issue.suggestion ? Json(*issue.suggestion) : Json(nullptr);
    return out;
}

// A folder export of a project whose checks fail, not asked to go on: the
// files a machine would run are not written, and the answer says why.
ApiResponse critical_refusal(const std::vector<rid_uri::check::ValidationIssue>& critical) {
    std::string listed;
    Json issues = Json::array();
    for (const auto& issue : critical) {
        if (!listed.empty())
            listed += "; ";
        listed += issue.message;
        issues.push_back(issue_json(issue));
    }
    support::ErrorDto dto;
    dto.code = ErrorCode::ValidationFailed;
    dto.message = "the project has critical issues: " + listed +
                  "; fix them, or send export_anyway=true to write the files regardless";
    // A braced list holding one pair that starts with a string becomes an object, so the details
    // are {"issues": [...]} and not an array.
    dto.details = Json{{"issues", std::move(issues)}};
    return support::error_dto_response(422, dto);
}

// The export run both G-code routes share: the project, the options left in
// the body, the refusals of a toolpath that is missing, generating, stale
// or entering a keep-out, then the project's checks and the driver under the
// session's read lock.
std::expected<CheckedExport, ApiResponse> run_gcode_export(const ExportRoutesState& state,
                                                           const ApiRequest& request,
                                                           const BodyMembers* body) {
    // The order of the checks decides which refusal a client sees when several apply: the project,
    // option names, option values, stock thickness, missing toolpath, freshness, keep-outs, and
    // only then the export itself.
    auto project = support::project_from_path(*state.registry, request);
    if (!project)
        return std::unexpected(std::move(project.error()));
    std::optional<rid_uri::project::ZDatum> z_datum;
    bool per_tool_files = false;
    if (body) {
        // All names are judged before any value, so an unknown option is reported even when
        // z_datum is also wrong. Members that belong to one route must have been taken out by now,
        // or they are refused here as unknown.
        for (const std::string& name : body->order()) {
            if (name == "z_datum" || name == "per_tool_files")
                continue;
            // Refused like any other unknown name, but with a message that says where these values
            // are set.
            if (name == "rpm" || name == "coolant" || name == "laser_power")
                return std::unexpected(support::validation_refused(
                    name +
                    " is not an export option: spindle speed, coolant and laser power come from "
                    "the operations and their presets"));
            return std::unexpected(support::validation_refused("unknown export option: " +
                                                               support::quote_client_text(name)));
        }
        // Null counts as absent here and for per_tool_files. A value that is not a string is
        // refused with the same message as an unknown name.
        if (const Json* value = body->find("z_datum"); value && !value->is_null()) {
            const auto parsed = value->is_string()
                                    ? rid_uri::project::parse_z_datum(value->get<std::string>())
                                    : std::nullopt;
            if (!parsed)
                return std::unexpected(
                    support::validation_refused("z_datum must be STOCK_TOP | SPOILBOARD"));
            z_datum = *parsed;
        }
        if (const Json* value = body->find("per_tool_files"); value && !value->is_null()) {
            if (!value->is_boolean())
                return std::unexpected(
                    support::validation_refused("per_tool_files must be a boolean"));
            per_tool_files = value->get<bool>();
        }
    }
    const auto& session = project->session;
    const auto& engine = session->project();
    // A datum in the request wins over the project's own, for this export only; the project is not
    // changed.
    const rid_uri::project::ZDatum datum = z_datum ? *z_datum : engine->z_datum();
    // Written as a negated comparison so that a NaN thickness is refused along with zero and
    // negative ones. It tests the datum in effect, so a project already set to the spoilboard is
    // caught without any option in the request.
    if (datum == rid_uri::project::ZDatum::Spoilboard && !(engine->stock().z > 0.0))
        return std::unexpected(
            support::validation_refused("zeroing Z on the spoilboard needs the stock thickness; "
                                        "set it, or zero on the stock top"));
    const auto& generation = engine->generation_state();
    if (!generation->toolpath())
        return std::unexpected(support::error_response(
            409, ErrorCode::NoToolpath, "compute a toolpath first via POST /toolpaths/jobs"));
    const toolpaths::ToolpathStatus status =
        toolpaths::toolpath_status(*state.jobs, project->id, session);
    // Only these two states stop the export; any other state the status can report goes on.
    if (status.state == toolpaths::Freshness::Computing ||
        status.state == toolpaths::Freshness::Stale)
        return std::unexpected(freshness_refusal(status));
    if (auto refused = keep_out_refusal(*generation))
        return std::unexpected(std::move(*refused));

    gcode::GcodeExportOptions options;
    options.per_tool_files = per_tool_files;
    options.z_datum = datum;
    // A machine that names no dialect is given Grbl.
    options.dialect =
        engine->machine()->gcode_dialect.value_or(rid_uri::project::GcodeDialect::Grbl);
    ProjectFindings found;
    // The lambda bounds the lock: the checks and the export both run inside it, so the findings
    // are about the same project state as the programs, and the lock is gone before the result is
    // sorted out below.
    rid_uri::CamResult<gcode::GcodeExport> exported = [&] {
        std::shared_lock read(session->write_lock);
        found = project_findings(*engine);
        const std::string base_name = export_base_name(engine->name());
        const std::string time_text = gcode::current_local_time_text();
        return gcode::export_gcode_job(*engine, options, base_name, time_text);
    }();
    if (exported) {
        // Has to come before the return moves the critical issues out, since their messages are
        // compared here to keep them from being listed twice.
        std::vector<std::string> warnings = answer_warnings(exported->warnings, found);
        return CheckedExport{std::move(*exported), std::move(found.critical), std::move(warnings)};
    }
    const CamError& error = exported.error();
    // What the operator must change (a tool outside the tool table, a laser
    // program for a Haas control, a program number out of range) is said;
    // anything else is a fault of the server.
    if (error.kind() == CamError::Kind::InvalidArgument ||
        error.kind() == CamError::Kind::InvalidState)
        return std::unexpected(support::validation_refused(error.message()));
    return std::unexpected(support::internal_error_response(request, ServerError::engine(error)));
}

// The texts are part of the answer's format and differ from the enumerator names: a spindle is
// sent as "rotary". There is no default case, so a compiler that warns about unhandled enumerators
// can point to one added later; the last return only covers values outside the enumeration.
std::string_view tool_type_text(rid_uri::tool::ToolClass tool_type) {
    switch (tool_type) {
        case rid_uri::tool::ToolClass::Spindle:
            return "rotary";
        case rid_uri::tool::ToolClass::Laser:
            return "laser";
        case rid_uri::tool::ToolClass::Drag:
            return "drag";
    }
    return "drag";
}

// The caller has already written the key, so exactly one value must follow on each path; a missing
// range is therefore written as null.
void write_range(json::TextEmitter& e, const std::optional<gcode::ValueRange>& range) {
    if (!range) {
        e.null();
        return;
    }
    e.begin_object();
    e.key("min");
    e.number(range->min);
    e.key("max");
    e.number(range->max);
    e.end_object();
}

// Numbers are written as the summary holds them. Nothing is converted here, and the units member
// tells the client how to read them.
void write_summary(json::TextEmitter& e, const gcode::GcodeProgramSummary& summary) {
    e.begin_object();
    e.key("line_count");
    e.unsigned_integer(summary.line_count);
    e.key("units");
    e.string(summary.inches ? "in" : "mm");
    e.key("bounds");
    // A program without bounds gets null in place of the object, not six zeros that would look
    // like a real box.
    if (const auto& box = summary.bounds) {
        e.begin_object();
        const std::pair<const char*, double> sides[] = {
            {"min_x", box->min_x}, {"max_x", box->max_x}, {"min_y", box->min_y},
            {"max_y", box->max_y}, {"min_z", box->min_z}, {"max_z", box->max_z}};
        for (const auto& [key, value] : sides) {
            e.key(key);
            e.number(value);
        }
        e.end_object();
    } else {
        e.null();
    }
    e.key("feed");
    write_range(e, summary.feed);
    e.key("s");
    write_range(e, summary.s);
    e.key("estimated_seconds");
    e.number(summary.estimated_seconds);
    e.end_object();
}

// Newlines go between lines only, so G21 and G90 give "G21\nG90" with no newline at the end. An
// empty list gives an empty text.
std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text.push_back('\n');
        text += lines[i];
    }
    return text;
}

// The programs, each with its text only when asked for.
void write_programs(json::TextEmitter& e, const std::vector<gcode::GcodeProgram>& programs,
                    bool with_text) {
    e.begin_array();
    for (const auto& program : programs) {
        e.begin_object();
        e.key("name");
        e.string(program.name);
        e.key("tool_type");
        e.string(tool_type_text(program.tool_type));
        // Without the text the gcode key is left out altogether, whereas a missing tool number or
        // name keeps its key with null.
        if (with_text) {
            e.key("gcode");
            e.string(joined_lines(program.gcode));
        }
        e.key("tool_number");
        if (program.tool_number)
            e.integer(*program.tool_number);
        else
            e.null();
        e.key("tool_name");
        if (program.tool_name)
            e.string(*program.tool_name);
        else
            e.null();
        e.key("summary");
        write_summary(e, program.summary);
        e.end_object();
    }
    e.end_array();
}

void write_strings(json::TextEmitter& e, const std::vector<std::string>& texts) {
    e.begin_array();
    for (const auto& text : texts)
        e.string(text);
    e.end_array();
}

// Accepts nc or tap; refuses an empty text, .nc and n/c. With neither dots nor separators allowed,
// an extension cannot lead a file name into another folder. The ranges are plain ASCII, so the
// result does not change with the locale.
bool is_plain_extension(std::string_view extension) {
    if (extension.empty())
        return false;
    for (const char c : extension) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

// The path made absolute against the working folder, or as given.
std::string absolute_text(const fs::path& path) {
    std::error_code failed;
    const fs::path absolute = fs::absolute(path, failed);
    return failed ? path.string() : absolute.string();
}

}  // namespace

// Turns a project name into one usable as a single file name. Separators and control characters
// each become one underscore: "Sign/v2" gives "Sign_v2". Other bytes, including those of non-ASCII
// letters, stay as they are.
std::string export_base_name(std::string_view project_name) {
    std::string name(project_name);
    for (char& c : name) {
        // Where char is signed, the bytes of non-ASCII letters are negative and would pass the
        // test for being below 0x20; the cast keeps such letters from being replaced.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
            c = '_';
    }
    // An empty name cannot name a file, and the two dot names mean folders, so a fixed name is
    // used for all three.
    if (name.empty() || name == "." || name == "..")
        return "project";
    return name;
}

ApiResponse export_gcode(const ExportRoutesState& state, const ApiRequest& request) {
    auto body = optional_body(request);
    bool include_gcode = false;
    if (body) {
        // Taken out of the body and not just read, because the shared run refuses every member it
        // does not know. Without a body the flag stays false and all options keep their defaults.
        const auto flag = optional_flag(body->take("include_gcode"), false);
        if (!flag)
            return support::validation_refused("include_gcode must be a boolean");
        include_gcode = *flag;
    }
    auto checked = run_gcode_export(state, request, body ? &*body : nullptr);
    if (!checked)
        return std::move(checked.error());
    // Points into the checked result, which lives to the end of the function.
    const gcode::GcodeExport* exported = &checked->exported;
    std::string out;
    json::TextEmitter e(out);
    e.begin_object();
    e.key("programs");
    write_programs(e, exported->programs, include_gcode);
    e.key("warnings");
    write_strings(e, checked->warnings);
    e.key("setup_sheet_name");
    e.string(exported->setup_sheet_name);
    if (include_gcode) {
        e.key("setup_sheet");
        e.string(exported->setup_sheet);
    }
    // The window reviews these before it asks for the programs; any other
    // client reads them here, beside the programs they concern.
    e.key("issues");
    records::write_validation_issues(e, checked->critical);
    e.end_object();
    return support::json_response(200, std::move(out));
}

// A file of the set that could not be written, in a folder that takes files:
// its disk full (507), or the name taken by what cannot be replaced (a
// folder), said with the file and the system's reason, as the client's to
// mend and not a fault of the server.
ApiResponse write_failure(const fs::path& folder, const CamError& error) {
    Json details = Json::object();
    details["dir"] = absolute_text(folder);
    // The decision hangs on the wording of the returned text: only one that ends in " is full"
    // leads to 507. Any other text, or none, falls through to the 409 below, so a change to that
    // wording must be made here as well.
    if (auto full = core::projects::disk_failure(folder / "x", error.message());
        full && full->ends_with(" is full")) {
        return support::error_dto_response(
            507, support::ErrorDto{ErrorCode::InsufficientStorage,
                                   "the disk holding " +
                                       support::quote_client_text(absolute_text(folder)) +
                                       " is full (" + error.message() + ")",
                                   std::move(details), std::nullopt});
    }
    return support::error_dto_response(409, support::ErrorDto{ErrorCode::Conflict, error.message(),
                                                              std::move(details), std::nullopt});
}

// Unlike the route that returns the programs, this one needs a body, since there is no default
// folder.
ApiResponse export_gcode_to_folder(const ExportRoutesState& state, const ApiRequest& request) {
    auto object = support::parse_json_object_body(request.body);
    if (!object)
        return support::validation_refused("a JSON body with dir is required");
    BodyMembers body(std::move(*object));
    const Json* dir_value = body.find("dir");
    // Trimming serves only to refuse a blank folder name. The name itself is used as sent, with
    // any spaces around it.
    if (!dir_value || !dir_value->is_string() ||
        lib_base::unicode::trim_white_space(dir_value->get_ref<const std::string&>()).empty())
        return support::validation_refused("dir is required: the server-side folder to write to");
    const std::string dir = dir_value->get<std::string>();
    // A NUL would end the path early at the file system and name another
    // folder than the one sent.
    if (dir.find('\0') != std::string::npos)
        return support::validation_refused("dir must not contain NUL characters");
    gcode::ExportFileOptions files;
    // Absent or null leaves the extension that the options start with.
    if (const Json* value = body.find("extension"); value && !value->is_null()) {
        if (!value->is_string() || !is_plain_extension(value->get_ref<const std::string&>()))
            return support::validation_refused(
                "extension must be letters and digits, without the dot");
        files.extension = value->get<std::string>();
    }
    // Copied into an optional because optional_flag tells an absent member from a present one that
    // way. Absent and null both mean false, so existing files are not replaced unless the client
    // asks for it.
    const Json* overwrite_value = body.find("overwrite");
    const auto overwrite = optional_flag(
        overwrite_value ? std::optional<Json>(*overwrite_value) : std::nullopt, false);
    if (!overwrite)
        return support::validation_refused("overwrite must be a boolean");
    files.overwrite = *overwrite;
    const Json* anyway_value = body.find("export_anyway");
    const auto anyway =
        optional_flag(anyway_value ? std::optional<Json>(*anyway_value) : std::nullopt, false);
    if (!anyway)
        return support::validation_refused("export_anyway must be a boolean");
    // The values above have been copied by now; the pointers from find() must not be used after
    // this loop. Removal also reorders what is left: a body of dir, foo, bar becomes bar, foo, so
    // bar is the one reported as unknown.
    for (const char* name : {"dir", "extension", "overwrite", "export_anyway"})
        body.take(name);

    auto checked = run_gcode_export(state, request, &body);
    if (!checked)
        return std::move(checked.error());
    // Decided before anything touches the disk, so a refused export creates neither files nor the
    // folder.
    if (!checked->critical.empty() && !*anyway)
        return critical_refusal(checked->critical);
    const gcode::GcodeExport* exported = &checked->exported;
    // A folder that is there must take files (one of /proc takes none,
    // whatever its bits say); a missing one is made by the writer, and what
    // it cannot make is refused with the system's reason.
    const fs::path folder(dir);
    if (std::error_code error; fs::is_directory(folder, error)) {
        if (auto refused = project::refuse_unwritable_folder(folder, folder))
            return std::move(*refused);
    }
    // Every file is written whole under a temporary name and then moved into
    // place, or none is: a truncated program must never be left for a
    // machine to run.
    auto written = gcode::write_export_files(*exported, folder, files);
    if (!written) {
        const CamError& error = written.error();
        // The kinds are read differently here than in the shared run: from the writer, an invalid
        // state means that a file already exists and gives 409, while from the driver it is a
        // validation refusal.
        switch (error.kind()) {
            case CamError::Kind::InvalidState:
                return support::error_response(409, ErrorCode::FileExists, error.message());
            case CamError::Kind::InvalidArgument:
                return support::validation_refused(error.message());
            case CamError::Kind::Storage:
                return write_failure(folder, error);
            default:
                return support::internal_error_response(request, ServerError::engine(error));
        }
    }
    std::string out;
    json::TextEmitter e(out);
    e.begin_object();
    e.key("dir");
    e.string(absolute_text(fs::path(dir)));
    e.key("files");
    e.begin_array();
    for (const fs::path& path : *written)
        e.string(absolute_text(path));
    e.end_array();
    e.key("programs");
    // The text is left out because the client finds it in the files just listed.
    write_programs(e, exported->programs, false);
    e.key("warnings");
    write_strings(e, checked->warnings);
    e.key("issues");
    // Can only be non-empty here when export_anyway was true; otherwise the request was refused
    // above.
    records::write_validation_issues(e, checked->critical);
    e.end_object();
    return support::json_response(200, std::move(out));
}

// Has no freshness or keep-out check and no list of critical issues. Unknown members are ignored,
// where the G-code routes refuse them.
ApiResponse export_svg(const ExportRoutesState& state, const ApiRequest& request) {
    auto project = support::project_from_path(*state.registry, request);
    if (!project)
        return std::move(project.error());
    gcode::SvgExportOptions options;
    // A missing body or one that is not a JSON object leaves every option at its default.
    if (const auto body = support::parse_json_object_body(request.body)) {
        const auto member = [&](const char* name) -> const Json* {
            const auto it = body->find(name);
            return it == body->end() ? nullptr : &*it;
        };
        // A member of another type than its own is ignored: the default stays.
        if (const Json* v = member("stroke_color"); v && v->is_string())
            options.stroke_color = v->get<std::string>();
        if (const Json* v = member("stroke_width"); v && v->is_number()) {
            options.stroke_width = v->get<double>();
            // Only a value that is a number gets this far, so a wrong type is ignored while a
            // number out of range is refused.
            if (auto out = support::distance_out_of_range("stroke_width", options.stroke_width))
                return support::validation_refused(std::move(*out));
        }
        if (const Json* v = member("fill_color"); v && v->is_string())
            options.fill_color = v->get<std::string>();
        if (const Json* v = member("stock_outline"); v && v->is_boolean())
            options.stock_outline = v->get<bool>();
        if (const Json* v = member("stock_color"); v && v->is_string())
            options.stock_color = v->get<std::string>();
        // Stricter than the other members: any type but an array is refused, and so is null, which
        // here does not count as absent.
        if (const Json* v = member("layers")) {
            if (!v->is_array())
                return support::validation_refused("layers must be an array of layer names");
            std::vector<gcode::SvgLayer> layers;
            for (const Json& element : *v) {
                const auto layer = element.is_string()
                                       ? gcode::parse_svg_layer(element.get<std::string>())
                                       : std::nullopt;
                if (!layer) {
                    // Written as JSON so that an element of any type can be shown, a number as
                    // well as a string. Bad UTF-8 is replaced, since the dump would otherwise
                    // throw while the refusal is being built.
                    const std::string text =
                        element.dump(-1, ' ', false, Json::error_handler_t::replace);
                    return support::validation_refused(
                        "unknown SVG layer: " + support::quote_client_text(text) +
                        " (expected parts | toolpaths | cut_area)");
                }
                layers.push_back(*layer);
            }
            options = options.with_layers(std::move(layers));
        }
    }
    // The lock covers the whole drawing, which reads the project throughout, and is released
    // before the answer is put together.
    rid_uri::CamResult<std::string> document = [&] {
        std::shared_lock read(project->session->write_lock);
        return gcode::export_svg(*project->session->project(), options);
    }();
    if (!document)
        return support::internal_error_with_message(
            request, "svg export failed: ", ServerError::engine(document.error()));
    server::ApiResponse answer;
    answer.status = 200;
    answer.headers.emplace_back("Content-Type", "image/svg+xml");
    answer.body = std::move(*document);
    return answer;
}

std::vector<server::RouteEntry> export_routes(std::shared_ptr<const ExportRoutesState> state) {
    using server::Method;
    using Body = ApiResponse (*)(const ExportRoutesState&, const ApiRequest&);
    struct Row {
        std::string_view path;
        std::string_view operation;
        Body body;
    };
    // A new route needs one row here and a function of the same signature. The table is static and
    // its texts are literals, so the string views copied into the entries stay valid after this
    // function returns.
    static constexpr Row kRows[] = {
        {"/projects/{id}/export/gcode", "exportGcode", &export_gcode},
        {"/projects/{id}/export/gcode/files", "exportGcodeToFolder", &export_gcode_to_folder},
        {"/projects/{id}/export/svg", "exportSvg", &export_svg},
    };
    std::vector<server::RouteEntry> routes;
    for (const Row& row : kRows) {
        // Each handler holds its own copy of the shared pointer, so the state lives as long as any
        // of the routes does. All rows are registered as POST.
        routes.push_back(
            {row.path, row.operation,
             [state, body = row.body](const ApiRequest& request) { return body(*state, request); },
             Method::Post});
    }
    return routes;
}

}  // namespace velloran_server::http::exports
