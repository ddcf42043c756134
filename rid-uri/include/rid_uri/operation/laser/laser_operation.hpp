#pragma once
// The views the laser kinds offer beside their Operation view: every laser
// kind answers OperationNode::as_laser, the three picture kinds also
// as_image_laser.

#include <cstdint>
#include <optional>

#include "rid_uri/operation/laser/engraving_image.hpp"

namespace rid_uri::operation {

class LaserOperation {
  public:
    virtual ~LaserOperation() = default;

    // The S value (0 to 1000 in use) the kind burns with; the picture kinds
    // burn their darkest pixels with it.
    virtual int32_t power() const = 0;
};

class ImageLaserOperation : public LaserOperation {
  public:
    // A deep copy of the attached picture, taken under the settings lock;
    // none when no picture is attached.
    virtual std::optional<EngravingImage> image() const = 0;
    // Whether a picture is attached; a kind may answer without the copy.
    virtual bool has_image() const { return image().has_value(); }
    // Dots per millimetre, read under the settings lock.
    virtual double dpmm() const = 0;
};

}  // namespace rid_uri::operation
