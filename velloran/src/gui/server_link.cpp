#include "velloran/gui/server_link.hpp"

#include <cstdlib>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "lib_base/log.hpp"
#include "lib_base/unicode.hpp"
#include "lib_service/address.hpp"
#include "velloran/data_dir.hpp"

namespace velloran::gui {

namespace rest = velloran_client::rest;

namespace {

std::string localhost_url(uint16_t port) {
    return fmt::format("http://localhost:{}", port);
}

// A named file that cannot be reached is forgotten after one warning.
std::optional<std::filesystem::path> kept_file(const std::optional<std::filesystem::path>& file) {
    if (!file)
        return std::nullopt;
    std::error_code ec;
    const auto status = std::filesystem::status(*file, ec);
    if (ec || !std::filesystem::exists(status)) {
        lib_base::log::warn(kGuiTarget, "the file to open does not exist: {}", file->string());
        return std::nullopt;
    }
    return file;
}

// Starts a server on `bind` and waits for its /health; the link, or the
// start's failure message.
std::expected<ServerLink, std::string> start_embedded(
    std::expected<lib_service::SocketAddress, std::string> bind,
    const std::filesystem::path& library_db, const rest::ServerWaitSettings& wait) {
    if (!bind)
        return std::unexpected("cannot start the Velloran server: " + bind.error());
    std::optional<std::filesystem::path> token_file;
    if (!bind->is_loopback())
        token_file = velloran_server::launch::token_path_for(library_db);
    auto waited =
        rest::wait_for_server(velloran_server::launch::launch_server(*bind, library_db), wait);
    if (!waited)
        return std::unexpected("cannot start the Velloran server: " + waited.error());
    const uint16_t port = waited->server.port;
    lib_base::log::info(kGuiTarget, "started a Velloran server on port {}", port);
    return ServerLink(EmbeddedLink{std::move(waited->server), port, std::move(waited->client),
                                   std::move(token_file)});
}

}  // namespace

const std::shared_ptr<const rest::ApiClient>& link_client(const ServerLink& link) {
    return std::visit(
        [](const auto& held) -> const std::shared_ptr<const rest::ApiClient>& {
            return held.client;
        },
        link);
}

ServerStartEnvironment process_start_environment() {
    ServerStartEnvironment environment;
    if (const char* host = std::getenv("VELLORAN_HOST");
        host != nullptr && lib_base::unicode::is_valid_utf8(host)) {
        environment.host = host;
    }
    return environment;
}

std::expected<ServerStart, std::string> start_or_attach_server(
    const WindowStartOptions& options, const std::filesystem::path& data_dir,
    const ServerStartEnvironment& environment) {
    auto file = kept_file(options.file_to_open);
    auto library_db = options.library_db.value_or(data_dir / "library.db");
    if (auto made = ensure_parent_dir(library_db); !made)
        return std::unexpected(made.error());

    auto finish = [&](ServerLink link) {
        return ServerStart{std::move(link), std::move(file), library_db};
    };

    if (options.mode == Mode::WindowAsClient) {
        const std::string url = options.server_url.value_or("");
        // One short look first: a program that takes the connection and never
        // answers would otherwise hold the start for the window's own
        // bounds, three attempts of a minute each.
        rest::ClientOptions probe_options = rest::window_client_options();
        probe_options.request_timeout = kClientProbeTimeout;
        probe_options.connect_timeout = kClientProbeTimeout;
        probe_options.attempts = 1;
        auto health = rest::fetch_health(*rest::new_api_client(url, std::move(probe_options)));
        if (!health) {
            const std::string why = velloran_client::fmt_client_error(health.error());
            if (why.find("timed out") != std::string::npos) {
                return std::unexpected(fmt::format(
                    "The server at {} does not answer: no reply within {} s\nCheck that the "
                    "address is a Velloran server's and that it is running, or start one with:  "
                    "velloran --server",
                    url, kClientProbeTimeout.count()));
            }
            return std::unexpected(fmt::format(
                "Cannot reach Velloran server at {}: {}\nStart one with:  velloran --server", url,
                why));
        }
        auto client = rest::new_api_client(url, rest::window_client_options());
        lib_base::log::info(kGuiTarget, "connecting to the Velloran server at {}", url);
        return finish(AttachedLink{std::move(client)});
    }

    if (options.port == 0) {
        // No probe: nothing can be on a port the system has yet to choose.
        auto link = start_embedded(lib_service::parse_bind_host(std::nullopt, 0), library_db,
                                   environment.wait);
        if (!link)
            return std::unexpected(link.error());
        return finish(std::move(*link));
    }

    auto probe = rest::new_api_client(localhost_url(options.port), environment.wait.client_options);
    if (rest::fetch_health(*probe)) {
        lib_base::log::info(kGuiTarget, "attaching to the Velloran server already on port {}",
                            options.port);
        return finish(AttachedLink{std::move(probe)});
    }
    probe.reset();
    std::optional<std::string_view> host;
    if (environment.host)
        host = *environment.host;
    auto link = start_embedded(lib_service::parse_bind_host(host, options.port), library_db,
                               environment.wait);
    if (!link)
        return std::unexpected(link.error());
    return finish(std::move(*link));
}

void stop_link_server(ServerLink& link, bool announce) {
    auto* embedded = std::get_if<EmbeddedLink>(&link);
    if (embedded == nullptr)
        return;
    if (announce)
        lib_base::log::info(kGuiTarget, "stopping the Velloran server");
    velloran_server::launch::stop_server(embedded->server);
    if (embedded->token_file) {
        std::error_code ignored;
        std::filesystem::remove(*embedded->token_file, ignored);
        embedded->token_file.reset();
    }
}

}  // namespace velloran::gui
