#include "velloran_client/records/instant.hpp"

#include <chrono>

#include "lib_service/clock.hpp"

namespace velloran_client::records {

namespace {

constexpr std::string_view kShort = "premature end of input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kRange = "input is out of range";
constexpr std::string_view kTrailing = "trailing input";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Walks the text once; every step either consumes what it expects or
// records why the text is refused.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    // `count` digits as a number.
    bool digits(int count, int& out) {
        out = 0;
        for (int i = 0; i < count; ++i) {
            if (pos_ >= text_.size()) {
                return refuse(kShort);
            }
            const char c = text_[pos_];
            if (!is_digit(c)) {
                return refuse(kInvalid);
            }
            out = out * 10 + (c - '0');
            ++pos_;
        }
        return true;
    }
    // One of two letters (a separator in either case).
    bool one_of(char a, char b) {
        if (pos_ >= text_.size()) {
            return refuse(kShort);
        }
        const char c = text_[pos_];
        if (c != a && c != b) {
            return refuse(kInvalid);
        }
        ++pos_;
        return true;
    }
    bool literal(char c) { return one_of(c, c); }
    bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    bool at_end() const { return pos_ >= text_.size(); }
    char take() { return text_[pos_++]; }

    // The fraction's digits after the point, the first nine as nanoseconds.
    bool fraction(int32_t& nanos) {
        nanos = 0;
        int taken = 0;
        while (pos_ < text_.size() && is_digit(text_[pos_])) {
            if (taken < 9) {
                nanos = nanos * 10 + (text_[pos_] - '0');
            }
            ++taken;
            ++pos_;
        }
        if (taken == 0) {
            return refuse(at_end() ? kShort : kInvalid);
        }
        for (int i = taken; i < 9; ++i) {
            nanos *= 10;
        }
        return true;
    }

    // Bracketed annotations to the end of the text, each non-empty and
    // without brackets inside.
    bool annotations() {
        while (!at_end()) {
            if (!at('[')) {
                return refuse(kTrailing);
            }
            const size_t close = text_.find(']', pos_ + 1);
            if (close == std::string_view::npos) {
                return refuse(kShort);
            }
            const std::string_view inside = text_.substr(pos_ + 1, close - pos_ - 1);
            if (inside.empty() || inside.find('[') != std::string_view::npos) {
                return refuse(kInvalid);
            }
            pos_ = close + 1;
        }
        return true;
    }

    bool refuse(std::string_view why) {
        reason_ = why;
        return false;
    }
    std::string_view reason() const { return reason_; }

  private:
    std::string_view text_;
    size_t pos_ = 0;
    std::string_view reason_;
};

// The offset after the time: "Z" (0) or a signed "hh:mm", in seconds.
bool read_offset(Cursor& in, int& seconds) {
    if (in.at_end()) {
        return in.refuse(kShort);
    }
    if (in.at('Z') || in.at('z')) {
        in.take();
        seconds = 0;
        return true;
    }
    if (!in.at('+') && !in.at('-')) {
        return in.refuse(kInvalid);
    }
    const int sign = in.take() == '-' ? -1 : 1;
    int hours = 0;
    int minutes = 0;
    if (!(in.digits(2, hours) && in.literal(':') && in.digits(2, minutes))) {
        return false;
    }
    if (hours > 23 || minutes > 59) {
        return in.refuse(kRange);
    }
    seconds = sign * (hours * 3600 + minutes * 60);
    return true;
}

}  // namespace

ReadResult<Instant> parse_rfc3339(std::string_view text) {
    Cursor in(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int32_t nanos = 0;
    int offset = 0;
    const bool date_read = in.digits(4, year) && in.literal('-') && in.digits(2, month) &&
                           in.literal('-') && in.digits(2, day);
    const bool time_read = date_read && in.one_of('T', 't') && in.digits(2, hour) &&
                           in.literal(':') && in.digits(2, minute) && in.literal(':') &&
                           in.digits(2, second);
    const bool fraction_read = time_read && (!in.at('.') || (in.take(), in.fraction(nanos)));
    if (!(fraction_read && read_offset(in, offset) && in.annotations())) {
        return std::unexpected(ReadError{std::string(in.reason())});
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) {
        return std::unexpected(ReadError{std::string(kRange)});
    }
    const int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    return Instant{days * 86400 + hour * 3600 + minute * 60 + second - offset, nanos};
}

std::string format_rfc3339(const Instant& instant) {
    return lib_service::format_rfc3339(lib_service::UtcTimestamp{instant.seconds, instant.nanos});
}

bool InstantCodec::read_text(TextReader& in, Instant& out) {
    if (in.peek() != '"') {
        return in.invalid_type("a string");
    }
    std::string text;
    if (!in.read_string(text)) {
        return false;
    }
    auto instant = parse_rfc3339(text);
    if (!instant) {
        return in.fail(std::move(instant.error().message));
    }
    out = *instant;
    return true;
}

bool InstantCodec::read_value(ValueReader& in, const JsonValue& value, Instant& out) {
    if (!value.is_string()) {
        return in.invalid_type(value, "a string");
    }
    auto instant = parse_rfc3339(value.get_ref<const std::string&>());
    if (!instant) {
        return in.fail(std::move(instant.error().message));
    }
    out = *instant;
    return true;
}

}  // namespace velloran_client::records
