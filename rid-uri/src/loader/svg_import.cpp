#include "rid_uri/loader/svg_import.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "lib_base/number_text.hpp"
#include "lib_base/quoted_text.hpp"
#include "lib_svg/geometry.hpp"
#include "lib_svg/number.hpp"
#include "lib_svg/xml_document.hpp"
#include "rid_uri/loader/import_file.hpp"
#include "rid_uri/path/convert.hpp"
#include "rid_uri/path/move_to_origin.hpp"

namespace rid_uri::loader {
namespace {

using lib_svg::SvgError;
using lib_svg::SvgMatrix;
using path::BasePath;
using path::PathSegment;
using path::SegmentList;

constexpr double kDegreesToRadians = 0.017453292519943295;

// Elements whose content is never drawn as geometry of its own. Inkscape's
// flowed text (flowRoot) is text: the shapes of its flowRegion only frame
// the letters, and no renderer draws them.
constexpr std::array<std::string_view, 11> kSkipped = {
    "defs", "mask", "marker", "symbol",        "pattern", "clippath",
    "use",  "text", "image",  "foreignobject", "flowroot"};

// <use> elements placing <use> elements: the deepest chain followed, and
// the most elements a drawing's uses may place in all.
constexpr std::size_t kMaxUseDepth = 16;
constexpr std::size_t kMaxWalkedElements = 1000000;

bool is_xml_space(char c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

struct ViewBox {
    double min_x = 0;
    double min_y = 0;
    double width = 0;
    double height = 0;
    // Where preserveAspectRatio places the viewBox in the page, in user
    // units.
    double offset_x = 0;
    double offset_y = 0;
    // What a user unit's height is worth in units of its width: other than
    // 1 where preserveAspectRatio="none" stretches the viewBox to the page.
    double stretch_y = 1;
};

// The values of a viewBox: runs of white space, or one comma with the white
// space around it, separate them; empty values at the end are dropped.
std::vector<std::string_view> split_view_box(std::string_view text) {
    std::vector<std::string_view> values;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && !is_xml_space(text[end]) && text[end] != ',') {
            ++end;
        }
        values.push_back(text.substr(pos, end - pos));
        pos = end;
        while (pos < text.size() && is_xml_space(text[pos])) {
            ++pos;
        }
        if (pos < text.size() && text[pos] == ',') {
            ++pos;
            while (pos < text.size() && is_xml_space(text[pos])) {
                ++pos;
            }
            if (pos == text.size()) {
                values.emplace_back();
            }
        }
    }
    while (!values.empty() && values.back().empty()) {
        values.pop_back();
    }
    return values;
}

[[nodiscard]] std::expected<std::optional<ViewBox>, SvgError> read_view_box(
    const lib_svg::XmlElement& root) {
    const std::string* attribute = root.attribute("viewBox");
    if (attribute == nullptr || attribute->empty()) {
        return std::nullopt;
    }
    const auto values = split_view_box(lib_svg::trim_svg_text(*attribute));
    if (values.size() < 4) {
        return std::nullopt;
    }
    std::array<double, 4> numbers{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto number = lib_svg::parse_number(values[i]);
        if (!number) {
            return std::unexpected(
                SvgError::invalid_argument("For input string: \"" + std::string(values[i]) + "\""));
        }
        numbers[i] = *number;
    }
    for (const double v : numbers) {
        if (!std::isfinite(v)) {
            return std::unexpected(SvgError::invalid_argument(
                "SVG viewBox contains invalid values (NaN or Infinity)"));
        }
    }
    if (numbers[2] <= 0 || numbers[3] <= 0) {
        return std::unexpected(
            SvgError::invalid_argument("SVG viewBox has non-positive dimensions"));
    }
    return ViewBox{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// Reads viewBox, width and height into the context; the user-space offset
// of the root comes back.
[[nodiscard]] std::expected<ViewBox, SvgError> set_up_context(lib_svg::SvgImportContext& context,
                                                              const lib_svg::XmlElement& root) {
    auto view_box = read_view_box(root);
    if (!view_box) {
        return std::unexpected(view_box.error());
    }
    const ViewBox box = view_box->value_or(ViewBox{});
    // A length without a unit, and a user unit where no viewBox maps it, is
    // a CSS pixel, 1/96 inch, as every drawing program writes it; a missing
    // size is the viewBox's own, in those pixels.
    constexpr double kPixelMm = 25.4 / 96.0;
    // A size in percent has no outer viewport to be a share of: it is the
    // viewBox's own size, as a missing one is.
    const auto length = [&](const char* name, double fallback) {
        const std::string* value = root.attribute(name);
        const std::string_view text = value == nullptr ? std::string_view() : *value;
        if (lib_svg::trim_svg_text(text).ends_with('%')) {
            return std::expected<double, SvgError>(fallback);
        }
        return lib_svg::parse_length_mm(text, fallback);
    };
    auto width = length("width", box.width * kPixelMm);
    if (!width) {
        return std::unexpected(width.error());
    }
    auto height = length("height", box.height * kPixelMm);
    if (!height) {
        return std::unexpected(height.error());
    }
    // The size must hold coordinates through the flip: a height beyond the
    // coordinate limit would carry every point beyond it.
    for (const auto& [label, value] : {std::pair{"width", *width}, std::pair{"height", *height}}) {
        if (!std::isfinite(value)) {
            return std::unexpected(
                SvgError::invalid_argument("SVG contains invalid coordinates (NaN or Infinity)"));
        }
        if (std::abs(value) > lib_svg::kMaxSvgCoordinate) {
            return std::unexpected(SvgError::invalid_argument(
                std::string("SVG ") + label + " exceeds maximum (" +
                lib_base::format_fixed_half_up(lib_svg::kMaxSvgCoordinate, 1) +
                " mm limit): " + lib_base::format_fixed_half_up(value, 1)));
        }
    }
    context.width = *width;
    context.height = *height;
    ViewBox placed = box;
    if (box.width > 0 && *width > 0) {
        context.units_per_mm = box.width / *width;
        // preserveAspectRatio (xMidYMid meet unless it says otherwise): the
        // viewBox scaled alike along both axes to fit the page (meet) or to
        // cover it (slice), and aligned in it; "none" stretches it to the
        // page, each axis by its own scale.
        const std::string* aspect = root.attribute("preserveAspectRatio");
        const std::string_view text = aspect == nullptr ? "" : lib_svg::trim_svg_text(*aspect);
        const bool none = text.starts_with("none");
        if (*height > 0 && box.height > 0 && none) {
            placed.stretch_y = (box.width / *width) / (box.height / *height);
        } else if (*height > 0 && box.height > 0) {
            const bool slice = text.find("slice") != std::string_view::npos;
            const double by_width = box.width / *width;
            const double by_height = box.height / *height;
            context.units_per_mm =
                slice ? std::min(by_width, by_height) : std::max(by_width, by_height);
            const auto align = [&](std::string_view axis, double page, double drawn) {
                const std::size_t at = text.find(axis);
                const std::string_view how =
                    at == std::string_view::npos ? "Mid" : text.substr(at + 1, 3);
                const double spare = page * context.units_per_mm - drawn;
                return how == "Min" ? 0.0 : how == "Max" ? spare : spare / 2.0;
            };
            placed.offset_x = align("x", *width, box.width);
            placed.offset_y = align("Y", *height, box.height);
        }
    } else if (!*view_box) {
        // Without a viewBox nothing maps user space to the page: a user
        // unit is a CSS pixel whatever unit the width and height are given
        // in, and they only size the page (its height is where Y flips).
        context.units_per_mm = 1.0 / kPixelMm;
    }
    return placed;
}

// The map that fits the viewBox `box` into a viewport of `width` by
// `height` user units as `aspect` (a preserveAspectRatio value, xMidYMid
// meet when empty) says: scaled alike along both axes to fit (meet) or to
// cover (slice) and aligned, or each axis by its own scale ("none").
SvgMatrix view_box_map(const ViewBox& box, double width, double height, std::string_view aspect) {
    double sx = width / box.width;
    double sy = height / box.height;
    double tx = 0;
    double ty = 0;
    if (!aspect.starts_with("none")) {
        const bool slice = aspect.find("slice") != std::string_view::npos;
        sx = sy = slice ? std::max(sx, sy) : std::min(sx, sy);
        const auto align = [&](std::string_view axis, double page, double drawn) {
            const std::size_t at = aspect.find(axis);
            const std::string_view how =
                at == std::string_view::npos ? "Mid" : aspect.substr(at + 1, 3);
            const double spare = page - drawn;
            return how == "Min" ? 0.0 : how == "Max" ? spare : spare / 2.0;
        };
        tx = align("x", width, box.width * sx);
        ty = align("Y", height, box.height * sy);
    }
    return {sx, 0, 0, sy, tx - box.min_x * sx, ty - box.min_y * sy};
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// A <use> element as a message names it: its id and the element it draws,
// as written ("<use id=\"row\" href=\"#cell\">").
std::string use_description(const lib_svg::XmlElement& use) {
    // A value is named by its first 64 bytes at most, cut between characters.
    constexpr std::size_t kShown = 64;
    std::string text = "<" + use.name;
    for (const char* attribute : {"id", "href", "xlink:href"}) {
        if (const std::string* value = use.attribute(attribute); value != nullptr) {
            std::size_t end = std::min(value->size(), kShown);
            while (end < value->size() && end > 0 &&
                   (static_cast<unsigned char>((*value)[end]) & 0xC0) == 0x80) {
                --end;
            }
            text += std::string(" ") + attribute + "=" +
                    lib_base::quoted_text(std::string_view(*value).substr(0, end)) +
                    (end < value->size() ? "…" : "");
        }
    }
    return text + ">";
}

// What the walk passes over or imports against what the drawing shows.
struct WalkNotes {
    // Drawn text elements, which draw no path here.
    std::size_t texts = 0;
    // Drawn image elements: pictures, which draw no path.
    std::size_t images = 0;
    // Shapes under a clip-path or a mask, imported whole.
    std::size_t clipped = 0;
    // Shapes under display:none, imported all the same.
    std::size_t hidden = 0;
};

// What an element's own attributes and style say of how it is shown.
struct Shown {
    bool clipped = false;
    bool hidden = false;
};

Shown shown_by(const lib_svg::XmlDocument& doc, std::size_t element) {
    std::map<std::string, std::string> attributes;
    lib_svg::merge_svg_attributes(attributes, doc, element);
    const auto value = [&](const char* key) {
        const auto it = attributes.find(key);
        return it == attributes.end() ? std::string()
                                      : lower_ascii(lib_svg::trim_svg_text(it->second));
    };
    return {value("clip-path").starts_with("url(") || value("mask").starts_with("url("),
            value("display") == "none"};
}

// `notes` counts the drawn text elements and the shapes drawn clipped or
// hidden.
[[nodiscard]] std::expected<void, SvgError> walk(lib_svg::SvgImportContext& context,
                                                 const lib_svg::XmlDocument& doc,
                                                 const ViewBox& box, WalkNotes& notes) {
    struct Entry {
        std::size_t element;
        SvgMatrix inherited;
        // How many <use> elements placed it.
        std::size_t uses = 0;
        // The outermost <use> element that placed it, when one did.
        std::optional<std::size_t> placed_by;
        // What the elements above it (and the <use>s that placed it) say of
        // how it is shown.
        Shown above;
    };
    // Elements by id, the first of each, for <use>.
    std::unordered_map<std::string_view, std::size_t> ids;
    for (std::size_t i = 0; i < doc.elements.size(); ++i) {
        if (const std::string* id = doc.elements[i].attribute("id"); id != nullptr) {
            ids.emplace(*id, i);
        }
    }
    // The drawing's viewport in user units, which a symbol's percentages
    // refer to.
    const double viewport_width = box.width > 0 ? box.width : context.width * context.units_per_mm;
    const double viewport_height =
        box.height > 0 ? box.height : context.height * context.units_per_mm;
    // The map into the viewport that `sizer` gives the content of `boxed`
    // (a symbol and the <use> that places it, or a nested <svg> and
    // itself): with a viewBox, the box fitted into the sizer's width and
    // height (100% of the drawing's viewport where it gives none) as the
    // boxed element's preserveAspectRatio says; without one, none. None
    // at all where the viewport has no size, which draws nothing.
    const auto viewport_map = [&](const lib_svg::XmlElement& sizer,
                                  const lib_svg::XmlElement& boxed) -> std::optional<SvgMatrix> {
        const auto view_box = read_view_box(boxed);
        if (!view_box || !*view_box) {
            return SvgMatrix{};
        }
        const auto extent = [&](const char* attribute, double whole) {
            const std::string* text = sizer.attribute(attribute);
            const std::string_view value =
                text == nullptr ? std::string_view("100%") : lib_svg::trim_svg_text(*text);
            const std::string length(value);
            const double v = lib_svg::parse_svg_length(&length);
            if (!std::isfinite(v)) {
                return 0.0;
            }
            return value.ends_with('%') ? v / 100.0 * whole : v;
        };
        const double width = extent("width", viewport_width);
        const double height = extent("height", viewport_height);
        if (!(width > 0.0) || !(height > 0.0)) {
            return std::nullopt;
        }
        const std::string* aspect = boxed.attribute("preserveAspectRatio");
        return view_box_map(**view_box, width, height,
                            aspect == nullptr ? "" : lib_svg::trim_svg_text(*aspect));
    };
    std::vector<Entry> stack;
    stack.push_back({0,
                     SvgMatrix{1, 0, 0, box.stretch_y, box.offset_x - box.min_x,
                               (box.offset_y - box.min_y) * box.stretch_y},
                     0,
                     {},
                     {}});
    std::size_t walked = 0;
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        if (++walked > kMaxWalkedElements) {
            return std::unexpected(SvgError::invalid_argument(
                "SVG <use> elements place more than " + std::to_string(kMaxWalkedElements) +
                " elements; import a drawing with its copies made"));
        }
        const lib_svg::XmlElement& element = doc.elements[entry.element];
        SvgMatrix local;
        if (const std::string* transform = element.attribute("transform");
            transform != nullptr && !transform->empty()) {
            local = parse_svg_transform(*transform);
        }
        const SvgMatrix full = multiply(entry.inherited, local);
        const std::string name = lower_ascii(element.local_name());
        const Shown own = shown_by(doc, entry.element);
        const Shown shown{entry.above.clipped || own.clipped, entry.above.hidden || own.hidden};
        if (name == "use") {
            // The element it names drawn again, moved by x and y after the
            // <use>'s own transform; a <symbol>'s content in its place.
            const std::string* href = element.attribute("href");
            if (href == nullptr) {
                href = element.attribute("xlink:href");
            }
            const std::string_view ref =
                href == nullptr ? std::string_view() : lib_svg::trim_svg_text(*href);
            const auto target = ref.starts_with('#') ? ids.find(ref.substr(1)) : ids.end();
            if (target == ids.end()) {
                continue;
            }
            if (entry.uses >= kMaxUseDepth) {
                return std::unexpected(SvgError::invalid_argument(
                    "SVG <use> elements nest deeper than " + std::to_string(kMaxUseDepth) +
                    " (one may name itself)"));
            }
            const auto offset = [&](const char* attribute) {
                const double value = lib_svg::parse_svg_length(element.attribute(attribute));
                return std::isfinite(value) ? value : 0.0;
            };
            const SvgMatrix placed =
                multiply(full, SvgMatrix{1, 0, 0, 1, offset("x"), offset("y")});
            const lib_svg::XmlElement& used = doc.elements[target->second];
            const std::size_t placer = entry.placed_by.value_or(entry.element);
            if (lower_ascii(used.local_name()) == "symbol") {
                // A symbol with a viewBox is fitted into the viewport the
                // <use> gives it.
                const auto inside = viewport_map(element, used);
                if (!inside) {
                    continue;
                }
                for (auto it = used.children.rbegin(); it != used.children.rend(); ++it) {
                    stack.push_back(
                        {*it, multiply(placed, *inside), entry.uses + 1, placer, shown});
                }
            } else {
                stack.push_back({target->second, placed, entry.uses + 1, placer, shown});
            }
            continue;
        }
        bool skipped = false;
        for (const std::string_view s : kSkipped) {
            skipped = skipped || name == s;
        }
        if (skipped) {
            notes.texts += name == "text" || name == "flowroot" ? 1 : 0;
            notes.images += name == "image" ? 1 : 0;
            continue;
        }
        const std::size_t items_before = context.items.size();
        if (auto done = lib_svg::svg_to_geometry(context, name, doc, entry.element, full); !done) {
            // Copies of copies draw what the file does not hold: say which
            // <use> placed the shape that went past the budget.
            if (entry.placed_by && lib_svg::is_drawing_budget_refusal(done.error())) {
                return std::unexpected(SvgError::invalid_argument(
                    use_description(doc.elements[*entry.placed_by]) +
                    " places copies that draw too much: " + done.error().message));
            }
            return done;
        }
        const std::size_t drawn = context.items.size() - items_before;
        notes.clipped += shown.clipped ? drawn : 0;
        notes.hidden += shown.hidden ? drawn : 0;
        // A nested <svg> is a viewport of its own at its x and y, its
        // viewBox fitted into its width and height.
        SvgMatrix content = full;
        if (name == "svg" && entry.element != 0) {
            const auto inside = viewport_map(element, element);
            if (!inside) {
                continue;
            }
            const auto at = [&](const char* attribute) {
                const double v = lib_svg::parse_svg_length(element.attribute(attribute));
                return std::isfinite(v) ? v : 0.0;
            };
            content = multiply(multiply(full, SvgMatrix{1, 0, 0, 1, at("x"), at("y")}), *inside);
        }
        for (auto it = element.children.rbegin(); it != element.children.rend(); ++it) {
            stack.push_back({*it, content, entry.uses, entry.placed_by, shown});
        }
    }
    return {};
}

}  // namespace

CamResult<BasePath> flip_svg_path(const BasePath& p, double height) {
    SegmentList flipped;
    flipped.reserve(p.segment_span().size());
    for (const PathSegment& s : p.segment_span()) {
        const Point3D start{s.start.x, height - s.start.y, 0.0};
        const Point3D end{s.end.x, height - s.end.y, 0.0};
        for (const Point3D& q : {start, end}) {
            if (!std::isfinite(q.x) || !std::isfinite(q.y)) {
                return std::unexpected(CamError::load(
                    SvgError::invalid_argument("SVG contains invalid coordinates (NaN or Infinity)")
                        .to_string()));
            }
        }
        if (s.is_arc()) {
            const Point3D center{s.center.x, height - s.center.y, 0.0};
            flipped.push_back(PathSegment::arc_from_end_points(start, end, center,
                                                               /*clockwise=*/!(s.sweep < 0.0)));
        } else {
            flipped.push_back(PathSegment::line(start, end));
        }
    }
    return BasePath(p.id(), p.name(), std::make_shared<const SegmentList>(std::move(flipped)),
                    p.attributes(), p.closed());
}

SvgMatrix multiply(const SvgMatrix& a, const SvgMatrix& b) {
    return {a.a * b.a + a.c * b.b, a.b * b.a + a.d * b.b,       a.a * b.c + a.c * b.d,
            a.b * b.c + a.d * b.d, a.a * b.e + a.c * b.f + a.e, a.b * b.e + a.d * b.f + a.f};
}

SvgMatrix parse_svg_transform(std::string_view text) {
    static constexpr std::array<std::string_view, 6> kNames = {"matrix", "translate", "scale",
                                                               "rotate", "skewX",     "skewY"};
    SvgMatrix total;
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool applied = false;
        for (std::size_t k = 0; k < kNames.size() && !applied; ++k) {
            if (!text.substr(pos).starts_with(kNames[k])) {
                continue;
            }
            std::size_t open = pos + kNames[k].size();
            while (open < text.size() && is_xml_space(text[open])) {
                ++open;
            }
            if (open >= text.size() || text[open] != '(') {
                continue;
            }
            const std::size_t close = text.find(')', open + 1);
            if (close == std::string_view::npos || close == open + 1) {
                continue;
            }
            const std::vector<double> p =
                lib_svg::extract_numbers(text.substr(open + 1, close - open - 1));
            const std::size_t n = p.size();
            SvgMatrix f;
            switch (k) {
                case 0:
                    if (n >= 6) {
                        f = {p[0], p[1], p[2], p[3], p[4], p[5]};
                    }
                    break;
                case 1:
                    if (n > 0) {
                        f = {1, 0, 0, 1, p[0], n >= 2 ? p[1] : 0.0};
                    }
                    break;
                case 2:
                    if (n > 0) {
                        f = {p[0], 0, 0, n >= 2 ? p[1] : p[0], 0, 0};
                    }
                    break;
                case 3:
                    if (n > 0) {
                        const double t = p[0] * kDegreesToRadians;
                        const double c = std::cos(t);
                        const double s = std::sin(t);
                        f = {c, s, -s, c, 0, 0};
                        if (n >= 3) {
                            f.e = p[1] - c * p[1] + s * p[2];
                            f.f = p[2] - s * p[1] - c * p[2];
                        }
                    }
                    break;
                case 4:
                    if (n > 0) {
                        f = {1, 0, std::tan(p[0] * kDegreesToRadians), 1, 0, 0};
                    }
                    break;
                default:
                    if (n > 0) {
                        f = {1, std::tan(p[0] * kDegreesToRadians), 0, 1, 0, 0};
                    }
                    break;
            }
            total = multiply(total, f);
            pos = close + 1;
            applied = true;
        }
        if (!applied) {
            ++pos;
        }
    }
    return total;
}

CamResult<ImportedSvg> import_svg(const std::filesystem::path& file, bool preserve_position) {
    const std::string name = path_file_name(file).value_or("");
    auto bytes = read_file_bytes(file, kMaxSvgFileBytes);
    if (!bytes) {
        return std::unexpected(CamError::load("Failed to load SVG file '" + name +
                                              "': Failed to read SVG '" + name +
                                              "': " + bytes.error()));
    }
    return import_svg_bytes(*bytes, name, preserve_position);
}

namespace {

// A name that several items share (the group's of paths without an id of
// their own, the element's of a path of several subpaths) is numbered after
// it in order, "surface1 1", "surface1 2", passing over names taken; a name
// of one item stays as it is.
void number_repeated_names(std::vector<lib_svg::SvgItem>& items) {
    std::map<std::string, std::size_t> uses;
    std::set<std::string> taken;
    for (const lib_svg::SvgItem& item : items) {
        if (item.name) {
            ++uses[*item.name];
            taken.insert(*item.name);
        }
    }
    std::map<std::string, std::size_t> numbered;
    for (lib_svg::SvgItem& item : items) {
        if (!item.name || uses[*item.name] < 2) {
            continue;
        }
        const std::string base = *item.name;
        std::size_t& next = numbered[base];
        std::string name;
        do {
            name = base + " " + std::to_string(++next);
        } while (taken.contains(name));
        taken.insert(name);
        item.name = std::move(name);
    }
}

}  // namespace

CamResult<ImportedSvg> import_svg_bytes(std::string_view bytes, const std::string& name,
                                        bool preserve_position) {
    const std::string prefix = "Failed to load SVG file '" + name + "': ";
    const auto fail = [&](const std::string& inner) {
        return std::unexpected(CamError::load(prefix + inner));
    };

    auto doc = lib_svg::parse_document(bytes);
    if (!doc) {
        return fail("Failed to parse SVG '" + name + "': " + doc.error().to_string());
    }
    if (doc->elements.empty()) {
        return fail("Failed to parse SVG '" + name + "': no root element");
    }
    lib_svg::SvgImportContext context;
    auto box = set_up_context(context, doc->elements[0]);
    if (!box) {
        return fail(box.error().to_string());
    }
    WalkNotes notes;
    if (auto walked = walk(context, *doc, *box, notes); !walked) {
        return fail(walked.error().to_string());
    }

    number_repeated_names(context.items);
    std::vector<BasePath> paths;
    std::vector<SvgPathGroups> records;
    for (lib_svg::SvgItem& item : context.items) {
        auto segments = path::path_segments_from_polygon(
            lib_polygon::FittedPath{item.vertices, item.edge_arcs}, /*closed=*/false);
        if (!segments) {
            return std::unexpected(CamError::load("Invalid coordinate or dimension in SVG file '" +
                                                  name + "': " + segments.error().to_string()));
        }
        if (segments->empty()) {
            continue;
        }
        BasePath made(lib_base::Uuid::new_v4(), std::move(item.name), std::move(*segments),
                      item.closed);
        auto flipped = flip_svg_path(made.with_attributes(item.attributes), context.height);
        if (!flipped) {
            return fail(flipped.error().message());
        }
        SvgPathGroups record;
        record.path_id = flipped->id();
        for (lib_svg::SvgGroupRef& group : item.groups) {
            if (group.label) {
                record.groups.push_back(std::move(group));
            }
        }
        records.push_back(std::move(record));
        paths.push_back(std::move(*flipped));
    }
    if (paths.empty()) {
        // An import that yields no path would add an empty part.
        const std::size_t count = doc->elements.size();
        return std::unexpected(CamError::load(
            "Nothing to import from '" + name + "': it holds " + std::to_string(count) +
            (count == 1 ? " element" : " elements") + " and no shape that draws a path"));
    }
    if (!preserve_position) {
        paths = path::move_paths_to_origin(std::move(paths));
    }
    ImportedSvg out;
    out.text_elements = notes.texts;
    out.image_elements = notes.images;
    out.clipped_shapes = notes.clipped;
    out.hidden_shapes = notes.hidden;
    out.path_groups = std::move(records);
    out.paths.reserve(paths.size());
    for (BasePath& p : paths) {
        const lib_base::Uuid id = p.id();
        out.paths.emplace(id, std::make_shared<BasePath>(std::move(p)));
    }
    return out;
}

}  // namespace rid_uri::loader
