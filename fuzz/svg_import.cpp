// Fuzz harness of SVG import: any bytes import or fail with a Load error
// naming the file (one that draws no path says what it holds instead).
// Beyond "no crash": every path has finite points, Z 0 and arcs whose ends
// lie on their circle, every path has its group record, and the drawing
// moved to the origin is the drawing kept in place shifted as a whole.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rid_uri/loader/svg_import.hpp"

namespace {

using rid_uri::loader::ImportedSvg;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool finite(const rid_uri::Point3D& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && p.z == 0.0;
}

// The start of each path in the order the paths were made.
std::vector<rid_uri::Point3D> checked_starts(const ImportedSvg& svg) {
    check(svg.path_groups.size() == svg.paths.size());
    std::vector<rid_uri::Point3D> starts;
    for (const auto& record : svg.path_groups) {
        const auto found = svg.paths.find(record.path_id);
        check(found != svg.paths.end() && found->second != nullptr);
        const auto shared = found->second->segments();
        check(shared != nullptr);
        const auto& segments = *shared;
        check(!segments.empty());
        for (const auto& s : segments) {
            check(finite(s.start) && finite(s.end));
            if (s.is_arc()) {
                check(std::isfinite(s.center.x) && std::isfinite(s.center.y));
                const double r0 = std::hypot(s.start.x - s.center.x, s.start.y - s.center.y);
                const double r1 = std::hypot(s.end.x - s.center.x, s.end.y - s.center.y);
                // Arcs fitted to curves keep within 0.01 mm of their points.
                check(std::abs(r0 - r1) <= 0.02 + 1e-6 * std::max(r0, r1));
            }
        }
        starts.push_back(segments.front().start);
    }
    return starts;
}

bool named_failure(const rid_uri::CamError& error) {
    const std::string& m = error.message();
    return error.kind() == rid_uri::CamError::Kind::Load &&
           (m.starts_with("Failed to load SVG file 'fuzz.svg': ") ||
            m.starts_with("Invalid coordinate or dimension in SVG file 'fuzz.svg': ") ||
            m.starts_with("Nothing to import from 'fuzz.svg': it holds "));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto kept = rid_uri::loader::import_svg_bytes(bytes, "fuzz.svg", true);
    const auto moved = rid_uri::loader::import_svg_bytes(bytes, "fuzz.svg", false);
    check(kept.has_value() == moved.has_value());
    if (!kept) {
        check(named_failure(kept.error()) && kept.error() == moved.error());
        return 0;
    }
    const auto a = checked_starts(*kept);
    const auto b = checked_starts(*moved);
    check(a.size() == b.size());
    for (std::size_t i = 1; i < a.size(); ++i) {
        // One shift for the whole drawing.
        const double dx = (b[i].x - a[i].x) - (b[0].x - a[0].x);
        const double dy = (b[i].y - a[i].y) - (b[0].y - a[0].y);
        const double reach =
            std::max({1.0, std::abs(a[i].x), std::abs(a[i].y), std::abs(a[0].x), std::abs(a[0].y),
                      std::abs(b[i].x), std::abs(b[i].y), std::abs(b[0].x), std::abs(b[0].y)});
        check(std::abs(dx) <= 1e-9 * reach && std::abs(dy) <= 1e-9 * reach);
    }
    return 0;
}
