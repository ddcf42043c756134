// The turn procedure of a two-sided job on the setup sheet: the turn and the
// pins, the operator's numbered steps naming each stage's files, and the
// job's error budget.

#include <optional>

#include <fmt/format.h>

#include "rid_uri/gcode/export_support.hpp"
#include "rid_uri/toolpath/plan/program_stage.hpp"
#include "setup_sheet_parts.hpp"

namespace rid_uri::gcode::sheet {
namespace {

using toolpath::plan::ProgramStage;

// Pin holes cut shallower than the board by more than this are drilled
// through by hand (mm).
constexpr double kThroughTolerance = 0.01;

using ProgramList = std::vector<const ExportedProgram*>;

// The numbered steps as they are written; only steps written count.
class TurnSteps {
  public:
    explicit TurnSteps(std::string& out) : out_(out) {}
    void add(std::string_view text) { out_ += fmt::format("  {}. {}\n", ++number_, text); }

  private:
    // Held by reference: steps land in the sheet at once, in order with text written to it
    // directly.
    std::string& out_;
    int number_ = 0;
};

std::string_view turn_text(project::Turn turn) {
    return turn == project::Turn::SideOverSide ? "side over side" : "end for end";
}

// The axis whose direction flips in the turn, so a zeroing error along it doubles.
std::string_view budget_axis(project::Turn turn) {
    return turn == project::Turn::SideOverSide ? "Y" : "X";
}

// Returns pointers into programs, in the given order, so they stay valid just as long as that list
// does.
ProgramList programs_of_stage(std::span<const ExportedProgram> programs, ProgramStage stage) {
    ProgramList out;
    for (const ExportedProgram& program : programs) {
        if (toolpath::plan::program_stage(program.program.pass) == stage) {
            out.push_back(&program);
        }
    }
    return out;
}

std::string join_then(const ProgramList& programs) {
    std::string out;
    for (const ExportedProgram* program : programs) {
        if (!out.empty()) {
            out += ", then ";
        }
        out += one_line(program->name);
    }
    return out;
}

// A stage with no files writes nothing and uses up no step number.
void append_stage_step(TurnSteps& steps, std::string_view label, const ProgramList& programs) {
    if (programs.empty()) {
        return;
    }
    steps.add(fmt::format("{}: run {}.", label, join_then(programs)));
    for (const ExportedProgram* program : programs) {
        // One ring check covers the stage: the return stops a second laser file from repeating it.
        if (program->tool_type == tool::ToolClass::Laser) {
            steps.add(
                "At the stop, check each ring sits evenly round its pin hole. If one is off, "
                "re-zero the laser and restart the program: nothing but the rings has been "
                "burned.");
            return;
        }
    }
}

// The lowest target Z of the programs' moves that have a position, tool
// changes included; 0 at the highest.
double pin_hole_depth(const ProgramList& programs) {
    // Starting at 0 makes moves above zero and an empty list both give 0. Targets at 5, -3 and -12
    // give -12.
    double lowest = 0.0;
    for (const ExportedProgram* program : programs) {
        for (const toolpath::plan::ToolMove& move : program->program.moves) {
            if (toolpath::plan::is_positional(move.type) && move.target.z < lowest) {
                lowest = move.target.z;
            }
        }
    }
    return lowest;
}

}  // namespace

void write_turn_steps(std::string& out, const project::TwoSided& two_sided, double stock_z,
                      std::span<const ExportedProgram> programs) {
    const std::string hole = format_round2(two_sided.hole_diameter);
    out += fmt::format("\nTwo-sided: turned {} on pins at X{} Y{} and X{} Y{}, holes Ø{} mm\n",
                       turn_text(two_sided.turn), format_round2(two_sided.pins[0].x),
                       format_round2(two_sided.pins[0].y), format_round2(two_sided.pins[1].x),
                       format_round2(two_sided.pins[1].y), hole);
    out += "Turn steps:\n";
    TurnSteps steps(out);
    // A pitch of 0 or less drops this step, and the numbering closes up: with no pin files either,
    // seating the board is step 1.
    if (two_sided.pitch > 0.0) {
        steps.add(fmt::format(
            "Once per machine: drill the spoilboard row of Ø{} mm holes {} mm apart. Never drill "
            "into it again.",
            hole, format_round2(two_sided.pitch)));
    }
    const ProgramList pins = programs_of_stage(programs, ProgramStage::Pins);
    if (!pins.empty()) {
        steps.add(fmt::format(
            "Pin holes: lay the board front up anywhere on the bed, zero X/Y on its bottom-left "
            "corner and Z on its top, and run {}.",
            join_then(pins)));
        const double depth = pin_hole_depth(pins);
        // depth is negative below the board top, where Z is zeroed, so the sum is the material
        // left under the holes. A 12 mm board with holes to -10 leaves 2 and gets the step; holes
        // to -12 leave 0 and do not.
        if (stock_z + depth > kThroughTolerance) {
            // 0.0 - depth gives plain zero for a depth of 0, where negating it would give minus
            // zero.
            steps.add(fmt::format(
                "The holes go {} mm deep, short of the {} mm board: drill them through by hand.",
                format_round2(0.0 - depth), format_round2(stock_z)));
        }
    }
    // Written whatever files there are: the front, back and cut steps all rely on the board
    // sitting on the pins.
    steps.add(
        "Seat the board: put dowels in the two spoilboard holes the pins match and seat the "
        "board front up on them, the same way round as when its holes were cut, and clamp it.");
    steps.add(
        "Zero X/Y on the board's bottom-left corner, and Z as the Z datum asks. The corner need "
        "only be found the same way each time: the pin holes were cut from it too.");
    append_stage_step(steps, "Front", programs_of_stage(programs, ProgramStage::Front));
    // X and Y keep the corner zero set earlier, which is why losing it means going front up again
    // to find that corner.
    steps.add(fmt::format(
        "Turn the board {} onto the same pins and clamp it. Do not re-zero X or Y; re-zero Z only "
        "if the Z datum asks. If the zero was lost, seat the board front up again, zero the "
        "corner, then turn it.",
        turn_text(two_sided.turn)));
    append_stage_step(steps, "Back", programs_of_stage(programs, ProgramStage::Back));
    const ProgramList cut = programs_of_stage(programs, ProgramStage::Cut);
    // The turn back is tied to the cut files, so a job without them ends after the back.
    if (!cut.empty()) {
        steps.add("Turn the board back front up onto the pins and clamp it. Keep X and Y.");
        append_stage_step(steps, "Cut", cut);
    }
    // The turn reverses an error's direction, so it counts once on each side: 0.2 mm off puts the
    // front 0.2 from the cut and the back 0.4 from the front.
    out += fmt::format(
        "Error budget: a tool zeroed d off the router's zero in {} lands the front d off the cut "
        "and the back 2d off the front across the turn. The rings show d before it doubles.\n",
        budget_axis(two_sided.turn));
}

}  // namespace rid_uri::gcode::sheet
