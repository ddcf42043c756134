/*
 * Starts a server process on a given port by probing with a short-lived loopback socket until the
 * port can be bound, then launching and checking the port the process comes up on. A start that
 * reports another port, or none, is killed and the loop goes back to probing. The library database
 * sits under the caller's ServerHome, so a second start with the same home is given the same
 * database path.
 */
#include "server_restart.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lib_base/uuid.hpp"

namespace velloran_client::testing {

using namespace std::chrono_literals;
using velloran_server::testing::ServerProcess;

bool port_bindable(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

ServerHome::ServerHome()
    : path_(std::filesystem::temp_directory_path() /
            ("velloran-home-" + lib_base::new_uuid_string())) {
    std::filesystem::create_directories(path_ / "lib");
}

ServerHome::~ServerHome() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::unique_ptr<ServerProcess> start_server_on(uint16_t port, const ServerHome& home) {
    std::vector<std::string> env{"HOME=" + home.path().string(), "PATH=/usr/bin:/bin"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
        // Sanitizer options are passed on where the test's own environment sets them; getenv gives
        // null otherwise, which cannot be appended.
        if (const char* value = std::getenv(name)) {
            env.push_back(std::string(name) + "=" + value);
        }
    }
    const std::vector<std::string> args{"--server", "--port", std::to_string(port), "--library-db",
                                        (home.path() / "lib" / "library.db").string()};
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!port_bindable(port)) {
            std::this_thread::sleep_for(20ms);
            continue;
        }
        auto process = std::make_unique<ServerProcess>(VELLORAN_EXE, args, env);
        if (process->wait_for_port(60s) == port) {
            return process;
        }
        // Killed before the next round, so that a failed start does not hold the port that round
        // probes.
        process->kill();
    }
    return nullptr;
}

}  // namespace velloran_client::testing
