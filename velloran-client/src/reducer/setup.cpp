#include "velloran_client/reducer/setup.hpp"

#include <optional>
#include <string>
#include <utility>

#include "velloran_client/reducer/payload.hpp"

namespace velloran_client::reducer {

namespace {

// A record (or list) read from the member, replacing the field whole.
template <class T>
Reduced<> set_record(T& field, const JsonValue& value, std::string_view label) {
    auto read = records::read_value<T>(value);
    if (!read) {
        return std::unexpected(malformed(label, read.error().message));
    }
    field = std::move(*read);
    return {};
}

// Null clears; anything else is read as the record.
template <class T>
Reduced<> set_optional_record(std::optional<T>& field, const JsonValue& value,
                              std::string_view label) {
    if (value.is_null()) {
        field.reset();
        return {};
    }
    T record{};
    if (auto read = set_record(record, value, label); !read) {
        return read;
    }
    field = std::move(record);
    return {};
}

void set_optional_text(std::optional<std::string>& field, const JsonValue& value) {
    field = value.is_null() ? std::nullopt : std::optional<std::string>(value_as_text(value));
}

}  // namespace

Reduced<> apply_setup_changed(records::ProjectDto& project, const JsonValue& data) {
    const auto present = [&data](std::string_view key) -> const JsonValue* {
        if (!data.is_object()) {
            return nullptr;
        }
        const auto found = data.find(key);
        return found == data.end() ? nullptr : &*found;
    };
    if (const JsonValue* v = present("name")) {
        project.name = value_as_text(*v);
    }
    if (const JsonValue* v = present("machine_id")) {
        set_optional_text(project.machine_id, *v);
    }
    if (const JsonValue* v = present("material")) {
        set_optional_text(project.material, *v);
    }
    if (const JsonValue* v = present("stock")) {
        if (auto set = set_record(project.stock, *v, "Vec3"); !set) {
            return set;
        }
    }
    if (const JsonValue* v = present("clearance")) {
        project.clearance = value_as_number(*v);
    }
    if (const JsonValue* v = present("safe_z")) {
        project.safe_z = value_as_number(*v);
    }
    if (const JsonValue* v = present("skim_lifts"); v != nullptr && v->is_boolean()) {
        project.skim_lifts = v->get<bool>();
    }
    if (const JsonValue* v = present("xy_zero")) {
        if (auto set = set_record(project.xy_zero, *v, "Vec2"); !set) {
            return set;
        }
    }
    if (const JsonValue* v = present("z_datum")) {
        project.z_datum = value_as_text(*v);
    }
    if (const JsonValue* v = present("work_offset")) {
        set_optional_text(project.work_offset, *v);
    }
    if (const JsonValue* v = present("back_work_offset")) {
        set_optional_text(project.back_work_offset, *v);
    }
    if (const JsonValue* v = present("two_sided")) {
        if (auto set = set_optional_record(project.two_sided, *v, "TwoSidedDto"); !set) {
            return set;
        }
    }
    if (const JsonValue* v = present("notes")) {
        set_optional_text(project.notes, *v);
    }
    if (const JsonValue* v = present("entry_strategy")) {
        if (auto set = set_optional_record(project.entry_strategy, *v, "EntryStrategyDto"); !set) {
            return set;
        }
    }
    if (const JsonValue* v = present("optimization")) {
        if (auto set = set_record(project.optimization, *v, "OptimizationConfigDto"); !set) {
            return set;
        }
    }
    if (const JsonValue* v = present("waste_areas")) {
        if (auto set = set_record(project.waste_areas, *v, "WasteAreaDto list"); !set) {
            return set;
        }
    }
    if (const JsonValue* v = present("keep_outs")) {
        if (auto set = set_record(project.keep_outs, *v, "KeepOutDto list"); !set) {
            return set;
        }
    }
    return {};
}

}  // namespace velloran_client::reducer
