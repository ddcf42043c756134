/*
 * Runs the server as a child process for a test and gives the test two ways to talk to it over
 * loopback. Starting makes a throwaway home, spawns the program and scans its captured output for
 * the listening line; the port found there is what the HTTP client and the event stream are then
 * built with. Two buffers are filled in the background and shared under a mutex: the program's
 * output, appended by a reader thread, and the inbox of event frames, filled by the socket's
 * callbacks. The child is reaped once and its exit code kept, and its home is removed only after
 * it has ended.
 */
#include "test_client.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "lib_service/asio.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "lib_base/uuid.hpp"
#include "lib_service/ws_client.hpp"

// POSIX leaves this declaration to the program. Only the unshare probe below passes it on; servers
// get an environment built by hand.
extern char** environ;

namespace velloran_server::testing {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

// ---- ServerProcess ----

ServerProcess::ServerProcess(const fs::path& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env) {
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // Both streams go into the same pipe, so errors appear in the captured text among the ordinary
    // output.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // The child needs neither original descriptor once 1 and 2 are copies of the write end.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // The pointers are taken only after argv_text is complete: growing that vector could move its
    // strings and leave the pointers dangling.
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // A writable copy, since posix_spawn takes char* entries while `env` is const. It must live
    // until the spawn returns.
    std::vector<std::string> env_text = env;
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn does not search PATH, so `program` has to be a path. It returns the error number
    // itself, which is why strerror below gets `spawned` and not errno.
    const int spawned =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent's write end is closed next, and it has to be: read() reports the end of the
    // output only when no write end is left open, so the reader thread would otherwise never
    // finish and every join on it would hang.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The destructor does not run for a constructor that throws, and no reader thread owns the
    // read end yet, so it is closed by hand.
    if (spawned != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot run " + program.string() + ": " + std::strerror(spawned));
    }
    // The thread owns the read end and closes it after the end of the output. Draining the pipe
    // all the while also keeps the program from blocking on a full pipe when it writes a lot.
    reader_ = std::thread([this, fd = fds[0]] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            std::lock_guard lock(mutex_);
            output_.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
    });
}

// The order matters: the program is ended first, then the reader is joined because it uses this
// object's members, and only then is the home removed, when the program can no longer write into
// it. The error_code form of remove_all keeps a failed removal from throwing out of the
// destructor.
ServerProcess::~ServerProcess() {
    if (!exited_)
        kill();
    if (reader_.joinable())
        reader_.join();
    if (!home_.empty()) {
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
}

namespace {

// A fresh HOME under the temporary folder, with its library's folder.
fs::path fresh_home() {
    // The UUID keeps the homes of servers that run at the same time apart.
    const fs::path home =
        fs::temp_directory_path() / ("velloran-home-" + lib_base::new_uuid_string());
    fs::create_directories(home / "lib");
    return home;
}

// The child sees nothing but this list, so the sanitizers' options set for the test run must be
// copied over by name or an instrumented server would run without them. Unset ones are left out.
std::vector<std::string> server_environment(const fs::path& home,
                                            const std::vector<std::string>& more_env) {
    std::vector<std::string> env{"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    }
    env.insert(env.end(), more_env.begin(), more_env.end());
    return env;
}

// Port 0 fixes no number, so the real one is learned from the listening line in wait_for_port. The
// database path must stay the same as the one library_db() returns.
std::vector<std::string> server_arguments(const fs::path& home) {
    return {"--server", "--port", "0", "--library-db", (home / "lib" / "library.db").string()};
}

// `text` as one word of a POSIX shell.
std::string shell_quoted(const std::string& text) {
    // Inside single quotes a shell takes everything literally except the quote itself, so each one
    // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

constexpr const char* kUnshare = "/usr/bin/unshare";

// unshare's options for a private mount namespace: a user namespace beside
// it unless this process is root.
std::vector<std::string> unshare_options() {
    // Private propagation keeps the mounts made inside from spreading back to the host.
    // --map-root-user brings a user namespace with it, in which an ordinary user counts as root
    // and may mount.
    std::vector<std::string> options{"--mount", "--propagation", "private"};
    if (::geteuid() != 0)
        options.push_back("--map-root-user");
    return options;
}

// Whether a private mount namespace can be made here; why not otherwise.
bool private_mounts_allowed(std::string& why) {
    // Settled by trying: unshare is run once with the very options used later and /bin/true as its
    // command. The static keeps the answer for the rest of the process, so later calls start
    // nothing. An empty text means allowed, and `why` is then emptied too.
    static const std::string refusal = [] {
        if (::access(kUnshare, X_OK) != 0)
            return std::string(kUnshare) + " is not installed";
        std::vector<std::string> args{kUnshare};
        for (const std::string& option : unshare_options())
            args.push_back(option);
        args.push_back("--");
        args.push_back("/bin/true");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // unshare's own complaint is dropped; the caller gets the reason worded below instead.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, kUnshare, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return std::string("cannot run ") + kUnshare + ": " + std::strerror(spawned);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return std::string();
        return std::string(::geteuid() == 0
                               ? "this machine refuses root a mount namespace"
                               : "this machine allows no user namespace to a user who is not "
                                 "root (kernel.unprivileged_userns_clone)");
    }();
    why = refusal;
    return refusal.empty();
}

}  // namespace

std::unique_ptr<ServerProcess> ServerProcess::start_server(
    const fs::path& velloran, const std::vector<std::string>& more_env) {
    const fs::path home = fresh_home();
    auto process = std::make_unique<ServerProcess>(velloran, server_arguments(home),
                                                   server_environment(home, more_env));
    // Set before the wait, so that when the wait fails the throw destroys the object, which ends
    // the program and removes the folder as well.
    process->home_ = home;
    if (!process->wait_for_port(std::chrono::seconds(60))) {
        throw std::runtime_error("the server printed no listening line:\n" + process->output());
    }
    return process;
}

std::unique_ptr<ServerProcess> ServerProcess::start_server_with_mounts(
    const fs::path& velloran, const std::vector<PrivateMount>& mounts, std::string& why,
    const std::vector<std::string>& more_env) {
    // Asked before anything is created, so a null return leaves no folder behind.
    if (!private_mounts_allowed(why))
        return nullptr;
    const fs::path home = fresh_home();
    // The mounts are made by a shell inside the new namespace, which then
    // becomes the server (exec), so the server's process is this one's child
    // and a kill reaches it.
    std::string script = "set -e\n";
    // Mount points and sources are made out here, before the shell runs, because mount needs them
    // to exist. A memory disk of 1048576 bytes at `disk` adds the line: mount -t tmpfs -o
    // size=1048576 tmpfs, followed by the quoted path of HOME/disk. With set -e a mount that fails
    // ends the shell before the server starts, and its message lands in the captured output.
    for (const PrivateMount& mount : mounts) {
        const std::string where = shell_quoted((home / mount.where).string());
        fs::create_directories(home / mount.where);
        if (mount.read_only_source.empty()) {
            script += "mount -t tmpfs -o size=" + std::to_string(mount.disk_bytes) + " tmpfs " +
                      where + "\n";
        } else {
            fs::create_directories(home / mount.read_only_source);
            script += "mount --bind " + shell_quoted((home / mount.read_only_source).string()) +
                      " " + where + "\n";
            // The bind is made read-only in a second step that changes this one mount alone. The
            // source folder stays writable, which lets the test change what the server sees.
            script += "mount -o remount,bind,ro " + where + "\n";
        }
    }
    script += "exec \"$@\"\n";
    std::vector<std::string> args = unshare_options();
    // After -c and the script, the word "sh" becomes $0, and the server's path with its arguments
    // becomes "$@", which the script's last line executes. Without that filler word the server's
    // path would be taken as $0 and lost from "$@".
    args.insert(args.end(), {"--", "/bin/sh", "-c", script, "sh", velloran.string()});
    const std::vector<std::string> server_args = server_arguments(home);
    args.insert(args.end(), server_args.begin(), server_args.end());
    auto process =
        std::make_unique<ServerProcess>(kUnshare, args, server_environment(home, more_env));
    process->home_ = home;
    if (!process->wait_for_port(std::chrono::seconds(60))) {
        throw std::runtime_error("the server under " + std::string(kUnshare) +
                                 " printed no listening line:\n" + process->output());
    }
    return process;
}

// A copy, because the reader may append at any moment. Once wait() has returned, the reader is
// joined and the text is complete.
std::string ServerProcess::output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

// Polls the captured output every 20 ms until the whole line is there, the program has ended or
// the time is up. A line whose port cannot be read gives none at once, without waiting further.
std::optional<uint16_t> ServerProcess::wait_for_port(std::chrono::milliseconds timeout) {
    constexpr std::string_view kStart = "Velloran server listening on http://";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const std::string text = output();
        const size_t at = text.find(kStart);
        // The line counts only with its newline: output arrives in arbitrary pieces, and a port
        // cut off after "401" of "40123" would still look like a number.
        const size_t end = at == std::string::npos ? at : text.find('\n', at);
        if (end != std::string::npos) {
            const std::string line = text.substr(at + kStart.size(), end - at - kStart.size());
            const size_t blank = line.find(' ');
            const std::string authority = line.substr(0, blank);
            // The last colon is the one before the port, also when the host is an IPv6 address:
            // "[::1]:8080" gives 8080.
            const size_t colon = authority.rfind(':');
            if (colon == std::string::npos)
                return std::nullopt;
            const int port = std::atoi(authority.c_str() + colon + 1);
            if (port <= 0 || port > 65535)
                return std::nullopt;
            port_ = static_cast<uint16_t>(port);
            return port_;
        }
        if (exited_ || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        // A program that ended without the line (a launcher that failed)
        // is not waited for to the deadline: one more look at all it wrote.
        int status = 0;
        // This call reaps the child when it has ended, so the code is recorded here, as wait()
        // could not fetch it again. Joining the reader makes the output complete before the next
        // pass searches it; that pass then either finds the line or stops on exited_.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (reader_.joinable())
                reader_.join();
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The program is only attached to, not ended, so the test can go on to stop it. gdb's errors are
// merged into the text and so show up in the test's message.
std::string ServerProcess::thread_stacks() const {
    if (exited_)
        return "";
    const std::string command =
        "gdb -p " + std::to_string(pid_) + " -batch -nx -ex 'thread apply all bt 40' 2>&1";
    std::string stacks;
    if (FILE* gdb = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const size_t got = std::fread(buffer, 1, sizeof buffer, gdb))
            stacks.append(buffer, got);
        ::pclose(gdb);
    }
    return stacks;
}

// Nothing is sent after the child has been reaped, since the system may have given its process id
// to another program.
void ServerProcess::signal(int sig) {
    if (!exited_)
        ::kill(pid_, sig);
}

int ServerProcess::stop() {
    signal(SIGINT);
    return wait();
}

int ServerProcess::kill() {
    signal(SIGKILL);
    return wait();
}

// Blocks without a time limit. A child can be waited for only once, so later calls return the
// stored code. Ended by SIGKILL (9) the program gives 137, while an ordinary exit gives its own
// code.
int ServerProcess::wait() {
    if (exited_)
        return code_;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    if (reader_.joinable())
        reader_.join();
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return code_;
}

// ---- HttpClient ----

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (const auto& [key, value] : headers) {
        // The sizes are compared first because std::equal reads as many characters of `name` as
        // `key` has.
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(),
                       [&](char a, char b) { return lower(a) == lower(b); }))
            return value;
    }
    return std::nullopt;
}

// The body is put into the exception, so a failing test shows what the server really answered.
Json HttpResponse::json() const {
    try {
        return Json::parse(body);
    } catch (const std::exception& error) {
        throw std::runtime_error("the answer is not JSON (" + std::string(error.what()) +
                                 "): " + body);
    }
}

// Defined here to keep Boost out of the header. The socket is built on `io`, so `io` must be
// declared before it. The buffer lives as long as the connection because a read may take in bytes
// beyond the current answer.
struct HttpClient::Connection {
    asio::io_context io;
    asio::ip::tcp::socket socket{io};
    beast::flat_buffer buffer;
};

HttpClient::HttpClient(uint16_t port) : port_(port) {}

HttpClient::~HttpClient() = default;

HttpResponse HttpClient::request(std::string_view method, std::string_view target, std::string body,
                                 const RequestOptions& options) {
    bhttp::request<bhttp::string_body> req;
    req.method_string(beast::string_view(method.data(), method.size()));
    req.target(beast::string_view(target.data(), target.size()));
    req.version(11);
    req.keep_alive(true);
    req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port_));
    if (!body.empty())
        req.set(bhttp::field::content_type, "application/json");
    if (options.idempotency_key)
        req.set("Idempotency-Key", *options.idempotency_key);
    if (options.if_match)
        req.set(bhttp::field::if_match, *options.if_match);
    if (options.bearer_token)
        req.set(bhttp::field::authorization, "Bearer " + *options.bearer_token);
    // set() replaces a field of the same name, so a pair given here overrides the headers above,
    // and of two pairs with one name the last wins.
    for (const auto& [name, value] : options.headers)
        req.set(name, value);
    req.body() = std::move(body);
    // Derives Content-Length from the body, so it must come after the body is in place.
    req.prepare_payload();

    // A second attempt follows only when a reused connection fails; the failed one is dropped and
    // the request goes out again on a new one. An error on a new connection is reported at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool fresh = !connection_;
        if (fresh) {
            connection_ = std::make_unique<Connection>();
            connection_->socket.connect({asio::ip::make_address("127.0.0.1"), port_});
        }
        boost::system::error_code ec;
        bhttp::write(connection_->socket, req, ec);
        bhttp::response_parser<bhttp::string_body> parser;
        // Beast limits the size of a response body by default, and a large answer would fail to
        // parse without this.
        parser.body_limit(std::numeric_limits<uint64_t>::max());
        if (!ec)
            bhttp::read(connection_->socket, connection_->buffer, parser, ec);
        if (ec) {
            connection_.reset();
            // A kept-alive connection the server has closed meanwhile.
            if (!fresh)
                continue;
            throw std::runtime_error("request " + std::string(method) + " " + std::string(target) +
                                     " failed: " + ec.message());
        }
        auto res = parser.release();
        HttpResponse out;
        out.status = res.result_int();
        // Repeated fields stay separate entries in their order, and header() returns the first.
        for (const auto& field : res)
            out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        out.body = std::move(res.body());
        // The server announced that it closes the connection, so the next request opens a new one
        // instead of failing on this one first.
        if (!res.keep_alive())
            connection_.reset();
        return out;
    }
    throw std::runtime_error("request " + std::string(method) + " " + std::string(target) +
                             " failed");
}

HttpResponse HttpClient::get(std::string_view target, const RequestOptions& options) {
    return request("GET", target, {}, options);
}

HttpResponse HttpClient::post(std::string_view target, const Json& body,
                              const RequestOptions& options) {
    return request("POST", target, body.dump(), options);
}

HttpResponse HttpClient::post(std::string_view target, const RequestOptions& options) {
    return request("POST", target, {}, options);
}

// ---- EventStream ----

EventStream::EventStream(uint16_t port) {
    lib_service::WsCallbacks callbacks;
    // Each callback holds the inbox by shared_ptr, not the stream itself, so a callback that runs
    // late still finds it alive. A ping is answered by the returned text and never queued, so
    // tests do not see it.
    callbacks.on_frame = [inbox = inbox_](const Json& frame) -> std::optional<std::string> {
        if (frame.is_object() && frame.value("type", "") == "ping")
            return std::string(R"({"type":"pong"})");
        std::lock_guard lock(inbox->mutex);
        inbox->frames.push_back(frame);
        inbox->arrived.notify_all();
        return std::nullopt;
    };
    callbacks.on_close = [inbox = inbox_](uint16_t code, const std::string&) {
        std::lock_guard lock(inbox->mutex);
        inbox->closed = code;
        inbox->arrived.notify_all();
    };
    callbacks.on_error = [inbox = inbox_](const std::string&) {
        std::lock_guard lock(inbox->mutex);
        inbox->broken = true;
        inbox->arrived.notify_all();
    };
    auto connected =
        lib_service::ws_connect("ws://127.0.0.1:" + std::to_string(port) + "/v1/events",
                                std::chrono::seconds(10), std::move(callbacks));
    if (!connected)
        throw std::runtime_error("cannot open the event stream: " + connected.error());
    connection_ = std::move(*connected);
}

EventStream::~EventStream() {
    if (connection_)
        connection_->close();
}

void EventStream::send(const Json& frame) {
    connection_->send(frame);
}

// The very next frame in the queue must be the ack. With a subscription already active, its
// waiting events have to be taken first, by drain() for example, or one of them is mistaken for
// the answer and this throws.
void EventStream::subscribe(Json frame) {
    send(frame);
    const auto ack = next();
    if (!ack || ack->value("type", "") != "ack" || !ack->value("ok", false))
        throw std::runtime_error("no ack for " + frame.dump() + ": " +
                                 (ack ? ack->dump() : std::string("nothing")));
}

void EventStream::subscribe_project(const std::string& project_id) {
    subscribe(Json{{"type", "subscribe"}, {"project_id", project_id}});
}

void EventStream::subscribe_channel(const std::string& channel) {
    subscribe(Json{{"type", "subscribe"}, {"channel", channel}});
}

std::optional<Json> EventStream::next(std::chrono::milliseconds timeout) {
    std::unique_lock lock(inbox_->mutex);
    // The predicate is checked before waiting and after every wake-up, so a frame already queued
    // returns at once and a wake-up for a close alone does not count as a frame.
    if (!inbox_->arrived.wait_for(lock, timeout, [&] { return !inbox_->frames.empty(); }))
        return std::nullopt;
    Json frame = std::move(inbox_->frames.front());
    inbox_->frames.pop_front();
    return frame;
}

// One deadline covers the whole search: with 20 s given and an unwanted frame after 5 s, the next
// wait gets 15 s. Frames that do not match are gone afterwards, so events expected in an unknown
// order need one predicate that accepts all of them.
std::optional<Json> EventStream::next_matching(const std::function<bool(const Json&)>& match,
                                               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        auto frame = next(left);
        if (!frame)
            return std::nullopt;
        if (match(*frame))
            return frame;
    }
}

std::optional<Json> EventStream::next_of_type(std::string_view type,
                                              std::chrono::milliseconds timeout) {
    return next_matching(
        [&](const Json& frame) { return frame.is_object() && frame.value("type", "") == type; },
        timeout);
}

// Does not wait: an empty queue gives an empty vector, and a frame still on its way stays for the
// next call.
std::vector<Json> EventStream::drain() {
    std::lock_guard lock(inbox_->mutex);
    std::vector<Json> out(std::make_move_iterator(inbox_->frames.begin()),
                          std::make_move_iterator(inbox_->frames.end()));
    inbox_->frames.clear();
    return out;
}

// Empty as long as no close has been reported. Frames that were queued before the close can still
// be taken.
std::optional<uint16_t> EventStream::close_code() const {
    std::lock_guard lock(inbox_->mutex);
    return inbox_->closed;
}

}  // namespace velloran_server::testing
