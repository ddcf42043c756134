#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the answers the real server never
// gives: each request goes to the test's handler, which says what to write
// back (or to drop the connection, or to hold it unanswered). Plain POSIX
// sockets, a thread per connection; every request and connection is
// counted.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velloran_client::testing {

struct SeenRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    size_t connection = 0;  // 0-based, in order of acceptance

    // The first header of that name (ASCII case-insensitive), or "".
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

struct Reply {
    enum class Kind : uint8_t { Answer, Drop, Hold };
    Kind kind = Kind::Answer;
    std::string raw;           // Answer: the bytes written back
    bool close_after = false;  // Answer: then the connection closes

    static Reply drop() { return Reply{Kind::Drop, {}, false}; }
    static Reply hold() { return Reply{Kind::Hold, {}, false}; }
};

// "HTTP/1.1 <status> X", Content-Length, the extra header lines ("Name:
// value" each), the body.
Reply answer(unsigned status, std::string_view body = {},
             const std::vector<std::string>& header_lines = {});
// The same with "Content-Type: application/json".
Reply json_answer(unsigned status, std::string_view body);

class FakeServer {
  public:
    // `handler` gets each request and its 0-based index among all requests.
    explicit FakeServer(std::function<Reply(const SeenRequest&, size_t)> handler, int backlog = 64);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    uint16_t port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<SeenRequest> requests() const;
    size_t connections() const;
    // Blocks until `count` requests arrived (false after 20 s).
    bool wait_for_requests(size_t count) const;

  private:
    void accept_loop();
    void serve(int fd, size_t index);

    std::function<Reply(const SeenRequest&, size_t)> handler_;
    int listener_ = -1;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<int> open_fds_;
    std::vector<SeenRequest> requests_;
    size_t connections_ = 0;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
uint16_t refused_port();

}  // namespace velloran_client::testing
