/*
 * Builds the tables that describe operation properties: key, type, unit, default and help text.
 * The common table is the base that the wall cut table copies and adjusts, while the depth/feed
 * and lead tables stand on their own. For bare keys, a type is picked by name and the help text is
 * derived from the key itself. Each call builds a fresh vector, so a caller may alter its copy
 * without affecting others.
 */
#include "rid_uri/property/property_descriptor.hpp"

#include "lib_base/unicode.hpp"

namespace rid_uri::property {
namespace {

// Keeps "absent" distinct from an empty text while turning a borrowed view into an owned string.
std::optional<std::string> copy(std::optional<std::string_view> text) {
    if (!text) {
        return std::nullopt;
    }
    return std::string(*text);
}

constexpr std::string_view kMm = "mm";

}  // namespace

// Text is copied into owned strings, so the views passed in need to last only for the call. An
// unset default means the property has no preset value, which differs from a default of 0 or
// false.
PropertyDescriptor::PropertyDescriptor(std::string_view name, std::string_view type,
                                       std::optional<std::string_view> units,
                                       std::optional<PropertyValue> default_value,
                                       std::optional<std::string_view> doc)
    : name(name),
      type(type),
      units(copy(units)),
      default_value(std::move(default_value)),
      doc(copy(doc)) {}

// Such a descriptor carries no unit and no default, and its help text is the label made from the
// key.
PropertyDescriptor PropertyDescriptor::from_key(std::string_view key, std::string_view type) {
    return PropertyDescriptor(key, type, std::nullopt, std::nullopt, key_label(key));
}

// Turns a camel case key into a label by raising the first letter and putting a space before a
// capital that does not follow another capital. "hFeedRate" becomes "H Feed Rate" and "maxRPM"
// becomes "Max RPM", but "RPMLimit" stays as it is because its L follows a capital. An empty key
// gives an empty label.
std::string key_label(std::string_view key) {
    namespace uc = lib_base::unicode;
    std::string out;
    // Leaves room for a few inserted spaces; a longer label simply makes the string grow.
    out.reserve(key.size() + 4);
    size_t pos = 0;
    bool first = true;
    bool previous_upper = false;
    while (pos < key.size()) {
        const auto decoded = uc::decode_utf8(key, pos);
        // Stepping one byte at a time guarantees progress on malformed input. The byte counts as a
        // non-capital, so a capital right after it gets a space.
        if (!decoded) {
            // Bytes that are not UTF-8 are copied as they are.
            out.push_back(key[pos]);
            ++pos;
            first = false;
            previous_upper = false;
            continue;
        }
        const char32_t c = decoded->code_point;
        const bool upper = uc::is_uppercase(c);
        if (first) {
            // ASCII letters are raised directly; any other first character goes through the
            // Unicode routine, which leaves the output free to differ in length from the input.
            if (c >= U'a' && c <= U'z') {
                out.push_back(static_cast<char>(c - U'a' + U'A'));
            } else {
                uc::append_uppercase(out, c);
            }
        } else {
            if (upper && !previous_upper) {
                out.push_back(' ');
            }
            out.append(key.substr(pos, decoded->length));
        }
        first = false;
        // Records the case found in the key, not the case written out. In "hFeedRate" the h is
        // written as H but remembered as lower case, which is why F still gets its space.
        previous_upper = upper;
        pos += decoded->length;
    }
    return out;
}

// wall_cut_property_descriptors looks entries up by name in this table, so renaming a key here has
// to be matched there.
std::vector<PropertyDescriptor> common_property_descriptors() {
    using V = PropertyValue;
    std::vector<PropertyDescriptor> out;
    out.reserve(10);
    out.emplace_back("startDepth", "double", kMm, V::of_double(0.0),
                     "Top of the cut, 0 = stock surface (mm)");
    out.emplace_back("depthOfCut", "double", kMm, std::nullopt,
                     "Maximum depth removed per pass (mm)");
    out.emplace_back("stepover", "double", "frac", V::of_double(0.5),
                     "Tool engagement as fraction of diameter (0\u20131)");
    out.emplace_back("direction", "enum:CutDirection", std::nullopt,
                     V::of_direction(CutDirection::Climb), "CLIMB or CONVENTIONAL");
    out.emplace_back("finishPass", "double", kMm, V::of_double(0.0),
                     "Spring-pass / finish allowance (mm)");
    out.emplace_back("springPass", "bool", std::nullopt, V::of_bool(false),
                     "Whether to repeat the final pass at depth");
    out.emplace_back("clearShoulders", "bool", std::nullopt, V::of_bool(true),
                     "Clear the shoulder between depths for variable-width (V-bit/tapered) tools");
    out.emplace_back("entriesInWaste", "bool", std::nullopt, V::of_bool(true),
                     "Let an entry cut into material the project marks as waste, so a helix can "
                     "start outside the part beside a cut; off, entries keep to what the "
                     "operations cut");
    out.emplace_back("coolant", "enum:Coolant", std::nullopt, V::of_coolant(Coolant::Off),
                     "Coolant: OFF, STREAM, MIST or AIR");
    out.emplace_back("opEntryStrategy", "complex:EntryStrategy", std::nullopt, std::nullopt,
                     "Entry move into the cut: {type: PLUNGE|RAMP|SLOT, rampAngle: deg}");
    return out;
}

// Same keys and order as the common table, with "springPass" on by default and described for
// walls. If no entry had that name, the loop would change nothing and report nothing.
std::vector<PropertyDescriptor> wall_cut_property_descriptors() {
    std::vector<PropertyDescriptor> out = common_property_descriptors();
    for (PropertyDescriptor& d : out) {
        if (d.name == "springPass") {
            d.default_value = PropertyValue::of_bool(true);
            d.doc = "Whether to cut the wall once more at its final depth";
        }
    }
    return out;
}

// None of these four has a default, so a value has to come from elsewhere.
std::vector<PropertyDescriptor> depth_feed_property_descriptors() {
    std::vector<PropertyDescriptor> out;
    out.reserve(4);
    out.emplace_back("endDepth", "double", kMm, std::nullopt,
                     "Bottom of the cut, negative for downward (mm)");
    out.emplace_back("hFeedRate", "double", "mm/min", std::nullopt,
                     "Horizontal cutting feed rate (mm/min)");
    out.emplace_back("vFeedRate", "double", "mm/min", std::nullopt,
                     "Vertical plunge feed rate (mm/min)");
    out.emplace_back("rpm", "int", "rpm", std::nullopt, "Spindle speed (RPM)");
    return out;
}

// The radius and length have no default because their fallback depends on the tool or the lead
// type, as their texts say; a fixed number here would hide the unset state.
std::vector<PropertyDescriptor> lead_property_descriptors() {
    using V = PropertyValue;
    std::vector<PropertyDescriptor> out;
    out.reserve(4);
    out.emplace_back("leadType", "enum:LeadType", std::nullopt, V::of_enum("NONE"),
                     "How a wall cut comes onto the wall and leaves it: NONE, ARC, TANGENT or "
                     "PERPENDICULAR");
    out.emplace_back("leadRadius", "double", kMm, std::nullopt,
                     "Radius of an arc lead; the tool's radius when unset (mm)");
    out.emplace_back("leadLength", "double", kMm, std::nullopt,
                     "Straight length of a lead: before an arc, none when unset, or a whole "
                     "line, the tool's radius when unset (mm)");
    out.emplace_back("leadOverlap", "double", kMm, V::of_double(0.0),
                     "How far a wall cut carries on past its start before leaving (mm)");
    return out;
}

// Yields one descriptor per key, in input order and with duplicates kept. A key not named below is
// typed "double", so a new property of another type needs its own branch, matching the type in the
// tables above.
std::vector<PropertyDescriptor> extra_descriptors_for_keys(std::span<const std::string_view> keys) {
    std::vector<PropertyDescriptor> out;
    out.reserve(keys.size());
    for (const std::string_view key : keys) {
        std::string_view type = "double";
        if (key == "rpm") {
            type = "int";
        } else if (key == "direction") {
            type = "enum:CutDirection";
        } else if (key == "coolant") {
            type = "enum:Coolant";
        } else if (key == "leadType") {
            type = "enum:LeadType";
        } else if (key == "springPass" || key == "clearShoulders" || key == "entriesInWaste") {
            type = "bool";
        }
        out.push_back(PropertyDescriptor::from_key(key, type));
    }
    return out;
}

PropertyDescriptor::PropertyDescriptor(const PropertyDescriptor& other) = default;
// Being noexcept lets a std::vector of descriptors move its elements when it grows instead of
// copying their strings.
PropertyDescriptor::PropertyDescriptor(PropertyDescriptor&& other) noexcept = default;
PropertyDescriptor& PropertyDescriptor::operator=(const PropertyDescriptor& other) = default;
PropertyDescriptor& PropertyDescriptor::operator=(PropertyDescriptor&& other) noexcept = default;
PropertyDescriptor::~PropertyDescriptor() = default;

// Memberwise, defined here once rather than in every includer.
bool operator==(const PropertyDescriptor&, const PropertyDescriptor&) = default;

}  // namespace rid_uri::property
