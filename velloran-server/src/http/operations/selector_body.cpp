#include "velloran_server/http/operations/selector_body.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "http/operations/request_fields.hpp"
#include "velloran_server/http/operations/request_values.hpp"
#include "velloran_server/http/support/value_limits.hpp"

namespace velloran_server::http::operations {

using Json = nlohmann::ordered_json;
using records::PathSelectorDto;
using Tags = std::vector<std::pair<std::string, std::string>>;

namespace {

// The fields in declaration order, which is also the order of the array form.
constexpr std::array<std::string_view, 6> kFields = {"include_tags",      "exclude_tags",
                                                     "name_include",      "name_exclude",
                                                     "part_name_include", "part_name_exclude"};

std::optional<std::string>* name_field(PathSelectorDto& dto, size_t index) {
    switch (index) {
        case 2:
            return &dto.name_include;
        case 3:
            return &dto.name_exclude;
        case 4:
            return &dto.part_name_include;
        case 5:
            return &dto.part_name_exclude;
        default:
            return nullptr;
    }
}

// Reads one field's value into the record; the refusal's message, or none.
// A selector is stored with its operation and in every undo step that holds
// it: a field's texts together are held to the length of a note.
std::optional<std::string> read_field(PathSelectorDto& dto, size_t index, const Json& value) {
    if (index < 2) {
        auto tags = read_tag_map(value);
        if (!tags)
            return std::move(tags.error());
        Tags& list = index == 0 ? dto.include_tags : dto.exclude_tags;
        list.clear();
        if (*tags) {
            size_t bytes = 0;
            for (const auto& [key, text] : **tags)
                bytes += key.size() + text.size();
            if (auto long_tags = support::bytes_too_long(kFields[index], bytes))
                return long_tags;
            list.assign((*tags)->begin(), (*tags)->end());
        }
        return std::nullopt;
    }
    std::optional<std::string>& pattern = *name_field(dto, index);
    if (value.is_null()) {
        pattern.reset();
        return std::nullopt;
    }
    auto text = fields::read_string(value);
    if (!text)
        return std::move(text.error());
    if (auto long_text = support::text_too_long(kFields[index], *text))
        return long_text;
    pattern = std::move(*text);
    return std::nullopt;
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
