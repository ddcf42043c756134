// Edits of one project over HTTP while 1, 16 or 64 WebSocket clients are
// subscribed to it: what a user editing a shared project sees of the
// fan-out. The server is launched in this process on loopback; the editing
// client sends the notes of the set-up one edit after another on one
// kept-alive connection, and every subscriber reads its frames without
// decoding them (one thread for all of them), so that the subscribers cost
// the server what they would from another process. Counters: edits_per_s
// (edits answered a second) and delivered_per_s (edits a second until every
// subscriber has the events of the last one). The figure to watch is the
// ratio of the 64-subscriber rate to the one-subscriber rate.

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "loopback_server.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using Clock = std::chrono::steady_clock;
using velloran_server::bench::LoopbackClient;
using velloran_server::bench::LoopbackServer;

constexpr int kEdits = 2000;

// The revision a project event frame carries, or -1.
int64_t revision_of(std::string_view text) {
    constexpr std::string_view key = R"("revision":)";
    const size_t at = text.find(key);
    if (at == std::string_view::npos)
        return -1;
    int64_t revision = -1;
    const char* first = text.data() + at + key.size();
    std::from_chars(first, text.data() + text.size(), revision);
    return revision;
}

// What the subscribers have seen: the lowest revision any of them has read
// up to, and whether one of them lost its connection.
class Progress {
  public:
    explicit Progress(size_t subscribers) : seen_(subscribers, 0) {}
    void saw(size_t subscriber, int64_t revision) {
        std::lock_guard lock(mutex_);
        if (revision > seen_[subscriber])
            seen_[subscriber] = revision;
        changed_.notify_all();
    }
    void lost() {
        std::lock_guard lock(mutex_);
        lost_ = true;
        changed_.notify_all();
    }
    // Whether every subscriber reached `revision` within the bound, with no
    // connection lost.
    bool wait_for(int64_t revision) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] {
            if (lost_)
                return true;
            for (int64_t seen : seen_)
                if (seen < revision)
                    return false;
            return true;
        });
        if (lost_)
            return false;
        for (int64_t seen : seen_)
            if (seen < revision)
                return false;
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int64_t> seen_;
    bool lost_ = false;
};

// The subscribers, all read on one thread of their own.
class Subscribers {
  public:
    Subscribers(uint16_t port, const std::string& project, size_t count)
        : progress_(count), work_(asio::make_work_guard(io_)) {
        const std::string subscribe =
            nlohmann::json{{"type", "subscribe"}, {"project_id", project}}.dump();
        for (size_t i = 0; i < count; ++i) {
            auto& ws = streams_.emplace_back(
                std::make_unique<beast::websocket::stream<asio::ip::tcp::socket>>(io_));
            ws->next_layer().connect(
                asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
            ws->handshake("127.0.0.1:" + std::to_string(port), "/v1/events");
            ws->text(true);
            ws->write(asio::buffer(subscribe));
            // The subscription holds once its ack has come.
            for (;;) {
                beast::flat_buffer frame;
                ws->read(frame);
                if (beast::buffers_to_string(frame.data()).find(R"("type":"ack")") !=
                    std::string::npos)
                    break;
            }
            buffers_.emplace_back(std::make_unique<beast::flat_buffer>());
        }
        for (size_t i = 0; i < count; ++i)
            read_next(i);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Subscribers() {
        closing_ = true;
        asio::post(io_, [this] {
            for (auto& ws : streams_) {
                boost::system::error_code ignored;
                ws->next_layer().close(ignored);
            }
        });
        work_.reset();
        thread_.join();
    }
    Progress& progress() { return progress_; }

  private:
    void read_next(size_t i) {
        streams_[i]->async_read(*buffers_[i], [this, i](boost::system::error_code ec, size_t) {
            if (ec) {
                if (!closing_)
                    progress_.lost();
                return;
            }
            const auto data = buffers_[i]->cdata();
            const std::string_view text(static_cast<const char*>(data.data()), data.size());
            if (const int64_t revision = revision_of(text); revision >= 0)
                progress_.saw(i, revision);
            buffers_[i]->clear();
            read_next(i);
        });
    }

    Progress progress_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::unique_ptr<beast::websocket::stream<asio::ip::tcp::socket>>> streams_;
    std::vector<std::unique_ptr<beast::flat_buffer>> buffers_;
    std::atomic<bool> closing_ = false;
    std::thread thread_;
};

void BM_EditsWithSubscribers(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    LoopbackServer server;
    LoopbackClient client(server.port());
    const auto created = client.send(client.request(bhttp::verb::post, "/projects:new"));
    if (created.result_int() != 201) {
        state.SkipWithError(created.body().c_str());
        return;
    }
    const std::string project = nlohmann::json::parse(created.body())["id"];
    Subscribers subscribers(server.port(), project, count);
    const std::string target = "/projects/" + project + "/setup/notes";
    // The edits are made beforehand: the timing holds the round trips only.
    std::vector<LoopbackClient::Request> edits;
    for (int i = 0; i < kEdits; ++i)
        edits.push_back(client.request(bhttp::verb::put, target,
                                       nlohmann::json{{"notes", "n" + std::to_string(i)}}.dump()));

    for (auto _ : state) {
        const auto start = Clock::now();
        int64_t revision = -1;
        for (const auto& edit : edits) {
            const auto answer = client.send(edit);
            if (answer.result_int() != 200) {
                state.SkipWithError(answer.body().c_str());
                return;
            }
            revision = nlohmann::json::parse(answer.body()).value("revision", int64_t{-1});
        }
        const double answered = std::chrono::duration<double>(Clock::now() - start).count();
        if (revision < 0) {
            state.SkipWithError("an edit's answer carries no revision");
            return;
        }
        if (!subscribers.progress().wait_for(revision)) {
            state.SkipWithError("a subscriber lost its connection or fell behind");
            return;
        }
        const double delivered = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["edits_per_s"] = kEdits / answered;
        state.counters["delivered_per_s"] = kEdits / delivered;
    }
}
BENCHMARK(BM_EditsWithSubscribers)
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
