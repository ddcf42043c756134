#pragma once
// Regular expressions of the statement layer, compiled once per process.
// `$` is the true end of the text and `\d` the ASCII digits.

#include <array>
#include <optional>
#include <string_view>

struct pcre2_real_code_8;

namespace lib_gerber {

// The groups of one match; group 0 is the whole match.
class Captures {
  public:
    static constexpr size_t kMaxGroups = 8;

    // The text of group i; nothing when it did not take part in the match.
    std::optional<std::string_view> group(size_t i) const {
        return i < kMaxGroups ? groups_[i] : std::nullopt;
    }

  private:
    friend class Pattern;
    std::array<std::optional<std::string_view>, kMaxGroups> groups_{};
};

class Pattern {
  public:
    // A fixed pattern of this module; failing to compile it is a fault of
    // the program and aborts.
    explicit Pattern(const char* pattern);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // The first match anywhere in the text.
    std::optional<Captures> search(std::string_view text) const;

  private:
    pcre2_real_code_8* code_ = nullptr;
};

}  // namespace lib_gerber
