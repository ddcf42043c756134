#pragma once
// A library database made fresh in a scratch folder (seeded as the server
// seeds it) and the first of its tool presets, read with its tool.

#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "project_file_support.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/library/rows.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "velloran_server/library/library_service.hpp"

namespace velloran_server::testing {

struct LibraryPreset {
    std::shared_ptr<library::LibraryService> library;
    rid_uri::tool::SharedToolPreset preset;
};

inline LibraryPreset first_library_preset(const ScratchDir& dir) {
    auto db = rid_uri::library::open_library(dir.file("library.db"));
    EXPECT_TRUE(db) << db.error().to_string();
    auto library = std::make_shared<library::LibraryService>(std::move(*db));
    auto preset = library->with_connection([](rid_uri::persistence::Database& d) {
        auto stmt = d.prepare("SELECT id FROM tool_preset ORDER BY id LIMIT 1").value();
        EXPECT_TRUE(stmt.step().value());
        const lib_base::Uuid id = lib_base::Uuid::parse(stmt.text("id").value().value()).value();
        return rid_uri::library::library_preset_by_id(d, id).value();
    });
    return {std::move(library), std::move(preset)};
}

}  // namespace velloran_server::testing
