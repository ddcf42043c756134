// The server side of an upgraded WebSocket writes its text messages in
// batches, several frames to one write of the socket, while Beast still
// answers pings and closes on the same socket: what a client reads must be
// one message per text, whole and in order, with the control frames between
// messages, never inside one.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_service/serve.hpp"
#include "net_support.hpp"
#include "test_support.hpp"

namespace lib_service::server_websocket_test {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// The text of the batch's i-th message of `size` bytes.
std::string text_of(size_t i, size_t size) {
    return std::string(size, static_cast<char>('a' + i % 26));
}

// What the server's side saw of the client's close.
struct Seen {
    std::mutex mutex;
    std::optional<uint16_t> close_code;
};

// Reads requests and answers each at once, reading on while it is written:
// "close" answers three texts, then the close 4000 "done"; any other text is
// a list of sizes, answered with one batch of texts of those sizes.
void serve_batches(std::shared_ptr<ServerWebSocket> ws, std::shared_ptr<Seen> seen) {
    ws->async_read([ws, seen](WsRead read) {
        if (read.kind == WsRead::Kind::Closed) {
            std::lock_guard lock(seen->mutex);
            seen->close_code = read.close_code;
        }
        if (read.kind != WsRead::Kind::Text)
            return;
        if (read.data == "close") {
            ws->async_write_texts({"x", "y", "z"}, [ws](std::error_code) {
                ws->async_close(4000, "done", [ws](std::error_code) {});
            });
            return;
        }
        std::vector<SharedText> texts;
        std::istringstream sizes(read.data);
        for (size_t size = 0; sizes >> size;)
            texts.push_back(text_of(texts.size(), size));
        ws->async_write_texts(std::move(texts), [ws](std::error_code) {});
        serve_batches(ws, seen);
    });
}

class ServerWebSocketBatches : public ::testing::Test {
  protected:
    ServerWebSocketBatches() : ws_(ioc_) {
        Router router;
        router.websocket("/ws",
                         [seen = seen_](const HttpRequest&, std::shared_ptr<ServerWebSocket> ws) {
                             serve_batches(std::move(ws), seen);
                         });
        server_.emplace(*parse_bind_host("127.0.0.1", 0), std::move(router));
        beast::get_lowest_layer(ws_).connect(loopback4(server_->port()));
        ws_.handshake("localhost", "/ws");
        beast::get_lowest_layer(ws_).expires_after(20s);
        ws_.read_message_max(64 * 1024 * 1024);
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::pong)
                pongs_.emplace_back(payload.data(), payload.size());
        });
    }

    void request(const std::vector<size_t>& sizes) {
        std::string text;
        for (size_t size : sizes)
            text += std::to_string(size) + " ";
        ws_.text(true);
        ws_.write(asio::buffer(text));
    }

    // The next message, which must be a text.
    std::string read_text() {
        beast::flat_buffer buffer;
        ws_.read(buffer);
        EXPECT_TRUE(ws_.got_text());
        return beast::buffers_to_string(buffer.data());
    }

    // Reads the batch of `sizes` and checks every message of it.
    void expect_batch(const std::vector<size_t>& sizes) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            const std::string text = read_text();
            ASSERT_EQ(text.size(), sizes[i]) << "message " << i;
            ASSERT_EQ(text, text_of(i, sizes[i])) << "message " << i;
        }
    }

    asio::io_context ioc_;
    std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
    std::optional<RunningServer> server_;
    websocket::stream<beast::tcp_stream> ws_;
    std::vector<std::string> pongs_;
};

// Each length form of the frame header, at its edges, in one batch.
TEST_F(ServerWebSocketBatches, EveryLengthArrivesAsOneWholeMessageInOrder) {
    const std::vector<size_t> sizes = {0, 1, 125, 126, 127, 65535, 65536, 70000, 3};
    request(sizes);
    expect_batch(sizes);
    // The connection goes on: a second batch after the first.
    request({5, 200});
    expect_batch({5, 200});
}

// A batch far larger than the socket takes at once keeps its write waiting
// while the client reads nothing; the ping sent meanwhile is answered after
// the batch, not inside one of its messages.
TEST_F(ServerWebSocketBatches, APingWhileABatchIsStuckIsAnsweredBetweenMessages) {
    const std::vector<size_t> sizes(128, 64 * 1024);
    request(sizes);
    std::this_thread::sleep_for(50ms);
    ws_.ping("p");
    expect_batch(sizes);
    // The pong came before this answer, behind the batch.
    request({1});
    expect_batch({1});
    EXPECT_EQ(pongs_, (std::vector<std::string>{"p"}));
}

TEST_F(ServerWebSocketBatches, AClientsCloseIsAnsweredAndSeenByTheServer) {
    request({10, 20});
    expect_batch({10, 20});
    ws_.close(websocket::close_code::normal);
    EXPECT_TRUE(wait_until([&] {
        std::lock_guard lock(seen_->mutex);
        return seen_->close_code == uint16_t{1000};
    }));
}

TEST_F(ServerWebSocketBatches, TheServersCloseComesAfterTheTextsWrittenBeforeIt) {
    ws_.text(true);
    ws_.write(asio::buffer(std::string("close")));
    EXPECT_EQ(read_text(), "x");
    EXPECT_EQ(read_text(), "y");
    EXPECT_EQ(read_text(), "z");
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    ws_.read(buffer, ec);
    EXPECT_EQ(ec, websocket::error::closed) << ec.message();
    EXPECT_EQ(ws_.reason().code, 4000);
    EXPECT_EQ(std::string(ws_.reason().reason.data(), ws_.reason().reason.size()), "done");
}

}  // namespace
}  // namespace lib_service::server_websocket_test
