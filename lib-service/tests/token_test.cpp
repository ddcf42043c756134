/*
 * Checks how a server token is issued for a bind address, and how a guard then judges requests by
 * peer address and Authorization header. The issuing tests work on real files in a temporary
 * folder. The guard is tested first as a plain function over a table of requests, then wrapped
 * around a router whose dispatch is called directly, with no socket open. The tests share only a
 * fixed remote peer, a fixed token and a request builder.
 */
#include "lib_service/token.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace lib_service::token_test {
namespace {

// Stands for a peer that is not loopback, so its requests depend on the token.
const SocketAddress kRemote = SocketAddress::v4({192, 0, 2, 7}, 50123);
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// Each authorization value becomes a header of its own, in the given order, so a request can carry
// none or several. A nullopt peer makes a request whose sender address is unknown.
HttpRequest request_from(std::optional<SocketAddress> peer,
                         std::vector<std::string> authorization = {}, std::string method = "GET",
                         std::string target = "/projects") {
    HttpRequest r;
    r.method = std::move(method);
    r.target = std::move(target);
    r.peer = peer;
    for (auto& value : authorization)
        r.headers.push_back({"Authorization", std::move(value)});
    return r;
}

TEST(IssueServerToken, NoTokenAndNoFileForLoopbackAddresses) {
    testing::TempDir dir;
    const auto path = dir.path() / "server.token";
    // The old content shows that a loopback call neither rewrites nor removes an existing file.
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // calls.
    std::ofstream(path) << "old";
    for (const auto host : {"127.0.0.1", "127.5.6.7", "::1"}) {
        const auto token = issue_server_token(*parse_bind_host(host, 0), path);
        ASSERT_TRUE(token.has_value()) << host;
        // Two layers are checked: the outer value says the call succeeded, the empty inner one
        // that no token is needed.
        EXPECT_FALSE(token->has_value()) << host;
    }
    EXPECT_EQ(testing::slurp(path), "old");
}

TEST(IssueServerToken, WritesAFreshOwnerOnlyTokenForOtherAddresses) {
    testing::TempDir dir;
    // The folder "nested" does not exist yet, so the call has to create it before writing.
    const auto path = dir.path() / "nested" / "server.token";
    std::string previous;
    for (const auto host : {"0.0.0.0", "::ffff:127.0.0.1"}) {
        const auto token = issue_server_token(*parse_bind_host(host, 8787), path);
        ASSERT_TRUE(token.has_value()) << host;
        ASSERT_TRUE(token->has_value()) << host;
        const std::string& t = **token;
        ASSERT_EQ(t.size(), 32u);
        EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
        // Together with the next check this is the layout of a version 4 UUID written without
        // hyphens: the digit at index 12 is 4, the one at index 16 is 8, 9, a or b.
        EXPECT_EQ(t[12], '4');
        EXPECT_NE(std::string_view("89ab").find(t[16]), std::string_view::npos) << t;
        EXPECT_EQ(testing::slurp(path), t);  // no line end
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask drops the file type bits that st_mode also holds, leaving the permissions
        // alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_NE(t, previous);
        previous = t;
    }
}

TEST(IssueServerToken, ReportsAnUnwritableFolder) {
    testing::TempDir dir;
    // A regular file in the place of a folder makes the path impossible for any user, even one
    // whom permission bits would not stop.
    std::ofstream(dir.path() / "file") << "x";
    const auto token =
        issue_server_token(*parse_bind_host("0.0.0.0", 0), dir.path() / "file" / "server.token");
    ASSERT_FALSE(token.has_value());
    EXPECT_FALSE(token.error().message.empty());
}

TEST(BearerGuard, JudgesTheFirstAuthorizationHeaderOfRemotePeers) {
    const std::string token(kToken);
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    struct Case {
        std::optional<SocketAddress> peer;
        std::vector<std::string> authorization;
        bool allowed;
    };
    const auto loopback4 = SocketAddress::v4({127, 0, 0, 1}, 4000);
    const auto loopback6 = *parse_bind_host("::1", 4000);
    const auto mapped = *parse_bind_host("::ffff:127.0.0.1", 4000);
    // Loopback peers pass whatever they send, while a mapped or unknown peer needs the token.
    // After the scheme a space must come first: "Bearer \t" plus token passes, "Bearer\t" plus
    // token fails. With two headers the first decides, so a wrong one ahead of the right one is
    // refused.
    const Case cases[] = {
        {loopback4, {}, true},
        {loopback6, {"Bearer wrong"}, true},
        {SocketAddress::v4({127, 9, 9, 9}, 1), {"\x01"}, true},
        {mapped, {}, false},
        {kRemote, {}, false},
        {kRemote, {""}, false},
        {kRemote, {"Bearer " + token}, true},
        {kRemote, {"Bearer   " + token + " \t "}, true},
        {kRemote, {"Bearer \t" + token}, true},
        // The scheme word in any case; the token itself exactly.
        {kRemote, {"bearer " + token}, true},
        {kRemote, {"BEARER " + token}, true},
        {kRemote, {"bEaReR  " + token}, true},
        {kRemote, {"bearer" + token}, false},
        {kRemote, {"bearer"}, false},
        {kRemote, {"bearer "}, false},
        {kRemote, {"Bearers " + token}, false},
        {kRemote, {"Bearer\t" + token}, false},
        {kRemote, {"Basic " + token}, false},
        {kRemote, {token}, false},
        {kRemote, {"Bearer " + upper}, false},
        {kRemote, {"Bearer " + token.substr(1)}, false},
        {kRemote, {"Bearer " + token + "0"}, false},
        {kRemote, {"Bearer " + token + "\x7f"}, false},
        {kRemote, {"Bearer " + token + "\xc3\xa9"}, false},
        {kRemote, {"Bearer x", "Bearer " + token}, false},
        {kRemote, {"Bearer " + token, "Bearer x"}, true},
        {std::nullopt, {"Bearer " + token}, true},
        {std::nullopt, {}, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(bearer_guard_allows(token, request_from(c.peer, c.authorization)), c.allowed)
            << "case " << i;
    }
    // With no token set, even a remote peer without a header passes.
    EXPECT_TRUE(bearer_guard_allows(std::nullopt, request_from(kRemote)));
}

TEST(WithTokenGuard, FrontsEveryRouteMethodAnswerFallbackAndUpgrade) {
    // Counts runs of both the route handler and the inner layer, so zero means that a rejected
    // request got to neither.
    int reached = 0;
    Router router;
    router.route("GET", "/projects", [&](HttpRequest&) {
        ++reached;
        return HttpResponse{200, {}, "list"};
    });
    router.websocket("/v1/events", [](const HttpRequest&, std::shared_ptr<ServerWebSocket>) {});
    // An inner layer (like the transport checks) that must not see rejected requests.
    router.layer([&](HttpRequest& r, const Router::Handler& next) {
        ++reached;
        return next(r);
    });
    // Wrapping comes last, after the routes and the layer are added, so the guard stands outside
    // them all.
    Router guarded = with_token_guard(std::move(router), std::string(kToken));

    auto upgrade = request_from(kRemote, {}, "GET", "/v1/events");
    upgrade.headers.push_back({"Connection", "Upgrade"});
    upgrade.headers.push_back({"Upgrade", "websocket"});
    upgrade.headers.push_back({"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="});
    upgrade.headers.push_back({"Sec-WebSocket-Version", "13"});
    // The list holds a copy of the upgrade request, so the original can be reused below with a
    // token added.
    std::vector<HttpRequest> rejected = {
        request_from(kRemote, {}, "GET", "/projects"),
        request_from(kRemote, {"Bearer nope"}, "GET", "/no/such/path"),
        request_from(kRemote, {}, "DELETE", "/projects"),
        upgrade,
    };
    for (auto& request : rejected) {
        const auto dispatch = guarded.dispatch(request);
        EXPECT_EQ(dispatch.response.status, 401u) << request.method << " " << request.target;
        // The literal length also catches a change to the shared constant, which the next
        // comparison alone would not notice.
        EXPECT_EQ(dispatch.response.body.size(), 84u);
        EXPECT_EQ(dispatch.response.body, kUnauthorizedBody);
        ASSERT_NE(dispatch.response.header("content-type"), nullptr);
        EXPECT_EQ(*dispatch.response.header("content-type"), "application/json");
        EXPECT_EQ(dispatch.upgrade, nullptr);
    }
    // Must stay ahead of the allowed requests, which raise the counter.
    EXPECT_EQ(reached, 0);

    auto allowed = request_from(kRemote, {"Bearer " + std::string(kToken)});
    EXPECT_EQ(guarded.dispatch(allowed).response.body, "list");
    auto allowed_upgrade = upgrade;
    allowed_upgrade.headers.push_back({"Authorization", "Bearer " + std::string(kToken)});
    EXPECT_NE(guarded.dispatch(allowed_upgrade).upgrade, nullptr);
    // With the right token the router's own 404 and 405 come through; without it, the unknown path
    // and the wrong method above both gave 401.
    auto unknown = request_from(kRemote, {"Bearer " + std::string(kToken)}, "GET", "/nothing");
    EXPECT_EQ(guarded.dispatch(unknown).response.status, 404u);
    auto wrong_method =
        request_from(kRemote, {"Bearer " + std::string(kToken)}, "PUT", "/projects");
    EXPECT_EQ(guarded.dispatch(wrong_method).response.status, 405u);
}

TEST(WithTokenGuard, WithoutATokenTheRouterIsUnchanged) {
    Router router;
    router.route("GET", "/health", [](HttpRequest&) { return HttpResponse{200, {}, "ok"}; });
    Router same = with_token_guard(std::move(router), std::nullopt);
    // This header would be refused if a token were set, so the "ok" shows that nothing is checked.
    auto request = request_from(kRemote, {"Basic whatever"}, "GET", "/health");
    EXPECT_EQ(same.dispatch(request).response.body, "ok");
}

}  // namespace
}  // namespace lib_service::token_test
