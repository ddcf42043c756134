#include "rid_uri/selector/pattern_match.hpp"

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "lib_base/log.hpp"
#include "lib_base/pattern.hpp"
#include "lib_base/unicode.hpp"

namespace rid_uri::selector {

namespace {

constexpr std::string_view kTarget = "rid_uri::selector";
// An expression must match the whole subject.
constexpr std::string_view kWrapPrefix = "^(?:";

// The byte length of the character at `pos` (pos < text.size()); a byte
// that starts no well-formed character is one character.
inline size_t char_length(std::string_view text, size_t pos) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) [[likely]] {
        return 1;
    }
    const auto decoded = lib_base::unicode::decode_utf8(text, pos);
    return decoded ? decoded->length : 1;
}

size_t character_count(std::string_view text) {
    size_t count = 0;
    for (size_t pos = 0; pos < text.size(); pos += char_length(text, pos)) {
        ++count;
    }
    return count;
}

// One line of the glob against one line of the subject (neither holds a
// line feed). The classic single-backtrack scan: on a mismatch the last star
// takes one more character; earlier stars never need to, because a later
// star can absorb anything an earlier one could.
bool glob_line(std::string_view pattern, std::string_view subject) {
    const char* p = pattern.data();
    const char* s = subject.data();
    const size_t m = pattern.size();
    const size_t n = subject.size();
    size_t pi = 0;
    size_t si = 0;
    size_t star_p = std::string_view::npos;
    size_t star_s = 0;
    while (si < n) {
        if (pi < m) {
            const char c = p[pi];
            if (c == '*') {
                star_p = ++pi;
                star_s = si;
                continue;
            }
            if (c == '?') {
                ++pi;
                si += char_length(subject, si);
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x80) [[likely]] {
                if (s[si] == c) {
                    ++pi;
                    ++si;
                    continue;
                }
            } else {
                const size_t len = char_length(pattern, pi);
                if (len == char_length(subject, si) &&
                    pattern.substr(pi, len) == subject.substr(si, len)) {
                    pi += len;
                    si += len;
                    continue;
                }
            }
        }
        if (star_p == std::string_view::npos) {
            return false;
        }
        star_s += char_length(subject, star_s);
        si = star_s;
        pi = star_p;
    }
    while (pi < m && p[pi] == '*') {
        ++pi;
    }
    return pi == m;
}

// A compiled expression, or why there is none.
struct CompiledRegex {
    std::unique_ptr<lib_base::Pattern> pattern;
    std::string error;
};

using SharedRegex = std::shared_ptr<const CompiledRegex>;

// The process-wide cache of compiled expressions, keyed by the full pattern
// text (slashes included), least recently used first out.
class RegexCache {
  public:
    SharedRegex get(std::string_view pattern) {
        std::string key(pattern);
        {
            std::lock_guard lock(mutex_);
            if (auto found = entries_.find(key); found != entries_.end()) {
                order_.splice(order_.begin(), order_, found->second.position);
                return found->second.regex;
            }
        }
        // Compiled without the lock: a long compile holds up no other match.
        SharedRegex compiled = compile(pattern);
        std::lock_guard lock(mutex_);
        if (auto found = entries_.find(key); found != entries_.end()) {
            order_.splice(order_.begin(), order_, found->second.position);
            return found->second.regex;
        }
        if (!compiled->pattern) {
            lib_base::log::warn(kTarget, "path selector pattern {} matches nothing: {}", key,
                                compiled->error);
        }
        order_.push_front(key);
        entries_.emplace(std::move(key), Entry{compiled, order_.begin()});
        if (entries_.size() > kPatternCacheCapacity) {
            entries_.erase(order_.back());
            order_.pop_back();
        }
        return compiled;
    }

    size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

  private:
    struct Entry {
        SharedRegex regex;
        std::list<std::string>::iterator position;
    };

    static SharedRegex compile(std::string_view pattern) {
        auto result = std::make_shared<CompiledRegex>();
        const std::string_view body = pattern.substr(1, pattern.size() - 2);
        const std::string wrapped = std::string(kWrapPrefix) + std::string(body) + ")$";
        auto compiled =
            lib_base::Pattern::compile(wrapped, lib_base::PatternOptions{.unicode = true});
        if (compiled) {
            result->pattern = std::move(*compiled);
        } else {
            // The offset counted in the pattern as written, slash included.
            const size_t offset = std::clamp(compiled.error().offset, kWrapPrefix.size(),
                                             kWrapPrefix.size() + body.size()) -
                                  kWrapPrefix.size() + 1;
            result->error = compiled.error().message + " at offset " + std::to_string(offset);
        }
        return result;
    }

    mutable std::mutex mutex_;
    std::list<std::string> order_;  // most recently used first
    std::unordered_map<std::string, Entry> entries_;
};

RegexCache& regex_cache() {
    static RegexCache cache;
    return cache;
}

std::optional<std::string> length_error(std::string_view pattern) {
    if (pattern.size() <= kMaxPatternLength) {
        return std::nullopt;  // fewer bytes than the limit: fewer characters too
    }
    const size_t count = character_count(pattern);
    if (count <= kMaxPatternLength) {
        return std::nullopt;
    }
    return "the pattern has " + std::to_string(count) + " characters, more than the limit of " +
           std::to_string(kMaxPatternLength);
}

bool regex_matches(std::string_view pattern, std::string_view subject) {
    const SharedRegex regex = regex_cache().get(pattern);
    if (!regex->pattern) {
        return false;
    }
    const lib_base::MatchLimits limits{.steps = kRegexMatchSteps, .depth = kRegexMatchDepth};
    switch (regex->pattern->test(subject, limits)) {
        case lib_base::MatchOutcome::Match:
            return true;
        case lib_base::MatchOutcome::NoMatch:
            return false;
        case lib_base::MatchOutcome::LimitHit:
            lib_base::log::warn(kTarget,
                                "path selector pattern {} gave up on a subject of {} bytes after "
                                "{} steps; taken as no match",
                                pattern, subject.size(), kRegexMatchSteps);
            return false;
    }
    return false;
}

}  // namespace

bool is_regex_pattern(std::string_view pattern) {
    return pattern.size() >= 2 && pattern.front() == '/' && pattern.back() == '/';
}

bool glob_matches(std::string_view pattern, std::string_view subject) {
    // Neither "*" nor "?" takes a line feed, so each line feed of the subject
    // meets a literal one of the pattern: the lines pair up one to one.
    while (true) {
        const size_t p_end = pattern.find('\n');
        const size_t s_end = subject.find('\n');
        if ((p_end == std::string_view::npos) != (s_end == std::string_view::npos)) {
            return false;
        }
        if (p_end == std::string_view::npos) {
            return glob_line(pattern, subject);
        }
        if (!glob_line(pattern.substr(0, p_end), subject.substr(0, s_end))) {
            return false;
        }
        pattern.remove_prefix(p_end + 1);
        subject.remove_prefix(s_end + 1);
    }
}

bool match_pattern(std::string_view pattern, std::string_view subject) {
    if (length_error(pattern)) {
        return false;
    }
    return is_regex_pattern(pattern) ? regex_matches(pattern, subject)
                                     : glob_matches(pattern, subject);
}

std::optional<std::string> pattern_error(std::string_view pattern) {
    if (auto too_long = length_error(pattern)) {
        return too_long;
    }
    if (!is_regex_pattern(pattern)) {
        return std::nullopt;
    }
    const SharedRegex regex = regex_cache().get(pattern);
    if (regex->pattern) {
        return std::nullopt;
    }
    return "the regular expression does not compile: " + regex->error;
}

size_t cached_pattern_count() {
    return regex_cache().size();
}

}  // namespace rid_uri::selector
