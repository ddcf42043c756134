#pragma once
// The writers of the tool and preset records and of the library meta
// member, as templates over the sink (json::TextEmitter or
// json::ValueEmitter), so that both forms hold the same members in the same
// order. Each walks its record's declaration (velloran_wire/): the
// keys and their order are the declared ones.

#include <string>
#include <tuple>
#include <vector>

#include "json/emitter.hpp"
#include "records/field_write.hpp"
#include "velloran_server/records/tool_record.hpp"
#include "velloran_wire/tool.hpp"

namespace velloran_server::records {

// The member `meta`'s value: is_default, then is_user_modified.
template <class E>
void write_library_meta_value(E& e, const LibraryMeta& meta) {
    e.begin_object();
    std::apply(
        [&](const auto&... field) {
            ((e.key(field.info.name), e.boolean(meta.*field.member)), ...);
        },
        velloran_wire::library_meta_fields<LibraryMeta>());
    e.end_object();
}

template <class E>
void write_library_meta(E& e, const LibraryMeta& meta) {
    e.key(velloran_wire::kLibraryMeta.name);
    write_library_meta_value(e, meta);
}

template <class E>
void write_field_value(E& e, const LibraryMeta& meta) {
    write_library_meta_value(e, meta);
}

template <class E>
void write_tool_preset(E& e, const ToolPresetDto& r) {
    write_fields_object(e, r, velloran_wire::tool_preset_record_fields<ToolPresetDto>());
}

template <class E>
void write_tool(E& e, const ToolDto& r) {
    write_fields_object(e, r, velloran_wire::tool_record_fields<ToolDto>());
}

}  // namespace velloran_server::records
