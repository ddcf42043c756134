/*
 * Builds an SvgItem from one drawn SVG element and its outline and adds it to an import context
 * within that context's limits. push_svg_item drives the work: it reads name, attributes and
 * groups from the document tree, moves the geometry in and passes the item to append_svg_item,
 * which checks the limits and keeps the running totals. Names, attributes and group references
 * rest on the same walk up the parents, enclosing_groups. The context remembers group keys by
 * element index, so one context must stay with one document.
 */
#include "lib_svg/items.hpp"

#include <algorithm>

#include "lib_base/byte_size.hpp"
#include "lib_base/unicode.hpp"

namespace lib_svg {

// Strips bytes up to 0x20, control characters included. The casts matter where char is signed: the
// lead byte 0xE3 of a UTF-8 character would compare as negative and be cut off. The result is a
// view into the caller's text.
std::string_view trim_svg_text(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) {
        text.remove_suffix(1);
    }
    return text;
}

namespace {

// The no-break spaces U+00A0, U+2007 and U+202F are left out, so a value made of them counts as
// text. The set is wider than what trim_svg_text strips: U+3000 is blank here but stays at the
// edge of a trimmed value.
bool is_blank_char(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x205F || c == 0x3000;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

// A missing attribute and a blank one give the same nullopt, so callers move on to their next
// source.
std::optional<std::string> trimmed_value(const XmlElement& e, std::string_view name) {
    const std::string* v = e.attribute(name);
    if (v == nullptr || is_blank(*v)) {
        return std::nullopt;
    }
    return std::string(trim_svg_text(*v));
}

bool is_css_space(char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The length of a line break at the very end of `value` (CR LF, LF, CR,
// U+0085, U+2028, U+2029), or 0.
std::size_t trailing_line_break(std::string_view value) {
    if (value.ends_with("\r\n")) {
        return 2;
    }
    if (value.ends_with("\n") || value.ends_with("\r")) {
        return 1;
    }
    if (value.ends_with("\xC2\x85")) {
        return 2;
    }
    if (value.ends_with("\xE2\x80\xA8") || value.ends_with("\xE2\x80\xA9")) {
        return 3;
    }
    return 0;
}

// The value without a trailing "!important" marker (any letter case, white
// space around it).
std::string without_priority(std::string_view value) {
    // The line break is set aside so that a marker in front of it still ends the body; it is put
    // back on return.
    const std::size_t br = trailing_line_break(value);
    const std::string_view suffix = value.substr(value.size() - br);
    const std::string_view body = value.substr(0, value.size() - br);
    std::size_t bang = body.find('!');
    // Each '!' is tried, since an earlier one may belong to the value. In "red !important" the '!'
    // is at 4, the word fills 5 to 13 and q reaches the size 14, so "red " is returned and the
    // caller trims it.
    while (bang != std::string_view::npos) {
        std::size_t p = bang + 1;
        while (p < body.size() && is_css_space(body[p])) {
            ++p;
        }
        if (body.size() - p >= 9 && lowered(body.substr(p, 9)) == "important") {
            std::size_t q = p + 9;
            while (q < body.size() && is_css_space(body[q])) {
                ++q;
            }
            if (q == body.size()) {
                return std::string(body.substr(0, bang)) + std::string(suffix);
            }
        }
        bang = body.find('!', bang + 1);
    }
    return std::string(value);
}

// Later declarations overwrite earlier ones and whatever the map already held:
// "fill:red;FILL:blue" leaves fill as "blue", because names are lowered first.
void merge_style(std::map<std::string, std::string>& attributes, std::string_view style) {
    std::string text(style);
    // Comments go; an unclosed one stays in the text.
    for (;;) {
        const std::size_t open = text.find("/*");
        if (open == std::string::npos) {
            break;
        }
        const std::size_t close = text.find("*/", open + 2);
        if (close == std::string::npos) {
            break;
        }
        text.erase(open, close + 2 - open);
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view declaration = std::string_view(text).substr(start, end - start);
        // Advancing before the checks lets each continue reach the next declaration. After the
        // last one start is text.size() + 1, which ends the loop.
        start = end + 1;
        // Only the first colon splits, so a value such as "url(a:b)" keeps its own.
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string name = lowered(trim_svg_text(declaration.substr(0, colon)));
        const std::string value = without_priority(declaration.substr(colon + 1));
        const std::string_view trimmed = trim_svg_text(value);
        if (name.empty() || trimmed.empty()) {
            continue;
        }
        attributes[name] = std::string(trimmed);
    }
}

}  // namespace

// Empty text is blank. Bytes that do not decode as UTF-8 make the text not blank, so such a value
// is kept.
bool is_blank(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto d = lib_base::unicode::decode_utf8(text, i);
        if (!d || !is_blank_char(d->code_point)) {
            return false;
        }
        i += d->length;
    }
    return true;
}

// Folds ASCII letters only. The sizes are compared first because std::equal reads as many
// characters from b as a has.
bool eq_ignore_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

// Lists the g ancestors from the outermost to the nearest, without the element itself. The walk
// ends at the nearest svg, so groups around a nested svg do not count for elements inside it.
std::vector<std::size_t> enclosing_groups(const XmlDocument& doc, std::size_t element) {
    std::vector<std::size_t> groups;
    std::optional<std::size_t> at = doc.elements[element].parent;
    while (at) {
        const XmlElement& e = doc.elements[*at];
        if (eq_ignore_case(e.local_name(), "svg")) {
            break;
        }
        if (eq_ignore_case(e.local_name(), "g")) {
            groups.push_back(*at);
        }
        at = e.parent;
    }
    std::reverse(groups.begin(), groups.end());
    return groups;
}

// The order of preference is id, inkscape:label, then the first non-blank data- attribute. The
// data- value is held until the loop ends because a label may follow it: data-name="a" before
// inkscape:label="b" gives "b".
std::optional<std::string> group_label(const XmlDocument& doc, std::size_t group) {
    const XmlElement& e = doc.elements[group];
    if (auto id = trimmed_value(e, "id")) {
        return id;
    }
    std::optional<std::string> data;
    for (const XmlAttribute& a : e.attributes) {
        if (is_blank(a.value)) {
            continue;
        }
        if (a.name == "inkscape:label") {
            return std::string(trim_svg_text(a.value));
        }
        if (!data && a.name.starts_with("data-")) {
            data = std::string(trim_svg_text(a.value));
        }
    }
    return data;
}

std::optional<std::string> svg_element_name(const XmlDocument& doc, std::size_t element) {
    const XmlElement& e = doc.elements[element];
    if (auto id = trimmed_value(e, "id")) {
        return id;
    }
    if (auto name = trimmed_value(e, "name")) {
        return name;
    }
    std::string joined;
    bool any = false;
    // Groups without a label add no slash: labels "a", none and "b" give "a/b".
    for (std::size_t g : enclosing_groups(doc, element)) {
        if (auto label = group_label(doc, g)) {
            if (any) {
                joined += '/';
            }
            joined += *label;
            any = true;
        }
    }
    if (!any) {
        return std::nullopt;
    }
    return joined;
}

std::vector<SvgGroupRef> svg_item_groups(SvgImportContext& context, const XmlDocument& doc,
                                         std::size_t element) {
    std::vector<SvgGroupRef> refs;
    for (std::size_t g : enclosing_groups(doc, element)) {
        // A key is made the first time a group is met and reused afterwards, so items of the same
        // group share it. The counter moves only on insertion.
        auto [it, inserted] = context.group_keys.try_emplace(g);
        if (inserted) {
            it->second = "g" + std::to_string(context.group_counter++);
        }
        refs.push_back(SvgGroupRef{it->second, group_label(doc, g)});
    }
    return refs;
}

void merge_svg_attributes(std::map<std::string, std::string>& attributes, const XmlDocument& doc,
                          std::size_t element) {
    const XmlElement& e = doc.elements[element];
    for (const XmlAttribute& a : e.attributes) {
        if (a.name == "xmlns" || a.name.starts_with("xmlns:") || a.name == "transform") {
            continue;
        }
        attributes[a.name] = a.value;
    }
    // Style goes in after the plain attributes so that its declarations win: fill="red" with
    // style="fill:blue" ends as "blue".
    if (const std::string* style = e.attribute("style"); style != nullptr && !is_blank(*style)) {
        merge_style(attributes, *style);
    }
}

std::map<std::string, std::string> svg_item_attributes(const XmlDocument& doc,
                                                       std::size_t element) {
    std::map<std::string, std::string> attributes;
    // Outer groups are merged first and the element last, so the nearest setting of a name wins,
    // even a plain attribute over an outer group's style.
    for (std::size_t g : enclosing_groups(doc, element)) {
        merge_svg_attributes(attributes, doc, g);
    }
    merge_svg_attributes(attributes, doc, element);
    return attributes;
}

namespace {

// is_drawing_budget_refusal recognises the error by this prefix, so the message in append_svg_item
// must keep starting with it.
constexpr std::string_view kDrawingRefusal = "SVG shapes would hold more than ";

// A map node's own bytes beside its key and value: the tree's links and
// colour, rounded up as the allocator rounds.
constexpr std::size_t kMapNodeBytes = 48;

std::size_t text_bytes(const std::string& text) {
    // Short texts live inside the string itself.
    return text.capacity() > 15 ? text.capacity() + 1 : 0;
}

}  // namespace

// Counts capacity rather than size, since reserved room takes memory too. The string objects are
// covered by the sizeof terms; text_bytes adds only their separate buffers, with one byte for the
// terminator.
std::size_t svg_item_bytes(const SvgItem& item) {
    std::size_t bytes = sizeof(SvgItem) + item.vertices.capacity() * sizeof(lib_polygon::Vec2) +
                        item.edge_arcs.capacity() * sizeof(lib_polygon::EdgeArc);
    if (item.name) {
        bytes += text_bytes(*item.name);
    }
    bytes += item.groups.capacity() * sizeof(SvgGroupRef);
    for (const SvgGroupRef& group : item.groups) {
        bytes += text_bytes(group.key) + (group.label ? text_bytes(*group.label) : 0);
    }
    for (const auto& [key, value] : item.attributes) {
        bytes += kMapNodeBytes + 2 * sizeof(std::string) + text_bytes(key) + text_bytes(value);
    }
    return bytes;
}

bool is_drawing_budget_refusal(const SvgError& error) {
    return error.kind == SvgError::Kind::InvalidArgument &&
           error.message.starts_with(kDrawingRefusal);
}

std::expected<void, SvgError> append_svg_item(SvgImportContext& context, SvgItem item) {
    // Subtracting from the limit avoids an overflowing sum. It cannot wrap while attribute_entries
    // stays within the limit, which this check maintains.
    if (item.attributes.size() > kAttributeEntryLimit - context.attribute_entries) {
        return std::unexpected(SvgError::invalid_argument(
            "SVG attributes expand past " + std::to_string(kAttributeEntryLimit) + " entries"));
    }
    const std::size_t bytes = svg_item_bytes(item);
    const std::size_t segments = item.vertices.empty() ? 0 : item.vertices.size() - 1;
    // The first test keeps the subtraction in the second from wrapping. With a budget of 100 and
    // 70 drawn, 30 more bytes pass and 31 are refused.
    if (bytes > context.drawing_budget || context.drawn_bytes > context.drawing_budget - bytes) {
        return std::unexpected(SvgError::invalid_argument(
            std::string(kDrawingRefusal) + lib_base::byte_size_text(context.drawing_budget) + " (" +
            std::to_string(context.drawn_segments + segments) + " segments in " +
            std::to_string(context.items.size() + 1) +
            " shapes drawn so far), more than one import may draw; import a smaller drawing, "
            "or one whose copies are fewer"));
    }
    // The totals change only after both checks have passed, so a refused item leaves them as they
    // were. The sizes are read before the move empties the item.
    context.attribute_entries += item.attributes.size();
    context.drawn_bytes += bytes;
    context.drawn_segments += segments;
    context.items.push_back(std::move(item));
    return {};
}

std::expected<void, SvgError> push_svg_item(SvgImportContext& context, const XmlDocument& doc,
                                            std::size_t element, std::optional<SvgOutline> geometry,
                                            bool closed) {
    // An element without geometry is a success that adds nothing and gives out no group keys.
    if (!geometry) {
        return {};
    }
    SvgItem item;
    item.name = svg_element_name(doc, element);
    item.attributes = svg_item_attributes(doc, element);
    item.groups = svg_item_groups(context, doc, element);
    item.vertices = std::move(geometry->vertices);
    item.edge_arcs = std::move(geometry->edge_arcs);
    item.closed = closed;
    return append_svg_item(context, std::move(item));
}

}  // namespace lib_svg
