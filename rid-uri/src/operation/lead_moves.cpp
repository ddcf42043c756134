#include "rid_uri/operation/lead_moves.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <utility>

#include "lib_base/numeric.hpp"
#include "lib_polygon/vec2.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/path/cut_geometry.hpp"

namespace rid_uri::operation {
namespace {

using lib_polygon::length;
using lib_polygon::Vec2;
using property::LeadType;
using toolpath::plan::CutSegment;
using toolpath::plan::CutterCompensation;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingLine;
using toolpath::plan::CuttingLoop;
using toolpath::plan::CuttingPath;

using lib_base::kTwoPi;
// Lengths, radii and distances at or below this are nothing.
constexpr double kTiny = 1e-6;
// How close a lead may come to any wall pass of its group.
constexpr double kClearance = 0.01;
// Re-started copies of a pass tried beside its generated start.
constexpr size_t kMaxRestarts = 8;
// Outline points per full turn of an arc.
constexpr double kOutlineStepsPerTurn = 128.0;
// Sample points per lead segment, its end added.
constexpr int kSamplesPerSegment = 8;

Point3D at(Vec2 p, double z) {
    return {p.x, p.y, z};
}

// The signed sweep of an arc segment: counter-clockwise in (0, 2π], a
// clockwise arc that value less 2π; a sweep below 1e-6 is a full turn.
double sweep_of(const CutSegment& arc) {
    const double a0 = std::atan2(arc.start.y - arc.center.y, arc.start.x - arc.center.x);
    const double a1 = std::atan2(arc.end.y - arc.center.y, arc.end.x - arc.center.x);
    double sweep = std::fmod(a1 - a0, kTwoPi);
    if (sweep < 0.0) {
        sweep += kTwoPi;
    }
    if (sweep < kTiny) {
        sweep = kTwoPi;
    }
    return arc.clockwise ? sweep - kTwoPi : sweep;
}

// The point at fraction t of a segment, heights interpolated.
Point3D point_at(const CutSegment& s, double t) {
    const double z = s.start.z + t * (s.end.z - s.start.z);
    if (!s.is_arc()) {
        return {s.start.x + t * (s.end.x - s.start.x), s.start.y + t * (s.end.y - s.start.y), z};
    }
    const double r = length(s.start.xy() - s.center.xy());
    const double theta =
        std::atan2(s.start.y - s.center.y, s.start.x - s.center.x) + t * sweep_of(s);
    return {s.center.x + r * std::cos(theta), s.center.y + r * std::sin(theta), z};
}

double segment_length(const CutSegment& s) {
    if (s.is_arc()) {
        return length(s.start.xy() - s.center.xy()) * std::abs(sweep_of(s));
    }
    return std::hypot(s.end.x - s.start.x, s.end.y - s.start.y, s.end.z - s.start.z);
}

// The first part of a segment, up to fraction t.
CutSegment head_of(const CutSegment& s, double t) {
    CutSegment cut = s;
    cut.end = point_at(s, t);
    return cut;
}

std::vector<Vec2> outline_of(std::span<const CutSegment> run) {
    std::vector<Vec2> points;
    for (const CutSegment& s : run) {
        if (!s.is_arc()) {
            points.push_back(s.start.xy());
            continue;
        }
        const double steps = std::ceil(std::abs(sweep_of(s)) / (kTwoPi / kOutlineStepsPerTurn));
        if (!(steps > 0.0) || !std::isfinite(steps)) {
            continue;
        }
        const auto m = static_cast<size_t>(steps);
        for (size_t j = 0; j < m; ++j) {
            points.push_back(point_at(s, static_cast<double>(j) / steps).xy());
        }
    }
    return points;
}

struct Obstacle {
    std::vector<Vec2> outline;
    bool inside = false;
};

// Even-odd crossing test against a ray towards +X.
bool contains(const std::vector<Vec2>& ring, Vec2 p) {
    bool in = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Vec2 a = ring[i];
        const Vec2 b = ring[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            in = !in;
        }
    }
    return in;
}

double distance_to_edge(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const double l2 = d.x * d.x + d.y * d.y;
    double t = 0.0;
    if (l2 > 0.0) {
        t = std::clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y) / l2, 0.0, 1.0);
    }
    return length(p - (a + d * t));
}

bool sample_clear(Vec2 p, const std::vector<Obstacle>& obstacles) {
    for (const Obstacle& o : obstacles) {
        if (o.outline.empty()) {
            if (o.inside) {
                return false;
            }
            continue;
        }
        if (contains(o.outline, p) != o.inside) {
            return false;
        }
        for (size_t i = 0; i < o.outline.size(); ++i) {
            const Vec2 a = o.outline[i];
            const Vec2 b = o.outline[(i + 1) % o.outline.size()];
            if (!(distance_to_edge(p, a, b) >= kClearance)) {
                return false;
            }
        }
    }
    return true;
}

bool lead_clear(std::span<const CutSegment> lead, Vec2 attach,
                const std::vector<Obstacle>& obstacles) {
    for (const CutSegment& s : lead) {
        for (int k = 0; k <= kSamplesPerSegment; ++k) {
            const Vec2 p = point_at(s, static_cast<double>(k) / kSamplesPerSegment).xy();
            if (length(p - attach) <= kTiny) {
                continue;
            }
            if (!sample_clear(p, obstacles)) {
                return false;
            }
        }
    }
    return true;
}

// The unit direction of travel at the start (or the end) of a segment.
std::optional<Vec2> direction_at(const CutSegment& s, bool at_end) {
    if (!s.is_arc()) {
        const Vec2 d = s.end.xy() - s.start.xy();
        const double l = length(d);
        if (!(l > kTiny)) {
            return std::nullopt;
        }
        return d * (1.0 / l);
    }
    const Vec2 r = (at_end ? s.end : s.start).xy() - s.center.xy();
    const double l = length(r);
    if (!(l > kTiny)) {
        return std::nullopt;
    }
    return s.clockwise ? Vec2{r.y / l, -r.x / l} : Vec2{-r.y / l, r.x / l};
}

// The candidate's segments followed by the overlap: the pass again from its
// start for `overlap` mm, at most once around.
std::vector<CutSegment> with_overlap(std::span<const CutSegment> pass, double overlap) {
    std::vector<CutSegment> out(pass.begin(), pass.end());
    double remaining = overlap;
    for (const CutSegment& s : pass) {
        if (!(remaining > kTiny)) {
            break;
        }
        const double l = segment_length(s);
        if (l <= remaining + kTiny) {
            out.push_back(s);
            remaining -= l;
            continue;
        }
        out.push_back(head_of(s, remaining / l));
        break;
    }
    return out;
}

struct Leads {
    std::vector<CutSegment> in;
    std::vector<CutSegment> out;
};

void add_line(std::vector<CutSegment>& to, Point3D a, Point3D b) {
    if (length(b.xy() - a.xy()) >= kTiny) {
        to.push_back(CutSegment::line(a, b));
    }
}

struct Shape {
    LeadType mode = LeadType::None;
    const LeadSettings* settings = nullptr;
    const tool::TipProfile* cutter = nullptr;
    bool right = false;  // leads on the right of travel

    Vec2 normal(Vec2 d) const { return right ? Vec2{d.y, -d.x} : Vec2{-d.y, d.x}; }
};

std::optional<Leads> build_leads(const Shape& shape, std::span<const CutSegment> extended,
                                 double f) {
    const CutSegment& first = extended.front();
    const CutSegment& last = extended.back();
    const auto d0 = direction_at(first, false);
    const auto d1 = direction_at(last, true);
    if (!d0 || !d1) {
        return std::nullopt;
    }
    const Vec2 p0 = first.start.xy();
    const Vec2 p1 = last.end.xy();
    const double z0 = first.start.z;
    const double z1 = last.end.z;
    const Vec2 n0 = shape.normal(*d0);
    const Vec2 n1 = shape.normal(*d1);

    const LeadSettings& s = *shape.settings;
    const tool::TipProfile& cutter = *shape.cutter;
    double radius = cutter.tip_radius;
    if (z0 < 0.0) {
        radius += std::abs(z0) * cutter.taper_slope;
    }
    const double tool_radius =
        std::isnan(cutter.ball_radius) ? radius : std::max(radius, cutter.ball_radius);
    const double lead_radius = s.radius.value_or(tool_radius);
    double straight =
        s.length ? std::max(*s.length, 0.0) : (shape.mode == LeadType::Arc ? 0.0 : tool_radius);
    if (s.compensation != CutterCompensation::Off) {
        straight = std::max(straight, tool_radius);
    }
    const double span = f * straight;

    Leads leads;
    const double r = f * std::max(lead_radius, 0.0);
    if (shape.mode == LeadType::Arc && r > kTiny) {
        const Vec2 c0 = p0 + n0 * r;
        const Vec2 a0 = c0 - *d0 * r;
        add_line(leads.in, at(a0 + n0 * span, z0), at(a0, z0));
        leads.in.push_back(CutSegment::arc(at(a0, z0), at(p0, z0), at(c0, z0), shape.right));
        const Vec2 c1 = p1 + n1 * r;
        const Vec2 b1 = c1 + *d1 * r;
        leads.out.push_back(CutSegment::arc(at(p1, z1), at(b1, z1), at(c1, z1), shape.right));
        add_line(leads.out, at(b1, z1), at(b1 + n1 * span, z1));
    } else if (shape.mode == LeadType::Tangent) {
        add_line(leads.in, at(p0 - *d0 * span, z0), at(p0, z0));
        add_line(leads.out, at(p1, z1), at(p1 + *d1 * span, z1));
    } else {
        add_line(leads.in, at(p0 + n0 * span, z0), at(p0, z0));
        add_line(leads.out, at(p1, z1), at(p1 + n1 * span, z1));
    }
    return leads;
}

// The generated pass, then copies re-started at the middles of its longest
// straight segments.
std::vector<CuttingLoop> start_candidates(const CuttingLoop& pass, bool has_entry_point) {
    std::vector<CuttingLoop> candidates{pass};
    if (has_entry_point) {
        return candidates;
    }
    std::vector<std::pair<size_t, double>> straight;
    const auto run = pass.segments();
    for (size_t i = 0; i < run.size(); ++i) {
        if (run[i].is_arc()) {
            continue;
        }
        const double l = segment_length(run[i]);
        if (l > kTiny) {
            straight.emplace_back(i, l);
        }
    }
    std::stable_sort(straight.begin(), straight.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (size_t k = 0; k < std::min(straight.size(), kMaxRestarts); ++k) {
        const CutSegment& s = run[straight[k].first];
        const Point3D mid{(s.start.x + s.end.x) / 2.0, (s.start.y + s.end.y) / 2.0,
                          (s.start.z + s.end.z) / 2.0};
        if (auto restarted = path::restart_loop_at_point(pass, straight[k].first, mid)) {
            candidates.push_back(std::move(*restarted));
        }
    }
    return candidates;
}

double signed_area(const std::vector<Vec2>& ring) {
    double sum = 0.0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Vec2 a = ring[i];
        const Vec2 b = ring[(i + 1) % ring.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

}  // namespace

CuttingGroup cutting_group_with_settings(const CuttingGroup& group, std::vector<CuttingPath> cuts) {
    CuttingGroup copy = group;
    copy.paths = std::move(cuts);
    return copy;
}

LeadSettings lead_settings(const Operation& operation, double taper) {
    LeadSettings settings = operation.core().effective_lead_settings();
    settings.has_entry_point = operation.core().entry_point().has_value();
    settings.compensation = CutterCompensation::Off;
    if (!(taper > 0.0)) {
        if (const auto link = operation.project()) {
            settings.compensation = link->cutter_compensation();
        }
    }
    return settings;
}

LeadMoveResult apply_lead_moves(std::vector<CuttingGroup> groups, const LeadSettings& settings,
                                const tool::TipProfile& cutter) {
    LeadMoveResult result;
    Shape shape;
    shape.mode = settings.lead_type;
    shape.settings = &settings;
    shape.cutter = &cutter;
    if (shape.mode == LeadType::None) {
        if (settings.compensation == CutterCompensation::Off) {
            result.groups = std::move(groups);
            return result;
        }
        shape.mode = LeadType::Perpendicular;
    }
    static constexpr std::array<double, 3> kAllSizes{1.0, 0.5, 0.25};
    const std::span<const double> sizes = settings.compensation == CutterCompensation::Control
                                              ? std::span<const double>(kAllSizes).first(1)
                                              : std::span<const double>(kAllSizes);

    for (CuttingGroup& group : groups) {
        if (group.paths.size() != group.inside_flags.size()) {
            result.groups.push_back(std::move(group));
            continue;
        }
        std::vector<Obstacle> obstacles;
        std::vector<std::optional<std::vector<Vec2>>> outlines(group.paths.size());
        for (size_t i = 0; i < group.paths.size(); ++i) {
            if (group.paths[i].is_loop()) {
                outlines[i] = outline_of(group.paths[i].segments());
                obstacles.push_back(Obstacle{*outlines[i], group.inside_flags[i]});
            }
        }
        std::vector<CuttingPath> cuts;
        cuts.reserve(group.paths.size());
        for (size_t i = 0; i < group.paths.size(); ++i) {
            const CuttingPath& cut = group.paths[i];
            const std::optional<CuttingLoop> pass = cut.as_loop();
            if (!pass) {
                cuts.push_back(cut);
                continue;
            }
            const bool inside = group.inside_flags[i];
            shape.right =
                outlines[i]->empty() ? inside : (inside != (signed_area(*outlines[i]) > 0.0));
            const auto candidates = start_candidates(*pass, settings.has_entry_point);
            std::optional<CuttingPath> opened;
            for (const double f : sizes) {
                for (const CuttingLoop& candidate : candidates) {
                    const auto extended = with_overlap(candidate.segments(), settings.overlap);
                    const auto leads = build_leads(shape, extended, f);
                    if (!leads || !lead_clear(leads->in, extended.front().start.xy(), obstacles) ||
                        !lead_clear(leads->out, extended.back().end.xy(), obstacles)) {
                        continue;
                    }
                    std::vector<CutSegment> segments = leads->in;
                    segments.insert(segments.end(), extended.begin(), extended.end());
                    segments.insert(segments.end(), leads->out.begin(), leads->out.end());
                    auto line = CuttingLine::create(std::move(segments));
                    if (!line) {
                        continue;
                    }
                    // Leads on the left of travel take G41 (side 1), on the
                    // right G42 (side 0).
                    line->compensation_side = shape.right ? 0 : 1;
                    opened = CuttingPath(*line);
                    if (f < 1.0) {
                        ++result.shortened_passes;
                    }
                    break;
                }
                if (opened) {
                    break;
                }
            }
            if (opened) {
                cuts.push_back(std::move(*opened));
            } else {
                ++result.blocked_passes;
                cuts.push_back(cut);
            }
        }
        result.groups.push_back(cutting_group_with_settings(group, std::move(cuts)));
    }
    return result;
}

}  // namespace rid_uri::operation
