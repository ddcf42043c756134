#pragma once
// Output held as text files beside the tests (tests/data/...): a test
// writes what it produced and compares it with the file, and a difference
// fails with the lines around it, as a unified diff's one hunk. With
// VELLORAN_UPDATE_EXPECTED set the file is written instead, so that a
// change meant to alter the output refreshes its files in one run
// (`make expected`, docs/DEVELOPING.md).

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace rid_uri::test_support {

// A number as its shortest round-trip text.
inline std::string number_text(double number) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), number).ptr;
    return std::string(text.data(), end);
}

// Lines of context shown around a difference, and the most lines shown of
// either side of it.
inline constexpr size_t kDiffContext = 3;
inline constexpr size_t kDiffLines = 24;

inline std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// None when the texts are equal; else the hunk that holds every differing
// line: the common lines before and after it trimmed to kDiffContext, each
// side cut after kDiffLines lines.
inline std::optional<std::string> text_difference(std::string_view expected,
                                                  std::string_view actual) {
    if (expected == actual) {
        return std::nullopt;
    }
    const auto want = text_lines(expected);
    const auto got = text_lines(actual);
    size_t head = 0;
    while (head < want.size() && head < got.size() && want[head] == got[head]) {
        ++head;
    }
    size_t tail = 0;
    while (tail < want.size() - head && tail < got.size() - head &&
           want[want.size() - 1 - tail] == got[got.size() - 1 - tail]) {
        ++tail;
    }
    const size_t from = head > kDiffContext ? head - kDiffContext : 0;
    const size_t want_end = want.size() - tail;
    const size_t got_end = got.size() - tail;
    const size_t after = std::min(tail, kDiffContext);
    std::ostringstream out;
    out << "@@ -" << from + 1 << "," << want_end + after - from << " +" << from + 1 << ","
        << got_end + after - from << " @@\n";
    for (size_t i = from; i < head; ++i) {
        out << " " << want[i] << "\n";
    }
    const auto side = [&out](const std::vector<std::string_view>& lines, size_t begin, size_t end,
                             char mark) {
        for (size_t i = begin; i < end && i < begin + kDiffLines; ++i) {
            out << mark << lines[i] << "\n";
        }
        if (end - begin > kDiffLines) {
            out << mark << "… " << end - begin - kDiffLines << " more lines\n";
        }
    };
    side(want, head, want_end, '-');
    side(got, head, got_end, '+');
    for (size_t i = want_end; i < want_end + after; ++i) {
        out << " " << want[i] << "\n";
    }
    if (expected.empty() != actual.empty() ||
        (expected.back() == '\n') != (actual.back() == '\n')) {
        out << "(one of the two ends without a line break)\n";
    }
    return out.str();
}

inline std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether this run writes the expected files instead of checking them.
inline bool updating_expected() {
    const char* value = std::getenv("VELLORAN_UPDATE_EXPECTED");
    return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
}

// `actual` against the file at `path`, named `shown` in a failure; with
// `update`, the file is written instead.
inline void expect_text_matches_file(std::string_view actual, const std::filesystem::path& path,
                                     std::string_view shown, bool update) {
    if (update) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << actual;
        out.close();
        EXPECT_TRUE(out.good()) << "could not write " << path;
        return;
    }
    if (!std::filesystem::exists(path)) {
        ADD_FAILURE() << "no expected text " << path
                      << "; write it with VELLORAN_UPDATE_EXPECTED=1 (make expected)";
        return;
    }
    if (const auto difference = text_difference(read_text_file(path), actual)) {
        ADD_FAILURE() << "the output differs from " << shown << " (- expected, + now):\n"
                      << *difference
                      << "A change meant to alter it rewrites the file with `make expected`.";
    }
}

// `actual` against the file `relative` under the module's tests/data.
inline void expect_text_as_file(std::string_view actual, const std::string& relative) {
    expect_text_matches_file(actual, std::filesystem::path(VELLORAN_TEST_DATA) / relative, relative,
                             updating_expected());
}

// Two outputs that must be the same, shown as a difference when not.
inline void expect_same_text(std::string_view expected, std::string_view actual,
                             std::string_view what) {
    if (const auto difference = text_difference(expected, actual)) {
        ADD_FAILURE() << what << " differ (- first, + second):\n" << *difference;
    }
}

}  // namespace rid_uri::test_support
