/*
 * Carries a machine's tool pockets and alignment pin row between its records and the editor's form
 * texts. Filling writes the records into the texts, the row builder turns the texts into form
 * fields, and the two parsers read them back for a save. Pocket texts hold tool labels, not ids,
 * so filling and parsing must see tool lists that give the same labels. A tool missing from the
 * list is written as a prefix plus its id, which lets it survive the round trip.
 */
#include "velloran_ui_app/controllers/library/machine_pockets.hpp"

#include <fmt/format.h>
#include <array>
#include <map>

#include "lib_base/unicode.hpp"
#include "velloran_ui_app/controllers/library/tool_form.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

namespace records = velloran_client::records;
using lib_base::unicode::trim_white_space;

// Number of leading id characters shown to tell apart tools that share a name.
constexpr size_t kIdLabelLength = 8;
constexpr std::string_view kPinPlaceholder = "default";

// The six numbers of the pin row after the holes: the rows and the save
// read the same table.
struct PinNumber {
    std::string_view key;
    std::string_view label;
    // The member pointer lets one loop fill, show and parse all the numbers, so a new entry in the
    // table needs no further code here.
    std::optional<double> records::PinRowDto::*member;
};
// The size must match the entries: a missing one would compile as an empty entry whose member
// pointer is null.
constexpr std::array<PinNumber, 6> kPinNumbers = {{
    {"pin_row_y", "Row Y (mm):", &records::PinRowDto::row_y},
    {"pin_edge", "Edge to row (mm):", &records::PinRowDto::edge},
    {"pin_d", "Dowel diameter (mm):", &records::PinRowDto::diameter},
    {"pin_fit", "Dowel fit (mm):", &records::PinRowDto::fit},
    {"pin_depth", "Spoilboard hole depth (mm):", &records::PinRowDto::depth},
    {"pin_overcut", "Pin hole overcut (mm):", &records::PinRowDto::overcut},
}};

// A missing name, or one that is not a string, reads as empty. Several such tools then count as
// sharing a name and are told apart by id.
std::string tool_name(const records::ToolDto& tool) {
    const auto it = tool.properties.find("name");
    if (it == tool.properties.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

std::string labelled(const std::string& name, std::string_view id, bool shared) {
    if (!shared)
        return name;
    // Two tools named "Drill" get labels such as "Drill [3fa85f64]". An id shorter than the limit
    // is shown whole, since substr stops at its end.
    return fmt::format("{} [{}]", name, id.substr(0, kIdLabelLength));
}

std::string pin_hole_error(std::string_view piece) {
    return fmt::format("Invalid pin hole position: \"{}\"", piece);
}

FormField text_row(std::string_view key, std::string_view label, const FormValues& texts,
                   std::string_view placeholder) {
    FormField row = form_field_new(key, FieldKind::Text, label, form_text(texts, key));
    row.placeholder = std::string(placeholder);
    return row;
}

FormField note_row(std::string_view text) {
    FormField row = form_field_new({}, FieldKind::Note, {}, std::string(text));
    row.muted = true;
    return row;
}

}  // namespace

// Pocket 3 is stored under "pocket.3". Filling, rows and parsing all build the key here, so they
// cannot drift apart.
std::string pocket_key(int32_t pocket) {
    return fmt::format("pocket.{}", pocket);
}

// The tool itself must be in the list, as the count includes it and only a second match adds the
// id. The result has to equal what tool_labels gives for the same tool.
std::string tool_label(const records::ToolDto& tool, std::span<const records::ToolDto> tools) {
    const std::string name = tool_name(tool);
    size_t same = 0;
    for (const records::ToolDto& other : tools)
        if (tool_name(other) == name)
            ++same;
    return labelled(name, tool.id, same > 1);
}

// Labels come back in the order of the tools, and callers rely on sharing the index. Names are
// counted in a first pass because the first of two equal names needs its id as well.
std::vector<std::string> tool_labels(std::span<const records::ToolDto> tools) {
    std::vector<std::string> names;
    names.reserve(tools.size());
    std::map<std::string, size_t, std::less<>> counts;
    for (const records::ToolDto& tool : tools)
        ++counts[names.emplace_back(tool_name(tool))];
    std::vector<std::string> labels;
    labels.reserve(tools.size());
    for (size_t i = 0; i < tools.size(); ++i)
        labels.push_back(labelled(names[i], tools[i].id, counts[names[i]] > 1));
    return labels;
}

std::optional<int32_t> pocket_count(const FormValues& texts) {
    const std::string text = form_text(texts, kToolPocketsKey);
    auto count = parse_optional_whole_number(text);
    // Covers three cases in turn: text that is not a whole number, blank text, and a number out of
    // range. All give no count, so a caller that must tell blank from wrong checks for blank
    // itself.
    if (!count || !*count || **count < 1 || **count > kMaxToolPockets)
        return std::nullopt;
    return **count;
}

void fill_pocket_and_pin_texts(FormValues& texts, const std::optional<records::ToolTableDto>& table,
                               const records::PinRowDto& pins,
                               std::span<const records::ToolDto> tools) {
    if (table) {
        texts.insert_or_assign(std::string(kToolPocketsKey), std::to_string(table->pockets));
        const std::vector<std::string> labels = tool_labels(tools);
        for (const records::ToolPocketDto& entry : table->tools) {
            // Assumes the tool is missing until the loop finds it. Keeping the id in the text lets
            // parse_tool_pockets restore the entry unchanged.
            std::string text = std::string(kMissingToolPrefix) + entry.tool_id;
            for (size_t i = 0; i < tools.size(); ++i) {
                if (tools[i].id == entry.tool_id) {
                    text = labels[i];
                    break;
                }
            }
            texts.insert_or_assign(pocket_key(entry.pocket), std::move(text));
        }
    } else {
        texts.insert_or_assign(std::string(kToolPocketsKey), std::string());
    }

    // Holes 50 and 150 become "50, 150". The space after the comma is harmless on the way back
    // because parse_pin_row trims each piece.
    std::string holes;
    if (pins.holes) {
        for (size_t i = 0; i < pins.holes->size(); ++i) {
            if (i > 0)
                holes += ", ";
            holes += std::to_string((*pins.holes)[i]);
        }
    }
    texts.insert_or_assign(std::string(kPinHolesKey), std::move(holes));
    for (const PinNumber& number : kPinNumbers) {
        const std::optional<double>& value = pins.*number.member;
        // An absent value is written as an empty text, which overwrites any older text under the
        // key and parses back as absent.
        texts.insert_or_assign(std::string(number.key),
                               value ? format_field_number(*value) : std::string());
    }
}

std::vector<FormField> pocket_and_pin_rows(const FormValues& texts,
                                           std::span<const records::ToolDto> tools) {
    std::vector<FormField> rows;
    rows.push_back(form_field_new({}, FieldKind::Heading, "Alignment Pins", {}));
    rows.push_back(
        note_row("A two-sided project's stock turns over on dowels in two of these holes: the "
                 "widest pair it takes, centred on it. A blank row takes the default the user "
                 "guide lists."));
    FormField holes = text_row(kPinHolesKey, "Hole positions X (mm):", texts, kPinPlaceholder);
    holes.tooltip =
        "Where the spoilboard's pin holes sit along the row, in whole millimetres, separated by "
        "commas (up to ten; fewer than two is no row). Blank uses the default row.";
    rows.push_back(std::move(holes));
    for (const PinNumber& number : kPinNumbers)
        rows.push_back(text_row(number.key, number.label, texts, kPinPlaceholder));

    rows.push_back(form_field_new({}, FieldKind::Heading, "Tool Table", {}));
    rows.push_back(
        note_row("Which library tool sits in each pocket of the tool changer. Programs number "
                 "each tool by its pocket (T and H), and a job that uses a tool in no pocket "
                 "cannot be exported. Leave Pockets blank to number tools by their own tool "
                 "numbers."));
    rows.push_back(text_row(kToolPocketsKey, "Pockets:", texts, "none"));

    // A blank or invalid count leaves out the pocket rows, so they appear as soon as the typed
    // number is valid.
    const std::optional<int32_t> count = pocket_count(texts);
    if (!count)
        return rows;
    std::vector<std::string> options{std::string(kEmptyPocket)};
    for (std::string& label : tool_labels(tools))
        options.push_back(std::move(label));
    for (int32_t pocket = 1; pocket <= *count; ++pocket) {
        const std::string key = pocket_key(pocket);
        std::string current = form_text(texts, key);
        // Each row gets its own copy, because an extra option added below belongs to that pocket
        // alone.
        std::vector<std::string> offered = options;
        if (current.empty()) {
            current = std::string(kEmptyPocket);
        } else if (std::ranges::find(offered, current) == offered.end()) {
            // A missing tool, or a label since renamed, stays visible.
            offered.push_back(current);
        }
        rows.push_back(choice_field(key, fmt::format("Pocket {}:", pocket), std::move(offered),
                                    std::move(current)));
    }
    return rows;
}

// There are three outcomes: an empty optional for no tool table, a table, or a message for the
// user.
FormResult<std::optional<records::ToolTableDto>> parse_tool_pockets(
    const FormValues& texts, std::span<const records::ToolDto> tools) {
    // Blank is tested before pocket_count, which would report it the same way as a bad number.
    // Here it is a valid choice meaning no table.
    if (trim_white_space(form_text(texts, kToolPocketsKey)).empty())
        return std::nullopt;
    const std::optional<int32_t> count = pocket_count(texts);
    if (!count)
        return std::unexpected(
            fmt::format("Pockets must be a whole number from 1 to {}", kMaxToolPockets));

    const std::vector<std::string> labels = tool_labels(tools);
    records::ToolTableDto table{.pockets = *count, .tools = {}};
    // Only pockets up to the count are read. If it drops from 8 to 4, texts left under pockets 5
    // to 8 are ignored.
    for (int32_t pocket = 1; pocket <= *count; ++pocket) {
        const std::string text = form_text(texts, pocket_key(pocket));
        if (text.empty() || text == kEmptyPocket)
            continue;
        std::optional<std::string> tool_id;
        // The part after the prefix is the original tool id, so saving keeps a pocket whose tool
        // is not in the list.
        if (text.starts_with(kMissingToolPrefix)) {
            tool_id = text.substr(kMissingToolPrefix.size());
        } else {
            for (size_t i = 0; i < tools.size(); ++i) {
                if (labels[i] == text) {
                    tool_id = tools[i].id;
                    break;
                }
            }
        }
        if (!tool_id)
            continue;
        // Compares ids, which also catches a missing tool entered twice. With "Drill" in pockets 2
        // and 5, the loop stops at 5 and the message names both.
        for (const records::ToolPocketDto& earlier : table.tools)
            if (earlier.tool_id == *tool_id)
                return std::unexpected(
                    fmt::format("{} is in pocket {} and pocket {}; a tool sits in one pocket", text,
                                earlier.pocket, pocket));
        table.tools.push_back({.pocket = pocket, .tool_id = std::move(*tool_id)});
    }
    return table;
}

FormResult<records::PinRowDto> parse_pin_row(const FormValues& texts) {
    records::PinRowDto pins;
    const std::string holes_text = form_text(texts, kPinHolesKey);
    if (!trim_white_space(holes_text).empty()) {
        std::vector<int32_t> holes;
        // The pieces are views into holes_text, so that string must stay alive and unchanged until
        // the loop ends.
        std::string_view rest = holes_text;
        while (true) {
            const size_t comma = rest.find(',');
            // With no comma left, substr takes the whole rest. A trailing comma, as in "50,",
            // leaves an empty last piece and is refused, as is the gap in "50,,150".
            const std::string_view piece = trim_white_space(rest.substr(0, comma));
            // A blank piece is refused here, not read as absent.
            if (piece.empty())
                return std::unexpected(pin_hole_error(piece));
            auto hole = parse_optional_whole_number(piece);
            if (!hole || !*hole)
                return std::unexpected(pin_hole_error(piece));
            holes.push_back(**hole);
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        pins.holes = std::move(holes);
    }
    // The first number that does not parse ends the save with the parser's own message. A blank
    // one stays absent in the record, which the form describes as taking the default.
    for (const PinNumber& number : kPinNumbers) {
        auto value = parse_optional_number(form_text(texts, number.key));
        if (!value)
            return std::unexpected(std::move(value.error()));
        pins.*number.member = *value;
    }
    return pins;
}

}  // namespace velloran_ui_app::controllers::library
