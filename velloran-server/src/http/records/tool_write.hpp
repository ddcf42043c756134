#pragma once
// The writers of the tool and preset records and of the library meta
// member, as templates over the sink (json::TextEmitter or
// json::ValueEmitter), so that both forms hold the same members in the same
// order.

#include "json/emitter.hpp"
#include "velloran_server/http/records/tool_record.hpp"

namespace velloran_server::http::records {

// The member `meta`: is_default, then is_user_modified.
template <class E>
void write_library_meta_value(E& e, const LibraryMeta& meta) {
    e.begin_object();
    e.key("is_default");
    e.boolean(meta.is_default);
    e.key("is_user_modified");
    e.boolean(meta.is_user_modified);
    e.end_object();
}

template <class E>
void write_library_meta(E& e, const LibraryMeta& meta) {
    e.key("meta");
    write_library_meta_value(e, meta);
}

template <class E>
void write_tool_preset(E& e, const ToolPresetDto& r) {
    e.begin_object();
    e.key("id");
    e.string(r.id);
    e.key("tool_id");
    e.string(r.tool_id);
    e.key("properties");
    e.value(r.properties);
    write_library_meta(e, r.meta);
    e.end_object();
}

template <class E>
void write_tool(E& e, const ToolDto& r) {
    e.begin_object();
    e.key("id");
    e.string(r.id);
    e.key("kind");
    e.string(r.kind);
    e.key("properties");
    e.value(r.properties);
    write_library_meta(e, r.meta);
    e.key("origin_ids");
    e.begin_array();
    for (const std::string& id : r.origin_ids)
        e.string(id);
    e.end_array();
    e.end_object();
}

}  // namespace velloran_server::http::records
