#include <array>
#include <string>

#include "velloran_qt/dialogs.hpp"

namespace velloran_qt::dialogs {
namespace {

// One entry per outside library the program is built with (the set-up
// script's list): what it does here, its licence and who holds it.
struct Notice {
    std::string_view library;
    std::string_view use;
    std::string_view licence;
    std::string_view holder;
};

constexpr std::array kNotices{
    Notice{"Qt 6 (Core, Gui, Widgets)", "window, dialogs, event loop, GPU canvas",
           "GNU Lesser General Public License, version 3 (LGPL-3.0-only)",
           "The Qt Company Ltd. and other contributors"},
    Notice{"SQLite 3", "project files and the library database", "Public domain",
           "D. Richard Hipp and the SQLite developers (dedicated to the public domain)"},
    Notice{"Boost (Asio, Beast, Stacktrace, Polygon)",
           "asynchronous run time, HTTP and WebSocket, stack traces",
           "Boost Software License, version 1.0 (BSL-1.0)", "The Boost authors"},
    Notice{"OpenSSL 3", "TLS and certificate validation", "Apache License, version 2.0",
           "The OpenSSL Project Authors"},
    Notice{"JSON for Modern C++", "JSON with insertion-ordered keys", "MIT License",
           "Niels Lohmann"},
    Notice{"toml++", "the preferences file", "MIT License", "Mark Gillard"},
    Notice{"libxml2", "XML reading", "MIT License", "Daniel Veillard and the libxml2 authors"},
    Notice{"PCRE2", "regular expressions", "BSD 3-Clause License with the PCRE2 exception",
           "University of Cambridge (Philip Hazel)"},
    Notice{"libpng", "PNG images", "PNG Reference Library License, version 2",
           "Cosmin Truta and the libpng authors"},
    Notice{"zlib", "deflate and gzip", "zlib License", "Jean-loup Gailly and Mark Adler"},
    Notice{"libarchive", "tar archives", "BSD 2-Clause License",
           "Tim Kientzle and the libarchive authors"},
    Notice{"date and tz", "calendar and time zones", "MIT License", "Howard Hinnant"},
    Notice{"libsodium", "X25519, XChaCha20-Poly1305, SHA-256, HMAC", "ISC License", "Frank Denis"},
    Notice{"{fmt}", "text formatting", "MIT License", "Victor Zverovich and the fmt authors"},
};

constexpr std::string_view kTitle = "Velloran Third-Party Notices";

std::string build_notices() {
    std::string text;
    text += kTitle;
    text += "\r\n";
    text += std::string(kTitle.size(), '=');
    text +=
        "\r\n\r\nVelloran is built with the following libraries, each under its own licence."
        "\r\n";
    for (const auto& notice : kNotices) {
        text += "\r\n";
        text += notice.library;
        text += "\r\n";
        text += std::string(notice.library.size(), '-');
        text += "\r\nUsed for: ";
        text += notice.use;
        text += "\r\nLicence: ";
        text += notice.licence;
        text += "\r\nCopyright: ";
        text += notice.holder;
        text += "\r\n";
    }
    return text;
}

}  // namespace

std::string_view notices_text() {
    static const std::string text = build_notices();
    return text;
}

}  // namespace velloran_qt::dialogs
