#pragma once
// A point in time as the server's job records and event frames carry it: UTC
// seconds and nanoseconds since 1970-01-01T00:00:00Z, read from an RFC 3339
// date-time text with "Z" or a numeric offset.

#include <cstdint>
#include <string>
#include <string_view>

#include "velloran_client/records/field.hpp"

namespace velloran_client::records {

struct Instant {
    int64_t seconds = 0;
    int32_t nanos = 0;  // 0 to 999,999,999
    friend auto operator<=>(const Instant&, const Instant&) = default;
};

// The instant of an RFC 3339 date-time: "YYYY-MM-DD", "T" (or "t"),
// "hh:mm:ss", an optional fraction of one or more digits (those past the
// ninth dropped), then "Z" (or "z") or "+hh:mm" / "-hh:mm", optionally
// followed by bracketed annotations ("[Europe/Paris]"), which are not read.
// A second of 60 (a leap second) is the first second of the next minute.
// Anything else gives the reason it is refused.
[[nodiscard]] ReadResult<Instant> parse_rfc3339(std::string_view text);

// The server's own form: UTC with "Z", the fraction only when the
// nanoseconds are not 0, as 3, 6 or 9 digits.
std::string format_rfc3339(const Instant& instant);

// A JSON string read with parse_rfc3339; anything else "a string".
struct InstantCodec {
    static bool read_text(TextReader& in, Instant& out);
    static bool read_value(ValueReader& in, const JsonValue& value, Instant& out);
};
template <>
struct DefaultCodec<Instant> {
    using type = InstantCodec;
};

}  // namespace velloran_client::records
