#pragma once
// When an operation's setting counts as changed from the default its
// operation type declares, and the value a reset writes back for it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/operation_type.hpp"
#include "velloran_client/records/read_error.hpp"
#include "velloran_ui_app/form_field.hpp"

namespace velloran_ui_app::properties {

namespace records = velloran_client::records;

// What kind of value a descriptor's type tag names. Only the first four are
// ever reported as changed.
enum class ValueClass : uint8_t {
    Boolean = 0,
    Number = 1,
    Text = 2,
    EnumWithValues = 3,
    EnumWithoutValues = 4,
    Unknown = 255,
};

[[nodiscard]] ValueClass descriptor_value_class(const records::PropertyDescriptorDto& descriptor);

// None when the operation's value of the property counts as unchanged, else
// the value a reset writes (null for a nullable property).
[[nodiscard]] std::optional<records::JsonValue> property_change(
    const records::OperationDto& operation, const records::PropertyDescriptorDto& descriptor);

// Property key to reset value, required descriptors first, each list in its
// order; a JSON object, so insertion-ordered with one entry per key. Empty
// without an operation type. With `keys`, only descriptors named there are
// looked at.
[[nodiscard]] records::JsonValue changed_properties(
    const records::OperationDto& operation, const records::OperationTypeDto* type,
    std::optional<std::span<const std::string>> keys = std::nullopt);

// The "Changed" note with the count and its "Reset all" button
// (`reset.all`).
[[nodiscard]] FormField changed_row(size_t count);
// `rows` with the "Changed" row after a leading header, else first; untouched
// when the count is 0.
[[nodiscard]] std::vector<FormField> insert_changed_row(std::vector<FormField> rows, size_t count);

}  // namespace velloran_ui_app::properties
