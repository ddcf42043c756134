#include "velloran/entry.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "lib_base/fatal.hpp"
#include "lib_bug_report/crash.hpp"
#include "rid_uri/gcode/generation_run.hpp"
#include "velloran/data_dir.hpp"
#include "velloran/gui/run.hpp"
#include "velloran/gui/server_link.hpp"
#include "velloran/gui/shell.hpp"
#include "velloran/gui/startup_failure.hpp"
#include "velloran/options.hpp"
#include "velloran/server_only.hpp"

namespace velloran {

namespace {

// A stream that is missing or fails swallows the text.
void write_to(std::FILE* stream, const std::string& text) {
    if (stream == nullptr)
        return;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

int run_main(std::span<const std::string> args) {
    set_up_log(resolve_data_dir());
    lib_bug_report::crash::install_crash_hook(resolve_data_dir(), std::string(kVersion));
    lib_base::install_terminate_hook();
    // Before any mode starts: the generation workers run the engine's own
    // generation, in the window's server and in the server alone.
    rid_uri::gcode::install_generation_run();

    auto options = parse_command_line(args);
    if (!options) {
        write_to(stderr, options.error() + "\n\n" + help_text() + "\n");
        return 2;
    }
    if (options->help) {
        write_to(stdout, help_text() + "\n");
        return 0;
    }
    if (options->version) {
        write_to(stdout, "velloran " + std::string(kVersion) + "\n");
        return 0;
    }
    if (options->mode != Mode::ServerOnly) {
        const auto data_dir = resolve_data_dir();
        gui::RunEnvironment environment{data_dir, gui::process_start_environment(), ""};
        auto ran = gui::run_gui(*options, gui::window_shell(), environment);
        if (ran)
            return 0;
        write_to(stderr, ran.error() + "\n");
        if (gui::can_show_startup_failure(process_environment))
            gui::show_startup_failure(ran.error(), data_dir);
        return 1;
    }
    const auto library = options->library_db.value_or(default_library_db_path());
    if (std::error_code ec; std::filesystem::is_directory(library, ec)) {
        write_to(stderr, "the library database " + library.string() + " is a directory\n");
        return 1;
    }
    if (auto made = ensure_parent_dir(library); !made) {
        write_to(stderr, made.error() + "\n");
        return 1;
    }
    if (auto ran = run_server_only(library, options->port); !ran) {
        write_to(stderr, ran.error() + "\n");
        return 1;
    }
    return 0;
}

}  // namespace velloran
