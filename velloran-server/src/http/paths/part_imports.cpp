/*
 * Imports a drawing or model file into a project as new parts, in one undoable step. Each format's
 * route supplies a loader callback to one shared function, which reads the request, obtains a
 * file, runs the loader and applies the outcome as a command. The file is either one the client
 * names by path or, when the client sends the content itself, a staged copy that exists only while
 * it is being loaded. Loading comes before any command is built, so a file that cannot be read
 * adds no parts.
 */
#include "velloran_server/http/paths/part_imports.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib_base/unicode.hpp"
#include "lib_base/uuid.hpp"
#include "rid_uri/loader/dxf_load.hpp"
#include "rid_uri/loader/import_file.hpp"
#include "rid_uri/loader/step_load.hpp"
#include "rid_uri/loader/svg_load.hpp"
#include "velloran_server/core/projects/project_paths.hpp"
#include "velloran_server/http/paths/parts.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/http/support/value_limits.hpp"

namespace velloran_server::http::paths {

namespace fs = std::filesystem;
using core::session::ServerError;
using rid_uri::CamError;
using rid_uri::CamResult;
using rid_uri::loader::LoadedParts;
using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;

namespace {

// A member that counts only as a string that is not blank; kept untrimmed.
std::optional<std::string> text_member(const nlohmann::ordered_json& body, std::string_view key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    const auto& text = it->get_ref<const std::string&>();
    if (lib_base::unicode::trim_white_space(text).empty())
        return std::nullopt;
    return text;
}

// Only the JSON value true counts.
bool flag_member(const nlohmann::ordered_json& body, std::string_view key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_boolean() && it->get<bool>();
}

std::string errno_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The storage kind is not one of the two that load_failure blames on the client's file.
ServerError file_error(std::string message) {
    return ServerError::engine(CamError::storage(std::move(message)));
}

// Writes the bytes to a new file, byte for byte.
std::expected<void, ServerError> write_new_file(const fs::path& file, std::string_view bytes) {
    // O_EXCL makes the open fail if the name already exists, so an existing file is never
    // overwritten, and mode 0600 keeps the content to the server's own user.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(file_error(errno_text(errno)));
    size_t written = 0;
    // One write may take fewer bytes than asked for, so the loop goes on from where the last one
    // stopped. If 10 bytes are due and 6 are taken, the next call offers the remaining 4.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same bytes are
            // offered again.
            if (errno == EINTR)
                continue;
            // Saved first because close may set errno itself and hide the real cause.
            const int error = errno;
            ::close(fd);
            return std::unexpected(file_error(errno_text(error)));
        }
        written += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only on close, so its result counts too.
    if (::close(fd) != 0)
        return std::unexpected(file_error(errno_text(errno)));
    return {};
}

// The fresh folder of one request and its one file; both removed when the
// request is done with them, whatever happened.
class StagedFile {
  public:
    // Only puts the paths together; the disk is not touched until write. The new UUID gives each
    // request its own folder, so two uploads can both use the name part.dxf without meeting.
    StagedFile(const fs::path& staging, const std::string& file_name)
        : folder_(staging / ("vl-import" + lib_base::Uuid::new_v4().simple())),
          file_(folder_ / file_name) {}
    // Not copyable, because the first copy to be destroyed would remove the file while the other
    // still needed it.
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    // The file goes first, since remove deletes a folder only when it is empty. Errors are
    // dropped: a destructor has no way to report them, and the file may never have been written.
    ~StagedFile() {
        std::error_code ignored;
        fs::remove(file_, ignored);
        fs::remove(folder_, ignored);
    }

    std::expected<void, ServerError> write(std::string_view bytes) {
        std::error_code error;
        // Also creates the staging folder itself if it is missing.
        fs::create_directories(folder_, error);
        if (error)
            return std::unexpected(file_error(error.message()));
        return write_new_file(file_, bytes);
    }
    const fs::path& file() const { return file_; }

  private:
    fs::path folder_;
    fs::path file_;
};

// A file the user named or sent that cannot be read as the format (a
// parse error located in it, a value out of range, a file that is not
// there) is the user's to mend: 422 with the reader's message, kept out of
// the captured exceptions. Anything else is the server's fault.
ApiResponse load_failure(const ApiRequest& request, const std::string& prefix,
                         const CamError& error) {
    // These two kinds mean that the input could not be used; every other kind takes the internal
    // error path below.
    if (error.kind() == CamError::Kind::Load || error.kind() == CamError::Kind::InvalidArgument)
        return support::validation_refused(prefix + error.message());
    return support::internal_error_with_message(request, prefix, ServerError::engine(error));
}

}  // namespace

// Replaces separators and control characters one for one, so the length stays the same and a/b
// becomes a_b. The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character
// would be negative there, count as below 0x20 and be replaced.
std::string sanitize_import_name(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f)
            c = '_';
    }
    return out;
}

// The common path of the format routes. Format names the kind of file in messages and in the
// part's source, extension ends the staged file's name, and loader does the format's own reading.
ApiResponse import_part_from_request(const ImportState& state, const ApiRequest& request,
                                     std::string_view format, std::string_view extension,
                                     const ImportLoader& loader) {
    auto found = support::project_for_write(*state.registry, request);
    if (!found)
        return std::move(found.error());
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    // A blank member counts as absent, so a blank path sent along with content is an import of the
    // content and not a clash between the two.
    const auto path = text_member(*body, "path");
    const auto content = text_member(*body, "content");
    const auto name = text_member(*body, "name");
    const bool preserve_position = flag_member(*body, "preserve_position");
    const bool split = flag_member(*body, "split_top_level_groups");
    if (!path && !content)
        return support::error_response(400, ErrorCode::ValidationFailed,
                                       "missing required field: path or content");
    if (path && content)
        return support::error_response(400, ErrorCode::ValidationFailed,
                                       "path and content are mutually exclusive");
    // A NUL would end the path early at the file system and name another
    // file than the one the client wrote.
    if (path && path->find('\0') != std::string::npos)
        return support::error_response(422, ErrorCode::ValidationFailed,
                                       "path must not contain NUL characters");
    // A part's name has the cap of every name.
    if (name)
        if (auto long_name = support::name_too_long("name", *name))
            return support::validation_refused(*long_name);

    // The part's name as the client gave it, made one plain component as
    // the file names of earlier imports were; trimmed before the control
    // characters are replaced too, so that a tab or line end around the
    // name goes rather than becoming "_". It names the part only: a staged
    // file's name never comes from the client, so no name that fits the
    // part's cap can be too long for the file system.
    std::optional<std::string> part_name;
    if (name) {
        // For a name of a tab, Lid/top and a line end, the inner trim leaves Lid/top and the
        // replacement makes it Lid_top.
        part_name = lib_base::unicode::trim_white_space(
            sanitize_import_name(lib_base::unicode::trim_white_space(*name)));
        if (part_name->empty())
            part_name = "part";
    }

    const std::string prefix = std::string(format) + " import failed: ";
    std::optional<PartSource> source{PartSource{std::string(format), std::nullopt}};
    // Needs a value to start with because the branches below assign to it; this empty one is never
    // read.
    CamResult<LoadedParts> loaded = LoadedParts{};
    if (content) {
        // Lives to the end of this block, so the file is still there while the loader reads it and
        // is removed on the early return as well.
        StagedFile staged(state.import_staging, "part." + std::string(extension));
        if (auto written = staged.write(*content); !written)
            return support::internal_error_with_message(request, prefix, written.error());
        // The loader always gets a name here, as the staged file's own name says nothing about the
        // drawing. In the path branch it gets an empty name if the client gave none.
        loaded = loader(staged.file(), part_name.value_or("part"), preserve_position, split);
    } else {
        std::error_code error;
        // A relative path is resolved against the server's working directory; if that fails, the
        // path is used as the client wrote it.
        fs::path file = fs::absolute(fs::path(*path), error);
        if (error)
            file = fs::path(*path);
        // Set only for a file named by path. Parts made from sent content have no origin path.
        source->origin_path = core::projects::path_display_text(file);
        loaded = loader(file, part_name, preserve_position, split);
    }
    if (!loaded)
        return load_failure(request, prefix, loaded.error());

    ProjectSession& session = *found->session;
    std::vector<PartPresenceCommand> parts;
    parts.reserve(loaded->parts.size());
    // The parts are moved out, but loaded has to live on, since its warnings go into the answer at
    // the end.
    for (auto& part : loaded->parts)
        parts.emplace_back(source, "Import part", std::move(part), found->session, /*adds=*/true);
    std::unique_ptr<core::session::UndoableCommand> command;
    // A single part needs no wrapper. Any other count goes into one ImportPartsCommand, so a
    // drawing split into three parts is still undone in one step.
    if (parts.size() == 1) {
        command = std::make_unique<PartPresenceCommand>(std::move(parts.front()));
    } else {
        std::optional<std::string> file_name;
        if (source->origin_path)
            file_name = rid_uri::loader::path_file_name(fs::path(*path));
        // Named after the file when there is a path and after the format otherwise, so sent SVG
        // content gives "Import svg".
        command = std::make_unique<ImportPartsCommand>(
            "Import " + file_name.value_or(std::string(format)), std::move(parts));
    }
    // The revision header is handed over with the command and not checked beforehand, so a
    // conflict shows up only after the file has been loaded.
    std::optional<std::string> if_match;
    if (const auto value = support::request_header(request.headers, "If-Match"))
        if_match = std::string(*value);
    auto applied =
        support::apply_undoable_command(session, std::move(command), std::move(if_match));
    if (!applied) {
        // A conflict carries the revision to report to the client; without one, the failure is
        // answered as an internal error.
        if (applied.error().conflict_revision)
            return support::revision_conflict_response(*applied.error().conflict_revision);
        return support::internal_error_response(request, applied.error().error);
    }
    return support::ack_with_warnings(session, loaded->warnings);
}

// The last flag, for splitting top-level groups, is accepted in the body but has no effect on this
// format.
ApiResponse import_dxf(const ImportState& state, const ApiRequest& request) {
    return import_part_from_request(
        state, request, "dxf", "dxf",
        [](const fs::path& file, const PartName& name, bool preserve, bool) {
            return rid_uri::loader::load_dxf_part(file, preserve, name);
        });
}

// The one loader here that uses the split flag. It collects the warnings in a separate list, so
// they are joined with the parts into one result.
ApiResponse import_svg(const ImportState& state, const ApiRequest& request) {
    return import_part_from_request(state, request, "svg", "svg",
                                    [](const fs::path& file, const PartName& name, bool preserve,
                                       bool split) -> CamResult<LoadedParts> {
                                        std::vector<std::string> warnings;
                                        auto parts = rid_uri::loader::load_svg_parts(
                                            file, preserve, split, name, &warnings);
                                        if (!parts) {
                                            return std::unexpected(std::move(parts.error()));
                                        }
                                        return LoadedParts{std::move(*parts), std::move(warnings)};
                                    });
}

// Reads contour_mode before the shared import starts, because the loader callback takes only the
// settings common to all formats. An unknown mode is therefore refused before the project is
// looked up.
ApiResponse import_step(const ImportState& state, const ApiRequest& request) {
    using rid_uri::loader::StepContourMode;
    // Stays in force when contour_mode is missing, blank or not a string. A body that does not
    // parse is also passed over here, since the shared import parses it again and refuses it.
    StepContourMode mode = StepContourMode::HorizontalFlatsByZ;
    if (const auto body = support::parse_json_object_body(request.body)) {
        if (const auto text = text_member(*body, "contour_mode")) {
            const auto parsed = rid_uri::loader::parse_step_contour_mode(*text);
            if (!parsed)
                return support::error_response(
                    422, ErrorCode::ValidationFailed,
                    "unknown contour_mode: " + support::quote_client_text(*text) +
                        " (expected HORIZONTAL_FLATS_BY_Z, ALL_PLANAR_FACES, or OUTLINE_ONLY)");
            mode = *parsed;
        }
    }
    return import_part_from_request(state, request, "step", "step",
                                    [mode](const fs::path& file, const PartName& name,
                                           bool preserve, bool) -> CamResult<LoadedParts> {
                                        LoadedParts loaded;
                                        // The warnings are written straight into the result that
                                        // is returned, and the parts join them only on success.
                                        auto parts = rid_uri::loader::load_step_part(
                                            mode, file, preserve, name, &loaded.warnings);
                                        if (!parts)
                                            return std::unexpected(std::move(parts.error()));
                                        loaded.parts = std::move(*parts);
                                        return loaded;
                                    });
}

// Neither the position flag nor the split flag reaches this loader.
ApiResponse import_gerber(const ImportState& state, const ApiRequest& request) {
    return import_part_from_request(state, request, "gerber", "gbr",
                                    [](const fs::path& file, const PartName& name, bool, bool) {
                                        return rid_uri::loader::load_gerber_part(file, name);
                                    });
}

// As with Gerber, both flags are ignored; only the file and the name are passed on.
ApiResponse import_excellon(const ImportState& state, const ApiRequest& request) {
    return import_part_from_request(state, request, "excellon", "drl",
                                    [](const fs::path& file, const PartName& name, bool, bool) {
                                        return rid_uri::loader::load_excellon_part(file, name);
                                    });
}

}  // namespace velloran_server::http::paths
