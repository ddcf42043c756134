#include "velloran_ui_app/services/version.hpp"

#include <charconv>

#include "lib_base/unicode.hpp"
#include "lib_base/version.hpp"

namespace velloran_ui_app::services::version {

namespace {

std::optional<uint64_t> parse_piece(std::string_view piece) {
    if (piece.starts_with('+'))
        piece.remove_prefix(1);
    if (piece.empty())
        return std::nullopt;
    for (const char c : piece) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<AppVersion> parse_app_version(std::string_view text) {
    std::string_view rest = lib_base::unicode::trim_white_space(text);
    if (rest.empty())
        return std::nullopt;
    AppVersion version;
    if (rest.size() >= kSnapshotSuffix.size() && rest.ends_with(kSnapshotSuffix)) {
        rest.remove_suffix(kSnapshotSuffix.size());
        version.release = false;
    }
    for (;;) {
        const size_t dot = rest.find('.');
        const auto piece = parse_piece(rest.substr(0, dot));
        if (!piece)
            return std::nullopt;
        version.parts.push_back(*piece);
        if (dot == std::string_view::npos)
            return version;
        rest.remove_prefix(dot + 1);
    }
}

std::optional<AppVersion> parse_app_version() {
    return parse_app_version(lib_base::kProgramVersion);
}

std::string app_name(const std::optional<AppVersion>& version) {
    return std::string(version && version->release ? kReleaseAppName : kDevAppName);
}

std::string app_name() {
    return app_name(parse_app_version());
}

}  // namespace velloran_ui_app::services::version
