// The catalogue of operation kinds and the routes that give operations
// their surfaces and pictures, called directly on an open project.

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_content.hpp"
#include "lib_base/number_text.hpp"
#include "open_project_rig.hpp"
#include "project_file_support.hpp"
#include "rid_uri/operation/laser/image_encode.hpp"
#include "rid_uri/operation/laser/laser_operation.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/surface/surface_operation.hpp"
#include "test_support.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/operations/operation_routes.hpp"
#include "velloran_server/http/operations/operation_types.hpp"
#include "velloran_server/http/operations/surface_routes.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/records/operation_builders.hpp"

namespace velloran_server::operation_surface_routes_test {
namespace {

namespace ops = http::operations;
namespace op = rid_uri::operation;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;
using op::SharedNode;
using rid_uri::property::PropertyValue;
using server::ApiRequest;
using server::ApiResponse;
using testing::base64;
using testing::binary_stl;
using testing::body_of;
using Route = ApiResponse (*)(core::registry::ProjectRegistry&, const ApiRequest&);

// ---- fixtures ----

std::vector<uint8_t> bytes_of(std::string_view text) {
    // A pointer to char cannot become a uint8_t element, so the braces pick the range constructor
    // and copy character by character. The result has the length of the view, with no terminating
    // NUL added.
    return {text.begin(), text.end()};
}

// A square plate from (0, 0) to (size, size) at height z: two triangles.
std::vector<lib_mesh::Triangle> plate(double size, double z) {
    // Both triangles run counter-clockwise seen from above and share the diagonal from (0, 0) to
    // (size, size). The tests read the size back from the bounds: plate(10, -1) gives max.x 10 and
    // min.z -1.
    return {{{{0, 0, z}, {size, 0, z}, {size, size, z}}},
            {{{0, 0, z}, {size, size, z}, {0, size, z}}}};
}

// Gives the encoded bytes of a picture in which each pixel has the same grey. The tests tell their
// pictures apart by width and height, so use sizes that differ where two pictures follow one
// another.
std::vector<uint8_t> png(uint64_t width, uint64_t height, float grey) {
    op::EngravingImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(width * height, grey);
    // EXPECT_TRUE records a failed encoding but does not stop the function, so the return below
    // still has to deal with an empty result and hands back no bytes.
    auto encoded = op::encode_operation_image(image);
    EXPECT_TRUE(encoded);
    return encoded ? *encoded : std::vector<uint8_t>{};
}

// A STEP file of one open shell of flat faces in planes of constant Z,
// each a polygon through its corners (the least builder the routes need).
// Each entity is written before the one that names it.
std::string flat_faces_step(const std::vector<std::vector<lib_mesh::Vec3>>& faces) {
    std::string data;
    // Numbers run on through all the faces, so a record's number depends on how many records came
    // before it. A test below names one of these numbers; adding or reordering records here
    // changes it.
    int next = 1;
    // Appends one numbered record and returns its reference, such as "#5", for later records to
    // embed. The counter moves on only in the return, so the record and the reference carry the
    // same number.
    const auto add = [&](const std::string& record) {
        data += "#" + std::to_string(next) + "=" + record + ";\n";
        return "#" + std::to_string(next++);
    };
    // Writes three coordinates in brackets. A STEP real needs a decimal point, which the shortest
    // text of a whole number lacks, so one is added: (10, 0, -2) becomes "(10.,0.,-2.)", while
    // 20.001 stays as it is.
    const auto triple = [](lib_mesh::Vec3 p) {
        std::string text;
        for (const double v : {p.x, p.y, p.z}) {
            const std::string number = lib_base::format_shortest(v);
            text += (text.empty() ? "" : ",") + number +
                    (number.find_first_of(".e") == std::string::npos ? "." : "");
        }
        return "(" + text + ")";
    };
    const auto point = [&](lib_mesh::Vec3 p) {
        return add("CARTESIAN_POINT(''," + triple(p) + ")");
    };
    const auto direction = [&](lib_mesh::Vec3 d) { return add("DIRECTION(''," + triple(d) + ")"); };
    std::string shell;
    // A face needs at least one corner, as the first is taken as the origin of its plane. The
    // normal is fixed at +Z, so the corners of one face must share their Z to lie in that plane.
    for (const auto& corners : faces) {
        // Each reference is put in a named variable first because the operands of + may be
        // evaluated in any order. Calling add for several of them inside one expression would
        // leave their numbering to the compiler.
        const std::string origin = point(corners[0]);
        const std::string normal = direction({0, 0, 1});
        const std::string x_axis = direction({1, 0, 0});
        const std::string frame =
            add("AXIS2_PLACEMENT_3D(''," + origin + "," + normal + "," + x_axis + ")");
        const std::string plane = add("PLANE(''," + frame + ")");
        // One vertex for each corner, made before the edges so that two neighbouring edges can
        // name the same vertex and the loop is joined up.
        std::vector<std::string> vertices;
        for (const auto& c : corners) {
            const std::string at = point(c);
            vertices.push_back(add("VERTEX_POINT(''," + at + ")"));
        }
        std::string edges;
        for (size_t i = 0; i < corners.size(); ++i) {
            // The modulus closes the polygon: with four corners, the edge from corner 3 ends at
            // corner 0.
            const size_t j = (i + 1) % corners.size();
            const lib_mesh::Vec3 d = corners[j] - corners[i];
            const std::string start = point(corners[i]);
            // Scaled to length 1, since the direction is then given a vector of magnitude 1. Two
            // successive corners must differ, or the length divided by here would be 0.
            const std::string along = direction(d * (1.0 / d.length()));
            const std::string vector = add("VECTOR(''," + along + ",1.)");
            const std::string line = add("LINE(''," + start + "," + vector + ")");
            const std::string edge =
                add("EDGE_CURVE(''," + vertices[i] + "," + vertices[j] + "," + line + ",.T.)");
            const std::string oriented = add("ORIENTED_EDGE('',*,*," + edge + ",.T.)");
            edges += (i ? "," : "") + oriented;
        }
        const std::string loop = add("EDGE_LOOP('',(" + edges + "))");
        const std::string bound = add("FACE_OUTER_BOUND(''," + loop + ",.T.)");
        const std::string face = add("ADVANCED_FACE('',(" + bound + ")," + plane + ",.T.)");
        shell += (shell.empty() ? "" : ",") + face;
    }
    // The shell comes last because it names the faces, which must be written by then. Its own
    // reference is not needed, so the result of add is dropped.
    add("OPEN_SHELL('',(" + shell + "))");
    return "ISO-10303-21;\nHEADER;\nFILE_NAME('t');\nENDSEC;\nDATA;\n" + data +
           "ENDSEC;\nEND-ISO-10303-21;\n";
}

// A 10 mm square at Z -2, and a triangle a micrometre across beside it,
// too small to mesh at any chord an operation asks for.
std::string square_and_speck_step() {
    // The speck's legs are 0.001 mm long, against 10 mm for the square's sides. The square comes
    // first, and that order fixes the number of the speck's plane, which a test looks for in the
    // warning.
    return flat_faces_step({{{0, 0, -2}, {10, 0, -2}, {10, 10, -2}, {0, 10, -2}},
                            {{20, 0, -2}, {20.001, 0, -2}, {20.001, 0.001, -2}}});
}

// A surface finish, a surface roughing, a laser raster, a contour and a
// pocket at the root of a new project.
struct Rig : testing::OpenProjectRig {
    // A store of its own for each rig lets a test count captures from 0, untouched by what other
    // tests caused.
    std::shared_ptr<core::exceptions::ExceptionStore> captures = testing::fresh_exception_store();
    // The tests hold these nodes themselves and read the outcome of a request straight from them,
    // without looking the operation up in the project again.
    SharedNode finish = op::create_operation("surface_finish", Uuid::new_v4(), "F");
    SharedNode roughing = op::create_operation("surface_roughing", Uuid::new_v4(), "R");
    SharedNode raster = op::create_operation("laser_raster", Uuid::new_v4(), "L");
    SharedNode contour = op::create_operation("contour", Uuid::new_v4(), "C");
    SharedNode pocket = op::create_operation("pocket", Uuid::new_v4(), "P");
    testing::ScratchDir files{"surface-routes"};

    Rig() {
        // The operations are added before the project is opened, so they are part of its starting
        // state: the revision is still 0 and there is nothing to undo, which the refusal checks
        // count on.
        auto project = testing::new_project();
        for (const SharedNode& node : {finish, roughing, raster, contour, pocket})
            EXPECT_TRUE(project->root_group()->add_child(node));
        open(project);
    }

    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
        const auto path = files.file(name);
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before its path is returned, so a route can read the whole of it at
        // once.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    // Takes the state as it stands now, so a test can keep one from before an undo and compare its
    // pointers with a later one. The node must be the finish or the roughing, since the result of
    // the cast is dereferenced unchecked.
    op::SurfaceState surface_of(const SharedNode& node) {
        return op::as_surface_operation(*node)->surface_record().snapshot();
    }
};

// One request body with the status and the whole message it must be answered with. The error code
// is not listed, because expect_refusals wants "validation_failed" for a 400 and a 422 alike.
struct Refusal {
    std::string body;
    uint16_t status;
    std::string message;
};

// Each refusal leaves the project, its revision and the operation as they
// were, even with a stale If-Match (the body is judged first).
void expect_refusals(Rig& rig, Route route, const SharedNode& node,
                     const std::vector<Refusal>& cases) {
    // The rig's project is at revision 0, so a request that got as far as the revision check would
    // be answered with 409. Getting the 400 or 422 of the case instead shows that the body was
    // judged before the revision.
    const std::vector<server::Header> stale = {{"if-match", "7"}};
    for (const auto& c : cases) {
        const auto answer = rig.call(route, node, c.body, stale);
        EXPECT_EQ(answer.status, c.status) << c.body << " " << answer.body;
        const Json error = body_of(answer);
        EXPECT_EQ(error["code"], "validation_failed") << c.body;
        EXPECT_EQ(error["message"], c.message) << c.body;
    }
    // Checked once, after the whole list, against the values of a newly opened project. The helper
    // can run twice on one rig because refusals change nothing, but not after a request that
    // succeeded.
    EXPECT_EQ(rig.revision(), 0);
    EXPECT_EQ(rig.undo_depth(), 0u);
    EXPECT_TRUE(rig.heard.empty());
}

// ---- the catalogue ----

TEST(OperationTypeJson, DescriptorObjectsKeepTheirKeyOrderAndNulls) {
    // Sets just the two fields given; the others keep their defaults. The record "depth" below is
    // left like that, to show that an unset field is written as null, or false for nullable, and
    // not left out.
    const auto record = [](std::string name, std::string type) {
        ops::PropertyDescriptorRecord made;
        made.name = std::move(name);
        made.type = std::move(type);
        return made;
    };
    const auto bare = record("depth", "double");
    auto floating = record("f", "double");
    floating.units = "mm";
    floating.doc = "Depth";
    // A double default of 3.0 has to come out as 3.0 and the int default below as 3, so that a
    // reader of the catalogue can tell the two kinds of number apart.
    floating.default_value = records::property_value_to_json(PropertyValue::of_double(3.0));
    floating.nullable = true;
    auto integer = record("n", "int");
    integer.default_value = records::property_value_to_json(PropertyValue::of_int(3));
    auto direction = record("cutDirection", "enum:Direction");
    direction.values = std::vector<std::string>{"CLIMB", "CONVENTIONAL"};
    // The ordered kind of JSON object keeps its keys as they were inserted; the library's plain
    // object would sort them by name and the expected text would not match.
    Json object = Json::object();
    ops::operation_type_to_json(object, "required_properties", {bare, floating});
    ops::operation_type_to_json(object, "optional_properties", {integer, direction});
    // An empty list still gets its key, with [] as the value, so a client need not tell a missing
    // list from an empty one.
    ops::operation_type_to_json(object, "none", {});
    // Compared as text because JSON equality would not do here: the library takes 3 and 3.0 for
    // equal, while the dumps differ.
    EXPECT_EQ(
        object.dump(),
        R"({"required_properties":[)"
        R"({"name":"depth","type":"double","units":null,"default":null,"nullable":false,"doc":null,"values":null},)"
        R"({"name":"f","type":"double","units":"mm","default":3.0,"nullable":true,"doc":"Depth","values":null}],)"
        R"("optional_properties":[)"
        R"({"name":"n","type":"int","units":null,"default":3,"nullable":false,"doc":null,"values":null},)"
        R"({"name":"cutDirection","type":"enum:Direction","units":null,"default":null,"nullable":false,"doc":null,"values":["CLIMB","CONVENTIONAL"]}],)"
        R"("none":[]})");
}

// Builds a record from a live contour operation and holds it against that same operation, so the
// expected lists and capabilities follow the operation's own definition and need no second copy
// here.
TEST(OperationTypeRecord, ReadsTheTemplate) {
    const auto contour = op::create_operation("contour", Uuid::new_v4(), "contour");
    const auto record = ops::operation_type_record("contour", *contour);
    EXPECT_EQ(record.display_name, "Contour");
    EXPECT_TRUE(record.capabilities.requires_edge);
    EXPECT_TRUE(record.capabilities.supports_tabs);
    EXPECT_TRUE(record.capabilities.supports_selector);
    EXPECT_EQ(record.capabilities.compatible_machines, contour->capabilities().compatible_machines);
    // The required list comes from the operation's property descriptors and the optional one from
    // its extra descriptors. Equal sizes are asserted before the entries are gone through.
    ASSERT_EQ(record.required_properties.size(), contour->property_descriptors().size());
    ASSERT_EQ(record.optional_properties.size(), contour->extra_property_descriptors().size());
    for (const auto& descriptor : record.required_properties) {
        // Only enum-typed properties list their values.
        if (!descriptor.type.starts_with("enum:")) {
            EXPECT_FALSE(descriptor.values) << descriptor.name;
        }
        // Whether a required property is nullable is not stated by its descriptor in this check
        // but follows from the template: it is nullable exactly when has_property answers true for
        // its name.
        EXPECT_EQ(descriptor.nullable, contour->has_property(descriptor.name)) << descriptor.name;
    }
    // A kind text the table lacks is its own display name.
    EXPECT_EQ(ops::operation_type_record("mystery", *contour).display_name, "mystery");
    EXPECT_EQ(ops::operation_type_record("", *contour).display_name, "");
}

// Needs no project: the route is called with an empty request. The list must follow the order of
// the table of kinds, entry by entry, so a kind added to the table also changes the count here.
TEST(ListOperationTypes, TwentyKindsOnlyThePauseWithoutSelector) {
    const auto answer = ops::list_operation_types(ApiRequest{});
    ASSERT_EQ(answer.status, 200u);
    const Json list = body_of(answer);
    // Asserted, not just expected, because the loop uses each index of the list on the table of
    // kinds as well; a longer list could run past the table's end.
    ASSERT_EQ(list.size(), 20u);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]["type"], ops::kOperationTypeKinds[i]);
        // The right side is a bool, so the capability must be a JSON true or false. It is false
        // for "pause" and true for the other nineteen.
        EXPECT_EQ(list[i]["capabilities"]["supports_selector"], list[i]["type"] != "pause");
        std::vector<std::string> keys;
        for (const auto& [key, value] : list[i].items())
            keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"type", "display_name", "capabilities",
                                                  "required_properties", "optional_properties"}));
    }
    EXPECT_EQ(list.front()["display_name"], "Pocket");
    EXPECT_EQ(list.back()["display_name"], "Pin Check");
    // Templates' ids never show: the same text every time.
    EXPECT_EQ(ops::list_operation_types(ApiRequest{}).body, answer.body);
}

// ---- surfaces ----

TEST(AttachSurface, RefusalsInCheckOrder) {
    Rig rig;
    const std::string stl = base64(binary_stl(plate(10, 0)));
    const std::string op = rig.finish->id().to_string();
    // The kind of operation is judged before the body: the pocket gets a 422 about its kind for an
    // empty body, while the same empty body sent to the finish below is a 400.
    expect_refusals(
        rig, ops::attach_surface, rig.pocket,
        {{"", 422,
          "operation " + rig.pocket->id().to_string() + " is not a surface machining operation"}});
    // Shared by the format cases. For inline content the word itself is judged: "stp" and " stl"
    // are refused, "STL" and "Step" pass. For a path the extension decides; "/nowhere/.stl" is a
    // file name with no extension, and "model.stl/.." ends in "..". The files need not exist, as
    // the format is judged before anything is read.
    const std::string format = "unknown or missing surface format (expected step or stl)";
    // The cases follow the checks: JSON, a path or content, not both, no NUL, the format, Base64,
    // emptiness, then the chord. A path or content that is not a string counts as absent. Offsets
    // count from 0: the space in "solid a" is symbol 32 at offset 5. In "QR==" the R has the value
    // 17, binary 010001, and the low four bits, which no byte uses, are not zero, so it is refused
    // as the last symbol.
    expect_refusals(
        rig, ops::attach_surface, rig.finish,
        {
            {"", 400, "invalid or missing JSON body"},
            {"[]", 400, "invalid or missing JSON body"},
            {"{}", 422, "missing required field: path or content"},
            {R"({"path": 5, "content": null})", 422, "missing required field: path or content"},
            {R"({"path": "a.stl", "content": "x"})", 422,
             "path and content are mutually exclusive"},
            {Json{{"path", std::string("a\0.stl", 6)}}.dump(), 422,
             "path must not contain NUL characters"},
            {Json{{"content", stl}}.dump(), 422, format},
            {Json{{"content", stl}, {"format", "stp"}}.dump(), 422, format},
            {Json{{"content", stl}, {"format", " stl"}}.dump(), 422, format},
            {R"({"path": "/nowhere/model"})", 422, format},
            {R"({"path": "/nowhere/.stl"})", 422, format},
            {R"({"path": "/nowhere/model.stl/.."})", 422, format},
            {R"({"path": "/nowhere/model.obj"})", 422, format},
            // Inline STL must be Base64, even an ASCII file.
            {R"({"content": "solid a\nendsolid a\n", "format": "stl"})", 422,
             "inline content is not valid base64: Invalid symbol 32, offset 5."},
            {Json{{"content", stl.substr(0, 8) + "\n" + stl.substr(8)}, {"format", "STL"}}.dump(),
             422, "inline content is not valid base64: Invalid symbol 10, offset 8."},
            {R"({"content": "QR==", "format": "stl"})", 422,
             "inline content is not valid base64: Invalid last symbol 82, offset 1."},
            {R"({"content": "", "format": "step"})", 422, "surface source is empty"},
            {R"({"content": "", "format": "stl"})", 422, "surface source is empty"},
            {R"({"content": "ISO-10303-21;", "format": "step", "chord": 0})", 422,
             "chord must be positive for STEP, got 0"},
            {R"({"content": "ISO-10303-21;", "format": "Step", "chord": -1})", 422,
             "chord must be positive for STEP, got -1"},
        });
    // None of these reached a reader: nothing was captured.
    EXPECT_EQ(rig.captures->size(), 0u);
}

// Here the request itself is well formed and the fault lies in the file, so the reader is reached.
// Such a failure is answered with 422 like a refusal, but is also recorded in the exception store.
TEST(AttachSurface, UnreadableSourcesAreCaptured) {
    Rig rig;
    // This name is only made up in the scratch directory and no file is written, so opening it
    // fails.
    const auto missing = rig.files.file("missing.stl").string();
    // The extension is matched without regard to case, and "stp" stands for STEP in a file name,
    // although it is not accepted as the format word of inline content.
    const auto garbled = rig.file("model.STP", bytes_of("not a STEP file"));
    const auto broken = rig.file("broken.stl", bytes_of("solid x\nfacet oops\n"));
    // Again a revision the project is not at. The answer must still be 422, which shows that the
    // source is read before the revision is compared.
    const std::vector<server::Header> stale = {{"if-match", "7"}};
    for (const auto& [path, start] : std::vector<std::pair<std::string, std::string>>{
             {missing, "could not read the surface source: No such file or directory"},
             {garbled, "could not read the surface source: Failed to parse STEP file"},
             {broken, "could not read the surface source: Failed to read STL data: "}}) {
        // Counted afresh for each source, so that the check below proves one capture for this
        // request and not just three in the end.
        const size_t before = rig.captures->size();
        const auto answer =
            rig.call(ops::attach_surface, rig.finish, Json{{"path", path}}.dump(), stale);
        EXPECT_EQ(answer.status, 422u) << answer.body;
        const std::string message = body_of(answer)["message"];
        EXPECT_TRUE(message.starts_with(start)) << message;
        ASSERT_EQ(rig.captures->size(), before + 1) << path;
        // Asks for the newest capture alone, with no filters. Its message must be the very text
        // the client was given, so an answer can be matched to its record.
        const auto captured = rig.captures->recent_captures(1, std::nullopt, std::nullopt);
        ASSERT_EQ(captured.size(), 1u);
        EXPECT_EQ(captured.front().message, message);
        EXPECT_EQ(captured.front().exception_class, "Error::InvalidArgument");
    }
    EXPECT_EQ(rig.revision(), 0);
    EXPECT_FALSE(rig.surface_of(rig.finish).source);
}

TEST(AttachSurface, AttachUndoRedoShareOneMesh) {
    Rig rig;
    const std::string op = rig.finish->id().to_string();
    // Kept as bytes to compare with the attached source later: the route must store the decoded
    // file unchanged.
    const auto first = binary_stl(plate(10, -1));
    // A stale revision is answered only after the source was read: nothing
    // attached.
    const auto stale =
        rig.call(ops::attach_surface, rig.finish,
                 Json{{"content", base64(first)}, {"format", "stl"}}.dump(), {{"if-match", "7"}});
    EXPECT_EQ(stale.status, 409u) << stale.body;
    EXPECT_FALSE(rig.surface_of(rig.finish).source);

    // An STL source keeps any chord, -1 included.
    ASSERT_EQ(rig.call(ops::attach_surface, rig.finish,
                       Json{{"content", base64(first)}, {"format", "stl"}, {"chord", -1}}.dump(),
                       {{"if-match", "0"}})
                  .status,
              200u);
    EXPECT_EQ(rig.only_event("operation.surface.changed"),
              (Json{{"operation_id", op}, {"surface_attached", true}}));
    // The snapshot is kept through the undo and the redo below. Its pointers are the measure
    // there: a mesh built again from the same bytes would be equal in content but not the same
    // object.
    const auto attached = rig.surface_of(rig.finish);
    ASSERT_TRUE(attached.source && attached.surface && attached.bounds);
    EXPECT_EQ(attached.source->chord, -1.0);
    EXPECT_EQ(attached.source->data, first);
    EXPECT_EQ(attached.bounds->max.x, 10.0);
    EXPECT_EQ(attached.bounds->min.z, -1.0);
    {
        // The history belongs to the session and is read under its lock. The block ends before the
        // undo, which changes that same history.
        std::shared_lock lock(rig.session->write_lock);
        EXPECT_EQ(rig.session->history.undo.front()->description(), "Attach surface");
    }

    // Undo gives back no surface; redo the very mesh made by the request.
    rig.undo();
    EXPECT_EQ(rig.only_event("operation.surface.changed")["surface_attached"], false);
    const auto undone = rig.surface_of(rig.finish);
    // The three parts come and go together; a source left without its mesh, or bounds left without
    // a surface, would fail here.
    EXPECT_FALSE(undone.source || undone.surface || undone.bounds);
    rig.redo();
    EXPECT_EQ(rig.only_event("operation.surface.changed")["surface_attached"], true);
    // These compare addresses, not contents, so a redo that read the source again would fail even
    // with an identical mesh.
    EXPECT_EQ(rig.surface_of(rig.finish).surface, attached.surface);
    EXPECT_EQ(rig.surface_of(rig.finish).source, attached.source);

    // A second surface from a file; its undo restores the first, shared.
    const auto path = rig.file("second.stl", binary_stl(plate(20, -2)));
    // Sent without If-Match, so no revision is compared and the request is taken whatever the
    // revision is by now.
    ASSERT_EQ(rig.call(ops::attach_surface, rig.finish, Json{{"path", path}}.dump()).status, 200u);
    EXPECT_EQ(rig.surface_of(rig.finish).bounds->max.x, 20.0);
    // No chord was sent, so the one for finishing is filled in, even though the source is an STL.
    EXPECT_EQ(rig.surface_of(rig.finish).source->chord, op::kFinishMeshChord);
    // The event of the second attachment was not looked at, so it is dropped here; otherwise the
    // undo's event would not be the only one.
    rig.heard.clear();
    rig.undo();
    EXPECT_EQ(rig.surface_of(rig.finish).surface, attached.surface);
    EXPECT_EQ(rig.surface_of(rig.finish).source, attached.source);
    EXPECT_EQ(rig.only_event("operation.surface.changed")["surface_attached"], true);
}

// A terrain of 2 n^2 triangles over n x n cells of 1 mm, its height
// `lift` above a ripple.
std::vector<lib_mesh::Triangle> terrain(int n, double lift) {
    std::vector<lib_mesh::Triangle> out;
    // The height depends on the grid corner alone, so neighbouring cells agree at shared corners
    // and the terrain has no gaps. It lies 0 to 0.4 above lift: corner (1, 0) gives 7 % 5 = 2, so
    // lift + 0.2, and corner (1, 1) gives 10 % 5 = 0.
    const auto z = [&](int i, int j) { return lift + 0.1 * ((i * 7 + j * 3) % 5); };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const lib_mesh::Vec3 a{double(i), double(j), z(i, j)};
            const lib_mesh::Vec3 b{double(i + 1), double(j), z(i + 1, j)};
            const lib_mesh::Vec3 c{double(i + 1), double(j + 1), z(i + 1, j + 1)};
            const lib_mesh::Vec3 d{double(i), double(j + 1), z(i, j + 1)};
            // Each cell is split along its diagonal from a to c, both halves counter-clockwise
            // seen from above. With n = 60 that makes 7200 triangles.
            out.push_back({a, b, c});
            out.push_back({a, c, d});
        }
    }
    return out;
}

// The memory one attached source takes: the object and its buffer. The capacity is counted, not
// the size, because that is what is allocated. The state must hold a source.
size_t source_bytes(const op::SurfaceState& state) {
    return sizeof(op::SurfaceSource) + state.source->data.capacity();
}

TEST(AttachSurface, TheHistoryChargesEachMeshOnceForEveryCommandHoldingIt) {
    Rig rig;
    // One body is sent to both operations, so the two requests decode the same file separately.
    // This is what lets the test tell what is shared, the mesh, from what is not, the source
    // bytes.
    const std::string body =
        Json{{"content", base64(binary_stl(terrain(60, -5)))}, {"format", "stl"}}.dump();
    ASSERT_EQ(rig.call(ops::attach_surface, rig.finish, body).status, 200u);
    ASSERT_EQ(rig.call(ops::attach_surface, rig.roughing, body).status, 200u);
    const auto finish = rig.surface_of(rig.finish);
    const auto roughing = rig.surface_of(rig.roughing);
    // Asserted, since the sums below hold only if there is one mesh and two sources.
    ASSERT_EQ(finish.surface, roughing.surface);
    ASSERT_NE(finish.source, roughing.source);
    const size_t mesh = finish.surface->bytes();
    // The mesh takes more than its 2 * 60 * 60 = 7200 triangles alone, so a count that left out
    // the rest of its structure would not pass.
    EXPECT_GT(mesh, 7200u * sizeof(lib_mesh::Triangle));
    {
        std::shared_lock lock(rig.session->write_lock);
        // Each request's own copy of the bytes, one mesh.
        EXPECT_EQ(http::support::history_bytes(*rig.session, lock),
                  2 * core::session::kCommandBaseBytes + mesh + source_bytes(finish) +
                      source_bytes(roughing));
    }
    // Deleting the operation keeps its mesh in the history, charged once.
    ApiRequest remove;
    // The request is built by hand because this route takes its own state object and not just the
    // registry, so it does not fit the Route type that the rig's call expects.
    remove.method = server::Method::Delete;
    remove.params = {{"id", rig.id}, {"opId", rig.finish->id().to_string()}};
    ASSERT_EQ(
        ops::delete_operation(ops::OperationRoutesState{rig.registry, nullptr}, remove).status,
        200u);
    {
        // Three commands now, but the mesh and the two sources are still counted once each: what
        // the deletion keeps alive was already charged to the attachments.
        std::shared_lock lock(rig.session->write_lock);
        EXPECT_EQ(http::support::history_bytes(*rig.session, lock),
                  3 * core::session::kCommandBaseBytes + mesh + source_bytes(finish) +
                      source_bytes(roughing));
        // A history bounded below one mesh keeps only its newest command.
        rig.session->history.max_bytes = mesh;
    }
    // With the limit set to the size of the mesh, the command for this attachment is over it on
    // its own, as it also has a base cost and a source. It is kept all the same, while the three
    // before it go, so the depth is 1 and not 4.
    ASSERT_EQ(rig.call(ops::attach_surface, rig.roughing, body).status, 200u);
    EXPECT_EQ(rig.undo_depth(), 1u);
}

TEST(AttachSurface, AMeshPastTheProjectBudgetIsRefusedNamingIt) {
    Rig rig;
    // Held by reference, as the test lowers the limit on the project's own budget and then watches
    // its held bytes change or stay.
    auto& budget = rig.session->project()->surface_meshes();
    EXPECT_EQ(budget.limit(), op::kMaxProjectMeshBytes);
    const std::string first =
        Json{{"content", base64(binary_stl(terrain(80, -5)))}, {"format", "stl"}}.dump();
    ASSERT_EQ(rig.call(ops::attach_surface, rig.finish, first).status, 200u);
    // With one surface attached, the budget holds exactly that mesh. The source bytes are not part
    // of it, unlike in the history's charge.
    const uint64_t held = budget.held_bytes();
    EXPECT_EQ(held, rig.surface_of(rig.finish).surface->bytes());
    // Half as much again as one mesh: enough for the first, too little for two. The second terrain
    // has the same number of triangles and differs only in its lift, so the pair needs about twice
    // what is held.
    const uint64_t limit = held + held / 2;
    budget.set_limit(limit);
    // The same file on another operation shares the mesh: nothing new.
    ASSERT_EQ(rig.call(ops::attach_surface, rig.roughing, first).status, 200u);
    EXPECT_EQ(budget.held_bytes(), held);
    // From here on the test watches for changes, so the events so far are dropped and the revision
    // and the capture count are noted for comparison after the refusal.
    rig.heard.clear();
    const int64_t revision = rig.revision();
    const size_t captured = rig.captures->size();

    // Another file for the first operation: its old mesh stays in the undo
    // history, so both would be held.
    const std::string second =
        Json{{"content", base64(binary_stl(terrain(80, -6)))}, {"format", "stl"}}.dump();
    const auto refused = rig.call(ops::attach_surface, rig.finish, second);
    EXPECT_EQ(refused.status, 422u) << refused.body;
    const Json error = body_of(refused);
    EXPECT_EQ(error["code"], "validation_failed");
    const std::string message = error["message"];
    // The message is checked in two pieces. The size of the refused mesh stands between them and
    // is left open, while the held amount and the limit are put into the expected text by the same
    // formatter the message uses.
    EXPECT_TRUE(message.starts_with("could not attach the surface: the surface's mesh would take "))
        << message;
    EXPECT_NE(message.find("beside the " + op::mebibytes(held) +
                           " the project's surface meshes already take (its operations' and its "
                           "undo steps'), more than the project's budget of " +
                           op::mebibytes(limit) + " for surface meshes"),
              std::string::npos)
        << message;
    EXPECT_EQ(rig.revision(), revision);
    EXPECT_TRUE(rig.heard.empty());
    // The file was read without trouble, so going over the budget is a plain refusal and leaves no
    // capture, unlike a source that cannot be read.
    EXPECT_EQ(rig.captures->size(), captured);
    // The refused mesh leaves no charge behind; if it did, repeated attempts would use up the
    // budget with nothing attached.
    EXPECT_EQ(budget.held_bytes(), held);
    EXPECT_EQ(rig.surface_of(rig.finish).source->data, binary_stl(terrain(80, -5)));
}

// A face the reader skips is said in the answer, beside the revision, and
// among the operation's checks, which the window lists; its undo takes the
// words away with the mesh, and a source without any answers an empty list.
TEST(AttachSurface, TheAnswerAndTheChecksSayWhatTheMeshLeftOut) {
    Rig rig;
    const auto path = rig.file("speck.step", bytes_of(square_and_speck_step()));
    const auto answer = rig.call(ops::attach_surface, rig.finish, Json{{"path", path}}.dump());
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const Json body = body_of(answer);
    EXPECT_EQ(body["revision"], rig.revision());
    // The list and its length are asserted before its first entry is taken, so a missing warning
    // fails here with the whole answer shown.
    ASSERT_TRUE(body["warnings"].is_array()) << answer.body;
    ASSERT_EQ(body["warnings"].size(), 1u) << answer.body;
    const std::string warning = body["warnings"][0];
    EXPECT_TRUE(warning.starts_with("line ")) << warning;
    // The number follows from the order in which the STEP text is built. The square takes #1 to
    // #40: 5 records for its plane, 8 for four vertices, 24 for four edges and 3 for loop, bound
    // and face. The speck's origin, two directions and placement are #41 to #44, and its plane is
    // #45.
    EXPECT_TRUE(warning.ends_with("(PLANE #45) has no area and is skipped")) << warning;

    // Picks the messages about the mesh out of all the operation's checks by their opening words,
    // so other issues the operation may have do not disturb the comparison.
    const auto mesh_issues = [&] {
        std::vector<std::string> out;
        for (const auto& issue : rig.finish->issues())
            if (issue.message.starts_with("The surface's mesh: "))
                out.push_back(issue.message);
        return out;
    };
    // The check is the route's warning with a prefix, so the operation keeps the words with its
    // surface and does not form them anew.
    EXPECT_EQ(mesh_issues(), std::vector<std::string>{"The surface's mesh: " + warning});
    rig.undo();
    EXPECT_TRUE(mesh_issues().empty());
    rig.redo();
    EXPECT_EQ(mesh_issues().size(), 1u);

    const auto plain =
        rig.call(ops::attach_surface, rig.roughing,
                 Json{{"content", base64(binary_stl(plate(10, -1)))}, {"format", "stl"}}.dump());
    ASSERT_EQ(plain.status, 200u) << plain.body;
    // An empty array and not null, so a client can go through the warnings without first testing
    // for them.
    EXPECT_EQ(body_of(plain)["warnings"], Json::array());
}

// Sent only a path, as the window sends it, a STEP model is meshed as
// finely as the operation's tolerance needs, whatever its sampling steps;
// a coarser chord sent is taken, and the answer and the checks name what
// it lets the job do to the model.
TEST(AttachSurface, AChordNotSentIsWhatTheOperationNeeds) {
    Rig rig;
    // The steps are set straight on the nodes, without a request. Their values, 0.25 and 1, are
    // there to show that they do not find their way into the chord.
    ASSERT_TRUE(rig.roughing->set_property("sliceStep", PropertyValue::of_double(0.25)));
    ASSERT_TRUE(rig.finish->set_property("sampleStep", PropertyValue::of_double(1.0)));
    const auto path =
        rig.file("square.step",
                 bytes_of(flat_faces_step({{{0, 0, -2}, {10, 0, -2}, {10, 10, -2}, {0, 10, -2}}})));
    // Collects the checks about a mesh coarser than the operation needs. They begin with other
    // words than those about skipped faces, so the two kinds are kept apart.
    const auto coarse_issues = [](const SharedNode& node) {
        std::vector<std::string> out;
        for (const auto& issue : node->issues())
            if (issue.message.starts_with("The surface is meshed within "))
                out.push_back(issue.message);
        return out;
    };
    // Both kinds of surface operation get the same file, and each has its own default chord. The
    // square leaves no face out, so the warnings stay empty and any entry would concern the chord.
    for (const auto& [node, chord] : {std::pair{rig.roughing, op::kRoughingMeshChord},
                                      std::pair{rig.finish, op::kFinishMeshChord}}) {
        const auto answer = rig.call(ops::attach_surface, node, Json{{"path", path}}.dump());
        ASSERT_EQ(answer.status, 200u) << answer.body;
        EXPECT_EQ(body_of(answer)["warnings"], Json::array());
        EXPECT_EQ(rig.surface_of(node).source->chord, chord);
        EXPECT_EQ(rig.surface_of(node).source->format, op::SurfaceFormat::Step);
        EXPECT_TRUE(coarse_issues(node).empty());
    }
    // The depth named at the end is the sum of the two figures before it: 0.5 + 0.005 = 0.505 mm.
    const std::string coarse =
        "The surface is meshed within 0.5 mm of the model, coarser than the 0.005 mm this "
        "operation needs: the finish may cut up to 0.505 mm into the model.";
    // This replaces the surface attached in the loop. The same model and operation gave no warning
    // there, so the one expected here comes from the chord alone.
    const auto answer =
        rig.call(ops::attach_surface, rig.finish, Json{{"path", path}, {"chord", 0.5}}.dump());
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_EQ(body_of(answer)["warnings"], Json::array({coarse}));
    EXPECT_EQ(rig.surface_of(rig.finish).source->chord, 0.5);
    EXPECT_EQ(coarse_issues(rig.finish), std::vector<std::string>{coarse});
}

// ---- the raster ----

TEST(SurfaceRaster, SpacingAndGridFollowTheLargerExtent) {
    // The shape of the grid comes from the bounds passed in, not from the mesh, so one small plate
    // serves for every case, even where the grid reaches far beyond it.
    const lib_mesh::Heightfield mesh(plate(1, 0));
    // The extents given and the grid expected. The step is the larger extent divided by 160 but at
    // least 0.2, and a side has extent / step + 1 samples. For 100 by 50: 100 / 160 = 0.625, 161
    // columns, 50 / 0.625 + 1 = 81 rows. For 10 by 10 the quotient 0.0625 is raised to 0.2, giving
    // 51 each way. An extent of 0 or NaN gives one sample.
    struct Case {
        double width, depth, step;
        int32_t cols, rows;
    };
    for (const Case& c : std::vector<Case>{{100, 50, 0.625, 161, 81},
                                           {10, 10, 0.2, 51, 51},
                                           {32, 1, 0.2, 161, 6},
                                           {0, 10, 0.2, 1, 51},
                                           {160000, 0, 1000, 161, 1},
                                           // A NaN extent gives way to the other.
                                           {std::nan(""), 10, 0.2, 1, 51},
                                           {40, std::nan(""), 0.25, 161, 1}}) {
        // The box starts at -5, so an extent taken from the maximum alone, and not as maximum
        // minus minimum, would give another grid.
        const auto raster =
            ops::sample_surface_raster(mesh, {{-5, -5, 0}, {-5 + c.width, -5 + c.depth, 1}});
        ASSERT_TRUE(raster) << c.width;
        EXPECT_DOUBLE_EQ(raster->step, c.step) << c.width;
        EXPECT_EQ(raster->cols, c.cols) << c.width;
        EXPECT_EQ(raster->rows, c.rows) << c.width;
        EXPECT_EQ(raster->heights.size(), static_cast<size_t>(c.cols * c.rows));
    }
    // Bounds whose max lies more than a step below their min; the width first.
    const auto refused = ops::sample_surface_raster(mesh, {{0, 0, 0}, {-1, -1, 0}});
    // With no extent above 0 the step is its least value, 0.2, and -1 / 0.2 + 1 = -4. The count is
    // refused before any heights are laid out.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "region extent -1 at step 0.2 gives -4 samples");
    // Here the width is valid, 1 / 0.2 + 1 = 6 columns, so the refusal must come from the depth.
    const auto deep = ops::sample_surface_raster(mesh, {{0, 0, 0}, {1, -1, 0}});
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "region extent -1 at step 0.2 gives -4 samples");
}

TEST(GetSurfaceGeometry, RasterOfTheAttachedSurface) {
    Rig rig;
    // No surface yet; nodes of other kinds are no surface operation.
    EXPECT_EQ(rig.call(ops::get_surface_geometry, rig.finish, "").status, 204u);
    // A pocket is answered with 404, while a surface operation that has nothing attached yet gets
    // 204: the client can tell a wrong target from an empty one.
    const auto pocket = rig.call(ops::get_surface_geometry, rig.pocket, "");
    EXPECT_EQ(pocket.status, 404u);
    EXPECT_EQ(
        body_of(pocket),
        (Json{{"code", "not_found"},
              {"message", "operation " + rig.pocket->id().to_string() + " is not a surface op"}}));

    // A lower triangle of a 1 mm square at Z -2: the cells above its
    // diagonal lie outside and are null. translate_z is reported apart.
    auto* surface = op::as_surface_operation(*rig.finish);
    surface->set_translate_z(-3);
    // The triangle rises with y, z = y - 2, and covers the points where y is at most x. This gives
    // the heights expected below.
    const std::vector<lib_mesh::Triangle> half = {{{{0, 0, -2}, {1, 0, -2}, {1, 1, -1}}}};
    // Set directly on the operation, with bounds but no source file, so the test chooses mesh and
    // bounds freely; the route needs no more than these.
    surface->set_surface(std::make_shared<const lib_mesh::Heightfield>(half),
                         {{0, 0, -2}, {1, 1, -1}});
    const auto answer = rig.call(ops::get_surface_geometry, rig.finish, "");
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const Json geometry = body_of(answer);
    std::vector<std::string> keys;
    for (const auto& [key, value] : geometry.items())
        keys.push_back(key);
    // The order of the keys is part of the check, which is why they are gathered in a list and not
    // looked up one by one.
    EXPECT_EQ(keys, (std::vector<std::string>{"min", "max", "step", "rows", "cols", "translate_z",
                                              "z_min", "z_max", "heights"}));
    EXPECT_EQ(geometry["min"], (Json{{"x", 0.0}, {"y", 0.0}, {"z", -2.0}}));
    EXPECT_EQ(geometry["step"], 0.2);
    EXPECT_EQ(geometry["rows"], 6);
    EXPECT_EQ(geometry["cols"], 6);
    // The shift is -3, yet the minimum and the heights still start at -2, so the client has to
    // apply it.
    EXPECT_EQ(geometry["translate_z"], -3.0);
    const Json& heights = geometry["heights"];
    ASSERT_EQ(heights.size(), 6u);
    // The first index is the row along y, the second the column along x, 0.2 mm apart. [5][0] is x
    // 0, y 1 and [3][1] is x 0.2, y 0.6, both with y above x and so null. [1][3] is x 0.6, y 0.2,
    // inside, at 0.2 - 2 = -1.8.
    EXPECT_EQ(heights[0][0], -2.0);
    EXPECT_TRUE(heights[5][0].is_null());
    EXPECT_TRUE(heights[3][1].is_null());
    EXPECT_NEAR(heights[1][3].get<double>(), -1.8, 1e-9);
    EXPECT_EQ(geometry["z_min"], -2.0);
    EXPECT_NEAR(geometry["z_max"].get<double>(), -1.0, 1e-9);

    // A triangle standing on edge covers no cell: every height null, the
    // extremes 0.
    const std::vector<lib_mesh::Triangle> edge = {{{{0, 0, 0}, {4, 0, 0}, {4, 0, 5}}}};
    surface->set_surface(std::make_shared<const lib_mesh::Heightfield>(edge),
                         {{0, 0, 0}, {4, 0, 5}});
    const Json flat = body_of(rig.call(ops::get_surface_geometry, rig.finish, ""));
    // The bounds are 4 mm by 0, so there are 4 / 0.2 + 1 = 21 columns in a single row.
    EXPECT_EQ(flat["rows"], 1);
    EXPECT_EQ(flat["cols"], 21);
    EXPECT_EQ(flat["z_min"], 0.0);
    // The bounds reach up to Z 5, but the extremes are those of the sampled heights. With none
    // sampled, both are given as 0, so the client gets numbers and not null.
    EXPECT_EQ(flat["z_max"], 0.0);
    for (const auto& cell : flat["heights"][0])
        EXPECT_TRUE(cell.is_null());

    // Bounds that give a negative grid: an internal error, captured.
    surface->set_surface(std::make_shared<const lib_mesh::Heightfield>(half),
                         {{0, 0, 0}, {-1, 1, 0}});
    const size_t before = rig.captures->size();
    // The client is told nothing of the cause; the text with the extent and the sample count goes
    // to the exception store only.
    const auto broken = rig.call(ops::get_surface_geometry, rig.finish, "");
    EXPECT_EQ(broken.status, 500u);
    EXPECT_EQ(body_of(broken)["message"], "internal server error");
    ASSERT_EQ(rig.captures->size(), before + 1);
    const auto captured = rig.captures->recent_captures(1, std::nullopt, std::nullopt);
    EXPECT_EQ(captured.front().exception_class, "Error::InvalidState");
    EXPECT_EQ(captured.front().message,
              "invalid argument: region extent -1 at step 0.2 gives -4 samples");
}

// ---- pictures ----

TEST(AttachImage, RefusalsInCheckOrder) {
    Rig rig;
    // As with surfaces, the kind of operation comes before the body: the contour gives the same
    // answer for an empty body and for one that is not JSON.
    expect_refusals(
        rig, ops::attach_image, rig.contour,
        {{"", 422, "operation " + rig.contour->id().to_string() + " does not burn an image"},
         {"{nonsense", 422,
          "operation " + rig.contour->id().to_string() + " does not burn an image"}});
    const std::string image = base64(png(2, 2, 0.0f));
    // No format is asked for here, so the checks go from the body to the Base64 text. The line
    // break is refused at its first character, symbol 13 at offset 4. "QUJ" is one symbol short of
    // a group of four and has no padding, and a single symbol holds only 6 bits, too few for a
    // byte.
    expect_refusals(
        rig, ops::attach_image, rig.raster,
        {
            {"", 400, "invalid or missing JSON body"},
            {"{}", 422, "missing required field: path or content"},
            {R"({"path": "a.png", "content": "x"})", 422,
             "path and content are mutually exclusive"},
            {Json{{"content", image.substr(0, 4) + "\r\n" + image.substr(4)}}.dump(), 422,
             "inline content is not valid base64: Invalid symbol 13, offset 4."},
            {R"({"content": "QUJ"})", 422, "inline content is not valid base64: Invalid padding"},
            {R"({"content": "Q"})", 422,
             "inline content is not valid base64: Invalid input length: 1"},
        });
    EXPECT_EQ(rig.captures->size(), 0u);
}

TEST(AttachImage, UnreadablePicturesAreCaptured) {
    Rig rig;
    const std::vector<server::Header> stale = {{"if-match", "7"}};
    // The content does not decode as a picture the route takes, whatever its .png name promises.
    const auto jpeg = rig.file("photo.png", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'});
    // Empty content counts as unreadable here: it reaches the decoder and is captured. The surface
    // route refuses an empty source beforehand and captures nothing.
    for (const auto& [body, start] : std::vector<std::pair<std::string, std::string>>{
             {R"({"content": ""})",
              "could not read the image: Image data must not be null or empty"},
             {Json{{"content", base64(bytes_of("hello"))}}.dump(),
              "could not read the image: Failed to decode image data"},
             {Json{{"path", jpeg}}.dump(), "could not read the image: Failed to decode image data"},
             {Json{{"path", rig.files.file("none.png").string()}}.dump(),
              "could not read the image: No such file or directory"},
         }) {
        const size_t before = rig.captures->size();
        const auto answer = rig.call(ops::attach_image, rig.raster, body, stale);
        EXPECT_EQ(answer.status, 422u) << answer.body;
        const std::string message = body_of(answer)["message"];
        EXPECT_TRUE(message.starts_with(start)) << message;
        // One capture for each body, checked inside the loop, so a picture that went unrecorded is
        // named by the failure.
        EXPECT_EQ(rig.captures->size(), before + 1) << body;
    }
    EXPECT_EQ(rig.revision(), 0);
    EXPECT_FALSE(rig.raster->as_image_laser()->has_image());
}

TEST(AttachImage, AttachAndUndoGiveBackTheEarlierPicture) {
    Rig rig;
    const std::string op = rig.raster->id().to_string();
    // The dark picture is 2 by 3 and the light one 4 by 1, so one dimension is enough to tell
    // which of them is attached.
    const auto dark = png(2, 3, 0.0f);
    // A path that is no string counts as absent.
    const auto stale =
        rig.call(ops::attach_image, rig.raster, Json{{"path", 5}, {"content", base64(dark)}}.dump(),
                 {{"if-match", "7"}});
    // Unlike the unreadable pictures above, this one decodes, so the request gets as far as the
    // revision and is answered with 409.
    EXPECT_EQ(stale.status, 409u);
    ASSERT_EQ(
        rig.call(ops::attach_image, rig.raster, Json{{"path", 5}, {"content", base64(dark)}}.dump())
            .status,
        200u);
    EXPECT_EQ(rig.only_event("operation.image.changed"),
              (Json{{"operation_id", op}, {"image_attached", true}}));
    ASSERT_TRUE(rig.raster->as_image_laser()->has_image());
    EXPECT_EQ(rig.raster->as_image_laser()->image()->height, 3u);

    const auto light = rig.file("light.png", png(4, 1, 1.0f));
    ASSERT_EQ(rig.call(ops::attach_image, rig.raster, Json{{"path", light}}.dump()).status, 200u);
    EXPECT_EQ(rig.raster->as_image_laser()->image()->width, 4u);
    // Drops the events of the second attachment, so the next one looked at belongs to the undo.
    rig.heard.clear();
    rig.undo();
    // The event tells whether a picture is attached after the step, not whether one was removed:
    // this undo swaps the light picture for the dark one and says true, and the next leaves none
    // and says false.
    EXPECT_EQ(rig.only_event("operation.image.changed")["image_attached"], true);
    EXPECT_EQ(rig.raster->as_image_laser()->image()->width, 2u);
    rig.undo();
    EXPECT_EQ(rig.only_event("operation.image.changed")["image_attached"], false);
    EXPECT_FALSE(rig.raster->as_image_laser()->has_image());
    rig.redo();
    EXPECT_EQ(rig.only_event("operation.image.changed")["image_attached"], true);
    // The operation keeps the file's own bytes and not a new encoding of the pixels, so after undo
    // and redo they still equal what was sent.
    EXPECT_EQ(rig.raster->as_image_laser()->image()->image_data, dark);
    // As the last step, the lock may be held to the end of the test; no further request follows
    // that would have to wait for it.
    std::shared_lock lock(rig.session->write_lock);
    EXPECT_EQ(rig.session->history.undo.front()->description(), "Attach image");
}

}  // namespace
}  // namespace velloran_server::operation_surface_routes_test
