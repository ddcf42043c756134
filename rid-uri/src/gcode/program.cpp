#include "rid_uri/gcode/program.hpp"

#include <time.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "lib_base/version.hpp"
#include "rid_uri/gcode/laser_height.hpp"
#include "rid_uri/gcode/time_text.hpp"
#include "rid_uri/units.hpp"

namespace rid_uri::gcode {
namespace {

using property::Coolant;
using toolpath::plan::MoveType;
using toolpath::plan::ToolMove;

constexpr double kMinimumFeed = 20.0;                                           // mm/min
constexpr double kSameXy = 1e-9;                                                // mm
constexpr std::string_view kNotesRule = "-----------------------------------";  // 35 hyphens

// Compensation sides as planned moves store them.
constexpr uint8_t kCompLeft = 0;
constexpr uint8_t kCompRight = 1;
constexpr uint8_t kCompCancel = 2;

bool is_motion(MoveType type) {
    switch (type) {
        case MoveType::Rapid:
        case MoveType::Linear:
        case MoveType::Traverse:
        case MoveType::ArcCw:
        case MoveType::ArcCcw:
            return true;
        default:
            return false;
    }
}

bool finite(const Point3D& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

std::string integer_text(int64_t value) {
    return std::to_string(value);
}

// The running state one program's line builders share.
struct WriterState {
    std::optional<std::array<std::string, 3>> last_xyz;
    std::optional<std::string> last_f;
    bool edge_on = false;
    Point3D edge_point;
    std::optional<int32_t> spindle_speed;
    bool spindle_running = false;
    bool deferred_start = false;
    std::optional<uint32_t> pending_g43;
    uint32_t current_tool = 0;
    Coolant coolant = Coolant::Off;
    // The coolant a manual tool change stopped, turned on again with the
    // spindle (or before the next cut) unless a coolant move comes first.
    std::optional<Coolant> coolant_after_change;
};

class Writer {
  public:
    Writer(const GcodeSettings& settings, std::vector<std::string>& lines)
        : s_(settings), lines_(lines), style_(dialect_style(settings.dialect)) {}

    [[nodiscard]] CamResult<void> write(std::span<const ToolMove> moves);

  private:
    bool haas() const { return s_.dialect == GcodeDialect::Haas; }
    bool rotary() const { return s_.tool_type == tool::ToolClass::Spindle; }
    bool laser() const { return s_.tool_type == tool::ToolClass::Laser; }
    bool drag() const { return s_.tool_type == tool::ToolClass::Drag; }
    bool compensates() const { return style_.writes_compensation && rotary(); }
    // A laser on a machine without Z travel stands at its focus: its program
    // writes no Z word at all.
    bool holds_z() const { return laser() && s_.machine && !has_z_travel(*s_.machine); }

    std::string comment(std::string_view text) const { return inline_comment(s_.dialect, text); }
    void line(std::string text) { lines_.push_back(std::move(text)); }
    void comment_line_of(std::string_view text) { line(comment_line(s_.dialect, text)); }

    // Lengths in program words: inches for INCH programs.
    std::string length(double mm) const {
        return format_program_number(s_, uses_inches(s_) ? mm / kMmPerInch : mm);
    }
    std::array<std::string, 3> texts(const Point3D& p) const {
        return {length(p.x), length(p.y), length(p.z + s_.z_shift)};
    }

    std::string axis_words(const Point3D& p) { return axis_words(texts(p)); }
    // Whether the words put the tool where it stands in X and Y.
    bool same_xy(const std::array<std::string, 3>& now) const {
        return st_.last_xyz && now[0] == (*st_.last_xyz)[0] && now[1] == (*st_.last_xyz)[1];
    }
    std::string axis_words(std::array<std::string, 3> now);
    std::string take_g43();
    std::string comp_prefix(uint8_t side) const;

    void write_rapid(const ToolMove& move);
    [[nodiscard]] CamResult<void> write_linear(const ToolMove& move);
    [[nodiscard]] CamResult<void> write_arc(const ToolMove& move, const Point3D& previous);
    [[nodiscard]] CamResult<void> append_feed(std::string& text, double feed);
    void append_power(std::string& text, const std::optional<uint32_t>& power) const;

    void spindle_on(int32_t rpm);
    void coolant_change(Coolant mode);
    void restore_coolant();
    bool manual_change(const ToolMove& move) const;
    void tool_change(const ToolMove& move);
    void dwell(const ToolMove& move);
    void pause(const ToolMove& move);
    void machine_retract(std::string_view extra);
    void return_home(std::string_view extra);

    void opening(std::span<const ToolMove> moves);
    void units_line();
    void work_offset_lines();
    void tool_type_opening(std::span<const ToolMove> moves);
    void closing();

    const GcodeSettings& s_;
    std::vector<std::string>& lines_;
    const DialectStyle& style_;
    WriterState st_;
};

std::string Writer::axis_words(std::array<std::string, 3> now) {
    static constexpr std::array<std::string_view, 3> kAxes{" X", " Y", " Z"};
    const size_t axes = holds_z() ? 2 : 3;
    std::string words;
    bool any = false;
    if (st_.last_xyz) {
        for (size_t i = 0; i < axes; ++i) {
            if (now[i] != (*st_.last_xyz)[i]) {
                words += kAxes[i];
                words += now[i];
                any = true;
            }
        }
    }
    if (!any) {
        words.clear();
        for (size_t i = 0; i < axes; ++i) {
            words += kAxes[i];
            words += now[i];
        }
    }
    st_.last_xyz = std::move(now);
    return words;
}

std::string Writer::take_g43() {
    if (!st_.pending_g43)
        return {};
    std::string text = " G43 H" + integer_text(*st_.pending_g43);
    st_.pending_g43.reset();
    return text;
}

std::string Writer::comp_prefix(uint8_t side) const {
    if (!compensates())
        return {};
    switch (side) {
        case kCompCancel:
            return "G40 ";
        case kCompLeft:
            return "G41 D" + integer_text(st_.current_tool) + " ";
        case kCompRight:
            return "G42 D" + integer_text(st_.current_tool) + " ";
        default:
            return {};
    }
}

void Writer::write_rapid(const ToolMove& move) {
    std::string g43 = take_g43();
    const std::string s0 = laser() ? " S0" : "";
    // A rapid leaves the part edge: an arc after it starts from the rapid's
    // end, not from a stale edge point.
    st_.edge_on = false;
    if (!st_.last_xyz) {
        // Where the tool stands is not known (the program's start, a tool
        // change, a stop): rise to the safe height alone, so that the move
        // over to X and Y cannot drag the tool across the stock, and only
        // then go down to a target below it.
        auto now = texts(move.target);
        if (holds_z()) {
            line("G0" + g43 + " X" + now[0] + " Y" + now[1] + s0);
            st_.last_xyz = std::move(now);
            return;
        }
        const double lift = std::max(move.target.z, s_.safe_z);
        const std::string lift_text = length(lift + s_.z_shift);
        line("G0" + g43 + " Z" + lift_text + s0);
        line("G0 X" + now[0] + " Y" + now[1] + s0);
        if (now[2] != lift_text)
            line("G0 Z" + now[2] + s0);
        st_.last_xyz = std::move(now);
        return;
    }
    if (holds_z() && g43.empty() && same_xy(texts(move.target)))
        return;
    line("G0" + g43 + axis_words(move.target) + s0);
}

CamResult<void> Writer::append_feed(std::string& text, double feed) {
    if (!std::isfinite(feed))
        return std::unexpected(CamError::invalid_argument(
            "Feed rate must be a finite number, got: " + number_to_text(feed)));
    if (feed <= 0.0)
        return std::unexpected(CamError::invalid_argument("Feed rate must be positive"));
    if (feed < kMinimumFeed) {
        return std::unexpected(CamError::invalid_argument(
            "Feed rate " + format_decimal(feed, 4) + " mm/min is below minimum " +
            format_decimal(kMinimumFeed, 4) + " mm/min"));
    }
    if (s_.machine) {
        const double limit = s_.machine->max_cutting_rate > 0.0 ? s_.machine->max_cutting_rate
                                                                : s_.machine->max_feed_rate;
        if (limit > 0.0 && feed >= limit)
            feed = limit;
    }
    std::string f = length(feed);
    if (st_.last_f && *st_.last_f == f)
        return {};
    text += " F";
    text += f;
    st_.last_f = std::move(f);
    return {};
}

void Writer::append_power(std::string& text, const std::optional<uint32_t>& power) const {
    if (laser()) {
        text += " S";
        text += integer_text(power.value_or(0));
    } else if (power) {
        text += " S";
        text += integer_text(*power);
    }
}

CamResult<void> Writer::write_linear(const ToolMove& move) {
    if (haas() && rotary() && !st_.spindle_running)
        return std::unexpected(CamError::invalid_argument(
            "A Haas cut needs the spindle running; give the tool a spindle speed"));
    restore_coolant();
    Point3D end = move.target;
    if (move.programmed_point && compensates()) {
        end = *move.programmed_point;
        st_.edge_on = true;
        st_.edge_point = end;
    } else {
        st_.edge_on = false;
    }
    const std::string prefix = comp_prefix(move.compensation);
    auto end_texts = texts(end);
    if (prefix.empty() && !st_.pending_g43 &&
        (holds_z() ? same_xy(end_texts) : st_.last_xyz && end_texts == *st_.last_xyz))
        return {};  // prints at the same position: nothing to cut
    std::string text = prefix + "G1";
    text += take_g43();
    text += axis_words(std::move(end_texts));
    if (auto fed = append_feed(text, move.feed_rate); !fed)
        return fed;
    append_power(text, move.power);
    line(std::move(text));
    return {};
}

CamResult<void> Writer::write_arc(const ToolMove& move, const Point3D& previous) {
    if (haas() && rotary() && !st_.spindle_running)
        return std::unexpected(CamError::invalid_argument(
            "A Haas cut needs the spindle running; give the tool a spindle speed"));
    if (!move.arc_center)
        return std::unexpected(CamError::invalid_state("Arc moves require an arc center"));
    restore_coolant();

    // An arc that ends where it starts on paper but not in fact is too small
    // for the controller to tell its radius: cut it straight.
    if (!move.programmed_point && st_.last_xyz && xy_distance(previous, move.target) >= kSameXy) {
        const auto end = texts(move.target);
        if (end[0] == (*st_.last_xyz)[0] && end[1] == (*st_.last_xyz)[1]) {
            ToolMove straight = move;
            straight.type = MoveType::Linear;
            straight.programmed_point.reset();
            straight.compensation = 255;
            straight.arc_center.reset();
            return write_linear(straight);
        }
    }

    const Point3D start = st_.edge_on && compensates() ? st_.edge_point : previous;
    Point3D end = move.target;
    std::string prefix;
    if (move.programmed_point && compensates()) {
        end = *move.programmed_point;
        if (std::fabs(end.x - start.x) <= kSameXy && std::fabs(end.y - start.y) <= kSameXy)
            return {};
        prefix = comp_prefix(move.compensation);
        st_.edge_on = true;
        st_.edge_point = end;
    } else {
        prefix = comp_prefix(move.compensation);
        st_.edge_on = false;
    }

    if (st_.pending_g43) {
        line("G43 H" + integer_text(*st_.pending_g43));
        st_.pending_g43.reset();
    }
    auto end_texts = texts(end);
    std::string z_word;
    if (!holds_z() && (!st_.last_xyz || end_texts[2] != (*st_.last_xyz)[2]))
        z_word = " Z" + end_texts[2];
    std::string text = prefix + (move.type == MoveType::ArcCw ? "G2" : "G3");
    text += " X" + end_texts[0] + " Y" + end_texts[1] + z_word;
    text += " I" + length(move.arc_center->x - start.x);
    text += " J" + length(move.arc_center->y - start.y);
    st_.last_xyz = std::move(end_texts);
    if (auto fed = append_feed(text, move.feed_rate); !fed)
        return fed;
    append_power(text, move.power);
    line(std::move(text));
    return {};
}

void Writer::spindle_on(int32_t rpm) {
    if (rpm <= 0 || !rotary())
        return;
    if (s_.machine)
        rpm = clamped_spindle_rpm(*s_.machine, rpm);
    if (haas() || (s_.machine && s_.machine->spindle_control)) {
        line("M3 S" + integer_text(rpm) + comment("spindle on CW"));
        st_.spindle_running = true;
        st_.spindle_speed = rpm;
        if (s_.machine && s_.machine->spin_up_time > 0.0) {
            line("G4 P" + format_program_number(s_, s_.machine->spin_up_time) +
                 comment("spindle spin-up delay"));
        }
        restore_coolant();
        return;
    }
    // The operator sets the speed by hand; the spindle is not the program's.
    std::string prompt = "Set spindle to " + integer_text(rpm) + " RPM";
    if (auto note = dial_note(rpm))
        prompt += " (" + *note + ")";
    prompt += " and press cycle start";
    line("M0" + comment(prompt));
    restore_coolant();
}

void Writer::coolant_change(Coolant mode) {
    if (laser() || drag() || mode == st_.coolant)
        return;
    const auto old_commands = coolant_commands(s_, st_.coolant);
    const auto new_commands = coolant_commands(s_, mode);
    if (old_commands && new_commands && old_commands->first == new_commands->first) {
        st_.coolant = mode;
        return;
    }
    if (old_commands)
        line(old_commands->second + comment("coolant off"));
    if (new_commands) {
        static constexpr std::array<std::string_view, 4> kNames{"", "flood coolant", "mist coolant",
                                                                "air blast"};
        line(new_commands->first + comment(std::string(kNames[static_cast<size_t>(mode)]) + " on"));
    }
    st_.coolant = mode;
}

void Writer::machine_retract(std::string_view extra) {
    if (!s_.machine_frame || holds_z())
        return;
    line("G53 G0 Z" + length(s_.machine_frame->top_z) + std::string(extra) +
         comment("retract in machine coordinates"));
}

void Writer::restore_coolant() {
    if (!st_.coolant_after_change)
        return;
    const Coolant mode = *st_.coolant_after_change;
    st_.coolant_after_change.reset();
    coolant_change(mode);
}

// A machine without a tool changer cannot act on M6: most hobby controllers
// pass over it and cut on with the tool that is in. Every change it meets
// is made by hand.
bool Writer::manual_change(const ToolMove& move) const {
    return move.manual || !s_.machine || !s_.machine->supports_tool_change;
}

void Writer::tool_change(const ToolMove& move) {
    const uint32_t n = move.number;
    st_.current_tool = n;
    st_.last_xyz.reset();
    if (!move.silent) {
        if (move.comment && !move.comment->empty())
            comment_line_of("Tool " + integer_text(n) + ": " + *move.comment);
        machine_retract({});
        const bool manual = manual_change(move);
        if (manual && rotary()) {
            // The operator's hands go to the collet: coolant and spindle
            // stop before the program waits.
            if (st_.coolant != Coolant::Off) {
                const Coolant before = st_.coolant;
                coolant_change(Coolant::Off);
                st_.coolant_after_change = before;
            }
            if (st_.spindle_running) {
                line("M5" + comment("spindle off"));
                st_.spindle_running = false;
            }
        }
        line(haas() ? "T" + integer_text(n) + " M06" : "M6 T" + integer_text(n));
        if (manual) {
            comment_line_of("Manual tool change \u2014 install tool " + integer_text(n) +
                            ", then resume");
            line("M0");
        }
    }
    if (haas()) {
        st_.pending_g43 = n;
        st_.spindle_running = false;
    }
    if (haas() && st_.deferred_start && s_.start_rpm)
        spindle_on(*s_.start_rpm);
}

void Writer::dwell(const ToolMove& move) {
    const double seconds = move.dwell_time_ms < std::numeric_limits<int32_t>::min() ||
                                   move.dwell_time_ms > std::numeric_limits<int32_t>::max()
                               ? 2147483.647
                               : static_cast<double>(move.dwell_time_ms) / 1000.0;
    const std::string g4 = "G4 P" + format_program_number(s_, seconds);
    if (laser() && move.power && *move.power > 0) {
        line("M3 S" + integer_text(*move.power) + comment("laser pulse - constant mode"));
        line(g4);
        line("M4 S0" + comment("laser on - dynamic mode"));
        return;
    }
    line(g4);
}

void Writer::pause(const ToolMove& move) {
    bool stopped = false;
    Coolant coolant_before = Coolant::Off;
    std::optional<int32_t> speed_before;
    if (laser()) {
        line("M5" + comment("laser off"));
    } else if (rotary() && st_.spindle_running) {
        coolant_before = st_.coolant;
        coolant_change(Coolant::Off);
        line("M5" + comment("spindle off"));
        st_.spindle_running = false;
        speed_before = st_.spindle_speed;
        stopped = true;
    }
    if (move.comment && !move.comment->empty())
        comment_line_of(*move.comment);
    line("M0");
    st_.last_xyz.reset();
    if (laser())
        line("M4 S0" + comment("laser on - dynamic mode"));
    if (stopped) {
        if (speed_before)
            spindle_on(*speed_before);
        coolant_change(coolant_before);
    }
}

void Writer::return_home(std::string_view extra) {
    if (s_.machine_frame) {
        machine_retract(extra);
        line("G53 G0 X" + length(s_.machine_frame->home_x) + " Y" +
             length(s_.machine_frame->home_y) + std::string(extra) +
             comment("park in machine coordinates"));
        return;
    }
    if (haas()) {
        line("G28 G91 Z0.");
        line("G28 Y0.");
        line("G90");
        return;
    }
    line("G0 Z" + length(s_.safe_z + s_.z_shift) + comment("retract"));
    line("G0 X0 Y0" + comment("return to origin"));
}

void Writer::units_line() {
    if (uses_inches(s_))
        line("G20" + comment("inch mode"));
    else
        line("G21" + comment("mm mode"));
}

void Writer::work_offset_lines() {
    std::optional<size_t> index;
    if (s_.work_offset)
        index = static_cast<size_t>(*s_.work_offset);
    else if (s_.machine_frame || haas())
        index = 0;
    if (!index)
        return;
    if (s_.machine_frame) {
        line("G10 L2 P" + integer_text(static_cast<int64_t>(*index) + 1) + " X" +
             length(s_.machine_frame->work_zero_x) + " Y" + length(s_.machine_frame->work_zero_y) +
             comment("work zero at its machine position"));
    }
    line("G5" + integer_text(static_cast<int64_t>(*index) + 4) + comment("work offset"));
}

void Writer::opening(std::span<const ToolMove> moves) {
    const bool linuxcnc = s_.dialect == GcodeDialect::LinuxCnc;
    const auto bounds_line = [&] {
        const auto box = program_bounds(moves, Point3D{0.0, 0.0, s_.safe_z});
        if (!box)
            return;
        ProgramBox b = *box;
        b.min_z += s_.z_shift;
        b.max_z += s_.z_shift;
        if (uses_inches(s_)) {
            for (double* v : {&b.min_x, &b.max_x, &b.min_y, &b.max_y, &b.min_z, &b.max_z})
                *v /= kMmPerInch;
        }
        // A program that writes no Z word has no Z range to state.
        comment_line_of("Bounds: " + format_bounds(b, !holds_z()));
    };

    if (haas()) {
        line("%");
        line("O" + integer_text(s_.program_number.value_or(1000)));
        write_gcode_header(s_, lines_, std::nullopt);
        bounds_line();
        units_line();
        line("G17 G40 G49 G80 G90" + comment("safe start"));
        work_offset_lines();
        machine_retract({});
        return;
    }
    if (linuxcnc && s_.percent_wrapper && !drag())
        line("%");
    write_gcode_header(s_, lines_,
                       laser() ? std::optional<std::string_view>("(Laser mode)") : std::nullopt);
    bounds_line();
    if (linuxcnc && laser() && s_.program_number)
        line("O" + integer_text(*s_.program_number));
    units_line();
    line("G90" + comment("absolute positioning"));
    line("G17" + comment("XY plane"));
    work_offset_lines();
    if (!linuxcnc && s_.machine && s_.machine->emit_laser_mode_setting) {
        // These two lines keep GRBL's comment form in both GRBL dialects.
        line(laser() ? "$32=1 ; enable laser mode" : "$32=0 ; disable laser mode");
    }
    if (linuxcnc && !drag()) {
        if (!laser() && s_.program_number)
            line("O" + integer_text(*s_.program_number));
        if (s_.blend_tolerance < 0.0) {
            // no blending line
        } else if (s_.blend_tolerance > 0.0) {
            line("G64 P" + length(s_.blend_tolerance) + comment("path blending with tolerance"));
        } else {
            line("G64" + comment("path blending - naive mode"));
        }
    }
    machine_retract({});
}

void Writer::tool_type_opening(std::span<const ToolMove> moves) {
    if (laser()) {
        line("M4 S0" + comment("laser on - dynamic mode"));
    } else if (drag()) {
        line("M5" + comment("spindle off - drag engraver"));
    } else {
        const ToolMove* first_tool = nullptr;
        const ToolMove* first_speed = nullptr;
        for (const ToolMove& move : moves) {
            if (!first_tool && move.type == MoveType::ToolChange)
                first_tool = &move;
            if (!first_speed && move.type == MoveType::SpindleSpeed)
                first_speed = &move;
        }
        std::optional<int64_t> shown;
        if (first_speed)
            shown = first_speed->number;
        else if (s_.start_rpm)
            shown = *s_.start_rpm;
        if (shown && *shown <= 0)
            shown.reset();
        // The speed the program's S word runs, within the machine's range.
        if (shown && s_.machine)
            shown =
                clamped_spindle_rpm(*s_.machine, static_cast<int32_t>(std::min<int64_t>(
                                                     *shown, std::numeric_limits<int32_t>::max())));
        if (first_tool || shown) {
            comment_line_of("--- Before pressing cycle start ---");
            if (first_tool) {
                std::string install = "Install tool T" + integer_text(first_tool->number);
                if (first_tool->comment && !first_tool->comment->empty())
                    install += " (" + *first_tool->comment + ")";
                comment_line_of(install);
            }
            if (shown) {
                std::string spindle = "Spindle: " + integer_text(*shown) + " RPM";
                // Dial advice is for a spindle the operator sets by hand; a
                // spindle the program sets has no dial to turn.
                const bool by_hand = !(s_.machine && s_.machine->spindle_control);
                if (!haas() && by_hand) {
                    const auto rpm = static_cast<int32_t>(
                        std::min<int64_t>(*shown, std::numeric_limits<int32_t>::max()));
                    if (auto note = dial_note(rpm))
                        spindle += " \u2014 " + *note;
                }
                comment_line_of(spindle);
            }
            if (s_.z_shift != 0.0)
                comment_line_of("Zero Z on the spoilboard, not the stock top");
            comment_line_of(kNotesRule);
        }
        if (s_.start_rpm && !first_speed) {
            if (haas())
                st_.deferred_start = true;
            else
                spindle_on(*s_.start_rpm);
        }
    }
    line("");
}

void Writer::closing() {
    line("");
    if (rotary()) {
        coolant_change(Coolant::Off);
        if (st_.spindle_running)
            line("M5" + comment("spindle off"));
        return_home({});
    } else if (laser()) {
        line("M5" + comment("laser off"));
        if (s_.machine_frame) {
            return_home(" S0");
        } else {
            if (!holds_z())
                line("G0 Z" + length(s_.safe_z + s_.z_shift) + " S0" + comment("retract"));
            line("G0 X0 Y0 S0" + comment("return to origin"));
        }
    } else {
        return_home({});
    }
    line(std::string(style_.end_word) + comment("program end"));
    if (haas() || (s_.dialect == GcodeDialect::LinuxCnc && s_.percent_wrapper && !drag()))
        line("%");
}

CamResult<void> Writer::write(std::span<const ToolMove> moves) {
    if (haas()) {
        bool tool_seen = false;
        for (const ToolMove& move : moves) {
            if (move.type == MoveType::ToolChange) {
                // Tool numbers are stored unsigned; one above the signed range
                // reads as the negative number it was written from.
                const auto number = static_cast<int32_t>(move.number);
                if (number < 1) {
                    const std::string who =
                        move.comment && !move.comment->empty() ? *move.comment : "the tool";
                    return std::unexpected(CamError::invalid_argument(
                        "A Haas tool needs a number of 1 or more, its pocket and length-offset "
                        "register; " +
                        who + " has " + integer_text(number)));
                }
                tool_seen = true;
            } else if (is_motion(move.type) && !tool_seen) {
                return std::unexpected(CamError::invalid_argument(
                    "A Haas program needs a tool before its first move, for the tool's length "
                    "offset; give the operation a tool"));
            }
        }
    }
    // A coordinate that is not a number would be written as a word the
    // controller reads as something else entirely.
    for (const ToolMove& move : moves) {
        if (!is_motion(move.type))
            continue;
        const Point3D* bad = nullptr;
        if (!finite(move.target))
            bad = &move.target;
        else if (move.programmed_point && !finite(*move.programmed_point))
            bad = &*move.programmed_point;
        else if (move.arc_center && !finite(*move.arc_center))
            bad = &*move.arc_center;
        if (bad) {
            return std::unexpected(CamError::invalid_argument(
                "Move coordinates must be finite numbers, got: X" + number_to_text(bad->x) + " Y" +
                number_to_text(bad->y) + " Z" + number_to_text(bad->z)));
        }
    }

    opening(moves);
    tool_type_opening(moves);

    Point3D previous{0.0, 0.0, 0.0};
    for (const ToolMove& move : moves) {
        CamResult<void> written;
        switch (move.type) {
            case MoveType::Rapid:
                write_rapid(move);
                break;
            case MoveType::Linear:
            case MoveType::Traverse:
                written = write_linear(move);
                break;
            case MoveType::ArcCw:
            case MoveType::ArcCcw:
                written = write_arc(move, previous);
                break;
            case MoveType::Dwell:
                dwell(move);
                break;
            case MoveType::ToolChange:
                tool_change(move);
                break;
            case MoveType::Comment:
                if (move.comment && !move.comment->empty())
                    comment_line_of(*move.comment);
                break;
            case MoveType::SpindleSpeed:
                spindle_on(static_cast<int32_t>(
                    std::min<uint32_t>(move.number, std::numeric_limits<int32_t>::max())));
                break;
            case MoveType::Coolant:
                if (move.coolant) {
                    st_.coolant_after_change.reset();
                    coolant_change(*move.coolant);
                }
                break;
            case MoveType::Pause:
                pause(move);
                break;
        }
        if (!written)
            return written;
        if (is_motion(move.type))
            previous = move.target;
    }

    closing();
    return {};
}

// Angle of (dx, dy) in [0, 2π).
double full_angle(double dy, double dx) {
    double a = std::fmod(std::atan2(dy, dx), 2.0 * std::numbers::pi);
    if (a < 0.0)
        a += 2.0 * std::numbers::pi;
    return a;
}

void extend(ProgramBox& box, double x, double y) {
    box.min_x = std::min(box.min_x, x);
    box.max_x = std::max(box.max_x, x);
    box.min_y = std::min(box.min_y, y);
    box.max_y = std::max(box.max_y, y);
}

}  // namespace

std::string current_local_time_text() {
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    const auto two = [](int v) {
        std::string t = std::to_string(v);
        return t.size() < 2 ? "0" + t : t;
    };
    std::string year = std::to_string(local.tm_year + 1900);
    while (year.size() < 4)
        year.insert(year.begin(), '0');
    return year + "-" + two(local.tm_mon + 1) + "-" + two(local.tm_mday) + " " +
           two(local.tm_hour) + ":" + two(local.tm_min);
}

CamResult<std::vector<std::string>> write_gcode_program(const GcodeSettings& settings,
                                                        std::span<const ToolMove> moves) {
    std::vector<std::string> lines;
    Writer writer(settings, lines);
    if (auto written = writer.write(moves); !written)
        return std::unexpected(std::move(written.error()));
    return lines;
}

void write_gcode_header(const GcodeSettings& settings, std::vector<std::string>& lines,
                        std::optional<std::string_view> extra) {
    const auto comment = [&](std::string_view text) {
        lines.push_back(comment_line(settings.dialect, text));
    };
    // The product and engine with the program's one version number, the
    // one the window's About and the version option show.
    std::string generated = "Generated by Velloran (rid-uri ";
    generated += lib_base::kProgramVersion;
    generated += ')';
    if (extra) {
        generated += ' ';
        generated += *extra;
    }
    generated += " at ";
    generated += settings.time_stamp ? *settings.time_stamp : current_local_time_text();
    comment(generated);
    comment("Dialect: " + std::string(project::to_string(settings.dialect)));
    if (settings.z_shift != 0.0) {
        const double shift =
            uses_inches(settings) ? settings.z_shift / kMmPerInch : settings.z_shift;
        comment("Z datum: spoilboard (Z0 = spoilboard surface)");
        comment("Stock top assumed at Z" + format_program_number(settings, shift) +
                " - zero Z on the spoilboard before cycle start");
    } else if (settings.spoilboard_datum) {
        comment("Z datum: stock top (Z0 = top of stock)");
    }
}

std::optional<ProgramBox> program_bounds(std::span<const ToolMove> moves, const Point3D& start) {
    if (moves.empty())
        return std::nullopt;
    ProgramBox box{start.x, start.x, start.y, start.y, start.z, start.z};
    Point3D current = start;
    constexpr double kQuarter = std::numbers::pi / 2.0;
    for (const ToolMove& move : moves) {
        if (!is_motion(move.type))
            continue;
        const Point3D& target = move.target;
        extend(box, target.x, target.y);
        box.min_z = std::min(box.min_z, target.z);
        box.max_z = std::max(box.max_z, target.z);
        if (move.arc_center) {
            const Point3D& c = *move.arc_center;
            const double r = std::hypot(current.x - c.x, current.y - c.y);
            if (r != 0.0) {
                const double a0 = full_angle(current.y - c.y, current.x - c.x);
                const double a1 = full_angle(target.y - c.y, target.x - c.x);
                const auto covered = [&](double angle) {
                    if (move.type == MoveType::ArcCw) {
                        if (a1 < a0)
                            return angle >= a1 && angle <= a0;
                        return angle >= a1 || angle <= a0;
                    }
                    if (a1 > a0)
                        return angle >= a0 && angle <= a1;
                    return angle >= a0 || angle <= a1;
                };
                const std::array<std::pair<double, std::array<double, 2>>, 4> extremes{{
                    {0.0, {c.x + r, c.y}},
                    {kQuarter, {c.x, c.y + r}},
                    {2.0 * kQuarter, {c.x - r, c.y}},
                    {3.0 * kQuarter, {c.x, c.y - r}},
                }};
                for (const auto& [angle, point] : extremes) {
                    if (covered(angle))
                        extend(box, point[0], point[1]);
                }
            }
        }
        current = target;
    }
    return box;
}

std::optional<std::pair<std::string, std::string>> coolant_commands(const GcodeSettings& settings,
                                                                    Coolant mode) {
    const auto pair_of = [](const project::CoolantConfig& config) {
        return std::pair<std::string, std::string>{config.on_command, config.off_command};
    };
    switch (mode) {
        case Coolant::Off:
            return std::nullopt;
        case Coolant::Stream:
            return pair_of(default_coolant_config("M8"));
        case Coolant::Mist:
            if (settings.machine && settings.machine->mist_coolant)
                return pair_of(*settings.machine->mist_coolant);
            return pair_of(default_coolant_config("M7"));
        case Coolant::Air:
            if (settings.machine && settings.machine->air_coolant)
                return pair_of(*settings.machine->air_coolant);
            return pair_of(default_coolant_config("M8"));
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, uint32_t>> router_dial_setting(int32_t rpm) {
    static constexpr std::array<int32_t, 6> kDial{10000, 12000, 17000, 22000, 27000, 30000};
    if (rpm <= 0)
        return std::nullopt;
    if (rpm <= kDial.front())
        return std::pair<std::string, uint32_t>{"1", 10000};
    if (rpm >= kDial.back())
        return std::pair<std::string, uint32_t>{"6", 30000};
    size_t d = 0;
    while (rpm >= kDial[d + 1])
        ++d;
    const double lo = kDial[d];
    const double hi = kDial[d + 1];
    const double e = (rpm - lo) / (hi - lo) * 6.0;
    static constexpr std::array<int, 5> kMarks{0, 2, 3, 4, 6};
    int mark = kMarks[0];
    for (size_t i = 1; i < kMarks.size(); ++i) {
        if (std::fabs(e - kMarks[i]) < std::fabs(e - mark))
            mark = kMarks[i];
    }
    std::string label;
    switch (mark) {
        case 0:
            label = std::to_string(d + 1);
            break;
        case 2:
            label = std::to_string(d + 1) + "\u2153";
            break;
        case 3:
            label = std::to_string(d + 1) + "\u00bd";
            break;
        case 4:
            label = std::to_string(d + 1) + "\u2154";
            break;
        default:
            label = std::to_string(d + 2);
            break;
    }
    const auto speed = static_cast<uint32_t>(std::floor(mark * (hi - lo) / 6.0 + lo + 0.5));
    return std::pair<std::string, uint32_t>{label, speed};
}

int32_t clamped_spindle_rpm(const project::Machine& machine, int32_t rpm) {
    if (rpm < machine.min_rpm)
        rpm = machine.min_rpm;
    if (machine.max_rpm > 0 && machine.max_rpm < rpm)
        rpm = machine.max_rpm;
    return rpm;
}

std::optional<std::string> dial_note(int32_t rpm) {
    const auto setting = router_dial_setting(rpm);
    if (!setting)
        return std::nullopt;
    if (static_cast<int64_t>(setting->second) == rpm)
        return "Makita dial " + setting->first;
    return "Makita dial " + setting->first + ", ~" + std::to_string(setting->second) + " RPM";
}

}  // namespace rid_uri::gcode
