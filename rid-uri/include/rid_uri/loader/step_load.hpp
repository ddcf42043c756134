#pragma once
// A STEP (ISO 10303-21) file read into one part for 2.5-D machining: the
// boundaries of the solids' planar faces as closed paths in world X and Y,
// each tagged with its face's Z level and role, grouped into one path group
// per level, the highest first.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/part/part.hpp"

namespace rid_uri::loader {

// Which planar faces feed the import.
enum class StepContourMode : uint8_t {
    // Flats facing up or down.
    HorizontalFlatsByZ = 0,
    // Every planar face, walls included.
    AllPlanarFaces = 1,
    // The part's outline seen from above: the outer boundary of every
    // face's plan united, with the openings through it.
    OutlineOnly = 2,
};

// "HORIZONTAL_FLATS_BY_Z", "ALL_PLANAR_FACES", "OUTLINE_ONLY".
std::string_view to_string(StepContourMode mode);
// Exactly one of the three names, case and all; nothing otherwise.
std::optional<StepContourMode> parse_step_contour_mode(std::string_view text);

// A face belongs to one level when the Z of its plane's origin rounds to
// the same multiple of this (mm).
inline constexpr double kStepLevelResolution = 0.000001;
// The most bytes a STEP file may hold (see the import budgets in the
// module's README).
inline constexpr std::uint64_t kMaxStepFileBytes = std::uint64_t{256} << 20;
// A flat's normal has a Z component above this (in magnitude).
inline constexpr double kStepFlatNormalZ = 0.999;
// How far (mm) the outline may stray from the part's faces that are not
// flats: they are meshed within this to be seen from above.
inline constexpr double kStepOutlineChord = 0.01;
// The most triangles the faces of one outline may be meshed into.
inline constexpr std::uint64_t kStepOutlineMaxTriangles = std::uint64_t{1} << 22;

// One part named `part_name`, or by import_name_from_path without one: for
// each solid in id order and each face of its shell in order, the planar
// faces the mode keeps, each as
// its outer boundary ("outer") and its holes ("hole"); for OutlineOnly the
// outline of the solids where the assembly places them, one level at the
// part's top. Moved to the origin as one unless `preserve_position`; one
// group "z=<level>" per level, highest first. A read failure is returned
// as it is; every failure of the reader or of the paths is Load "Failed to
// parse STEP file '<name>': " and its text. Solids without a kept face give
// a part without paths. What the user must know of the result (an outline
// the part overhangs) is added to `warnings` when given.
[[nodiscard]] CamResult<std::vector<std::shared_ptr<part::Part>>> load_step_part(
    StepContourMode mode, const std::filesystem::path& path, bool preserve_position,
    const std::optional<std::string>& part_name = std::nullopt,
    std::vector<std::string>* warnings = nullptr);

}  // namespace rid_uri::loader
