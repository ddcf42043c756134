#pragma once
// Whether each program of a generated job stays inside what the machine can
// reach: its moves in machine coordinates against the travel when both the
// work zero's machine position and the travel are known, else the size of
// its moves against the work area.

#include <optional>
#include <span>
#include <vector>

#include "lib_polygon/bounding_box.hpp"
#include "rid_uri/check/validation_issue.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/setup.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::check {

// One critical "Work area" issue per program that does not fit, in program
// order. In machine coordinates only X and Y are tested against the travel
// (within 1e-6 mm) and Z by the extent of the moves against the work area;
// by extent, each axis whose work-area size is above 0. Only the targets of
// rapid, linear, traverse and arc moves count.
std::vector<ValidationIssue> program_travel_issues(
    std::span<const toolpath::plan::Toolpath> programs, const project::Project& project,
    const std::optional<project::TravelEnvelope>& travel, const project::Vec3& work_area);

// What the programs of a job not yet planned will reach, in work
// coordinates (mm): in X and Y the bounds of what the enabled operations
// cut, each grown by its tool's radius, its leads and its overscan, and
// the work zero the programs start from and return to; in Z from the
// deepest end depth (the stock top at the lowest) up to safe Z.
struct JobReach {
    lib_polygon::BoundingBox box;
    double z_low = 0.0;
    double z_high = 0.0;
};

// Before any job: one critical "Work area" issue when the reach does not
// fit: in X and Y against the travel when the work zero's machine position
// and the travel are known (Z by its extent against the work area's Z),
// else each axis's extent against the work area. Nothing without a reach.
std::vector<ValidationIssue> region_travel_issues(
    const std::optional<JobReach>& reach, const project::Project& project,
    const std::optional<project::TravelEnvelope>& travel, const project::Vec3& work_area);

// The machine's travel in machine coordinates: its envelope; else, for a
// GRBL-family or unset dialect with all three work-area sizes above 0, from
// minus the work area up to 0; else none.
std::optional<project::TravelEnvelope> machine_travel_box(const project::Machine& machine);

}  // namespace rid_uri::check
