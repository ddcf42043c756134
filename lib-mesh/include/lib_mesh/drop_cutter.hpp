#pragma once
// Dropping a cutter onto a triangle mesh from above: the lowest tip height
// at which a cutter standing over a point meets none of the triangles,
// found against each triangle exactly (its facet, its three edges and its
// three corners) rather than at sampled heights, so that a cutter never
// sinks into the mesh between samples.
//
// The cutter is round and upright: a flat end of some radius, a corner
// rounded to a radius (a ball nose is all corner, a flat end mill has none)
// and, for a tapered tool, a straight side leaning out from where it meets
// the corner's slope, up to a height. Its profile, the height of its
// surface above the tip at a distance from the axis, is convex; along an
// edge or over a facet the height a contact asks of the tip is therefore a
// concave function, whose highest point the queries find.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "lib_mesh/heightfield.hpp"

namespace lib_mesh {

struct CutterShape {
    double flat_radius = 0.0;
    double corner_radius = 0.0;
    // Radius gained per height along a leaning side tangent to the corner;
    // 0 for straight sides.
    double taper_slope = 0.0;
    // How high above the tip a leaning side is followed: the relief the
    // cutter may meet, or its flutes' length when shorter.
    double side_height = 0.0;
};

class MeshDropCutter {
  public:
    // Where a query ended: the triangle and its facet, corner or edge that
    // held the cutter up. A query near it asks that first and starts from
    // what it answers there, which spares it whatever cannot beat that;
    // its answer stays the same, bit for bit.
    struct Hint {
        enum class Kind : uint8_t { None, Facet, Corner, Edge };
        Kind kind = Kind::None;
        uint8_t which = 0;
        uint32_t triangle = 0;
    };

    MeshDropCutter(std::shared_ptr<const Heightfield> mesh, const CutterShape& shape);
    // Another cutter of the same shape over the same mesh, sharing its
    // index, with scratch of its own: one for each thread.
    MeshDropCutter(const MeshDropCutter& other);
    MeshDropCutter& operator=(const MeshDropCutter&) = delete;

    // The lowest tip Z at which the cutter centred over (x, y) lies on or
    // above every triangle within its reach; NaN when no triangle lies
    // within it. Not safe to call from two threads at once on one cutter
    // (each holds its own scratch); make one per thread.
    double height(double x, double y) const;
    // The same height, started from where `hint` held the cutter up (none:
    // as above); `hint` becomes where this query ends.
    double height(double x, double y, Hint& hint) const;
    // The same height where a touch reaches above `z`; -inf where none
    // does, the height then being at most z (or NaN). Found sooner: the
    // search skips whatever cannot reach above z.
    double height_above(double x, double y, double z, Hint& hint) const;
    // As that, for a caller that compares the height only with heights
    // from z up to `stop`: where a touch stands above stop by more than
    // rounding can take off the answer, the search ends there, answering a
    // height above stop and no higher than the cutter rests.
    double height_above(double x, double y, double z, double stop, Hint& hint) const;
    // The same height found by the plain scan: every cell within reach
    // nearest first, each skipped when its top cannot beat the touch found
    // so far. `height` answers what this answers, bit for bit, mostly
    // without it; kept as the reference that `height` falls back on.
    double height_scanned(double x, double y) const;

    // The height of the cutter's surface above its tip at `distance` from
    // its axis (distance at most reach()).
    double profile(double distance) const;
    // How far from the axis the cutter meets anything.
    double reach() const { return reach_; }

  private:
    // A triangle's facet plane z = t0.z + gx (x - t0.x) + gy (y - t0.y) as
    // the cutter meets it: the touch point lies (ux, uy) from the axis
    // (when `tilted`) and the profile there is `lift`.
    struct Plane {
        double gx, gy, ux, uy, lift;
        bool upright, tilted;
    };
    // The triangles that answer (not upright) bucketed by their XY boxes
    // into square cells about a quarter of the cutter's reach wide, with
    // each cell's highest corner and each triangle's box and highest corner.
    struct Index {
        double min_x = 0.0;
        double min_y = 0.0;
        double cell = 1.0;
        int32_t columns = 0;
        int32_t rows = 0;
        std::vector<uint64_t> cell_start;
        std::vector<uint32_t> entries;
        std::vector<double> cell_top;
        // Per triangle: min x, max x, min y, max y, highest z.
        std::vector<std::array<double, 5>> boxes;
        // For the best-first search, bounds that rounding cannot break: per
        // triangle the most any touch on it can ask before the profile is
        // taken off (its highest corner and `margins`, what rounding of its
        // facet's plane and its edges can add), and per cell the highest of
        // its triangles'. `slack` is what rounding can take off a touch's
        // distance from the axis, and off the profile.
        std::vector<double> tops;
        std::vector<double> margins;
        std::vector<double> cell_tops;
        double slack = 0.0;
        // Per triangle, what plane_touch asks of its facet that the query's
        // point does not change, computed as it would compute it.
        std::vector<Plane> planes;
        // A corner at Z -0: a rest at zero may then take its sign from the
        // order touches are met in.
        bool negative_zero = false;
    };
    // What asked for the highest touch of a search: the surface under the
    // axis (triangle unused), or a triangle's facet, corner or edge.
    struct Touch {
        // Seed: a hint's height less an ulp, which the search must beat.
        enum class Kind : uint8_t { Surface, Facet, Corner, Edge, Seed };
        Kind kind = Kind::Surface;
        uint8_t which = 0;
        uint32_t triangle = 0;
    };
    // The stretch of the edge p + s (q - p) within reach, s in [s0, s1], and
    // the higher of its ends.
    struct Stretch {
        double wx, wy, dx, dy, l2, wd, ww, s0, s1, dz, top;
    };
    // An edge asked by its triangles in either orientation: each side of a
    // query's golden sections is then the same, bit for bit.
    struct EdgeSlot {
        uint32_t query = 0;
        std::array<double, 6> ends{};
    };
    std::shared_ptr<const Index> index_of(const Heightfield& mesh) const;
    // Whether the edge (in the order edge() takes it) was asked already in
    // this query, marking it asked; false when the table is too full to
    // say.
    bool edge_asked(const Vec3& p, const Vec3& q) const;

    double facet(uint32_t i, const Triangle& t, double x, double y) const;
    // What the facet's whole plane asks of the tip: at least what any
    // point of the triangle within reach asks (its facet, edges and
    // corners), and the facet's touch when `inside` (the touch point lies
    // over the triangle). NaN for an upright triangle.
    double plane_touch(uint32_t i, const Triangle& t, double x, double y, bool& inside) const;
    Plane plane_of(const Triangle& t) const;
    bool stretch(const Vec3& p, const Vec3& q, double x, double y, Stretch& out) const;
    // The highest touch on the edge; NaN when the scan's bounds say it
    // cannot beat `best`, or (best first) when its golden section's bracket
    // shows it cannot beat `beat`, on a triangle of that margin.
    double edge(const Vec3& p, const Vec3& q, double x, double y, double best,
                double beat = std::numeric_limits<double>::quiet_NaN(), double margin = 0.0) const;
    // At most the profile at any distance from `distance` out, whatever
    // rounding does to either.
    double profile_below(double distance) const;
    // Whether no touch the golden section can find on the stretch stands
    // above `best`, given its edge's start height and its triangle's margin.
    bool stretch_beaten(const Stretch& st, double pz, double margin, double best) const;
    void next_query() const;
    // The best-first search, from `seed` when it holds a touch and from
    // `floor` (-inf for none); `touch` becomes the one it ends on. -inf when
    // nothing reaches above the floor; ended early, as height_above says,
    // once a touch stands surely above `stop` (+inf for never).
    double search(double x, double y, const Hint& seed, double floor, double stop,
                  Touch& touch) const;
    // What the hint's facet, corner or edge asks of the tip at (x, y), as
    // the search computes it; NaN when its triangle lies out of reach.
    double hinted(const Hint& hint, double x, double y) const;
    double scan(double x, double y, double best) const;
    // Whether the plain scan, which may skip a touch that rounding carries a
    // hair above its bound, is sure to meet `touch` (or one as high) too.
    bool scan_meets(double x, double y, double best, const Touch& touch) const;

    std::shared_ptr<const Heightfield> mesh_;
    double flat_ = 0.0;
    double corner_ = 0.0;
    // The leaning side: its slope (radius per height), and where it leaves
    // the corner (distance from the axis, height above the tip).
    double slope_ = 0.0;
    double side_from_ = 0.0;
    double side_height_ = 0.0;
    double reach_ = 0.0;
    // Below this squared distance from the axis the profile is surely 0:
    // well inside the flat end.
    double flat2_ = 0.0;
    std::shared_ptr<const Index> index_;
    // The last query that looked at each triangle, the cells of a scan by
    // their distance from its axis, and the cells of a search by their
    // bound.
    mutable std::vector<uint32_t> seen_;
    mutable uint32_t query_ = 0;
    mutable std::vector<std::pair<double, size_t>> order_;
    mutable std::vector<std::pair<double, size_t>> heap_;
    // A search's columns' squared distances across from its axis.
    mutable std::vector<double> across2_;
    // The edges a search has asked, open-addressed by their ends.
    mutable std::vector<EdgeSlot> asked_;
};

}  // namespace lib_mesh
