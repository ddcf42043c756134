// The catalogue of operation kinds, and surfaces and pictures attached to
// operations, as a client meets them: the built server run alone, called
// over HTTP, its events read from /v1/events.

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_content.hpp"
#include "lib_mesh/vec3.hpp"
#include "rid_uri/operation/laser/image_encode.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::operation_surfaces_api_test {
namespace {

using velloran_server::testing::base64;
using velloran_server::testing::EventStream;
using velloran_server::testing::Json;

// A binary STL of a 100 × 50 mm plate at Z -1, two triangles.
std::vector<uint8_t> plate_stl() {
    // The two triangles share the diagonal from (0, 0) to (100, 50) and together cover the whole
    // rectangle. Their corners run counter-clockwise seen from above.
    const std::vector<lib_mesh::Triangle> triangles = {
        {{{0, 0, -1}, {100, 0, -1}, {100, 50, -1}}},
        {{{0, 0, -1}, {100, 50, -1}, {0, 50, -1}}},
    };
    return velloran_server::testing::binary_stl(triangles);
}

// Encoded with the engine's own encoder, so the upload is a picture in the format that the engine
// itself writes.
std::vector<uint8_t> grey_png() {
    rid_uri::operation::EngravingImage image;
    image.width = 3;
    image.height = 2;
    // One value per pixel: 3 × 2 = 6. This count must follow the width and height above.
    image.pixels.assign(6, 0.25f);
    auto encoded = rid_uri::operation::encode_operation_image(image);
    EXPECT_TRUE(encoded);
    // A failed encoding is recorded by the EXPECT and gives an empty picture, so that the missing
    // result is not read.
    return encoded ? *encoded : std::vector<uint8_t>{};
}

// Each test works in a new project of its own, with a stream that has followed the project since
// before its first operation.
class SurfacesApi : public velloran_server::testing::ServerTest {
  protected:
    // The order is fixed: the subscription needs the project's id, and create() needs the
    // subscription, since it learns the id of an operation from the event. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override {
        ServerTest::SetUp();
        const auto created = client_->post("/projects:new", Json{{"name", "Surfaces"}});
        ASSERT_EQ(created.status, 201u) << created.body;
        id_ = created.json()["id"];
        stream_ = std::make_unique<EventStream>(server_->port());
        stream_->subscribe_project(id_);
    }
    void TearDown() override {
        stream_.reset();
        ServerTest::TearDown();
    }

    // The id of a new operation of that type, from its event.
    std::string create(const std::string& type) {
        // The event is read from the shared stream, so a call also uses up whatever came before
        // its `operation.created`. On failure the result is an empty id.
        const auto created = client_->post(operations(), Json{{"type", type}});
        EXPECT_EQ(created.status, 200u) << created.body;
        const auto event = stream_->next_of_type("operation.created");
        EXPECT_TRUE(event);
        return event ? (*event)["data"]["operation"]["id"].get<std::string>() : std::string();
    }
    std::string operations() const { return "/projects/" + id_ + "/operations"; }
    int64_t revision() {
        const auto listed = client_->get(operations());
        EXPECT_EQ(listed.status, 200u) << listed.body;
        // The revision comes from a header of the list. The default of "-1" gives std::stoll a
        // number to read when the header is absent.
        return std::stoll(listed.header("X-Project-Revision").value_or("-1"));
    }

    std::unique_ptr<EventStream> stream_;
    std::string id_;
};

TEST_F(SurfacesApi, CatalogueOfOperationKinds) {
    // The id names no open project: the catalogue does not look at it.
    const auto answer = client_->get("/projects/no-such-project/operations/types");
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    const Json list = answer.json();
    // The count and both ends of the list are pinned, so a kind added, removed or moved to an end
    // shows up here.
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front()["type"], "pocket");
    EXPECT_EQ(list.back()["type"], "pin_check");
    for (const Json& entry : list) {
        // One comparison states the rule for both cases: `pause` must not support a selector, and
        // each other kind must.
        EXPECT_EQ(entry["capabilities"]["supports_selector"], entry["type"] != "pause")
            << entry["type"];
        EXPECT_TRUE(entry["required_properties"].is_array());
        EXPECT_TRUE(entry["optional_properties"].is_array());
    }
    // The same bytes for a real project as for the name that matches none.
    EXPECT_EQ(client_->get(operations() + "/types").body, answer.body);
}

TEST_F(SurfacesApi, SurfaceAndPictureAttachedOverHttp) {
    const std::string finish = create("surface_finish");
    const std::string raster = create("laser_raster");
    const std::string contour = create("contour");
    // Clears what the three creations left on the stream, so that the events read next belong to
    // the attachments.
    stream_->drain();

    // A new surface finish has no surface to show.
    EXPECT_EQ(client_->get(operations() + "/" + finish + "/surface/geometry").status, 204u);
    const auto attached = client_->post(operations() + "/" + finish + "/surface",
                                        Json{{"content", base64(plate_stl())}, {"format", "stl"}});
    ASSERT_EQ(attached.status, 200u) << attached.body;
    const auto surface = stream_->next_of_type("operation.surface.changed");
    ASSERT_TRUE(surface);
    // The whole data object is compared, so the event tells that a surface is attached without
    // carrying the surface itself.
    EXPECT_EQ((*surface)["data"], (Json{{"operation_id", finish}, {"surface_attached", true}}));
    const auto geometry = client_->get(operations() + "/" + finish + "/surface/geometry");
    ASSERT_EQ(geometry.status, 200u) << geometry.body;
    const Json raster_answer = geometry.json();
    // The grid has samples on both edges of the plate: 100 / 0.625 = 160 steps give 161 columns,
    // and 50 / 0.625 = 80 steps give 81 rows.
    EXPECT_EQ(raster_answer["step"], 0.625);
    EXPECT_EQ(raster_answer["cols"], 161);
    EXPECT_EQ(raster_answer["rows"], 81);
    EXPECT_EQ(raster_answer["z_min"], -1.0);
    // Row 40 and column 80 are the middle of the grid, at x = 80 × 0.625 = 50 and y = 40 × 0.625 =
    // 25. That point lies on the diagonal shared by the two triangles, so the seam must not leave
    // a hole.
    EXPECT_EQ(raster_answer["heights"][40][80], -1.0);
    const auto record = client_->get(operations() + "/" + finish);
    EXPECT_EQ(record.json()["surface_attached"], true);

    const auto image = client_->post(operations() + "/" + raster + "/image",
                                     Json{{"content", base64(grey_png())}});
    ASSERT_EQ(image.status, 200u) << image.body;
    const auto picture = stream_->next_of_type("operation.image.changed");
    ASSERT_TRUE(picture);
    EXPECT_EQ((*picture)["data"], (Json{{"operation_id", raster}, {"image_attached", true}}));
    EXPECT_EQ(client_->get(operations() + "/" + raster).json()["image_attached"], true);

    // A contour burns no picture, whatever the body.
    const auto refused = client_->request("POST", operations() + "/" + contour + "/image", "");
    // An empty body would be 400 if it were parsed first. The 422 shows that the kind of the
    // operation is checked before the body.
    EXPECT_EQ(refused.status, 422u);
    EXPECT_EQ(refused.json()["message"], "operation " + contour + " does not burn an image");
}

TEST_F(SurfacesApi, RefusalsLeaveTheRevision) {
    const std::string finish = create("surface_finish");
    const std::string raster = create("laser_raster");
    const std::string pocket = create("pocket");
    // Read after the three creations, so that just the refused requests lie between this value and
    // the last check.
    const int64_t start = revision();
    const std::string surface = operations() + "/" + finish + "/surface";
    const std::string image = operations() + "/" + raster + "/image";
    // A path inside the server's own HOME at which the test creates no file.
    const std::string missing = (server_->home() / "missing.stl").string();
    struct Case {
        std::string target;
        std::string body;
        unsigned status;
        std::string message;
    };
    // Several bodies carry two mistakes to pin which is reported: a wrong kind of operation before
    // an empty body, and a chord of 0 before content that is too short. Inside the raw strings, \n
    // is a JSON escape, so the decoded text has a newline, character 10, at offset 2, as the
    // message says.
    const std::vector<Case> cases = {
        {operations() + "/" + pocket + "/surface", "", 422,
         "operation " + pocket + " is not a surface machining operation"},
        {surface, "not json", 400, "invalid or missing JSON body"},
        {surface, "{}", 422, "missing required field: path or content"},
        {surface, R"({"path": "a.stl", "content": "QUJD"})", 422,
         "path and content are mutually exclusive"},
        {surface, R"({"content": "QUJD", "format": "obj"})", 422,
         "unknown or missing surface format (expected step or stl)"},
        {surface, R"({"content": "x", "format": "step", "chord": 0})", 422,
         "chord must be positive for STEP, got 0"},
        {surface, R"({"content": "QU\nJD", "format": "stl"})", 422,
         "inline content is not valid base64: Invalid symbol 10, offset 2."},
        {surface, R"({"content": "", "format": "step"})", 422, "surface source is empty"},
        {surface, Json{{"path", missing}}.dump(), 422,
         "could not read the surface source: No such file or directory"},
        {image, R"({"content": "QUJD"})", 422,
         "could not read the image: Failed to decode image data: not a PNG file; only PNG "
         "pictures are read: save it as PNG in an image editor, or convert it (for example "
         "`convert picture.jpg picture.png` with ImageMagick), and attach the PNG"},
        {image, R"({"content": "/9j/4AAQSkZJRg=="})", 422,
         "could not read the image: Failed to decode image data: a JPEG picture; only PNG "
         "pictures are read: save it as PNG in an image editor, or convert it (for example "
         "`convert picture.jpg picture.png` with ImageMagick), and attach the PNG"},
        {image, R"({"content": "QU\nJD"})", 422,
         "inline content is not valid base64: Invalid symbol 10, offset 2."},
    };
    for (const Case& c : cases) {
        // Names the body in the output of a failure, because many cases share one target.
        SCOPED_TRACE(c.body);
        const auto answer = client_->request("POST", c.target, c.body);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.json()["message"], c.message);
    }
    // The transport refuses a body over 32 MiB before the route reads it.
    std::string huge = R"({"format":"stl","content":")";
    // 33u << 20 is 33 × 1,048,576 = 34,603,008 characters. The text around them keeps the body
    // valid JSON, so its size alone is at fault.
    huge.append(33u << 20, 'A');
    huge += R"("})";
    EXPECT_EQ(client_->request("POST", surface, std::move(huge)).status, 413u);
    // Covers the whole table and the oversized body with one reading.
    EXPECT_EQ(revision(), start);
}

}  // namespace
}  // namespace velloran::operation_surfaces_api_test
