#include "rid_uri/toolpath/plan/stock_engagement.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "lib_base/saturate.hpp"
#include "stock_columns.hpp"

namespace rid_uri::toolpath::plan {
namespace {

// The measure's cost stays bounded however fine the stock's voxels are: the
// samples along the cuts lie at least this far apart (mm), and at most this
// many columns are read across the cutter's radius, every few columns on a
// fine grid. The depth it reports is then good to a few hundredths of the
// radius, well within the allowance and the step it is held against.
constexpr double kMinSampleSpacing = 0.1;
constexpr double kMaxColumnsAcrossRadius = 24.0;

// Samples of one segment at most `step` apart, its start included, its end
// not.
void segment_samples(const CutSegment& s, double step, std::vector<Point3D>& out) {
    if (!s.is_arc()) {
        const double length =
            std::hypot(s.end.x - s.start.x, s.end.y - s.start.y, s.end.z - s.start.z);
        const int n = std::max(1, lib_base::to_i32(std::ceil(std::fmin(length / step, 1e6))));
        for (int k = 0; k < n; ++k) {
            const double t = static_cast<double>(k) / n;
            out.push_back({s.start.x + (s.end.x - s.start.x) * t,
                           s.start.y + (s.end.y - s.start.y) * t,
                           s.start.z + (s.end.z - s.start.z) * t});
        }
        return;
    }
    const double r = std::hypot(s.start.x - s.center.x, s.start.y - s.center.y);
    const double a0 = std::atan2(s.start.y - s.center.y, s.start.x - s.center.x);
    const double a1 = std::atan2(s.end.y - s.center.y, s.end.x - s.center.x);
    double sweep = s.clockwise ? a0 - a1 : a1 - a0;
    if (!(sweep > 1e-12)) {
        sweep += 2.0 * std::numbers::pi;
    }
    const int n = std::max(1, lib_base::to_i32(std::ceil(std::fmin(r * sweep / step, 1e6))));
    for (int k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / n;
        const double a = a0 + (s.clockwise ? -sweep : sweep) * t;
        out.push_back({s.center.x + r * std::cos(a), s.center.y + r * std::sin(a),
                       s.start.z + (s.end.z - s.start.z) * t});
    }
}

}  // namespace

std::optional<StockEngagement> deepest_stock_engagement(const PlanningStock& stock,
                                                        const CuttingGroup& group,
                                                        const ToolShape& tool) {
    const std::shared_ptr<StockColumns> columns = stock.columns();
    const double edge = columns->edge();
    const double flat = std::fmax(tool.tip_radius, 0.0);
    const double corner = std::fmax(tool.corner_radius, 0.0);
    const double reach = flat + corner;
    const int32_t stride =
        std::max(1, lib_base::to_i32(std::ceil(reach / (edge * kMaxColumnsAcrossRadius))));
    std::vector<Point3D> samples;
    for (const CuttingPath& cut : group.paths) {
        for (const CutSegment& s : cut.segments()) {
            segment_samples(s, std::fmax(edge, kMinSampleSpacing), samples);
        }
        if (!cut.segments().empty()) {
            samples.push_back(cut.segments().back().end);
        }
    }
    std::optional<StockEngagement> deepest;
    for (const Point3D& p : samples) {
        // The corner's centre: a ring of radius `flat` at this height.
        const double cz = p.z + corner;
        const int32_t i0 = columns->index(p.x - reach);
        const int32_t i1 = columns->index(p.x + reach);
        const int32_t j0 = columns->index(p.y - reach);
        const int32_t j1 = columns->index(p.y + reach);
        for (int32_t j = j0; j <= j1; j += stride) {
            const double dy = (static_cast<double>(j) + 0.5) * edge - p.y;
            for (int32_t i = i0; i <= i1; i += stride) {
                const double dx = (static_cast<double>(i) + 0.5) * edge - p.x;
                const double rho = std::hypot(dx, dy);
                if (rho > reach) {
                    continue;
                }
                const ColumnHit hit = columns->hit(i, j);
                if (!std::isfinite(hit.top)) {
                    continue;
                }
                // The voxel's centre, but for the stock's own top: where
                // inside its voxel the cut stock ends is not known.
                const double top = hit.top < 0.0 ? hit.top - edge / 2.0 : 0.0;
                const double across = std::fmax(rho - flat, 0.0);
                const double depth = top <= cz ? corner - std::hypot(across, cz - top)
                                               : corner - across + (top - cz);
                if (depth > 0.0 && (!deepest || depth > deepest->depth)) {
                    deepest = StockEngagement{depth, p.x, p.y};
                }
            }
        }
    }
    return deepest;
}

}  // namespace rid_uri::toolpath::plan
