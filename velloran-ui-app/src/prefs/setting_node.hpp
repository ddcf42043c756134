#pragma once
// The TOML node behind a SettingValue, for the store's reader and writer.

#include <memory>

#include <toml++/toml.h>

#include "velloran_ui_app/prefs/settings.hpp"

namespace velloran_ui_app::prefs {

struct SettingValue::Node {
    std::unique_ptr<toml::node> value;
};

// A deep copy of `node`.
SettingValue value_from_node(const toml::node& node);

}  // namespace velloran_ui_app::prefs
