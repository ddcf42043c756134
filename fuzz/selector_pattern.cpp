// Fuzz harness of the path selector patterns: the bytes up to the first NUL
// are a pattern, the rest a subject. Every pattern is matched within the
// limits (expressions that backtrack or do not compile give no match); on
// ASCII globs without brackets, backslashes or line feeds the glob agrees
// with fnmatch(3); a pattern without "*" and "?" matches exactly its own
// text.

#include <fnmatch.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rid_uri/selector/pattern_match.hpp"

namespace {

bool fnmatch_comparable(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f || c == '[' || c == '\\') {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t split = bytes.find('\0');
    const std::string_view pattern = bytes.substr(0, split);
    const std::string_view subject =
        split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);

    const bool matched = rid_uri::selector::match_pattern(pattern, subject);
    const auto error = rid_uri::selector::pattern_error(pattern);
    if (error && matched) {
        std::abort();  // a pattern that cannot match matched
    }
    if (rid_uri::selector::is_regex_pattern(pattern)) {
        return 0;
    }
    if (fnmatch_comparable(pattern) && fnmatch_comparable(subject) &&
        subject.find('\0') == std::string_view::npos) {
        const bool oracle =
            fnmatch(std::string(pattern).c_str(), std::string(subject).c_str(), 0) == 0;
        if (!error && matched != oracle) {
            std::abort();
        }
    }
    if (!error && pattern.find_first_of("*?") == std::string_view::npos &&
        matched != (pattern == subject)) {
        std::abort();
    }
    return 0;
}
