#include "velloran_server/http/operations/selector_body.hpp"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "http/operations/request_fields.hpp"
#include "velloran_server/http/operations/request_values.hpp"
#include "velloran_server/http/support/value_limits.hpp"
#include "velloran_wire/operation.hpp"

namespace velloran_server::http::operations {

using Json = nlohmann::ordered_json;
using records::PathSelectorDto;
using Tags = std::vector<std::pair<std::string, std::string>>;

namespace {

// The fields in declaration order, which is also the order of the array form.
constexpr auto kSelector = velloran_wire::path_selector_fields<PathSelectorDto>();
constexpr auto kFields = velloran_wire::field_names(kSelector);

// A selector is stored with its operation and in every undo step that holds
// it: a field's texts together are held to the length of a note. Each
// reader gives the refusal's message, or none.
std::optional<std::string> read_member(Tags& list, std::string_view key, const Json& value) {
    auto tags = read_tag_map(value);
    if (!tags)
        return std::move(tags.error());
    list.clear();
    if (*tags) {
        size_t bytes = 0;
        for (const auto& [tag, text] : **tags)
            bytes += tag.size() + text.size();
        if (auto long_tags = support::bytes_too_long(key, bytes))
            return long_tags;
        list.assign((*tags)->begin(), (*tags)->end());
    }
    return std::nullopt;
}

std::optional<std::string> read_member(std::optional<std::string>& pattern, std::string_view key,
                                       const Json& value) {
    if (value.is_null()) {
        pattern.reset();
        return std::nullopt;
    }
    auto text = fields::read_string(value);
    if (!text)
        return std::move(text.error());
    if (auto long_text = support::text_too_long(key, *text))
        return long_text;
    pattern = std::move(*text);
    return std::nullopt;
}

// Reads the field at `index` of the declaration into the record.
std::optional<std::string> read_field(PathSelectorDto& dto, size_t index, const Json& value) {
    std::optional<std::string> refusal;
    size_t at = 0;
    std::apply(
        [&](const auto&... field) {
            ((at++ == index
                  ? (void)(refusal = read_member(dto.*field.member, field.info.name, value))
                  : (void)0),
             ...);
        },
        kSelector);
    return refusal;
}

// The pairs in order, a key given again replacing the value it first
// came with (a body may hold many tags: no search per pair).
Tags without_repeats(const Tags& tags) {
    Tags out;
    out.reserve(tags.size());
    std::unordered_map<std::string_view, size_t> position;
    for (const auto& [key, value] : tags) {
        const auto [at, added] = position.try_emplace(key, out.size());
        if (added)
            out.emplace_back(key, value);
        else
            out[at->second].second = value;
    }
    return out;
}

}  // namespace

std::expected<PathSelectorDto, std::string> parse_path_selector_value(const Json& value) {
    PathSelectorDto dto;
    auto refusal = fields::read_record(
        value, kFields, "struct PathSelectorDto",
        [&](size_t index, const Json& field) { return read_field(dto, index, field); });
    if (refusal)
        return std::unexpected(std::move(*refusal));
    return dto;
}

rid_uri::selector::PathSelector path_selector_from_dto(const PathSelectorDto& dto) {
    rid_uri::selector::PathSelector selector;
    selector.include_tags = without_repeats(dto.include_tags);
    selector.exclude_tags = without_repeats(dto.exclude_tags);
    selector.name_include = dto.name_include;
    selector.name_exclude = dto.name_exclude;
    selector.part_name_include = dto.part_name_include;
    selector.part_name_exclude = dto.part_name_exclude;
    return selector;
}

}  // namespace velloran_server::http::operations
