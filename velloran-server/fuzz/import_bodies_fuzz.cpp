// libFuzzer harness of the part-import routes' body reader: POST
// /projects/{id}/parts:import-dxf, -svg, -step, -gerber and -excellon, each
// with a file by `path` or a document inline as `content`, an optional
// `name`, the two flags and (STEP) `contour_mode`, on a project with one
// part. The first byte picks the route; the rest is the body.
//
// The harness works in a scratch folder holding one small file of each
// format and a folder; a body whose `path` is absolute or climbs out with
// ".." is not run, so that no input reads a file of the machine. The file
// readers have their own harnesses: the inputs here stay small.
//
// Oracles: every answer is 200 with the revision reached and the warnings,
// or a refusal with its code and message (a file that does not load is
// the user's 422 "<format> import failed: …"); the staging folder is empty after
// every request; a refusal leaves the revision, the undo history and every
// part and path record as they were; an accepted import is one step whose
// undo gives back every record.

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
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/project/project.hpp"
#include "route_fuzz.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/paths/part_imports.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/records/part_builders.hpp"
#include "velloran_server/records/part_record.hpp"

namespace {

namespace fuzz = velloran_server::fuzz;
namespace fs = std::filesystem;
namespace paths = velloran_server::http::paths;
namespace records = velloran_server::records;
namespace part = rid_uri::part;
namespace path = rid_uri::path;
using fuzz::Json;
using rid_uri::Point3D;
using velloran_server::server::ApiResponse;
using velloran_server::server::Method;

constexpr std::string_view kHarness = "import_bodies_fuzz";

struct Format {
    const char* name;
    ApiResponse (*route)(const paths::ImportState&, const velloran_server::server::ApiRequest&);
};
constexpr Format kFormats[] = {
    {"dxf", paths::import_dxf},           {"svg", paths::import_svg},
    {"step", paths::import_step},         {"gerber", paths::import_gerber},
    {"excellon", paths::import_excellon},
};

// One small file of each format, beside the harness's working folder.
constexpr std::pair<const char*, const char*> kFiles[] = {
    {"curves.dxf",
     "0\nSECTION\n2\nENTITIES\n0\nARC\n10\n5\n20\n5\n40\n2\n50\n30\n51\n10\n0\nCIRCLE\n10\n-3\n"
     "20\n4\n40\n1.5\n0\nLINE\n10\n0\n20\n0\n11\n20\n21\n5\n0\nENDSEC\n0\nEOF\n"},
    {"shapes.svg",
     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"50mm\" "
     "viewBox=\"0 0 100 50\"><g id=\"a\"><rect x=\"10\" y=\"10\" width=\"30\" height=\"20\"/>"
     "</g><g id=\"b\"><circle cx=\"70\" cy=\"25\" r=\"10\"/><path d=\"M0 0 L5 5\"/></g></svg>"},
    {"plate.step",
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
     "#51=FACE_OUTER_BOUND('',#50,.T.);#60=CARTESIAN_POINT('',(7.,5.,0.));"
     "#61=VERTEX_POINT('',#60);#62=CARTESIAN_POINT('',(5.,5.,0.));"
     "#63=AXIS2_PLACEMENT_3D('',#62,#2,#3);#64=CIRCLE('',#63,2.);"
     "#65=EDGE_CURVE('',#61,#61,#64,.T.);#66=ORIENTED_EDGE('',*,*,#65,.T.);"
     "#67=EDGE_LOOP('',(#66));#68=FACE_BOUND('',#67,.T.);"
     "#70=ADVANCED_FACE('',(#68,#51),#5,.T.);#80=CLOSED_SHELL('',(#70));"
     "#81=MANIFOLD_SOLID_BREP('',#80);\nENDSEC;\nEND-ISO-10303-21;\n"},
    {"copper.gbr",
     "%FSLAX26Y26*%\n%MOMM*%\n%ADD10C,0.5*%\n%ADD11R,1X0.5*%\nD10*\nX0Y0D02*\n"
     "X10000000Y0D01*\nG02X10000000Y10000000I0J5000000D01*\nD11*\nX5000000Y5000000D03*\n"
     "M02*\n"},
    {"holes.drl",
     "M48\nMETRIC\nT1C1.0\nT2C3.175\n%\nT1\nX10.0Y10.0\nX20.0Y10.0\nT2\nX15.0Y20.0\nM30\n"},
};

lib_base::Uuid uuid(const char* text) {
    return *lib_base::Uuid::parse(text);
}

path::PathPtr square(const char* id, double x0, double y0, double side) {
    const Point3D corners[] = {
        {x0, y0, 0}, {x0 + side, y0, 0}, {x0 + side, y0 + side, 0}, {x0, y0 + side, 0}};
    path::SegmentList segments;
    for (size_t i = 0; i < 4; ++i)
        segments.push_back(path::PathSegment::line(corners[i], corners[(i + 1) % 4]));
    return std::make_shared<path::BasePath>(
        path::BasePath(uuid(id), std::string("p"), std::make_shared<path::SegmentList>(segments),
                       std::make_shared<path::AttributeMap>(), true));
}

// The scratch folder: the harness's working folder with the files, and the
// staging folder; removed when the run ends.
struct ScratchFolder {
    fs::path folder =
        fs::temp_directory_path() / ("velloran-import-fuzz-" + std::to_string(::getpid()));
    ScratchFolder() { fs::create_directories(folder / "files" / "folder"); }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

struct Fixture {
    ScratchFolder scratch;
    paths::ImportState state;
    std::shared_ptr<velloran_server::core::session::ProjectSession> session;
    std::string id;

    Fixture() {
        for (const auto& [name, text] : kFiles)
            std::ofstream(scratch.folder / "files" / name, std::ios::binary) << text;
        state.registry = std::make_shared<velloran_server::core::registry::ProjectRegistry>(30000);
        state.import_staging = scratch.folder / "staging";
        auto project =
            rid_uri::project::Project::create("Fuzz", "Oak", rid_uri::project::Vec3{300, 200, 12},
                                              rid_uri::project::Machine::create("M"));
        part::PathMap plate;
        auto p = square("f0000000-0000-4000-8000-000000000001", 0, 0, 100);
        plate.emplace(p->id(), p);
        project->add_part(std::make_shared<part::BasePart>(
            uuid("40000000-0000-4000-8000-000000000006"), "plate", plate));
        auto registered = state.registry->register_new_project(project);
        id = registered.id;
        session = registered.session;
    }

    // Every record a client can read of the project's parts and paths.
    std::string records_text() const {
        std::string text;
        std::shared_lock read(session->write_lock);
        for (const auto& each : session->project()->parts()) {
            records::part_to_json(text, records::part_record(*each, std::nullopt));
            records::path_dtos_to_json(text, records::path_dtos(each->paths()));
        }
        return text;
    }

    size_t undo_depth() const {
        std::shared_lock read(session->write_lock);
        return session->history.undo.size();
    }

    bool staging_empty() const {
        std::error_code error;
        return !fs::exists(state.import_staging, error) ||
               fs::directory_iterator(state.import_staging, error) == fs::directory_iterator();
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// A file the loader could not read is the user's 422 naming the format.
bool is_load_failure(const ApiResponse& answer, std::string_view format) {
    if (answer.status != 422)
        return false;
    const Json body = Json::parse(answer.body, nullptr, false);
    return !body.is_discarded() && body.is_object() &&
           body.value("code", "") == "validation_failed" &&
           body.value("message", "").starts_with(std::string(format) + " import failed: ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const Format& format = kFormats[data[0] % std::size(kFormats)];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!fuzz::body_path_stays_inside(body))
        return -1;
    Fixture& f = fixture();
    const int64_t revision = f.session->revision();
    const size_t depth = f.undo_depth();
    const std::string before = f.records_text();
    const ApiResponse answer = [&] {
        // Relative paths of a body name the files.
        const fuzz::InFolder files(f.scratch.folder / "files");
        return format.route(f.state, fuzz::route_request(Method::Post, f.id, body));
    }();
    fuzz::require(f.staging_empty(), kHarness,
                  std::string(format.name) + ": a staged file was left behind");
    if (answer.status != 200) {
        if (!is_load_failure(answer, format.name))
            fuzz::require_refusal(kHarness, answer);
        fuzz::require(f.session->revision() == revision && f.undo_depth() == depth, kHarness,
                      "a refusal moved the revision or the history: " + answer.body);
        fuzz::require(f.records_text() == before, kHarness,
                      "a refusal changed the project: " + answer.body);
        return 0;
    }
    const Json ack = Json::parse(answer.body, nullptr, false);
    fuzz::require(!ack.is_discarded() && ack.is_object() &&
                      ack.value("revision", int64_t{-1}) == f.session->revision() &&
                      ack.contains("warnings") && ack["warnings"].is_array(),
                  kHarness, "an import answered without its revision and warnings: " + answer.body);
    fuzz::require(f.undo_depth() == depth + 1, kHarness,
                  std::string(format.name) + ": an import is not one step");
    const auto undone = velloran_server::http::support::undo_last_command(*f.session);
    fuzz::require(undone.has_value(), kHarness, "an accepted import does not undo");
    fuzz::require(f.records_text() == before, kHarness,
                  "an undone import left the project changed: " + body);
    return 0;
}
