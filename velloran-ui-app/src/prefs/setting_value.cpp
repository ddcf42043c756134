/*
 * Builds setting values around toml++ nodes and reads them back by exact type. The factories and
 * value_from_node pass a new node to wrap, which puts it into the shared Node behind a
 * SettingValue. The readers do no conversion: an integer 3 gives nothing from as_float, and
 * turning one type into another is left to SettingsStore's typed readers.
 */
#include "prefs/setting_node.hpp"

#include <utility>

namespace velloran_ui_app::prefs {
namespace {

// `node` must not be null, since the readers dereference it unchecked.
SettingValue wrap(std::unique_ptr<toml::node> node) {
    auto shared = std::make_shared<SettingValue::Node>();
    shared->value = std::move(node);
    return SettingValue(std::move(shared));
}

}  // namespace

SettingValue value_from_node(const toml::node& node) {
    return wrap(toml::impl::make_node(node));
}

SettingValue SettingValue::string(std::string text) {
    return wrap(std::make_unique<toml::value<std::string>>(std::move(text)));
}

SettingValue SettingValue::integer(int64_t value) {
    return wrap(std::make_unique<toml::value<int64_t>>(value));
}

SettingValue SettingValue::floating(double value) {
    return wrap(std::make_unique<toml::value<double>>(value));
}

SettingValue SettingValue::boolean(bool value) {
    return wrap(std::make_unique<toml::value<bool>>(value));
}

// An empty span gives an empty array, which is still a present value.
SettingValue SettingValue::string_list(std::span<const std::string> texts) {
    auto array = std::make_unique<toml::array>();
    for (const std::string& text : texts) {
        array->push_back(text);
    }
    return wrap(std::move(array));
}

// The pointer leads into the node and is valid only as long as the node lives; null means a value
// of another type.
const std::string* SettingValue::as_string() const {
    const auto* value = node_->value->as_string();
    return value != nullptr ? &value->get() : nullptr;
}

std::optional<int64_t> SettingValue::as_integer() const {
    const auto* value = node_->value->as_integer();
    return value != nullptr ? std::optional(value->get()) : std::nullopt;
}

std::optional<double> SettingValue::as_float() const {
    const auto* value = node_->value->as_floating_point();
    return value != nullptr ? std::optional(value->get()) : std::nullopt;
}

std::optional<bool> SettingValue::as_bool() const {
    const auto* value = node_->value->as_boolean();
    return value != nullptr ? std::optional(value->get()) : std::nullopt;
}

bool SettingValue::is_array() const {
    return node_->value->is_array();
}

bool SettingValue::is_table() const {
    return node_->value->is_table();
}

// Elements of other types are skipped, so ["a", 3, "b"] gives "a" and "b". A lone string is not a
// list and gives nothing.
std::vector<std::string> SettingValue::string_elements() const {
    std::vector<std::string> out;
    if (const toml::array* array = node_->value->as_array()) {
        for (const toml::node& element : *array) {
            if (const auto* text = element.as_string()) {
                out.push_back(text->get());
            }
        }
    }
    return out;
}

}  // namespace velloran_ui_app::prefs
