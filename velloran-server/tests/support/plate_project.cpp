/*
 * Builds the plate as a project over the HTTP API, the way a client would: create it, import the
 * drawing, set material and stock, pick tool presets, then add the operations. Responses are
 * checked for their status, while the ids of paths and operations are read from the event stream,
 * so requests and events have to stay in step. Imported paths carry no shape names here, so they
 * are matched to the plate's geometry by length. The first failure ends the build and comes back
 * as text; nothing already created is removed.
 */
#include "plate_project.hpp"

#include <cmath>
#include <map>
#include <optional>
#include <vector>

#ifndef VELLORAN_PLATE_DXF
#error "the plate's builder names its drawing in VELLORAN_PLATE_DXF"
#endif

namespace velloran_server::testing::plate {
namespace {

std::string refusal(const std::string& what, const HttpResponse& answer) {
    return what + " answered " + std::to_string(answer.status) + ": " + answer.body;
}

// The shape a path of that length is in the drawing: every closed boundary
// of the plate has a length of its own, but the six holes.
std::string shape_of(const Plate& plate, double length) {
    // Length does not change when a plate is moved, so a moved plate matches the same drawing. The
    // outline, for example, is 2 * (104 + 64) of straight edges plus a full circle of radius 8,
    // about 386.27 mm.
    if (std::fabs(length - plate.outline.length()) < 1e-6)
        return "Outline";
    for (const Pocket& pocket : plate.pockets) {
        if (std::fabs(length - pocket.outer.length()) < 1e-6)
            return pocket.name;
        for (const Boundary& island : pocket.islands)
            if (std::fabs(length - island.length()) < 1e-6)
                return pocket.name + " island";
    }
    // The holes share one circumference, about 9.97 mm, so length tells that a path is a hole but
    // not which one.
    if (std::fabs(length - std::numbers::pi * Plate::kHoleDiameter) < 1e-6)
        return "Hole";
    // Empty means no match; the caller turns it into an error.
    return "";
}

// A library preset of the tool for the plate's material.
std::expected<std::string, std::string> preset_of(HttpClient& client, const std::string& tool) {
    const auto listed = client.get("/tool_presets?tool_id=" + tool);
    if (listed.status != 200u)
        return std::unexpected(refusal("GET /tool_presets?tool_id=" + tool, listed));
    for (const Json& preset : listed.json()) {
        // The whole text has to equal the material, and the first match in the listed order wins.
        if (preset["properties"].value("materials", "") == kMaterial)
            return preset["id"].get<std::string>();
    }
    return std::unexpected(std::string("no ") + kMaterial + " preset of " + tool + ": " +
                           listed.body);
}

}  // namespace

std::filesystem::path plate_drawing_file() {
    return VELLORAN_PLATE_DXF;
}

std::expected<PlateProject, std::string> build_plate_project(HttpClient& client,
                                                             EventStream& events,
                                                             const Plate& plate,
                                                             PlateOptions options) {
    PlateProject out;
    const auto created = client.post("/projects:new", Json{{"name", "Plate"}});
    if (created.status != 201u)
        return std::unexpected(refusal("newProject", created));
    out.id = created.json()["id"];
    // Subscribed before the import, because the steps below wait for this project's events.
    events.subscribe_project(out.id);
    const std::string project = "/projects/" + out.id;

    // The drawing, where it was drawn; each path known by its length.
    const auto imported =
        client.post(project + "/parts:import-dxf",
                    Json{{"path", plate_drawing_file().string()}, {"preserve_position", true}});
    if (imported.status != 200u)
        return std::unexpected(refusal("importDxf", imported));
    // The response above only confirms the request; the path ids and lengths come from this event.
    const auto part = events.next_of_type("part.imported");
    if (!part)
        return std::unexpected("no part.imported event");
    std::map<std::string, std::string> path_of;
    std::vector<std::string> holes;
    for (const Json& path : (*part)["data"]["paths"]) {
        const std::string shape = shape_of(plate, path["length"].get<double>());
        if (shape.empty())
            return std::unexpected("a path the drawing does not hold: " + path.dump());
        if (shape == "Hole")
            holes.push_back(path["id"]);
        else
            path_of[shape] = path["id"];
    }
    // The 2 stands for the outline and the L pocket's single island: 4 pockets + 2 = 6 named
    // paths, beside 6 holes. A plate with another number of islands needs this sum changed.
    // Passing it also means the at() lookups below find their names.
    if (path_of.size() != plate.pockets.size() + 2 || holes.size() != plate.holes.size())
        return std::unexpected("the drawing imported as other paths: " + (*part)["data"].dump());

    // The material set here is the one preset_of matches, so the presets suit the project's stock.
    for (const auto& [route, body] :
         {std::pair<std::string, Json>{"material", {{"material", kMaterial}}},
          std::pair<std::string, Json>{
              "stock", {{"x", Plate::kStockX}, {"y", Plate::kStockY}, {"z", Plate::kThickness}}}}) {
        const auto set = client.request("PUT", project + "/setup/" + route, body.dump());
        if (set.status != 200u)
            return std::unexpected(refusal("PUT setup/" + route, set));
    }

    auto mill = preset_of(client, kMillTool);
    if (!mill)
        return std::unexpected(mill.error());
    auto drill = preset_of(client, kDrillTool);
    if (!drill)
        return std::unexpected(drill.error());
    out.mill_preset = *mill;
    out.drill_preset = *drill;

    // Posts one operation and waits for its event before returning, so the next call cannot pick
    // up this one's id.
    const auto create = [&](const Json& body) -> std::expected<std::string, std::string> {
        const auto made = client.post(project + "/operations", body);
        if (made.status != 200u)
            return std::unexpected(refusal("createOperation " + body.dump(), made));
        const auto event = events.next_of_type("operation.created");
        if (!event)
            return std::unexpected("no operation.created event for " + body.dump());
        return (*event)["data"]["operation"]["id"].get<std::string>();
    };
    const auto make_outline = [&]() -> std::expected<std::string, std::string> {
        // Depths run negative downwards: a thickness of 8 gives an endDepth of -8, the full depth
        // of the stock.
        Json body = {{"type", "contour"},
                     {"name", "Outline"},
                     {"tool_preset_id", out.mill_preset},
                     {"edge", {{"path_id", path_of.at("Outline")}}},
                     {"properties", {{"endDepth", -Plate::kThickness}, {"side", "OUTSIDE"}}}};
        if (options.tabs)
            body["tabs"] = {{"mode", "Auto"},
                            {"count", Plate::kTabCount},
                            {"width", Plate::kTabWidth},
                            {"height", Plate::kTabHeight}};
        return create(body);
    };
    // Two layers: an empty optional means the outline is not made yet, while an error inside it
    // means the request failed.
    std::optional<std::expected<std::string, std::string>> outline;
    if (options.outline_first)
        outline = make_outline();
    // Checked before the pockets so that a failed outline stops the build at once.
    if (outline && !*outline)
        return std::unexpected(outline->error());
    for (const Pocket& pocket : plate.pockets) {
        Json body = {
            {"type", "pocket"},
            {"name", pocket.name},
            {"tool_preset_id", out.mill_preset},
            {"edge", {{"path_id", path_of.at(pocket.name)}}},
            {"properties", {{"endDepth", pocket.depth}, {"clearingPattern", pocket.pattern}}}};
        // Only the first island is looked up, as its path name carries no index.
        if (!pocket.islands.empty())
            body["islands"] = Json::array({{{"path_id", path_of.at(pocket.name + " island")}}});
        if (auto made = create(body); !made)
            return std::unexpected(made.error());
    }
    // Numbered in the order the import event listed the paths, which need not be the order of
    // plate.holes.
    for (size_t k = 0; k < holes.size(); ++k) {
        auto made = create(
            {{"type", "drill"},
             {"name", "Hole " + std::to_string(k + 1)},
             {"tool_preset_id", out.drill_preset},
             {"edge", {{"path_id", holes[k]}}},
             {"properties",
              {{"endDepth", options.holes_through ? -Plate::kThickness : Plate::kHoleDepth}}}});
        if (!made)
            return std::unexpected(made.error());
    }
    // Still empty unless the outline went first, so it is created exactly once, either before or
    // after the other operations.
    if (!outline)
        outline = make_outline();
    if (!*outline)
        return std::unexpected(outline->error());
    out.outline_operation = **outline;
    return out;
}

}  // namespace velloran_server::testing::plate
