#include "velloran_server/http/operations/surface_routes.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "http/operations/request_fields.hpp"
#include "lib_base/number_text.hpp"
#include "lib_base/saturate.hpp"
#include "rid_uri/loader/import_file.hpp"
#include "rid_uri/operation/laser/image_decode.hpp"
#include "rid_uri/operation/laser/image_laser.hpp"
#include "rid_uri/operation/laser/picture_store.hpp"
#include "rid_uri/operation/surface/surface_source.hpp"
#include "rid_uri/persistence/properties/state_props.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/exceptions/capture.hpp"
#include "velloran_server/http/operations/surface_blocks.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/http/support/value_limits.hpp"

namespace velloran_server::http::operations {

namespace {

namespace events = core::events;
namespace op = rid_uri::operation;
using core::ProjectEvent;
using core::session::ProjectSession;
using core::session::ServerError;
using core::session::UndoableCommand;
using Json = nlohmann::ordered_json;
using op::OperationGroup;
using op::SharedNode;
using server::ApiRequest;
using server::ApiResponse;
using Events = std::expected<std::vector<ProjectEvent>, ServerError>;

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

ApiResponse no_content() {
    ApiResponse response;
    response.status = 204;
    return response;
}

// A string member; a member of another JSON kind counts as absent.
std::optional<std::string> string_member(const Json& body, std::string_view key) {
    const auto found = body.find(key);
    if (found == body.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// Where the source or picture comes from: a file named by `path`, or the
// text of `content`.
struct SourceMembers {
    std::optional<std::string> path;
    std::optional<std::string> content;
};

// Exactly one of `path` and `content`, a path without NUL (which would end
// it early at the file system and name another file).
std::expected<SourceMembers, ApiResponse> source_members(const Json& body) {
    SourceMembers members{string_member(body, "path"), string_member(body, "content")};
    if (members.path && members.content)
        return std::unexpected(
            support::validation_refused("path and content are mutually exclusive"));
    if (!members.path && !members.content)
        return std::unexpected(
            support::validation_refused("missing required field: path or content"));
    if (members.path && members.path->find('\0') != std::string::npos)
        return std::unexpected(support::validation_refused("path must not contain NUL characters"));
    return members;
}

// The refusal of inline content that is not strict Base64; not captured,
// the client's text is at fault.
ApiResponse invalid_base64_response(const std::string& decoder_text) {
    return support::validation_refused("inline content is not valid base64: " + decoder_text);
}

// A source or picture that could not be read: kept among the captured
// exceptions as well as answered.
ApiResponse read_failure(const ApiRequest& request, std::string message) {
    core::exceptions::capture_request_error(request, ServerError::invalid_argument(message));
    return support::validation_refused(message);
}

ApiResponse surface_source_failure(const ApiRequest& request, std::string_view text) {
    return read_failure(request, "could not read the surface source: " + std::string(text));
}

ApiResponse image_read_error_response(const ApiRequest& request, std::string_view text) {
    return read_failure(request, "could not read the image: " + std::string(text));
}

// ---- surfaces ----

// The text after the last "." of the path's last component; none for a
// name without one, a name whose only "." begins it, and "..".
std::optional<std::string> path_extension(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (name == "..")
        return std::nullopt;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

// `format` compared in lower case ("stp" is no format name), else the
// path's extension in any letter case ("stp" allowed); none without
// either. Only ASCII letters lower-case to the letters of "step" and
// "stl", so ASCII lower-casing decides as Unicode lower-casing would.
std::optional<op::SurfaceFormat> surface_format(const Json& body,
                                                const std::optional<std::string>& path) {
    if (const auto format = string_member(body, "format")) {
        const std::string lower = fields::lower_ascii(*format);
        if (lower == "step")
            return op::SurfaceFormat::Step;
        if (lower == "stl")
            return op::SurfaceFormat::Stl;
        return std::nullopt;
    }
    if (!path)
        return std::nullopt;
    const auto extension = path_extension(*path);
    if (!extension)
        return std::nullopt;
    const std::string lower = fields::lower_ascii(*extension);
    if (lower == "step" || lower == "stp")
        return op::SurfaceFormat::Step;
    if (lower == "stl")
        return op::SurfaceFormat::Stl;
    return std::nullopt;
}

// What a surface operation holds of its surface, as one value that the
// command sets and restores.
struct SurfaceAttachment {
    std::shared_ptr<const op::SurfaceSource> source;
    std::shared_ptr<const lib_mesh::Heightfield> surface;
    std::optional<op::SurfaceBounds> bounds;
    // What the reader met in making the mesh, which the operation's checks
    // repeat for as long as it holds the mesh.
    std::shared_ptr<const std::vector<std::string>> warnings;
};

Events set_surface_state(op::OperationNode& node, const SurfaceAttachment& attachment) {
    op::SurfaceOperation* surface = op::as_surface_operation(node);
    if (surface == nullptr)
        return std::unexpected(
            ServerError::invalid_state(node.id().to_string() + " is not a surface op"));
    surface->set_source(attachment.source);
    if (attachment.surface && attachment.bounds)
        surface->set_surface(attachment.surface, *attachment.bounds, attachment.warnings);
    else
        surface->clear_surface();
    events::OperationSurfaceChanged event;
    event.operation_id = node.id().to_string();
    event.surface_attached = attachment.source != nullptr;
    return std::vector<ProjectEvent>{std::move(event)};
}

// The source, the mesh made from it once by the route, and what the
// operation held before the first apply. Source and mesh never change, so
// the operation and the command share them.
class AttachSurfaceCommand final : public UndoableCommand {
  public:
    AttachSurfaceCommand(SurfaceAttachment attachment, SharedNode node)
        : attachment_(std::move(attachment)), node_(std::move(node)) {}

    std::string description() const override { return "Attach surface"; }
    Events apply(ProjectSession&) override {
        if (!previous_) {
            previous_.emplace();
            if (const op::SurfaceOperation* surface = op::as_surface_operation(*node_)) {
                op::SurfaceState state = surface->surface_record().snapshot();
                previous_ = SurfaceAttachment{std::move(state.source), std::move(state.surface),
                                              state.bounds, std::move(state.mesh_warnings)};
            }
        }
        return set_surface_state(*node_, attachment_);
    }
    Events revert(ProjectSession&) override {
        return set_surface_state(*node_, previous_.value_or(SurfaceAttachment{}));
    }
    // The meshes and sources it sets and restores, shared with the
    // operation and with other commands of the same source.
    void shared_blocks(core::session::SharedBlocks& out) const override {
        add_surface_blocks(attachment_.source, attachment_.surface, out);
        if (previous_)
            add_surface_blocks(previous_->source, previous_->surface, out);
    }

  private:
    SurfaceAttachment attachment_;
    std::optional<SurfaceAttachment> previous_;
    SharedNode node_;
};

ApiResponse surface_attachment(const ApiRequest& request, ProjectSession& session,
                               const SharedNode& node) {
    const auto view = surface_view(*node);
    if (!view)
        return support::validation_refused("operation " + node->id().to_string() +
                                           " is not a surface machining operation");
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    auto members = source_members(*body);
    if (!members)
        return std::move(members.error());
    const auto format = surface_format(*body, members->path);
    if (!format)
        return support::validation_refused(
            "unknown or missing surface format (expected step or stl)");
    // Without a chord the mesh is made as fine as the operation's own
    // tolerance needs; a coarser one sent is taken, and warned of.
    double chord = view->chord;
    if (const auto given = body->find("chord"); given != body->end() && given->is_number())
        chord = given->get<double>();
    // The source's bytes, held by `file` or `decoded` or the body itself
    // until the source takes its one copy.
    std::string file;
    std::vector<uint8_t> decoded;
    std::span<const uint8_t> bytes;
    if (members->path) {
        auto read = rid_uri::loader::read_file_bytes(*members->path, op::kMaxSurfaceFileBytes);
        if (!read)
            return surface_source_failure(request, read.error());
        file = std::move(*read);
        bytes = bytes_of(file);
    } else if (*format == op::SurfaceFormat::Step) {
        bytes = bytes_of(*members->content);
    } else {
        auto decoded_content = rid_uri::persistence::properties::decode_base64(*members->content);
        if (!decoded_content)
            return invalid_base64_response(decoded_content.error());
        decoded = std::move(*decoded_content);
        bytes = decoded;
    }
    if (bytes.empty())
        return support::validation_refused("surface source is empty");
    // The engine words the chord in its debug form ("0.0"); a client reads
    // it as it was sent, in the shortest form ("0", "-1").
    // A chord beyond every size a part takes, or no number at all, meshes
    // nothing a job could follow.
    if (!std::isfinite(chord) || chord > support::kMaxLength)
        return support::validation_refused(
            *support::above_zero_out_of_range("chord", chord, support::kMaxLength));
    if (*format == op::SurfaceFormat::Step && chord <= 0.0)
        return support::validation_refused("chord must be positive for STEP, got " +
                                           lib_base::format_shortest(chord));
    auto source = op::SurfaceSource::create(*format, bytes, chord);
    if (!source)
        return support::validation_refused(source.error().to_string());
    bytes = {};
    file = {};
    decoded = {};
    auto shared_source = std::make_shared<const op::SurfaceSource>(std::move(*source));
    // Meshing may take long for a large STEP file: no lock is held here.
    // A file read from a path is named by it; inline content has no name.
    const std::string name =
        members->path ? std::filesystem::path(*members->path).filename().string() : "STEP data";
    auto meshed = op::shared_surface_mesh(shared_source, name.empty() ? "STEP data" : name,
                                          session.project()->surface_meshes());
    // Past the project's budget for surface meshes: the user's choice of
    // file and chord, not the server's fault, so not captured.
    if (!meshed && meshed.error().kind() == rid_uri::CamError::Kind::InvalidState)
        return support::validation_refused("could not attach the surface: " +
                                           meshed.error().message());
    if (!meshed)
        return surface_source_failure(request, meshed.error().to_string());
    if (auto conflict = support::check_if_match(request.headers, session))
        return std::move(*conflict);
    SurfaceAttachment attachment;
    attachment.source = std::move(shared_source);
    std::vector<std::string> warnings;
    if (*meshed) {
        attachment.surface = std::move((*meshed)->surface);
        attachment.bounds = (*meshed)->bounds;
        attachment.warnings = (*meshed)->shared_warnings();
        warnings = std::move((*meshed)->warnings);
        if (auto coarse = op::coarse_mesh_warning(*view->operation, *attachment.source))
            warnings.push_back(std::move(*coarse));
    }
    // The mesh is attached, and what its reader met is the user's to know:
    // the answer says it, as the operation's checks do from now on.
    return support::apply_command_and_ack(
        request, session, std::make_unique<AttachSurfaceCommand>(std::move(attachment), node),
        warnings);
}

std::string raster_refusal(double extent, double step, int64_t count) {
    return fmt::format("region extent {} at step {} gives {} samples",
                       lib_base::format_plain(extent), lib_base::format_plain(step), count);
}

Json finite_or_null(double value) {
    return std::isfinite(value) ? Json(value) : Json();
}

Json point_json(const rid_uri::Point3D& point) {
    return Json{{"x", finite_or_null(point.x)},
                {"y", finite_or_null(point.y)},
                {"z", finite_or_null(point.z)}};
}

// The answer's rows and their extremes; both 0 when no cell is covered.
Json surface_geometry_json(const SurfaceRaster& raster, const op::SurfaceBounds& bounds,
                           double translate_z) {
    Json rows = Json::array();
    double z_min = std::numeric_limits<double>::infinity();
    double z_max = -std::numeric_limits<double>::infinity();
    bool covered = false;
    for (int32_t r = 0; r < raster.rows; ++r) {
        Json row = Json::array();
        for (int32_t c = 0; c < raster.cols; ++c) {
            const double height =
                raster.heights[static_cast<size_t>(r) * static_cast<size_t>(raster.cols) +
                               static_cast<size_t>(c)];
            if (std::isnan(height)) {
                row.push_back(nullptr);
                continue;
            }
            covered = true;
            z_min = std::min(z_min, height);
            z_max = std::max(z_max, height);
            row.push_back(finite_or_null(height));
        }
        rows.push_back(std::move(row));
    }
    if (!covered)
        z_min = z_max = 0.0;
    const size_t cols = rows.empty() ? 0 : rows.front().size();
    constexpr size_t kMaxCount = std::numeric_limits<int32_t>::max();
    Json answer = Json::object();
    answer["min"] = point_json(bounds.min);
    answer["max"] = point_json(bounds.max);
    answer["step"] = finite_or_null(raster.step);
    answer["rows"] = std::min(rows.size(), kMaxCount);
    answer["cols"] = std::min(cols, kMaxCount);
    answer["translate_z"] = finite_or_null(translate_z);
    answer["z_min"] = finite_or_null(z_min);
    answer["z_max"] = finite_or_null(z_max);
    answer["heights"] = std::move(rows);
    return answer;
}

// ---- pictures ----

// Sets the picture of a raster, halftone or stippling node.
Events set_operation_image(op::OperationNode& node, const op::SharedEngravingImage& image) {
    auto* kind = dynamic_cast<op::LaserImageKind*>(&node);
    if (kind == nullptr)
        return std::unexpected(
            ServerError::invalid_state(node.id().to_string() + " does not burn an image"));
    events::OperationImageChanged event;
    event.operation_id = node.id().to_string();
    event.image_attached = image != nullptr;
    kind->set_picture(image);
    return std::vector<ProjectEvent>{std::move(event)};
}

// The step holds the pictures themselves, shared with the operations and
// the project's store: the history counts each once, not once per step.
class OperationImageCommand final : public UndoableCommand {
  public:
    OperationImageCommand(SharedNode node, op::SharedEngravingImage image,
                          op::SharedEngravingImage previous)
        : node_(std::move(node)), image_(std::move(image)), previous_(std::move(previous)) {}

    std::string description() const override { return "Attach image"; }
    Events apply(ProjectSession&) override { return set_operation_image(*node_, image_); }
    Events revert(ProjectSession&) override { return set_operation_image(*node_, previous_); }
    void shared_blocks(core::session::SharedBlocks& out) const override {
        for (const op::SharedEngravingImage& picture : {image_, previous_})
            if (picture)
                out.push_back({picture.get(), static_cast<size_t>(op::picture_bytes(*picture))});
    }

  private:
    SharedNode node_;
    op::SharedEngravingImage image_;
    op::SharedEngravingImage previous_;
};

ApiResponse image_attachment(const ApiRequest& request, ProjectSession& session,
                             const SharedNode& node) {
    auto* kind = dynamic_cast<op::LaserImageKind*>(node.get());
    if (kind == nullptr)
        return support::validation_refused("operation " + node->id().to_string() +
                                           " does not burn an image");
    // What an undo puts back: the picture as this request found it.
    op::SharedEngravingImage previous = kind->picture();
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    auto members = source_members(*body);
    if (!members)
        return std::move(members.error());
    std::string file;
    std::vector<uint8_t> decoded;
    std::span<const uint8_t> bytes;
    if (members->path) {
        auto read = rid_uri::loader::read_file_bytes(*members->path, op::kMaxPictureFileBytes);
        if (!read)
            return image_read_error_response(request, read.error());
        file = std::move(*read);
        bytes = bytes_of(file);
    } else {
        auto decoded_content = rid_uri::persistence::properties::decode_base64(*members->content);
        if (!decoded_content)
            return invalid_base64_response(decoded_content.error());
        decoded = std::move(*decoded_content);
        bytes = decoded;
    }
    // A picture the project holds already (the same file attached to
    // another operation) is shared, not decoded and held again; a new one
    // is kept only when it fits beside the others.
    op::PictureStore& pictures = session.project()->pictures();
    op::SharedEngravingImage picture;
    {
        const std::lock_guard adding(pictures.adding());
        picture = pictures.find(bytes);
        if (!picture) {
            auto image = op::decode_operation_image(bytes);
            if (!image)
                return image_read_error_response(request, image.error().to_string());
            auto kept = pictures.keep(std::move(*image));
            if (!kept)
                return support::validation_refused("could not attach the image: " +
                                                   kept.error().message());
            picture = std::move(*kept);
        }
    }
    if (auto conflict = support::check_if_match(request.headers, session))
        return std::move(*conflict);
    return support::apply_command_and_ack(
        request, session,
        std::make_unique<OperationImageCommand>(node, std::move(picture), std::move(previous)));
}

}  // namespace

std::optional<SurfaceView> surface_view(op::OperationNode& node) {
    op::SurfaceOperation* surface = op::as_surface_operation(node);
    if (surface == nullptr)
        return std::nullopt;
    op::SurfaceState state = surface->surface_record().snapshot();
    return SurfaceView{.bounds = state.bounds,
                       .operation = surface,
                       .heightfield = std::move(state.surface),
                       .translate_z = state.translate_z,
                       .chord = surface->mesh_chord()};
}

std::expected<SurfaceRaster, std::string> sample_surface_raster(const lib_mesh::Heightfield& mesh,
                                                                const op::SurfaceBounds& bounds) {
    const double width = bounds.max.x - bounds.min.x;
    const double depth = bounds.max.y - bounds.min.y;
    // A NaN extent gives way to the other, and a NaN step to the floor, so
    // that no bounds can ask for more than 161 samples along an axis.
    double step = std::fmax(width, depth) / kSurfaceRasterSpans;
    if (!(step >= kSurfaceRasterMinStep))
        step = kSurfaceRasterMinStep;
    // step ≥ extent / 160 keeps each count at 161 or less.
    const int64_t cols = int64_t{lib_base::saturating_cast<int32_t>(std::floor(width / step))} + 1;
    const int64_t rows = int64_t{lib_base::saturating_cast<int32_t>(std::floor(depth / step))} + 1;
    if (cols < 0)
        return std::unexpected(raster_refusal(width, step, cols));
    if (rows < 0)
        return std::unexpected(raster_refusal(depth, step, rows));
    SurfaceRaster raster;
    raster.step = step;
    raster.rows = static_cast<int32_t>(rows);
    raster.cols = static_cast<int32_t>(cols);
    raster.heights.reserve(static_cast<size_t>(rows * cols));
    for (int64_t r = 0; r < rows; ++r) {
        const double y = bounds.min.y + static_cast<double>(r) * step;
        for (int64_t c = 0; c < cols; ++c)
            raster.heights.push_back(
                mesh.height_at(bounds.min.x + static_cast<double>(c) * step, y));
    }
    return raster;
}

ApiResponse attach_surface(Registry& registry, const ApiRequest& request) {
    return support::with_operation(
        registry, request,
        [&](ProjectSession& session, const std::shared_ptr<OperationGroup>&,
            const SharedNode& node) { return surface_attachment(request, session, node); });
}

ApiResponse get_surface_geometry(Registry& registry, const ApiRequest& request) {
    return support::with_operation(
        registry, request,
        [&](ProjectSession&, const std::shared_ptr<OperationGroup>&,
            const SharedNode& node) -> ApiResponse {
            const auto view = surface_view(*node);
            if (!view)
                return support::error_response(
                    404, support::ErrorCode::NotFound,
                    "operation " + node->id().to_string() + " is not a surface op");
            if (!view->bounds || !view->heightfield)
                return no_content();
            // The view's own share of the mesh: a surface attached meanwhile
            // does not disturb the sampling.
            const auto raster = sample_surface_raster(*view->heightfield, *view->bounds);
            if (!raster)
                return support::internal_error_response(
                    request, ServerError::invalid_state("invalid argument: " + raster.error()));
            return support::json_response(
                200, surface_geometry_json(*raster, *view->bounds, view->translate_z).dump());
        });
}

ApiResponse attach_image(Registry& registry, const ApiRequest& request) {
    return support::with_operation(
        registry, request,
        [&](ProjectSession& session, const std::shared_ptr<OperationGroup>&,
            const SharedNode& node) { return image_attachment(request, session, node); });
}

}  // namespace velloran_server::http::operations
