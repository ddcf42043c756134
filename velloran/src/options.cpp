#include "velloran/options.hpp"

#include <limits>

#include <fmt/core.h>

#include "lib_base/unicode.hpp"
#include "velloran_server/launch/config.hpp"

namespace velloran {

namespace {

inline constexpr uint16_t kExamplePort = 9000;

// The value of "--name VALUE" or "--name=VALUE" at `i`; advances `i` past a
// separate value. Nothing when the argument is not this option.
std::optional<std::expected<std::string, std::string>> option_value(
    std::span<const std::string> args, size_t& i, std::string_view name) {
    const std::string& arg = args[i];
    if (arg == name) {
        if (i + 1 >= args.size())
            return std::unexpected(fmt::format("{} requires a value", name));
        return args[++i];
    }
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
        return arg.substr(name.size() + 1);
    return std::nullopt;
}

}  // namespace

std::expected<uint16_t, std::string> parse_port_option(std::string_view text) {
    const auto not_integer = [&] {
        return std::unexpected(fmt::format("--port must be an integer, got: {}", text));
    };
    std::string_view rest = lib_base::unicode::trim_white_space(text);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty())
        return not_integer();
    // Magnitudes up to 2^63 fit a signed 64-bit value with the minus sign.
    constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9')
            return not_integer();
        const auto digit = static_cast<uint64_t>(c - '0');
        if (magnitude > (kLimit + 1 - digit) / 10)
            return not_integer();
        magnitude = magnitude * 10 + digit;
    }
    if (!negative && magnitude > kLimit)
        return not_integer();
    if (magnitude == 0)
        return uint16_t{0};
    if (negative || magnitude > 65535) {
        const std::string value =
            negative ? fmt::format("-{}", magnitude) : fmt::format("{}", magnitude);
        return std::unexpected(fmt::format("--port must be in [0, 65535], got: {}", value));
    }
    return static_cast<uint16_t>(magnitude);
}

std::expected<WindowStartOptions, std::string> parse_command_line(
    std::span<const std::string> args) {
    WindowStartOptions options;
    bool server = false;
    bool client = false;
    std::optional<uint16_t> port;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "-V" || arg == "--version") {
            options.version = true;
        } else if (arg == "--server" || arg == "--server-only") {
            server = true;
        } else if (arg == "--client") {
            client = true;
        } else if (auto value = option_value(args, i, "--port")) {
            if (!*value)
                return std::unexpected(value->error());
            auto parsed = parse_port_option(**value);
            if (!parsed)
                return std::unexpected(parsed.error());
            port = *parsed;
        } else if (auto value = option_value(args, i, "--library-db")) {
            if (!*value)
                return std::unexpected(value->error());
            options.library_db = std::filesystem::path(**value);
        } else if (auto value = option_value(args, i, "--server-url")) {
            if (!*value)
                return std::unexpected(value->error());
            options.server_url = **value;
        } else if (arg.starts_with("--enable-experimental=")) {
            std::string_view list = std::string_view(arg).substr(arg.find('=') + 1);
            while (true) {
                const size_t comma = list.find(',');
                const std::string_view piece =
                    lib_base::unicode::trim_white_space(list.substr(0, comma));
                if (!piece.empty())
                    options.experimental.emplace_back(piece);
                if (comma == std::string_view::npos)
                    break;
                list.remove_prefix(comma + 1);
            }
        } else if (arg == "--enable-experimental") {
            // Accepted; names come only with "=".
        } else if (arg.starts_with('-')) {
            return std::unexpected("Unknown option: " + arg);
        } else {
            options.file_to_open = std::filesystem::path(arg);
        }
    }
    if (server && (client || options.server_url))
        return std::unexpected("--server cannot be combined with --client or --server-url");
    // The server alone has no window to show a file in.
    if (server && options.file_to_open) {
        return std::unexpected("a file cannot be opened in server-only mode, got: " +
                               options.file_to_open->string());
    }
    if (client || options.server_url)
        options.mode = Mode::WindowAsClient;
    else if (server)
        options.mode = Mode::ServerOnly;
    options.port = port.value_or(kDefaultPort);
    if (options.mode == Mode::WindowAsClient && !options.server_url)
        options.server_url = fmt::format("http://localhost:{}", options.port);
    return options;
}

std::string help_text() {
    return fmt::format(
        "Velloran \u2014 desktop CAM, optionally split into a background server + GUI client.\n"
        "\n"
        "Usage:\n"
        "  velloran [FILE]                       GUI + its own server on :{0} (default); open "
        "FILE\n"
        "  velloran --server [options]           Server only, headless, no GUI\n"
        "  velloran --client [options]           Client only \u2014 GUI connected to a running "
        "server\n"
        "\n"
        "Server options (--server):\n"
        "  --port N           Port to bind (default {0})\n"
        "  --library-db PATH  Tool/machine library DB (default library.db in ~/.velloran;\n"
        "                     %APPDATA%\\Velloran on Windows)\n"
        "\n"
        "Client options (--client):\n"
        "  --server-url URL   Server to connect to (default http://localhost:{0})\n"
        "  --port N           Shorthand for --server-url http://localhost:N\n"
        "\n"
        "Common:\n"
        "  --port 0                    Ephemeral (OS-assigned) port \u2014 hermetic test/dev "
        "launch\n"
        "  --enable-experimental=a,b   Enable experimental features\n"
        "  -h, --help                  Show this help\n"
        "  -V, --version               Show the version\n"
        "\n"
        "Environment:\n"
        "  VELLORAN_HOST              Server bind address, an IP (default 127.0.0.1; others need "
        "the token)\n"
        "  VELLORAN_LOG               Log level: off, error, warn, info (default), debug or "
        "trace\n"
        "  VELLORAN_SLOW_REQUEST_MS   Log requests slower than this many ms (default 200)\n"
        "  VELLORAN_MAX_CONNECTIONS   Lower the server's limit of open connections (default "
        "{2})\n"
        "  VELLORAN_BODY_TIMEOUT_S    Lower the seconds a request body may take (default {3})\n"
        "  VELLORAN_IDLE_TIMEOUT_S    Lower the seconds an idle connection is kept (default "
        "{4})\n"
        "  HOME                       Home folder; the data folder is ~/.velloran\n"
        "  APPDATA                    Where set (Windows), the data folder is "
        "%APPDATA%\\Velloran\n"
        "\n"
        "Examples:\n"
        "  velloran --server                       # start a server for MCP / clients\n"
        "  velloran --server --port {1}\n"
        "  velloran --client --server-url http://localhost:{1}\n"
        "  velloran --port 0                       # GUI on a private ephemeral server "
        "(testing)\n",
        kDefaultPort, kExamplePort, velloran_server::launch::kMaxConnections,
        velloran_server::launch::kBodyTimeout.seconds,
        velloran_server::launch::kIdleTimeout.seconds);
}

}  // namespace velloran
