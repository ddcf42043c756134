#pragma once
// What the route harnesses share: a failed rule stops the run with its
// reason, a request built for a route of one open project, and the rules
// every answer keeps (a refusal is a JSON error with its code and a
// non-empty message; no input makes the server fail).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "velloran_server/server/records.hpp"

namespace velloran_server::fuzz {

using Json = nlohmann::ordered_json;

// Stops the run, naming the broken rule; the input is kept by libFuzzer.
[[noreturn]] inline void broken(std::string_view harness, const std::string& rule) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(harness.size()), harness.data(),
                 rule.c_str());
    std::abort();
}

inline void require(bool condition, std::string_view harness, const std::string& rule) {
    if (!condition)
        broken(harness, rule);
}

// The folder a body's relative paths are read against, for the time of one
// request only: libFuzzer writes its corpus and artifacts by relative paths
// between inputs.
class InFolder {
  public:
    explicit InFolder(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    ~InFolder() { std::filesystem::current_path(previous_); }

  private:
    std::filesystem::path previous_;
};

inline server::ApiRequest route_request(server::Method method, const std::string& project_id,
                                        std::string body,
                                        std::map<std::string, std::string> params = {}) {
    server::ApiRequest request;
    request.method = method;
    request.path = "/projects/" + project_id;
    request.body = std::move(body);
    request.params = std::move(params);
    request.params.emplace("id", project_id);
    return request;
}

// A refusal is one of the client's statuses with a JSON error body whose
// `code` and `message` are non-empty strings; never a server failure.
inline void require_refusal(std::string_view harness, const server::ApiResponse& answer) {
    require(answer.status == 400 || answer.status == 404 || answer.status == 409 ||
                answer.status == 422,
            harness, "answered " + std::to_string(answer.status) + ": " + answer.body);
    const Json body = Json::parse(answer.body, nullptr, false);
    require(!body.is_discarded() && body.is_object(), harness,
            "a refusal that is no JSON object: " + answer.body);
    const auto code = body.find("code");
    const auto message = body.find("message");
    require(code != body.end() && code->is_string() && !code->get<std::string>().empty(), harness,
            "a refusal without a code: " + answer.body);
    require(message != body.end() && message->is_string() && !message->get<std::string>().empty(),
            harness, "a refusal without a message: " + answer.body);
}

}  // namespace velloran_server::fuzz
