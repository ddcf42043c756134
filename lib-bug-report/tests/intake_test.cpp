/*
 * Tests the intake client from its parts up to real connections. URL splitting, request building
 * and answer parsing are first checked as plain text functions. The same rules are then run over
 * TLS against a local server whose certificate comes from a test CA. That CA reaches the client
 * through the SSL_CERT_FILE environment variable, which the fixture sets before each test and
 * removes after it. Failures come back as error values, so tests check that one is present before
 * they read it.
 */
#include "lib_bug_report/intake.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "intake_support.hpp"
#include "test_support.hpp"

namespace lib_bug_report::intake_test {
namespace {

using testing::http_answer;
using testing::SeenRequest;
using testing::TempDir;
using testing::TestCa;
using testing::TestIntake;

TEST(IntakeUrl, Splitting) {
    struct Case {
        std::string url;
        std::string error;  // empty: splits
        bool tls = false;
        std::string host;
        uint16_t port = 0;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"https://intake.example/api/report?x=1#f", "", true, "intake.example", 443,
         "/api/report?x=1#f"},
        {"https://intake.example", "", true, "intake.example", 443, "/"},
        {"https://intake.example:+443/", "", true, "intake.example", 443, "/"},
        {"http://127.0.0.1:8080/a", "", false, "127.0.0.1", 8080, "/a"},
        {"http://localhost", "", false, "localhost", 80, "/"},
        {"HTTPS://intake.example/", "not an http(s) URL: HTTPS://intake.example/", false, "", 0,
         ""},
        {"ftp://intake.example/", "not an http(s) URL: ftp://intake.example/", false, "", 0, ""},
        {"http://example:8080/", "not an https URL: http://example:8080/", false, "", 0, ""},
        {"http://127.0.0.1.example/", "not an https URL: http://127.0.0.1.example/", false, "", 0,
         ""},
        {"https://intake.example:/", "bad port in https://intake.example:/", false, "", 0, ""},
        {"https://intake.example:+/", "bad port in https://intake.example:+/", false, "", 0, ""},
        {"https://intake.example:65536/", "bad port in https://intake.example:65536/", false, "", 0,
         ""},
        {"https://[::1]:443/", "no usable host in https://[::1]:443/", false, "", 0, ""},
        {"https://:443/", "no usable host in https://:443/", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        const auto url = split_intake_url(c.url);
        if (!c.error.empty()) {
            // ASSERT and not EXPECT: reading error() from a result that holds a value is not
            // allowed.
            ASSERT_FALSE(url.has_value()) << c.url;
            EXPECT_EQ(url.error().kind, ReportError::Kind::Intake);
            EXPECT_EQ(url.error().text, c.error);
            continue;
        }
        // The streamed text is evaluated only if the assertion fails, so error() is not called on
        // a good result.
        ASSERT_TRUE(url.has_value()) << c.url << ": " << url.error().text;
        EXPECT_EQ(url->tls, c.tls) << c.url;
        EXPECT_EQ(url->host, c.host) << c.url;
        EXPECT_EQ(url->port, c.port) << c.url;
        EXPECT_EQ(url->path, c.path) << c.url;
    }
    // message() puts the service's name in front, while the `text` compared above is the bare
    // reason.
    EXPECT_EQ(split_intake_url("ftp://x").error().message(),
              "reports.velloran.app: not an http(s) URL: ftp://x");
}

TEST(IntakeRequest, HeadAndBody) {
    const IntakeUrl url{false, "example", 8080, "/api/report"};
    // The line break inside the value becomes two spaces, one for CR and one for LF, so a value
    // cannot begin a header line of its own. The Host header leaves out the port 8080. A POST
    // states its length even when the body is empty.
    EXPECT_EQ(build_intake_request("POST", url, {{"X-A", "one\r\ntwo"}}, ""),
              "POST /api/report HTTP/1.1\r\nHost: example\r\nAccept: application/json\r\n"
              "Connection: close\r\nX-A: one  two\r\nContent-Length: 0\r\n\r\n");
    // A GET without a body carries no Content-Length.
    EXPECT_EQ(build_intake_request("GET", url, {}, ""),
              "GET /api/report HTTP/1.1\r\nHost: example\r\nAccept: application/json\r\n"
              "Connection: close\r\n\r\n");
}

TEST(IntakeAnswer, Framing) {
    struct Case {
        std::string raw;
        std::string error;  // empty: reads
        uint16_t status = 0;
        std::string body;
    };
    // With a Content-Length, missing bytes are an error and surplus bytes are cut: length 2 over
    // "{}xyz" gives "{}". If a second, unreadable length follows, everything after the head is the
    // body. Chunked wins over Content-Length, its name is matched without case, and what follows
    // ';' in a chunk size is ignored, so "2;x=y" means two bytes. A chunked body must end with its
    // zero chunk. "gzip, chunked" is not treated as chunked, and its body is returned undecoded.
    const std::vector<Case> cases = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", "", 200, "{}"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n{}", "the answer ended early", 0, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}xyz", "", 200, "{}"},
        {"HTTP/1.1 201\r\ncontent-length: +2\r\n\r\n{}", "", 201, "{}"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: x\r\n\r\n{}xyz", "", 200,
         "{}xyz"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\nContent-Length: 1\r\n\r\n"
         "2;x=y\r\n{}\r\n0\r\n\r\n",
         "", 200, "{}"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n",
         "a damaged chunked answer", 0, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n",
         "a damaged chunked answer", 0, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}", "", 200, "2\r\n{}"},
        {"HTTP/1.1 404 Not Found\r\n\r\n", "", 404, ""},
        {"HTTP/1.1 200 OK\r\n", "no end of headers", 0, ""},
        {"", "no end of headers", 0, ""},
        {"HTTP/1.1\r\n\r\n", "no status line", 0, ""},
        {"HTTP/1.1 OK 200\r\n\r\n", "no status line", 0, ""},
    };
    for (const Case& c : cases) {
        const auto answer = parse_intake_answer(c.raw);
        // For a case that must fail, only the error text is compared; its status and body are
        // placeholders.
        if (!c.error.empty()) {
            ASSERT_FALSE(answer.has_value()) << c.raw;
            EXPECT_EQ(answer.error().text, c.error) << c.raw;
            continue;
        }
        ASSERT_TRUE(answer.has_value()) << c.raw << ": " << answer.error().text;
        EXPECT_EQ(answer->status, c.status) << c.raw;
        EXPECT_EQ(answer->body, c.body) << c.raw;
    }
}

// The test CA stands in SSL_CERT_FILE while a test runs; it is set before
// any server thread starts.
class IntakeClientTls : public ::testing::Test {
  protected:
    // One CA serves the whole suite; each test writes its certificate into a folder of its own.
    static void SetUpTestSuite() { ca_ = new TestCa(TestCa::make()); }
    static void TearDownTestSuite() {
        delete ca_;
        ca_ = nullptr;
    }
    void SetUp() override {
        const auto file = dir_.path() / "ca.pem";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a client reads it.
        std::ofstream(file) << ca_->ca_pem;
        ::setenv("SSL_CERT_FILE", file.c_str(), 1);
        ::unsetenv("SSL_CERT_DIR");
    }
    // Also covers tests that point the variable at another file, so they need no cleanup of their
    // own.
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    // The address matches the IP entry in the test certificate, which the client's check depends
    // on.
    static std::string url(const TestIntake& intake, std::string_view path = "/api/report") {
        return "https://127.0.0.1:" + std::to_string(intake.port()) + std::string(path);
    }

    static TestCa* ca_;
    TempDir dir_;
};

TestCa* IntakeClientTls::ca_ = nullptr;

TEST_F(IntakeClientTls, AnswersAndTheirFraming) {
    struct Case {
        std::string raw;
        std::string error;
        std::string body;
    };
    // Longer than what the client reads of one answer.
    const std::string big(100'000, 'x');
    // The client stops after 65,536 bytes, head included. The head "HTTP/1.1 200 OK" with its two
    // line ends takes 19 of them, which leaves 65,517 bytes of the unframed big body. With a
    // Content-Length of 100,000 the same cut is noticed and reported as an answer that ended
    // early.
    const std::vector<Case> cases = {
        {http_answer(200, "{}"), "", "{}"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n{}", "the answer ended early", ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;x=y\r\n{}\r\n0\r\n\r\n", "", "{}"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2x\r\n{}\r\n0\r\n\r\n",
         "a damaged chunked answer", ""},
        {"HTTP/1.1 200 OK\r\n\r\n" + big, "", big.substr(0, 65'536 - 19)},
        {http_answer(200, big), "the answer ended early", ""},
    };
    for (const Case& c : cases) {
        // A new server for each case. Its handler refers to `c`, which outlives it, since the
        // server is destroyed at the end of the loop body.
        TestIntake intake(ca_, [&](const SeenRequest&) { return c.raw; });
        const auto answer =
            send_intake_request("POST", url(intake), {{"X-Velloran-Client", "1"}}, "{}");
        if (!c.error.empty()) {
            ASSERT_FALSE(answer.has_value()) << c.raw.substr(0, 80);
            EXPECT_EQ(answer.error().text, c.error);
        } else {
            ASSERT_TRUE(answer.has_value()) << answer.error().message();
            EXPECT_EQ(answer->status, 200);
            EXPECT_EQ(answer->body, c.body);
        }
    }
}

TEST_F(IntakeClientTls, RequestAsTheIntakeReadsIt) {
    TestIntake intake(
        ca_, [](const SeenRequest&) { return http_answer(201, "{\"status\":\"received\"}"); });
    const auto answer =
        send_intake_request("POST", url(intake), {{"X-Report-Id", "a\r\nb"}}, "sealed");
    ASSERT_TRUE(answer.has_value()) << answer.error().message();
    EXPECT_EQ(answer->status, 201);
    // Can be read at once, because the server records a request before it answers.
    const auto seen = intake.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/api/report");
    EXPECT_EQ(seen[0].header("Host"), "127.0.0.1");
    EXPECT_EQ(seen[0].header("Connection"), "close");
    // The same replacement as in the text test, seen here from the receiving side: the value
    // arrives as one header.
    EXPECT_EQ(seen[0].header("X-Report-Id"), "a  b");
    // "sealed" is six bytes long.
    EXPECT_EQ(seen[0].header("Content-Length"), "6");
    EXPECT_EQ(seen[0].body, "sealed");

    TestIntake polled(ca_, [](const SeenRequest&) { return http_answer(200, "{}"); });
    // Must succeed first; without a served request, at(0) below would throw.
    ASSERT_TRUE(send_intake_request("GET", url(polled, "/api/report/x"), {}, ""));
    EXPECT_FALSE(polled.seen().at(0).has("Content-Length"));
}

TEST_F(IntakeClientTls, AnchorsAreReadForEveryCall) {
    // No certificate at all where SSL_CERT_FILE points.
    const auto empty = dir_.path() / "empty.pem";
    // Creates the file with nothing in it, so it can be opened but yields no certificates.
    std::ofstream(empty) << "";
    ::setenv("SSL_CERT_FILE", empty.c_str(), 1);
    // This one server, with a certificate from the suite's CA, is used for the three calls below.
    // Only the client's trust file changes in between, so different results show that it is read
    // again.
    TestIntake intake(ca_, [](const SeenRequest&) { return http_answer(200, "{}"); });
    const auto refused = send_intake_request("GET", url(intake), {}, "");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text,
              "the operating system has no certificate authorities to check reports.velloran.app "
              "against");

    // Another CA: the server's certificate does not check.
    const auto other = dir_.path() / "other.pem";
    std::ofstream(other) << TestCa::make("Another Test CA").ca_pem;
    ::setenv("SSL_CERT_FILE", other.c_str(), 1);
    const auto untrusted = send_intake_request("GET", url(intake), {}, "");
    ASSERT_FALSE(untrusted.has_value());
    // Only a part is compared, because the rest of the wording comes from the TLS library.
    EXPECT_NE(untrusted.error().text.find("certificate verify failed"), std::string::npos)
        << untrusted.error().text;

    // localhost is checked as a name against the certificate too.
    ::setenv("SSL_CERT_FILE", (dir_.path() / "ca.pem").c_str(), 1);
    // Succeeds through the DNS entry of the certificate, and also shows that the server survived
    // the rejected handshake before it.
    const auto by_name = send_intake_request(
        "GET", "https://localhost:" + std::to_string(intake.port()) + "/", {}, "");
    EXPECT_TRUE(by_name.has_value()) << by_name.error().message();
}

TEST(IntakeClient, PlainLoopbackAndConnectionFailures) {
    // Without a CA the server speaks plain HTTP, which the client allows here because the host is
    // loopback.
    TestIntake intake(nullptr,
                      [](const SeenRequest&) { return http_answer(404, "no such report"); });
    const auto answer = send_intake_request(
        "GET", "http://127.0.0.1:" + std::to_string(intake.port()) + "/api/report/x", {}, "");
    ASSERT_TRUE(answer.has_value()) << answer.error().message();
    // An error status is still a complete answer: the call succeeds and leaves the judgement to
    // its caller.
    EXPECT_EQ(answer->status, 404);
    EXPECT_EQ(answer->body, "no such report");

    // A port nobody listens on: take one and let it go.
    uint16_t closed = 0;
    {
        // Leaving the block stops the server and closes its listening socket, so the connection
        // attempt below is refused.
        TestIntake gone(nullptr, [](const SeenRequest&) { return std::string(); });
        closed = gone.port();
    }
    const auto refused =
        send_intake_request("GET", "http://127.0.0.1:" + std::to_string(closed) + "/", {}, "");
    ASSERT_FALSE(refused.has_value());
    // Only the start is compared, since the reason after it is worded by the system.
    EXPECT_TRUE(refused.error().text.starts_with(
        "cannot connect to 127.0.0.1:" + std::to_string(closed) + ": "))
        << refused.error().text;
}

}  // namespace
}  // namespace lib_bug_report::intake_test
