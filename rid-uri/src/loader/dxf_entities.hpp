#pragma once
// What the conversion of entities and the placing of blocks share: the
// walk over a list of entities, the check of a coordinate and the prefix
// that locates an entity in a message.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "lib_polygon/flatten.hpp"
#include "rid_uri/loader/dxf_import.hpp"

namespace rid_uri::loader {

// A value in millimetres, checked as drawn coordinates are: finite and
// within kDxfCoordinateLimit.
[[nodiscard]] std::expected<double, std::string> checked_mm(double value);

// "line 14: LINE entity: ", the prefix of a refusal of the entity.
std::string entity_location(const DxfEntity& entity);

// The first value of `code` as a number; the default when there is none, a
// refusal naming the group when it does not read.
[[nodiscard]] std::expected<double, std::string> entity_number(const DxfEntity& entity,
                                                               std::int32_t code, double fallback);

// Called for each INSERT with its layer (group 8, trimmed; empty for none).
using DxfInsertHandler =
    std::function<std::expected<void, std::string>(const DxfEntity& insert, std::string layer)>;

// import_dxf of every entity of the list in order into `out`, each record
// taking its entity's layer, ARCs of zero sweep counted; an INSERT goes to
// `on_insert`. The first failure ends the walk, its message prefixed by
// the entity's location.
[[nodiscard]] std::expected<void, std::string> convert_entities(
    std::span<const DxfEntity> entities, double scale, lib_polygon::TessellationBudget& budget,
    DxfGeometry& out, const DxfInsertHandler& on_insert);

// The blocks of one drawing, each converted once in its own frame when an
// INSERT first names it, and placed by every INSERT that names it.
class DxfInserts {
  public:
    DxfInserts(const DxfBlocks& blocks, double scale, lib_polygon::TessellationBudget& budget);
    ~DxfInserts();
    DxfInserts(const DxfInserts&) = delete;
    DxfInserts& operator=(const DxfInserts&) = delete;

    // Appends to `out` the pieces the INSERT places, those drawn on layer
    // "0" taking `layer`. Refuses, before placing anything, an INSERT
    // whose pieces would take the drawing past kDxfInsertBudgetBytes.
    [[nodiscard]] std::expected<void, std::string> place(const DxfEntity& insert,
                                                         const std::string& layer,
                                                         DxfGeometry& out);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace rid_uri::loader
