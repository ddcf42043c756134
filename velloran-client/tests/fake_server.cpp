/*
 * Runs a scripted HTTP/1.1 server on loopback: one thread accepts, and a thread per connection
 * cuts the byte stream into requests, records each and lets the handler choose the reply. One
 * mutex guards the request log, the open descriptors, the thread list and the stop flag, and one
 * condition variable announces both new requests and the stop. A request is logged before its
 * handler runs, so a test can wait for one that is never answered. Shutdown depends on order: set
 * the flag and wake all waits, end the acceptor, then join the connection threads.
 */
#include "fake_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace velloran_client::testing {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// send may take only part of the bytes, so the loop drops what went out and goes on. MSG_NOSIGNAL
// turns a write to a closed peer into an error return; without it SIGPIPE could end the whole test
// process.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The port stays 0 from the value-initialised address, so the kernel picks a free one and
// getsockname reads it back. The caller owns the returned descriptor.
int bound_socket(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("cannot make a socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind a socket");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

std::string SeenRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) {
            return value;
        }
    }
    return {};
}

bool SeenRequest::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return iequals(h.first, name); });
}

Reply answer(unsigned status, std::string_view body, const std::vector<std::string>& header_lines) {
    std::string raw = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
    for (const auto& line : header_lines) {
        raw += line + "\r\n";
    }
    // The length is what lets the client find the end of the body on a connection that stays open.
    // An empty body still sends "Content-Length: 0".
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    raw.append(body);
    return Reply{Reply::Kind::Answer, std::move(raw), false};
}

Reply json_answer(unsigned status, std::string_view body) {
    return answer(status, body, {"Content-Type: application/json"});
}

FakeServer::FakeServer(std::function<Reply(const SeenRequest&, size_t)> handler, int backlog)
    : handler_(std::move(handler)) {
    listener_ = bound_socket(port_);
    // A throwing constructor never reaches the destructor, so the listener is closed here by hand.
    if (::listen(listener_, backlog) != 0) {
        ::close(listener_);
        throw std::runtime_error("cannot listen");
    }
    // Started last, because the loop uses the listener at once.
    acceptor_ = std::thread([this] { accept_loop(); });
}

FakeServer::~FakeServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // The sockets are only shut down, which wakes a blocked recv. Closing stays with serve, so
        // no descriptor number is reused while its thread still works on it.
        for (const int fd : open_fds_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    changed_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    // Once the acceptor has ended, nothing can add to threads_ any more.
    acceptor_.join();
    ::close(listener_);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    // Joined without the mutex: each serve takes it once more on its way out, and holding it here
    // would deadlock.
    for (auto& thread : threads) {
        thread.join();
    }
}

std::vector<SeenRequest> FakeServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t FakeServer::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

bool FakeServer::wait_for_requests(size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return requests_.size() >= count; });
}

void FakeServer::accept_loop() {
    while (true) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        std::lock_guard lock(mutex_);
        // Covers a connection accepted after the destructor went through open_fds_: nobody would
        // shut it down, so it gets no thread.
        if (stopping_) {
            ::close(fd);
            return;
        }
        open_fds_.push_back(fd);
        const size_t index = connections_++;
        threads_.emplace_back([this, fd, index] { serve(fd, index); });
    }
}

void FakeServer::serve(int fd, size_t index) {
    // Keeps bytes read beyond the current request, so the next one on the same connection starts
    // from them.
    std::string pending;
    char chunk[16384];
    const auto fill = [&]() {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return false;
        }
        pending.append(chunk, static_cast<size_t>(n));
        return true;
    };
    bool open = true;
    while (open) {
        size_t head_end;
        while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) {
                open = false;
                break;
            }
        }
        if (!open) {
            break;
        }
        SeenRequest request;
        request.connection = index;
        const std::string head = pending.substr(0, head_end);
        pending.erase(0, head_end + 4);
        size_t line_end = head.find("\r\n");
        const std::string first = head.substr(0, line_end);
        const size_t blank = first.find(' ');
        request.method = first.substr(0, blank);
        // For "GET /tools HTTP/1.1" the blanks are at 3 and 10, so this takes 6 characters from 4:
        // "/tools".
        request.target = first.substr(blank + 1, first.rfind(' ') - blank - 1);
        size_t content_length = 0;
        while (line_end != std::string::npos) {
            const size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            // On the last line line_end is npos; the count is then huge and substr stops at the
            // end of the head.
            const std::string line = head.substr(start, line_end - start);
            const size_t colon = line.find(':');
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers.emplace_back(line.substr(0, colon), value);
            if (iequals(line.substr(0, colon), "Content-Length")) {
                content_length = std::strtoul(value.c_str(), nullptr, 10);
            }
        }
        while (pending.size() < content_length) {
            if (!fill()) {
                open = false;
                break;
            }
        }
        if (!open) {
            break;
        }
        request.body = pending.substr(0, content_length);
        pending.erase(0, content_length);
        size_t number;
        {
            std::lock_guard lock(mutex_);
            number = requests_.size();
            requests_.push_back(request);
        }
        changed_.notify_all();
        // Called without the mutex, so a slow handler blocks no other connection, and handlers of
        // several connections may run at once.
        const Reply reply = handler_(request, number);
        if (reply.kind == Reply::Kind::Drop) {
            break;
        }
        if (reply.kind == Reply::Kind::Hold) {
            std::unique_lock lock(mutex_);
            // Only the server's destructor ends a hold, even if the client has gone before.
            changed_.wait(lock, [&] { return stopping_; });
            break;
        }
        if (!write_all(fd, reply.raw) || reply.close_after) {
            break;
        }
    }
    // Forgetting and closing the descriptor under one lock keeps the destructor from shutting down
    // a number that already belongs to something else.
    std::lock_guard lock(mutex_);
    std::erase(open_fds_, fd);
    ::close(fd);
}

uint16_t refused_port() {
    uint16_t port = 0;
    const int fd = bound_socket(port);
    ::close(fd);
    return port;
}

}  // namespace velloran_client::testing
