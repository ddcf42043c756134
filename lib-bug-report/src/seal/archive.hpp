#pragma once
// The report archive: a GNU tar stream written straight into a gzip stream
// (level 6, modification time 0, operating system 255) in memory.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "lib_bug_report/report_error.hpp"

namespace lib_bug_report::seal {

// A gzip stream at level 6 into a growing buffer.
class GzipWriter {
  public:
    GzipWriter();
    ~GzipWriter();
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    // Room for this many compressed bytes, so the output grows in one step.
    void reserve(size_t bytes);
    [[nodiscard]] std::expected<void, std::string> write(std::string_view bytes);
    // Ends the stream and hands over the compressed bytes.
    [[nodiscard]] std::expected<std::string, std::string> finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// One 512-byte GNU tar header: mode 0644, modification time 0, user and
// group fields all zero bytes, magic "ustar  ". `name` is cut to 100 bytes by
// the caller.
std::string tar_header(std::string_view name, uint64_t size, char type);

// A tar archive written entry by entry into a gzip stream. A name longer than
// 100 bytes goes first as a GNU long-name record ('L'); the entry's own name
// field keeps its first 100 bytes cut back to whole UTF-8 characters.
class TarGzWriter {
  public:
    void reserve(size_t bytes) { gzip_.reserve(bytes); }
    [[nodiscard]] std::expected<void, ReportError> add(std::string_view name,
                                                       std::string_view data);
    // Writes the two zero blocks and ends the gzip stream.
    [[nodiscard]] std::expected<std::string, ReportError> finish();

  private:
    GzipWriter gzip_;
};

// The first `limit` bytes of `name`, cut back to whole UTF-8 characters.
std::string_view cut_utf8(std::string_view name, size_t limit);

}  // namespace lib_bug_report::seal
