#pragma once
// A part's modifier stack (its transform and flip layers, innermost first)
// as the three routes edit it: a layer pushed on top, one replaced or one
// removed at an index. Each edit hands the whole new stack to one "Set part
// modifiers" step, which rebuilds every layer over the unchanged base part
// and swaps the new chain into the project's list (the part goes last);
// undo swaps the old chain objects back.

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "rid_uri/part/part.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/records/part_record.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::paths {

// A layer record from a request body: 400 for a body that is no JSON
// object; 422 "modifier shape invalid: …" for a member of the wrong type or
// an unknown anchor or axis name, then the type's own rules (a flip needs
// an axis, a transform a positive finite scale, any other type is unknown).
[[nodiscard]] std::expected<records::PartModifierDto, server::ApiResponse> read_part_modifier_body(
    std::string_view body);

// The part's layers as records, innermost first; empty for a bare part.
std::vector<records::PartModifierDto> read_modifier_stack(const rid_uri::part::Part& part);

// The `index` path parameter against a stack of `length` layers: a signed
// 32-bit decimal (one optional sign, digits only) from 0 to length - 1;
// 404 "no modifier at index: " with the number, or the text when it does
// not read.
[[nodiscard]] std::expected<size_t, server::ApiResponse> parse_modifier_index(
    const server::ApiRequest& request, size_t length);

// POST /projects/{id}/parts/{partId}/modifiers.
server::ApiResponse push_part_modifier(core::registry::ProjectRegistry& registry,
                                       const server::ApiRequest& request);
// PATCH /projects/{id}/parts/{partId}/modifiers/{index}.
server::ApiResponse update_part_modifier(core::registry::ProjectRegistry& registry,
                                         const server::ApiRequest& request);
// DELETE /projects/{id}/parts/{partId}/modifiers/{index}.
server::ApiResponse remove_part_modifier(core::registry::ProjectRegistry& registry,
                                         const server::ApiRequest& request);

}  // namespace velloran_server::http::paths
