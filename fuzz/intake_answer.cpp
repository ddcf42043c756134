// Fuzz harness of the intake client's readers (lib-bug-report): the bytes
// framed as an HTTP answer, and read as an intake URL.
// Oracles: refusals are Intake errors with a reason; an answer's body is
// never longer than the bytes; the status and body framed again, once with
// a Content-Length and once in chunks with extensions, read back the same;
// a URL read splits into a host without "/" and a path from "/", plain http
// only to a loopback host, and written back from its parts splits the same.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib_bug_report/intake.hpp"

namespace {

using lib_bug_report::IntakeAnswer;
using lib_bug_report::ReportError;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void check_refusal(const ReportError& error) {
    check(error.kind == ReportError::Kind::Intake && !error.text.empty());
}

void check_same(std::string_view raw, const IntakeAnswer& answer) {
    const auto again = lib_bug_report::parse_intake_answer(raw);
    check(again.has_value() && again->status == answer.status && again->body == answer.body);
}

std::string hex(size_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%zx", n);
    return text;
}

void check_answer(std::string_view raw) {
    const auto answer = lib_bug_report::parse_intake_answer(raw);
    if (!answer) {
        check_refusal(answer.error());
        return;
    }
    check(answer->body.size() <= raw.size());
    const std::string status_line = "HTTP/1.1 " + std::to_string(answer->status) + " Any\r\n";
    check_same(status_line + "Content-Length: " + std::to_string(answer->body.size()) + "\r\n\r\n" +
                   answer->body + "trailing bytes",
               *answer);
    std::string chunked = status_line + "Transfer-Encoding: chunked\r\n\r\n";
    for (size_t at = 0; at < answer->body.size(); at += 7) {
        const size_t n = std::min<size_t>(7, answer->body.size() - at);
        chunked += hex(n) + ";x=1\r\n" + answer->body.substr(at, n) + "\r\n";
    }
    chunked += "0\r\n\r\n";
    check_same(chunked, *answer);
}

bool loopback(std::string_view host) {
    std::string lower(host);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return lower == "localhost" || host.starts_with("127.");
}

void check_url(std::string_view text) {
    const auto url = lib_bug_report::split_intake_url(text);
    if (!url) {
        check_refusal(url.error());
        return;
    }
    check(!url->host.empty() && url->host.find('/') == std::string::npos);
    check(url->path.starts_with('/'));
    check(url->tls || loopback(url->host));
    const std::string again_text = std::string(url->tls ? "https://" : "http://") + url->host +
                                   ":" + std::to_string(url->port) + url->path;
    const auto again = lib_bug_report::split_intake_url(again_text);
    check(again.has_value() && again->tls == url->tls && again->host == url->host &&
          again->port == url->port && again->path == url->path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_answer(text);
    check_url(text);
    return 0;
}
