/*
 * Translates tuning grid modes to and from their text names through one table, and reads optional
 * values out of the wizard data. For numbers and text, an absent key and a value of the wrong type
 * both read as no value, so the caller picks the default.
 */
#include "velloran_ui_app/wizard/material/data.hpp"

#include <array>
#include <utility>

#include "velloran_ui_app/properties/helpers.hpp"

namespace velloran_ui_app::wizard::material {
namespace {

// Both lookups scan this table, so one entry serves both directions. The names are also the mode
// sent in grid requests and the prefix of data keys such as "cut.rows".
constexpr std::array<std::pair<TuningGridMode, std::string_view>, 5> kModes = {{
    {TuningGridMode::Engrave, "engrave"},
    {TuningGridMode::Cut, "cut"},
    {TuningGridMode::Speed, "speed"},
    {TuningGridMode::Depth, "depth"},
    {TuningGridMode::Bridges, "bridges"},
}};

}  // namespace

std::string_view to_string(TuningGridMode mode) {
    for (const auto& [value, text] : kModes)
        if (value == mode)
            return text;
    return "";
}

std::optional<TuningGridMode> parse_tuning_grid_mode(std::string_view text) {
    for (const auto& [value, name] : kModes)
        if (name == text)
            return value;
    return std::nullopt;
}

std::optional<int32_t> data_whole(const WizardData& data, std::string_view key) {
    return properties::wizard_data_int(data, key);
}

std::optional<double> data_number(const WizardData& data, std::string_view key) {
    const auto found = data.find(key);
    if (found == data.end() || !found->second.is_number())
        return std::nullopt;
    return found->second.get<double>();
}

std::optional<std::string> data_text(const WizardData& data, std::string_view key) {
    const auto found = data.find(key);
    if (found == data.end() || !found->second.is_string())
        return std::nullopt;
    return found->second.get<std::string>();
}

}  // namespace velloran_ui_app::wizard::material
