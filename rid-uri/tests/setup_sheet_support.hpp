/*
 * Builds toolpaths by hand for the setup sheet tests, has the sheet written and picks its text
 * apart. ProgramBuilder collects moves and the spans over them, exported wraps the result as a
 * file, and sheet_of passes such files with a project to write_setup_sheet. The readers below all
 * split the sheet with lines_of, so they compare whole lines without their line ends. The defaults
 * in step_of, machine_named and project_on show up in the expected texts, so changing one changes
 * what many tests expect.
 */
#pragma once
// Programs built move by move for the setup sheet tests, and reading the
// sheet back as lines.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "rid_uri/gcode/exported_programs.hpp"
#include "rid_uri/gcode/setup_sheet.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::gcode::sheet_test {

using toolpath::plan::GroupSpan;
using toolpath::plan::MoveType;
using toolpath::plan::ToolMove;
using toolpath::plan::Toolpath;

// A program made one step at a time; every step's span covers the moves it
// adds.
class ProgramBuilder {
  public:
    explicit ProgramBuilder(uint8_t kind = 0, std::optional<uint8_t> pass = std::nullopt) {
        program_.kind = kind;
        program_.pass = pass;
    }

    // Adds a move without a span. The change belongs to no step, and the next span begins after
    // it.
    ProgramBuilder& tool_change(uint32_t number, std::optional<std::string> label = std::nullopt) {
        ToolMove m;
        m.type = MoveType::ToolChange;
        m.number = number;
        m.comment = std::move(label);
        program_.moves.push_back(m);
        return *this;
    }

    // A plunge to `z` at the plunge feed and a 10 mm line at the feed.
    ProgramBuilder& cut(GroupSpan span, double z) {
        // The span is a half-open range of move indexes: first_move is taken before the moves are
        // added and end_move after them. In an empty program, cut covers 0 up to but not including
        // 3. The span is a copy, so a caller can pass the same one again.
        span.first_move = program_.moves.size();
        add(MoveType::Rapid, {0, 0, 5}, 0);
        add(MoveType::Linear, {0, 0, z}, span.v_feed_rate);
        add(MoveType::Linear, {10, 0, z}, span.h_feed_rate);
        span.end_move = program_.moves.size();
        program_.group_spans.push_back(std::move(span));
        return *this;
    }

    // A step that only waits: its time is the dwell's.
    ProgramBuilder& dwell(GroupSpan span, int64_t ms) {
        span.first_move = program_.moves.size();
        ToolMove m;
        m.type = MoveType::Dwell;
        m.dwell_time_ms = ms;
        program_.moves.push_back(m);
        span.end_move = program_.moves.size();
        program_.group_spans.push_back(std::move(span));
        return *this;
    }

    ProgramBuilder& pause(std::string message) {
        // A fresh span with the message and no operation, tool or feeds, which is how a stop
        // differs from a cutting step.
        GroupSpan span;
        span.pause_message = std::move(message);
        span.first_move = program_.moves.size();
        ToolMove m;
        m.type = MoveType::Pause;
        program_.moves.push_back(m);
        span.end_move = program_.moves.size();
        program_.group_spans.push_back(std::move(span));
        return *this;
    }

    // Adds the move alone; cut puts the span round it. Called directly, it leaves a move that no
    // step covers.
    ProgramBuilder& add(MoveType type, Point3D target, double feed) {
        ToolMove m;
        m.type = type;
        m.target = target;
        m.feed_rate = feed;
        program_.moves.push_back(m);
        return *this;
    }

    // Returns a copy, so the builder can go on and a later done holds the earlier moves as well.
    Toolpath done() const { return program_; }

  private:
    Toolpath program_;
};

// The feeds are 1200 and 300 unless a test changes them. Speed, coolant and power are not set
// here, and the sheet shows a dash for them.
inline GroupSpan step_of(std::string operation, uint32_t tool,
                         std::optional<std::string> tool_name = std::nullopt) {
    GroupSpan s;
    s.operation_name = std::move(operation);
    s.tool_number = tool;
    s.tool_label = std::move(tool_name);
    s.h_feed_rate = 1200;
    s.v_feed_rate = 300;
    return s;
}

inline ExportedProgram exported(Toolpath program, std::string name) {
    // Read before the return, because the program is moved from in the first initialiser and would
    // be empty by the time the last one ran.
    const tool::ToolClass type = program_tool_type(program);
    return ExportedProgram{std::move(program), std::move(name), std::nullopt, type};
}

inline project::Machine machine_named(std::string name,
                                      std::optional<project::GcodeDialect> dialect) {
    project::Machine m = project::Machine::create(std::move(name));
    m.gcode_dialect = dialect;
    m.spindle_control = false;  // a router whose speed is set on its dial
    return m;
}

inline std::shared_ptr<project::Project> project_on(project::Machine machine) {
    // The stock is 18 mm thick, the depth a laser operation without an end depth is measured
    // against.
    return project::Project::create("Sign", "Oak", {300, 200, 18}, std::move(machine));
}

inline std::string sheet_of(const project::Project& project,
                            std::span<const ExportedProgram> programs,
                            project::GcodeDialect dialect = project::GcodeDialect::Grbl,
                            project::ZDatum datum = project::ZDatum::StockTop,
                            std::span<const std::string> warnings = {}) {
    // The time is a fixed text, so the same input gives the same sheet on each run.
    return write_setup_sheet(project, "2026-03-14 09:05", dialect, datum, programs, warnings);
}

// Empty lines inside the text are kept, as section needs them to find the end. A line end after
// the last line adds no empty entry, so its absence cannot be seen here.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

inline bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& l : lines_of(text)) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

// The first line that starts with `prefix`, or none.
inline std::optional<std::string> line_starting(const std::string& text,
                                                const std::string& prefix) {
    for (const std::string& l : lines_of(text)) {
        // Starting the backward search at 0 leaves position 0 as the one place to match, so this
        // tests for a prefix.
        if (l.rfind(prefix, 0) == 0) {
            return l;
        }
    }
    return std::nullopt;
}

// The lines after `heading` up to the next empty line.
inline std::vector<std::string> section(const std::string& text, const std::string& heading) {
    std::vector<std::string> out;
    bool in = false;
    // The flag is set at the end of the round, which keeps the heading itself out of the result.
    // The empty-line test comes first, so the closing line is left out as well. A heading that is
    // not found gives an empty list, the same as a heading with nothing under it.
    for (const std::string& l : lines_of(text)) {
        if (in && l.empty()) {
            break;
        }
        if (in) {
            out.push_back(l);
        }
        in = in || l == heading;
    }
    return out;
}

}  // namespace rid_uri::gcode::sheet_test
