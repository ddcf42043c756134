#pragma once
// How a property is described to clients (the server's type list, property
// forms): key, type tag, unit, the value shown when unset, help text, and
// whether it may be cleared. Operation kinds, tools and tool presets share it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/property/property_value.hpp"

namespace rid_uri::property {

struct PropertyDescriptor {
    // The property key, camelCase (hFeedRate).
    std::string name;
    // "double", "int", "bool", "string", "enum:" + enum type, "complex:" + type.
    std::string type;
    // "mm", "mm/min", "rpm", "frac", "deg"; nothing for a property without unit.
    std::optional<std::string> units;
    // What clients show while the property is unset.
    std::optional<PropertyValue> default_value;
    std::optional<std::string> doc;
    // Whether a client may send nothing to clear the property.
    bool nullable = false;

    PropertyDescriptor(std::string_view name, std::string_view type,
                       std::optional<std::string_view> units,
                       std::optional<PropertyValue> default_value,
                       std::optional<std::string_view> doc);

    // A descriptor whose help text is the key's label (depthOfCut gives
    // "Depth Of Cut"); no units, no default.
    // Out of line: the optional value's copy and destruction would be
    // instantiated in every includer.
    PropertyDescriptor(const PropertyDescriptor& other);
    PropertyDescriptor(PropertyDescriptor&& other) noexcept;
    PropertyDescriptor& operator=(const PropertyDescriptor& other);
    PropertyDescriptor& operator=(PropertyDescriptor&& other) noexcept;
    ~PropertyDescriptor();

    static PropertyDescriptor from_key(std::string_view key, std::string_view type);

    // Defaulted in the source, compiled once.

    friend bool operator==(const PropertyDescriptor&, const PropertyDescriptor&);
};

// The label of a key: the first character in upper case, and a space before
// every upper-case letter that follows a character that was not upper case.
std::string key_label(std::string_view key);

// The common descriptors of the machining kinds (10 entries).
std::vector<PropertyDescriptor> common_property_descriptors();
// The common descriptors of the kinds that cut walls (pocket, contour): the
// same list with springPass on by default, "Whether to cut the wall once
// more at its final depth".
std::vector<PropertyDescriptor> wall_cut_property_descriptors();
// endDepth, hFeedRate, vFeedRate, rpm.
std::vector<PropertyDescriptor> depth_feed_property_descriptors();
// leadType, leadRadius, leadLength, leadOverlap.
std::vector<PropertyDescriptor> lead_property_descriptors();
// One descriptor per common key, in the order given, typed from the key.
std::vector<PropertyDescriptor> extra_descriptors_for_keys(std::span<const std::string_view> keys);

}  // namespace rid_uri::property
