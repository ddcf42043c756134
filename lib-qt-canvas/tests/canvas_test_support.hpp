#pragma once
// What the renderer's tests share: the application, a created canvas window
// with its renderer, a log capture, frame builders and PNG output.

#include <dlfcn.h>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_base/log.hpp"
#include "lib_qt/application.hpp"
#include "lib_qt/canvas_window.hpp"
#include "lib_qt_canvas/buffer.hpp"
#include "lib_qt_canvas/frame.hpp"
#include "lib_qt_canvas/readback.hpp"
#include "lib_qt_canvas/renderer.hpp"

namespace lib_qt_canvas::testing {

struct Logged {
    lib_base::log::Level level;
    std::string target;
    std::string message;
};

class CaptureSink final : public lib_base::log::Sink {
  public:
    bool enabled(lib_base::log::Level, std::string_view) const override { return true; }
    void write(const lib_base::log::Record& record) override {
        std::lock_guard lock(mutex_);
        records_.push_back({record.level, std::string(record.target), std::string(record.message)});
    }
    std::vector<Logged> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }
    size_t count_starting(std::string_view prefix) const {
        size_t n = 0;
        for (const auto& record : records())
            if (record.message.starts_with(prefix))
                ++n;
        return n;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Logged> records_;
};

// Colour words: red in the lowest byte.
constexpr uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return uint32_t{r} | (uint32_t{g} << 8) | (uint32_t{b} << 16) | (uint32_t{a} << 24);
}

struct Pixel {
    int r;
    int g;
    int b;
    int a;
    bool operator==(const Pixel&) const = default;
};

inline Pixel pixel_at(const ReadbackImage& image, int x, int y) {
    const auto at = (static_cast<size_t>(y) * image.width + static_cast<size_t>(x)) * 4;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

inline bool near(Pixel p, Pixel q, int tolerance = 2) {
    return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance &&
           std::abs(p.b - q.b) <= tolerance && std::abs(p.a - q.a) <= tolerance;
}

inline std::ostream& operator<<(std::ostream& out, Pixel p) {
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

inline QImage to_qimage(const ReadbackImage& image) {
    QImage out(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
               static_cast<qsizetype>(image.width) * 4, QImage::Format_RGBA8888);
    return out.copy();
}

// How long a test waits for the display to act on a window (shown, hidden,
// resized): generous, since a parallel run under the sanitizers can stall
// the X server and the test for seconds (QTest's default gives up after
// five).
constexpr int kWindowWaitMs = 60'000;

// Into the test's output folder for a reviewer.
inline void save_png(const ReadbackImage& image, const std::string& name) {
    const char* output = std::getenv("VELLORAN_TEST_OUTPUT");
    if (output == nullptr)
        return;
    const std::filesystem::path folder(output);
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(to_qimage(image).save(QString::fromStdString((folder / name).string()), "PNG"));
}

// A frame of `width` x `height` pixels at ratio 1, world origin at the
// bottom-left corner, zoom 1.
inline CanvasFrame frame_of(uint32_t width, uint32_t height) {
    CanvasFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pixel_width = width;
    frame.pixel_height = height;
    frame.zoom = 1;
    frame.pan_x = 0;
    frame.pan_y = height;
    return frame;
}

// Two screen-space triangles over the rectangle.
inline void push_rect(std::vector<OverlayVertex>& out, float x0, float y0, float x1, float y1,
                      float r, float g, float b, float a = 1) {
    const OverlayVertex corners[] = {{x0, y0, r, g, b, a}, {x1, y0, r, g, b, a},
                                     {x1, y1, r, g, b, a}, {x0, y0, r, g, b, a},
                                     {x1, y1, r, g, b, a}, {x0, y1, r, g, b, a}};
    out.insert(out.end(), std::begin(corners), std::end(corners));
}

// Mesa's software driver is unloaded when the last OpenGL context goes, and
// LeakSanitizer then cannot name the library behind the allocations it
// leaves (its thread pools, ICU's caches): kept loaded, they match the
// suppressions by library name.
inline void keep_gl_driver_loaded() {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libicuuc.so.72"})
        if (void* handle = dlopen(path, RTLD_NOW | RTLD_NODELETE | RTLD_NOLOAD))
            dlclose(handle);
        else if (void* loaded = dlopen(path, RTLD_NOW | RTLD_NODELETE))
            dlclose(loaded);
}

// The application on the platform the environment names (xcb under Xvfb)
// or on `platform`, a created canvas window and its renderer, torn down in
// that order's reverse.
struct Canvas {
    Canvas(const std::string& platform, CanvasBackend backend, QSurface::SurfaceType surface) {
        if (backend == CanvasBackend::OpenGl)
            keep_gl_driver_loaded();
        sink = std::make_shared<CaptureSink>();
        lib_base::log::set_sink(sink, lib_base::log::Level::Trace);
        lib_qt::start_application("velloran-lib-qt-canvas-test", "", "", platform);
        window = std::make_unique<lib_qt::CanvasWindow>(lib_qt::CanvasCallbacks{}, surface);
        window->resize(160, 120);
        window->create();
        auto made = create_canvas(*window, backend);
        EXPECT_TRUE(made.has_value()) << made.error();
        if (made)
            renderer = std::make_unique<CanvasRenderer>(std::move(*made));
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas() {
        renderer.reset();
        window.reset();
        lib_qt::shutdown_application();
        lib_base::log::set_sink(nullptr, lib_base::log::Level::Info);
    }

    // Uploads the bytes as a buffer of `count` elements; fails the test
    // when the upload yields nothing.
    std::shared_ptr<const CanvasBuffer> upload(const std::vector<uint8_t>& bytes, uint64_t count) {
        auto buffer = upload_canvas_buffer(renderer->pipelines.device(), bytes, count);
        EXPECT_TRUE(buffer.has_value());
        return buffer ? std::make_shared<const CanvasBuffer>(std::move(*buffer)) : nullptr;
    }

    // Draws the frame off screen and reads it back.
    ReadbackImage render(const CanvasFrame& frame, const ClearColor& clear) {
        auto& pipelines = renderer->pipelines;
        const auto target = create_canvas_target(pipelines, frame.pixel_width, frame.pixel_height);
        encode_canvas_frame(pipelines, frame, clear, target);
        auto image = readback_frame(*pipelines.device(), target);
        EXPECT_TRUE(image.has_value());
        return image ? std::move(*image) : ReadbackImage{};
    }

    std::shared_ptr<CaptureSink> sink;
    std::unique_ptr<lib_qt::CanvasWindow> window;
    std::unique_ptr<CanvasRenderer> renderer;
};

// One canvas per test.
class CanvasFixture : public ::testing::Test {
  protected:
    void start(const std::string& platform, CanvasBackend backend,
               QSurface::SurfaceType surface = QSurface::OpenGLSurface) {
        canvas = std::make_unique<Canvas>(platform, backend, surface);
        ASSERT_NE(canvas->renderer, nullptr);
        sink = canvas->sink;
        window = canvas->window.get();
        renderer = canvas->renderer.get();
    }
    void TearDown() override { canvas.reset(); }
    CanvasPipelines& pipelines() { return renderer->pipelines; }
    std::shared_ptr<const CanvasBuffer> upload(const std::vector<uint8_t>& bytes, uint64_t count) {
        return canvas->upload(bytes, count);
    }
    ReadbackImage render(const CanvasFrame& frame, const ClearColor& clear) {
        return canvas->render(frame, clear);
    }

    std::unique_ptr<Canvas> canvas;
    std::shared_ptr<CaptureSink> sink;
    lib_qt::CanvasWindow* window = nullptr;
    CanvasRenderer* renderer = nullptr;
};

}  // namespace lib_qt_canvas::testing
