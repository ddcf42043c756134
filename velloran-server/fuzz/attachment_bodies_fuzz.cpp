// libFuzzer harness of the operation attachment bodies: POST
// /projects/{id}/operations/{opId}/surface ({"path" | "content", "format",
// "chord"}, a STEP or STL source) and .../image ({"path" | "content"}, a PNG
// picture), on a project holding a surface finish, a surface roughing, a
// laser raster, a laser halftone and a contour. The first byte picks the
// route and the operation; the rest is the body.
//
// The harness works in a scratch folder holding a small STEP plate, a
// binary STL plate and a PNG picture; a body whose `path` is absolute or
// climbs out with ".." is not run, so that no input reads a file of the
// machine. The file readers have their own harnesses: the inputs here stay
// small.
//
// Oracles: every answer is 200 or a refusal with its code and message; a
// refusal leaves the revision, the undo history, the whole project record
// and the operation's surface and picture as they were; an accepted body is
// one step, after which the surface reads as a raster of at most 161 × 161
// heights (or no content when nothing meshed), and whose undo gives back
// the project record, the surface (its very source and mesh) and the
// picture.

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/operation/laser/engraving_image.hpp"
#include "rid_uri/operation/laser/laser_operation.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/surface/surface_operation.hpp"
#include "rid_uri/project/project.hpp"
#include "route_fuzz.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/project_state.hpp"
#include "velloran_server/http/operations/surface_routes.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/records/project_record.hpp"

namespace {

namespace fuzz = velloran_server::fuzz;
namespace fs = std::filesystem;
namespace ops = velloran_server::http::operations;
namespace op = rid_uri::operation;
using fuzz::Json;
using velloran_server::server::ApiResponse;
using velloran_server::server::Method;

constexpr std::string_view kHarness = "attachment_bodies_fuzz";

constexpr const char* kOperations[][2] = {
    {"surface_finish", "a0000000-0000-4000-8000-000000000001"},
    {"surface_roughing", "a0000000-0000-4000-8000-000000000002"},
    {"laser_raster", "a0000000-0000-4000-8000-000000000003"},
    {"laser_halftone", "a0000000-0000-4000-8000-000000000004"},
    {"contour", "a0000000-0000-4000-8000-000000000005"},
};

enum class Route : uint8_t { Surface, Image, Count };

// A binary STL of two triangles: the square 0..10 at Z 2.
std::string plate_stl() {
    std::string out(80, '\0');
    auto put = [&](const void* data, size_t size) {
        out.append(static_cast<const char*>(data), size);
    };
    const uint32_t count = 2;
    put(&count, 4);
    const float triangles[2][9] = {{0, 0, 2, 10, 0, 2, 10, 10, 2}, {0, 0, 2, 10, 10, 2, 0, 10, 2}};
    for (const auto& triangle : triangles) {
        const float normal[3] = {0, 0, 1};
        put(normal, sizeof normal);
        put(triangle, sizeof triangle);
        const uint16_t attributes = 0;
        put(&attributes, 2);
    }
    return out;
}

// A small grey PNG.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x00, 0x00, 0x00, 0x00, 0x57,
    0xdd, 0x52, 0xf8, 0x00, 0x00, 0x00, 0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60,
    0x68, 0x60, 0xf8, 0xef, 0x00, 0x00, 0x04, 0x44, 0x01, 0xc0, 0xea, 0x6a, 0xe1, 0xdf, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

constexpr const char* kPlateStep =
    "ISO-10303-21;\nHEADER;\nFILE_NAME('plate');\nENDSEC;\nDATA;\n"
    "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=DIRECTION('',(0.,0.,1.));"
    "#3=DIRECTION('',(1.,0.,0.));#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);#5=PLANE('',#4);"
    "#10=CARTESIAN_POINT('',(0.,0.,0.));#11=CARTESIAN_POINT('',(20.,0.,0.));"
    "#12=CARTESIAN_POINT('',(20.,10.,0.));#13=CARTESIAN_POINT('',(0.,10.,0));"
    "#20=VERTEX_POINT('',#10);#21=VERTEX_POINT('',#11);#22=VERTEX_POINT('',#12);"
    "#23=VERTEX_POINT('',#13);#29=LINE('',#10,#2);#30=EDGE_CURVE('',#20,#21,#29,.T.);"
    "#31=EDGE_CURVE('',#21,#22,#29,.T.);#32=EDGE_CURVE('',#22,#23,#29,.T.);"
    "#33=EDGE_CURVE('',#23,#20,#29,.T.);#40=ORIENTED_EDGE('',*,*,#30,.T.);"
    "#41=ORIENTED_EDGE('',*,*,#31,.T.);#42=ORIENTED_EDGE('',*,*,#32,.T.);"
    "#43=ORIENTED_EDGE('',*,*,#33,.T.);#50=EDGE_LOOP('',(#40,#41,#42,#43));"
    "#51=FACE_OUTER_BOUND('',#50,.T.);#70=ADVANCED_FACE('',(#51),#5,.T.);"
    "#80=CLOSED_SHELL('',(#70));#81=MANIFOLD_SOLID_BREP('',#80);\nENDSEC;\n"
    "END-ISO-10303-21;\n";

struct ScratchFolder {
    fs::path folder =
        fs::temp_directory_path() / ("velloran-attachment-fuzz-" + std::to_string(::getpid()));
    ScratchFolder() { fs::create_directories(folder / "folder"); }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// What an operation holds of its surface and picture.
struct Held {
    std::shared_ptr<const op::SurfaceSource> source;
    std::shared_ptr<const lib_mesh::Heightfield> surface;
    std::optional<op::EngravingImage> image;
    bool operator==(const Held&) const = default;
};

struct Fixture {
    ScratchFolder scratch;
    std::shared_ptr<velloran_server::core::registry::ProjectRegistry> registry =
        std::make_shared<velloran_server::core::registry::ProjectRegistry>(30000);
    std::shared_ptr<velloran_server::core::session::ProjectSession> session;
    std::string id;
    std::vector<op::SharedNode> nodes;

    Fixture() {
        std::ofstream(scratch.folder / "plate.step", std::ios::binary) << kPlateStep;
        std::ofstream(scratch.folder / "plate.stl", std::ios::binary) << plate_stl();
        std::ofstream(scratch.folder / "grey.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(kPng), sizeof kPng);
        auto project =
            rid_uri::project::Project::create("Fuzz", "Oak", rid_uri::project::Vec3{300, 200, 12},
                                              rid_uri::project::Machine::create("M"));
        project->generation_state()->set_auto_generate(false);
        for (const auto& [kind, node_id] : kOperations) {
            auto node = op::create_operation(kind, *lib_base::Uuid::parse(node_id), kind);
            fuzz::require(
                node != nullptr && static_cast<bool>(project->root_group()->add_child(node)),
                kHarness, std::string("the fixture's ") + kind);
            nodes.push_back(node);
        }
        auto registered = registry->register_new_project(project);
        id = registered.id;
        session = registered.session;
    }

    std::string record_text() const {
        auto state = velloran_server::core::session::build_project_state(id, *session);
        state.project.summary.revision = 0;
        state.project.summary.dirty = false;
        std::string text;
        velloran_server::records::project_state_to_json(text, state);
        return text;
    }

    size_t undo_depth() const {
        std::shared_lock read(session->write_lock);
        return session->history.undo.size();
    }

    Held held(op::OperationNode& node) const {
        std::shared_lock read(session->write_lock);
        Held out;
        if (const auto* surface = op::as_surface_operation(node)) {
            auto state = surface->surface_record().snapshot();
            out.source = std::move(state.source);
            out.surface = std::move(state.surface);
        }
        if (const auto* laser = node.as_image_laser())
            out.image = laser->image();
        return out;
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// The surface as a raster: at most 161 × 161 heights, row by row.
void check_geometry(Fixture& f, const std::string& node_id) {
    velloran_server::server::ApiRequest request;
    request.method = Method::Get;
    request.params = {{"id", f.id}, {"opId", node_id}};
    const ApiResponse answer = ops::get_surface_geometry(*f.registry, request);
    if (answer.status == 204)
        return;
    fuzz::require(answer.status == 200, kHarness,
                  "an attached surface does not read: " + answer.body);
    const Json raster = Json::parse(answer.body, nullptr, false);
    fuzz::require(!raster.is_discarded() && raster["rows"].is_number_integer() &&
                      raster["cols"].is_number_integer() && raster["heights"].is_array(),
                  kHarness, "a raster without its counts: " + answer.body.substr(0, 200));
    const int64_t rows = raster["rows"].get<int64_t>();
    const int64_t cols = raster["cols"].get<int64_t>();
    fuzz::require(rows >= 1 && rows <= 161 && cols >= 1 && cols <= 161 &&
                      raster["heights"].size() == static_cast<size_t>(rows),
                  kHarness, "a raster beyond 161 x 161 or short of its rows");
    for (const Json& row : raster["heights"])
        fuzz::require(row.is_array() && row.size() == static_cast<size_t>(cols), kHarness,
                      "a raster row short of its columns");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const auto route = static_cast<Route>(data[0] % static_cast<uint8_t>(Route::Count));
    const size_t pick = (data[0] / static_cast<uint8_t>(Route::Count)) % std::size(kOperations);
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!fuzz::body_path_stays_inside(body))
        return -1;
    Fixture& f = fixture();
    op::OperationNode& node = *f.nodes[pick];
    const std::string node_id = kOperations[pick][1];
    const int64_t revision = f.session->revision();
    const size_t depth = f.undo_depth();
    const std::string before = f.record_text();
    const Held held = f.held(node);

    auto request = fuzz::route_request(Method::Post, f.id, body, {{"opId", node_id}});
    const ApiResponse answer = [&] {
        // Relative paths of a body name the files.
        const fuzz::InFolder files(f.scratch.folder);
        return route == Route::Surface ? ops::attach_surface(*f.registry, request)
                                       : ops::attach_image(*f.registry, request);
    }();
    if (answer.status != 200) {
        fuzz::require_refusal(kHarness, answer);
        fuzz::require(f.session->revision() == revision && f.undo_depth() == depth, kHarness,
                      "a refusal moved the revision or the history: " + answer.body);
        fuzz::require(f.record_text() == before && f.held(node) == held, kHarness,
                      "a refusal changed the project: " + answer.body);
        return 0;
    }
    fuzz::require(f.undo_depth() == depth + 1, kHarness, "an attachment is not one step");
    if (route == Route::Surface)
        check_geometry(f, node_id);
    const auto undone = velloran_server::http::support::undo_last_command(*f.session);
    fuzz::require(undone.has_value(), kHarness, "an accepted attachment does not undo");
    fuzz::require(f.record_text() == before, kHarness,
                  "an undone attachment left the project record changed: " + body);
    fuzz::require(f.held(node) == held, kHarness,
                  "an undone attachment left another surface or picture: " + body);
    return 0;
}
