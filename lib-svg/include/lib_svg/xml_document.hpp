#pragma once
// The element tree of an SVG file: a flat list of elements with their
// attributes, built by a pull parser over the whole document. Text content
// is not kept; the drawing lives in elements and attributes.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_svg/svg_error.hpp"

namespace lib_svg {

struct XmlAttribute {
    // The qualified name as written ("inkscape:label").
    std::string name;
    // After attribute-value normalization and reference resolution.
    std::string value;
};

struct XmlElement {
    // Absent for the root.
    std::optional<std::size_t> parent;
    // The qualified name as written ("svg:path").
    std::string name;
    // Byte offset of the local name in `name`: just after its first ':', or 0.
    std::size_t local_name_start = 0;
    // Sorted by name, comparing UTF-16 code units.
    std::vector<XmlAttribute> attributes;
    // Child element indices in document order.
    std::vector<std::size_t> children;

    std::string_view local_name() const { return std::string_view(name).substr(local_name_start); }
    // The value of the first attribute named exactly `attribute_name`.
    const std::string* attribute(std::string_view attribute_name) const;
};

// Elements in start-tag order: the root is element 0 and every element comes
// after its parent.
struct XmlDocument {
    std::vector<XmlElement> elements;
};

// The most bytes that entity references may add to one attribute value, and
// to all attribute values of one document.
inline constexpr std::size_t kEntityBytesPerValue = 1048576;
inline constexpr std::size_t kEntityBytesPerDocument = 16777216;
// How deeply entity replacement texts may refer to further entities.
inline constexpr int kEntityNestingLimit = 16;

// Parses a whole SVG file. Failures are SvgError::Parse with the message
// "line N: " and the reason. Reads no files and keeps nothing between calls.
[[nodiscard]] std::expected<XmlDocument, SvgError> parse_document(std::string_view bytes);

}  // namespace lib_svg
