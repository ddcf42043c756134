#pragma once
// The library's tools and tool presets as the client reads them, and the
// provenance every library record carries under "meta". The properties are
// the descriptors' camelCase keys and values, kept as sent in the order
// received: what each means is the tool editors' business. One table per
// record serves the answer-text readers of the list fetches and the value
// readers of library events alike.

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "velloran_client/records/field.hpp"

namespace velloran_client::records {

struct LibraryMeta {
    bool is_default = false;        // seeded from the library defaults
    bool is_user_modified = false;  // edited away from its default form
    friend bool operator==(const LibraryMeta&, const LibraryMeta&) = default;
};

struct ToolPresetDto {
    std::string id;  // as sent, not parsed
    std::string tool_id;
    JsonValue properties = JsonValue::object();
    LibraryMeta meta;
    friend bool operator==(const ToolPresetDto&, const ToolPresetDto&) = default;
};

struct ToolDto {
    std::string id;
    std::string kind;  // the kind discriminator as sent, unchecked
    JsonValue properties = JsonValue::object();
    LibraryMeta meta;
    // The library tools this one descends from.
    std::vector<std::string> origin_ids;
    friend bool operator==(const ToolDto&, const ToolDto&) = default;
};

struct MaterialDto {
    std::string id;
    std::string name;
    std::optional<std::string> category;  // the server's text, unchecked; null is none
    LibraryMeta meta;
    friend bool operator==(const MaterialDto&, const MaterialDto&) = default;
};

// The answer of a tool database import: the names of the tools added (each
// with its presets) and one line per cutter left out, saying why.
struct ToolImportDto {
    std::vector<std::string> imported;
    std::vector<std::string> skipped;
    friend bool operator==(const ToolImportDto&, const ToolImportDto&) = default;
};

// No field takes null but a material's "category": a null "meta",
// "properties", "origin_ids", "imported" or "skipped" makes the whole record
// unreadable.
const RecordSpec& record_spec(std::type_identity<LibraryMeta>);
const RecordSpec& record_spec(std::type_identity<ToolPresetDto>);
const RecordSpec& record_spec(std::type_identity<ToolDto>);
const RecordSpec& record_spec(std::type_identity<MaterialDto>);
const RecordSpec& record_spec(std::type_identity<ToolImportDto>);

// The "meta" of a library record, the reader standing at it (the machine and
// material records read theirs with it too).
[[nodiscard]] bool read_library_meta(TextReader& in, LibraryMeta& out);

// From a parsed value: an event payload's member ("preset" of
// "project.tool_preset.changed", the library events' records).
[[nodiscard]] ReadResult<ToolPresetDto> read_tool_preset_value(const JsonValue& value);
ReadResult<LibraryMeta> read_library_meta_value(const JsonValue& value);

}  // namespace velloran_client::records
