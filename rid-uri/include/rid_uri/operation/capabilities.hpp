#pragma once
// The static capabilities of an operation kind: which inputs it needs and on
// which machine kinds ("spindle", "laser", "drag") it runs.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rid_uri::operation {

// The operation kinds, by the snake_case strings the API and project files use.
enum class OperationKind : uint8_t {
    Pocket,
    Facing,
    ClearOutside,
    Contour,
    HelicalContour,
    VCarve,
    Chamfer,
    Engrave,
    Bore,
    Drill,
    SurfaceRoughing,
    SurfaceFinish,
    LaserContour,
    LaserEngrave,
    LaserFill,
    LaserRaster,
    LaserHalftone,
    LaserStippling,
    PinHoles,
    PinCheck,
    Pause,
};

std::string_view to_string(OperationKind kind);
std::optional<OperationKind> parse_operation_kind(std::string_view text);
std::span<const OperationKind> all_operation_kinds();

struct OperationCapabilities {
    bool requires_edge = false;
    bool supports_islands = false;
    bool supports_tabs = false;
    bool supports_selector = false;
    std::vector<std::string> compatible_machines;

    // The three flags as given, supports_selector set; a kind without a
    // selector clears it afterwards.
    OperationCapabilities(bool requires_edge, bool supports_islands, bool supports_tabs,
                          std::span<const std::string_view> machine_kinds);

    // Defaulted in the source, compiled once.

    friend bool operator==(const OperationCapabilities&, const OperationCapabilities&);
};

// What each kind answers. Facing is the pocket kind in facing mode, so a
// pocket asks for OperationKind::Facing while that mode is on.
OperationCapabilities capabilities_of(OperationKind kind);
// An operation group: no flag, "spindle" and "laser".
OperationCapabilities group_capabilities();

}  // namespace rid_uri::operation
