#pragma once
// Fixtures of the wizards' tests. The steps, for the engine's tests: each
// step shows one text field "answer" stored under "<id>.answer", fails its
// check on the text "bad" (and with only a hidden error on "hidden"),
// consumes the in-page button "button" and counts how often it was entered.
// The tuning runs, for the tuning wizards' summaries and Finish: the
// results a run holds on its summary page.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/wizard/engine.hpp"
#include "velloran_ui_app/wizard/material/data.hpp"

namespace velloran_ui_app::wizard_fixture {

using wizard::engine::FieldValues;
using wizard::engine::JsonValue;
using wizard::engine::StepCheck;
using wizard::engine::WizardContext;
using wizard::engine::WizardData;
using wizard::engine::WizardRefresh;
using wizard::engine::WizardStep;

class FixtureStep final : public WizardStep {
  public:
    // Hidden while the data holds `hidden_when_key` with the text
    // `hidden_when_text`.
    FixtureStep(std::string id, std::string hidden_when_key = "", std::string hidden_when_text = "")
        : id_(std::move(id)),
          hidden_key_(std::move(hidden_when_key)),
          hidden_text_(std::move(hidden_when_text)) {}

    std::string id() const override { return id_; }
    std::string title() const override { return "Title " + id_; }
    bool is_visible(const WizardContext& context) const override {
        if (hidden_key_.empty())
            return true;
        return wizard::material::data_text(context.data, hidden_key_) != hidden_text_;
    }
    FieldValues load_values(const WizardContext& context) const override {
        return {{"answer", wizard::material::data_text(context.data, key()).value_or("")}};
    }
    std::vector<FormField> fields(const FieldValues& values) const override {
        const auto found = values.find("answer");
        return {form_field_new("answer", FieldKind::Text, "Answer " + id_,
                               found == values.end() ? "" : found->second)};
    }
    StepCheck validate(FieldValues values) const override {
        validated.fetch_add(1);
        if (values["answer"] == "bad") {
            StepCheck check{{{.message = "Answer " + id_ + " is bad", .field = "Answer"},
                             {.message = "not shown", .field = {}, .hidden = true},
                             {.message = "Answer " + id_ + " is still bad", .field = {}}},
                            false};
            return check;
        }
        if (values["answer"] == "hidden")
            return StepCheck{{{.message = "never shown", .field = {}, .hidden = true}}, false};
        return {};
    }
    void commit(const FieldValues& values, WizardContext& context) const override {
        const auto found = values.find("answer");
        if (found != values.end())
            context.set_text(key(), found->second);
    }
    void on_enter(WizardContext, WizardRefresh) const override { entered.fetch_add(1); }
    bool handle_edit(std::string_view edited, FieldValues&, WizardContext& context,
                     const WizardRefresh&) const override {
        if (edited != "button")
            return false;
        context.set_text(id_ + ".pressed", "yes");
        return true;
    }

    std::string key() const { return id_ + ".answer"; }

    mutable std::atomic<int> entered{0};
    mutable std::atomic<int> validated{0};

  private:
    const std::string id_;
    const std::string hidden_key_;
    const std::string hidden_text_;
};

// Oak tuned at 18000 rpm and a 1.5 mm depth of cut, with bridges along X
// and diagonally, on the bit `tool_id`; the feed is the caller's.
inline WizardData oak_run(std::string_view tool_id) {
    return {{"material.toolId", JsonValue(std::string(tool_id))},
            {"material.name", "Oak"},
            {"speed.result.rpm", 18000},
            {"depth.result.depthOfCut", 1.5},
            {"bridges.result.x", 0.8},
            {"bridges.result.xy", 1.25}};
}

// Birch 3mm on the laser `tool_id`: engrave at 1500 and S300, cut at 300
// in 4 passes at S255.
inline WizardData birch_run(std::string_view tool_id) {
    return {{"material.toolId", JsonValue(std::string(tool_id))},
            {"material.name", "Birch 3mm"},
            {"material.thickness", 3.0},
            {"engrave.result.feed", 1500},
            {"engrave.result.power", 300},
            {"cut.result.feed", 300},
            {"cut.result.passes", 4},
            {"cut.power", 255}};
}

// A bit tuning run's speed grid settings on the bit `tool_id`: 3 × 3
// pockets in MDF, feeds 600 to 1200, speeds 12000 to 18000 rpm.
inline wizard::engine::WizardContext speed_run(std::string_view tool_id) {
    wizard::engine::WizardContext run = wizard::engine::new_wizard_context("bit-tuning");
    run.set_text("material.toolId", std::string(tool_id));
    run.set_text("material.name", "MDF");
    run.set_number("material.pocketDepth", 3.0);
    run.set_whole("speed.rows", 3);
    run.set_whole("speed.cols", 3);
    run.set_number("speed.feedMin", 600);
    run.set_number("speed.feedMax", 1200);
    run.set_whole("speed.rpmMin", 12000);
    run.set_whole("speed.rpmMax", 18000);
    run.set_number("speed.depthOfCut", 1.0);
    return run;
}

}  // namespace velloran_ui_app::wizard_fixture
