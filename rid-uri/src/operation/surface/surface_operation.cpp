#include "rid_uri/operation/surface/surface_operation.hpp"

#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "lib_base/log.hpp"
#include "lib_base/number_text.hpp"
#include "rid_uri/operation/operation_node.hpp"

namespace rid_uri::operation {
namespace {

// How far below the stock floor a model or a cut must reach to be below it
// (mm).
constexpr double kFloorSlack = 1e-6;

// The prefix of the reader that made the mesh.
std::string reader_prefix(SurfaceFormat format, std::string_view name) {
    return format == SurfaceFormat::Stl
               ? std::string("Failed to read STL data: ")
               : "Failed to tessellate STEP file '" + std::string(name) + "': ";
}

// The meshes of the sources in use, one per distinct source (format, chord
// and bytes): operations and undo steps that hold equal sources share one
// height field instead of a copy each. An entry lives as long as someone
// holds its mesh.
class MeshShelf {
  public:
    static MeshShelf& instance() {
        static MeshShelf shelf;
        return shelf;
    }

    std::optional<SurfaceMeshed> find(const SurfaceSource& source) {
        const std::lock_guard lock(mutex_);
        purge();
        const auto [first, last] = entries_.equal_range(key_of(source));
        for (auto it = first; it != last; ++it) {
            auto surface = it->second.surface.lock();
            if (surface && same_mesh(*it->second.source, source)) {
                return SurfaceMeshed{std::move(surface), it->second.bounds, it->second.warnings};
            }
        }
        return std::nullopt;
    }

    void keep(const std::shared_ptr<const SurfaceSource>& source, const SurfaceMeshed& meshed) {
        const std::lock_guard lock(mutex_);
        entries_.emplace(key_of(*source),
                         Entry{source, meshed.surface, meshed.bounds, meshed.warnings});
    }

  private:
    struct Entry {
        std::shared_ptr<const SurfaceSource> source;
        std::weak_ptr<const lib_mesh::Heightfield> surface;
        SurfaceBounds bounds;
        std::vector<std::string> warnings;
    };

    // An STL file's triangles are its model whatever chord came with it:
    // two operations given one file at their own chords share its mesh.
    static double mesh_chord_of(const SurfaceSource& source) {
        return source.format == SurfaceFormat::Stl ? 0.0 : source.chord;
    }
    static bool same_mesh(const SurfaceSource& a, const SurfaceSource& b) {
        return a.format == b.format && a.data == b.data && mesh_chord_of(a) == mesh_chord_of(b);
    }
    static size_t key_of(const SurfaceSource& source) {
        const std::string_view bytes(reinterpret_cast<const char*>(source.data.data()),
                                     source.data.size());
        return std::hash<std::string_view>{}(bytes) ^
               (std::hash<double>{}(mesh_chord_of(source)) * 31 +
                static_cast<size_t>(source.format));
    }
    void purge() {
        for (auto it = entries_.begin(); it != entries_.end();) {
            it = it->second.surface.expired() ? entries_.erase(it) : std::next(it);
        }
    }

    std::mutex mutex_;
    std::unordered_multimap<size_t, Entry> entries_;
};

std::string optional_text(bool present, const std::string& text) {
    return present ? "Some(" + text + ")" : "None";
}

}  // namespace

std::string surface_state_debug(const SurfaceState& s) {
    using lib_base::format_short;
    const std::string surface = optional_text(
        s.surface != nullptr,
        s.surface ? fmt::format("Heightfield {{ triangles: {} }}", s.surface->triangles().size())
                  : std::string());
    const std::string source = optional_text(
        s.source != nullptr,
        s.source ? fmt::format("SurfaceSource {{ format: {}, data: {} bytes, chord: {} }}",
                               to_string(s.source->format), s.source->data.size(),
                               format_short(s.source->chord))
                 : std::string());
    const std::string bounds = optional_text(
        s.bounds.has_value(),
        s.bounds ? fmt::format("({}, {}, {}, {}, {}, {})", format_short(s.bounds->min.x),
                               format_short(s.bounds->min.y), format_short(s.bounds->min.z),
                               format_short(s.bounds->max.x), format_short(s.bounds->max.y),
                               format_short(s.bounds->max.z))
                 : std::string());
    return fmt::format("SurfaceState {{ surface: {}, source: {}, bounds: {}, translate_z: {} }}",
                       surface, source, bounds, format_short(s.translate_z));
}

SurfaceOperation* as_surface_operation(OperationNode& node) {
    return dynamic_cast<SurfaceOperation*>(&node);
}

const SurfaceOperation* as_surface_operation(const OperationNode& node) {
    return dynamic_cast<const SurfaceOperation*>(&node);
}

std::shared_ptr<const std::vector<std::string>> SurfaceMeshed::shared_warnings() const {
    if (warnings.empty()) {
        return nullptr;
    }
    return std::make_shared<const std::vector<std::string>>(warnings);
}

CamResult<std::optional<SurfaceMeshed>> mesh_surface_source(const SurfaceSource& source,
                                                            std::string_view name, uint64_t held,
                                                            uint64_t limit) {
    const uint64_t room = limit > held ? limit - held : 0;
    // Triangles past these cannot fit with their index, whatever it takes;
    // the mesher's own working memory fits in what their index would take.
    const uint64_t room_triangles = lib_mesh::Heightfield::triangles_within(room);
    auto mesh = source.format == SurfaceFormat::Stl
                    ? read_stl_surface(source.data)
                    : tessellate_step(source.data, source.chord,
                                      lib_mesh::kMaxMeshTrianglesInMemory, name, room_triangles);
    if (!mesh) {
        if (mesh.error().kind() == CamError::Kind::InvalidState) {
            // A face that needs more than the room: its text after the
            // reader's prefix says which and how much.
            const std::string prefix = reader_prefix(source.format, name);
            std::string face = mesh.error().message();
            if (face.starts_with(prefix)) {
                face.erase(0, prefix.size());
            }
            return std::unexpected(CamError::invalid_state(
                surface_budget_refusal(room, true, held, limit) + " (" + face + ")"));
        }
        return std::unexpected(std::move(mesh.error()));
    }
    const auto bounds = lib_mesh::triangle_bounds(mesh->triangles);
    if (!bounds) {
        return std::optional<SurfaceMeshed>{};
    }
    // Counted before the index is built: large triangles over many cells
    // would otherwise take gigabytes.
    const uint64_t entries = lib_mesh::Heightfield::index_entries(mesh->triangles);
    if (entries > kMaxHeightfieldEntries) {
        return std::unexpected(
            CamError::load(reader_prefix(source.format, name) + "the surface's " +
                           std::to_string(mesh->triangles.size()) + " triangles would need " +
                           std::to_string(entries) + " grid entries, more than the limit of " +
                           std::to_string(kMaxHeightfieldEntries) + "; simplify the model"));
    }
    lib_mesh::HeightfieldBytes bytes = lib_mesh::Heightfield::bytes_for(mesh->triangles);
    const uint64_t spare = (mesh->triangles.capacity() - mesh->triangles.size()) *
                           uint64_t{sizeof(lib_mesh::Triangle)};
    bytes.peak += spare;
    if (bytes.peak > room) {
        return std::unexpected(
            CamError::invalid_state(surface_budget_refusal(bytes.peak, false, held, limit)));
    }
    // Meshed, with something the user must know: the warnings also reach
    // the attach's answer and the operation's checks.
    for (const std::string& warning : mesh->warnings) {
        lib_base::log::warn("rid_uri::operation::surface", "Meshed {} with a warning: {}",
                            source.format == SurfaceFormat::Stl
                                ? std::string("STL data")
                                : "STEP file '" + std::string(name) + "'",
                            warning);
    }
    return SurfaceMeshed{
        .surface = std::make_shared<const lib_mesh::Heightfield>(lib_mesh::TakeTriangles{},
                                                                 std::move(mesh->triangles)),
        .bounds = {{bounds->min.x, bounds->min.y, bounds->min.z},
                   {bounds->max.x, bounds->max.y, bounds->max.z}},
        .warnings = std::move(mesh->warnings),
    };
}

CamResult<std::optional<SurfaceMeshed>> shared_surface_mesh(
    const std::shared_ptr<const SurfaceSource>& source, std::string_view name,
    SurfaceMeshBudget& budget) {
    const std::lock_guard meshing(budget.meshing());
    const uint64_t held = budget.held_bytes();
    const uint64_t limit = budget.limit();
    if (auto shared = MeshShelf::instance().find(*source)) {
        if (!budget.holds(*shared->surface)) {
            // Another project's mesh: no new memory, but this project
            // holds it from now on and counts it.
            const uint64_t bytes = shared->surface->bytes();
            if (held + bytes > limit) {
                return std::unexpected(
                    CamError::invalid_state(surface_budget_refusal(bytes, false, held, limit)));
            }
            budget.keep(shared->surface);
        }
        return std::optional<SurfaceMeshed>(std::move(*shared));
    }
    auto meshed = mesh_surface_source(*source, name, held, limit);
    if (meshed && *meshed) {
        MeshShelf::instance().keep(source, **meshed);
        budget.keep((*meshed)->surface);
    }
    return meshed;
}

CamResult<std::optional<SurfaceMeshed>> shared_surface_mesh(
    const std::shared_ptr<const SurfaceSource>& source, std::string_view name) {
    SurfaceMeshBudget alone;
    return shared_surface_mesh(source, name, alone);
}

CamResult<bool> attach_surface_source(SurfaceOperation& operation, SurfaceSource owned,
                                      SurfaceMeshBudget& budget) {
    // The source stays on the operation even when it cannot be read; the
    // readers work on the bytes the operation now holds.
    const auto shared = std::make_shared<const SurfaceSource>(std::move(owned));
    operation.set_source(shared);
    auto meshed = shared_surface_mesh(shared, "STEP data", budget);
    if (!meshed) {
        return std::unexpected(std::move(meshed.error()));
    }
    if (!*meshed) {
        return false;
    }
    operation.set_surface(std::move((*meshed)->surface), (*meshed)->bounds,
                          (*meshed)->shared_warnings());
    return true;
}

CamResult<bool> attach_surface_source(SurfaceOperation& operation, SurfaceSource source) {
    SurfaceMeshBudget alone;
    return attach_surface_source(operation, std::move(source), alone);
}

std::vector<check::ValidationIssue> check_surface_in_stock(const OperationNode& node,
                                                           const SurfaceRecord& surface,
                                                           std::string_view display_name) {
    const SurfaceState state = surface.snapshot();
    const auto project = node.project();
    std::vector<check::ValidationIssue> issues;
    if (!project) {
        return issues;
    }
    if (!state.surface || !state.bounds) {
        // A source whose file gave no triangles, or none at all: generation
        // would quietly make nothing.
        issues.push_back(
            check::ValidationIssue::create(check::Severity::Warning, display_name,
                                           "No surface is loaded, so there is nothing to machine.")
                .with_suggestion("Import an STL or STEP model for this operation."));
        return issues;
    }
    // What the reader met while meshing: a face left out or meshed coarser
    // than asked is machined as the mesh has it, not as the model is.
    if (state.mesh_warnings) {
        for (const std::string& warning : *state.mesh_warnings) {
            issues.push_back(check::ValidationIssue::create(check::Severity::Warning, display_name,
                                                            "The surface's mesh: " + warning)
                                 .with_suggestion("Check the model there before machining it."));
        }
    }
    if (const SurfaceOperation* kind = as_surface_operation(node); kind && state.source) {
        if (auto coarse = coarse_mesh_warning(*kind, *state.source)) {
            issues.push_back(
                check::ValidationIssue::create(check::Severity::Warning, display_name, *coarse)
                    .with_suggestion("Attach the surface again without a chord."));
        }
    }
    // A peak above the stock top is cut in air there: the job runs, and the
    // user is warned that the part will lack it.
    if (state.bounds->max.z + state.translate_z > 1e-6) {
        issues.push_back(check::ValidationIssue::create(
            check::Severity::Warning, display_name,
            "Surface peak sits above the stock top; lower Translate Z so the model is inside the "
            "stock."));
    }
    // A valley below the stock floor that the job would follow takes the
    // tool through the floor into what holds the stock: generation refuses
    // it, as validation says. One the end depth stops the job above is cut
    // down to there only, which the user is told.
    if (auto below = surface_below_stock_floor(node, state)) {
        issues.push_back(check::ValidationIssue::create(check::Severity::Critical, display_name,
                                                        below->message()));
    } else if (const SurfaceOperation* kind = as_surface_operation(node);
               kind != nullptr && state.bounds->min.z + state.translate_z <
                                      -project->stock_thickness() - kFloorSlack) {
        issues.push_back(check::ValidationIssue::create(
            check::Severity::Warning, display_name,
            "Surface valley sits below the stock floor; the operation cuts the model down to " +
                lib_base::format_short(kind->deepest_cut(state)) + " mm only."));
    }
    return issues;
}

std::string surface_millimetres(double value) {
    return lib_base::format_plain(std::round(value * 1e4) / 1e4);
}

std::optional<std::string> coarse_mesh_warning(const SurfaceOperation& operation,
                                               const SurfaceSource& source) {
    const double needed = operation.mesh_chord();
    // A chord written back from its text may differ in its last bits.
    if (source.format != SurfaceFormat::Step || !(source.chord > needed * (1.0 + 1e-9))) {
        return std::nullopt;
    }
    return "The surface is meshed within " + surface_millimetres(source.chord) +
           " mm of the model, coarser than the " + surface_millimetres(needed) +
           " mm this operation needs: " + operation.coarse_mesh_effect(source.chord) + ".";
}

std::optional<CamError> surface_below_stock_floor(const OperationNode& node,
                                                  const SurfaceState& state) {
    const auto project = node.project();
    const SurfaceOperation* kind = as_surface_operation(node);
    if (!project || kind == nullptr || !state.surface || !state.bounds) {
        return std::nullopt;
    }
    const double floor = -project->stock_thickness() - kFloorSlack;
    const double deepest = kind->deepest_cut(state);
    if (!(state.bounds->min.z + state.translate_z < floor) || !(deepest < floor)) {
        return std::nullopt;
    }
    return CamError::invalid_state(
        "Surface valley sits below the stock floor, and the operation would cut down to " +
        lib_base::format_short(deepest) +
        " mm, through it; raise Translate Z, use thicker stock, or set an end depth within the "
        "stock.");
}

}  // namespace rid_uri::operation
