// Fuzz harness of the earlier generation's prefs.xml scan: any text gives
// the entries' (key, value) pairs without a crash, and the pairs written
// back as entry tags, escaped, scan to the same pairs (unless a text holds
// an attribute's own opening). The recent files taken from them never
// outnumber the count or the pairs.

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "prefs/legacy.hpp"

namespace {

// "&" first, so the other entities' own ampersands are not escaped twice.
std::string escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velloran_ui_app::prefs;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::pair<std::string, std::string>> pairs = parse_legacy_prefs_xml(text);

    // The scan takes the first ` key="` and ` value="` of a tag, so a text
    // that itself ends in " value=" would hand its closing quote to the
    // wrong attribute; such pairs are not written back.
    const auto writable = [](std::string_view t) {
        return t.find(" key=") == std::string_view::npos &&
               t.find(" value=") == std::string_view::npos;
    };
    bool all_writable = true;
    std::string written = "<map>\n";
    for (const auto& [key, value] : pairs) {
        all_writable = all_writable && writable(key) && writable(value);
        written += "  <entry key=\"" + escape(key) + "\" value=\"" + escape(value) + "\"/>\n";
    }
    written += "</map>\n";
    if (all_writable && parse_legacy_prefs_xml(written) != pairs)
        std::abort();

    for (const uint64_t count : {uint64_t{0}, uint64_t{3}, std::numeric_limits<uint64_t>::max()}) {
        const std::vector<std::string> recent = legacy_recent_files(pairs, count);
        if (recent.size() > pairs.size() || recent.size() > count)
            std::abort();
    }
    return 0;
}
