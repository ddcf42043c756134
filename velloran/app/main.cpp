/*
 * Passes the arguments to run_main as strings.
 */
#include <string>
#include <vector>

#include "velloran/entry.hpp"

int main(int argc, char** argv) {
    // With argc 0, skipping a path would overrun the end.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return velloran::run_main(args);
}
