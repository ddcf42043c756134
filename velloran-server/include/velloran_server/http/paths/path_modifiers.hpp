#pragma once
// The dogbone modifiers of paths: one layer as a request gives it, a stack
// of layers (innermost first), the layers built over a path, and the four
// routes that set or remove them. Layers always go on the path stored in
// the part's base part, beneath any part modifiers; every change is one
// undo step whose undo puts back the very path object that was there.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rid_uri/error.hpp"
#include "rid_uri/path/dogbone_path.hpp"
#include "rid_uri/path/path.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/records/part_record.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::paths {

// One layer from a JSON object: `style` and `diameter` required, `cut_side`
// INSIDE, `fillet_ratio` 0.125 and no `corner_markers` when absent or null;
// the first refusal's message otherwise.
[[nodiscard]] std::expected<records::PathModifierDto, std::string> parse_path_modifier(
    const nlohmann::ordered_json& object);

// The `modifiers` member (null when the key is absent): an array of layer
// objects, innermost first.
[[nodiscard]] std::expected<std::vector<records::PathModifierDto>, std::string>
parse_modifier_stack(const nlohmann::ordered_json* value);

// A new dogbone layer over the path; the engine's refusal of an open path,
// a diameter or a fillet ratio.
[[nodiscard]] rid_uri::CamResult<std::shared_ptr<rid_uri::path::DogbonePath>> build_dogbone_layer(
    const records::PathModifierDto& modifier, rid_uri::path::PathPtr path);

// The layers of the stack over the path, each over the result so far; the
// path itself for an empty stack, the first refusal otherwise.
[[nodiscard]] rid_uri::CamResult<rid_uri::path::PathPtr> build_modifier_chain(
    rid_uri::path::PathPtr path, const std::vector<records::PathModifierDto>& stack);

// An engine refusal met while checking a request: captured as a request
// error, answered 422 "validation_failed" with its text.
server::ApiResponse engine_error_response(const server::ApiRequest& request,
                                          const core::session::ServerError& error);

// PUT .../paths/{pathId}/modifier: the outermost layer replaced (or one put
// on a bare path). "Set path modifier".
server::ApiResponse set_path_modifier(core::registry::ProjectRegistry& registry,
                                      const server::ApiRequest& request);
// DELETE .../paths/{pathId}/modifier: the outermost layer removed; a bare
// path stays as it is, still one step. "Clear path modifier".
server::ApiResponse clear_path_modifier(core::registry::ProjectRegistry& registry,
                                        const server::ApiRequest& request);
// PUT .../paths/{pathId}/modifiers {"modifiers": [...]}: the whole chain
// replaced. "Set path modifier stack".
server::ApiResponse set_path_modifiers(core::registry::ProjectRegistry& registry,
                                       const server::ApiRequest& request);
// POST /projects/{id}/paths:modifiers {"paths": [{part_id, path_id,
// modifiers}, ...]}: every entry checked before anything changes, then one
// step and one event. "Set path modifier stacks".
server::ApiResponse set_path_modifiers_batch(core::registry::ProjectRegistry& registry,
                                             const server::ApiRequest& request);

}  // namespace velloran_server::http::paths
