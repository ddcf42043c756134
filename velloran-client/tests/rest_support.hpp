#pragma once
// Clients for the REST tests: the real agent, the pauses between attempts
// recorded instead of slept, and a transport that counts its attempts.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "velloran_client/rest/client.hpp"

namespace velloran_client::testing {

class CountingTransport final : public rest::HttpTransport {
  public:
    explicit CountingTransport(std::shared_ptr<const rest::HttpTransport> inner)
        : inner_(std::move(inner)) {}
    std::expected<rest::HttpResponse, std::string> execute(
        const rest::PreparedRequest& request) const override {
        attempts_.fetch_add(1);
        return inner_->execute(request);
    }
    int attempts() const { return attempts_.load(); }

  private:
    std::shared_ptr<const rest::HttpTransport> inner_;
    mutable std::atomic<int> attempts_{0};
};

struct TestClient {
    std::shared_ptr<rest::ApiClient> client;
    std::shared_ptr<CountingTransport> counter;
    std::shared_ptr<std::vector<rest::Duration>> pauses;
};

// A client of `base_url` whose pauses are recorded (the test's thread only)
// and whose attempts are counted.
inline TestClient test_client(std::string base_url, rest::ClientOptions options = {}) {
    TestClient out;
    out.client = std::make_shared<rest::ApiClient>(
        *rest::new_api_client(std::move(base_url), std::move(options)));
    out.counter = std::make_shared<CountingTransport>(out.client->transport);
    out.client->transport = out.counter;
    out.pauses = std::make_shared<std::vector<rest::Duration>>();
    out.client->sleep = [pauses = out.pauses](rest::Duration pause) { pauses->push_back(pause); };
    return out;
}

}  // namespace velloran_client::testing
