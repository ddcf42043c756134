#pragma once
// A main window receiver for the tree tests: records every call and hands
// the tree's clicks, toggles, keys and drags to the tree controller, as the
// window's own receiver does.

#include <cstdint>
#include <memory>
#include <utility>

#include "qt_app.hpp"
#include "velloran_qt/tree_events.hpp"
#include "velloran_ui_app/selection/tree_clicks.hpp"
#include "velloran_ui_app/tree/controller.hpp"

namespace velloran_qt::testing {

class ControllerEvents final : public RecordingEvents {
  public:
    using TreeController = velloran_ui_app::tree::controller::TreeController;

    ControllerEvents(std::shared_ptr<EventRecord> record,
                     std::shared_ptr<TreeController> controller)
        : RecordingEvents(std::move(record)), controller_(std::move(controller)) {}

    void tree_clicked(uint64_t row, bool additive, bool range) override {
        RecordingEvents::tree_clicked(row, additive, range);
        velloran_ui_app::selection::tree_clicked(*controller_, row, additive, range);
    }
    void tree_toggled(uint64_t row) override {
        RecordingEvents::tree_toggled(row);
        velloran_ui_app::selection::tree_toggled(*controller_, row);
    }
    bool tree_key(int key) override {
        RecordingEvents::tree_key(key);
        return events::tree_key(*controller_, key);
    }
    bool tree_drag_start(uint64_t row) override {
        RecordingEvents::tree_drag_start(row);
        return events::tree_drag_start(*controller_, row);
    }
    DropIndicator tree_drag_over(uint64_t row, bool lower_half) override {
        RecordingEvents::tree_drag_over(row, lower_half);
        return events::tree_drag_over(*controller_, row, lower_half);
    }
    void tree_drop(uint64_t row, bool lower_half) override {
        RecordingEvents::tree_drop(row, lower_half);
        events::tree_drop(*controller_, row, lower_half);
    }
    void tree_drag_end() override {
        RecordingEvents::tree_drag_end();
        events::tree_drag_end(*controller_);
    }

  private:
    std::shared_ptr<TreeController> controller_;
};

}  // namespace velloran_qt::testing
