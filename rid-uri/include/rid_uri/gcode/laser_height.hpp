#pragma once
// A laser on a machine without Z travel burns at the one height it stands
// at: its cuts are planned flat and its program writes no Z word.

#include "rid_uri/project/machine.hpp"

namespace rid_uri::gcode {

// Whether the machine moves in Z: a work area of known width and depth with
// no height does not (an area of no known size says nothing).
inline bool has_z_travel(const project::Machine& machine) {
    const project::Vec3& area = machine.work_area;
    return !(area.x > 0.0 && area.y > 0.0) || area.z > 0.0;
}

}  // namespace rid_uri::gcode
