/*
 * Converts frames and shape kinds to and from their words, and checks the numbers of a keep-out
 * before building it. The shape words, the values of KeepOutShapeKind and the alternatives of the
 * KeepOutShape variant are tied together by position alone, so a change to the order of one must
 * be made in all three.
 */
#include "rid_uri/project/keep_out.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"

namespace rid_uri::project {

namespace {

constexpr std::array<std::string_view, 3> kShapeWords = {"RECTANGLE", "CIRCLE", "PATH"};

}  // namespace

std::string_view to_string(Frame frame) {
    return frame == Frame::Work ? "WORK" : "MACHINE";
}

// Matches the exact upper-case word: "WORK" is found, "work" gives nothing.
std::optional<Frame> parse_frame(std::string_view word) {
    for (const Frame frame : {Frame::Work, Frame::Machine}) {
        if (to_string(frame) == word) {
            return frame;
        }
    }
    return std::nullopt;
}

std::string_view to_string(KeepOutShapeKind kind) {
    return kShapeWords[static_cast<size_t>(kind)];
}

// The index of the matching word is the enum value itself.
std::optional<KeepOutShapeKind> parse_keep_out_shape_kind(std::string_view word) {
    for (size_t i = 0; i < kShapeWords.size(); ++i) {
        if (kShapeWords[i] == word) {
            return static_cast<KeepOutShapeKind>(i);
        }
    }
    return std::nullopt;
}

KeepOutShapeKind shape_kind(const KeepOutShape& shape) {
    return static_cast<KeepOutShapeKind>(shape.index());
}

// Checks heights, then margin, then shape, and returns the first failure. A path shape has no
// numbers to check here; keep_out_polygon looks its path up later.
CamResult<KeepOut> validate_keep_out(lib_base::Uuid id, std::string name, KeepOutShape shape,
                                     double bottom, double top, double margin, Frame frame) {
    using lib_base::format_plain;
    // Equal heights are refused as well: 5 to 5 has no body.
    if (!(std::isfinite(bottom) && std::isfinite(top) && bottom < top)) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("A keep-out's top must be above its bottom, got {} to {}",
                        format_plain(bottom), format_plain(top))));
    }
    if (bottom < 0.0) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("A keep-out stands on or above the spoilboard, got a bottom of {}",
                        format_plain(bottom))));
    }
    if (!(std::isfinite(margin) && margin >= 0.0)) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("A keep-out's margin cannot be negative, got {}", format_plain(margin))));
    }
    if (const auto* r = std::get_if<KeepOutRectangle>(&shape)) {
        // Corners must come in ascending order, so callers sort them first. The negated form also
        // refuses nan.
        if (!(r->x1 > r->x0 && r->y1 > r->y0)) {
            return std::unexpected(
                CamError::invalid_argument("A keep-out rectangle needs a width and a depth"));
        }
    } else if (const auto* c = std::get_if<KeepOutCircle>(&shape)) {
        if (!(c->radius > 0.0)) {
            return std::unexpected(CamError::invalid_argument("A keep-out circle needs a radius"));
        }
    }
    return KeepOut{id, std::move(name), shape, bottom, top, margin, frame};
}

// Memberwise, defined here once rather than in every includer.
bool operator==(const KeepOutPath&, const KeepOutPath&) = default;
bool operator==(const KeepOut&, const KeepOut&) = default;

}  // namespace rid_uri::project
