/*
 * Lets the user record which cell of a test grid came out best, and stores that cell's settings in
 * the wizard data for later steps. One step handles a single pick over the whole grid; the other
 * handles one pick for each strip row of the bridges grid. In both, a click on a cell button only
 * changes the form values, validation demands a pick, and commit looks the pick up in the grid
 * held by the slot and writes its settings. Stored picks are loaded back when the page is opened
 * again.
 */
#include "velloran_ui_app/wizard/material/results.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "lib_base/saturate.hpp"
#include "velloran_ui_app/wizard/format.hpp"

namespace velloran_ui_app::wizard::material {
namespace {

// Form value holding the single pick as "row,col". Button keys carry the same text behind the
// prefix below, as in "cell:2,0".
constexpr std::string_view kPickKey = "pick";
constexpr std::string_view kCellPrefix = "cell:";

// Page id, wording and storage prefix for one mode.
struct ResultTexts {
    TuningGridMode mode;
    std::string_view id;
    std::string_view title;
    std::string_view heading;
    // The data keys of the picked cell: "<prefix>.row", "<prefix>.col".
    std::string_view row_prefix;
    std::string_view explanation;
};

constexpr ResultTexts kResultTexts[] = {
    {TuningGridMode::Engrave, "engrave-result", "Engrave Results", "Pick the Winning Engrave Cell",
     "engrave.result",
     "Look at the physical test piece from the front of the machine, find the cell that's "
     "clearly visible without being scorched, and click the matching cell below. Layout: col 0 "
     "(left) = fastest feed, row 0 (bottom, front) = lowest power."},
    {TuningGridMode::Cut, "cut-result", "Cut Results", "Pick the Winning Cut Cell", "cut.result",
     "Find the cell with the fewest passes / fastest feed that still cut cleanly through, and "
     "click it. Layout, seen from the front of the machine: col 0 (left) = fastest feed, row 0 "
     "(bottom, front) = fewest passes."},
    {TuningGridMode::Speed, "speed-result", "Speed Results", "Pick the Winning Speed Cell",
     "speed.result",
     "Find the pocket with the cleanest floor and walls, no burning and no chatter, and click "
     "it. Layout, seen from the front of the machine: col 0 (left) = fastest feed, row 0 "
     "(bottom, front) = slowest spindle speed."},
    {TuningGridMode::Depth, "depth-result", "Depth Results", "Pick the Winning Depth Cell",
     "depth.result",
     "Find the pocket with the deepest pass that still cut cleanly, and click it. Layout, seen "
     "from the front of the machine: col 0 (left) = fastest feed, row 0 (bottom, front) = "
     "shallowest depth of cut."},
    {TuningGridMode::Bridges, "bridge-cell-result", "Bridge Results", "Pick a Strip",
     "bridges.cell",
     "Click the strip to record. Layout, seen from the front of the machine: col 0 (left) = "
     "widest strip; rows run along X, along Y and diagonally."},
};

// Falls back to the Engrave entry for a mode that the table lacks, so the reference is always
// valid.
const ResultTexts& texts_of(TuningGridMode mode) {
    for (const ResultTexts& texts : kResultTexts)
        if (texts.mode == mode)
            return texts;
    return kResultTexts[0];
}

// This text is the identity of a cell: buttons, the form value and the lookup all compare it, and
// load_values builds the same "row,col" form from stored numbers. A change of format has to be
// made in both places.
std::string cell_pick(const GridCellDto& cell) {
    return fmt::format("{},{}", cell.row, cell.col);
}

// Button label with the settings that tell the cells of this mode apart. A Cut cell with feed
// 799.6 and 2 passes reads "F800 2p".
std::string cell_text(TuningGridMode mode, const GridCellDto& cell) {
    const int32_t feed = cell_feed(cell.feed_rate);
    switch (mode) {
        case TuningGridMode::Engrave:
            return fmt::format("F{} S{}", feed, cell.power);
        case TuningGridMode::Cut:
            return fmt::format("F{} {}p", feed, cell.num_passes);
        case TuningGridMode::Speed:
            return fmt::format("F{} {} rpm", feed, cell.rpm);
        case TuningGridMode::Depth:
            return fmt::format("F{} {} mm", feed, format::format_decimals(cell.depth_of_cut, 2));
        case TuningGridMode::Bridges:
            return fmt::format("{} {} mm", cell.axis,
                               format::format_decimals(cell.bridge_width, 2));
    }
    return {};
}

// Stores the winning settings under the mode's result keys. The grid request builder reads some of
// them back: the Depth grid takes its rpm from "speed.result.rpm", and the Bridges grid also takes
// feed and depth of cut from "depth.result". Renaming a key here cuts that link.
void write_result(TuningGridMode mode, const GridCellDto& cell, engine::WizardContext& context) {
    const int32_t feed = cell_feed(cell.feed_rate);
    switch (mode) {
        case TuningGridMode::Engrave:
            context.set_whole("engrave.result.feed", feed);
            context.set_whole("engrave.result.power", cell.power);
            break;
        case TuningGridMode::Cut:
            context.set_whole("cut.result.feed", feed);
            context.set_whole("cut.result.passes", cell.num_passes);
            break;
        case TuningGridMode::Speed:
            context.set_whole("speed.result.feed", feed);
            context.set_whole("speed.result.rpm", cell.rpm);
            break;
        case TuningGridMode::Depth:
            context.set_whole("depth.result.feed", feed);
            context.set_number("depth.result.depthOfCut", cell.depth_of_cut);
            break;
        case TuningGridMode::Bridges:
            context.set_number("bridges.cell.width", cell.bridge_width);
            break;
    }
}

std::string value_of(const engine::FieldValues& values, std::string_view key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

// Returns a pointer into the given cells, or null when no cell matches, which includes an empty
// pick. The caller must keep the cells alive for as long as it uses the pointer.
const GridCellDto* picked_cell(std::span<const GridCellDto> cells, const std::string& pick) {
    const auto found = std::ranges::find_if(
        cells, [&](const GridCellDto& cell) { return cell_pick(cell) == pick; });
    return found == cells.end() ? nullptr : &*found;
}

std::vector<FormField> page_start(std::string_view heading, std::string_view explanation) {
    FormField note = form_field_new("", FieldKind::Note, "", std::string(explanation));
    note.muted = true;
    return {form_field_new("", FieldKind::Heading, heading, ""), std::move(note)};
}

// One strip row of the bridges grid.
struct StripRow {
    // Matched exactly against the axis text of the cells, and also part of the form and data keys.
    std::string_view axis;
    std::string_view label;
    // The validation message's name of the row.
    std::string_view lower;
    // Data key for the width of the thinnest strip that held. The key is removed when there is no
    // such strip.
    std::string_view result_key;
};

// The order here sets both the order of rows on the page and which missing pick is reported first.
constexpr StripRow kStripRows[] = {
    {"X", "Along X", "along x", "bridges.result.x"},
    {"Y", "Along Y", "along y", "bridges.result.y"},
    {"XY", "Diagonal", "diagonal", "bridges.result.xy"},
};

// The cells as the piece shows them from the front: column 0 on the left.
// The server lists them in cutting order, which need not be by column.
std::vector<GridCellDto> left_to_right(std::vector<GridCellDto> cells) {
    // The stable sort keeps cells of the same column in the order they came, so strips of
    // different rows do not change places at random.
    std::ranges::stable_sort(cells, {}, &GridCellDto::col);
    return cells;
}

// Form value key of a row, such as "pick.X". The edit handler builds the same key from the button
// text, so the two must agree.
std::string pick_key(const StripRow& row) {
    return fmt::format("pick.{}", row.axis);
}

// Data key of the raw pick, a column number or "none". It is kept apart from the width so that the
// page can mark the right button again later.
std::string picked_key(const StripRow& row) {
    return fmt::format("bridges.result.picked.{}", row.axis);
}

// Finds the strip by axis and column. The picks "none" and "" equal no column number, so both give
// null, as does a column that the current grid lacks. The pointer refers into the given cells.
const GridCellDto* picked_strip(std::span<const GridCellDto> cells, const StripRow& row,
                                const std::string& pick) {
    const auto found = std::ranges::find_if(cells, [&](const GridCellDto& cell) {
        return cell.axis == row.axis && fmt::format("{}", cell.col) == pick;
    });
    return found == cells.end() ? nullptr : &*found;
}

}  // namespace

// Rounds to the nearest whole feed, halves away from zero: 1234.5 becomes 1235. Labels and stored
// results both go through here, so the user sees the same number that is saved.
int32_t cell_feed(double feed_rate) {
    return lib_base::saturating_cast<int32_t>(std::round(feed_rate));
}

std::string GridResultStep::id() const {
    return std::string(texts_of(mode_).id);
}

std::string GridResultStep::title() const {
    return std::string(texts_of(mode_).title);
}

// Restores the pick only when both row and column are stored. Half a pair gives an empty pick,
// which validation then rejects.
engine::FieldValues GridResultStep::load_values(const engine::WizardContext& context) const {
    const ResultTexts& texts = texts_of(mode_);
    const auto row = data_whole(context.data, fmt::format("{}.row", texts.row_prefix));
    const auto col = data_whole(context.data, fmt::format("{}.col", texts.row_prefix));
    return {{std::string(kPickKey), row && col ? fmt::format("{},{}", *row, *col) : std::string()}};
}

std::vector<FormField> GridResultStep::fields(const engine::FieldValues& values) const {
    const ResultTexts& texts = texts_of(mode_);
    std::vector<FormField> rows = page_start(texts.heading, texts.explanation);
    const std::vector<GridCellDto> cells = slot_->cells();
    // Besides showing the note, this return keeps an empty list away from std::ranges::max below,
    // which needs at least one element.
    if (cells.empty()) {
        rows.push_back(form_field_new("", FieldKind::Note, "", std::string(kNoGridYet)));
        return rows;
    }
    const std::string pick = value_of(values, kPickKey);
    const std::vector<GridCellDto> ordered = left_to_right(cells);
    const int32_t last = std::ranges::max(cells, {}, &GridCellDto::row).row;
    // The back row of the piece first, the front row (row 0) last.
    for (int64_t r = last; r >= 0; --r) {
        FormField row = form_field_new("", FieldKind::Note, fmt::format("Row {}", r), "");
        // Walks the sorted cells for each row, so the buttons run from column 0 rightwards
        // whatever order the cells were cut in.
        for (const GridCellDto& cell : ordered) {
            if (cell.row != r)
                continue;
            const std::string at = cell_pick(cell);
            // Comparing text is enough, because the pick was taken from a button key or rebuilt in
            // the same format.
            const std::string_view mark = at == pick ? kCheckMark : "";
            row = form_field_with_button(std::move(row), fmt::format("{}{}", kCellPrefix, at),
                                         fmt::format("{}{}", mark, cell_text(mode_, cell)), true);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

engine::StepCheck GridResultStep::validate(engine::FieldValues values) const {
    // The pick must exist in the grid now in the slot, not merely be filled in. A stored "4,1"
    // fails once the new grid has only rows 0 to 3.
    if (picked_cell(slot_->cells(), value_of(values, kPickKey)))
        return {};
    return engine::one_step_error(std::nullopt,
                                  "Select the cell that came out best before continuing.");
}

void GridResultStep::commit(const engine::FieldValues& values,
                            engine::WizardContext& context) const {
    // This local copy keeps the cell pointer valid through the whole commit, even if another grid
    // enters the slot meanwhile.
    const std::vector<GridCellDto> cells = slot_->cells();
    const GridCellDto* cell = picked_cell(cells, value_of(values, kPickKey));
    // Without a matching cell nothing is written, and results stored earlier stay as they are.
    if (!cell)
        return;
    const ResultTexts& texts = texts_of(mode_);
    // The position is stored next to the settings so that load_values can mark the cell again.
    context.set_whole(fmt::format("{}.row", texts.row_prefix), cell->row);
    context.set_whole(fmt::format("{}.col", texts.row_prefix), cell->col);
    write_result(mode_, *cell, context);
}

// Takes the text after the prefix as the new pick, so "cell:2,0" stores "2,0" and replaces any
// earlier one. The wizard data stays untouched until commit.
bool GridResultStep::handle_edit(std::string_view key, engine::FieldValues& values,
                                 engine::WizardContext&, const engine::WizardRefresh&) const {
    if (!key.starts_with(kCellPrefix))
        return false;
    values[std::string(kPickKey)] = std::string(key.substr(kCellPrefix.size()));
    return true;
}

// Reads the raw picks, not the widths, so "None held" is restored as well. A row never answered
// loads as empty.
engine::FieldValues BridgeResultStep::load_values(const engine::WizardContext& context) const {
    engine::FieldValues values;
    for (const StripRow& row : kStripRows)
        values[pick_key(row)] = data_text(context.data, picked_key(row)).value_or("");
    return values;
}

std::vector<FormField> BridgeResultStep::fields(const engine::FieldValues& values) const {
    std::vector<FormField> rows = page_start(
        "Pick the Thinnest Strip That Held",
        "For each row, find the narrowest strip that stands whole, without snapping, tearing out "
        "or lifting, and click it. Click None held if every strip in a row broke. Seen from the "
        "front of the machine: the bottom row runs along X, the middle along Y, the top "
        "diagonally; col 0 (left) is the widest strip.");
    const std::vector<GridCellDto> cells = slot_->cells();
    if (cells.empty()) {
        rows.push_back(form_field_new("", FieldKind::Note, "", std::string(kNoGridYet)));
        return rows;
    }
    const std::vector<GridCellDto> ordered = left_to_right(cells);
    // Each row gets the strips of its own axis from widest to thinnest, followed by a "None held"
    // button. Rows are chosen by axis text here, not by row number as on the other result page.
    for (const StripRow& strip : kStripRows) {
        const std::string pick = value_of(values, pick_key(strip));
        FormField row = form_field_new("", FieldKind::Note, strip.label, "");
        for (const GridCellDto& cell : ordered) {
            if (cell.axis != strip.axis)
                continue;
            const std::string col = fmt::format("{}", cell.col);
            const std::string_view mark = col == pick ? kCheckMark : "";
            row = form_field_with_button(
                std::move(row), fmt::format("{}{}:{}", kCellPrefix, strip.axis, col),
                fmt::format("{}{} mm", mark, format::format_decimals(cell.bridge_width, 2)), true);
        }
        // Added for each axis, even one with no cells in the grid, so every row can be answered.
        row = form_field_with_button(
            std::move(row), fmt::format("{}{}:none", kCellPrefix, strip.axis),
            fmt::format("{}None held", pick == "none" ? kCheckMark : ""), true);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Each row needs an answer, and "none" counts as one. Only the first unanswered row is reported.
// Unlike the single pick, the answer is not looked up in the grid here.
engine::StepCheck BridgeResultStep::validate(engine::FieldValues values) const {
    for (const StripRow& row : kStripRows) {
        if (value_of(values, pick_key(row)).empty())
            return engine::one_step_error(
                std::nullopt,
                fmt::format("Pick the thinnest strip that held, or None held, in the {} row.",
                            row.lower));
    }
    return {};
}

void BridgeResultStep::commit(const engine::FieldValues& values,
                              engine::WizardContext& context) const {
    const std::vector<GridCellDto> cells = slot_->cells();
    for (const StripRow& row : kStripRows) {
        const std::string pick = value_of(values, pick_key(row));
        // Stored even for "none", since the missing width alone could not tell that answer from a
        // row never answered.
        context.set_text(picked_key(row), pick);
        // A pick of "3" in the X row stores the width of that strip under "bridges.result.x". For
        // "none", or a column the grid lacks, the key is removed so that a width from an earlier
        // visit does not linger.
        if (const GridCellDto* strip = picked_strip(cells, row, pick))
            context.set_number(row.result_key, strip->bridge_width);
        else
            context.remove(row.result_key);
    }
}

// Splits the text after the prefix at its first colon into axis and pick: "cell:XY:none" sets
// "pick.XY" to "none". Picks in the other rows keep their values, and a key without the colon is
// left unhandled.
bool BridgeResultStep::handle_edit(std::string_view key, engine::FieldValues& values,
                                   engine::WizardContext&, const engine::WizardRefresh&) const {
    if (!key.starts_with(kCellPrefix))
        return false;
    const std::string_view rest = key.substr(kCellPrefix.size());
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return false;
    values[fmt::format("pick.{}", rest.substr(0, colon))] = std::string(rest.substr(colon + 1));
    return true;
}

}  // namespace velloran_ui_app::wizard::material
