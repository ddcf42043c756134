/*
 * Packs named byte strings into a gzip-compressed tar archive held in memory. TarGzWriter lays out
 * each entry as header, data and padding to 512 bytes, and passes the pieces to GzipWriter, which
 * deflates them into one growing string. Entries are added in order and finish closes first the
 * tar, then the gzip stream. Times are written as zero and owners left blank, so the archive tells
 * neither.
 */
#include "seal/archive.hpp"

#include <cstring>
#include <vector>

#include <zlib.h>

namespace lib_bug_report::seal {

namespace {

constexpr size_t kBlock = 512;
// An entry's size field holds 11 octal digits.
constexpr uint64_t kMaxEntrySize = (uint64_t{1} << 33) - 1;

// Fills from the right, lowest digit first; width includes the final zero byte. Value 0644 at
// width 8 gives "0000644" and a zero. Higher digits that don't fit are dropped, so callers keep
// values in range.
void put_octal(std::string& header, size_t offset, size_t width, uint64_t value) {
    // Zero-padded octal digits followed by a zero byte.
    for (size_t i = width - 1; i-- > 0;) {
        header[offset + i] = static_cast<char>('0' + (value & 7));
        value >>= 3;
    }
    header[offset + width - 1] = '\0';
}

}  // namespace

// zlib keeps pointers to both the stream and the gzip header, so they live on the heap, where
// their addresses stay fixed.
struct GzipWriter::State {
    z_stream stream{};
    gz_header header{};
    bool ready = false;
    std::string out;
};

// A constructor can't return an error, so a failed start leaves ready false, and write and finish
// report it.
GzipWriter::GzipWriter() : state_(std::make_unique<State>()) {
    State& s = *state_;
    // windowBits 15 + 16: a gzip wrapper, whose header is set below.
    if (deflateInit2(&s.stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    s.header.time = 0;
    s.header.os = 255;
    s.ready = deflateSetHeader(&s.stream, &s.header) == Z_OK;
}

GzipWriter::~GzipWriter() {
    deflateEnd(&state_->stream);
}

void GzipWriter::reserve(size_t bytes) {
    state_->out.reserve(bytes);
}

std::expected<void, std::string> GzipWriter::write(std::string_view bytes) {
    State& s = *state_;
    if (!s.ready)
        return std::unexpected("the gzip stream could not be started");
    s.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    while (!bytes.empty()) {
        // avail_in is a 32-bit count on common platforms, so larger input goes in steps of at most
        // 1 GiB.
        const size_t step = std::min<size_t>(bytes.size(), 1u << 30);
        s.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        s.stream.avail_in = static_cast<uInt>(step);
        while (s.stream.avail_in > 0) {
            const size_t used = s.out.size();
            const size_t room = deflateBound(&s.stream, s.stream.avail_in) + 64;
            s.out.resize(used + room);
            s.stream.next_out = reinterpret_cast<Bytef*>(s.out.data() + used);
            s.stream.avail_out = static_cast<uInt>(room);
            const int rc = deflate(&s.stream, Z_NO_FLUSH);
            // Trims the string to the bytes deflate really produced; the next round appends right
            // after them.
            s.out.resize(used + room - s.stream.avail_out);
            // Z_BUF_ERROR means only that no progress was possible this time, so it is not a
            // failure.
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return std::unexpected(std::string("gzip: ") +
                                       (s.stream.msg ? s.stream.msg : "failed"));
        }
        bytes.remove_prefix(step);
    }
    return {};
}

std::expected<std::string, std::string> GzipWriter::finish() {
    State& s = *state_;
    if (!s.ready)
        return std::unexpected("the gzip stream could not be started");
    s.stream.avail_in = 0;
    // zlib may hold back more output than one buffer takes, so Z_FINISH is repeated with 64 KiB of
    // new room until the stream ends.
    for (;;) {
        const size_t used = s.out.size();
        const size_t room = 64 * 1024;
        s.out.resize(used + room);
        s.stream.next_out = reinterpret_cast<Bytef*>(s.out.data() + used);
        s.stream.avail_out = static_cast<uInt>(room);
        const int rc = deflate(&s.stream, Z_FINISH);
        s.out.resize(used + room - s.stream.avail_out);
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return std::unexpected(std::string("gzip: ") +
                                   (s.stream.msg ? s.stream.msg : "failed"));
    }
    // The stream is closed and its output moved away, so a later write or finish gets an error.
    s.ready = false;
    return std::move(s.out);
}

// If a two-byte character fills bytes 99 and 100 and the limit is 100, byte 100 is a continuation
// byte, so the cut moves back to 99.
std::string_view cut_utf8(std::string_view name, size_t limit) {
    if (name.size() <= limit)
        return name;
    size_t end = limit;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

std::string tar_header(std::string_view name, uint64_t size, char type) {
    std::string header(kBlock, '\0');
    // A name of exactly 100 bytes fills the field with no zero byte after it, which tar allows.
    std::memcpy(header.data(), name.data(), std::min<size_t>(name.size(), 100));
    put_octal(header, 100, 8, 0644);
    // uid 108, gid 116: all zero bytes.
    put_octal(header, 124, 12, size);
    put_octal(header, 136, 12, 0);
    header[156] = type;
    std::memcpy(header.data() + 257, "ustar  ", 8);  // magic "ustar ", version " \0"
    // uname 265, gname 297, devices: all zero bytes.
    std::memset(header.data() + 148, ' ', 8);
    uint64_t sum = 0;
    for (const char c : header)
        sum += static_cast<unsigned char>(c);
    put_octal(header, 148, 7, sum);
    header[155] = ' ';
    return header;
}

std::expected<void, ReportError> TarGzWriter::add(std::string_view name, std::string_view data) {
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return std::unexpected(ReportError::io("cannot store the name \"" + std::string(name) +
                                               "\" in the report archive"));
    // Eleven octal digits reach 8^11 - 1, one byte short of 8 GiB.
    if (data.size() > kMaxEntrySize)
        return std::unexpected(
            ReportError::io("\"" + std::string(name) + "\" is too large for the report archive"));
    static const std::string zeros(kBlock, '\0');
    auto put = [this](std::string_view bytes) -> std::expected<void, ReportError> {
        if (auto written = gzip_.write(bytes); !written)
            return std::unexpected(ReportError::io(written.error()));
        return {};
    };
    if (name.size() > 100) {
        // The GNU long-name record: the whole name and a zero byte.
        if (auto r = put(tar_header("././@LongLink", name.size() + 1, 'L')); !r)
            return r;
        std::string body(name);
        body.push_back('\0');
        // Rounds up to whole blocks: a 120-byte name plus its zero byte is 121, padded to 512.
        body.resize((body.size() + kBlock - 1) / kBlock * kBlock, '\0');
        if (auto r = put(body); !r)
            return r;
    }
    // The short name still goes in after a long-name record, cut between characters.
    if (auto r = put(tar_header(cut_utf8(name, 100), data.size(), '\0')); !r)
        return r;
    if (auto r = put(data); !r)
        return r;
    // Data of 1000 bytes leaves 488 in the last block, so 24 zeros follow. Empty data and whole
    // blocks need none.
    if (const size_t tail = data.size() % kBlock; tail != 0) {
        if (auto r = put(std::string_view(zeros).substr(0, kBlock - tail)); !r)
            return r;
    }
    return {};
}

std::expected<std::string, ReportError> TarGzWriter::finish() {
    // Two zero blocks mark the end of a tar archive and have to go in before the gzip stream
    // closes.
    static const std::string end(2 * kBlock, '\0');
    if (auto written = gzip_.write(end); !written)
        return std::unexpected(ReportError::io(written.error()));
    auto out = gzip_.finish();
    if (!out)
        return std::unexpected(ReportError::io(out.error()));
    return std::move(*out);
}

}  // namespace lib_bug_report::seal
