// The highlight refresh over a session handle with no server behind it: its
// part and operation lists filled by hand, the selection records beside it.

#include "velloran_qt/canvas/highlights.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "velloran_qt/canvas/state.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_qt::highlights_test {
namespace {

using namespace velloran_qt::canvas;
namespace records = velloran_client::records;
using velloran_ui_session::handle::SessionHandle;

records::PathModifierDto dogbone(std::vector<records::Vec3> markers) {
    records::PathModifierDto layer;
    layer.corner_markers = std::move(markers);
    return layer;
}

// A path wrapped by the given layers, the first the innermost.
records::PathDto path_with_layers(std::string id, std::vector<records::PathModifierDto> layers) {
    records::PathDto path;
    path.id = id;
    for (auto& layer : layers) {
        records::PathDto wrapped;
        wrapped.id = id;
        wrapped.modifier = std::move(layer);
        wrapped.base = records::Boxed<records::PathDto>(std::move(path));
        path = std::move(wrapped);
    }
    return path;
}

records::OperationDto operation(std::string id, std::optional<std::vector<std::string>> matched) {
    records::OperationDto op;
    op.id = std::move(id);
    if (matched) {
        op.matched_paths.emplace();
        for (auto& path_id : *matched)
            op.matched_paths->push_back({"part", std::move(path_id)});
    }
    return op;
}

struct Fixture {
    std::deque<lib_ui_kit::Task> ui;
    std::deque<levels::FlattenJob> jobs;
    int frames = 0;
    std::shared_ptr<CanvasState> state = CanvasState::create({
        .callables = {},
        .ui_executor = [this](lib_ui_kit::Task task) { ui.push_back(std::move(task)); },
        .frame_task = [this](const std::shared_ptr<CanvasState>&) { ++frames; },
        .flatten = [this](levels::FlattenJob job) { jobs.push_back(std::move(job)); },
    });
    CanvasProject project{
        std::make_shared<SessionHandle>(
            std::make_shared<const velloran_ui_session::handle::SessionCore>(),
            lib_ui_kit::discarding_executor(), std::nullopt, records::ProjectDto{}),
        std::make_shared<lib_ui_kit::Observable<std::vector<std::string>>>(
            std::vector<std::string>{}),
        std::make_shared<lib_ui_kit::Observable<std::vector<std::string>>>(
            std::vector<std::string>{}),
        std::make_shared<lib_ui_kit::Observable<std::optional<std::string>>>(std::nullopt),
        std::make_shared<lib_ui_kit::Observable<std::set<std::string>>>(std::set<std::string>{}),
    };

    Fixture() {
        records::PartStateDto part;
        part.part.id = "part";
        part.paths.push_back(path_with_layers("plain", {}));
        part.paths.push_back(
            path_with_layers("boned", {dogbone({{1, 2, 3}, {4, 5, 6}}), dogbone({{7, 8, 9}})}));
        project.session->parts->push(std::move(part));
        project.session->operations->push(operation("pocket", std::vector<std::string>{"a", "b"}));
        project.session->operations->push(operation("contour", std::vector<std::string>{"c"}));
        project.session->operations->push(operation("drill", std::vector<std::string>{}));
        project.session->operations->push(operation("engrave", std::nullopt));
        state->lock()->project = project;
    }

    void refresh() {
        refresh_canvas_highlights(state);
        while (!ui.empty()) {
            auto task = std::move(ui.front());
            ui.pop_front();
            task();
        }
    }
};

std::vector<CanvasPoint> points(std::initializer_list<CanvasPoint> list) {
    return list;
}

TEST(CanvasHighlights, SelectionsBecomeSetsOfIds) {
    Fixture f;
    f.project.selected_ids->set({"part", "pocket", "part"});
    // Selected twice: its paths once. Drill matches nothing, engrave has no
    // selector, "gone" is no operation of the project.
    f.project.selected_operation_ids->set({"pocket", "drill", "engrave", "pocket", "gone"});
    f.project.hidden_ids->set({"part", "other"});
    f.refresh();
    EXPECT_EQ(f.frames, 1);
    auto content = f.state->lock();
    EXPECT_EQ(content->selected_ids, (std::unordered_set<std::string>{"part", "pocket"}));
    EXPECT_EQ(content->operation_path_ids, (std::unordered_set<std::string>{"a", "b"}));
    EXPECT_EQ(*content->hidden_ids, (std::set<std::string>{"other", "part"}));
    EXPECT_TRUE(content->corner_markers.empty());
}

TEST(CanvasHighlights, ThePointerShowsOneDogboneLayerAndThePathCellShowsThemAll) {
    struct Case {
        std::optional<PointerPath> pointer;
        std::optional<std::string> cell;
        std::vector<CanvasPoint> expected;
    };
    const Case cases[] = {
        // Index 1 of two: only the outer layer.
        {PointerPath{"boned", 1}, std::nullopt, points({{7, 8}})},
        {PointerPath{"boned", 0}, std::nullopt, points({{1, 2}, {4, 5}})},
        {PointerPath{"boned", 2}, std::nullopt, {}},
        // The pointer wins over the cell, even when it shows nothing.
        {PointerPath{"plain", 0}, "boned", {}},
        {PointerPath{"missing", 0}, std::nullopt, {}},
        // No pointer path: every layer of the cell's path, innermost first.
        {std::nullopt, "boned", points({{1, 2}, {4, 5}, {7, 8}})},
        {std::nullopt, "plain", {}},
        {std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.state->lock()->pointer.pointer_path = c.pointer;
        f.project.path_cell->set(c.cell);
        f.refresh();
        EXPECT_EQ(f.state->lock()->corner_markers, c.expected)
            << (c.pointer ? c.pointer->path_id + "/" + std::to_string(c.pointer->layer) : "-")
            << " " << c.cell.value_or("-");
    }
}

TEST(CanvasHighlights, WithoutAProjectEverythingIsCleared) {
    Fixture f;
    f.project.selected_ids->set({"part"});
    f.project.selected_operation_ids->set({"contour"});
    f.project.hidden_ids->set({"part"});
    f.project.path_cell->set("boned");
    f.refresh();
    {
        auto content = f.state->lock();
        ASSERT_FALSE(content->operation_path_ids.empty());
        ASSERT_FALSE(content->corner_markers.empty());
        content->project.reset();
    }
    const auto before = f.state->lock()->hidden_ids;
    f.refresh();
    EXPECT_EQ(f.frames, 2);
    auto content = f.state->lock();
    EXPECT_TRUE(content->selected_ids.empty());
    EXPECT_TRUE(content->operation_path_ids.empty());
    EXPECT_TRUE(content->corner_markers.empty());
    ASSERT_NE(content->hidden_ids, nullptr);
    EXPECT_TRUE(content->hidden_ids->empty());
    // A new snapshot: a frame still holding the old one keeps its copy.
    EXPECT_EQ(*before, (std::set<std::string>{"part"}));
}

TEST(CanvasHighlights, ASelectionChangeRebuildsNoLevel) {
    Fixture f;
    f.state->part_paths->set_source(
        part_path_builder(std::make_shared<const std::vector<CanvasPathEntry>>()), 1.0);
    const uint64_t generation = f.state->part_paths->generation();
    ASSERT_EQ(f.jobs.size(), 3u);
    f.project.selected_ids->set({"part"});
    f.project.selected_operation_ids->set({"pocket"});
    f.project.path_cell->set("boned");
    f.refresh();
    EXPECT_EQ(f.jobs.size(), 3u);
    EXPECT_EQ(f.state->part_paths->generation(), generation);
    EXPECT_FALSE(f.state->lock()->operation_path_ids.empty());
}

}  // namespace
}  // namespace velloran_qt::highlights_test
