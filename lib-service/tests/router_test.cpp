/*
 * Calls Router::dispatch directly on hand-built requests, with no socket, and checks which handler
 * answers, with which path parameters, and which layers run around it. The order of route and
 * layer calls matters: a layer covers the routes registered before it. The last test covers the
 * header and error body helpers of the responses.
 */
#include "lib_service/http.hpp"

#include <gtest/gtest.h>

namespace lib_service::router_test {
namespace {

// Builds a request with any method, not just GET; the remaining fields keep their defaults.
HttpRequest get(std::string method, std::string target) {
    HttpRequest r;
    r.method = std::move(method);
    r.target = std::move(target);
    return r;
}

TEST(Router, MatchesLiteralAndParameterSegmentsPreferringLiteralText) {
    Router router;
    auto answer = [](std::string name) {
        // The body names the route that answered and then its parameters, so one string comparison
        // checks both.
        return [name](HttpRequest& r) {
            std::string body = name;
            for (const auto& [k, v] : r.path_params)
                body += " " + k + "=" + v;
            return HttpResponse{200, {}, body};
        };
    };
    router.route("GET", "/projects", answer("list"));
    router.route("POST", "/projects:open", answer("open"));
    router.route("GET", "/projects/{id}", answer("get"));
    router.route("POST", "/projects/{id}:save", answer("save"));
    router.route("GET", "/projects/{id}/toolpaths/jobs/{jobId}", answer("job"));
    // The query plays no part in matching. Segments are split before percent-decoding: j%2F2 stays
    // one segment and reaches the handler as j/2.
    const std::pair<HttpRequest, std::string> cases[] = {
        {get("GET", "/projects"), "list"},
        {get("GET", "/projects?x=1"), "list"},
        {get("POST", "/projects:open"), "open"},
        {get("GET", "/projects/p_0123456789ab"), "get id=p_0123456789ab"},
        {get("POST", "/projects/p_0123456789ab:save"), "save id=p_0123456789ab"},
        {get("GET", "/projects/p%5F1/toolpaths/jobs/j%2F2"), "job id=p_1 jobId=j/2"},
    };
    // Copied out of the const array, since a handler takes its request by non-const reference.
    for (auto [request, body] : cases) {
        EXPECT_EQ(router.dispatch(request).response.body, body) << request.target;
    }
    // A path that no route has gives 404, a known path under another method 405. An empty last
    // segment does not fill {id}. For /projects/p_1:save the literal ":save" wins over a plain
    // {id} before the method is looked at, so GET gives 405 rather than the "get" handler with
    // id=p_1:save.
    for (auto [method, target, status] :
         {std::tuple{"GET", "/nothing", 404u}, std::tuple{"GET", "/projects/", 404u},
          std::tuple{"DELETE", "/projects", 405u}, std::tuple{"GET", "/projects/p_1:save", 405u}}) {
        auto request = get(method, target);
        EXPECT_EQ(router.dispatch(request).response.status, status) << method << " " << target;
    }
}

TEST(Router, LayersWrapWhatIsPresentOutermostLast) {
    Router router;
    std::string trace;
    router.route("GET", "/a", [&](HttpRequest&) {
        trace += "h";
        return HttpResponse{};
    });
    router.layer([&](HttpRequest& r, const Router::Handler& next) {
        trace += "1";
        return next(r);
    });
    router.layer([&](HttpRequest& r, const Router::Handler& next) {
        trace += "2";
        return next(r);
    });
    // Registered after both layers, so neither wraps it.
    router.route("GET", "/late", [&](HttpRequest&) {
        trace += "L";
        return HttpResponse{};
    });
    for (const char* target : {"/a", "/late", "/missing"}) {
        auto request = get("GET", target);
        router.dispatch(request);
        trace += "|";
    }
    // For /a the layer added last runs first, then the earlier one, then the handler. /late runs
    // its handler alone, and /missing still passes through both layers though no handler follows.
    EXPECT_EQ(trace, "21h|L|21|");
}

TEST(HttpResponse, SetHeaderReplacesEveryCaseOfTheName) {
    HttpResponse r;
    r.headers = {
        {"X-Project-Revision", "1"}, {"content-type", "text/plain"}, {"x-project-revision", "2"}};
    r.set_header("X-Project-Revision", "3");
    ASSERT_EQ(r.headers.size(), 2u);
    // Both spellings of the name are removed and the new header goes last, after content-type,
    // which moves to index 0.
    EXPECT_EQ(r.headers[1].value, "3");
    // Quotes inside the message are escaped, so the body stays valid JSON.
    EXPECT_EQ(error_response(404, "not_found", "no such project: \"p\"").body,
              R"({"code":"not_found","message":"no such project: \"p\""})");
}

}  // namespace
}  // namespace lib_service::router_test
