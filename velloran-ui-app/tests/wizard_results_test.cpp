// The result pages of the tuning wizards over grids held in their slot
// (no server): the winning cell page's rows, picks, checks and commits by
// mode, the feed rounding, and the thinnest strip page's rows and commits.

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "velloran_ui_app/wizard/material/results.hpp"

namespace velloran_ui_app::wizard_results_test {
namespace {

namespace material = wizard::material;
using material::BridgeResultStep;
using material::GridCellDto;
using material::GridResultStep;
using material::TuningGridMode;
using material::TuningGridSlot;
using wizard::engine::FieldValues;
using wizard::engine::JsonValue;
using wizard::engine::WizardContext;
using wizard::engine::WizardRefresh;

// A slot holding a grid of these cells (no project behind it).
std::shared_ptr<TuningGridSlot> slot_of(std::vector<GridCellDto> cells) {
    // The run is labelled "speed" for every grid, even in the cut and bridges tests. That does no
    // harm there, because the step gets its mode from its own constructor.
    auto slot = std::make_shared<TuningGridSlot>();
    (void)slot->replace(std::make_shared<const material::GridRun>(
        velloran_client::project::ProjectReplica{}, "speed", std::move(cells)));
    return slot;
}

GridCellDto speed_cell(int row, int col, double feed, int rpm) {
    GridCellDto cell;
    cell.row = row;
    cell.col = col;
    cell.feed_rate = feed;
    cell.rpm = rpm;
    return cell;
}

// A 3 × 3 speed grid: feeds fall along a row, speeds rise by row.
std::vector<GridCellDto> speed_grid() {
    // Cells are added row by row, so the cell at row r and column c has index 3r + c. Feeds are
    // 2400, 1500 and 600 by column, speeds 12000, 18000 and 24000 by row.
    std::vector<GridCellDto> cells;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            cells.push_back(speed_cell(r, c, 2400.0 - 900.0 * c, 12000 + 6000 * r));
    // A feed exactly halfway between two whole numbers replaces the 600, so the button text and
    // the commit both have to round it.
    cells[5].feed_rate = 1234.5;  // row 1, col 2
    return cells;
}

std::vector<std::string> button_texts(const FormField& row) {
    std::vector<std::string> texts;
    for (const auto& button : row.buttons)
        texts.push_back(button.text);
    return texts;
}

// A button's id is what handle_edit receives as its key when the button is clicked.
std::vector<std::string> button_ids(const FormField& row) {
    std::vector<std::string> ids;
    for (const auto& button : row.buttons)
        ids.push_back(button.id);
    return ids;
}

TEST(WinningCellPage, ASpeedGridShowsTheBackRowFirstAndCommitsThePickedCell) {
    const GridResultStep step(slot_of(speed_grid()), TuningGridMode::Speed);
    WizardContext context = wizard::engine::new_wizard_context("bit-tuning");
    FieldValues values = step.load_values(context);
    EXPECT_EQ(values.at("pick"), "");

    auto rows = step.fields(values);
    // Heading, note and three grid rows. The highest row number comes first, so rows[3] is row 1
    // in both orders, and only rows[2] and rows[4] show the reversal.
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[0].label, "Pick the Winning Speed Cell");
    EXPECT_TRUE(rows[1].muted);
    EXPECT_EQ(rows[2].label, "Row 2");
    EXPECT_EQ(rows[4].label, "Row 0");
    EXPECT_EQ(button_ids(rows[3]), (std::vector<std::string>{"cell:1,0", "cell:1,1", "cell:1,2"}));
    // The button already shows the rounded feed: 1234.5 appears as F1235.
    EXPECT_EQ(button_texts(rows[3]),
              (std::vector<std::string>{"F2400 18000 rpm", "F1500 18000 rpm", "F1235 18000 rpm"}));
    EXPECT_FALSE(step.validate(values).passed);

    // The part after "cell:" becomes the pick, and the result true says that the key was handled.
    EXPECT_TRUE(step.handle_edit("cell:1,2", values, context, WizardRefresh()));
    EXPECT_EQ(values.at("pick"), "1,2");
    // The mark is part of the button's text, so the rows have to be built again; those fetched
    // before the click still show the old state.
    rows = step.fields(values);
    EXPECT_EQ(rows[3].buttons[2].text, "✓ F1235 18000 rpm");
    EXPECT_EQ(rows[3].buttons[1].text, "F1500 18000 rpm");
    EXPECT_TRUE(step.validate(values).passed);

    step.commit(values, context);
    EXPECT_EQ(context.data.at("speed.result.row"), JsonValue(1));
    EXPECT_EQ(context.data.at("speed.result.col"), JsonValue(2));
    // The committed feed is the whole number from the button, not the cell's 1234.5, so what the
    // user saw is what later steps get.
    EXPECT_EQ(context.data.at("speed.result.feed"), JsonValue(1235));
    EXPECT_EQ(context.data.at("speed.result.rpm"), JsonValue(18000));
    // Coming back, the committed cell is marked again.
    EXPECT_EQ(step.load_values(context).at("pick"), "1,2");
}

TEST(WinningCellPage, EachModeWritesItsOwnTextAndResults) {
    // One cell carries the values of every mode, so each step has to choose its own. Row and
    // column keep their defaults, and the pick "0,0" finds the cell.
    GridCellDto cell;
    cell.feed_rate = 800.0;
    cell.power = 300;
    cell.num_passes = 4;
    cell.depth_of_cut = 0.75;
    cell.axis = "XY";
    cell.bridge_width = 1.5;
    struct Case {
        TuningGridMode mode;
        std::string text;
        // For bridges this page writes under "bridges.cell.", apart from the "bridges.result."
        // keys of the thinnest strip page, so the two do not overwrite each other.
        std::string row_key;
        std::vector<std::pair<std::string, JsonValue>> results;
    };
    // Feeds are shown and stored as whole numbers. Depths and widths are shown with two decimals,
    // so 1.5 reads "1.50 mm", but they are stored as they are.
    const std::vector<Case> cases = {
        {TuningGridMode::Engrave,
         "F800 S300",
         "engrave.result.row",
         {{"engrave.result.feed", 800}, {"engrave.result.power", 300}}},
        {TuningGridMode::Cut,
         "F800 4p",
         "cut.result.row",
         {{"cut.result.feed", 800}, {"cut.result.passes", 4}}},
        {TuningGridMode::Depth,
         "F800 0.75 mm",
         "depth.result.row",
         {{"depth.result.feed", 800}, {"depth.result.depthOfCut", 0.75}}},
        {TuningGridMode::Bridges, "XY 1.50 mm", "bridges.cell.row", {{"bridges.cell.width", 1.5}}},
    };
    for (const Case& c : cases) {
        const GridResultStep step(slot_of({cell}), c.mode);
        const auto rows = step.fields({{"pick", "0,0"}});
        ASSERT_EQ(rows.size(), 3U);
        EXPECT_EQ(button_texts(rows[2]), std::vector<std::string>{"✓ " + c.text});
        WizardContext context = wizard::engine::new_wizard_context("material-tuning");
        // Commit works from the pick alone, so it needs no earlier call of load_values or
        // handle_edit.
        step.commit({{"pick", "0,0"}}, context);
        EXPECT_EQ(context.data.at(c.row_key), JsonValue(0)) << c.text;
        for (const auto& [key, value] : c.results) {
            EXPECT_EQ(context.data.at(key), value) << key;
            // JSON numbers compare by value, so 800 equals 800.0. This second check is what
            // catches a feed stored as a float or a depth stored as an integer.
            EXPECT_EQ(context.data.at(key).is_number_float(), value.is_number_float()) << key;
        }
    }
}

TEST(WinningCellPage, FeedsRoundHalfAwayFromZeroAndSaturate) {
    // Halves move away from zero, so -0.5 becomes -1. Converting NaN or a value beyond int32_t
    // directly is undefined behaviour in C++, so NaN has to become 0 and 1e12 has to stop at the
    // nearest limit.
    const std::pair<double, int32_t> cases[] = {
        {1234.5, 1235},
        {1234.4, 1234},
        {-0.5, -1},
        {std::nan(""), 0},
        {1e12, std::numeric_limits<int32_t>::max()},
        {-1e12, std::numeric_limits<int32_t>::min()},
    };
    for (const auto& [feed, whole] : cases)
        EXPECT_EQ(material::cell_feed(feed), whole) << feed;
}

TEST(WinningCellPage, WithoutAGridOrAPickNothingIsCommitted) {
    // This slot never received a run, which is the state before the user has generated a grid.
    const GridResultStep empty(std::make_shared<TuningGridSlot>(), TuningGridMode::Depth);
    const auto rows = empty.fields({});
    // A single hint takes the place of the button rows, after the heading and the note.
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[2].value, "Generate the grid on the previous step first.");
    // A well-formed pick is not enough: with no grid, even "0,0" matches no cell and gets the same
    // error as no pick at all.
    const auto check = empty.validate({{"pick", "0,0"}});
    ASSERT_EQ(check.errors.size(), 1U);
    EXPECT_EQ(check.errors[0].message, "Select the cell that came out best before continuing.");

    // A pick of another grid's size neither passes nor overwrites the
    // older result.
    const GridResultStep step(slot_of(speed_grid()), TuningGridMode::Speed);
    WizardContext context = wizard::engine::new_wizard_context("bit-tuning");
    // A result from an earlier visit, which the failed commit below has to leave alone.
    context.set_whole("speed.result.rpm", 9000);
    // The text has the right form, but a 3 × 3 grid only reaches "2,2".
    FieldValues values{{"pick", "7,7"}};
    EXPECT_FALSE(step.validate(values).passed);
    step.commit(values, context);
    EXPECT_EQ(context.data.at("speed.result.rpm"), JsonValue(9000));
    // Commit finds the cell before it writes, so a pick without a cell leaves no row or column
    // behind either.
    EXPECT_FALSE(context.data.contains("speed.result.row"));

    // An empty rest after the prefix clears the pick and still counts as handled. "cellx" lacks
    // the colon, so it is refused as another field's key.
    EXPECT_TRUE(step.handle_edit("cell:", values, context, WizardRefresh()));
    EXPECT_EQ(values.at("pick"), "");
    EXPECT_FALSE(step.handle_edit("cellx", values, context, WizardRefresh()));
}

// The along X strips of the bridges grid: widths 3.0 down to 0.5, and one
// strip along Y and one diagonal per column.
std::vector<GridCellDto> strips() {
    std::vector<GridCellDto> cells;
    const char* axes[] = {"X", "Y", "XY"};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 6; ++c) {
            GridCellDto cell;
            cell.row = r;
            cell.col = c;
            cell.axis = axes[r];
            // Column 0 gives 3.0 and column 5 gives 0.5. Steps of one half are exact in binary, so
            // later tests can compare the widths for equality.
            cell.bridge_width = 3.0 - 0.5 * c;
            cells.push_back(cell);
        }
    }
    return cells;
}

TEST(ThinnestStripPage, RowsListEveryStripThenNoneHeld) {
    const BridgeResultStep step(slot_of(strips()));
    WizardContext context = wizard::engine::new_wizard_context("bit-tuning");
    FieldValues values = step.load_values(context);
    auto rows = step.fields(values);
    // Heading, note and one row for each of the three directions.
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[0].label, "Pick the Thinnest Strip That Held");
    EXPECT_EQ(rows[2].label, "Along X");
    EXPECT_EQ(rows[4].label, "Diagonal");
    EXPECT_EQ(button_texts(rows[2]),
              (std::vector<std::string>{"3.00 mm", "2.50 mm", "2.00 mm", "1.50 mm", "1.00 mm",
                                        "0.50 mm", "None held"}));
    // The id names the direction and the column, not the grid row, and "none" stands in the
    // column's place for the last button.
    EXPECT_EQ(rows[2].buttons.front().id, "cell:X:0");
    EXPECT_EQ(rows[2].buttons[5].id, "cell:X:5");
    EXPECT_EQ(rows[2].buttons.back().id, "cell:X:none");

    // The direction part selects the field, so each row keeps its own pick: this click sets
    // "pick.Y" and leaves the others alone.
    EXPECT_TRUE(step.handle_edit("cell:Y:3", values, context, WizardRefresh()));
    EXPECT_EQ(values.at("pick.Y"), "3");
    EXPECT_TRUE(step.handle_edit("cell:XY:none", values, context, WizardRefresh()));
    // Without a column part the key is not a button of this page, so it is not handled.
    EXPECT_FALSE(step.handle_edit("cell:X", values, context, WizardRefresh()));
    rows = step.fields(values);
    EXPECT_EQ(rows[3].buttons[3].text, "✓ 1.50 mm");
    EXPECT_EQ(rows[4].buttons.back().text, "✓ None held");
    // An untouched row is not the same as one where none held: its last button stays unmarked
    // until it is clicked.
    EXPECT_EQ(rows[2].buttons.back().text, "None held");

    const auto check = step.validate(values);
    // Only the X row is still open; "none" in the diagonal row counts as an answer.
    ASSERT_EQ(check.errors.size(), 1U);
    EXPECT_EQ(check.errors[0].message,
              "Pick the thinnest strip that held, or None held, in the along x row.");
    values["pick.X"] = "1";
    // An empty pick counts as unanswered. With X now filled and Y already picked, the diagonal row
    // is the first one open.
    values["pick.XY"] = "";
    EXPECT_EQ(step.validate(values).errors.at(0).message,
              "Pick the thinnest strip that held, or None held, in the diagonal row.");
}

// The server lists a grid's cells in cutting order; the buttons still run
// from column 0 on the left, as the piece is seen from the front.
TEST(GridResultPages, ButtonsRunFromColumnZeroWhateverTheCellOrder) {
    std::vector<GridCellDto> speed = speed_grid();
    // Reversing the whole list turns round both the rows and the columns, so the page has to order
    // the two itself.
    std::ranges::reverse(speed);
    const GridResultStep cells(slot_of(speed), TuningGridMode::Speed);
    WizardContext context = wizard::engine::new_wizard_context("bit-tuning");
    auto rows = cells.fields(cells.load_values(context));
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[2].label, "Row 2");
    EXPECT_EQ(button_ids(rows[3]), (std::vector<std::string>{"cell:1,0", "cell:1,1", "cell:1,2"}));

    std::vector<GridCellDto> widths = strips();
    // The diagonal strips now come first and the narrowest leads each direction, yet the first row
    // must still be along X, starting at 3.00 mm.
    std::ranges::reverse(widths);
    const BridgeResultStep strips_step(slot_of(widths));
    rows = strips_step.fields(strips_step.load_values(context));
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(button_texts(rows[2]),
              (std::vector<std::string>{"3.00 mm", "2.50 mm", "2.00 mm", "1.50 mm", "1.00 mm",
                                        "0.50 mm", "None held"}));
}

TEST(ThinnestStripPage, CommitsWidthsAndRemovesRowsThatHeldNone) {
    const BridgeResultStep step(slot_of(strips()));
    WizardContext context = wizard::engine::new_wizard_context("bit-tuning");
    // A width left from an earlier visit. Picking "none" for Y has to remove it, or later steps
    // would use a strip that did not hold.
    context.set_number("bridges.result.y", 9.0);
    // Column 4 along X is 3.0 - 0.5 × 4 = 1.0, and column 2 of the diagonals is 2.0.
    step.commit({{"pick.X", "4"}, {"pick.Y", "none"}, {"pick.XY", "2"}}, context);
    // The picks are stored as text beside the widths. Without them, "none" could not be told from
    // a row never answered, as both leave no width.
    EXPECT_EQ(context.data.at("bridges.result.picked.X"), JsonValue("4"));
    EXPECT_EQ(context.data.at("bridges.result.picked.Y"), JsonValue("none"));
    EXPECT_EQ(context.data.at("bridges.result.picked.XY"), JsonValue("2"));
    EXPECT_EQ(context.data.at("bridges.result.x"), JsonValue(1.0));
    EXPECT_EQ(context.data.at("bridges.result.xy"), JsonValue(2.0));
    EXPECT_FALSE(context.data.contains("bridges.result.y"));
    EXPECT_EQ(step.load_values(context).at("pick.Y"), "none");

    // A column the grid does not have passes the check and records no width.
    const FieldValues far{{"pick.X", "9"}, {"pick.Y", "0"}, {"pick.XY", "0"}};
    EXPECT_TRUE(step.validate(far).passed);
    step.commit(far, context);
    // The 1.0 from the first commit is gone: a pick with no matching strip clears the old width
    // instead of keeping it.
    EXPECT_FALSE(context.data.contains("bridges.result.x"));

    // Previous without a click: empty picks, no widths.
    step.commit({}, context);
    // Empty picks overwrite the earlier ones, so a return to the page shows no stale mark.
    for (const char* axis : {"X", "Y", "XY"})
        EXPECT_EQ(context.data.at(std::string("bridges.result.picked.") + axis), JsonValue(""));
    // The commit before this one had stored the diagonal width of column 0, and the empty pick
    // removes it again.
    EXPECT_FALSE(context.data.contains("bridges.result.xy"));
}

}  // namespace
}  // namespace velloran_ui_app::wizard_results_test
