/*
 * Turns a URL and headers into the bytes of one HTTP/1.1 request and the bytes of an answer back
 * into a status and a body, with no network access. A URL passes split_intake_url first, which
 * also decides on TLS; its parts then go into build_intake_request. The collected answer goes
 * whole to parse_intake_answer, which finds the headers and undoes chunking if need be. Faults
 * come back as intake errors.
 */
#include <algorithm>
#include <charconv>
#include <limits>

#include "lib_base/unicode.hpp"
#include "lib_bug_report/intake.hpp"

namespace lib_bug_report {

namespace {

std::unexpected<ReportError> fail(std::string text) {
    return std::unexpected(ReportError::intake(std::move(text)));
}

// Decimal (or hexadecimal) digits with one optional leading "+".
template <class T>
std::optional<T> parse_number(std::string_view text, int base) {
    // from_chars takes no "+" itself, so "+5" gives 5 and "++5" fails.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Refuses overflow and leftovers alike: as uint16_t "65535" passes, while "65536" and "80x" do
    // not.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   // ASCII only and independent of the locale: "A" (65) becomes "a" (97).
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
               };
               return lower(x) == lower(y);
           });
}

bool is_loopback_host(std::string_view host) {
    if (equals_ignoring_case(host, "localhost"))
        return true;
    // 127.0.0.0/8 written as a dotted quad.
    if (!host.starts_with("127."))
        return false;
    int parts = 0;
    for (size_t at = 0; at <= host.size();) {
        const size_t dot = std::min(host.find('.', at), host.size());
        const auto part = parse_number<unsigned>(host.substr(at, dot - at), 10);
        // The "+" that parse_number allows has no place in an address. A name such as
        // "127.0.0.1.example" fails here as well, as its last part is no number.
        if (!part || *part > 255 || host.substr(at, dot - at).starts_with('+'))
            return false;
        ++parts;
        at = dot + 1;
    }
    return parts == 4;
}

// Joins the chunks: "4;x\r\nabcd\r\n0\r\n\r\n" gives "abcd". The size is hexadecimal, text after
// ";" is ignored, and so is whatever follows the chunk of size 0. Input that ends before that
// chunk is damaged, not a shorter body.
std::expected<std::string, ReportError> unchunk(std::string_view rest) {
    const auto damaged = [] { return fail("a damaged chunked answer"); };
    if (rest.size() < 2)
        return damaged();
    std::string body;
    for (;;) {
        const size_t line_end = rest.find("\r\n");
        if (line_end == std::string_view::npos)
            return damaged();
        std::string_view line = rest.substr(0, line_end);
        line = trim(line.substr(0, line.find(';')));
        const auto size = parse_number<uint64_t>(line, 16);
        if (!size)
            return damaged();
        rest.remove_prefix(line_end + 2);
        if (*size == 0)
            return body;
        // Checked before the append, so a huge size claimed by the answer takes no memory.
        if (*size > rest.size())
            return damaged();
        body.append(rest.substr(0, *size));
        rest.remove_prefix(*size);
        if (rest.size() < 2)
            return damaged();
        // Steps over the line end that closes the chunk's data.
        rest.remove_prefix(2);
        if (rest.size() < 2)
            return damaged();
    }
}

}  // namespace

std::expected<IntakeUrl, ReportError> split_intake_url(std::string_view url) {
    IntakeUrl out;
    std::string_view rest;
    if (url.starts_with("https://")) {
        out.tls = true;
        rest = url.substr(8);
    } else if (url.starts_with("http://")) {
        rest = url.substr(7);
    } else {
        return fail("not an http(s) URL: " + std::string(url));
    }
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    out.path = slash == std::string_view::npos ? "/" : "/" + std::string(rest.substr(slash + 1));
    out.port = out.tls ? 443 : 80;
    if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        const auto port = parse_number<uint16_t>(authority.substr(colon + 1), 10);
        if (!port)
            return fail("bad port in " + std::string(url));
        out.port = *port;
        authority = authority.substr(0, colon);
    }
    // Bracketed IPv6 hosts are refused: "[::1]:443" here, "[::1]" already above, where "1]" is no
    // port.
    if (authority.empty() || authority.starts_with('['))
        return fail("no usable host in " + std::string(url));
    out.host = authority;
    // A status poll carries the report's token: in the clear only to this
    // machine.
    if (!out.tls && !is_loopback_host(out.host))
        return fail("not an https URL: " + std::string(url));
    return out;
}

std::string build_intake_request(std::string_view method, const IntakeUrl& url,
                                 const std::vector<IntakeHeader>& headers, std::string_view body) {
    std::string out;
    out.reserve(512 + body.size());
    out.append(method).append(" ").append(url.path).append(" HTTP/1.1\r\n");
    out.append("Host: ").append(url.host).append("\r\n");
    out.append("Accept: application/json\r\n");
    // The answer is read until the peer closes, so the peer is asked to close after it.
    out.append("Connection: close\r\n");
    for (const IntakeHeader& header : headers) {
        std::string value = header.value;
        // A line break inside a value would end the header and start another one; blanks keep it
        // on its line.
        std::replace(value.begin(), value.end(), '\r', ' ');
        std::replace(value.begin(), value.end(), '\n', ' ');
        out.append(header.name).append(": ").append(value).append("\r\n");
    }
    // Sent for an empty body too, so that the peer does not wait for one.
    if (method != "GET")
        out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    out.append("\r\n");
    out.append(body);
    return out;
}

std::expected<IntakeAnswer, ReportError> parse_intake_answer(std::string_view raw) {
    const size_t head_end = raw.size() < 4 ? std::string_view::npos : raw.find("\r\n\r\n");
    if (head_end == std::string_view::npos)
        return fail("no end of headers");
    // The lines below are views into this string, so it must stay in place while they are used.
    // The body is taken from the raw bytes instead, unchanged.
    const std::string head = lib_base::unicode::lossy_utf8(raw.substr(0, head_end));
    const std::string_view rest = raw.substr(head_end + 4);

    std::vector<std::string_view> lines;
    for (size_t at = 0;;) {
        const size_t end = head.find("\r\n", at);
        lines.push_back(
            std::string_view(head).substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos)
            break;
        at = end + 2;
    }
    IntakeAnswer answer;
    {
        const std::string_view status_line = lines.front();
        const size_t blank = status_line.find(' ');
        if (blank == std::string_view::npos)
            return fail("no status line");
        const std::string_view after = status_line.substr(blank + 1);
        // "HTTP/1.1 200 OK" leaves "200 OK" after the first blank, and "200" up to the next.
        const auto code = parse_number<uint16_t>(after.substr(0, after.find(' ')), 10);
        if (!code)
            return fail("no status line");
        answer.status = *code;
    }
    bool chunked = false;
    std::optional<uint64_t> length;
    for (size_t i = 1; i < lines.size(); ++i) {
        const size_t colon = lines[i].find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = lines[i].substr(0, colon);
        const std::string_view value = trim(lines[i].substr(colon + 1));
        if (equals_ignoring_case(name, "transfer-encoding")) {
            chunked = chunked || equals_ignoring_case(value, "chunked");
        } else if (equals_ignoring_case(name, "content-length")) {
            // A later Content-Length replaces an earlier one, and a value that is no number leaves
            // the length unset.
            length = parse_number<uint64_t>(value, 10);
        }
    }
    // Chunking wins over a length. With neither, the body is all that came before the peer closed.
    if (chunked) {
        auto body = unchunk(rest);
        if (!body)
            return std::unexpected(body.error());
        answer.body = std::move(*body);
    } else if (length) {
        if (rest.size() < *length)
            return fail("the answer ended early");
        // Bytes beyond the stated length are dropped.
        answer.body = rest.substr(0, *length);
    } else {
        answer.body = rest;
    }
    return answer;
}

}  // namespace lib_bug_report
