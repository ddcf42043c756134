#pragma once
// What only the window holds when a bug report starts, taken on the GUI
// thread just before the gathering thread starts: the selection, the
// canvas's and the windows' pictures, the handles the gathering asks
// through, the data folder and the crash reports offered with the report.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velloran_client/rest/client.hpp"
#include "velloran_ui_app/context/context.hpp"
#include "velloran_ui_app/selection/selection.hpp"
#include "velloran_ui_app/services/tabs.hpp"
#include "velloran_ui_app/view.hpp"

namespace velloran_ui_app::bug_report {

struct ReportSnapshot {
    std::filesystem::path data_dir;
    // One picture per visible top-level window, as the view gave them.
    std::vector<view::WindowCapture> window_pictures;
    std::vector<std::filesystem::path> crash_reports;
    // The canvas frame as PNG bytes.
    std::optional<std::string> canvas_png;
    // "part", "operations", "paths", "group", in that order.
    nlohmann::ordered_json selection = nlohmann::ordered_json::object();
    std::shared_ptr<const velloran_client::rest::ApiClient> client;
    std::shared_ptr<services::tabs::SessionHandle> session;
};

// Where a snapshot reads the window's state; every member may be empty.
struct SnapshotSources {
    std::shared_ptr<context::AppContext> app;
    std::shared_ptr<view::ViewSlot> view;
    std::shared_ptr<services::tabs::ActiveSessionSlot> active;
    std::shared_ptr<selection::SelectionSlot> selection;
};

// The selection record of the active project's cells; all four keys are
// there also when nothing (or no project) is selected.
nlohmann::ordered_json selection_record(const std::optional<selection::Selection>& selection);

// A PNG file (colour type 6, depth 8, zlib level 6, adaptive filters) of
// an RGBA image; none when a side is 0 or the buffer is not width × height
// × 4 bytes.
std::optional<std::string> encode_rgba_png(const view::ReportScreenshot& image);

// GUI thread only: the rendering report first, then the window pictures.
// Never fails; a missing piece is left empty.
ReportSnapshot take_report_snapshot(const SnapshotSources& sources,
                                    std::vector<std::filesystem::path> crash_reports);

}  // namespace velloran_ui_app::bug_report
