/*
 * Describes an operation's region as log text, with one line for each polygon. dump_region applies
 * the name filter first, then asks whether the info level is on, and only then has
 * region_debug_message build the text, so an operation that is filtered out costs no formatting.
 */
#include "velloran_ui_app/canvas/debug.hpp"

#include <cmath>
#include <cstddef>

#include <fmt/format.h>

#include "lib_base/log.hpp"
#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"

namespace velloran_ui_app::canvas::debug {

namespace records = velloran_client::records;

namespace {

std::string polygon_line(size_t k, const records::PolygonDto& polygon) {
    const size_t n = polygon.vertices.size();
    size_t arcs = 0;
    std::string straight;
    size_t straight_count = 0;
    double mismatch = 0.0;
    for (size_t i = 0; i < n; ++i) {
        // Edge i starts at vertex i. edge_arcs may be shorter than the vertex list; edges past its
        // end count as straight.
        const bool arc = i < polygon.edge_arcs.size() && polygon.edge_arcs[i].has_value();
        if (!arc) {
            straight.append(straight_count == 0 ? "" : ",").append(std::to_string(i));
            ++straight_count;
            continue;
        }
        ++arcs;
        const records::Vec2 c = polygon.edge_arcs[i]->center;
        const records::Vec2 a = polygon.vertices[i];
        // The last edge closes the polygon, back to vertex 0.
        const records::Vec2 b = polygon.vertices[(i + 1) % n];
        // Both ends of a true arc lie equally far from its center. With center (0,0), a = (3,4)
        // and b = (0,6) the distances are 5 and 6, a mismatch of 1; the line reports the largest
        // one found.
        const double d =
            std::fabs(std::hypot(a.x - c.x, a.y - c.y) - std::hypot(b.x - c.x, b.y - c.y));
        // A mismatch that is not a number says nothing about the radii.
        if (!std::isnan(d) && d > mismatch)
            mismatch = d;
    }
    return fmt::format(
        "\n  poly[{}]: {} verts, {} arc edges, {} straight edges{}; "
        "maxArcRadiusMismatch={}",
        k, n, arcs, straight_count, straight_count == 0 ? std::string() : " at [" + straight + "]",
        lib_base::format_short(mismatch));
}

}  // namespace

bool debug_filter_matches(std::string_view filter, std::string_view operation_name) {
    // Only the exact text "all" is special. Other filters match as a part of the name without
    // regard to case, so "Pock" matches "Rough pocket", and "ALL" is searched for as "all".
    if (filter == "all")
        return true;
    return lib_base::unicode::to_lowercase(operation_name)
               .find(lib_base::unicode::to_lowercase(filter)) != std::string::npos;
}

std::string region_debug_message(const records::OperationDto& operation,
                                 const std::vector<records::PolygonDto>& region) {
    std::string message = fmt::format("REGION op='{}' id={}: {} polygon(s)", operation.name,
                                      operation.id, region.size());
    for (size_t k = 0; k < region.size(); ++k)
        message += polygon_line(k, region[k]);
    return message;
}

void dump_region(std::string_view filter, const records::OperationDto& operation,
                 const std::vector<records::PolygonDto>& region) {
    if (!debug_filter_matches(filter, operation.name))
        return;
    if (!lib_base::log::enabled(lib_base::log::Level::Info, kDebugTarget))
        return;
    lib_base::log::info(kDebugTarget, "{}", region_debug_message(operation, region));
}

}  // namespace velloran_ui_app::canvas::debug
