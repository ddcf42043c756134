#pragma once
// The byte stream under an accepted WebSocket. Every write to the socket
// passes through here, one after another: Beast's own frames (pong, close,
// the reply to a close) and the batches of text frames the connection
// frames itself. Bytes given while a write is in flight are gathered and go
// out together in the next one, so frames never interleave and a batch of
// many messages costs one write of the socket.
//
// A write completes once the socket has taken its bytes (or failed): the
// backlog stays with the writer (the connection's outbox), where it is
// bounded, and at most two writers (Beast, which writes one frame at a
// time, and the connection, one batch at a time) ever wait here.
//
// Used on the connection's strand only. The completions of the waiting
// writes belong to the socket write in flight and nothing else: should the
// run time end without running it, they go with it, so a waiting writer
// never keeps the connection alive in a cycle.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/beast.hpp"

namespace lib_service {

class GatheringStream {
  public:
    using next_layer_type = boost::beast::tcp_stream;
    using executor_type = next_layer_type::executor_type;
    using Done = std::move_only_function<void(boost::system::error_code)>;

    explicit GatheringStream(next_layer_type next)
        : next_(std::move(next)), state_(std::make_shared<State>()) {
        state_->stream = &next_;
    }
    // Beast builds the stream in place and never moves it.
    GatheringStream(GatheringStream&&) = delete;
    GatheringStream& operator=(GatheringStream&&) = delete;
    ~GatheringStream() { state_->stream = nullptr; }

    executor_type get_executor() noexcept { return next_.get_executor(); }
    next_layer_type& next_layer() noexcept { return next_; }
    const next_layer_type& next_layer() const noexcept { return next_; }

    template <class MutableBuffers, class ReadHandler>
    auto async_read_some(const MutableBuffers& buffers, ReadHandler&& handler) {
        return next_.async_read_some(buffers, std::forward<ReadHandler>(handler));
    }

    // Beast's writes: the bytes are copied and joined to the next socket
    // write; the handler runs once that write has ended.
    template <class ConstBuffers, class WriteHandler>
    auto async_write_some(const ConstBuffers& buffers, WriteHandler&& handler) {
        return boost::asio::async_initiate<WriteHandler,
                                           void(boost::system::error_code, std::size_t)>(
            [this](auto handler, const ConstBuffers& buffers) {
                const std::size_t size = boost::asio::buffer_size(buffers);
                std::string& pending = state_->pending;
                const std::size_t at = pending.size();
                pending.resize(at + size);
                boost::asio::buffer_copy(boost::asio::buffer(pending.data() + at, size), buffers);
                add_waiter([handler = std::move(handler), size,
                            executor = get_executor()](boost::system::error_code ec) mutable {
                    auto to = boost::asio::get_associated_executor(handler, executor);
                    boost::asio::dispatch(
                        to, boost::beast::bind_front_handler(std::move(handler), ec,
                                                             ec ? std::size_t{0} : size));
                });
            },
            handler, buffers);
    }

    // The connection's own writes: `bytes` (whole frames) join the next
    // socket write; `done` runs once that write has ended.
    void write(std::string bytes, Done done) {
        if (state_->pending.empty())
            state_->pending = std::move(bytes);
        else
            state_->pending.append(bytes);
        add_waiter(std::move(done));
    }

  private:
    struct Flight;
    struct State {
        // Null once the stream is gone.
        next_layer_type* stream = nullptr;
        // Bytes not yet handed to the socket, in the order given.
        std::string pending;
        // The write in flight, owned by its completion handler alone.
        std::weak_ptr<Flight> flight;
        // The first failure of a socket write; every later write fails so.
        boost::system::error_code failed;
    };
    struct Flight {
        std::string bytes;
        // The writers whose bytes are in `bytes`, then those that wait for
        // the write after it.
        std::vector<Done> sent;
        std::vector<Done> waiting;
    };

    void add_waiter(Done done) {
        if (auto flight = state_->flight.lock()) {
            flight->waiting.push_back(std::move(done));
            return;
        }
        std::vector<Done> waiters;
        waiters.push_back(std::move(done));
        start(state_, std::move(waiters));
    }

    // Hands everything pending to the socket in one write; `waiters` are the
    // writers whose bytes it holds.
    static void start(const std::shared_ptr<State>& state, std::vector<Done> waiters) {
        if (state->failed || state->stream == nullptr) {
            state->pending.clear();
            const auto failed =
                state->failed ? state->failed : boost::asio::error::operation_aborted;
            auto finish = [waiters = std::move(waiters), failed]() mutable {
                for (auto& done : waiters)
                    done(failed);
            };
            if (state->stream != nullptr)
                boost::asio::post(state->stream->get_executor(), std::move(finish));
            return;
        }
        auto flight = std::make_shared<Flight>();
        flight->bytes = std::exchange(state->pending, {});
        flight->sent = std::move(waiters);
        state->flight = flight;
        const auto bytes = boost::asio::buffer(flight->bytes);
        boost::asio::async_write(
            *state->stream, bytes,
            [state, flight = std::move(flight)](boost::system::error_code ec, std::size_t) {
                if (ec && !state->failed)
                    state->failed = ec;
                state->flight.reset();
                // The next write starts before the writers hear of this one,
                // so that what they write at once joins it or the one after.
                auto sent = std::move(flight->sent);
                if (!flight->waiting.empty())
                    start(state, std::move(flight->waiting));
                for (auto& done : sent)
                    done(ec);
            });
    }

    next_layer_type next_;
    std::shared_ptr<State> state_;
};

// Beast's close ends the connection through the socket below.
inline void teardown(boost::beast::role_type role, GatheringStream& stream,
                     boost::system::error_code& ec) {
    using boost::beast::websocket::teardown;
    teardown(role, stream.next_layer(), ec);
}

template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, GatheringStream& stream,
                    TeardownHandler&& handler) {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace lib_service
