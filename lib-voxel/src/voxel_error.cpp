/*
 * Turns a voxel error into message text: the code selects the sentence, and the fields that belong
 * to that code supply its numbers. Real values pass through one helper that applies the optional
 * precision, while whole numbers are printed in full.
 */
#include "lib_voxel/voxel_error.hpp"

#include <cmath>

#include <fmt/core.h>

#include "lib_base/number_text.hpp"

namespace lib_voxel {
namespace {

std::string real_text(double v, std::optional<int> precision) {
    // Infinity and NaN ignore the precision and take the plain form, as does a call without one.
    if (!precision || !std::isfinite(v)) {
        return lib_base::format_plain(v);
    }
    // The precision is the number of decimals, and a negative one counts as 0: 2.7 becomes 2.70
    // with precision 2 and 3 with precision -1.
    return fmt::format("{:.{}f}", v, *precision < 0 ? 0 : *precision);
}

}  // namespace

std::string VoxelError::to_string(std::optional<int> precision) const {
    switch (code) {
        case Code::InvertedBounds:
            return "inverted bounds: max must be >= min";
        case Code::ChunkShift:
            return "chunkSizeShift must be 1-10, got: " + std::to_string(first);
        case Code::ShiftRange:
            return "shift range must be within 1-10, got: " + std::to_string(first) + "-" +
                   std::to_string(second);
        case Code::Iterations:
            return "iterations must be >= 1, got: 0";
        case Code::NoVolumes:
            return "at least one volume is required";
        case Code::Radius:
            return "radius must be positive, got: " + real_text(value, precision);
        case Code::TaperHalfAngle:
            return "taperHalfAngle must be in [0, pi/2), got: " + real_text(value, precision);
        case Code::MaxDepth:
            return "maxDepth must be positive, got: " + real_text(value, precision);
        case Code::Resolution:
            return "resolution must be positive, got: " + real_text(value, precision);
        case Code::TooManyVoxels:
            return "stock grid too large: it would hold " + std::to_string(count) +
                   " voxels, more than the limit of " + std::to_string(limit) +
                   "; use a coarser resolution or a smaller stock";
        case Code::TooManyChunks:
            return "stock grid too large: it would hold " + std::to_string(count) +
                   " chunks, more than the limit of " + std::to_string(limit) +
                   "; use a coarser resolution or a smaller stock";
    }
    // Reached only when code holds none of the values above. With no default label, compilers can
    // warn when an enumerator lacks its case.
    return "unknown voxel error";
}

}  // namespace lib_voxel
