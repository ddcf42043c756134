#pragma once
// Fixture steps for the wizard engine's tests: each step shows one text
// field "answer" stored under "<id>.answer", fails its check on the text
// "bad" (and with only a hidden error on "hidden"), consumes the in-page
// button "button" and counts how often it was entered.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "velloran_ui_app/wizard/engine.hpp"
#include "velloran_ui_app/wizard/material/data.hpp"

namespace velloran_ui_app::wizard_fixture {

using wizard::engine::FieldValues;
using wizard::engine::StepCheck;
using wizard::engine::WizardContext;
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

}  // namespace velloran_ui_app::wizard_fixture
