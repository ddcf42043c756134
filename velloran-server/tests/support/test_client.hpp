#pragma once
// The test client of the server: the built executable run as a user runs
// it (ServerProcess), a keep-alive HTTP/1.1 client with JSON bodies and the
// API's request headers (HttpClient), and a reader of the event stream at
// /v1/events (EventStream). Everything talks to 127.0.0.1 only. No
// GoogleTest here: failures to reach the server throw std::runtime_error.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace lib_service {
class WsConnection;
}

namespace velloran_server::testing {

using Json = nlohmann::ordered_json;

// A folder that one server sees mounted, in a mount namespace of its own:
// a read-only view of another folder, or a small memory disk. Both folders
// lie under the server's home, named relative to it; the view shows what
// the test writes into its source while the server runs.
struct PrivateMount {
    std::filesystem::path where;
    // Empty for a memory disk.
    std::filesystem::path read_only_source;
    size_t disk_bytes = 0;

    static PrivateMount read_only_view(std::filesystem::path source, std::filesystem::path where) {
        return {std::move(where), std::move(source), 0};
    }
    static PrivateMount small_disk(std::filesystem::path where, size_t bytes) {
        return {std::move(where), {}, bytes};
    }
};

// One run of a program with its standard output and error captured
// together, read by a thread of its own while it runs.
class ServerProcess {
  public:
    // Runs `program` with `args` in exactly the environment `env`
    // ("NAME=value" each).
    ServerProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env);
    // Kills the program when it still runs.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // `velloran --server --port 0 --library-db <home>/lib/library.db` with
    // HOME a fresh folder under the temporary folder (removed with the
    // object), PATH and the sanitizers' options, plus `more_env`; waits for
    // the listening line and throws when none comes within 60 s.
    static std::unique_ptr<ServerProcess> start_server(
        const std::filesystem::path& velloran, const std::vector<std::string>& more_env = {});
    // start_server, with `mounts` made in a mount namespace of the server's
    // own (util-linux's unshare: as root a new mount namespace; otherwise in
    // a user namespace that maps the caller to root, where the kernel allows
    // one). The host's mounts are never touched. Null, with the reason in
    // `why`, where this machine allows neither.
    static std::unique_ptr<ServerProcess> start_server_with_mounts(
        const std::filesystem::path& velloran, const std::vector<PrivateMount>& mounts,
        std::string& why, const std::vector<std::string>& more_env = {});

    // Everything the program wrote so far.
    std::string output() const;
    // The port of the line "Velloran server listening on http://<host>:<port> ...",
    // waiting up to `timeout` for it.
    std::optional<uint16_t> wait_for_port(std::chrono::milliseconds timeout);
    uint16_t port() const { return port_; }
    // The HOME of start_server (empty otherwise).
    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path library_db() const { return home_ / "lib" / "library.db"; }

    // The program's threads' stacks as gdb prints them, for the message of a
    // test that waited for it in vain ("" once it has ended, gdb's complaint
    // when it cannot attach).
    std::string thread_stacks() const;

    void signal(int sig);
    // SIGINT, then the exit code as wait() gives it.
    int stop();
    // SIGKILL, then wait().
    int kill();
    // Waits for the end; the exit code, or 128 + the signal.
    int wait();
    bool exited() const { return exited_; }

  private:
    pid_t pid_ = 0;
    bool exited_ = false;
    int code_ = 0;
    uint16_t port_ = 0;
    std::filesystem::path home_;
    mutable std::mutex mutex_;
    std::string output_;
    std::thread reader_;
};

struct HttpResponse {
    unsigned status = 0;
    // Names as the server wrote them, in order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (ASCII case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
    // The body as JSON; throws when it is none.
    Json json() const;
};

// Extra request headers of the API.
struct RequestOptions {
    std::optional<std::string> idempotency_key;
    std::optional<std::string> if_match;
    std::optional<std::string> bearer_token;
    // Further "Name", "value" pairs.
    std::vector<std::pair<std::string, std::string>> headers;
};

// One keep-alive connection; a request after the server closed it connects
// again once. Not for use by two threads at once.
class HttpClient {
  public:
    explicit HttpClient(uint16_t port);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A request with a raw body (Content-Type application/json when not empty).
    HttpResponse request(std::string_view method, std::string_view target, std::string body = {},
                         const RequestOptions& options = {});
    HttpResponse get(std::string_view target, const RequestOptions& options = {});
    // A POST whose body is the value's compact text.
    HttpResponse post(std::string_view target, const Json& body,
                      const RequestOptions& options = {});
    // A POST without a body.
    HttpResponse post(std::string_view target, const RequestOptions& options = {});

  private:
    struct Connection;
    uint16_t port_;
    std::unique_ptr<Connection> connection_;
};

// A connection to /v1/events: every incoming frame is queued; the test
// takes them in arrival order. Answers the server's pings with pongs.
class EventStream {
  public:
    // Connects within 10 s; throws when it cannot.
    explicit EventStream(uint16_t port);
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    void send(const Json& frame);
    // Sends {"type":"subscribe","project_id":id} or {..., "channel":name}
    // and waits for its ack (throws when another frame or none comes).
    void subscribe_project(const std::string& project_id);
    void subscribe_channel(const std::string& channel);

    // The next frame, waiting up to `timeout`.
    std::optional<Json> next(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Frames are taken until one satisfies `match` (returned), skipping
    // the others; none after `timeout`.
    std::optional<Json> next_matching(const std::function<bool(const Json&)>& match,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The next frame of that `type`, the others skipped.
    std::optional<Json> next_of_type(std::string_view type,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The frames queued now, taken.
    std::vector<Json> drain();
    // Whether the server closed the connection (and its code).
    std::optional<uint16_t> close_code() const;

  private:
    struct Inbox {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<Json> frames;
        std::optional<uint16_t> closed;
        bool broken = false;
    };
    void subscribe(Json frame);
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
    std::shared_ptr<lib_service::WsConnection> connection_;
};

}  // namespace velloran_server::testing
