#pragma once
// How the geometry records are filled from the live engine: the `PathDto`
// of a path (through its dogbone layer), the records of a part's path map,
// and the `PartDto` of a part down its chain of modifier layers. Each reads
// the objects through their own accessors and locks; none fails.

#include <optional>
#include <vector>

#include "rid_uri/part/part.hpp"
#include "rid_uri/part/part_modifier.hpp"
#include "rid_uri/part/path_group.hpp"
#include "rid_uri/path/path.hpp"
#include "velloran_server/records/part_record.hpp"

namespace velloran_server::records {

// The record of a path; a dogbone layer carries its values and the record
// of the path it wraps as `base` (same id).
records::PathDto path_dto(const rid_uri::path::Path& path);
// One record per path, in the map's (id) order.
std::vector<records::PathDto> path_dtos(const rid_uri::part::PathMap& paths);

// The record of one modifier layer: a transform with its four numbers, a
// flip with its axis, both with their pivot.
records::PartModifierDto part_modifier_dto(const rid_uri::part::ModifierView& layer);
records::PathGroupDto path_group_dto(const rid_uri::part::PathGroup& group);

// The record of a part at its outermost layer with the given import source;
// the layers below it nest as `base`, each without a source.
records::PartDto part_record(const rid_uri::part::Part& part,
                             std::optional<records::PartSourceDto> source);

}  // namespace velloran_server::records
