/*
 * Keeps a bounded, mutex-guarded list of recent calls and turns request outcomes into short error
 * texts and timing lines. Appending and taking a snapshot use the same lock, so a reader gets a
 * consistent copy in order of arrival. An error text comes from the JSON error body when that has
 * the expected shape, and otherwise from the first characters of the raw body.
 */
#include "velloran_server/http/filters/call_log.hpp"

#include <nlohmann/json.hpp>

#include "common/json_text.hpp"
#include "lib_base/log.hpp"
#include "lib_base/unicode.hpp"

namespace velloran_server::http::filters {

namespace {

constexpr size_t kErrorTextCharacters = 200;

// Reads an error body: `code` and `message` texts (absent ones empty),
// `details` an object or null, `current_revision` a signed 64-bit integer
// or null; other members ignored.
std::optional<std::string> error_body_text(std::string_view body) {
    // With exceptions turned off, malformed JSON gives a discarded value, so a plain-text or empty
    // body ends in nullopt instead of a throw.
    const auto value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    std::string parts[2];
    const char* names[2] = {"code", "message"};
    for (int i = 0; i < 2; ++i) {
        const auto it = value.find(names[i]);
        if (it == value.end())
            continue;
        if (!it->is_string())
            return std::nullopt;
        parts[i] = it->get<std::string>();
    }
    // These two members add nothing to the text, but a wrong type in either one rejects the whole
    // body.
    if (const auto it = value.find("details");
        it != value.end() && !it->is_object() && !it->is_null()) {
        return std::nullopt;
    }
    if (const auto it = value.find("current_revision"); it != value.end() && !it->is_null()) {
        if (!it->is_number_integer())
            return std::nullopt;
        // The parser stores non-negative integers as unsigned, so 9223372036854775807 passes here
        // and 9223372036854775808 is refused.
        if (it->is_number_unsigned() &&
            it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return std::nullopt;
        }
    }
    // The separator is written even when a part is absent: a body with only the code "x" gives "x:
    // ".
    return parts[0] + ": " + parts[1];
}

// The first `count` characters of the text (ill-formed bytes read as U+FFFD).
std::string first_characters(std::string_view text, size_t count) {
    // Repairing before counting puts the cut between characters, never inside one. The limit
    // counts characters, so 200 of them can take up to 800 bytes.
    const std::string valid = velloran_server::detail::to_valid_utf8(text);
    size_t pos = 0;
    for (size_t n = 0; n < count && pos < valid.size(); ++n) {
        const auto decoded = lib_base::unicode::decode_utf8(valid, pos);
        pos += decoded ? decoded->length : 1;
    }
    return valid.substr(0, pos);
}

}  // namespace

void CallLog::append(Call call) {
    std::lock_guard lock(mutex_);
    // Dropping the oldest call before the push keeps the size within the capacity.
    if (calls_.size() >= kCallLogCapacity)
        calls_.pop_front();
    calls_.push_back(std::move(call));
}

std::vector<Call> CallLog::snapshot() const {
    std::lock_guard lock(mutex_);
    return {calls_.begin(), calls_.end()};
}

std::string call_error_text(std::string_view body) {
    if (auto text = error_body_text(body))
        return std::move(*text);
    return first_characters(body, kErrorTextCharacters);
}

int64_t whole_millis(std::chrono::steady_clock::duration elapsed) {
    // A negative span counts as zero. Others are truncated, so 1.9 ms becomes 1.
    if (elapsed.count() < 0)
        return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

void log_request_timing(std::string_view method, std::string_view path, uint16_t status,
                        std::chrono::steady_clock::duration elapsed,
                        std::chrono::milliseconds threshold) {
    const int64_t ms = whole_millis(elapsed);
    // The untruncated time is compared, and equality counts as slow: with a threshold of 500 ms,
    // 499.9 ms goes to debug and is shown as 499ms.
    if (elapsed >= threshold) {
        lib_base::log::warn(kFiltersTarget, "slow request: {} {} -> {} in {}ms (threshold {}ms)",
                            method, path, status, ms, threshold.count());
    } else {
        lib_base::log::debug(kFiltersTarget, "request: {} {} -> {} in {}ms", method, path, status,
                             ms);
    }
}

}  // namespace velloran_server::http::filters
