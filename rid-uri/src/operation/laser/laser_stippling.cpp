/*
 * Turns a grey picture into single laser pulses, denser and longer where it is darker. generate
 * works out the dot count from the mean darkness, scatters the dots with a seeded Drand48, lets
 * relax pull them towards dark areas, gives them pulse times, joins dots closer than the beam's
 * spot and orders the rest by nearest end. Positions keep y pointing down the picture until the
 * last step flips them. Where the dots land depends on the number and order of the random draws,
 * so a change to either moves them.
 */
#include "rid_uri/operation/laser/laser_stippling.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_base/saturate.hpp"
#include "rid_uri/operation/laser/endpoint_order.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation {
namespace {

[[maybe_unused]] const bool kTypeNameRegistered =
    register_kind_type_name<LaserStipplingOperation, OperationKind::LaserStippling>();

// Factor, increment and mask of a 48-bit linear congruential step. Another value would scatter the
// dots of a given seed differently.
constexpr uint64_t kMultiplier = 0x5DEECE66DULL;
constexpr uint64_t kIncrement = 11;
constexpr uint64_t kMask = (uint64_t{1} << 48) - 1;

void add_critical(const Operation& op, std::vector<check::ValidationIssue>& out,
                  std::string_view message) {
    out.push_back(
        check::ValidationIssue::create(check::Severity::Critical, op.display_name(), message));
}

struct Dots {
    std::vector<double> x;
    std::vector<double> y;
};

// Each dot halfway towards the darkness-weighted centre of the eight points
// a radius round it and itself.
void relax(Dots& dots, const EngravingImage& image, double dpmm, double w, double h, double radius,
           int32_t iterations) {
    std::array<double, 8> cos_k{};
    std::array<double, 8> sin_k{};
    for (int k = 0; k < 8; ++k) {
        const double theta = k * std::numbers::pi / 4.0;
        cos_k[k] = std::cos(theta);
        sin_k[k] = std::sin(theta);
    }
    for (int32_t it = 0; it < iterations; ++it) {
        // Dots are moved in place. A dot reads the picture and its own position only, so the order
        // in which they are visited does not matter.
        for (size_t i = 0; i < dots.x.size(); ++i) {
            double sum = 0.0;
            double sum_x = 0.0;
            double sum_y = 0.0;
            for (int k = 0; k <= 8; ++k) {
                double px = k < 8 ? dots.x[i] + radius * cos_k[k] : dots.x[i];
                double py = k < 8 ? dots.y[i] + radius * sin_k[k] : dots.y[i];
                px = std::min(std::max(px, 0.0), w);
                py = std::min(std::max(py, 0.0), h);
                const float dark = 1.0f - image.sample(px * dpmm, py * dpmm);
                // Squaring favours the darkest samples: darkness 1 weighs 1, darkness 0.5 only
                // 0.25.
                const double weight = static_cast<double>(dark) * static_cast<double>(dark);
                sum += weight;
                sum_x += weight * px;
                sum_y += weight * py;
            }
            // With nine white samples the sum is 0 and there is no centre to divide out, so the
            // dot stays where it is.
            if (!(sum > 0.0)) {
                continue;
            }
            const double cx = sum_x / sum;
            const double cy = sum_y / sum;
            dots.x[i] = std::min(std::max(dots.x[i] + (cx - dots.x[i]) * 0.5, 0.0), w);
            dots.y[i] = std::min(std::max(dots.y[i] + (cy - dots.y[i]) * 0.5, 0.0), h);
        }
    }
}

// Dots nearer one another than the spot would burn the same place twice:
// such a dot falls into the first one kept near it, which burns once, for
// the longer of the two times. Summing the times would hold the beam on one
// spot for as long as all of them together, far past the darkest dot's
// pulse.
// A grid of spot-sized cells finds the kept dots near a new one.
struct Burn {
    Point3D at;
    int64_t ms = 0;
};

std::vector<Burn> merge_within_spot(std::vector<Burn> dots, double spot) {
    // Without a usable spot size, the dots go back unmerged.
    if (!(spot > 0.0) || !std::isfinite(spot)) {
        return dots;
    }
    const auto cell_of = [&](double v) {
        return lib_base::saturating_cast<int64_t>(std::floor(v / spot));
    };
    // Two cells can share a key, so an entry also carries its column and row, which are compared
    // before the distance.
    const auto key = [](int64_t col, int64_t row) {
        return (static_cast<uint64_t>(col) * 0x9E3779B97F4A7C15ULL) ^ static_cast<uint64_t>(row);
    };
    struct Kept {
        int64_t col;
        int64_t row;
        size_t index;
    };
    std::unordered_multimap<uint64_t, Kept> grid;
    grid.reserve(dots.size());
    std::vector<Burn> kept;
    kept.reserve(dots.size());
    const double spot2 = spot * spot;
    for (const Burn& dot : dots) {
        const int64_t col = cell_of(dot.at.x);
        const int64_t row = cell_of(dot.at.y);
        // Cells are as wide as the spot, so a dot closer than that lies in the same cell or in one
        // of the eight around it. The scan stops at the first match, which need not be the
        // nearest.
        std::optional<size_t> near;
        for (int64_t dc = -1; dc <= 1 && !near; ++dc) {
            for (int64_t dr = -1; dr <= 1 && !near; ++dr) {
                const auto [first, last] = grid.equal_range(key(col + dc, row + dr));
                for (auto it = first; it != last; ++it) {
                    const Kept& k = it->second;
                    if (k.col != col + dc || k.row != row + dr) {
                        continue;
                    }
                    const double dx = kept[k.index].at.x - dot.at.x;
                    const double dy = kept[k.index].at.y - dot.at.y;
                    // A dot exactly one spot away stays separate. A merged dot neither moves the
                    // kept one nor enters the grid, so chains do not grow: with spot 1, dots at 0,
                    // 0.8 and 1.6 leave those at 0 and 1.6.
                    if (dx * dx + dy * dy < spot2) {
                        near = k.index;
                        break;
                    }
                }
            }
        }
        if (near) {
            Burn& into = kept[*near];
            into.ms = std::max(into.ms, dot.ms);
            continue;
        }
        grid.emplace(key(col, row), Kept{col, row, kept.size()});
        kept.push_back(dot);
    }
    return kept;
}

}  // namespace

Drand48::Drand48(uint64_t seed) : state_((seed ^ kMultiplier) & kMask) {}

// Advances the state, then returns its top bits. bits must lie between 1 and 48 for the shift to
// give a result.
uint64_t Drand48::next(int bits) {
    state_ = (state_ * kMultiplier + kIncrement) & kMask;
    return state_ >> (48 - bits);
}

double Drand48::next_double() {
    // Two draws, high part first, give 26 + 27 = 53 bits, as many as a double holds exactly. The
    // result is at least 0 and below 1.
    const uint64_t high = next(26);
    const uint64_t low = next(27);
    return static_cast<double>((high << 27) + low) * 0x1.0p-53;
}

float Drand48::next_float() {
    // A float holds 24 bits exactly, so the result is not rounded up to 1.
    return static_cast<float>(next(24)) * 0x1.0p-24f;
}

std::shared_ptr<LaserStipplingOperation> LaserStipplingOperation::create(Uuid id,
                                                                         std::string name) {
    return std::shared_ptr<LaserStipplingOperation>(
        new LaserStipplingOperation(id, std::move(name)));
}

std::string LaserStipplingOperation::fmt() const {
    const StipplingSettings s = stippling_settings();
    return fmt::format(
        "LaserStipplingOperation {{ id: {}, name: {}, settings: StipplingSettings {{ image: {}, "
        "dpmm: {}, relaxation_iterations: {}, power: {}, seed: {}, min_pulse_ms: {}, "
        "max_pulse_ms: {} }} }}",
        id().to_string(), debug_quoted(name()), picture_debug_text(s.image), s.dpmm,
        s.relaxation_iterations, s.power, s.seed, s.min_pulse_ms, s.max_pulse_ms);
}

SharedNode LaserStipplingOperation::duplicate() const {
    auto copy = create(Uuid::new_v4(), core_.name() + " (Copy)");
    copy->core_.copy_from(core_);
    copy->settings_.copy_from(settings_);
    return copy;
}

// Both tests run, so pulses of 0 and -1 yield two issues. generate does not repeat the tests; it
// only keeps a pulse from going under 1 ms.
void LaserStipplingOperation::own_checks(std::vector<check::ValidationIssue>& out) const {
    const StipplingSettings s = stippling_settings();
    if (s.min_pulse_ms <= 0) {
        add_critical(*this, out, "The lightest dot's pulse must be at least 1 ms");
    }
    if (s.max_pulse_ms < s.min_pulse_ms) {
        add_critical(*this, out,
                     "The darkest dot's pulse must be at least as long as the lightest's");
    }
}

std::vector<property::PropertyDescriptor> LaserStipplingOperation::property_descriptors() const {
    const auto own = LaserStipplingSettings::own_descriptors();
    return {property::PropertyDescriptor("hFeedRate", "double", "mm/min", std::nullopt,
                                         "Cutting feed rate (mm/min)"),
            own[0], own[1]};
}

std::vector<property::PropertyDescriptor> LaserStipplingOperation::extra_property_descriptors()
    const {
    std::vector<property::PropertyDescriptor> out = start_depth_descriptors();
    const auto own = LaserStipplingSettings::own_descriptors();
    out.insert(out.end(), own.begin() + 2, own.end());
    return out;
}

double LaserStipplingOperation::spot_width() const {
    // The tool is asked for only when there is a project. A missing project or tool gives 0, which
    // turns merging off.
    const tool::SharedTool beam = project() ? core_.tool() : nullptr;
    return beam ? beam->diameter_at(0.0) : 0.0;
}

CamResult<std::vector<toolpath::plan::CuttingGroup>> LaserStipplingOperation::generate() const {
    const StipplingSettings s = stippling_settings();
    if (!s.image) {
        return std::unexpected(
            CamError::invalid_state("Image must be set for stippling operation"));
    }
    if (s.dpmm < 0.0) {
        return std::unexpected(CamError::invalid_argument("Dots per mm must be greater than 0"));
    }
    if (auto power = picture_power("power", s.power); !power) {
        return std::unexpected(std::move(power.error()));
    }
    const EngravingImage& image = *s.image;
    double total = 0.0;
    for (const float v : image.pixels) {
        total += v;
    }
    const auto count = static_cast<double>(image.pixels.size());
    const double p = 1.0 / s.dpmm;
    const double w = p * pixel_count(image.width);
    const double h = p * pixel_count(image.height);
    // The pixel count times the mean darkness: 100 by 50 pixels at 10 dots per mm cover 50 square
    // mm, and a mean grey of 0.75 gives 10 * 10 * 50 * 0.25 = 1250 dots.
    const double n = std::trunc(s.dpmm * (s.dpmm * (w * h)) * (1.0 - total / count));
    // An empty pixel list makes 0 / 0 and ends here as not finite. A picture too light for a
    // single dot also gives no groups.
    if (!std::isfinite(n) || !(n >= 1.0)) {
        return std::vector<toolpath::plan::CuttingGroup>{};
    }
    // relax takes nine samples per dot and round: 1250 dots over 10 rounds make 112500. The
    // product is formed in doubles, where it cannot wrap.
    if (s.relaxation_iterations > 0 &&
        9.0 * n * static_cast<double>(s.relaxation_iterations) > kMaxRelaxationSamples) {
        return std::unexpected(CamError::invalid_argument(fmt::format(
            "relaxationIterations of {} for {} dots would sample the picture more than {} times; "
            "lower relaxationIterations",
            s.relaxation_iterations, n, kMaxRelaxationSamples)));
    }

    // Rejection: x, y and r drawn for every candidate, so the dots depend on
    // the picture, the density and the seed alone.
    const double limit = kStippleCandidatesPerItem * (count + n);
    Drand48 random(s.seed);
    Dots dots;
    double candidates = 0.0;
    while (static_cast<double>(dots.x.size()) < n) {
        // Without a limit, a nearly white picture could keep the loop drawing for a very long
        // time.
        if (++candidates > limit) {
            return std::unexpected(CamError::invalid_state(fmt::format(
                "Stippling drew {} candidates without placing {} dots; the picture is too light "
                "for them",
                limit, n)));
        }
        const double x = random.next_double() * w;
        const double y = random.next_double() * h;
        const float g = image.sample(x * s.dpmm, y * s.dpmm);
        const float r = random.next_float();
        // A dot is kept with a chance equal to the darkness: grey 0.25 keeps about three in four,
        // and white keeps none because r is never below 0.
        if (1.0f - g > r) {
            dots.x.push_back(x);
            dots.y.push_back(y);
        }
    }
    if (s.relaxation_iterations > 0) {
        relax(dots, image, s.dpmm, w, h, 3.0 * p, s.relaxation_iterations);
    }

    // Each dot's pulse from the darkness under it: linear from the lightest
    // to the darkest, halves going up, never under 1 ms.
    const auto shortest = static_cast<double>(s.min_pulse_ms);
    const double range = static_cast<double>(s.max_pulse_ms) - shortest;
    std::vector<Burn> burns;
    burns.reserve(dots.x.size());
    for (size_t i = 0; i < dots.x.size(); ++i) {
        const Point3D at{std::min(std::max(dots.x[i], 0.0), w),
                         std::min(std::max(dots.y[i], 0.0), h), 0.0};
        const float g = image.sample(at.x * s.dpmm, at.y * s.dpmm);
        const double dark = std::min(1.0, std::max(0.0, 1.0 - static_cast<double>(g)));
        // With pulses from 2 to 9 ms, darkness 0.5 gives 2 + 3.5 = 5.5, which becomes 6.
        const double t = std::floor(0.5 + std::fma(range, dark, shortest));
        burns.push_back({at, std::max<int64_t>(lib_base::saturating_cast<int64_t>(t), 1)});
    }
    // Merging has to follow the pulse times, since it keeps the longer one, and precede the
    // ordering, so that the route visits only the kept dots.
    burns = merge_within_spot(std::move(burns), spot_width());

    std::vector<PathEnds> ends;
    ends.reserve(burns.size());
    for (const Burn& b : burns) {
        // A dot is a path whose two ends coincide, so the direction it is taken in makes no
        // difference.
        ends.push_back({b.at, b.at});
    }
    std::vector<Point3D> points;
    std::vector<int64_t> times;
    points.reserve(burns.size());
    times.reserve(burns.size());
    for (const OrderStep& step : order_by_nearest_endpoint(ends)) {
        if (step.index >= burns.size()) {
            continue;
        }
        // Dots are scattered with Y down the picture's rows; the picture's
        // top row burns at the top.
        const Burn& b = burns[step.index];
        // The flip waits until here because the sampling above needs y down the picture. With h 5,
        // a dot at y 1 burns at 4. Its pulse gets the same index in times.
        points.push_back({b.at.x, h - b.at.y, 0.0});
        times.push_back(b.ms);
    }
    auto group = toolpath::plan::CuttingGroup::from_pulses(std::move(points), std::move(times));
    if (!group) {
        return std::unexpected(std::move(group.error()));
    }
    group->keep_order = true;
    return std::vector<toolpath::plan::CuttingGroup>{std::move(*group)};
}

}  // namespace rid_uri::operation
