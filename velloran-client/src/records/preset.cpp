#include "velloran_client/records/preset.hpp"

#include "lib_base/unicode.hpp"
#include "lib_service/json_text.hpp"
#include "velloran_wire/entry_strategy.hpp"

namespace velloran_client::records {

namespace {

const JsonValue* member(const JsonValue& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> preset_name(const JsonValue& properties) {
    const JsonValue* name = member(properties, "name");
    if (name == nullptr || !name->is_string()) {
        return std::nullopt;
    }
    return name->get<std::string>();
}

std::optional<PresetEntryStrategy> preset_entry_strategy(const JsonValue& properties) {
    const JsonValue* strategy = member(properties, "entryStrategy");
    if (strategy == nullptr || !strategy->is_object()) {
        return std::nullopt;
    }
    const JsonValue* type =
        member(*strategy, velloran_wire::entry_strategy_field<&PresetEntryStrategy::type>().name);
    if (type == nullptr || type->is_null()) {
        return std::nullopt;
    }
    PresetEntryStrategy out;
    out.type = type->is_string() ? type->get<std::string>() : lib_service::json::to_text(*type);
    if (const JsonValue* angle =
            member(*strategy,
                   velloran_wire::entry_strategy_field<&PresetEntryStrategy::ramp_angle>().name);
        angle != nullptr && angle->is_number()) {
        out.ramp_angle = angle->get<double>();
    }
    return out;
}

void CommaList::iterator::advance() {
    while (more_) {
        const size_t comma = rest_.find(',');
        const std::string_view piece = rest_.substr(0, comma);
        if (comma == std::string_view::npos) {
            more_ = false;
            rest_ = rest_.substr(rest_.size());
        } else {
            rest_ = rest_.substr(comma + 1);
        }
        item_ = lib_base::unicode::trim_white_space(piece);
        if (!item_.empty()) {
            return;
        }
    }
    done_ = true;
}

}  // namespace velloran_client::records
