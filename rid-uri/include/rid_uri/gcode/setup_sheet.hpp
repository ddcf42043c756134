#pragma once
// The setup sheet: the plain-text instructions that go with one exported
// G-code job. It tells the operator what the job is, the machine, material
// and stock, where the zeros and the work offset are, how cutter
// compensation is set, the files in run order with their tools and times,
// fixtures and keep-outs on the bed, the turn procedure of a two-sided job,
// the tools, a table of every step of every file, the laser passes, the
// total time and the export's warnings.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/gcode/exported_programs.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/setup.hpp"

namespace rid_uri::gcode {

// The sheet of one export, every line ending in one line feed. `programs`
// are the exported files in run order (their names without extension),
// `dialect` and `z_datum` those the export was written for. It cannot fail:
// missing data shows as text ("-", an empty name, no description). Names
// and other user texts have their control characters made spaces, so none
// can add or forge a line.
//
// The programs' times are the moves' estimated times on the project's
// machine; a caller that has them already (`estimate_move_times`, one list
// per program, one time per move) passes them as `move_seconds`.
//
// Each read of project state takes the project's lock for that read only;
// no lock is held while the text is written.
std::string write_setup_sheet(const project::Project& project, std::string_view time_stamp,
                              project::GcodeDialect dialect, project::ZDatum z_datum,
                              std::span<const ExportedProgram> programs,
                              std::span<const std::string> warnings,
                              std::span<const std::vector<double>> move_seconds = {});

}  // namespace rid_uri::gcode
