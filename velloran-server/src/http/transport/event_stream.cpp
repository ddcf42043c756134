#include "velloran_server/http/transport/event_stream.hpp"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lib_base/log.hpp"
#include "lib_service/outbox.hpp"
#include "lib_service/panic.hpp"
#include "velloran_server/ws/socket.hpp"

namespace velloran_server::http::transport {

using lib_service::OutboxItem;
using lib_service::WsRead;

namespace {

// The most bytes of texts one write gathers (a single larger text goes
// alone).
constexpr size_t kBatchBytes = 256 * 1024;

void release(ws::EventHub& hub, uint64_t id, uint16_t code, std::string_view reason) {
    const ws::SharedConnection connection = hub.take_connection(id);
    if (!connection)
        return;
    ws::release_subscriber(hub, connection);
    lib_service::outbox_close(*connection->outbox(), code, reason);
}

class ConnectionTask;

// The turns of the woken connections at taking their texts, one connection
// at a time across all of them. A command that publishes to many
// subscribers wakes them all at once; were each woken connection's drain
// queued at once, the run time's workers would write every subscriber's
// frames before the editor's answer and its next request. Taken in turns,
// each drain waits behind no more than what was queued when the one before
// it ran, the editors' requests go between them, and a connection whose
// turn comes late takes the frames of several commands in one write.
class DrainTurns : public std::enable_shared_from_this<DrainTurns> {
  public:
    // From any thread: the connection's drain joins the turns.
    void schedule(std::weak_ptr<ConnectionTask> task);

  private:
    // Gives the next waiting connection its turn, or ends the run.
    void next();

    std::mutex mutex_;
    std::deque<std::weak_ptr<ConnectionTask>> waiting_;
    // A turn is queued or running; the last one's end gives the next.
    bool running_ = false;
};

// One connection's loop. Every member below `socket` is touched only on the
// socket's strand; the turns are: watch both sources (the next client
// message, the next outbox item), serve one that is ready (at random when
// both are), and watch again only when that one is done.
class ConnectionTask : public std::enable_shared_from_this<ConnectionTask> {
  public:
    ConnectionTask(std::shared_ptr<lib_service::ServerWebSocket> socket,
                   server::EventStreamState state, std::shared_ptr<lib_service::BlockingPool> pool,
                   std::shared_ptr<DrainTurns> turns)
        : socket_(std::move(socket)),
          state_(std::move(state)),
          pool_(std::move(pool)),
          turns_(std::move(turns)),
          random_(std::random_device{}()) {}

    // Set-up, then the first turn. The connection drains its outbox on its
    // own strand: a post that finds the outbox idle schedules one drain here
    // (once per command, through the poster's wake batch, in its turn among
    // the woken connections), instead of waking a thread per connection and
    // event.
    void start() {
        id_ = state_.next_connection_id->fetch_add(1);
        auto [sink, receiver] = lib_service::open_outbox_channel();
        receiver_.emplace(std::move(receiver));
        auto outbox = lib_service::Outbox::create(std::move(sink), lib_service::kOutboxCapacity);
        lib_service::outbox_set_waker(
            *outbox, [turns = turns_, weak = weak_from_this()] { turns->schedule(weak); });
        outbox_ = outbox;
        state_.hub->insert_connection(
            id_, std::make_shared<ws::HubConnection>(std::move(outbox), lib_service::utc_now()));
        pump();
    }

    // This connection's turn, on its strand: it takes what waits, and the
    // write it starts goes on without holding the turns up.
    void take_turn() {
        texts_waiting_ = true;
        pump();
    }

    void post(std::function<void()> work) { socket_->post(std::move(work)); }

  private:
    void pump() {
        while (!finished_ && !busy_) {
            // A close overtakes the texts still to be written.
            if (item_) {
                serve_item(*std::exchange(item_, std::nullopt));
                continue;
            }
            if (texts_.empty() && texts_waiting_)
                take_texts();
            const bool message = read_.has_value();
            const bool text = !texts_.empty();
            if (message && text ? std::bernoulli_distribution(0.5)(random_) : message) {
                serve_message(*std::exchange(read_, std::nullopt));
                continue;
            }
            if (text) {
                serve_text();
                continue;
            }
            watch();
            return;
        }
    }

    // Everything the outbox holds now; finding it empty lets the next post
    // wake the connection again.
    void take_texts() {
        const auto outbox = outbox_.lock();
        auto taken =
            outbox ? lib_service::outbox_take(*outbox) : std::vector<lib_service::SharedText>{};
        texts_waiting_ = !taken.empty();
        for (auto& text : taken)
            texts_.push_back(std::move(text));
    }

    void watch() {
        if (!reading_) {
            reading_ = true;
            socket_->async_read([self = shared_from_this()](WsRead read) {
                self->reading_ = false;
                if (self->finished_)
                    return;
                self->read_.emplace(std::move(read));
                self->pump();
            });
        }
        if (!waiting_ && !outbox_ended_) {
            waiting_ = true;
            // Called on whichever thread hands the item over. The waiting
            // handler holds the task weakly: the receiver it waits on is the
            // task's own, and a strong hold would keep the task (and its
            // socket) alive through the drainer after the run time has gone.
            // While the task runs, its pending read or work holds it.
            receiver_->async_next([weak = weak_from_this()](std::optional<OutboxItem> item) {
                auto self = weak.lock();
                if (!self)
                    return;
                self->socket_->post([self, item = std::move(item)]() mutable {
                    self->waiting_ = false;
                    if (self->finished_)
                        return;
                    if (item)
                        self->item_.emplace(std::move(*item));
                    else
                        self->outbox_ended_ = true;
                    self->pump();
                });
            });
        }
    }

    void serve_message(WsRead read) {
        switch (read.kind) {
            case WsRead::Kind::Text:
                busy_ = true;
                on_pool([hub = state_.hub, id = id_,
                         text = std::move(read.data)] { ws::handle_client_frame(*hub, id, text); },
                        [](ConnectionTask& task) {
                            task.busy_ = false;
                            task.pump();
                        });
                return;
            case WsRead::Kind::Binary:
                return;
            case WsRead::Kind::Closed:
                return finish();
            case WsRead::Kind::Error:
                // The read error's release counts as this connection's release.
                released_ = true;
                busy_ = true;
                on_pool(
                    [hub = state_.hub, id = id_, error = std::move(read.error)] {
                        release_connection_after_error(*hub, id, error);
                    },
                    [](ConnectionTask& task) { task.finish(); });
                return;
        }
    }

    // Everything taken and not yet written goes out in one write, up to
    // kBatchBytes (at least one text): each text is still its own message.
    void serve_text() {
        busy_ = true;
        std::vector<lib_service::SharedText> batch;
        size_t bytes = 0;
        while (!texts_.empty() && (batch.empty() || bytes < kBatchBytes)) {
            bytes += texts_.front().str().size();
            batch.push_back(std::move(texts_.front()));
            texts_.pop_front();
        }
        socket_->async_write_texts(std::move(batch),
                                   [self = shared_from_this()](std::error_code failed) {
                                       self->busy_ = false;
                                       if (failed)
                                           return self->finish();
                                       self->pump();
                                   });
    }

    // Only closes come through the receiver: the texts are taken from the
    // outbox itself.
    void serve_item(OutboxItem item) {
        busy_ = true;
        if (auto* text = std::get_if<lib_service::OutboxText>(&item)) {
            texts_.push_front(std::move(text->text));
            busy_ = false;
            return;
        }
        auto& close = std::get<lib_service::OutboxCloseItem>(item);
        socket_->async_close(close.code, std::move(close.reason),
                             [self = shared_from_this()](std::error_code) { self->finish(); });
    }

    // Leaves the loop: the release (unless a read error's ran), then the
    // receiving ends go.
    void finish() {
        if (finished_)
            return;
        finished_ = true;
        busy_ = true;
        if (released_)
            return drop();
        on_pool([hub = state_.hub, id = id_] { release_connection(*hub, id); },
                [](ConnectionTask& task) { task.drop(); });
    }

    void drop() { receiver_.reset(); }

    // Runs `work` on the blocking pool, then `then` on the strand; a failure
    // of the work is logged and discarded.
    template <class Work, class Then>
    void on_pool(Work work, Then then) {
        pool_->submit([self = shared_from_this(), work = std::move(work), then]() mutable {
            lib_service::run_guarded(ws::kSocketTarget, work);
            auto strand = self->socket_;
            strand->post([self = std::move(self), then] { then(*self); });
        });
    }

    const std::shared_ptr<lib_service::ServerWebSocket> socket_;
    server::EventStreamState state_;
    const std::shared_ptr<lib_service::BlockingPool> pool_;
    const std::shared_ptr<DrainTurns> turns_;
    std::minstd_rand random_;
    uint64_t id_ = 0;
    std::optional<lib_service::OutboxReceiver> receiver_;
    bool reading_ = false;
    bool waiting_ = false;
    bool outbox_ended_ = false;
    bool busy_ = false;
    bool finished_ = false;
    bool released_ = false;
    // Texts taken from the outbox, not yet written, oldest first; and
    // whether the outbox may hold more (a wake-up came, or the last take
    // found some).
    std::deque<lib_service::SharedText> texts_;
    bool texts_waiting_ = false;
    // The outbox itself is held by the hub's record of the connection.
    std::weak_ptr<lib_service::Outbox> outbox_;
    std::optional<WsRead> read_;
    std::optional<OutboxItem> item_;
};

void DrainTurns::schedule(std::weak_ptr<ConnectionTask> task) {
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(task));
        if (running_)
            return;
        running_ = true;
    }
    next();
}

void DrainTurns::next() {
    std::shared_ptr<ConnectionTask> task;
    {
        std::lock_guard lock(mutex_);
        while (!task && !waiting_.empty()) {
            task = waiting_.front().lock();
            waiting_.pop_front();
        }
        if (!task) {
            running_ = false;
            return;
        }
    }
    // The task moves into its own turn, which keeps it alive.
    ConnectionTask& connection = *task;
    connection.post([turns = shared_from_this(), task = std::move(task)] {
        task->take_turn();
        turns->next();
    });
}

// Serves one upgraded connection until it ends and has been released.
// Client frames are handled on the blocking pool one at a time, in arrival
// order; outbox items are written in order, a close first.
void ws_connection_task(std::shared_ptr<lib_service::ServerWebSocket> socket,
                        server::EventStreamState state,
                        std::shared_ptr<lib_service::BlockingPool> pool,
                        std::shared_ptr<DrainTurns> turns) {
    auto task = std::make_shared<ConnectionTask>(socket, std::move(state), std::move(pool),
                                                 std::move(turns));
    // The set-up and every turn run on the connection's strand.
    socket->post([task] { task->start(); });
}

}  // namespace

void release_connection(ws::EventHub& hub, uint64_t id) {
    release(hub, id, lib_service::kCloseNormal, "normal");
}

void release_connection_after_error(ws::EventHub& hub, uint64_t id, std::string_view error) {
    lib_base::log::warn(ws::kSocketTarget, "WebSocket error on connection {}: {}", id, error);
    release(hub, id, lib_service::kCloseInternalError, "internal error");
}

void install_event_stream(lib_service::Router& router, server::EventStreamState state,
                          std::shared_ptr<lib_service::BlockingPool> pool) {
    router.websocket(
        kEventStreamPath,
        [state = std::move(state), pool = std::move(pool), turns = std::make_shared<DrainTurns>()](
            const lib_service::HttpRequest&, std::shared_ptr<lib_service::ServerWebSocket> socket) {
            ws_connection_task(std::move(socket), state, pool, turns);
        });
}

}  // namespace velloran_server::http::transport
