#pragma once
// What the SVG reader collects: each imported outline with its display
// name, its enclosing groups and the presentation attributes that apply to
// it after inheritance and style declarations.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib_polygon/edge_arc.hpp"
#include "lib_polygon/flatten.hpp"
#include "lib_polygon/vec2.hpp"
#include "lib_svg/svg_error.hpp"
#include "lib_svg/xml_document.hpp"

namespace lib_svg {

// The most attribute entries all items of one import may hold together.
inline constexpr std::size_t kAttributeEntryLimit = 16777216;

// The most bytes all items of one import may hold together (svg_item_bytes:
// their vertices and arcs, names, groups and attributes), counted as each
// item is drawn, <use> copies as much as the shapes they copy. A drawing is
// small on disk and large in memory when its <use> elements place copies of
// copies, so what it draws is bounded, not its file; the import's peak
// follows what the items hold (see the import budgets of rid-uri).
inline constexpr std::size_t kDrawingBudgetBytes = std::size_t{96} << 20;

struct SvgGroupRef {
    // "g" and a decimal number, in the order groups are first met.
    std::string key;
    std::optional<std::string> label;
};

struct SvgItem {
    // Millimetres. Slot i is the edge from vertex i to vertex i + 1 (Straight
    // for a line, the last slot straight).
    std::vector<lib_polygon::Vec2> vertices;
    std::vector<lib_polygon::EdgeArc> edge_arcs;
    bool closed = false;
    std::optional<std::string> name;
    // Outermost first.
    std::vector<SvgGroupRef> groups;
    // Ordered by the names' bytes.
    std::map<std::string, std::string> attributes;
};

// One import's collection; not shared between threads.
struct SvgImportContext {
    std::vector<SvgItem> items;
    std::unordered_map<std::size_t, std::string> group_keys;
    std::uint64_t group_counter = 0;
    // Arc-fitting tolerance, mm.
    double tolerance = 0.005;
    // User units per millimetre, never 0.
    double units_per_mm = 1.0;
    double width = 0;
    double height = 0;
    // Shared by every flattening of the drawing.
    lib_polygon::TessellationBudget budget;
    // Attribute entries of all items so far.
    std::size_t attribute_entries = 0;
    // What the items drawn so far hold (svg_item_bytes) and their segments.
    std::size_t drawn_bytes = 0;
    std::size_t drawn_segments = 0;
    // The items may hold this much at most (kDrawingBudgetBytes unless a
    // test lowers it).
    std::size_t drawing_budget = kDrawingBudgetBytes;
};

// The bytes an item holds: itself, its vertices and arcs, its name, its
// groups and its attributes (each entry with the map's own share).
std::size_t svg_item_bytes(const SvgItem& item);

// Whether an error is the refusal of append_svg_item for a drawing past its
// budget.
bool is_drawing_budget_refusal(const SvgError& error);

// The geometry of one outline, before it becomes an item.
struct SvgOutline {
    std::vector<lib_polygon::Vec2> vertices;
    std::vector<lib_polygon::EdgeArc> edge_arcs;
};

// Removes leading and trailing characters up to U+0020.
std::string_view trim_svg_text(std::string_view text);
// Empty, or only white space in the sense of the Java platform (U+00A0,
// U+2007 and U+202F are not blank).
bool is_blank(std::string_view text);
// Equal ignoring ASCII letter case.
bool eq_ignore_case(std::string_view a, std::string_view b);

std::optional<std::string> svg_element_name(const XmlDocument& doc, std::size_t element);
// Group elements up to the nearest enclosing svg element, outermost first.
std::vector<std::size_t> enclosing_groups(const XmlDocument& doc, std::size_t element);
std::optional<std::string> group_label(const XmlDocument& doc, std::size_t group);
std::vector<SvgGroupRef> svg_item_groups(SvgImportContext& context, const XmlDocument& doc,
                                         std::size_t element);
std::map<std::string, std::string> svg_item_attributes(const XmlDocument& doc, std::size_t element);
void merge_svg_attributes(std::map<std::string, std::string>& attributes, const XmlDocument& doc,
                          std::size_t element);

// Appends an item for the element: its name, attributes and groups, then
// the geometry. Nothing for no geometry. Fails when the import's attribute
// entries would pass kAttributeEntryLimit.
[[nodiscard]] std::expected<void, SvgError> push_svg_item(SvgImportContext& context,
                                                          const XmlDocument& doc,
                                                          std::size_t element,
                                                          std::optional<SvgOutline> geometry,
                                                          bool closed);

// Appends an item with the given name, groups and attributes, counting the
// attributes against the import's limit and its bytes against the drawing's
// budget: "SVG shapes would hold more than 96 MiB (… segments in … shapes
// drawn so far), more than one import may draw; …".
[[nodiscard]] std::expected<void, SvgError> append_svg_item(SvgImportContext& context,
                                                            SvgItem item);

}  // namespace lib_svg
