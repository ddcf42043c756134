/*
 * Runs a G-code program through the stand-alone rs274 interpreter as a child process and turns its
 * exit status, error text and canonical calls into a verdict. run_rs274 writes the tool table and
 * program into the work directory and spawns the interpreter on the text as given; if moves are
 * wanted or the program was refused, it spawns it again on a copy with N words.
 * read_canonical_moves parses that second output, and the N words tie a move or a refusal to its
 * source line. The steps hand data over in files, so each must be written and closed before the
 * next spawn.
 */
#include "rs274.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <thread>

#ifndef VELLORAN_LINUXCNC_DIR
#error "the interpreter's helper names the unpacked package in VELLORAN_LINUXCNC_DIR"
#endif

namespace rid_uri::test_support {
namespace {

namespace fs = std::filesystem;

// A program the interpreter has not finished by then is taken as refused.
constexpr auto kRunLimit = std::chrono::seconds(120);
// LinuxCNC reads N words up to this number.
constexpr size_t kMaxLineNumber = 99999;

// A file that cannot be opened reads as an empty string, not an error, so a run that left no
// canonical output counts as one without moves.
std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string number_text(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// The stream closes on return, so the interpreter finds the whole file when it is spawned
// afterwards.
void write_lines(const fs::path& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : lines)
        out << line << '\n';
}

// The result is a view into the caller's text and is valid only as long as that text. The casts
// matter because isspace is undefined for negative char values.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// The program with each block but "%" lines and blank ones numbered by its
// line, so that the interpreter's calls name the line that made them.
std::expected<std::vector<std::string>, std::string> numbered(
    const std::vector<std::string>& lines) {
    // The highest N word equals the line count, so this one check keeps every number in range.
    if (lines.size() > kMaxLineNumber)
        return std::unexpected("the program has " + std::to_string(lines.size()) +
                               " lines, more than the interpreter numbers (" +
                               std::to_string(kMaxLineNumber) + ")");
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // Skipped lines still count, so "%", "G21", "", "G0 X1" become "%", "N2 G21", "", "N4 G0
        // X1".
        const std::string_view text = trimmed(lines[i]);
        if (text.empty() || text == "%")
            out.push_back(lines[i]);
        else
            out.push_back("N" + std::to_string(i + 1) + " " + lines[i]);
    }
    return out;
}

// status is the child's exit code, or 128 plus the signal number if a signal ended it; errors is
// all it wrote to standard error.
struct Exit {
    int status = 0;
    std::string errors;
};

// rs274 -t <table> -g <program> <canon>, without a shell: standard input
// empty, standard error kept, nothing inherited from this process's
// environment.
std::expected<Exit, std::string> spawn(const fs::path& rs274, const fs::path& table,
                                       const fs::path& program, const fs::path& canon,
                                       const fs::path& home) {
    // Two levels up from usr/bin/rs274 is usr, whose lib folder goes on the library path.
    const fs::path root = rs274.parent_path().parent_path();
    const fs::path errors = program.string() + ".err";
    const std::vector<std::string> args = {rs274.string(),   "-t",          table.string(), "-g",
                                           program.string(), canon.string()};
    const std::vector<std::string> env = {"HOME=" + home.string(),
                                          "LD_LIBRARY_PATH=" + (root / "lib").string()};
    // argv and envp only borrow the characters of args and env, so those vectors must stay
    // unchanged until posix_spawn returns. Both arrays need the closing null pointer.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    // The child performs these actions in the order they are added. The error file is opened
    // before the change to home, but rs274 resolves its arguments after it, so relative table,
    // program or canon paths would be looked up under home.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
    pid_t pid = 0;
    // posix_spawn returns the error number itself, which is why the message prints the result and
    // not errno.
    const int spawned =
        posix_spawn(&pid, rs274.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::unexpected("cannot run " + rs274.string() + ": error " +
                               std::to_string(spawned));

    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    int status = 0;
    for (;;) {
        // With WNOHANG the call returns 0 while the child still runs, its pid once it has ended,
        // and a negative value on failure. Polling this way lets the loop enforce the time limit.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
            return std::unexpected("cannot wait for " + rs274.string());
        // After the kill, the blocking waitpid reaps the child so that no zombie process stays
        // behind.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::unexpected(rs274.string() + " ran past its limit on " + program.string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Exit exit;
    // An exit with code 1 gives 1; an end by signal 11 gives 139.
    exit.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    exit.errors = text_of(errors);
    fs::remove(errors);
    return exit;
}

// rs274's own lines but its "executing" greeting.
std::string said(const std::string& errors) {
    // Lines are joined without a trailing newline, so an empty result means that the interpreter
    // had nothing to report. run_rs274 relies on that to accept a program.
    std::string out;
    std::istringstream in(errors);
    for (std::string line; std::getline(in, line);) {
        if (trimmed(line).empty() || trimmed(line) == "executing")
            continue;
        out += (out.empty() ? "" : "\n") + line;
    }
    return out;
}

// The numbers between a call's parentheses.
std::vector<double> arguments(std::string_view call) {
    // Parsing stops at the first argument that is not a number: "STRAIGHT_FEED(1.0, 2.0, 3.0)"
    // gives three values, "SELECT_PLANE(CANON_PLANE_XY)" none. Callers must check the size before
    // indexing.
    std::vector<double> out;
    const size_t open = call.find('(');
    const size_t close = call.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return out;
    std::string_view rest = call.substr(open + 1, close - open - 1);
    while (!rest.empty()) {
        while (!rest.empty() && (rest.front() == ',' || rest.front() == ' '))
            rest.remove_prefix(1);
        double value = 0.0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        if (ec != std::errc())
            break;
        out.push_back(value);
        rest.remove_prefix(static_cast<size_t>(end - rest.data()));
    }
    return out;
}

}  // namespace

// Looking for the executable first gives the reader a way to install it instead of a bare spawn
// error.
std::expected<fs::path, std::string> rs274_program() {
    const fs::path rs274 = fs::path(VELLORAN_LINUXCNC_DIR) / "usr" / "bin" / "rs274";
    if (::access(rs274.c_str(), X_OK) != 0)
        return std::unexpected(rs274.string() +
                               " is missing: scripts/setup.sh unpacks LinuxCNC's interpreter there "
                               "(without it, leave out the e2e tests: ctest -LE e2e)");
    return rs274;
}

std::vector<std::string> without_settings_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> out = lines;
    for (std::string& line : out) {
        if (trimmed(line).starts_with('$'))
            line.clear();
    }
    return out;
}

// Each line is taken by value because its comments are cut out before the search: "T2 (T9 spare)
// M6" yields only 2.
std::vector<int> tool_numbers(const std::vector<std::string>& lines) {
    std::vector<int> out;
    for (std::string line : lines) {
        if (const size_t semicolon = line.find(';'); semicolon != std::string::npos)
            line.erase(semicolon);
        // Each pass removes at least the opening parenthesis, so the loop ends; an unclosed one
        // takes the rest of the line with it.
        for (size_t open = line.find('('); open != std::string::npos; open = line.find('(')) {
            const size_t close = line.find(')', open);
            line.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
        }
        for (size_t i = 0; i < line.size(); ++i) {
            if (std::toupper(static_cast<unsigned char>(line[i])) != 'T')
                continue;
            int number = 0;
            const auto [end, ec] =
                std::from_chars(line.data() + i + 1, line.data() + line.size(), number);
            // A T without a number behind it fails to parse and is passed over. The linear search
            // drops repeats while keeping the order of first appearance.
            if (ec == std::errc() && std::find(out.begin(), out.end(), number) == out.end())
                out.push_back(number);
        }
    }
    return out;
}

// accepted is set without any test, since this function sees only the output; run_rs274 takes the
// moves, lines and unreadable call from here but judges acceptance itself.
Rs274Verdict read_canonical_moves(const std::string& canon) {
    Rs274Verdict out;
    out.accepted = true;
    std::optional<int> tool;
    std::optional<int> selected;
    std::istringstream in(canon);
    for (std::string text; std::getline(in, text);) {
        // "   12 N345   STRAIGHT_FEED(...)": the counter, the N word, the call.
        std::string_view rest = trimmed(text);
        while (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front())))
            rest.remove_prefix(1);
        rest = trimmed(rest);
        if (rest.empty() || rest.front() != 'N')
            continue;
        rest.remove_prefix(1);
        size_t line = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), line);
        if (ec == std::errc())
            rest.remove_prefix(static_cast<size_t>(end - rest.data()));
        // Dots in place of the number are dropped, which leaves line at 0.
        while (!rest.empty() && rest.front() == '.')
            rest.remove_prefix(1);
        const std::string_view call = trimmed(rest);
        const std::string_view name = call.substr(0, call.find('('));
        const std::vector<double> a = arguments(call);
        // SELECT_TOOL names the tool; CHANGE_TOOL names the table's slot.
        if (name == "SELECT_TOOL" && !a.empty()) {
            // A selection alone does not alter the moves: with tool 1 in the spindle and tool 2
            // selected, they carry 1 until CHANGE_TOOL.
            selected = static_cast<int>(a[0]);
        } else if (name == "CHANGE_TOOL") {
            tool = selected;
        } else if (name == "SELECT_PLANE" && call.find("CANON_PLANE_XY") == std::string::npos) {
            // Reading goes on after such a call, so the moves are still collected and a later one
            // replaces the text kept here.
            out.unreadable = std::string(call);
        } else if (name == "USE_LENGTH_UNITS" && call.find("CANON_UNITS_MM") == std::string::npos) {
            out.unreadable = std::string(call);
        } else if ((name == "STRAIGHT_TRAVERSE" || name == "STRAIGHT_FEED") && a.size() >= 3) {
            CanonMove move;
            move.kind = name == "STRAIGHT_FEED" ? CanonMove::Kind::Feed : CanonMove::Kind::Traverse;
            move.line = line;
            move.x = a[0];
            move.y = a[1];
            move.z = a[2];
            move.tool = tool;
            out.moves.push_back(move);
        } else if (name == "ARC_FEED" && a.size() >= 6) {
            // first end, second end, first centre, second centre, turn, Z end.
            CanonMove move;
            move.kind = CanonMove::Kind::Arc;
            move.line = line;
            move.x = a[0];
            move.y = a[1];
            move.cx = a[2];
            move.cy = a[3];
            move.rotation = static_cast<int>(a[4]);
            move.z = a[5];
            move.tool = tool;
            out.moves.push_back(move);
        } else if (name.starts_with("STRAIGHT_PROBE") || name.starts_with("NURBS") ||
                   name.starts_with("SPLINE")) {
            out.unreadable = std::string(call);
        }
    }
    return out;
}

// An unexpected result means that the interpreter could not be run or the program could not be
// numbered. A refused program is an ordinary verdict with accepted false.
std::expected<Rs274Verdict, std::string> run_rs274(const std::vector<std::string>& lines,
                                                   const std::string& name,
                                                   std::span<const Rs274Tool> tools,
                                                   const fs::path& work_dir, bool moves) {
    const auto rs274 = rs274_program();
    if (!rs274)
        return std::unexpected(rs274.error());
    const fs::path home = work_dir / "rs274-home";
    fs::create_directories(home);
    const fs::path table = work_dir / (name + ".tbl");
    {
        // The inner block closes the table before the spawn. Tool 2 with a diameter of 6 becomes
        // "T2 P2 D6 Z0 ;".
        std::ofstream out(table, std::ios::binary);
        for (const Rs274Tool& tool : tools)
            out << "T" << tool.number << " P" << tool.number << " D" << number_text(tool.diameter)
                << " Z0 ;\n";
    }
    const fs::path program = work_dir / (name + ".ngc");
    const fs::path canon = work_dir / (name + ".canon");
    write_lines(program, lines);
    const auto ran = spawn(*rs274, table, program, canon, home);
    if (!ran)
        return std::unexpected(ran.error());
    const std::string message = said(ran->errors);
    Rs274Verdict verdict;
    // Status 0 alone is not enough: any remaining error text also counts as a refusal.
    verdict.accepted = ran->status == 0 && message.empty();
    // A refused program goes on to the second run even without moves, because only the numbered
    // copy can tell the line.
    if (verdict.accepted && !moves)
        return verdict;

    // The numbered copy: the same blocks, each naming its line.
    const auto copy = numbered(lines);
    if (!copy)
        return std::unexpected(copy.error());
    const fs::path numbered_program = work_dir / (name + ".numbered.ngc");
    const fs::path numbered_canon = work_dir / (name + ".numbered.canon");
    write_lines(numbered_program, *copy);
    const auto again = spawn(*rs274, table, numbered_program, numbered_canon, home);
    if (!again)
        return std::unexpected(again.error());
    Rs274Verdict read = read_canonical_moves(text_of(numbered_canon));
    if (!verdict.accepted) {
        verdict.message = "rs274 exited " + std::to_string(ran->status) +
                          (message.empty() ? std::string() : ": " + message);
        // The block it stopped at is the last one it named.
        std::optional<size_t> last;
        for (const CanonMove& move : read.moves)
            last = move.line;
        // The line of the last move is the fallback, and a block echoed in the error text
        // overrides it. "message\nN37 G1 X5" gives 37, the offset of 2 skipping the newline and
        // the N. With neither, the line stays empty.
        const std::string again_said = said(again->errors);
        const size_t n = again_said.rfind("\nN");
        if (n != std::string::npos) {
            size_t line = 0;
            const char* begin = again_said.data() + n + 2;
            if (std::from_chars(begin, again_said.data() + again_said.size(), line).ec ==
                std::errc())
                last = line;
        }
        verdict.line = last;
        return verdict;
    }
    verdict.moves = std::move(read.moves);
    verdict.unreadable = std::move(read.unreadable);
    return verdict;
}

}  // namespace rid_uri::test_support
