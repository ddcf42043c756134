#include "velloran_client/reducer/setup.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "velloran_client/reducer/payload.hpp"
#include "velloran_wire/project.hpp"
#include "velloran_wire/setup.hpp"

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

// The name a malformed payload's message gives a record or a list of them.
template <class T>
std::string record_label() {
    return std::string(records::spec_of<T>().name);
}

template <class T>
constexpr bool kIsList = false;
template <class T>
constexpr bool kIsList<std::vector<T>> = true;

// One present member into its field, by the field's type: texts and
// numbers read leniently, a flag only as a boolean, records and lists
// replacing the field whole, an optional record cleared by null.
Reduced<> set_member(std::string& field, const JsonValue& value) {
    field = value_as_text(value);
    return {};
}

Reduced<> set_member(std::optional<std::string>& field, const JsonValue& value) {
    set_optional_text(field, value);
    return {};
}

Reduced<> set_member(double& field, const JsonValue& value) {
    field = value_as_number(value);
    return {};
}

Reduced<> set_member(bool& field, const JsonValue& value) {
    if (value.is_boolean()) {
        field = value.get<bool>();
    }
    return {};
}

template <class T>
Reduced<> set_member(std::optional<T>& field, const JsonValue& value) {
    return set_optional_record(field, value, record_label<T>());
}

template <class T>
Reduced<> set_member(T& field, const JsonValue& value) {
    if constexpr (kIsList<T>) {
        return set_record(field, value, record_label<typename T::value_type>() + " list");
    } else {
        return set_record(field, value, record_label<T>());
    }
}

// The member of `data` a field declares, none when it is absent.
const JsonValue* present(const JsonValue& data, std::string_view key) {
    if (!data.is_object()) {
        return nullptr;
    }
    const auto found = data.find(key);
    return found == data.end() ? nullptr : &*found;
}

}  // namespace

Reduced<> apply_setup_changed(records::ProjectDto& project, const JsonValue& data) {
    using records::ProjectDto;
    static constexpr auto kName = velloran_wire::find_field<&ProjectDto::name>(
        velloran_wire::project_summary_fields<ProjectDto>());
    if (const JsonValue* v = present(data, kName.name)) {
        project.name = value_as_text(*v);
    }
    Reduced<> reduced;
    std::apply(
        [&](const auto&... field) {
            (
                [&](const auto& one) {
                    if (!reduced) {
                        return;
                    }
                    if (const JsonValue* v = present(data, one.info.name)) {
                        reduced = set_member(project.*one.member, *v);
                    }
                }(field),
                ...);
        },
        velloran_wire::project_setup_fields<ProjectDto>());
    return reduced;
}

}  // namespace velloran_client::reducer
