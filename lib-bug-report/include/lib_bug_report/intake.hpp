#pragma once
// The client of the report intake: one blocking HTTP/1.1 exchange over a
// fresh connection (TLS for https URLs), answer read whole into memory.
// Keeps no state: calls from several threads may run at once. Never call it
// on the GUI thread: a call can block for minutes.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "lib_bug_report/report_error.hpp"

namespace lib_bug_report {

struct IntakeHeader {
    std::string name;
    std::string value;
};

struct IntakeAnswer {
    uint16_t status = 0;
    std::string body;
};

// An answer's head and body together are read up to this many bytes.
inline constexpr size_t answer_read_limit = 65'536;

// A URL split for one call.
struct IntakeUrl {
    bool tls = false;
    std::string host;
    uint16_t port = 0;
    std::string path;
};

// "https://" or "http://" (lower case), host, optional port, path. Plain
// http is accepted only for a loopback host: a status request carries the
// report's token.
[[nodiscard]] std::expected<IntakeUrl, ReportError> split_intake_url(std::string_view url);
// The request bytes: head line, Host (never the port), Accept, Connection,
// the caller's headers (CR and LF in values written as blanks),
// Content-Length unless the method is GET, an empty line and the body.
std::string build_intake_request(std::string_view method, const IntakeUrl& url,
                                 const std::vector<IntakeHeader>& headers, std::string_view body);
// Frames an answer as read: status line, content-length or chunked body.
[[nodiscard]] std::expected<IntakeAnswer, ReportError> parse_intake_answer(std::string_view raw);

// Sends one request and returns the status and the body; any status is an
// answer. Every failure is an Intake error.
[[nodiscard]] std::expected<IntakeAnswer, ReportError> send_intake_request(
    std::string_view method, std::string_view url, const std::vector<IntakeHeader>& headers,
    std::string_view body);

}  // namespace lib_bug_report
