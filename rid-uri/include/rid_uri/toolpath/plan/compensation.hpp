#pragma once
// Cutter compensation as a machine runs it: none, the controller offsetting
// the programmed wall (G41/G42 by the tool's radius), or the controller
// adding only the wear offset to a path already offset by the tool radius.

#include <cstdint>

namespace rid_uri::toolpath::plan {

enum class CutterCompensation : uint8_t { Off = 0, Control = 1, Wear = 2 };

}  // namespace rid_uri::toolpath::plan
