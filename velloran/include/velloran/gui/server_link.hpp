#pragma once
// The window's first stage: a server to talk to before anything of the
// window exists. The window with its own server attaches to one of this
// program that already answers on the port, or starts one in this process
// and waits until it answers; the client mode only checks the server at its
// URL. Every failure here ends the start with a message for the process
// entry (exit status 1). Runs on the main thread and blocks it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "velloran/options.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/server_wait.hpp"
#include "velloran_server/launch/launch.hpp"

namespace velloran::gui {

inline constexpr std::string_view kGuiTarget = "velloran::gui";

// How long the client mode waits for the server at its URL to connect and
// answer its health before the start fails.
inline constexpr std::chrono::seconds kClientProbeTimeout{3};

// This process started the server and stops it at the end; dropping the
// link stops it too.
struct EmbeddedLink {
    velloran_server::launch::EmbeddedServer server;
    // The bound port (the system's choice when 0 was asked for).
    uint16_t port = 0;
    std::shared_ptr<const velloran_client::rest::ApiClient> client;
    // The access token file the server wrote (a bind that is not loopback),
    // which the shutdown removes.
    std::optional<std::filesystem::path> token_file;
};

// The server is somebody else's: nothing is stopped at the end.
struct AttachedLink {
    std::shared_ptr<const velloran_client::rest::ApiClient> client;
};

using ServerLink = std::variant<EmbeddedLink, AttachedLink>;

const std::shared_ptr<const velloran_client::rest::ApiClient>& link_client(const ServerLink& link);

// What the rest of the window's run keeps from this stage.
struct ServerStart {
    ServerLink link;
    // The named file when it exists, exactly as the user wrote it.
    std::optional<std::filesystem::path> file_to_open;
    std::filesystem::path library_db;
};

// How the stage reaches its surroundings; tests bound the wait.
struct ServerStartEnvironment {
    // VELLORAN_HOST as the process has it (none when unset or not UTF-8).
    std::optional<std::string> host;
    velloran_client::rest::ServerWaitSettings wait;
};

// VELLORAN_HOST from the process environment and the default 30 s wait.
ServerStartEnvironment process_start_environment();

// The file check, the library database folder and the server, in that
// order (log target velloran::gui). Failures: "cannot create <folder>:
// <error>"; "cannot start the Velloran server: <error>" (a host that is not
// an IP address, a bind failure, a server that did not answer within the
// wait's bound); "Cannot reach Velloran server at <url>: <error>\nStart one
// with:  velloran --server"; for an address where the connection or the
// answer takes longer than kClientProbeTimeout, "The server at <url> does
// not answer: no reply within 3 s\nCheck that the address is a Velloran
// server's and that it is running, or start one with:  velloran --server".
[[nodiscard]] std::expected<ServerStart, std::string> start_or_attach_server(
    const WindowStartOptions& options, const std::filesystem::path& data_dir,
    const ServerStartEnvironment& environment);

// Stops the embedded server of the link (an attached one is left alone),
// logging "stopping the Velloran server" first when `announce` is set, and
// removes the token file it wrote.
void stop_link_server(ServerLink& link, bool announce);

}  // namespace velloran::gui
