#pragma once
// The plate of tests/data/plate.dxf made into a project through the routes
// as a client makes it: a new project, the drawing imported by path where it
// was drawn, the material and the stock set, and its operations with the
// library's presets for that material (pockets cleared OFFSET and SPIRAL,
// the island pocket among them, the slot, the holes drilled and the outline
// cut free from outside on tabs). Shared by the end-to-end test and the
// toolpath-job benchmark. No GoogleTest here: a refusal comes back as the
// text of the answer that refused.

#include <expected>
#include <filesystem>
#include <string>

#include "plate_drawing.hpp"
#include "test_client.hpp"

namespace velloran_server::testing::plate {

// The shipped flat end mill of 6.35 mm and drill of 3.175 mm, and the
// material whose presets of theirs cut the plate.
inline constexpr const char* kMillTool = "d0000003-0000-0000-0000-000000000001";
inline constexpr const char* kDrillTool = "d0000003-0000-0000-0000-00000000000a";
inline constexpr const char* kMaterial = "Aluminum 6061";

// The drawing.
std::filesystem::path plate_drawing_file();

struct PlateProject {
    std::string id;
    std::string mill_preset;
    std::string drill_preset;
    std::string outline_operation;
};

// How the plate is machined: as usual, the holes drilled to their depth
// and the outline last and on tabs; or the outline first in the tree, cut
// free on no tabs, the holes drilled through.
struct PlateOptions {
    bool outline_first = false;
    bool tabs = true;
    bool holes_through = false;
};

// Builds the project; `events` is subscribed to it and its events up to the
// last operation's creation are taken.
std::expected<PlateProject, std::string> build_plate_project(HttpClient& client,
                                                             EventStream& events,
                                                             const Plate& plate,
                                                             PlateOptions options = {});

}  // namespace velloran_server::testing::plate
