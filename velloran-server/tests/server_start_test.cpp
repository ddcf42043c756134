// The server build, the router finish, the embedded launch and stop, and the
// service routes, over real sockets.

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "lib_service/asio.hpp"

#include <gtest/gtest.h>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "lib_base/uuid.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "test_support.hpp"
#include "velloran_server/http/service/service_routes.hpp"
#include "velloran_server/launch/launch.hpp"
#include "velloran_server/server/api_document.hpp"
#include "velloran_server/server/build.hpp"
#include "velloran_server/server/router.hpp"

namespace velloran_server::server_start_test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using launch::Duration;
using launch::ServerConfig;
using lib_service::SocketAddress;

// A fresh folder under the temporary folder, removed at the end.
class TempDir {
  public:
    // The random part of the name keeps tests that run at the same time out of each other's
    // folders.
    TempDir()
        : path_(std::filesystem::temp_directory_path() /
                ("velloran-start-test-" + lib_base::new_uuid_string())) {
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct Answer {
    unsigned status = 0;
    std::string body;
};

// One request over a new connection to `host` (an IP literal) and `port`.
std::optional<Answer> request(const std::string& host, uint16_t port, const std::string& target,
                              const std::vector<std::pair<std::string, std::string>>& headers = {},
                              const std::string& method = "GET") {
    // A fresh connection is made for every call, with blocking operations. An empty result means
    // that connecting, writing or reading failed; a refusal such as 403 still comes back as an
    // Answer. Tests therefore use an empty result to show that nothing is listening.
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::make_address(host), port), ec);
    if (ec)
        return std::nullopt;
    bhttp::request<bhttp::string_body> req(bhttp::string_to_verb(method), target, 11);
    bool has_host = false;
    for (const auto& [name, value] : headers) {
        // insert keeps an earlier field of the same name, where set would replace it. The test
        // that sends two Origin headers depends on this.
        req.insert(name, value);
        // The name is compared with its exact case, so callers must write Host. Under another
        // spelling the default below would replace their value.
        has_host = has_host || name == "Host";
    }
    if (!has_host)
        req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
    req.prepare_payload();
    bhttp::write(socket, req, ec);
    if (ec)
        return std::nullopt;
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> res;
    bhttp::read(socket, buffer, res, ec);
    if (ec)
        return std::nullopt;
    return Answer{res.result_int(), res.body()};
}

ServerConfig config_for(const std::filesystem::path& library) {
    return launch::starter_config(library);
}

// The query has to name its result column n. A null there is reported as -1, which no real count
// can equal.
int64_t count_of(rid_uri::persistence::Database& db, const std::string& sql) {
    auto stmt = db.prepare(sql).value();
    EXPECT_TRUE(stmt.step().value());
    return stmt.integer("n").value().value_or(-1);
}

// A missing row gives nullopt, which the tests keep apart from a stored text that is not a number.
std::optional<std::string> defaults_version(rid_uri::persistence::Database& db) {
    auto stmt =
        db.prepare("SELECT value FROM library_version WHERE key = 'defaults_version'").value();
    if (!stmt.step().value())
        return std::nullopt;
    return stmt.text("value").value();
}

TEST(DurationText, Forms) {
    // The pairs are seconds and nanoseconds. The largest unit with a non-zero whole part is chosen
    // and trailing zeros are dropped: 1,500 ns is 1.5 microseconds, with the micro sign as two
    // UTF-8 bytes, and zero is written as 0ns.
    const std::vector<std::pair<Duration, std::string>> cases = {
        {{900, 0}, "900s"},
        {{60, 0}, "60s"},
        {{5, 0}, "5s"},
        {{1, 500'000'000}, "1.5s"},
        {{0, 250'000'000}, "250ms"},
        {{0, 0}, "0ns"},
        {{0, 1'500}, "1.5\xC2\xB5s"},
        {{0, 7}, "7ns"},
        {{2, 1}, "2.000000001s"},
    };
    for (const auto& [duration, text] : cases)
        EXPECT_EQ(launch::duration_text(duration), text);
    // Part milliseconds are cut off, not rounded: 30 s and 999,999,999 ns give 30,999.
    EXPECT_EQ((Duration{30, 999'999'999}).saturating_millis(), 30'999);
    // The product with 1000 does not fit, so the result stays at the largest int64_t and does not
    // wrap round.
    EXPECT_EQ((Duration{UINT64_MAX, 0}).saturating_millis(), INT64_MAX);
}

TEST(ServerBuild, ConfigurationRefusals) {
    TempDir dir;
    using Field = void (*)(ServerConfig&);
    // Each entry spoils one setting of an otherwise good configuration, so the message can come
    // from that setting alone. The lambdas capture nothing, which lets them convert to the plain
    // function pointer type.
    const std::vector<std::pair<Field, std::string>> cases = {
        {[](ServerConfig& c) { c.disconnect_grace = {}; }, "disconnect grace must be positive"},
        {[](ServerConfig& c) { c.idle_ttl = {}; }, "idleTtl must be positive"},
        {[](ServerConfig& c) { c.reaper_sweep_interval = {}; }, "sweepInterval must be positive"},
        {[](ServerConfig& c) { c.grace_sweep_interval = {}; }, "sweepInterval must be positive"},
        {[](ServerConfig& c) { c.idempotency_max_entries = 0; },
         "maxEntries must be positive, got: 0"},
        {[](ServerConfig& c) { c.idempotency_ttl = {}; }, "ttl must be positive, got: 0ns"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Every case gets its own library file, so that the checks after the loop can tell which
        // refusals came before the file was made.
        auto config = config_for(dir.path() / ("lib" + std::to_string(i) + ".db"));
        cases[i].first(config);
        auto built = server::build_server(config, std::chrono::steady_clock::now());
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().kind(), core::exceptions::ServerError::Kind::InvalidArgument);
        EXPECT_EQ(built.error().to_string(), cases[i].second);
    }
    // The grace is checked before anything is made: no library file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "lib0.db"));
    // The idle time of case 1 is checked later than the grace: by then the library has been
    // opened, and its file stays after the refusal.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "lib1.db"));
}

TEST(ServerBuild, LibraryMigratedAndSeededOnce) {
    TempDir dir;
    const auto path = dir.path() / "library.db";
    // The built server is a temporary that is gone at the end of this statement, before the test
    // opens the same file.
    ASSERT_TRUE(server::build_server(config_for(path), std::chrono::steady_clock::now()));
    {
        auto db = rid_uri::persistence::Database::open(path).value();
        EXPECT_EQ(count_of(db, "SELECT count(*) AS n FROM flyway_schema_history"), 31);
        // The stored version is what keeps a later build from seeding again, as the deleted row
        // below shows.
        EXPECT_EQ(defaults_version(db), "28");
        // A second build touches nothing: the deleted shipped row stays gone.
        ASSERT_TRUE(db.execute("DELETE FROM material WHERE name = 'Softwood'"));
    }
    ASSERT_TRUE(server::build_server(config_for(path), std::chrono::steady_clock::now()));
    auto db = rid_uri::persistence::Database::open(path).value();
    // The history still has 31 rows, so the second build did not apply a migration again.
    EXPECT_EQ(count_of(db, "SELECT count(*) AS n FROM flyway_schema_history"), 31);
    EXPECT_EQ(count_of(db, "SELECT count(*) AS n FROM material WHERE name = 'Softwood'"), 0);
}

TEST(ServerBuild, StoredDefaultsVersionChoosesTheSections) {
    TempDir dir;
    const auto path = dir.path() / "library.db";
    ASSERT_TRUE(server::build_server(config_for(path), std::chrono::steady_clock::now()));
    // The stored text is the state before the build, and after is the version expected once it is
    // done. The middle member says whether the first section, which brings the Softwood row, is
    // run.
    struct Case {
        std::optional<std::string> stored;
        bool first_section_runs;
        std::string after;
    };
    // " 12 " is read as 12 despite the spaces, so the first section is skipped and the version
    // rises to 28. Text that is no number, a missing row and a negative number all start from the
    // first section. A version above the newest, 30, runs no first section and is not lowered.
    const std::vector<Case> cases = {
        {" 12 ", false, "28"}, {"abc", true, "28"}, {std::nullopt, true, "28"},
        {"-3", true, "28"},    {"30", false, "30"},
    };
    for (const auto& c : cases) {
        {
            // The inner block closes this connection before the build opens the library.
            auto db = rid_uri::persistence::Database::open(path).value();
            // Softwood is deleted so that its return proves the first section ran. The version row
            // goes too, because all cases share one library and the insert below would otherwise
            // meet the row of the case before.
            ASSERT_TRUE(
                db.execute("DELETE FROM material WHERE name = 'Softwood';"
                           "DELETE FROM library_version WHERE key = 'defaults_version'"));
            if (c.stored) {
                ASSERT_TRUE(
                    db.execute("INSERT INTO library_version (key, value) VALUES "
                               "('defaults_version', '" +
                               *c.stored + "')"));
            }
        }
        ASSERT_TRUE(server::build_server(config_for(path), std::chrono::steady_clock::now()));
        auto db = rid_uri::persistence::Database::open(path).value();
        const std::string label = c.stored.value_or("(no row)");
        // The count must be exactly 1 after a rerun, so a section run on a filled library must not
        // leave a second Softwood row.
        EXPECT_EQ(count_of(db, "SELECT count(*) AS n FROM material WHERE name = 'Softwood'"),
                  c.first_section_runs ? 1 : 0)
            << label;
        EXPECT_EQ(defaults_version(db), c.after) << label;
    }
}

TEST(ServerBuild, FailingSeedSectionLeavesNothingAndNamesTheLibrary) {
    TempDir dir;
    const auto path = dir.path() / "library.db";
    ASSERT_TRUE(server::build_server(config_for(path), std::chrono::steady_clock::now()));
    {
        auto db = rid_uri::persistence::Database::open(path).value();
        // Section 25 adds the fixtures: without their table it fails.
        ASSERT_TRUE(
            db.execute("UPDATE library_version SET value = '24' WHERE key = "
                       "'defaults_version'; DROP TABLE fixture"));
    }
    auto built = server::build_server(config_for(path), std::chrono::steady_clock::now());
    ASSERT_FALSE(built);
    EXPECT_TRUE(built.error().is_engine());
    // The prefix tells which step of the build failed; the engine's own text follows it and is not
    // pinned.
    EXPECT_TRUE(built.error().to_string().starts_with("open library failed: "))
        << built.error().to_string();
    auto db = rid_uri::persistence::Database::open(path).value();
    // The version is not moved on by a failed section: it still reads 24 and not 25 or 28.
    EXPECT_EQ(defaults_version(db), "24");
}

TEST(ServerBuild, SlowRequestThreshold) {
    // Surrounding spaces and a leading plus are accepted. Zero, negative numbers, a unit suffix,
    // an empty text, a lone plus, a number too large and a stray byte all fall back to 200, as an
    // unset variable does.
    const std::vector<std::pair<std::optional<std::string_view>, int64_t>> cases = {
        {std::nullopt, 200}, {"1500", 1500},
        {" 750 ", 750},      {"+40", 40},
        {"0", 200},          {"-5", 200},
        {"12ms", 200},       {"", 200},
        {"+", 200},          {"99999999999999999999", 200},
        {"\xff", 200},
    };
    for (const auto& [value, ms] : cases)
        EXPECT_EQ(server::slow_request_threshold(value).count(), ms) << value.value_or("unset");

    TempDir dir;
    testing::CapturedLog log;
    ::setenv("VELLORAN_SLOW_REQUEST_MS", "1500", 1);
    // The variable is read during the build, so it is set just before and cleared just after,
    // ahead of the assertion that could leave the test early and pass the setting on to later
    // tests.
    auto built = server::build_server(config_for(":memory:"), std::chrono::steady_clock::now());
    ::unsetenv("VELLORAN_SLOW_REQUEST_MS");
    ASSERT_TRUE(built);
    EXPECT_EQ(built->api->slow_request_threshold.count(), 1500);
    const auto lines = log.lines_of(server::kServerTarget);
    // Lines are compared by their ending, so the level and target in front do not matter here.
    auto has = [&](std::string_view text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.ends_with(text); });
    };
    EXPECT_TRUE(has("Request timing active: slow-request threshold 1500ms"));
}

TEST(ServerBuild, StagingFolder) {
    TempDir dir;
    // The folder stands beside the library and takes its name without the extension: library.db
    // gives library-staging.
    const auto staging = dir.path() / "library-staging";
    std::filesystem::create_directories(staging / "old");
    // A file inside a subfolder means that leftovers have to be removed recursively.
    std::ofstream(staging / "old" / "left.svg") << "x";
    auto built = server::build_server(config_for(dir.path() / "library.db"),
                                      std::chrono::steady_clock::now());
    ASSERT_TRUE(built);
    EXPECT_EQ(built->import_staging, staging);
    // The build clears the old folder and does not make a new one; it just records the path.
    EXPECT_FALSE(std::filesystem::exists(staging));

    // A library in memory has no folder of its own, so staging goes to the temporary folder under
    // a random name. Two builds are held at once to show that their paths differ.
    auto first = server::build_server(config_for(":memory:"), std::chrono::steady_clock::now());
    auto second = server::build_server(config_for(":memory:"), std::chrono::steady_clock::now());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->import_staging.parent_path(), std::filesystem::temp_directory_path());
    EXPECT_TRUE(first->import_staging.filename().string().starts_with("velloran-staging-"));
    // The prefix velloran-staging- has 17 characters and the UUID text has 36.
    EXPECT_EQ(first->import_staging.filename().string().size(), 17u + 36u);
    EXPECT_NE(first->import_staging, second->import_staging);

    // A file of that name is not removed; the build goes on.
    TempDir other;
    std::ofstream(other.path() / "lib-staging") << "keep";
    // The capture starts after the builds above, so the four lines counted below belong to the
    // next build alone.
    testing::CapturedLog log;
    ASSERT_TRUE(server::build_server(config_for(other.path() / "lib.db"),
                                     std::chrono::steady_clock::now()));
    EXPECT_TRUE(std::filesystem::exists(other.path() / "lib-staging"));
    const auto lines = log.lines_of(server::kServerTarget);
    ASSERT_EQ(lines.size(), 4u);
    // The times are the starter configuration's, written in the short form that the DurationText
    // test pins. The third line is counted but its text is not checked here.
    EXPECT_EQ(lines[0],
              "INFO velloran_server::server: Idle-project reaper active: evicts subscriber-less, "
              "saved, clean projects after 900s idle (swept every 60s)");
    EXPECT_EQ(lines[1],
              "INFO velloran_server::server: Disconnect-grace sweep active: closes projects "
              "orphaned by a disconnect after 30s grace (swept every 5s)");
    EXPECT_TRUE(
        lines[3].starts_with("WARN velloran_server::server: could not empty the import "
                             "staging folder "));
    // The line ends with the system's reason: the path names a plain file where a folder was
    // expected.
    EXPECT_TRUE(lines[3].ends_with("lib-staging: Not a directory")) << lines[3];
}

TEST(ServiceRoutes, UptimeAndDocument) {
    // A made-up starting point lets the test give both times itself and need no waiting.
    const auto t0 = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
    // 1,999,999 microseconds are 1999 whole milliseconds; the rest is cut off. A time before the
    // start, on the next line, gives 0 and no negative number.
    EXPECT_EQ(http::service::uptime_ms(t0, t0 + std::chrono::microseconds(1'999'999)), 1999);
    EXPECT_EQ(http::service::uptime_ms(t0, t0 - std::chrono::seconds(1)), 0);
    const auto doc = nlohmann::ordered_json::parse(server::api_document_text());
    EXPECT_EQ(doc["openapi"], "3.1.0");
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc.items())
        keys.push_back(key);
    // ordered_json keeps the members in the order of the text, so this pins the order in the
    // document and not merely which members exist.
    EXPECT_EQ(keys, (std::vector<std::string>{"openapi", "info", "servers", "tags", "paths",
                                              "components"}));
    EXPECT_EQ(server::api_document_text().find('\n'), std::string::npos);
}

TEST(LocalRequestGuard, ReadsEachGuardHeaderOnce) {
    const std::optional<std::string> token = "0123456789abcdef0123456789abcdef";
    using server::GuardRefusal;
    struct Case {
        std::vector<lib_service::HttpHeader> headers;
        std::optional<std::string> token;
        std::optional<GuardRefusal> refusal;
        // The version is written as major times ten plus minor: 11 is HTTP/1.1 and 10 is HTTP/1.0.
        unsigned version = 11;
    };
    // Malformed header sets are answered with 400, while well-formed requests that the rules turn
    // away get 403.
    constexpr GuardRefusal kPage{403, "requests from web pages are refused"};
    constexpr GuardRefusal kHost{403, "the Host header must be an IP address or localhost"};
    constexpr GuardRefusal kTwoHosts{400, "the request carries more than one Host header"};
    constexpr GuardRefusal kTwoOrigins{400, "the request carries more than one Origin header"};
    constexpr GuardRefusal kNoHost{400, "an HTTP/1.1 request must carry a Host header"};
    const lib_service::HttpHeader local{"Host", "127.0.0.1:8787"};
    const lib_service::HttpHeader own{"Origin", "http://localhost:8787"};
    const lib_service::HttpHeader evil{"Origin", "http://evil.example"};
    const lib_service::HttpHeader bearer{"Authorization", "Bearer " + *token};
    // An IP literal or localhost passes as Host without a token; another name passes only with the
    // right bearer token. The token does not excuse a foreign Origin. Header names, the word
    // localhost and the bearer scheme are matched without regard to case, and an Origin must carry
    // the server's own port: 9999 is refused where 8787 passes.
    const std::vector<Case> cases = {
        {{local}, std::nullopt, std::nullopt},
        {{{"Host", "[::1]:8787"}}, std::nullopt, std::nullopt},
        {{{"Host", "LocalHost:8787"}}, std::nullopt, std::nullopt},
        {{{"Host", "10.1.2.3"}}, std::nullopt, std::nullopt},
        {{{"Host", "evil.example"}}, std::nullopt, kHost},
        {{{"Host", "evil.example:8787"}}, token, kHost},
        {{{"Host", "evil.example"}, bearer}, token, std::nullopt},
        {{{"host", "evil.example"}, {"Authorization", "bearer " + *token}}, token, std::nullopt},
        {{local, own}, std::nullopt, std::nullopt},
        {{local, {"Origin", "http://127.0.0.1:8787"}}, std::nullopt, std::nullopt},
        {{local, {"Origin", "http://[::1]:8787"}}, std::nullopt, std::nullopt},
        {{local, {"Origin", "http://localhost:9999"}}, std::nullopt, kPage},
        {{local, evil}, std::nullopt, kPage},
        {{local, {"Origin", "null"}}, std::nullopt, kPage},
        {{local, evil, bearer}, token, kPage},
        // Two of a guard header: the guard would read one, something else
        // the other.
        {{local, own, evil}, std::nullopt, kTwoOrigins},
        {{local, evil, own}, std::nullopt, kTwoOrigins},
        {{local, own, {"ORIGIN", "http://localhost:8787"}}, std::nullopt, kTwoOrigins},
        {{local, {"Host", "evil.example"}}, std::nullopt, kTwoHosts},
        {{local, {"host", "127.0.0.1:8787"}, bearer}, token, kTwoHosts},
        // Host is required on HTTP/1.1 only.
        {{}, std::nullopt, kNoHost},
        {{bearer}, token, kNoHost},
        {{}, std::nullopt, std::nullopt, 10},
        {{evil}, std::nullopt, kPage, 10},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        lib_service::HttpRequest req;
        req.headers = cases[i].headers;
        req.version = cases[i].version;
        // Repeated headers are judged before their values. A foreign Origin beside the server's
        // own gives the refusal for two Origins in either order, and two Hosts are refused even
        // with a valid token.
        EXPECT_EQ(server::local_request_refusal(req, 8787, cases[i].token), cases[i].refusal)
            << "case " << i;
    }
}

TEST(LaunchServer, LoopbackServesHealthOnBothFamiliesWithoutAToken) {
    // The folder is declared before the server and so destroyed after it, when the library in it
    // is no longer in use.
    TempDir dir;
    const auto library = dir.path() / "library.db";
    // Port 0 lets the system pick a free port; the real one is read from server->port, so tests do
    // not collide.
    auto server = launch::launch_server(SocketAddress::v4({127, 0, 0, 1}, 0), library);
    ASSERT_TRUE(server) << server.error().to_string();
    EXPECT_NE(server->port, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "server.token"));

    auto first = request("127.0.0.1", server->port, "/health");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200u);
    const auto one = nlohmann::ordered_json::parse(first->body);
    EXPECT_EQ(one["status"], "ok");
    // The raw text is checked as well because the parsed form would not show spacing.
    EXPECT_EQ(first->body.find(R"({"status":"ok","uptime_ms":)"), 0u);
    // The wait makes the two uptimes differ by at least 1000 ms. The upper bound of 1500 shows
    // that both addresses count from one start, though a very slow machine could exceed it.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // This part is skipped without a failure when ::1 cannot be reached, as on a machine without
    // IPv6.
    if (auto v6 = request("::1", server->port, "/health", {{"Host", "[::1]"}})) {
        EXPECT_EQ(v6->status, 200u);
        const auto two = nlohmann::ordered_json::parse(v6->body);
        const int64_t apart = two["uptime_ms"].get<int64_t>() - one["uptime_ms"].get<int64_t>();
        EXPECT_GE(apart, 1000);
        EXPECT_LT(apart, 1500);
    }

    auto missing = request("127.0.0.1", server->port, "/v1/projects");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404u);
    EXPECT_EQ(missing->body,
              R"({"code":"not_found","message":"Endpoint GET /v1/projects not found"})");
    auto page = request("127.0.0.1", server->port, "/health", {{"Origin", "http://evil.example"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403u);
    EXPECT_EQ(page->body,
              R"({"code":"forbidden","message":"requests from web pages are refused"})");
    auto rebound = request("127.0.0.1", server->port, "/health", {{"Host", "evil.example"}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403u);
    auto two_origins = request("127.0.0.1", server->port, "/health",
                               {{"Origin", "http://localhost:" + std::to_string(server->port)},
                                {"Origin", "http://evil.example"}});
    ASSERT_TRUE(two_origins);
    EXPECT_EQ(two_origins->status, 400u);
    EXPECT_EQ(
        two_origins->body,
        R"({"code":"validation_failed","message":"the request carries more than one Origin header"})");
    // A path is quoted up to 200 characters in the answer.
    auto long_path = request("127.0.0.1", server->port, "/" + std::string(5000, 'a'));
    ASSERT_TRUE(long_path);
    EXPECT_EQ(long_path->status, 404u);
    // The slash and 199 letters make the 200 characters, followed by an ellipsis, which is three
    // bytes in UTF-8. The other letters of the 5001-character path are dropped.
    EXPECT_EQ(long_path->body, R"({"code":"not_found","message":"Endpoint GET /)" +
                                   std::string(199, 'a') + "\xE2\x80\xA6 not found\"}");
    auto document = request("127.0.0.1", server->port, "/openapi.json");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->body, server::api_document_text());

    launch::stop_server(*server);
    // Stopping a second time must do no harm, so callers need not remember whether they have
    // stopped the server.
    launch::stop_server(*server);
    EXPECT_FALSE(request("127.0.0.1", server->port, "/health"));
}

TEST(LaunchServer, OtherLoopbackAddressHasOneListener) {
    TempDir dir;
    auto server = launch::launch_server(SocketAddress::v4({127, 0, 0, 2}, 0), dir.path() / "l.db");
    ASSERT_TRUE(server) << server.error().to_string();
    auto answer = request("127.0.0.2", server->port, "/health");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200u);
    EXPECT_FALSE(request("::1", server->port, "/health"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "server.token"));
    // A page the server itself serves names the address bound as its
    // origin; any other page is still refused.
    const std::string port = std::to_string(server->port);
    const auto own =
        request("127.0.0.2", server->port, "/health", {{"Origin", "http://127.0.0.2:" + port}});
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200u) << own->body;
    const auto other =
        request("127.0.0.2", server->port, "/health", {{"Origin", "http://127.0.0.3:" + port}});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 403u);
}

TEST(LaunchServer, MappedAddressNeedsTheToken) {
    TempDir dir;
    std::array<uint8_t, 16> mapped{};
    // Bytes 10 and 11 set to ff and the last four set to 127, 0, 0, 1 spell ::ffff:127.0.0.1.
    // Though it maps a loopback address, the launch treats it as one that needs a token.
    mapped[10] = mapped[11] = 0xff;
    mapped[12] = 127;
    mapped[15] = 1;
    auto server = launch::launch_server(SocketAddress::v6(mapped, 0), dir.path() / "l.db");
    // Only a message that starts with "cannot bind" skips the test; any other launch error goes on
    // to fail the assertion below.
    if (!server && server.error().to_string().find("cannot bind") == 0)
        GTEST_SKIP() << "no IPv6 on this machine";
    ASSERT_TRUE(server) << server.error().to_string();
    const auto token_file = dir.path() / "server.token";
    ASSERT_TRUE(std::filesystem::exists(token_file));
    struct stat info {};
    ASSERT_EQ(::stat(token_file.c_str(), &info), 0);
    // The mask drops the file type bits. Mode 0600 lets the owner alone read and write the token.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string token;
    // Reading with >> stops at white space, so a line end after the token would not count towards
    // its 32 characters.
    std::ifstream(token_file) >> token;
    ASSERT_EQ(token.size(), 32u);

    auto refused = request("::ffff:127.0.0.1", server->port, "/health");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401u);
    EXPECT_EQ(refused->body.size(), 84u);
    // The guard against web pages sits inside: a remote Origin still gets 401.
    auto page =
        request("::ffff:127.0.0.1", server->port, "/health", {{"Origin", "http://evil.example"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 401u);
    // The right token opens the outer check and also makes the foreign Host acceptable to the
    // guard inside.
    auto allowed = request("::ffff:127.0.0.1", server->port, "/health",
                           {{"Authorization", "Bearer " + token}, {"Host", "evil.example"}});
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 200u);
    launch::stop_server(*server);
    // Stopping the server leaves the token file in place.
    EXPECT_TRUE(std::filesystem::exists(token_file));
}

TEST(LaunchServer, TakenPortAndTemporaryLibrary) {
    TempDir dir;
    // Without a library path the launch makes a temporary library and records where it is.
    auto first = launch::launch_server(SocketAddress::v4({127, 0, 0, 1}, 0), std::nullopt);
    ASSERT_TRUE(first) << first.error().to_string();
    ASSERT_TRUE(first->temp_library_db);
    // The path is copied so that it can still be checked after the server has been stopped.
    const auto temp = *first->temp_library_db;
    EXPECT_EQ(temp.parent_path(), std::filesystem::temp_directory_path());
    EXPECT_TRUE(temp.filename().string().starts_with("velloran-embed-"));
    // The lengths are those of velloran-embed-, the UUID text and .db.
    EXPECT_EQ(temp.filename().string().size(), 15u + 36u + 3u);
    EXPECT_TRUE(std::filesystem::exists(temp));

    std::array<uint8_t, 16> mapped{};
    mapped[10] = mapped[11] = 0xff;
    mapped[12] = 127;
    mapped[15] = 1;
    // The first server is still running and holds the port, so this bind has to fail; it is
    // reported as an invalid state with the address in the text.
    auto second =
        launch::launch_server(SocketAddress::v4({127, 0, 0, 1}, first->port), dir.path() / "l.db");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), core::exceptions::ServerError::Kind::InvalidState);
    EXPECT_TRUE(second.error().to_string().starts_with(
        "cannot bind 127.0.0.1:" + std::to_string(first->port) + ": "))
        << second.error().to_string();
    // A non-loopback launch that cannot bind writes no token either.
    auto third = launch::launch_server(SocketAddress::v6(mapped, first->port), dir.path() / "l.db");
    ASSERT_FALSE(third);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "server.token"));

    launch::stop_server(*first);
    // The temporary library belongs to the server and is deleted by the stop, unlike the token
    // file in the test above.
    EXPECT_FALSE(std::filesystem::exists(temp));
}

}  // namespace
}  // namespace velloran_server::server_start_test
