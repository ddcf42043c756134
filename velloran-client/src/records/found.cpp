#include "records/found.hpp"

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "lib_base/quoted_text.hpp"

namespace velloran_client::records {

double Number::as_double() const {
    switch (kind) {
        case Kind::U64:
            return static_cast<double>(u64);
        case Kind::I64:
            return static_cast<double>(i64);
        case Kind::F64:
            break;
    }
    return f64;
}

std::string describe_number(const Number& number) {
    switch (number.kind) {
        case Number::Kind::U64:
            return fmt::format("integer `{}`", number.u64);
        case Number::Kind::I64:
            return fmt::format("integer `{}`", number.i64);
        case Number::Kind::F64:
            break;
    }
    return "floating point `" + lib_base::format_short(number.f64) + "`";
}

std::string describe_found(const JsonValue& value) {
    switch (value.type()) {
        case JsonValue::value_t::null:
            return "null";
        case JsonValue::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case JsonValue::value_t::number_unsigned:
            return describe_number({Number::Kind::U64, value.get<uint64_t>(), 0, 0.0});
        case JsonValue::value_t::number_integer:
            return describe_number({Number::Kind::I64, 0, value.get<int64_t>(), 0.0});
        case JsonValue::value_t::number_float:
            return describe_number({Number::Kind::F64, 0, 0, value.get<double>()});
        case JsonValue::value_t::string:
            return "string " + lib_base::quoted_text(value.get_ref<const std::string&>());
        case JsonValue::value_t::array:
            return "sequence";
        case JsonValue::value_t::object:
        case JsonValue::value_t::binary:
        case JsonValue::value_t::discarded:
            break;
    }
    return "map";
}

}  // namespace velloran_client::records
