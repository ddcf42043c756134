// The stored picture of a laser raster, halftone or stippling operation.

#include <utility>

#include "project/project_load_rows.hpp"
#include "rid_uri/operation/laser/image_decode.hpp"
#include "rid_uri/project/project_load_operations.hpp"

namespace rid_uri::project {

CamResult<std::optional<operation::EngravingImage>> load_operation_image(
    persistence::Database& db, const persistence::UuidMap& map,
    const lib_base::Uuid& operation_id) {
    using Result = std::optional<operation::EngravingImage>;
    auto operation = map.int_id_of(operation_id);
    if (!operation) {
        return std::unexpected(std::move(operation.error()));
    }
    auto stmt = db.prepare("SELECT data FROM operation_image WHERE operation_id = ?1");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    if (auto bound = stmt->bind_integer(1, *operation); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    auto found = stmt->step();
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (!*found) {
        return Result();
    }
    auto data = stmt->blob("data");
    if (!data) {
        return std::unexpected(std::move(data.error()));
    }
    if (!*data) {
        return std::unexpected(load_rows::null_column_error("data"));
    }
    auto image = operation::decode_operation_image(**data);
    if (!image) {
        return std::unexpected(std::move(image.error()));
    }
    return Result(std::move(*image));
}

}  // namespace rid_uri::project
