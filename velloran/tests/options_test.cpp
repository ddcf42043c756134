/*
 * Pins how command-line text becomes start options or a usage error, down to the wording of the
 * messages and the layout of the help. The parsers return std::expected, so a result holds either
 * the value or the message and the tables below can list both kinds side by side. Tests of whole
 * command lines go through one local helper, parse, which takes the arguments without a program
 * name. Messages are compared in full, so rewording one in the parser means changing it here too.
 */
#include "velloran/options.hpp"

#include <gtest/gtest.h>

namespace velloran::options_test {
namespace {

TEST(ParsePortOption, ValuesAndMessages) {
    // Two limits lie behind the messages. -9223372036854775808 still fits a signed 64-bit integer,
    // so it fails the port range, while 9223372036854775808 is one past the largest and is no
    // integer at all. Blanks round a number are ignored, but the message quotes the text as given,
    // hence the two spaces before the plus sign.
    const std::vector<std::pair<std::string, std::expected<uint16_t, std::string>>> cases = {
        {"8787", 8787},
        {" 9000 ", 9000},
        {"+1", 1},
        {"-0", 0},
        {"65535", 65535},
        {"65536", std::unexpected("--port must be in [0, 65535], got: 65536")},
        {"70000", std::unexpected("--port must be in [0, 65535], got: 70000")},
        {"-1", std::unexpected("--port must be in [0, 65535], got: -1")},
        {"-9223372036854775808",
         std::unexpected("--port must be in [0, 65535], got: -9223372036854775808")},
        {"9223372036854775808",
         std::unexpected("--port must be an integer, got: 9223372036854775808")},
        {"abc", std::unexpected("--port must be an integer, got: abc")},
        {"", std::unexpected("--port must be an integer, got: ")},
        {" + ", std::unexpected("--port must be an integer, got:  + ")},
        {"80 80", std::unexpected("--port must be an integer, got: 80 80")},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_port_option(text), expected) << text;
}

std::expected<WindowStartOptions, std::string> parse(std::vector<std::string> args) {
    return parse_command_line(args);
}

TEST(ParseCommandLine, ModesPortsAndValues) {
    auto none = parse({});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->mode, Mode::WindowWithServer);
    EXPECT_EQ(none->port, 8787);
    EXPECT_FALSE(none->file_to_open);

    // A value may begin with a dash: the argument after --library-db is taken as it stands, so
    // -odd.db is a path and not an unknown option.
    auto server = parse({"--server-only", "--port=0", "--library-db", "-odd.db"});
    ASSERT_TRUE(server);
    EXPECT_EQ(server->mode, Mode::ServerOnly);
    EXPECT_EQ(server->port, 0);
    EXPECT_EQ(server->library_db, std::filesystem::path("-odd.db"));

    auto client = parse({"--client", "--port", "9000"});
    ASSERT_TRUE(client);
    EXPECT_EQ(client->mode, Mode::WindowAsClient);
    EXPECT_EQ(client->server_url, "http://localhost:9000");
    EXPECT_EQ(parse({"--client"})->server_url, "http://localhost:8787");
    auto url = parse({"--server-url=http://h:1"});
    EXPECT_EQ(url->mode, Mode::WindowAsClient);
    EXPECT_EQ(url->server_url, "http://h:1");

    // The last file named wins, over the empty one too. The experimental lists add up: " x, ,y,"
    // is cut at commas, trimmed and rid of blanks to give x and y, the bare flag adds nothing, and
    // the last x is kept though it repeats.
    auto files = parse({"a.velloran", "", "b.velloran", "--enable-experimental= x, ,y,",
                        "--enable-experimental", "--enable-experimental=x"});
    ASSERT_TRUE(files);
    EXPECT_EQ(files->file_to_open, std::filesystem::path("b.velloran"));
    EXPECT_EQ(files->experimental, (std::vector<std::string>{"x", "y", "x"}));

    auto both = parse({"-V", "-h"});
    EXPECT_TRUE(both->help && both->version);
}

TEST(ParseCommandLine, UsageErrors) {
    // Neither -h nor the order of arguments excuses an error. --port takes --server as its value,
    // and an empty argument still counts as a file.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--server", "--client", "-h"},
         "--server cannot be combined with --client or --server-url"},
        {{"--server", "--server-url", "u"},
         "--server cannot be combined with --client or --server-url"},
        {{"--port", "--server"}, "--port must be an integer, got: --server"},
        {{"--port=70000"}, "--port must be in [0, 65535], got: 70000"},
        {{"--port="}, "--port must be an integer, got: "},
        {{"--library-db"}, "--library-db requires a value"},
        {{"-h", "--bogus"}, "Unknown option: --bogus"},
        {{"-"}, "Unknown option: -"},
        {{"--Server"}, "Unknown option: --Server"},
        {{"--server", "a.velloran"},
         "a file cannot be opened in server-only mode, got: a.velloran"},
        {{"", "--server-only"}, "a file cannot be opened in server-only mode, got: "},
    };
    for (const auto& [args, message] : cases) {
        auto parsed = parse(args);
        // Fatal, because error() may be read only when there is no value.
        ASSERT_FALSE(parsed) << message;
        EXPECT_EQ(parsed.error(), message);
    }
}

TEST(HelpText, LinesAndDashes) {
    const std::string text = help_text();
    // Changes with each line added to or removed from the help.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 37);
    EXPECT_TRUE(text.starts_with(
        "Velloran \xE2\x80\x94 desktop CAM, optionally split into a background server + GUI "
        "client.\n\nUsage:\n"));
    EXPECT_NE(text.find("  --port 0                    Ephemeral (OS-assigned) port \xE2\x80\x94 "
                        "hermetic test/dev launch\n"),
              std::string::npos);
    EXPECT_NE(text.find("                     %APPDATA%\\Velloran on Windows)\n"),
              std::string::npos);
    // Every environment variable the program reads, one line each.
    for (const char* name : {"VELLORAN_HOST ", "VELLORAN_LOG ", "VELLORAN_SLOW_REQUEST_MS ",
                             "VELLORAN_MAX_CONNECTIONS ", "VELLORAN_BODY_TIMEOUT_S ",
                             "VELLORAN_IDLE_TIMEOUT_S ", "HOME ", "APPDATA "}) {
        // The newline and indent before the name and the blank after it demand an entry of its
        // own, so a mention in running text or a longer name with the same start does not count.
        EXPECT_NE(text.find("\n  " + std::string(name)), std::string::npos) << name;
    }
    EXPECT_NE(text.find("Lower the server's limit of open connections (default 512)\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with(
        "  velloran --port 0                       # GUI on a private ephemeral server "
        "(testing)\n"));
}

}  // namespace
}  // namespace velloran::options_test
