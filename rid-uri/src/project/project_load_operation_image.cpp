// The stored picture of a laser raster, halftone or stippling operation.

#include <cstdint>
#include <utility>
#include <vector>

#include "project/project_load_rows.hpp"
#include "rid_uri/operation/laser/image_decode.hpp"
#include "rid_uri/project/project_load_operations.hpp"

namespace rid_uri::project {

namespace {

// The stored PNG bytes of the operation's picture; none without an image row.
CamResult<std::optional<std::vector<uint8_t>>> stored_image_bytes(
    persistence::Database& db, const persistence::UuidMap& map,
    const lib_base::Uuid& operation_id) {
    using Result = std::optional<std::vector<uint8_t>>;
    // The image table is keyed by the file's integer id, so the operation's Uuid is mapped back
    // first. An operation the map cannot resolve is an error, not a missing picture.
    auto operation = map.int_id_of(operation_id);
    if (!operation) {
        return std::unexpected(std::move(operation.error()));
    }
    auto stmt = db.prepare_cached("SELECT data FROM operation_image WHERE operation_id = ?1");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    if (auto bound = (*stmt)->bind_integer(1, *operation); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    auto found = (*stmt)->step();
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    // A missing row is a success with an empty value, which both callers pass on as no picture.
    if (!*found) {
        return Result();
    }
    auto data = (*stmt)->blob("data");
    if (!data) {
        return std::unexpected(std::move(data.error()));
    }
    // A row that exists but holds NULL is an error, unlike a missing row.
    if (!*data) {
        return std::unexpected(load_rows::null_column_error("data"));
    }
    return Result(std::move(**data));
}

}  // namespace

// Decodes the picture anew on each call and hands it over by value; load_shared_operation_image
// goes through a store instead.
CamResult<std::optional<operation::EngravingImage>> load_operation_image(
    persistence::Database& db, const persistence::UuidMap& map,
    const lib_base::Uuid& operation_id) {
    using Result = std::optional<operation::EngravingImage>;
    auto bytes = stored_image_bytes(db, map, operation_id);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    if (!*bytes) {
        return Result();
    }
    auto image = operation::decode_operation_image(**bytes);
    if (!image) {
        return std::unexpected(std::move(image.error()));
    }
    return Result(std::move(*image));
}

// Has three outcomes: an error, an empty handle when the operation has no image row, or a picture
// held by the store.
CamResult<operation::SharedEngravingImage> load_shared_operation_image(
    persistence::Database& db, const persistence::UuidMap& map, const lib_base::Uuid& operation_id,
    operation::PictureStore& pictures) {
    auto bytes = stored_image_bytes(db, map, operation_id);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    if (!*bytes) {
        return operation::SharedEngravingImage();
    }
    // The lookup uses the encoded bytes and comes before the decoding, so a picture the store
    // already holds is not decoded again.
    if (auto held = pictures.find(**bytes)) {
        return held;
    }
    auto image = operation::decode_operation_image(**bytes);
    if (!image) {
        return std::unexpected(std::move(image.error()));
    }
    // The store takes over the decoded picture, and the operation receives the handle the store
    // returns.
    return pictures.keep(std::move(*image));
}

}  // namespace rid_uri::project
