#pragma once
// A path selector as request bodies carry it: read into its record, then
// made into the engine's selector. Neither step checks the patterns; they
// are interpreted when paths are matched.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "rid_uri/selector/path_selector.hpp"
#include "velloran_server/records/operation_record.hpp"

namespace velloran_server::http::operations {

// An object whose members `include_tags` and `exclude_tags` (objects of
// strings; null or absent: empty) and `name_include`, `name_exclude`,
// `part_name_include` and `part_name_exclude` (strings; null or absent:
// none) fill the record, other members skipped; or an array of at most six
// of these values in that order. The tag lists come out ordered by key,
// byte-wise. Refusals in the common wording: "struct PathSelectorDto" for
// the body, "a map" for a tag field, "a string" for a name field or a tag
// value, the invalid-length text for seven elements or more.
[[nodiscard]] std::expected<records::PathSelectorDto, std::string> parse_path_selector_value(
    const nlohmann::ordered_json& value);

// The selector of the record: its tags in list order (a key given twice
// keeps its last value) and its four name patterns.
rid_uri::selector::PathSelector path_selector_from_dto(const records::PathSelectorDto& dto);

}  // namespace velloran_server::http::operations
