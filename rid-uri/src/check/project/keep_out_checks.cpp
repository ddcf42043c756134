/*
 * Collects the critical issues that keep-outs raise, in two stages. The project is examined first:
 * keep-outs, machine fixtures and the locating vise that cannot be placed or turned into a shape.
 * Then the intrusions that planning recorded in the toolpaths are merged by operation and
 * keep-out, and each merged group becomes one issue with a place and a count.
 */
#include "rid_uri/check/project/keep_out_checks.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "rid_uri/check/project/place_key.hpp"
#include "rid_uri/check/project/place_text.hpp"
#include "rid_uri/project/keep_out_obstacles.hpp"

namespace rid_uri::check {
namespace {

using toolpath::plan::KeepOutIntrusion;

constexpr const char* kSource = "Keep-outs";

void definition_issues(const project::Project& project, std::vector<ValidationIssue>& out) {
    const bool zero_known = project.machine_position().has_value();
    for (const project::KeepOut& keep_out : project.keep_outs()) {
        if (keep_out.frame == project::Frame::Machine && !zero_known) {
            out.push_back(
                ValidationIssue::create(Severity::Critical, kSource,
                                        fmt::format("Keep-out {} is placed from the machine's "
                                                    "zero, and where the work zero is on the "
                                                    "machine is not known",
                                                    keep_out.name))
                    .with_suggestion("Set the work zero's machine position, or place the keep-out "
                                     "from the work zero"));
            // Without the work zero's machine position the shape cannot be placed, so the polygon
            // is not tried and the keep-out gets one issue, not two.
            continue;
        }
        const CamResult<lib_polygon::PolygonSet> polygon =
            project::keep_out_polygon(project, keep_out);
        // The polygon is built only to learn whether it can be; its error text goes into the
        // message and the shape itself is dropped.
        if (!polygon) {
            out.push_back(
                ValidationIssue::create(Severity::Critical, kSource,
                                        fmt::format("Keep-out {} is not kept out: {}",
                                                    keep_out.name, polygon.error().to_string()))
                    .with_suggestion("Give it a closed path, or draw it as a rectangle or circle"));
        }
    }
}

void fixture_issues(const project::Project& project, std::vector<ValidationIssue>& out) {
    // Fixtures are mounted in machine coordinates, so a known work zero places them all and
    // nothing is reported. Otherwise each fixture of the machine gets its own issue.
    if (project.work_zero_machine_position(std::nullopt)) {
        return;
    }
    const project::SharedMachine machine = project.machine();
    if (machine == nullptr) {
        return;
    }
    for (const project::Fixture& fixture : machine->fixtures) {
        out.push_back(
            ValidationIssue::create(Severity::Critical, kSource,
                                    fmt::format("Fixture {} is mounted on the machine, and where "
                                                "the work zero is on the machine is not known",
                                                fixture.definition.name))
                .with_suggestion("Set the work zero's machine position, or hold the stock in a "
                                 "machine vise"));
    }
}

void vise_issues(const project::Project& project, std::vector<ValidationIssue>& out) {
    // Reports only a vise that is chosen but does not resolve to a usable fixture; a project that
    // names no vise passes.
    if (!project.located_by() || project.locating_fixture()) {
        return;
    }
    out.push_back(ValidationIssue::create(Severity::Critical, kSource,
                                          "The stock is held in a vise that is not on the "
                                          "machine, not a vise, or turned from square")
                      .with_suggestion("Choose a vise mounted square on the machine, or set no "
                                       "vise"));
}

void entry_issues(const project::Project& project,
                  std::span<const toolpath::plan::Toolpath> programs,
                  std::vector<ValidationIssue>& out) {
    // Shared by all programs, so an operation that enters the same keep-out in several of them
    // still yields one issue.
    FirstPlaces<KeepOutIntrusion> places;
    for (const toolpath::plan::Toolpath& program : programs) {
        for (const KeepOutIntrusion& entry : program.keep_out_intrusions) {
            PlaceKey key{entry.has_operation_id != 0, {}, entry.keep_out_id};
            // The operation id is copied only when the entry says it has one. Otherwise the key
            // keeps its empty operation, and entries without an operation group by keep-out alone.
            if (key.has_operation) {
                key.operation = entry.operation_id;
            }
            places.add(key, entry);
        }
    }
    if (places.size() == 0) {
        return;
    }
    const double safe_z = project.safe_z();
    const double thickness = project.stock_thickness();
    // Keep-outs edited since the job was generated are looked up by id in
    // the current list; a deleted one cannot be travelled over.
    const std::vector<project::KeepOut> keep_outs = project.keep_outs();
    places.for_each([&](const KeepOutIntrusion& entry, std::size_t count) {
        // Stays false when the id is no longer in the list, which leads to the advice to move the
        // cut or the keep-out.
        bool raise = false;
        for (const project::KeepOut& keep_out : keep_outs) {
            if (keep_out.id.bytes() == entry.keep_out_id) {
                // Taking off the stock thickness brings the keep-out's top to the level safe Z is
                // measured from. With a top of 30 and stock of 18 the top lies at 12: a safe Z of
                // 10 gives the advice to raise it, while at 15 travel already passes above, so the
                // cut itself must be what enters. A top level with safe Z counts as too high.
                raise = keep_out.top - thickness >= safe_z;
                break;
            }
        }
        out.push_back(
            ValidationIssue::create(
                Severity::Critical, entry.operation_name.value_or(kSource),
                fmt::format("The tool enters keep-out {} at {}{}", entry.keep_out_name,
                            position_text(entry.position), more_places_text(count)))
                .with_suggestion(raise ? "Raise safe Z above the keep-out, so the tool travels "
                                         "over it"
                                       : "Move the cut clear of the keep-out, or move the "
                                         "keep-out"));
    });
}

}  // namespace

// The first three checks read only the project, so they report even when no programs are given.
std::vector<ValidationIssue> keep_out_issues(const project::Project& project,
                                             std::span<const toolpath::plan::Toolpath> programs) {
    std::vector<ValidationIssue> out;
    definition_issues(project, out);
    fixture_issues(project, out);
    vise_issues(project, out);
    entry_issues(project, programs, out);
    return out;
}

}  // namespace rid_uri::check
