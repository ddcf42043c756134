#pragma once
// Keep-outs: places no move may enter (clamps, vise jaws, a tool setter).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"

namespace rid_uri::project {

// The frame a position is measured in: from the work zero or the machine zero.
enum class Frame : uint8_t { Work = 0, Machine = 1 };
std::string_view to_string(Frame frame);  // "WORK", "MACHINE"
std::optional<Frame> parse_frame(std::string_view word);

struct KeepOutRectangle {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    friend bool operator==(const KeepOutRectangle&, const KeepOutRectangle&) = default;
};
struct KeepOutCircle {
    double x0 = 0.0, y0 = 0.0;  // centre
    double radius = 0.0;
    friend bool operator==(const KeepOutCircle&, const KeepOutCircle&) = default;
};
// The inside of a closed path of the project.
struct KeepOutPath {
    lib_base::Uuid path_id;
    // Defaulted in the source, compiled once.
    friend bool operator==(const KeepOutPath&, const KeepOutPath&);
};
using KeepOutShape = std::variant<KeepOutRectangle, KeepOutCircle, KeepOutPath>;

// The kinds of shape, in the order of the variant's alternatives.
enum class KeepOutShapeKind : uint8_t { Rectangle = 0, Circle = 1, Path = 2 };
std::string_view to_string(KeepOutShapeKind kind);  // "RECTANGLE", "CIRCLE", "PATH"
std::optional<KeepOutShapeKind> parse_keep_out_shape_kind(std::string_view word);
KeepOutShapeKind shape_kind(const KeepOutShape& shape);

struct KeepOut {
    lib_base::Uuid id;
    std::string name;
    KeepOutShape shape;
    double bottom = 0.0;  // above the spoilboard, mm
    double top = 0.0;
    double margin = 0.0;  // grown all round, mm
    Frame frame = Frame::Work;
    // Defaulted in the source, compiled once.
    friend bool operator==(const KeepOut&, const KeepOut&);
};

// The only way to make a KeepOut: the height range, the margin and the
// outline are checked, the first failure winning.
[[nodiscard]] CamResult<KeepOut> validate_keep_out(lib_base::Uuid id, std::string name,
                                                   KeepOutShape shape, double bottom, double top,
                                                   double margin, Frame frame);

}  // namespace rid_uri::project
