// The HTTP agent: its pool of keep-alive connections, time-outs, redirects,
// the header cap and the proxy rules, against loopback fake servers.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_server.hpp"
#include "rest_support.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/rest/transport.hpp"

namespace velloran_client::rest_agent_test {
namespace {

using namespace std::chrono_literals;
using testing::FakeServer;
using testing::json_answer;
using testing::Reply;
using testing::SeenRequest;

rest::PreparedRequest get(const std::string& url) {
    return rest::PreparedRequest{
        url, {{"Accept", "application/json"}}, std::nullopt, "GET", std::nullopt};
}

std::shared_ptr<const rest::HttpTransport> agent(rest::AgentSettings settings = {}) {
    return rest::new_http_agent(std::move(settings));
}

TEST(AgentPool, TenSequentialCallsUseOneConnection) {
    FakeServer server([](const SeenRequest&, size_t) { return json_answer(200, "{}"); });
    const auto transport = agent();
    for (int i = 0; i < 10; ++i) {
        const auto answer = transport->execute(get(server.url() + "/health"));
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->status, 200);
    }
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_EQ(rest::agent_stats(*transport).connections_opened, 1u);
    EXPECT_EQ(rest::agent_stats(*transport).idle_connections, 1u);
}

TEST(AgentPool, CallsFromEightThreadsAtOnce) {
    FakeServer server([](const SeenRequest& request, size_t) {
        return json_answer(200, R"({"status":")" + request.target.substr(1) + R"("})");
    });
    const auto client = rest::new_api_client(server.url(), {});
    constexpr int kThreads = 8;
    constexpr int kCalls = 25;
    std::vector<int> failures(kThreads, 0);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kCalls; ++i) {
                    const std::string path = "/t" + std::to_string(t) + "-" + std::to_string(i);
                    const auto answer =
                        rest::send_with_retries(*client, rest::new_request(*client, "GET", path));
                    if (!answer || answer->status != 200 ||
                        answer->body != R"({"status":")" + path.substr(1) + R"("})") {
                        ++failures[t];
                    }
                }
            });
        }
    }
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    EXPECT_EQ(server.requests().size(), size_t{kThreads * kCalls});
    const auto stats = rest::agent_stats(*client->transport);
    EXPECT_LE(stats.idle_connections, 3u);
    EXPECT_LE(stats.connections_opened, server.connections());
}

TEST(AgentPool, AtMostThreeIdlePerHostAndTenInAll) {
    // Each server holds its answers until five requests are in, so that five
    // connections to it are open at once.
    constexpr size_t kAtOnce = 5;
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        size_t arrived = 0;
    };
    std::vector<std::unique_ptr<FakeServer>> servers;
    for (int i = 0; i < 4; ++i) {
        servers.push_back(std::make_unique<FakeServer>(
            [gate = std::make_shared<Gate>()](const SeenRequest&, size_t) {
                std::unique_lock lock(gate->mutex);
                const size_t until = (gate->arrived / kAtOnce + 1) * kAtOnce;
                ++gate->arrived;
                gate->changed.notify_all();
                gate->changed.wait_for(lock, 20s, [&] { return gate->arrived >= until; });
                return json_answer(200, "{}");
            }));
    }
    const auto transport = agent();
    const auto burst = [&](FakeServer& server) {
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < kAtOnce; ++i) {
            threads.emplace_back([&] { EXPECT_TRUE(transport->execute(get(server.url() + "/"))); });
        }
    };
    burst(*servers[0]);
    EXPECT_EQ(servers[0]->connections(), kAtOnce);
    EXPECT_EQ(rest::agent_stats(*transport).idle_connections, 3u);
    // The next burst takes the three kept connections and opens two.
    burst(*servers[0]);
    EXPECT_EQ(servers[0]->connections(), kAtOnce + 2);
    for (int i = 1; i < 4; ++i) {
        burst(*servers[i]);
    }
    EXPECT_EQ(rest::agent_stats(*transport).idle_connections, 10u);
}

TEST(AgentPool, IdleConnectionsCloseAfterTheIdleTime) {
    FakeServer server([](const SeenRequest&, size_t) { return json_answer(200, "{}"); });
    rest::AgentSettings settings;
    settings.idle_timeout = 100ms;
    const auto transport = agent(settings);
    ASSERT_TRUE(transport->execute(get(server.url())));
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(transport->execute(get(server.url())));
    EXPECT_EQ(server.connections(), 2u);
}

TEST(AgentPool, AConnectionTheServerClosedIsNotReused) {
    // The first answer closes its connection without saying so.
    FakeServer server([](const SeenRequest&, size_t index) {
        Reply reply = json_answer(200, "{}");
        reply.close_after = index == 0;
        return reply;
    });
    const auto transport = agent();
    ASSERT_TRUE(transport->execute(get(server.url())));
    std::this_thread::sleep_for(50ms);
    const auto second = transport->execute(get(server.url()));
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(server.connections(), 2u);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(AgentTimeouts, AWholeAttemptIsBounded) {
    FakeServer server([](const SeenRequest&, size_t) { return Reply::hold(); });
    rest::AgentSettings settings;
    settings.request_timeout = 300ms;
    const auto transport = agent(settings);
    const auto started = std::chrono::steady_clock::now();
    const auto answer = transport->execute(get(server.url()));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "the request timed out");
    // The attempt's time-out, kept: not given up before it, and given up at
    // it, with a margin of over nine seconds for a loaded machine.
    EXPECT_GE(took, *settings.request_timeout);
    EXPECT_LT(took, *settings.request_timeout + 9s);
}

TEST(AgentTimeouts, AConnectionIsBounded) {
    // A listener with a full queue that never accepts: the next connection
    // waits for the handshake until the bound.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    rest::AgentSettings settings;
    settings.connect_timeout = 300ms;
    const auto transport = agent(settings);
    const std::string where = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const auto answer = transport->execute(get("http://" + where + "/"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "connecting to " + where + " timed out");
    for (const int fd : fillers) {
        ::close(fd);
    }
    ::close(listener);
}

TEST(AgentRedirects, FollowedUpToTen) {
    // /r<n> redirects to /r<n-1> (relative, absolute path or absolute URL by
    // turn); /r0 answers.
    FakeServer server([](const SeenRequest& request, size_t) {
        if (request.target == "/r0") {
            return json_answer(200, "\"" + request.method + ":" + request.body + "\"");
        }
        if (request.target.starts_with("/s")) {
            return testing::answer(303, "", {"Location: /r0"});
        }
        if (request.target.starts_with("/k")) {
            return testing::answer(307, "", {"Location: r0"});
        }
        const int n = std::stoi(request.target.substr(2));
        const std::string next = "r" + std::to_string(n - 1);
        const std::string location = n % 3 == 0   ? next
                                     : n % 3 == 1 ? "/" + next
                                                  : "http://" + request.header("Host") + "/" + next;
        return testing::answer(302, "", {"Location: " + location});
    });
    const auto transport = agent();
    const auto ten = transport->execute(get(server.url() + "/r10"));
    ASSERT_TRUE(ten) << ten.error();
    EXPECT_EQ(ten->status, 200);
    EXPECT_EQ(ten->body, "\"GET:\"");
    const auto eleven = transport->execute(get(server.url() + "/r11"));
    ASSERT_FALSE(eleven);
    EXPECT_EQ(eleven.error(), "too many redirects (more than 10) from " + server.url() + "/r11");

    // 303 turns a POST into a GET without its body; 307 keeps both.
    rest::PreparedRequest post{
        server.url() + "/s",
        {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
        std::string("{}"),
        "POST",
        std::nullopt};
    const auto seen_other = transport->execute(post);
    ASSERT_TRUE(seen_other);
    EXPECT_EQ(seen_other->body, "\"GET:\"");
    post.url = server.url() + "/k";
    const auto kept = transport->execute(post);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->body, "\"POST:{}\"");
}

TEST(AgentLimits, TheAnswersHeaderBlockIsCappedAt64KiB) {
    FakeServer server([](const SeenRequest& request, size_t) {
        const size_t size = request.target == "/big" ? 70 * 1024 : 60 * 1024;
        return testing::answer(200, "{}", {"X-Filler: " + std::string(size, 'a')});
    });
    const auto transport = agent();
    const auto fits = transport->execute(get(server.url() + "/fits"));
    ASSERT_TRUE(fits) << fits.error();
    EXPECT_EQ(fits->body, "{}");
    const auto big = transport->execute(get(server.url() + "/big"));
    ASSERT_FALSE(big);
    EXPECT_NE(big.error().find("header block over 65536 bytes"), std::string::npos) << big.error();
}

TEST(AgentRequests, RefusedBeforeAnythingIsSent) {
    const auto transport = agent();
    struct Case {
        rest::PreparedRequest request;
        std::string error;
    };
    const std::vector<Case> cases = {
        {get("https://example.test/x"),
         "https is not supported by this client: https://example.test/x"},
        {get("ftp://example.test/x"), "invalid URL ftp://example.test/x: the scheme is not http"},
        {get("127.0.0.1:9/x"), "invalid URL 127.0.0.1:9/x: no scheme"},
        {get("http://user:pw@127.0.0.1:9/"),
         "invalid URL http://user:pw@127.0.0.1:9/: credentials in the URL"},
        {get("http://127.0.0.1:9/a b"),
         "invalid URL http://127.0.0.1:9/a b: blanks or control characters"},
        {get("http://127.0.0.1:99999/"), "invalid URL http://127.0.0.1:99999/: not a port: 99999"},
        {rest::PreparedRequest{
             "http://127.0.0.1:9/", {{"X", "a\r\nEvil: 1"}}, std::nullopt, "GET", std::nullopt},
         "invalid header: X"},
        {rest::PreparedRequest{"http://127.0.0.1:9/", {}, std::nullopt, "GET /x", std::nullopt},
         "invalid method: GET /x"},
    };
    for (const auto& c : cases) {
        const auto answer = transport->execute(c.request);
        ASSERT_FALSE(answer) << c.request.url;
        EXPECT_EQ(answer.error(), c.error);
    }
}

// ---- proxies ---------------------------------------------------------------

using Environment = std::map<std::string, std::string>;

std::optional<rest::ProxySettings> proxy_of(const Environment& environment) {
    return rest::proxy_from_environment([&](std::string_view name) -> std::optional<std::string> {
        const auto it = environment.find(std::string(name));
        if (it == environment.end()) {
            return std::nullopt;
        }
        return it->second;
    });
}

TEST(ProxyEnvironment, TheFirstValidVariableInOrder) {
    struct Case {
        Environment environment;
        std::optional<std::string> proxy;  // "host:port"
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{{"NO_PROXY", "*"}}, std::nullopt},
        {{{"http_proxy", "http://p6:1"}, {"HTTP_PROXY", "http://p5:1"}}, "p5:1"},
        {{{"HTTP_PROXY", "p5:1"}, {"https_proxy", "p4:2"}}, "p4:2"},
        {{{"https_proxy", "p4"}, {"HTTPS_PROXY", "P3:3"}}, "p3:3"},
        {{{"HTTPS_PROXY", "p3"}, {"all_proxy", "http://p2:8080/"}}, "p2:8080"},
        {{{"all_proxy", "p2"}, {"ALL_PROXY", "HTTP://p1"}}, "p1:80"},
        // Unusable values are skipped.
        {{{"ALL_PROXY", "socks5://s:1080"}, {"http_proxy", "p6:6"}}, "p6:6"},
        {{{"ALL_PROXY", "https://secure:1"}, {"http_proxy", "p6:6"}}, "p6:6"},
        {{{"ALL_PROXY", ""},
          {"HTTPS_PROXY", "p3:0"},
          {"HTTP_PROXY", "p5:x"},
          {"http_proxy", "[::1]:7"}},
         "::1:7"},
        {{{"HTTP_PROXY", "http://:80"}}, std::nullopt},
        {{{"HTTP_PROXY", "http://p/path"}}, std::nullopt},
        {{{"HTTP_PROXY", "http://u:pw@p:9"}}, "p:9"},
    };
    for (const auto& c : cases) {
        const auto proxy = proxy_of(c.environment);
        ASSERT_EQ(proxy.has_value(), c.proxy.has_value()) << c.environment.size();
        if (proxy) {
            EXPECT_EQ(proxy->host + ":" + std::to_string(proxy->port), *c.proxy);
        }
    }
    EXPECT_EQ(proxy_of({{"HTTP_PROXY", "http://u:pw@p:9"}})->credentials, "u:pw");
}

TEST(ProxyEnvironment, NoProxyEntries) {
    struct Case {
        std::string no_proxy;
        std::string host;
        bool proxied;
    };
    const std::vector<Case> cases = {
        {"", "api.example.test", true},
        {"*", "api.example.test", false},
        {"example.test", "api.example.test", false},
        {"example.test", "example.test", false},
        {"example.test", "badexample.test", true},
        {".example.test", "api.example.test", false},
        {".example.test", "example.test", true},
        {"*.example.test", "api.example.test", false},
        {"*example.test", "badexample.test", false},
        {"other.test, EXAMPLE.test", "API.Example.Test", false},
        {"other.test,,", "api.example.test", true},
        // Loopback hosts never go through the proxy, whatever the list says.
        {"", "localhost", false},
        {"", "LOCALHOST", false},
        {"", "127.0.0.1", false},
        {"", "127.200.3.4", false},
        {"", "::1", false},
        {"", "128.0.0.1", true},
        {"", "localhost.example.test", true},
    };
    for (const auto& c : cases) {
        const auto proxy = proxy_of({{"HTTP_PROXY", "proxy:3128"}, {"NO_PROXY", c.no_proxy}});
        ASSERT_TRUE(proxy);
        EXPECT_EQ(rest::uses_proxy(*proxy, c.host), c.proxied) << c.no_proxy << " " << c.host;
    }
    // no_proxy is read only when NO_PROXY is unset.
    const auto lower = proxy_of({{"HTTP_PROXY", "proxy"}, {"no_proxy", "example.test"}});
    EXPECT_FALSE(rest::uses_proxy(*lower, "api.example.test"));
    const auto both =
        proxy_of({{"HTTP_PROXY", "proxy"}, {"NO_PROXY", ""}, {"no_proxy", "example.test"}});
    EXPECT_TRUE(rest::uses_proxy(*both, "api.example.test"));
}

TEST(ProxyRequests, ThroughTheProxyUnlessBypassed) {
    FakeServer proxy(
        [](const SeenRequest&, size_t) { return json_answer(200, R"({"status":"via proxy"})"); });
    FakeServer direct(
        [](const SeenRequest&, size_t) { return json_answer(200, R"({"status":"direct"})"); });
    const std::string proxy_url = "http://u:pw@127.0.0.1:" + std::to_string(proxy.port());
    const auto client_with = [&](const Environment& environment, const std::string& base) {
        auto t = testing::test_client(base);
        rest::AgentSettings settings;
        settings.proxy = proxy_of(environment);
        t.client->transport = rest::new_http_agent(std::move(settings));
        return t;
    };

    auto through = client_with({{"HTTP_PROXY", proxy_url}}, "http://api.example.test/v1");
    const auto health = rest::fetch_health(*through.client);
    ASSERT_TRUE(health) << fmt_client_error(health.error());
    EXPECT_EQ(health->status, "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, "http://api.example.test/health");
    EXPECT_EQ(proxy.requests()[0].header("Host"), "api.example.test");
    EXPECT_EQ(proxy.requests()[0].header("Proxy-Authorization"), "Basic dTpwdw==");

    for (const std::string no_proxy : {"example.test", ".example.test", "*"}) {
        auto bypassed = client_with({{"HTTP_PROXY", proxy_url}, {"NO_PROXY", no_proxy}},
                                    "http://api.example.test");
        bypassed.client->attempts = 1;
        const auto failed = rest::fetch_health(*bypassed.client);
        // Sent directly to a name that does not resolve.
        ASSERT_FALSE(failed) << no_proxy;
        EXPECT_NE(fmt_client_error(failed.error()).find("cannot resolve api.example.test"),
                  std::string::npos)
            << fmt_client_error(failed.error());
    }
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        auto local = client_with({{"HTTP_PROXY", proxy_url}},
                                 "http://" + host + ":" + std::to_string(direct.port()));
        const auto answer = rest::fetch_health(*local.client);
        ASSERT_TRUE(answer) << fmt_client_error(answer.error());
        EXPECT_EQ(answer->status, "direct");
    }
    EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(ProxyRequests, NewApiClientReadsTheEnvironmentOnce) {
    FakeServer proxy(
        [](const SeenRequest&, size_t) { return json_answer(200, R"({"status":"via proxy"})"); });
    ::setenv("HTTP_PROXY", ("127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    const auto client = rest::new_api_client("http://api.example.test", {});
    ::unsetenv("HTTP_PROXY");
    const auto health = rest::fetch_health(*client);
    ASSERT_TRUE(health) << fmt_client_error(health.error());
    EXPECT_EQ(health->status, "via proxy");
}

}  // namespace
}  // namespace velloran_client::rest_agent_test
