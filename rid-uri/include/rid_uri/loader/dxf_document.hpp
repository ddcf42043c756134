#pragma once
// Reading an ASCII DXF text: group pairs, the HEADER section's variables,
// the BLOCKS section's blocks and the ENTITIES section's entities in file
// order, and the unit scale from "$INSUNITS". Every other section is passed
// over.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rid_uri/loader/dxf_import.hpp"

namespace rid_uri::loader {

struct DxfDocument {
    // The text read. Entity names and values are views into it: entities stay
    // valid while this document, or a copy of it, lives.
    std::shared_ptr<const std::string> text;
    // Header variables ("$INSUNITS") by name; a later definition replaces an
    // earlier one.
    std::unordered_map<std::string, std::string> header;
    std::vector<DxfEntity> entities;
    // The blocks that INSERT entities name; the first definition of a name
    // counts.
    DxfBlocks blocks;
    // Why the reading stopped before the "EOF" group, when it did: "line N
    // is not a DXF group code", "the DXF file ends before the end of its
    // ENTITIES section: is it complete?" (for the section being read) or
    // "the DXF file ends before its EOF group: is it complete?". A file cut
    // short reads as far as it goes; an import refuses it.
    std::optional<std::string> unfinished;
};

// Reads pairs of lines (a code line holding a signed 32-bit decimal integer,
// then a value line; "\r\n" ends a line too, both are trimmed) until "EOF",
// the end of the text or a code line that does not read. Never fails: text
// that is not DXF reads as a document with no entities, and `unfinished`
// says where the reading stopped short.
DxfDocument read_dxf_document(std::string text);

// Millimetres per drawing unit for a "$INSUNITS" code: 0 (unitless) to 20 as
// the DXF header reference lists the units; none for any other code.
std::optional<double> dxf_units_to_mm(unsigned code);

// The scale of the document's "$INSUNITS" (an unsigned decimal integer with
// an optional "+"); 1 when it is missing, does not read or is not listed.
double dxf_unit_scale(const DxfDocument& document);

// Whether the document says it is drawn in imperial units ("$MEASUREMENT" 0)
// while naming no unit ("$INSUNITS" missing, 0 or not listed), as KiCad's
// DXF plots in inches do: the drawing is read at scale 1 all the same, and the
// import warns that its unit may be an inch.
bool dxf_imperial_without_unit(const DxfDocument& document);

}  // namespace rid_uri::loader
