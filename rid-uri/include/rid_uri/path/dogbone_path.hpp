#pragma once
// The dogbone path modifier: a closed path presented with reliefs cut into
// the corners a round cutter cannot reach. The base is never changed; the
// relieved segment list is computed on demand and cached until the corner
// selection or the fillet ratio changes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::path {

// The shape of a relief, in its stored order.
enum class DogboneStyle : uint8_t {
    Corner = 0,
    Horizontal = 1,
    Vertical = 2,
    LongWall = 3,
    ShortWall = 4
};

// Which side of the path the tool cuts away.
enum class CutSide : uint8_t { Inside = 0, Outside = 1 };

// "Corner", "LongWall", ...
std::string_view to_string(DogboneStyle style);
// "CORNER", "LONG_WALL", ...: the wire and project-file form.
std::string_view wire_name(DogboneStyle style);
std::optional<DogboneStyle> parse_dogbone_style(std::string_view wire);
// "corner-dogbone", "long-wall-dogbone", ...: the word in the path's name.
std::string_view name_word(DogboneStyle style);

// "INSIDE" or "OUTSIDE".
std::string_view wire_name(CutSide side);
std::optional<CutSide> parse_cut_side(std::string_view wire);

// What the relief computation reads of a dogbone path, taken at one moment.
struct DogboneSettings {
    DogboneStyle style = DogboneStyle::Corner;
    double diameter = 0.0;
    CutSide cut_side = CutSide::Inside;
    double fillet_ratio = 0.0;
    std::vector<Point3D> corners;
};

class DogbonePath final : public Path {
  public:
    static constexpr double kDefaultFilletRatio = 0.125;

    // Fails when the diameter is not positive (checked first) or the base is
    // open. No corner markers, the default fillet ratio.
    [[nodiscard]] static CamResult<std::shared_ptr<DogbonePath>> create(PathPtr base,
                                                                        DogboneStyle style,
                                                                        double diameter,
                                                                        CutSide cut_side);

    DogbonePath(const DogbonePath&) = delete;
    DogbonePath& operator=(const DogbonePath&) = delete;
    ~DogbonePath() override = default;

    const PathPtr& base() const { return base_; }
    DogboneStyle style() const { return style_; }
    double diameter() const { return diameter_; }
    CutSide cut_side() const { return cut_side_; }

    double fillet_ratio() const;
    // Ratio in [0, 0.5); anything else (NaN included) leaves the path as it was.
    [[nodiscard]] CamResult<void> set_fillet_ratio(double ratio);
    // The corner markers in stored order; empty means every eligible corner.
    std::vector<Point3D> corners() const;
    void set_corners(std::vector<Point3D> corners);
    // Style, diameter, cut side, markers and ratio as of one moment.
    DogboneSettings settings() const;

    std::string fmt() const override;
    Uuid id() const override { return base_->id(); }
    std::optional<std::string> name() const override;
    void set_name(std::optional<std::string> name) override { base_->set_name(std::move(name)); }
    SharedSegments segments() const override;
    SharedAttributes attributes() const override { return base_->attributes(); }
    bool closed() const override { return base_->closed(); }
    const BasePath* as_base_path() const override { return nullptr; }
    const DogbonePath* as_dogbone() const override { return this; }
    [[nodiscard]] CamResult<BasePath> reordered_from(const PathPosition& position) const override;
    BasePath duplicate() const override;

  private:
    DogbonePath(PathPtr base, DogboneStyle style, double diameter, CutSide cut_side);

    PathPtr base_;
    DogboneStyle style_;
    double diameter_;
    CutSide cut_side_;

    mutable std::mutex mutex_;
    std::vector<Point3D> corner_markers_;
    double fillet_ratio_ = kDefaultFilletRatio;
    mutable SharedSegments cached_segments_;
    // The base segments the cache was computed from.
    mutable SharedSegments cached_base_;
    // Moves on every change of the markers or the ratio. A computation stores
    // its result only when the counter has not moved since it read its
    // inputs, so a result built from superseded settings never enters the
    // cache.
    uint64_t change_count_ = 0;
};

}  // namespace rid_uri::path
