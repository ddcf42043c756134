#pragma once
// Apertures: the standard templates C, R, O and P, aperture macros with their
// expression evaluator, and the 48-gon used for every round shape.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib_gerber/gerber_error.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/vec2.hpp"

namespace lib_gerber {

// Vertices of every round shape: one per 7.5°.
inline constexpr int kCircleVertices = 48;
// Vertex counts of the P template and the macro polygon primitive are capped here.
inline constexpr int64_t kMaxRegularPolygonVertices = 4096;
// Deeper expressions give no value.
inline constexpr int kMaxExpressionDepth = 256;
// Macro variables a body may assign: $1 to this.
inline constexpr uint32_t kMaxMacroVariable = 9999;
// Rings of one moiré primitive; more are not drawn.
inline constexpr int64_t kMaxMoireRings = 100;

struct Aperture {
    // Counter-clockwise shapes about the aperture's origin, in millimetres.
    std::vector<lib_polygon::Polygon> shapes;
    // Width of the round pen that draws lines; 0 draws nothing.
    double width = 0.0;
    // The convex outline a line sweeps in place of the round pen: the
    // rectangle of an R aperture (its hole plays no part in lines). Empty
    // for the round pen.
    std::vector<lib_polygon::Vec2> stroke_outline;
    // Why the reader cannot draw this aperture ("macro primitive 9 is not
    // supported"); its flashes are then skipped and counted. Empty when it
    // draws.
    std::string unsupported;
    // Made by a macro: draws no lines.
    bool from_macro = false;
};

struct ApertureEntry {
    int32_t code = 0;
    Aperture aperture;
};

struct ApertureMacro {
    std::string name;
    // Body statements without their "%", in file order.
    std::vector<std::string> lines;
};

// Reads an AD statement's content. Nothing when the definition is ignored
// (no match, unknown macro, too few parameters, no shape); fails on a code
// beyond 32 bits, an unreadable parameter or a size out of range. The
// standard templates take their optional parameters as the format defines
// them: the hole diameter of C, R, O and P (a round hole through the
// middle of a flash) and the rotation of P (degrees, counter-clockwise).
[[nodiscard]] std::expected<std::optional<ApertureEntry>, GerberError> define_aperture(
    std::string_view content, std::span<const ApertureMacro> macros, double unit_scale);

// The macro's primitives with the given (unscaled) parameters, its variable
// assignments evaluated in order: exposed primitives add to the shape,
// exposure-off ones clear what the earlier ones drew. The shapes are
// counter-clockwise and without holes (a shape with holes is cut into
// pieces). Nothing when no primitive draws; an aperture marked unsupported
// when a line cannot be read or drawn.
[[nodiscard]] std::expected<std::optional<Aperture>, GerberError> instantiate_macro(
    const ApertureMacro& macro, std::span<const double> parameters, double unit_scale);

// Evaluates one macro field: + - x X / with parentheses, unary signs and $n
// variables (0 beyond the parameters). Nothing when the text does not read.
std::optional<double> evaluate_macro_expression(std::string_view text,
                                                std::span<const double> parameters);

// The 48-gon of the circle, vertex i at angle 2πi/48, counter-clockwise.
lib_polygon::Polygon circle_polygon(lib_polygon::Vec2 center, double radius);

// The points turned counter-clockwise about the origin by `degrees`.
std::vector<lib_polygon::Vec2> rotate_points(std::vector<lib_polygon::Vec2> points, double degrees);

}  // namespace lib_gerber
