/*
 * Lets a test step a canvas state by hand: UI tasks and flatten jobs land in two plain queues and
 * run when the test drains them. A test fills the project through the helpers, copies it into the
 * state with bind() and calls settle() to carry the work through. The queues have no lock, so
 * posting and draining belong on one thread.
 */
#pragma once
// A canvas state whose UI thread and flattener run only when the test says
// so, bound to a session handle with no server behind it (its lists and
// project record filled by hand) and the tree's selection records.

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "velloran_qt/canvas/state.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_qt::testing {

namespace records = velloran_client::records;

// Corners run counter-clockwise with y upwards: square(10, 5, 20) gives (10, 5), (30, 5), (30,
// 25), (10, 25). edge_arcs gets one default entry per edge, to match the four vertices.
inline records::PolygonDto square(double x, double y, double side) {
    records::PolygonDto polygon;
    polygon.vertices = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
    polygon.edge_arcs.resize(4);
    return polygon;
}

inline records::ToolMoveDto tool_move(std::string type, double x, double y, double z = 0.0) {
    records::ToolMoveDto m;
    m.type = std::move(type);
    m.target = {x, y, z};
    m.positional = true;
    return m;
}

inline records::PathSegmentDto line_segment(double x0, double y0, double x1, double y1) {
    records::PathSegmentDto segment;
    segment.type = "line";
    segment.start = {x0, y0};
    segment.end = {x1, y1};
    return segment;
}

// The state's callbacks capture this object's address, so it must stay in place and outlive their
// use; a copy would still feed the original's queues.
struct CanvasStateFixture {
    std::deque<lib_ui_kit::Task> ui;
    std::deque<velloran_ui_canvas::levels::FlattenJob> jobs;
    // Counts calls of the default frame task; stays 0 when the test passes its own.
    int frames = 0;
    std::vector<std::tuple<bool, bool, uint8_t>> side_views;
    std::shared_ptr<canvas::CanvasState> state;
    // The session's executor discards its tasks, so these records change only when a test changes
    // them.
    canvas::CanvasProject project{
        std::make_shared<velloran_ui_session::handle::SessionHandle>(
            std::make_shared<const velloran_ui_session::handle::SessionCore>(),
            lib_ui_kit::discarding_executor(), std::nullopt, records::ProjectDto{}),
        std::make_shared<lib_ui_kit::Observable<std::vector<std::string>>>(
            std::vector<std::string>{}),
        std::make_shared<lib_ui_kit::Observable<std::vector<std::string>>>(
            std::vector<std::string>{}),
        std::make_shared<lib_ui_kit::Observable<std::optional<std::string>>>(std::nullopt),
        std::make_shared<lib_ui_kit::Observable<std::set<std::string>>>(std::set<std::string>{}),
    };

    explicit CanvasStateFixture(canvas::CanvasFrameTask frame_task = {},
                                canvas::CanvasCallables callables = {}) {
        if (!frame_task)
            frame_task = [this](const std::shared_ptr<canvas::CanvasState>&) { ++frames; };
        if (!callables.side_view)
            callables.side_view = [this](bool two_sided, bool view_back, uint8_t sides) {
                side_views.emplace_back(two_sided, view_back, sides);
            };
        state = canvas::CanvasState::create({
            .callables = std::move(callables),
            .ui_executor = [this](lib_ui_kit::Task task) { ui.push_back(std::move(task)); },
            .frame_task = std::move(frame_task),
            .flatten =
                [this](velloran_ui_canvas::levels::FlattenJob job) {
                    jobs.push_back(std::move(job));
                },
        });
    }

    // Copies the pointers, not the data: a later push or set through them reaches the state, but
    // replacing a pointer in project needs another bind().
    void bind() {
        auto content = state->lock();
        content->project = project;
        content->project_sources_dirty = true;
    }

    // Runs the UI tasks, frames included.
    void run_ui() {
        while (!ui.empty()) {
            auto task = std::move(ui.front());
            ui.pop_front();
            task();
        }
    }
    // Builds every requested level and stores it.
    void settle() {
        // Loops over both queues because each can refill the other: a finished job may post a UI
        // task, and a UI task may request another level.
        while (!jobs.empty() || !ui.empty()) {
            while (!jobs.empty()) {
                auto job = std::move(jobs.front());
                jobs.pop_front();
                job();
            }
            run_ui();
        }
    }

    // Replaces any segments already stored under the id. The path itself comes from add_part, with
    // the same id.
    void cache_path(const std::string& path_id, std::vector<records::PathSegmentDto> segments) {
        std::lock_guard lock(project.session->path_geometry.mutex);
        project.session->path_geometry.map[path_id] = std::move(segments);
    }

    void add_part(const std::string& part_id, const std::vector<std::string>& path_ids) {
        records::PartStateDto part;
        part.part.id = part_id;
        for (const auto& id : path_ids) {
            records::PathDto path;
            path.id = id;
            part.paths.push_back(std::move(path));
        }
        project.session->parts->push(std::move(part));
    }

    // Changes a copy and sets it back whole, so the change goes through the observable's set().
    void set_project(const std::function<void(records::ProjectDto&)>& change) {
        records::ProjectDto record = project.session->project->get();
        change(record);
        project.session->project->set(std::move(record));
    }
};

}  // namespace velloran_qt::testing
