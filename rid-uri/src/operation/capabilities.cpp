/*
 * Holds the fixed facts about each operation kind: its text name, and what it needs, supports and
 * can run on. One table drives the conversions in both directions and the list of all kinds, so
 * those stay in step. The capabilities come from a separate switch, so a new kind has to be added
 * in both places. All the data is constant, with no state to set up or share.
 */
#include "rid_uri/operation/capabilities.hpp"

#include <array>

namespace rid_uri::operation {
namespace {

struct KindEntry {
    OperationKind kind;
    std::string_view text;
};

// The size is written out, so it must grow with the list. Too many entries fail to compile, but
// too few leave zeroed entries with an empty text, which would then match an empty string when
// parsing. Texts must be unique, because the first match wins.
constexpr std::array<KindEntry, 21> kKinds = {{
    {OperationKind::Pocket, "pocket"},
    {OperationKind::Facing, "facing"},
    {OperationKind::ClearOutside, "clear_outside"},
    {OperationKind::Contour, "contour"},
    {OperationKind::HelicalContour, "helical_contour"},
    {OperationKind::VCarve, "vcarve"},
    {OperationKind::Chamfer, "chamfer"},
    {OperationKind::Engrave, "engrave"},
    {OperationKind::Bore, "bore"},
    {OperationKind::Drill, "drill"},
    {OperationKind::SurfaceRoughing, "surface_roughing"},
    {OperationKind::SurfaceFinish, "surface_finish"},
    {OperationKind::LaserContour, "laser_contour"},
    {OperationKind::LaserEngrave, "laser_engrave"},
    {OperationKind::LaserFill, "laser_fill"},
    {OperationKind::LaserRaster, "laser_raster"},
    {OperationKind::LaserHalftone, "laser_halftone"},
    {OperationKind::LaserStippling, "laser_stippling"},
    {OperationKind::PinHoles, "pin_holes"},
    {OperationKind::PinCheck, "pin_check"},
    {OperationKind::Pause, "pause"},
}};

// Derived from the table at compile time, so the list has the same kinds in the same order and
// needs no upkeep beyond its size.
constexpr std::array<OperationKind, 21> kAllKinds = [] {
    std::array<OperationKind, 21> out{};
    for (size_t i = 0; i < kKinds.size(); ++i) {
        out[i] = kKinds[i].kind;
    }
    return out;
}();

constexpr std::array<std::string_view, 1> kSpindle = {"spindle"};
constexpr std::array<std::string_view, 1> kLaser = {"laser"};
// This and the next array differ only in order. The constructor copies the names front to back.
constexpr std::array<std::string_view, 2> kSpindleLaser = {"spindle", "laser"};
constexpr std::array<std::string_view, 2> kLaserSpindle = {"laser", "spindle"};
constexpr std::array<std::string_view, 3> kAllMachines = {"spindle", "laser", "drag"};

// Needed because the constructor turns selector support on; the kinds that lack it switch it off
// through this helper. It works on its own copy.
OperationCapabilities without_selector(OperationCapabilities caps) {
    caps.supports_selector = false;
    return caps;
}

}  // namespace

// The view points at a string literal, so it stays valid for the whole program. A value that is
// not in the table gives "?", which does not parse back to a kind.
std::string_view to_string(OperationKind kind) {
    for (const KindEntry& e : kKinds) {
        if (e.kind == kind) {
            return e.text;
        }
    }
    return "?";
}

// The match is exact, including case: "vcarve" is found, while "VCarve" gives an empty result.
std::optional<OperationKind> parse_operation_kind(std::string_view text) {
    for (const KindEntry& e : kKinds) {
        if (e.text == text) {
            return e.kind;
        }
    }
    return std::nullopt;
}

// The span refers to a constant with static lifetime, so callers may keep it.
std::span<const OperationKind> all_operation_kinds() {
    return kAllKinds;
}

// The three flags are neighbouring bools, so a swapped pair in a call still compiles; the order is
// edge, islands, tabs.
OperationCapabilities::OperationCapabilities(bool requires_edge, bool supports_islands,
                                             bool supports_tabs,
                                             std::span<const std::string_view> machine_kinds)
    : requires_edge(requires_edge),
      supports_islands(supports_islands),
      supports_tabs(supports_tabs),
      supports_selector(true),
      compatible_machines(machine_kinds.begin(), machine_kinds.end()) {}

// The switch has no default, so a compiler can warn when a new kind is not handled. As an example
// of reading the rows, Contour needs an edge, supports islands and tabs, and runs on a spindle
// only.
OperationCapabilities capabilities_of(OperationKind kind) {
    switch (kind) {
        case OperationKind::SurfaceFinish:
        case OperationKind::SurfaceRoughing:
        case OperationKind::VCarve:
        case OperationKind::Pocket:
        case OperationKind::ClearOutside:
            return OperationCapabilities(true, true, false, kSpindle);
        case OperationKind::Facing:
            return OperationCapabilities(false, false, false, kSpindle);
        case OperationKind::Contour:
        case OperationKind::HelicalContour:
            return OperationCapabilities(true, true, true, kSpindle);
        case OperationKind::Bore:
        case OperationKind::Drill:
        case OperationKind::Engrave:
        case OperationKind::Chamfer:
            return OperationCapabilities(true, false, false, kSpindle);
        case OperationKind::LaserFill:
            return OperationCapabilities(true, true, false, kLaser);
        case OperationKind::LaserEngrave:
            return OperationCapabilities(true, false, false, kLaser);
        case OperationKind::LaserContour:
            return OperationCapabilities(true, true, true, kLaser);
        case OperationKind::LaserRaster:
        case OperationKind::LaserHalftone:
        case OperationKind::LaserStippling:
            return OperationCapabilities(false, false, false, kLaser);
        case OperationKind::PinHoles:
            return without_selector(OperationCapabilities(false, false, false, kSpindleLaser));
        case OperationKind::PinCheck:
            return without_selector(OperationCapabilities(false, false, false, kLaserSpindle));
        case OperationKind::Pause:
            return without_selector(OperationCapabilities(false, false, false, kAllMachines));
    }
    // Reached only by a value that matches no case; it supports nothing and lists no machine.
    return without_selector(OperationCapabilities(false, false, false, {}));
}

// Groups are not an OperationKind, so they have their own function instead of a case in the
// switch.
OperationCapabilities group_capabilities() {
    return without_selector(OperationCapabilities(false, false, false, kSpindleLaser));
}

// Memberwise, defined here once rather than in every includer.
bool operator==(const OperationCapabilities&, const OperationCapabilities&) = default;

}  // namespace rid_uri::operation
