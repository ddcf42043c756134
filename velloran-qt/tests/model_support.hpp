#pragma once
// Small manager and wizard models for the dialog tests: their pages are set
// by the test, every call is noted, and notify() calls the dialog's
// listener as a real model does after a change.

#include <string>
#include <string_view>
#include <vector>

#include "velloran_qt/model_dialogs.hpp"

namespace velloran_qt::testing {

class TestManager final : public model_dialogs::ManagerModel {
  public:
    std::string title() override { return "Tool Library"; }
    model_dialogs::ManagerPage page() override { return current; }
    void select(std::string_view id) override { calls.push_back("select " + std::string(id)); }
    void edited(std::string_view key, std::string_view value) override {
        calls.push_back("edited " + std::string(key) + "=" + std::string(value));
    }
    void pressed(std::string_view id) override { calls.push_back("pressed " + std::string(id)); }
    void searched(std::string_view text) override {
        calls.push_back("searched " + std::string(text));
    }
    void set_listener(model_dialogs::PageListener next) override { listener = std::move(next); }
    void closed() override {
        calls.push_back("closed");
        listener = nullptr;
    }
    void notify() {
        if (listener)
            listener();
    }

    model_dialogs::ManagerPage current;
    model_dialogs::PageListener listener;
    std::vector<std::string> calls;
};

class TestWizard final : public model_dialogs::WizardModel {
  public:
    std::string title() override { return "Machine Setup"; }
    model_dialogs::WizardPage page() override { return current; }
    void edited(std::string_view key, std::string_view value) override {
        calls.push_back("edited " + std::string(key) + "=" + std::string(value));
    }
    void pressed(std::string_view action) override {
        calls.push_back("pressed " + std::string(action));
    }
    void set_listener(model_dialogs::PageListener next) override { listener = std::move(next); }
    void closed() override {
        calls.push_back("closed");
        listener = nullptr;
    }
    void notify() {
        if (listener)
            listener();
    }

    model_dialogs::WizardPage current;
    model_dialogs::PageListener listener;
    std::vector<std::string> calls;
};

}  // namespace velloran_qt::testing
