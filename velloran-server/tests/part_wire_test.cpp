// The one declaration of the geometry records (a part with its source,
// modifier layer, pivot, bounding box and path groups, a path with its
// dogbone layer, the undo state) against the API document served at
// /openapi.json and against the keys the server's writers put out.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "velloran_server/records/part_record.hpp"
#include "velloran_server/records/setup_record.hpp"
#include "velloran_wire/part.hpp"
#include "wire_document.hpp"

namespace velloran_server::part_wire_test {
namespace {

namespace wire = velloran_wire;
using Json = nlohmann::ordered_json;
using Infos = std::vector<wire::FieldInfo>;
using namespace records;

using testing::wire_document::expect_described;
using testing::wire_document::expect_members;
using testing::wire_document::infos;
using testing::wire_document::keys;
using testing::wire_document::names;
using testing::wire_document::schemas;

TEST(PartWire, TheDocumentDescribesTheDeclaredRecords) {
    expect_members("Part", infos(wire::part_fields<PartDto>()));
    expect_members("PartModifier", infos(wire::part_modifier_fields<PartModifierDto>()));
    expect_members("Pivot", infos(wire::pivot_fields<PivotDto>()));
    expect_members("BoundingBox", infos(wire::bounding_box_fields<BoundingBoxDto>()));
    expect_members("PathGroup", infos(wire::path_group_fields<PathGroupDto>()));
    expect_members("Path", infos(wire::path_fields<PathDto>()));
    expect_members("PathModifier", infos(wire::path_modifier_fields<PathModifierDto>()));
    expect_members("UndoState", infos(wire::undo_state_fields<UndoStateDto>()));
    // The part's source is an object of its own inside the part's schema.
    const Json& source = schemas().at("Part").at("properties").at("source");
    EXPECT_EQ(keys(source.at("properties")),
              names(infos(wire::part_source_fields<PartSourceDto>())));
}

TEST(PartWire, TheWritersPutOutTheDeclaredKeysTheRecordCarries) {
    PartDto bare;
    bare.source = PartSourceDto{"dxf", std::nullopt};
    bare.bbox = BoundingBoxDto{};
    bare.path_groups = {PathGroupDto{"g", "G", {}, {}}};
    const Json written = part_to_value(bare);
    EXPECT_EQ(keys(written), names(infos(wire::part_fields<PartDto>())));
    EXPECT_EQ(keys(written.at("source")), names(infos(wire::part_source_fields<PartSourceDto>())));
    EXPECT_EQ(keys(written.at("bbox")), names(infos(wire::bounding_box_fields<BoundingBoxDto>())));
    EXPECT_EQ(keys(written.at("path_groups").at(0)),
              names(infos(wire::path_group_fields<PathGroupDto>())));
    EXPECT_EQ(keys(pivot_to_value(PivotDto{})), names(infos(wire::pivot_fields<PivotDto>())));

    // A layer writes the keys it carries, in the declared order.
    PartDto moved = bare;
    PartModifierDto modifier;
    modifier.label = "Move";
    modifier.translate_y = 2.0;
    modifier.pivot = PivotDto{PivotAnchor::Center, 1.0, 2.0};
    moved.modifier = modifier;
    moved.base = std::make_shared<PartDto>(bare);
    const Json layer = part_to_value(moved);
    EXPECT_EQ(keys(layer.at("modifier")),
              (std::vector<std::string>{"type", "label", "enabled", "translate_y", "pivot"}));
    EXPECT_EQ(keys(layer.at("base")), names(infos(wire::part_fields<PartDto>())));

    PathDto path;
    path.closed = true;
    path.direction = PathDirection::Cw;
    path.modifier = PathModifierDto{};
    path.base = std::make_shared<PathDto>();
    const Json path_written = path_to_value(path);
    EXPECT_EQ(keys(path_written), names(infos(wire::path_fields<PathDto>())));
    EXPECT_EQ(keys(path_written.at("modifier")),
              names(infos(wire::path_modifier_fields<PathModifierDto>())));
    EXPECT_EQ(path_written.at("attributes"), Json::object());
    EXPECT_EQ(path_written.at("base").at("direction"), nullptr);
}

}  // namespace
}  // namespace velloran_server::part_wire_test
