#pragma once
// A report intake for tests: a test certificate authority made in the
// test, and a Boost.Beast TLS (or plain) server on 127.0.0.1 that answers one
// connection after another with a handler's raw bytes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lib_bug_report::testing {

// A CA and a server certificate for 127.0.0.1 and localhost signed by it,
// as PEM texts.
struct TestCa {
    std::string ca_pem;
    std::string server_cert_pem;
    std::string server_key_pem;
    static TestCa make(const char* ca_name = "Velloran Test CA");
};

// One request as the server read it.
struct SeenRequest {
    std::string method;
    std::string target;
    // Header names as sent, in order, with their values.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(std::string_view name) const;
    bool has(std::string_view name) const;
};

class TestIntake {
  public:
    // Answers each request with the handler's raw bytes (head and body);
    // `tls` with the CA's server certificate.
    using Handler = std::function<std::string(const SeenRequest&)>;
    TestIntake(const TestCa* ca, Handler handler);
    ~TestIntake();
    TestIntake(const TestIntake&) = delete;
    TestIntake& operator=(const TestIntake&) = delete;

    uint16_t port() const { return port_; }
    std::vector<SeenRequest> seen() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    uint16_t port_ = 0;
    std::thread thread_;
};

// A raw HTTP answer with a Content-Length.
std::string http_answer(int status, std::string_view body);

}  // namespace lib_bug_report::testing
