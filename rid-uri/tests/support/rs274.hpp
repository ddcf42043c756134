#pragma once
// LinuxCNC's stand-alone G-code interpreter as a judge of exported
// programs. The set-up script unpacks the controller's package into the
// build tree (VELLORAN_LINUXCNC_DIR) without installing it; rs274 runs from
// there without a shell, with HOME a folder of the caller, the package's
// libraries on LD_LIBRARY_PATH and a tool table of the tools the program
// uses, and writes the canonical machining calls it would make. No
// GoogleTest here: the tests turn a verdict into their failures.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rid_uri::test_support {

// One line of the interpreter's tool table.
struct Rs274Tool {
    int number = 0;
    double diameter = 0.0;
};

// A motion the interpreter commands, in the program's millimetres.
struct CanonMove {
    enum class Kind { Traverse, Feed, Arc };
    Kind kind = Kind::Feed;
    // The program line (from 1) whose block made it.
    size_t line = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    // Arcs, in the XY plane: the centre, and the turn: its sign the
    // direction (positive counter-clockwise), 1 for less than a full turn.
    double cx = 0.0;
    double cy = 0.0;
    int rotation = 0;
    // The tool the last tool change put in the spindle.
    std::optional<int> tool;
};

struct Rs274Verdict {
    // The interpreter ran the program to its end and said nothing but
    // "executing".
    bool accepted = false;
    // When not: rs274's own lines (its message, then the block it stopped
    // at) and its exit status.
    std::string message;
    // The program line it stopped at, when it said.
    std::optional<size_t> line;
    // Every motion in order (when asked for and accepted).
    std::vector<CanonMove> moves;
    // A canonical call the reader does not follow (another plane, other
    // units), which makes `moves` unfit to judge.
    std::optional<std::string> unreadable;
};

// The unpacked rs274, or a message naming the missing file and the way to
// get it.
std::expected<std::filesystem::path, std::string> rs274_program();

// Runs rs274 on the program `lines` (written under `work_dir` as
// `name`.ngc) with a tool table of `tools`. The program is judged as
// written; with `moves` it is read a second time with each block numbered
// by its line, which is where the canonical moves and, on a refusal, the
// line number come from.
std::expected<Rs274Verdict, std::string> run_rs274(const std::vector<std::string>& lines,
                                                   const std::string& name,
                                                   std::span<const Rs274Tool> tools,
                                                   const std::filesystem::path& work_dir,
                                                   bool moves);

// A GRBL program with its settings lines ("$32=0", not G-code) blanked, so
// that every other line keeps its number.
std::vector<std::string> without_settings_lines(const std::vector<std::string>& lines);

// The tool numbers a program's T words name (comments passed over), each
// once, in order of appearance.
std::vector<int> tool_numbers(const std::vector<std::string>& lines);

// The canonical moves of an interpreter's output (its calls, one a line,
// each after its counter and its N word).
Rs274Verdict read_canonical_moves(const std::string& canon);

}  // namespace rid_uri::test_support
