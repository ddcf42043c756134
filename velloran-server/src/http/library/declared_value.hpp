#pragma once
// A record as a JSON value, written field by field from its wire
// declaration (velloran_wire/): the answers and event items of the library
// routes that are built as values.

#include <nlohmann/json.hpp>

#include "json/emitter.hpp"
#include "records/field_write.hpp"

namespace velloran_server::http::library {

template <class R, class Fields>
nlohmann::ordered_json declared_value(const R& record, const Fields& fields) {
    return json::to_value(record,
                          [&](auto& e, const R& r) { records::write_fields_object(e, r, fields); });
}

}  // namespace velloran_server::http::library
