#pragma once
// The laser stippling: a grey picture rendered as dots scattered with a
// density that follows its darkness, evened out by relaxation, burnt
// nearest first, each one pulse that lasts longer where the picture is
// darker.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rid_uri/operation/capabilities.hpp"
#include "rid_uri/operation/laser/image_laser.hpp"

namespace rid_uri::operation {

// Scattering gives up after this many candidates per pixel and dot.
inline constexpr double kStippleCandidatesPerItem = 64.0;
// Relaxation samples the picture at most this often (2^36).
inline constexpr double kMaxRelaxationSamples = 68719476736.0;

// The 48-bit linear congruential generator of POSIX drand48.
class Drand48 {
  public:
    explicit Drand48(uint64_t seed);
    // The top `bits` bits of the next state.
    uint64_t next(int bits);
    // 53 random bits in [0, 1).
    double next_double();
    // 24 random bits in [0, 1).
    float next_float();

  private:
    uint64_t state_;
};

class LaserStipplingOperation final : public LaserImageKind {
  public:
    // No picture, 10 dots per mm, 30 relaxation iterations, power 255,
    // pulses of 5 to 40 ms, seed kNewStipplingSeed.
    static std::shared_ptr<LaserStipplingOperation> create(Uuid id, std::string name);
    static constexpr OperationKind kind() { return OperationKind::LaserStippling; }

    std::string fmt() const override;
    SharedNode duplicate() const override;
    OperationSettings* settings() const override { return &settings_; }
    OperationCapabilities capabilities() const override { return capabilities_of(kind()); }
    // hFeedRate, power, dpmm.
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    // startDepth, relaxationIterations, minPulseMs, maxPulseMs.
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return settings_.extra_descriptors();
    }
    // One pulse group, the dots nearest first, none nearer another than the
    // laser's spot (such dots are merged, their pulses added); none for a
    // white picture.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;
    int32_t power() const override { return settings_.settings().power; }
    std::optional<int32_t> laser_power() const override { return power(); }
    bool group_flag() const override { return true; }

    StipplingSettings stippling_settings() const { return settings_.settings(); }
    void set_seed(uint64_t seed) { settings_.set_seed(seed); }

  private:
    LaserStipplingOperation(Uuid id, std::string name)
        : LaserImageKind(id, std::move(name)), settings_(core_.events()) {}

    SharedEngravingImage shared_image() const override { return settings_.settings().image; }
    double own_dpmm() const override { return settings_.settings().dpmm; }
    SharedEngravingImage swap_image(SharedEngravingImage image) override {
        return settings_.set_image(std::move(image));
    }
    // The beam's width at the surface; 0 without a tool.
    double spot_width() const;
    // The lightest pulse at least 1 ms, the darkest no shorter.
    void own_checks(std::vector<check::ValidationIssue>& out) const override;

    mutable LaserStipplingSettings settings_;
};

}  // namespace rid_uri::operation
