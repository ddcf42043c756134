#pragma once
// One place no part of the tool may enter, as planning sees it: a region in
// the work frame with a height range measured from the stock top.

#include <string>

#include "lib_base/uuid.hpp"
#include "lib_polygon/polygon_set.hpp"

namespace rid_uri::toolpath::plan {

struct KeepOutObstacle {
    // The keep-out's name; for a fixture solid the fixture's name, a blank
    // and the solid's name.
    std::string name;
    // Counter-clockwise outer rings and clockwise holes, exact arcs kept.
    lib_polygon::PolygonSet region;
    lib_base::Uuid keep_out_id;
    // Heights of its bottom and top above the stock top (negative below it).
    double z_bottom = 0.0;
    double z_top = 0.0;
};

}  // namespace rid_uri::toolpath::plan
