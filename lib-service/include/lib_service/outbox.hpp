#pragma once
// The outbox of one WebSocket connection: producers post texts and return at
// once; a drainer thread of its own hands them in order to the connection's
// sink, or the consumer, woken when texts wait, takes them on its own
// executor (outbox_set_waker, outbox_take). The backlog is bounded by keyed coalescing (a keyed
// post replaces the queued entry with the same key) and by a capacity whose overflow closes the
// connection with 4001 "queue overflow".

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib_service/shared_text.hpp"

namespace lib_service {

inline constexpr size_t kOutboxCapacity = 256;

inline constexpr uint16_t kCloseNormal = 1000;
inline constexpr uint16_t kCloseInternalError = 1011;
inline constexpr uint16_t kCloseQueueOverflow = 4001;
inline constexpr uint16_t kCloseSnapshotFallbackFailed = 4002;
inline constexpr std::string_view kReasonQueueOverflow = "queue overflow";
inline constexpr std::string_view kReasonNoDrainer = "no drainer thread";
inline constexpr std::string_view kReasonSendErrorPrefix = "send error: ";
inline constexpr std::string_view kConnectionClosed = "connection closed";

struct OutboxEntry {
    SharedText text;
    // The coalescing key; an empty key is a key like any other.
    std::optional<std::string> key;
};

// How an outbox reaches its consumer.
class OutboxSink {
  public:
    virtual ~OutboxSink() = default;
    // Hands one message over; may block until the consumer has room. The
    // error is a readable text.
    [[nodiscard]] virtual std::expected<void, std::string> send(const SharedText& text) = 0;
    // Asks the consumer to end the connection; never blocks.
    virtual void close(uint16_t code, std::string_view reason) = 0;
};

class Outbox {
  public:
    // An open, empty outbox over `sink` holding at most `capacity` entries.
    static std::shared_ptr<Outbox> create(std::shared_ptr<OutboxSink> sink, size_t capacity);

    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    bool closed() const { return closed_.load(); }
    size_t capacity() const { return capacity_; }
    // A copy of the entries waiting, oldest first.
    std::vector<OutboxEntry> queued() const;

  private:
    struct Private {};

  public:
    Outbox(Private, std::shared_ptr<OutboxSink> sink, size_t capacity);

  private:
    friend void outbox_post(Outbox&, std::optional<std::string_view>, SharedText);
    friend void outbox_close(Outbox&, uint16_t, std::string_view);
    friend void run_outbox_drainer(std::shared_ptr<Outbox>);
    friend void outbox_set_waker(Outbox&, std::function<void()>);
    friend std::vector<SharedText> outbox_take(Outbox&);

    const std::shared_ptr<OutboxSink> sink_;
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<OutboxEntry> queue_;
    std::condition_variable wake_;
    std::atomic<bool> closed_{false};
    // The consumer's wake-up when it drains on its own executor; set before
    // the first post, never changed after.
    std::shared_ptr<const std::function<void()>> waker_;
    // Guarded by mutex_: a wake-up was made that the consumer has not yet
    // answered by finding the queue empty.
    bool wake_pending_ = false;
};

// Queues a message without waiting for the consumer. A keyed post first
// removes the queued entry with the same key; the new entry always joins the
// back. A post that finds the queue full closes the outbox with 4001 "queue
// overflow" and is lost; posts to a closed outbox are discarded. The text
// is queued as it is, not copied: one SharedText posted to many outboxes is
// one string in all of them.
void outbox_post(Outbox& outbox, std::optional<std::string_view> key, SharedText text);
// Closes the outbox; only the first call reaches the sink. Entries still
// queued are never sent.
void outbox_close(Outbox& outbox, uint16_t code, std::string_view reason);
// Starts the "outbox-drainer" thread, which holds its own reference to the
// outbox and ends by itself once the outbox is closed or a send fails.
[[nodiscard]] std::expected<void, std::string> start_outbox_drainer(std::shared_ptr<Outbox> outbox);
// The drainer's body: hands queued texts to the sink in order until closed.
void run_outbox_drainer(std::shared_ptr<Outbox> outbox);

// Makes the outbox's consumer drain it on an executor of its own, in place of
// a drainer thread: a post that finds no wake-up pending calls `wake` (on the
// posting thread, without the outbox's lock, or at the end of the thread's
// OutboxWakeBatch), and the consumer then takes the texts with outbox_take
// until it finds none. Set it once, before the outbox is posted to.
void outbox_set_waker(Outbox& outbox, std::function<void()> wake);
// Every text queued now, oldest first, taken out of the queue; none once the
// outbox is closed. Finding the queue empty lets the next post wake the
// consumer again.
[[nodiscard]] std::vector<SharedText> outbox_take(Outbox& outbox);

// While one lives on a thread, the wake-ups that posts on that thread would
// make are gathered, one per outbox, and made together when it ends: a
// command that publishes several events to many outboxes wakes each
// consumer once, after the commit. Batches on one thread nest; the outermost
// one makes the wake-ups.
class OutboxWakeBatch {
  public:
    OutboxWakeBatch();
    ~OutboxWakeBatch();
    OutboxWakeBatch(const OutboxWakeBatch&) = delete;
    OutboxWakeBatch& operator=(const OutboxWakeBatch&) = delete;

    // Makes the gathered wake-ups now, without waiting for the end.
    void flush();

  private:
    friend void outbox_post(Outbox&, std::optional<std::string_view>, SharedText);
    OutboxWakeBatch* outer_;
    std::vector<std::shared_ptr<const std::function<void()>>> wakes_;
};

// What the connection task receives.
struct OutboxText {
    SharedText text;
    friend bool operator==(const OutboxText&, const OutboxText&) = default;
};
struct OutboxCloseItem {
    uint16_t code = kCloseNormal;
    std::string reason;
    friend bool operator==(const OutboxCloseItem&, const OutboxCloseItem&) = default;
};
using OutboxItem = std::variant<OutboxText, OutboxCloseItem>;

namespace detail {
struct OutboxChannels;
}

// The sink of a WebSocket connection: texts go through a channel with room for
// one item (so that the backlog builds up in the outbox, where coalescing and
// the limit apply), closes through an unbounded control channel.
class ChannelSink final : public OutboxSink {
  public:
    explicit ChannelSink(std::shared_ptr<detail::OutboxChannels> channels);
    // Ends both channels: the receiver gets what is left and then nothing.
    ~ChannelSink() override;
    ChannelSink(const ChannelSink&) = delete;
    ChannelSink& operator=(const ChannelSink&) = delete;

    // Blocks until the message channel has room; fails with "connection
    // closed" once the receiver is gone. Never call it on a thread that runs
    // asynchronous tasks.
    [[nodiscard]] std::expected<void, std::string> send(const SharedText& text) override;
    // Queues a Close item without waiting; dropped when the receiver is gone.
    void close(uint16_t code, std::string_view reason) override;

  private:
    std::shared_ptr<detail::OutboxChannels> channels_;
};

// The receiving ends, owned by the connection task. A waiting Close always
// comes before a waiting Text.
class OutboxReceiver {
  public:
    using Handler = std::function<void(std::optional<OutboxItem>)>;

    explicit OutboxReceiver(std::shared_ptr<detail::OutboxChannels> channels);
    OutboxReceiver(OutboxReceiver&&) noexcept = default;
    OutboxReceiver& operator=(OutboxReceiver&&) noexcept;
    // Releasing the receiver makes every later send fail.
    ~OutboxReceiver();

    // The next item, or nothing once both channels have ended. Calls
    // `handler` exactly once: at once when an item waits or the channels
    // ended, else on the thread that sends the next item or ends the
    // channels. One wait at a time.
    void async_next(Handler handler);
    // The same, blocking the calling thread.
    std::optional<OutboxItem> next();
    // An item that waits now, without waiting; nothing when none does (also
    // when the channels ended: see ended()).
    std::optional<OutboxItem> try_next();
    bool ended() const;

  private:
    void release();
    std::shared_ptr<detail::OutboxChannels> channels_;
};

// Creates the one-item message channel and the unbounded control channel.
std::pair<std::shared_ptr<ChannelSink>, OutboxReceiver> open_outbox_channel();

}  // namespace lib_service
