// A steady canvas frame of a large project (10,000 paths of 10 segments,
// their levels built and uploaded) against uploading the same line pieces
// once, on QRhi's Null back end under Qt's offscreen platform. A steady
// frame rebuilds only the chrome and the labels, so it should cost no more
// than the one upload its levels needed.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSurface>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lib_qt/application.hpp"
#include "lib_qt/canvas_window.hpp"
#include "lib_qt_canvas/buffer.hpp"
#include "lib_qt_canvas/renderer.hpp"
#include "velloran_qt/canvas/frame.hpp"
#include "velloran_qt/canvas/project_layers.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_ui_session/handle.hpp"

namespace {

using namespace velloran_qt::canvas;
namespace lqc = lib_qt_canvas;
namespace records = velloran_client::records;

constexpr int kPaths = 10'000;
constexpr int kSegmentsPerPath = 10;

struct Bench {
    std::unique_ptr<lib_qt::CanvasWindow> window;
    std::deque<lib_ui_kit::Task> ui;
    std::deque<levels::FlattenJob> jobs;
    std::shared_ptr<CanvasState> state;
    std::vector<uint8_t> piece_bytes;

    Bench() {
        lib_qt::start_application("velloran-qt-bench", "", "", "offscreen");
        window = std::make_unique<lib_qt::CanvasWindow>(lib_qt::CanvasCallbacks{},
                                                        QSurface::RasterSurface);
        window->resize(800, 600);
        // Shown and exposed, so that every frame is presented.
        window->show();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        CanvasCallables callables;
        callables.canvas_window = [this] { return window.get(); };
        callables.create_renderer = [](lib_qt::CanvasWindow& w) {
            return lqc::create_canvas(w, lqc::CanvasBackend::Null);
        };
        callables.glyph_rasteriser = [](double ratio) { return lib_qt::build_glyph_atlas(ratio); };
        state = CanvasState::create({
            .callables = std::move(callables),
            .ui_executor = [this](lib_ui_kit::Task task) { ui.push_back(std::move(task)); },
            .frame_task = render_canvas_frame,
            .flatten = [this](levels::FlattenJob job) { jobs.push_back(std::move(job)); },
        });
        bind_project();
        {
            auto content = state->lock();
            content->view.width = 800;
            content->view.height = 600;
            content->view.pixel_ratio = 1.0;
            content->view.window_usable = true;
            content->view.zoom = 0.5;
            content->view.pan_x = 50;
            content->view.pan_y = 550;
        }
        // The first frame makes the renderer; the levels are built and
        // uploaded as they are stored.
        request_canvas_repaint(state);
        settle();
        refresh_canvas_sources(state);
        settle();
        frame();
        settle();
    }

    void bind_project() {
        auto session = std::make_shared<velloran_ui_session::handle::SessionHandle>(
            std::make_shared<const velloran_ui_session::handle::SessionCore>(),
            lib_ui_kit::discarding_executor(), std::nullopt, records::ProjectDto{});
        records::ProjectDto project;
        project.stock = {1000, 1000, 20};
        session->project->set(project);
        for (int p = 0; p < kPaths; ++p) {
            records::PartStateDto part;
            part.part.id = "part-" + std::to_string(p);
            records::PathDto path;
            path.id = "path-" + std::to_string(p);
            part.paths.push_back(path);
            std::vector<records::PathSegmentDto> segments;
            const double x = (p % 100) * 10.0;
            const double y = (p / 100) * 10.0;
            for (int s = 0; s < kSegmentsPerPath; ++s) {
                records::PathSegmentDto segment;
                segment.type = "line";
                segment.start = {x + s * 0.8, y, 0};
                segment.end = {x + (s + 1) * 0.8, y + (s % 2) * 0.5, 0};
                segments.push_back(segment);
                lqc::push_line_piece(piece_bytes, {float(segment.start.x), float(segment.start.y)},
                                     {float(segment.end.x), float(segment.end.y)}, kPartPathColour,
                                     kPartPathWidth);
            }
            {
                std::lock_guard lock(session->path_geometry.mutex);
                session->path_geometry.map[path.id] = std::move(segments);
            }
            session->parts->push(std::move(part));
        }
        CanvasProject bound;
        bound.session = session;
        bound.hidden_ids = std::make_shared<lib_ui_kit::Observable<std::set<std::string>>>(
            std::set<std::string>{});
        auto content = state->lock();
        content->project = bound;
        content->project_sources_dirty = true;
    }

    void settle() {
        while (!jobs.empty() || !ui.empty()) {
            while (!jobs.empty()) {
                auto job = std::move(jobs.front());
                jobs.pop_front();
                job();
            }
            while (!ui.empty()) {
                auto task = std::move(ui.front());
                ui.pop_front();
                task();
            }
        }
    }

    void frame() { render_canvas_frame(state); }

    std::shared_ptr<lqc::CanvasDevice> device() { return state->lock()->renderer->device(); }
};

Bench& bench() {
    static Bench* instance = new Bench();
    return *instance;
}

void BM_SteadyFrame(benchmark::State& s) {
    Bench& b = bench();
    for (auto _ : s) {
        b.frame();
    }
    // Nothing was rebuilt (no level job was asked for) and every frame
    // reached the window.
    if (!b.jobs.empty()) {
        s.SkipWithError("a steady frame asked for a level");
    }
    const auto& stats = b.state->lock()->stats;
    if (!stats.window_start) {
        s.SkipWithError("no frame was presented");
    }
    s.counters["segments"] = double(kPaths) * kSegmentsPerPath;
}
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMicrosecond);

// The upload and the submission that carries it to the device: an empty
// frame into a one-pixel target (without it the queued copies pile up).
void BM_UploadLinePiecesOnce(benchmark::State& s) {
    Bench& b = bench();
    const auto device = b.device();
    const auto pipelines = b.state->lock()->renderer;
    const lqc::CanvasTexture target = lqc::create_canvas_target(*pipelines, 1, 1);
    lqc::CanvasFrame empty;
    empty.width = 1;
    empty.height = 1;
    empty.pixel_width = 1;
    empty.pixel_height = 1;
    const uint64_t pieces = b.piece_bytes.size() / 24;
    for (auto _ : s) {
        auto buffer = lqc::upload_canvas_buffer(device, b.piece_bytes, pieces);
        benchmark::DoNotOptimize(buffer);
        lqc::encode_canvas_frame(*pipelines, empty, {}, target);
    }
    s.counters["segments"] = double(pieces);
}
BENCHMARK(BM_UploadLinePiecesOnce)->Unit(benchmark::kMicrosecond);

}  // namespace
