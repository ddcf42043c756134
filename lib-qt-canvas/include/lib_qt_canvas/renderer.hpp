#pragma once
// Renderer creation on the canvas window and presentation of frames into it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "lib_qt_canvas/frame.hpp"
#include "lib_qt_canvas/pipelines.hpp"

namespace lib_qt {
class CanvasWindow;
}

namespace lib_qt_canvas {

enum class CanvasBackend : uint8_t {
    OpenGl,
    // Draws nothing and reads back nothing: tests without a display.
    Null,
};

// The window's swap chain with its configuration. It refers to the window,
// so the renderer is dropped before the window.
class CanvasSurface {
  public:
    struct State;
    explicit CanvasSurface(std::unique_ptr<State> state);
    CanvasSurface(CanvasSurface&&) noexcept;
    CanvasSurface& operator=(CanvasSurface&&) noexcept;
    ~CanvasSurface();

    // The size last configured, physical pixels; 1 x 1 before the first frame.
    uint32_t width() const;
    uint32_t height() const;
    bool configured() const;

    State& state() { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

// Declared in this order so that the surface goes before the device.
struct CanvasRenderer {
    CanvasPipelines pipelines;
    CanvasSurface surface;
};

// The renderer of a created (shown) canvas window, or a one-line reason for
// the log. Logs "the canvas draws with <device> (<back end>)" once the
// device exists. GUI thread only.
[[nodiscard]] std::expected<CanvasRenderer, std::string> create_canvas(
    lib_qt::CanvasWindow& window, CanvasBackend backend = CanvasBackend::OpenGl);

// Destroys the canvas devices whose last handle went on another thread and
// that still wait for this one (their own, the GUI thread). The application
// calls it as it shuts down, after its other threads have ended; until
// then the event queue destroys them as they come. How many it destroyed.
size_t destroy_parked_canvas_devices();

// Draws the frame into the window and presents it; false when nothing
// reached the screen (the window hidden, the swap chain out of date, an
// error, a lost device: see CanvasPipelines::device_lost).
bool present_frame(CanvasPipelines& pipelines, CanvasSurface& surface, const CanvasFrame& frame,
                   const ClearColor& clear);

}  // namespace lib_qt_canvas
