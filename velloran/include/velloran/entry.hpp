#pragma once
// The process entry: data directory, log and crash hook before any option
// is read, then the command line and the mode.

#include <span>
#include <string>

namespace velloran {

// Runs the program with its arguments (without its own path); gives the
// exit code: 0 on success and after help or version, 1 when a mode fails,
// 2 on a usage error.
int run_main(std::span<const std::string> args);

}  // namespace velloran
