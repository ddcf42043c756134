#pragma once
// The drawing half of a renderer: the six pipelines with the view uniform,
// the slot of the label glyph atlas and the cached multisampled targets.
// GUI thread only; one user at a time (the canvas state's lock).

#include <cstdint>
#include <memory>
#include <span>

#include "lib_qt_canvas/buffer.hpp"

namespace lib_qt_canvas {

// A texture with its sampler, bound together with the view uniform: what an
// image or the glyph atlas draws with.
struct CanvasBindGroup;

enum class TexelFormat : uint8_t {
    Rgba8,  // red, green, blue, alpha bytes
    R8,     // one coverage byte
};

enum class TexelFilter : uint8_t {
    Linear,   // blends neighbouring texels (glyph coverage)
    Nearest,  // each texel a sharp square (surface pictures)
};

class CanvasPipelines {
  public:
    struct State;
    explicit CanvasPipelines(std::unique_ptr<State> state);
    CanvasPipelines(CanvasPipelines&&) noexcept;
    CanvasPipelines& operator=(CanvasPipelines&&) noexcept;
    ~CanvasPipelines();

    const std::shared_ptr<CanvasDevice>& device() const;
    // Replaces (and releases) the glyph atlas's bind group; glyphs are drawn
    // only while one is set.
    void set_glyph_bind_group(std::shared_ptr<CanvasBindGroup> group);
    // True once the device is lost: the renderer is dropped and made again.
    bool device_lost() const;

    State& state() { return *state_; }
    const State& state() const { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

// A texture of `width` x `height` texels (rows top first, tightly packed)
// with a clamping sampler of the given filter, bound on the image layout.
// Nothing when the size is 0 or the bytes are fewer than the size needs.
[[nodiscard]] std::shared_ptr<CanvasBindGroup> create_canvas_bind_group(
    CanvasPipelines& pipelines, TexelFormat format, uint32_t width, uint32_t height,
    std::span<const uint8_t> texels, TexelFilter filter = TexelFilter::Linear);

}  // namespace lib_qt_canvas
