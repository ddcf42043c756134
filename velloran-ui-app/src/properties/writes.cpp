/*
 * Converts between an operation's stored settings and the text-based fields of its panel, in both
 * directions. property_row builds a field with a key such as "prop.<name>" or "reset.<name>", and
 * operation_field_effect takes such a key with the edited text and routes it by name or prefix to
 * a helper that returns the PanelEffect to carry out, or nullopt when there is nothing to do.
 * Nothing here changes the operation itself. Tabs take a longer path: their texts are laid over
 * the stored ones and held back until together they form a complete record.
 */
#include "velloran_ui_app/properties/writes.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_ui_app/form_number.hpp"
#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/properties/operation_panel.hpp"
#include "velloran_ui_app/properties/resets.hpp"

namespace velloran_ui_app::properties {

namespace {

namespace unicode = lib_base::unicode;
using records::JsonValue;
using records::PropertyDescriptorDto;

// JSON null counts as absent everywhere.
const JsonValue* present_entry(const JsonValue& map, std::string_view name) {
    // A map that is not a JSON object is treated as empty. The pointer returned below points into
    // the map and is valid only while the map is unchanged.
    if (!map.is_object()) {
        return nullptr;
    }
    const auto found = map.find(name);
    if (found == map.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

// Strings come back without the quotes that dump() would add; other values keep their JSON
// spelling, so true gives "true" and 2.5 gives "2.5".
std::string json_text(const JsonValue& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return value.dump();
}

// The operation's own value, else the resolved one, else the default.
const JsonValue* cascaded_value(const records::OperationDto& operation,
                                const PropertyDescriptorDto& descriptor) {
    // Only the resolved value and the descriptor's default are looked at here. property_row reads
    // the operation's own value separately, because it needs to tell a set value from an inherited
    // one.
    if (const JsonValue* resolved = present_entry(operation.resolved, descriptor.name)) {
        return resolved;
    }
    if (descriptor.default_value && !descriptor.default_value->is_null()) {
        return &*descriptor.default_value;
    }
    return nullptr;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Only ASCII letters are folded; other bytes, including those of multi-byte characters,
        // must match exactly.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Joins the readable name and the unit: "feedRate" with the unit "mm/min" becomes "Feed Rate
// (mm/min)", and a unit of "deg" is shown as the degree sign.
std::string row_label(const PropertyDescriptorDto& descriptor) {
    std::string label = property_label(descriptor.name);
    if (!descriptor.units) {
        return label;
    }
    const std::string_view unit = unicode::trim_white_space(*descriptor.units);
    // "rpm" in "rpm" reads better as plain "Rpm".
    if (unit.empty() || ascii_equal_ignoring_case(unit, descriptor.name)) {
        return label;
    }
    label += " (";
    if (unit == "deg") {
        label += "°";
    } else if (unit == "frac") {
        label += "fraction";
    } else {
        label += unit;
    }
    label += ")";
    return label;
}

const PropertyDescriptorDto* find_descriptor(const records::OperationTypeDto* type,
                                             std::string_view name) {
    if (type == nullptr) {
        return nullptr;
    }
    // Required properties are searched before optional ones, so a name present in both yields the
    // required descriptor. The pointer refers into the type's own lists and must not outlive them.
    for (const auto* list : {&type->required_properties, &type->optional_properties}) {
        for (const PropertyDescriptorDto& descriptor : *list) {
            if (descriptor.name == name) {
                return &descriptor;
            }
        }
    }
    return nullptr;
}

// A row whose setting has no effect under the operation's other settings.
bool row_disabled(const records::OperationDto& operation, const records::OperationTypeDto* type,
                  const PropertyDescriptorDto& descriptor) {
    // The descent row is disabled when the resolved value is STEPPED but the operation does not
    // itself say so. An operation with its own STEPPED keeps the row enabled, so the choice can
    // still be changed there.
    if (descriptor.name == "descent") {
        const JsonValue* resolved = present_entry(operation.resolved, "descent");
        if (resolved == nullptr || json_text(*resolved) != "STEPPED") {
            return false;
        }
        const JsonValue* own = present_entry(operation.properties, "descent");
        return own == nullptr || json_text(*own) != "STEPPED";
    }
    if (descriptor.name == "clearingOrder") {
        const PropertyDescriptorDto* pattern = find_descriptor(type, "clearingPattern");
        if (pattern == nullptr) {
            return false;
        }
        // The pattern in force is the operation's own, then the resolved one, then the default. A
        // SPIRAL pattern disables the order row; if the type has no clearingPattern property, the
        // check above has already left the row enabled.
        const JsonValue* effective = present_entry(operation.properties, "clearingPattern");
        if (effective == nullptr) {
            effective = present_entry(operation.resolved, "clearingPattern");
        }
        if (effective == nullptr && pattern->default_value && !pattern->default_value->is_null()) {
            effective = &*pattern->default_value;
        }
        return effective != nullptr && json_text(*effective) == "SPIRAL";
    }
    return false;
}

bool blank(std::string_view text) {
    return unicode::trim_white_space(text).empty();
}

// The map holds just the one edited property, not a full set. A JSON null is kept in it as a
// value, which is how value_effect expresses a cleared setting.
PanelEffect properties_effect(const records::OperationDto& operation, std::string_view name,
                              JsonValue value) {
    PropertyMap map = PropertyMap::object();
    map[std::string(name)] = std::move(value);
    return {PanelEffect::SetOperationProperties{operation.id, std::move(map)}};
}

std::optional<PanelEffect> rename_effect(const records::OperationDto& operation,
                                         std::string_view value) {
    // A blank or unchanged name yields no effect. An accepted name is passed on exactly as typed,
    // with any surrounding spaces.
    if (blank(value) || value == operation.name) {
        return std::nullopt;
    }
    return PanelEffect{PanelEffect::RenameOperation{operation.id, std::string(value)}};
}

std::optional<PanelEffect> entry_effect(const records::OperationDto& operation,
                                        std::string_view key, std::string_view value) {
    const auto& stored = operation.op_entry_strategy;
    std::string type_text;
    std::string angle_text;
    // Type and angle are sent together, so the half that was not edited is taken from the stored
    // strategy. With no strategy stored, the type half reads as "Inherit".
    if (key == "entry.type") {
        type_text = value;
        if (stored && stored->ramp_angle) {
            angle_text = format_number(*stored->ramp_angle);
        }
    } else {
        type_text = stored ? humanize_enum(stored->type) : std::string("Inherit");
        angle_text = value;
    }
    // "Inherit" is sent as nullopt in place of a strategy, and the angle text is not looked at.
    if (type_text == "Inherit") {
        return PanelEffect{PanelEffect::SetOperationEntryStrategy{operation.id, std::nullopt}};
    }
    EntryStrategyEdit strategy{unicode::to_lowercase(type_text), std::nullopt};
    // A plunge carries no angle, so one left over from an earlier type is dropped. For other types
    // a blank angle stays unset, while text that is not a number cancels the whole edit.
    if (strategy.type != "plunge" && !blank(angle_text)) {
        const auto angle = parse_finite_number(angle_text);
        if (!angle) {
            return std::nullopt;
        }
        strategy.ramp_angle = angle;
    }
    return PanelEffect{PanelEffect::SetOperationEntryStrategy{operation.id, std::move(strategy)}};
}

std::optional<std::string> optional_number_text(const std::optional<double>& value) {
    if (!value) {
        return std::nullopt;
    }
    return format_number(*value);
}

constexpr std::string_view kTabsMode = "tabs.mode";
constexpr std::string_view kTabsCount = "tabs.count";
constexpr std::string_view kTabsWidth = "tabs.width";
constexpr std::string_view kTabsHeight = "tabs.height";
constexpr std::string_view kTabsSplit = "tabs.split_faces";
constexpr std::string_view kTabsPlace = "tabs.place";

// A key that is absent reads as empty text, so callers handle "never entered" and "cleared" in the
// same way.
std::string text_of(const TabsTexts& texts, std::string_view key) {
    const auto found = texts.find(key);
    return found == texts.end() ? std::string() : found->second;
}

// "Width", "Width and Height", "Count, Width and Height".
std::string joined_names(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            out += i + 1 == names.size() ? " and " : ", ";
        }
        out += names[i];
    }
    return out;
}

// Passes on only the effect. An edit that has to be held gives nullopt, and the merged texts that
// tabs_edit returns alongside it are not available through this route.
std::optional<PanelEffect> tabs_effect(const records::OperationDto& operation,
                                       const TabsTexts* held, std::string_view key,
                                       std::string_view value) {
    TabsEdit edit = tabs_edit(operation, held, key, value);
    if (edit.held) {
        return std::nullopt;
    }
    return std::move(edit.effect);
}

std::optional<std::string> pattern_of(std::string text) {
    if (blank(text)) {
        return std::nullopt;
    }
    return text;
}

std::optional<PanelEffect> selector_effect(const records::OperationDto& operation,
                                           std::string_view key, std::string_view value) {
    // The effect replaces the whole selector, so all six fields are gathered on each edit: the
    // edited one from the new text, the other five from what the operation stores. Leaving one out
    // would erase it.
    const auto text = [&](std::string_view field_key) {
        return edited_or_current_text(key, value, field_key,
                                      selector_field_text(operation.selector, field_key));
    };
    records::PathSelectorDto selector;
    selector.include_tags = parse_tag_filter(text("sel.include_tags"));
    selector.exclude_tags = parse_tag_filter(text("sel.exclude_tags"));
    selector.name_include = pattern_of(text("sel.name_include"));
    selector.name_exclude = pattern_of(text("sel.name_exclude"));
    selector.part_name_include = pattern_of(text("sel.part_name_include"));
    selector.part_name_exclude = pattern_of(text("sel.part_name_exclude"));
    // An edit that changes nothing yields no effect. An operation without a selector is compared
    // with an empty one, so clearing a field that was already blank does not store an empty
    // selector.
    if (operation.selector ? selector == *operation.selector
                           : selector == records::PathSelectorDto{}) {
        return std::nullopt;
    }
    return PanelEffect{PanelEffect::SetOperationSelector{operation.id, std::move(selector)}};
}

std::optional<PanelEffect> reset_effect(const records::OperationDto& operation,
                                        const records::OperationTypeDto* type,
                                        std::string_view name) {
    const PropertyDescriptorDto* descriptor = find_descriptor(type, name);
    if (descriptor == nullptr) {
        return std::nullopt;
    }
    // property_change supplies the value to send. It is also what property_row asks before adding
    // the reset button, so the button and this effect agree on when a reset is possible.
    auto reset = property_change(operation, *descriptor);
    if (!reset) {
        return std::nullopt;
    }
    return properties_effect(operation, name, std::move(*reset));
}

std::optional<PanelEffect> value_effect(const records::OperationDto& operation,
                                        const records::OperationTypeDto* type,
                                        std::string_view name, std::string_view value) {
    const PropertyDescriptorDto* descriptor = find_descriptor(type, name);
    if (descriptor == nullptr) {
        return std::nullopt;
    }
    const ValueClass value_class = descriptor_value_class(*descriptor);
    switch (value_class) {
        case ValueClass::Boolean:
            return properties_effect(operation, name, JsonValue(value == "true"));
        case ValueClass::EnumWithValues:
            // The panel shows humanized options, so the shown text is mapped back by humanizing
            // each raw option until one matches. If two options read the same, the first in the
            // list is chosen; text that matches none is ignored.
            for (const std::string& option : *descriptor->values) {
                if (humanize_enum(option) == value) {
                    return properties_effect(operation, name, JsonValue(option));
                }
            }
            return std::nullopt;
        case ValueClass::Number:
        case ValueClass::Text:
            break;
        case ValueClass::EnumWithoutValues:
        case ValueClass::Unknown:
            return std::nullopt;
    }
    // Number and Text rows carry on from here. Blank text means "clear": it sends JSON null, but
    // only if the property is nullable and the operation has a value of its own. Otherwise there
    // is nothing to clear and no effect results.
    const JsonValue* own = present_entry(operation.properties, name);
    if (blank(value)) {
        if (descriptor->nullable && own != nullptr) {
            return properties_effect(operation, name, JsonValue(nullptr));
        }
        return std::nullopt;
    }
    if (value_class == ValueClass::Text) {
        // Text equal to the stored string is not written again. The comparison is between JSON
        // values, so a stored number 5 does not equal the text "5".
        if (own != nullptr && *own == JsonValue(std::string(value))) {
            return std::nullopt;
        }
        return properties_effect(operation, name, JsonValue(std::string(value)));
    }
    // Integer properties are sent as JSON integers and others as floating-point numbers. For an
    // "int" property "2.5" yields no effect; unreadable_number_text applies the same parsers to
    // explain why.
    if (descriptor->type == "int") {
        const auto number = parse_integer_text(value);
        if (!number) {
            return std::nullopt;
        }
        return properties_effect(operation, name, JsonValue(*number));
    }
    const auto number = parse_finite_number(value);
    if (!number) {
        return std::nullopt;
    }
    return properties_effect(operation, name, JsonValue(*number));
}

}  // namespace

// Splits a camel-case name into words and capitalizes the first letter. A space goes in only where
// an uppercase letter follows one that is not, which keeps runs together: "maxRPM" becomes "Max
// RPM".
std::string property_label(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 4);
    size_t pos = 0;
    bool first = true;
    bool previous_upper = false;
    while (pos < name.size()) {
        const auto decoded = unicode::decode_utf8(name, pos);
        // A byte that does not decode as UTF-8 is copied unchanged and skipped by one, so the loop
        // always advances and nothing is lost from the name.
        if (!decoded) {
            out.push_back(name[pos]);
            ++pos;
            first = false;
            previous_upper = false;
            continue;
        }
        const bool upper = unicode::is_uppercase(decoded->code_point);
        if (first) {
            unicode::append_uppercase(out, decoded->code_point);
        } else {
            if (upper && !previous_upper) {
                out.push_back(' ');
            }
            out.append(name.substr(pos, decoded->length));
        }
        first = false;
        previous_upper = upper;
        pos += decoded->length;
    }
    return out;
}

// An object is shown by its "name" entry when it has one, otherwise as its whole JSON text. The
// result is humanized in either case.
std::string property_value_text(const JsonValue& value) {
    std::string text;
    if (value.is_object()) {
        const auto found = value.find("name");
        text = found == value.end() ? value.dump() : json_text(*found);
    } else {
        text = json_text(value);
    }
    return humanize_enum(text);
}

// Builds the row for one property, or nullopt for a class of value the panel cannot show. The
// operation's own value fills the field, while an inherited one appears differently by kind: as a
// placeholder in text rows, as the current state in check boxes and choices, and muted in notes.
std::optional<FormField> property_row(const records::OperationDto& operation,
                                      const records::OperationTypeDto* type,
                                      const PropertyDescriptorDto& descriptor) {
    const ValueClass value_class = descriptor_value_class(descriptor);
    if (value_class == ValueClass::Unknown) {
        return std::nullopt;
    }
    const std::string key = "prop." + descriptor.name;
    const std::string label = row_label(descriptor);
    const JsonValue* own = present_entry(operation.properties, descriptor.name);
    const JsonValue* cascaded = cascaded_value(operation, descriptor);
    FormField row;
    switch (value_class) {
        case ValueClass::Boolean: {
            const JsonValue* source = own != nullptr ? own : cascaded;
            row = form_field_new(key, FieldKind::CheckBox, label, {});
            row.checked = source != nullptr && source->is_boolean() && source->get<bool>();
            break;
        }
        case ValueClass::Number:
        case ValueClass::Text:
            row = form_field_new(key, FieldKind::Text, label,
                                 own != nullptr ? json_text(*own) : std::string());
            // The inherited value goes into the placeholder and not the value, so an untouched row
            // stays blank and is not mistaken for a setting of the operation's own.
            if (own == nullptr && cascaded != nullptr) {
                row.placeholder = json_text(*cascaded);
            }
            break;
        case ValueClass::EnumWithValues: {
            std::vector<std::string> options;
            options.reserve(descriptor.values->size());
            for (const std::string& option : *descriptor.values) {
                options.push_back(humanize_enum(option));
            }
            const JsonValue* source = own != nullptr ? own : cascaded;
            const std::string raw = source != nullptr ? json_text(*source) : std::string();
            std::string selected;
            // Only a value from the descriptor's list is selected. Anything else leaves the
            // selection empty instead of showing an option the list does not contain.
            for (const std::string& option : *descriptor.values) {
                if (option == raw) {
                    selected = humanize_enum(raw);
                    break;
                }
            }
            row = choice_field(key, label, std::move(options), std::move(selected));
            break;
        }
        case ValueClass::EnumWithoutValues:
            // Without a list of values there is nothing to choose from, so the row is a note with
            // no key, and no edit can come back from it.
            row = form_field_new({}, FieldKind::Note, label, {});
            if (own != nullptr) {
                row.value = property_value_text(*own);
            } else if (cascaded != nullptr) {
                row.value = property_value_text(*cascaded);
                row.muted = true;
            }
            break;
        case ValueClass::Unknown:
            return std::nullopt;
    }
    row.tooltip = descriptor.doc.value_or(std::string());
    // The button appears only when a reset would send something. Its key, "reset." plus the
    // property name, leads through operation_field_effect to reset_effect.
    if (value_class != ValueClass::EnumWithoutValues && property_change(operation, descriptor)) {
        row = form_field_with_button(std::move(row), "reset." + descriptor.name, "R", true);
    }
    row.enabled = !row_disabled(operation, type, descriptor);
    return row;
}

// Gives the new text for the field being edited and the stored text for others. If
// "sel.name_include" was edited, asking for "sel.name_exclude" returns its current text, or empty
// text if it has none.
std::string edited_or_current_text(std::string_view edited_key, std::string_view value,
                                   std::string_view field_key,
                                   const std::optional<std::string>& current) {
    if (edited_key == field_key) {
        return std::string(value);
    }
    return current.value_or(std::string());
}

std::optional<int64_t> parse_integer_text(std::string_view text) {
    std::string_view digits = unicode::trim_white_space(text);
    bool negative = false;
    // One leading sign is taken off here because std::from_chars accepts a minus but not a plus.
    // Thus "+5" reads as 5.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    // Checking the digits first rejects a second sign: "+-5" leaves "-5" at this point, which
    // from_chars would otherwise accept as a negative number.
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // Read with the sign so that the most negative value fits.
    const std::string signed_digits = (negative ? "-" : "") + std::string(digits);
    int64_t result = 0;
    const auto [end, error] =
        std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), result);
    // A number outside the int64_t range makes from_chars report an error, so it is refused and
    // not clamped.
    if (error != std::errc() || end != signed_digits.data() + signed_digits.size()) {
        return std::nullopt;
    }
    return result;
}

// Reads comma-separated tag=value pairs, trimming spaces around both halves. "a=1, b = 2, c" gives
// a=1 and b=2; the piece "c" has no equals sign and is skipped. Pieces with an empty tag are
// skipped too, but an empty value is kept.
std::optional<records::StringMap> parse_tag_filter(std::string_view text) {
    records::StringMap tags;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view piece = text.substr(start, end - start);
        // Only the first equals sign separates, so "a=b=c" gives the tag "a" the value "b=c". When
        // a tag is repeated, the last value wins.
        const size_t equals = piece.find('=');
        if (equals != std::string_view::npos) {
            const std::string_view tag = unicode::trim_white_space(piece.substr(0, equals));
            if (!tag.empty()) {
                tags.insert_or_assign(
                    std::string(tag),
                    std::string(unicode::trim_white_space(piece.substr(equals + 1))));
            }
        }
        // Stepping past the comma also ends the loop: after the last piece, end equals
        // text.size(), so start becomes one more than that.
        start = end + 1;
    }
    if (tags.empty()) {
        return std::nullopt;
    }
    return tags;
}

// Expresses the stored tabs as field texts, so that held edits can be laid over them key by key.
// Absent numbers become empty text, and an absent mode becomes "off".
TabsTexts stored_tabs_texts(const records::OperationDto& operation) {
    const records::TabsSpecDto stored = operation.tabs.value_or(records::TabsSpecDto{});
    TabsTexts texts;
    texts[std::string(kTabsMode)] = stored.mode.empty() ? std::string("off") : stored.mode;
    texts[std::string(kTabsCount)] = stored.count ? std::to_string(*stored.count) : std::string();
    texts[std::string(kTabsWidth)] = optional_number_text(stored.width).value_or(std::string());
    texts[std::string(kTabsHeight)] = optional_number_text(stored.height).value_or(std::string());
    texts[std::string(kTabsSplit)] = stored.split_faces ? "true" : "false";
    return texts;
}

TabsTexts shown_tabs_texts(const records::OperationDto& operation, const TabsTexts* held) {
    TabsTexts texts = stored_tabs_texts(operation);
    if (held != nullptr) {
        for (const auto& [key, text] : *held) {
            texts[key] = text;
        }
    }
    return texts;
}

// Turns a full set of texts into either a storable record or, in missing, a sentence saying what
// is still needed. Exactly one of the two is filled in.
TabsRecord tabs_record(const records::OperationDto& operation, const TabsTexts& texts) {
    TabsRecord out;
    const std::string mode = text_of(texts, kTabsMode);
    records::TabsSpecDto tabs;
    tabs.mode = mode.empty() ? std::string("off") : mode;
    // An "off" record carries the mode alone. The other texts are not even read, so an unreadable
    // size cannot stop the tabs from being turned off.
    if (tabs.mode == "off") {
        out.record = std::move(tabs);
        return out;
    }
    tabs.split_faces = text_of(texts, kTabsSplit) == "true";
    std::vector<std::string> missing;
    std::vector<std::string> unreadable;
    // Sorts each length into one of three outcomes: blank is missing, a finite number is stored in
    // the field, and other text is unreadable. The last two lists word the explanation
    // differently.
    const auto read_length = [&](std::string_view key, std::string_view name,
                                 std::optional<double>& field) {
        const std::string text = text_of(texts, key);
        if (blank(text)) {
            missing.emplace_back(name);
        } else if (const auto number = parse_finite_number(text)) {
            field = number;
        } else {
            unreadable.emplace_back(name);
        }
    };
    if (tabs.mode == "auto") {
        const std::string count_text = text_of(texts, kTabsCount);
        if (blank(count_text)) {
            missing.emplace_back("Count");
        } else {
            const auto count = parse_integer_text(count_text);
            // The text parses as 64 bits but the field holds 32, so the range is checked before
            // the cast. Without this, 4294967297 would be stored as 1.
            if (count && *count >= std::numeric_limits<int32_t>::min() &&
                *count <= std::numeric_limits<int32_t>::max()) {
                tabs.count = static_cast<int32_t>(*count);
            } else {
                unreadable.emplace_back("Count");
            }
        }
    }
    read_length(kTabsWidth, "Width", tabs.width);
    read_length(kTabsHeight, "Height", tabs.height);
    bool unplaced = false;
    if (tabs.mode == "manual") {
        const auto& stored = operation.tabs;
        // Manual tabs mean something to the server only once they are placed.
        if (stored && stored->mode == "manual" && stored->positions &&
            !stored->positions->empty()) {
            tabs.positions = stored->positions;
        } else {
            unplaced = true;
        }
    }
    if (missing.empty() && unreadable.empty() && !unplaced) {
        out.record = std::move(tabs);
        return out;
    }
    // Builds the explanation from the collected problems. In auto mode with count "3", a blank
    // width and the height "abc", the ending is "(enter Width; Height is not a number)."
    std::string why =
        tabs.mode == "auto"
            ? std::string("Not stored yet: auto tabs need a count, a width and a height")
            : std::string(
                  "Not stored yet: manual tabs need a width, a height and "
                  "tabs placed on the canvas");
    std::vector<std::string> parts;
    if (!missing.empty()) {
        parts.push_back("enter " + joined_names(missing));
    }
    for (const std::string& name : unreadable) {
        parts.push_back(name + (name == "Count" ? " is not a whole number" : " is not a number"));
    }
    if (unplaced) {
        parts.emplace_back("press Place on canvas…");
    }
    why += " (";
    for (size_t i = 0; i < parts.size(); ++i) {
        why += i > 0 ? "; " : "";
        why += parts[i];
    }
    why += ").";
    out.missing = std::move(why);
    return out;
}

// Merges one edit into the held texts and decides whether the result can be stored. If not, held
// is set and the effect is Nothing, and the caller must keep edit.texts and pass them in with the
// next edit, or what was typed is lost.
TabsEdit tabs_edit(const records::OperationDto& operation, const TabsTexts* held,
                   std::string_view key, std::string_view value) {
    TabsEdit edit;
    if (held != nullptr) {
        edit.texts = *held;
    }
    // Placing starts a canvas pick and adds no text, so the held texts come back as they were.
    // Sizes typed but not yet stored are used for the pick; blank or unreadable ones fall back to
    // 5.0 for the width and 1.5 for the height.
    if (key == kTabsPlace) {
        const TabsTexts shown = shown_tabs_texts(operation, held);
        edit.effect = PanelEffect{PanelEffect::StartPick{PickMode{PickMode::PlaceTabs{
            operation.id, parse_finite_number(text_of(shown, kTabsWidth)).value_or(5.0),
            parse_finite_number(text_of(shown, kTabsHeight)).value_or(1.5)}}}};
        return edit;
    }
    edit.texts[std::string(key)] = std::string(value);
    // The check runs on stored and held texts together, so a single edit can complete a record
    // whose other parts are already stored.
    const TabsTexts shown = shown_tabs_texts(operation, &edit.texts);
    const std::string mode = text_of(shown, kTabsMode);
    // Sizes typed while the tabs are off wait for a mode: storing "off"
    // would throw them away.
    if ((mode.empty() || mode == "off") && key != kTabsMode) {
        edit.held = true;
        edit.effect = PanelEffect{PanelEffect::Nothing{}};
        return edit;
    }
    TabsRecord record = tabs_record(operation, shown);
    if (!record.record) {
        edit.held = true;
        edit.effect = PanelEffect{PanelEffect::Nothing{}};
        return edit;
    }
    edit.effect =
        PanelEffect{PanelEffect::SetOperationTabs{operation.id, std::move(*record.record)}};
    return edit;
}

// Says why held texts are not stored yet. Once they form a complete record, the text from
// tabs_record is empty.
std::string tabs_waiting_text(const records::OperationDto& operation, const TabsTexts& held) {
    const TabsTexts shown = shown_tabs_texts(operation, &held);
    const std::string mode = text_of(shown, kTabsMode);
    if (mode.empty() || mode == "off") {
        return "Not stored yet: choose a mode (auto or manual) to store these tabs.";
    }
    return tabs_record(operation, shown).missing;
}

bool tabs_stored_as_held(const records::OperationDto& operation, const TabsTexts& held) {
    // Both sides go through tabs_record, so values are compared and not spellings: a held "5.0"
    // matches a stored width of 5. If either side is incomplete, the answer is false.
    const TabsRecord wanted = tabs_record(operation, shown_tabs_texts(operation, &held));
    if (!wanted.record) {
        return false;
    }
    const TabsRecord stored = tabs_record(operation, stored_tabs_texts(operation));
    return stored.record && *stored.record == *wanted.record;
}

// Returns a message for text that value_effect would drop as unreadable, and nullopt if there is
// nothing to report. Blank text is not an error here, since it means clearing the value. For an
// integer property, 2.5 is reported as not a whole number.
std::optional<std::string> unreadable_number_text(const records::OperationTypeDto* type,
                                                  std::string_view key, std::string_view value) {
    if (!key.starts_with("prop.") || blank(value)) {
        return std::nullopt;
    }
    const PropertyDescriptorDto* descriptor = find_descriptor(type, key.substr(5));
    if (descriptor == nullptr || descriptor_value_class(*descriptor) != ValueClass::Number) {
        return std::nullopt;
    }
    const std::string quoted = "\"" + std::string(value) + "\"";
    if (descriptor->type == "int") {
        if (parse_integer_text(value)) {
            return std::nullopt;
        }
        return quoted + " is not a whole number";
    }
    if (parse_finite_number(value)) {
        return std::nullopt;
    }
    return quoted + " is not a number";
}

// Entry point for edits and button presses, told apart by key alone. A nullopt covers an unknown
// key as well as an edit that is unreadable, unchanged or, for tabs, held back.
std::optional<PanelEffect> operation_field_effect(const records::OperationDto& operation,
                                                  const records::OperationTypeDto* type,
                                                  const TabsTexts* held_tabs, std::string_view key,
                                                  std::string_view value) {
    if (key == "op.name") {
        return rename_effect(operation, value);
    }
    if (key == "op.enabled") {
        // Check boxes arrive as text, and anything other than "true" disables the operation.
        return PanelEffect{PanelEffect::SetOperationEnabled{operation.id, value == "true"}};
    }
    if (key == "op.preset") {
        return PanelEffect{PanelEffect::OpenPresetPicker{operation.id, operation.type}};
    }
    if (key == "entry.type" || key == "entry.angle") {
        return entry_effect(operation, key, value);
    }
    if (key == "entry_point.pick") {
        return PanelEffect{PanelEffect::StartPick{PickMode{PickMode::EntryPoint{operation.id}}}};
    }
    if (key == "islands.pick") {
        return PanelEffect{PanelEffect::StartPick{PickMode{PickMode::Islands{operation.id}}}};
    }
    if (key == "edge.pick") {
        return PanelEffect{PanelEffect::StartPick{PickMode{PickMode::Edge{operation.id}}}};
    }
    if (key == "image.choose") {
        return PanelEffect{PanelEffect::ChooseImage{operation.id}};
    }
    if (key.starts_with("tabs.")) {
        return tabs_effect(operation, held_tabs, key, value);
    }
    if (key.starts_with("sel.")) {
        return selector_effect(operation, key, value);
    }
    // The number passed to substr is the length of the prefix, 6 for "reset." and 5 for "prop.",
    // which leaves the bare property name for the descriptor lookup. Changing a prefix means
    // changing its number too.
    if (key.starts_with("reset.")) {
        return reset_effect(operation, type, key.substr(6));
    }
    if (key.starts_with("prop.")) {
        return value_effect(operation, type, key.substr(5), value);
    }
    return std::nullopt;
}

}  // namespace velloran_ui_app::properties
