/*
 * Drives a ProjectTreeView with synthetic mouse, menu and key events and compares what it reports
 * with expected call strings. Rows go in through set_tree as a flat list: the depth gives the
 * nesting, and the position in the list is the row number in the reports. RecordingEvents notes
 * the reports in a shared EventRecord, whose answer fields also decide whether a drag is accepted,
 * which indicator is drawn and whether a key counts as used. A check box keeps its state until a
 * new row list arrives, so a test sees requests and not their results.
 */
#include "velloran_qt/project_tree_view.hpp"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QContextMenuEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qt_app.hpp"
#include "tree_row_support.hpp"
#include "velloran_qt/main_window.hpp"

namespace velloran_qt::project_tree_view_test {
namespace {

using testing::EventRecord;
using testing::RecordingEvents;

using testing::checkable;
using testing::row;

TreeRow with_menu(TreeRow r, TreeMenuKind menu) {
    r.menu = menu;
    return r;
}

// A small project as the logic sends it: a collapsed part, an expanded one
// with two paths (one waste), a group holding a disabled operation, and a
// selected top-level operation.
std::vector<TreeRow> project_rows() {
    // The tests address rows by position, so a row inserted here shifts the index lines below as
    // well as the row numbers in the expected calls.
    std::vector<TreeRow> rows{
        row(0, "Project", true, true),                                               // 0
        row(1, "Parts", true, true),                                                 // 1
        with_menu(checkable(row(2, "Lid", true, false), true), TreeMenuKind::Part),  // 2
        with_menu(checkable(row(2, "Base", true, true), true), TreeMenuKind::Part),  // 3
        with_menu(row(3, "Rim"), TreeMenuKind::Path),                                // 4
        with_menu(row(3, "Slot (waste)"), TreeMenuKind::Path),                       // 5
        with_menu(row(1, "Operations", true, true), TreeMenuKind::NewGroup),         // 6
        with_menu(checkable(row(2, "Roughing (1)", true, true), true), TreeMenuKind::Group),
        with_menu(checkable(row(3, "Pocket 1"), false), TreeMenuKind::Operation),  // 8
        with_menu(checkable(row(2, "Contour 1"), true), TreeMenuKind::Operation),  // 9
    };
    rows[5].waste = true;
    rows[7].icon = "test-mark";
    rows[8].dimmed = true;
    rows[8].in_group = true;
    // A group is an id and a label: the menu shows "Finishing" and the reported command carries
    // 'g2'.
    rows[8].groups = {{"g2", "Finishing"}};
    rows[9].selected = true;
    rows[9].groups = {{"grp", "Roughing"}};
    return rows;
}

class ProjectTreeViewTest : public testing::QtApp {
  protected:
    void SetUp() override {
        QtApp::SetUp();
        tree = std::make_unique<ProjectTreeView>(&events, nullptr);
        tree->resize(320, 400);
        tree->show();
        tree->set_tree(project_rows(), -1);
        // Handles the pending show and layout events, so that the row rectangles the tests read
        // are settled.
        QApplication::processEvents();
    }
    void TearDown() override {
        // A widget needs a living QApplication, so the tree goes before the base class cleans up.
        tree.reset();
        QtApp::TearDown();
    }

    QRect rect_of(size_t i) const { return tree->visualItemRect(tree->row_item(i)); }
    // A point on the row's text, clear of any check box.
    QPoint on_text(size_t i) const {
        const QRect r = rect_of(i);
        return {r.right() - 10, r.center().y()};
    }
    QPoint on_check_box(size_t i) const {
        // Item content starts the focus-frame margin plus one pixel inside the row, and half the
        // indicator's width leads on to the middle of the box. With a margin of 2 and a width of
        // 13 that is 2 + 1 + 6 = 9 pixels from the row's left edge.
        const QRect r = rect_of(i);
        const int margin =
            tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree.get());
        const int width =
            tree->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, tree.get());
        return {r.left() + margin + 1 + width / 2, r.center().y()};
    }

    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Follows Qt's own mouse events: button() names the button that changed, so a move has
        // none, and buttons() names those still held, so a release has none. A move without a held
        // button would not look like a drag.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        QMouseEvent event(type, QPointF(at), tree->viewport()->mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : button, held, modifiers);
        QApplication::sendEvent(tree->viewport(), &event);
    }
    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        mouse(QEvent::MouseButtonPress, at, button);
    }
    void move(QPoint at) { mouse(QEvent::MouseMove, at); }
    void release(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, modifiers);
    }

    QImage shot() const { return tree->viewport()->grab().toImage(); }

    std::shared_ptr<EventRecord> record = std::make_shared<EventRecord>();
    // Needs record to exist already, and is declared before tree because the tree is given its
    // address and must not outlive it.
    RecordingEvents events{record};
    std::unique_ptr<ProjectTreeView> tree;
};

TEST_F(ProjectTreeViewTest, RowsBecomeItemsNestedByDepthWithTheLogicsStates) {
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    const std::vector<TreeRow> rows = project_rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        QTreeWidgetItem* item = tree->row_item(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(0).toStdString(), rows[i].label);
        EXPECT_EQ(item->data(0, Qt::UserRole + 1).toLongLong(), static_cast<qlonglong>(i));
        EXPECT_EQ(item->isSelected(), rows[i].selected) << rows[i].label;
        // 49 is ItemIsEnabled (32) + ItemIsUserCheckable (16) + ItemIsSelectable (1), and 33 is
        // the same without the check box. A dimmed row keeps the enabled flag, and no row has Qt's
        // item drag or drop flags: the drags tested below run on plain mouse events.
        EXPECT_EQ(item->flags(), rows[i].checkable ? Qt::ItemFlags(49) : Qt::ItemFlags(33))
            << rows[i].label;
        if (rows[i].checkable) {
            EXPECT_EQ(item->checkState(0), rows[i].checked ? Qt::Checked : Qt::Unchecked);
        }
    }
    EXPECT_EQ(tree->row_item(4)->parent(), tree->row_item(3));
    // Row 6 has depth 1 and follows a row of depth 3, so the nesting has to climb back to row 0.
    EXPECT_EQ(tree->row_item(6)->parent(), tree->row_item(0));
    EXPECT_EQ(tree->row_item(8)->parent(), tree->row_item(7));
    EXPECT_EQ(tree->row_item(9)->parent(), tree->row_item(6));
    EXPECT_EQ(tree->row_item(7)->icon(0).isNull(), false);

    // The collapsed part has no child items but shows its arrow.
    QTreeWidgetItem* lid = tree->row_item(2);
    EXPECT_EQ(lid->childCount(), 0);
    EXPECT_FALSE(lid->isExpanded());
    // Qt by default draws no arrow for an item without children, so the policy has to be forced or
    // the collapsed part could not be opened.
    EXPECT_EQ(lid->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_TRUE(tree->row_item(3)->isExpanded());

    const QColor disabled = tree->palette().color(QPalette::Disabled, QPalette::Text);
    EXPECT_EQ(tree->row_item(8)->foreground(0).color(), disabled);
    EXPECT_NE(tree->row_item(9)->foreground(0).color(), disabled);

    // Nothing of this came back as a user event.
    EXPECT_TRUE(record->calls.empty());
}

TEST_F(ProjectTreeViewTest, ADepthThatJumpsNestsUnderTheLastRowAndNoRowsEmptyTheTree) {
    // Depth 3 straight after depth 0 has no parent at depth 2 and goes under row 0. The following
    // depth 1 also goes under row 0, since a row of depth 3 cannot be its parent.
    tree->set_tree({row(0, "Project", true, true), row(3, "Deep"), row(1, "Back")}, -1);
    EXPECT_EQ(tree->row_item(1)->parent(), tree->row_item(0));
    EXPECT_EQ(tree->row_item(2)->parent(), tree->row_item(0));

    // The scroll target 0 is already out of range for an empty list and must be ignored.
    tree->set_tree({}, 0);
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_EQ(tree->row_item(0), nullptr);
}

TEST_F(ProjectTreeViewTest, ANewRowListKeepsTheScrollPositionAndScrollsOnlyToARowItHas) {
    std::vector<TreeRow> many{row(0, "Project", true, true)};
    // With the project row this makes 200 rows, so 199 is the last valid index and 200 the first
    // one past the end.
    for (int i = 1; i < 200; ++i)
        many.push_back(row(1, "Operation " + std::to_string(i)));
    tree->set_tree(many, -1);
    // The scroll bar gets its range from the layout, so the events are handled before maximum() is
    // read.
    QApplication::processEvents();
    QScrollBar* bar = tree->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The middle is away from both ends, so a jump to the top or the bottom would show.
    bar->setValue(bar->maximum() / 2);
    const int kept = bar->value();

    for (const int32_t nowhere : {-1, 200, 5000}) {
        tree->set_tree(many, nowhere);
        EXPECT_EQ(bar->value(), kept) << "scroll_to " << nowhere;
    }

    tree->set_tree(many, 199);
    const QRect last = tree->visualItemRect(tree->row_item(199));
    EXPECT_TRUE(tree->viewport()->rect().contains(last)) << "the last row is in view";
    EXPECT_TRUE(record->calls.empty());
}

TEST_F(ProjectTreeViewTest, APressLeftOfAParentsTextTogglesItAndNothingElse) {
    const QRect lid = rect_of(2);
    // The row's rectangle starts after the indentation, so 4 pixels to its left falls in the
    // arrow's column.
    press({lid.left() - 4, lid.center().y()});
    release({lid.left() - 4, lid.center().y()});
    EXPECT_EQ(record->calls, std::vector<std::string>{"tree_toggled 2"});

    // A leaf's indentation is no toggle: the press is a click.
    record->calls.clear();
    const QRect rim = rect_of(4);
    press({rim.left() - 4, rim.center().y()});
    release({rim.left() - 4, rim.center().y()});
    // A click is reported with its row and two modifier digits, here both 0, and is followed by
    // tree_drag_end. The toggle above sends neither.
    EXPECT_EQ(record->calls, (std::vector<std::string>{"tree_clicked 4 00", "tree_drag_end"}));
}

TEST_F(ProjectTreeViewTest, APressOnACheckBoxAsksForTheOtherStateAndStartsNoClick) {
    press(on_check_box(8));  // unchecked
    release(on_check_box(8));
    press(on_check_box(9));  // checked
    // A 40 pixel move would begin a drag after a press on the row's text. After a press on the
    // check box it reports nothing.
    move(on_check_box(9) + QPoint(0, 40));
    release(on_check_box(9));
    EXPECT_EQ(record->calls, (std::vector<std::string>{"tree_checked 8 1", "tree_checked 9 0"}));
    // The widget leaves the item's state to the logic's next rows.
    EXPECT_EQ(tree->row_item(8)->checkState(0), Qt::Unchecked);
}

TEST_F(ProjectTreeViewTest, AShortMoveIsAClickOnThePressedRowWithTheReleaseModifiers) {
    const QRect rim = rect_of(4);
    // Starting one pixel above the row's last line, 4 pixels down is already inside row 5. The
    // click must still name row 4, where the press was.
    const QPoint start(rim.right() - 10, rim.bottom() - 1);
    const QPoint over_next = start + QPoint(0, 4);
    // Guards the setup: with a smaller drag distance the move below could count as a drag.
    ASSERT_LE(4, QApplication::startDragDistance());
    ASSERT_EQ(tree->itemAt(over_next), tree->row_item(5));
    press(start);
    move(over_next);
    release(over_next, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(record->calls, (std::vector<std::string>{"tree_clicked 4 11", "tree_drag_end"}));

    // A right button and a press below the rows start nothing.
    record->calls.clear();
    press(on_text(4), Qt::RightButton);
    release(on_text(4));
    // The ten rows do not reach the bottom of the viewport, so this point has no item under it.
    press({10, tree->viewport()->height() - 2});
    release({10, tree->viewport()->height() - 2});
    EXPECT_TRUE(record->calls.empty());
}

TEST_F(ProjectTreeViewTest, ARefusedDragDrawsNoIndicatorAndEndsAsAClick) {
    const QImage before = shot();
    const QPoint start = on_text(8);
    const QPoint over_group = on_text(7);
    press(start);
    // This move and the next are both past the drag distance, so a refused start is asked for
    // again each time. That gives the two tree_drag_start calls.
    move(over_group);
    move(over_group + QPoint(0, 1));
    EXPECT_EQ(shot(), before);
    // The release is over row 7, but the click goes to row 8, where the press was.
    release(over_group);
    EXPECT_EQ(record->calls, (std::vector<std::string>{"tree_drag_start 8", "tree_drag_start 8",
                                                       "tree_clicked 8 00", "tree_drag_end"}));
}

// Channel-wise distance, to allow the odd rounding of a blend.
int distance(const QColor& a, const QColor& b) {
    // Sums the three channel differences, so the limit of 6 used below allows about 2 per channel.
    // Alpha is ignored.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

TEST_F(ProjectTreeViewTest, AnAcceptedDragDrawsTheIndicatorTheLogicNamesUntilTheDrop) {
    record->drag_answer = true;
    const QColor highlight = tree->palette().color(QPalette::Current, QPalette::Highlight);
    // Taken before any drag: it is the colour the highlight is blended with and the one that must
    // return after the drop.
    const QColor base = shot().pixelColor(on_text(7) + QPoint(8, 0));
    const QRect group = rect_of(7);
    const int middle = group.left() + group.width() / 2;
    struct Case {
        DropIndicator answer;
        QPoint probe;
        QColor expected;
    };
    // Four parts highlight to six parts base, with 5 added so that the integer division rounds. A
    // highlight channel of 49 over 255 gives 196 + 1530 = 1726, which becomes 173 where plain
    // division would give 172.
    const QColor blended((highlight.red() * 4 + base.red() * 6 + 5) / 10,
                         (highlight.green() * 4 + base.green() * 6 + 5) / 10,
                         (highlight.blue() * 4 + base.blue() * 6 + 5) / 10);
    // Each probe is a pixel that the named indicator alone is expected to colour: the row's top or
    // bottom line, the row's body, or the far left edge of the viewport.
    const std::vector<Case> cases{
        {DropIndicator::Above, {middle, group.top()}, highlight},
        {DropIndicator::Below, {middle, group.bottom()}, highlight},
        {DropIndicator::Into, on_text(7) + QPoint(8, 0), blended},
        {DropIndicator::TopLevel, {1, group.center().y()}, highlight},
    };
    for (const Case& c : cases) {
        record->calls.clear();
        record->drop_answer = c.answer;
        press(on_text(9));
        // The pointer goes to the same place in each case, so the difference in the drawing comes
        // from the logic's answer and not from the position within the row.
        move(on_text(7) + QPoint(0, 3));
        EXPECT_LE(distance(shot().pixelColor(c.probe), c.expected), 6)
            << "indicator " << static_cast<int>(c.answer);
        release(on_text(7) + QPoint(0, 3));
        EXPECT_EQ(record->calls,
                  (std::vector<std::string>{"tree_drag_start 9", "tree_drag_over 7 1",
                                            "tree_drop 7 1", "tree_drag_end"}));
        EXPECT_EQ(shot().pixelColor(on_text(7) + QPoint(8, 0)), base) << "the drop clears it";
    }

    // Over no row: no indicator is asked for, a release there drops nothing.
    record->calls.clear();
    press(on_text(9));
    move({10, tree->viewport()->height() - 2});
    // No tree_drop and no tree_clicked: an accepted drag does not fall back to a click as a
    // refused one does.
    release({10, tree->viewport()->height() - 2});
    EXPECT_EQ(record->calls, (std::vector<std::string>{"tree_drag_start 9", "tree_drag_end"}));
}

// Each row's menu as "text" per entry ("-" a separator, "!" a disabled
// entry), a submenu's entries in brackets.
std::vector<std::string> entries(const QMenu& menu) {
    std::vector<std::string> out;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            out.push_back("-");
        } else if (action->menu() != nullptr) {
            std::string inner;
            // Recurses into the submenu and joins its entries with commas, as in "Move to Group
            // [Finishing, -, New Group...]". A disabled submenu gets no "!", as that mark is set
            // for plain entries alone.
            for (const std::string& entry : entries(*action->menu()))
                inner += (inner.empty() ? "" : ", ") + entry;
            out.push_back(action->text().toStdString() + " [" + inner + "]");
        } else {
            out.push_back((action->isEnabled() ? "" : "!") + action->text().toStdString());
        }
    }
    return out;
}

TEST_F(ProjectTreeViewTest, EachRowKindOffersItsMenuAndAnEntryReportsItsCommand) {
    struct Case {
        size_t row;
        std::vector<std::string> menu;
        // The entry triggered, found by text (in the submenu when nested).
        std::string trigger;
        // The expected call: the row, the command and its argument in quotes, which is empty
        // except for a move to a named group.
        std::string reported;
    };
    // Row 4 is no waste, so "Unmark Waste" is disabled there and enabled for row 5. Row 8 is in a
    // group and so has "Remove from Group", which row 9 lacks.
    const std::vector<Case> cases{
        {0, {}, "", ""},
        {2, {"Delete Part"}, "Delete Part", "tree_menu 2 delete-part ''"},
        {4,
         {"Rename Path...", "-", "Mark Waste...", "!Unmark Waste"},
         "Mark Waste...",
         "tree_menu 4 mark-waste ''"},
        {5,
         {"Rename Path...", "-", "Mark Waste...", "Unmark Waste"},
         "Unmark Waste",
         "tree_menu 5 unmark-waste ''"},
        {6, {"New Group..."}, "New Group...", "tree_menu 6 new-group ''"},
        {7,
         {"Rename Group...", "-", "Delete Group"},
         "Rename Group...",
         "tree_menu 7 rename-group ''"},
        {8,
         {"Move to Group [Finishing, -, New Group...]", "Remove from Group", "-", "Move Up",
          "Move Down", "-", "Delete Operation"},
         "Finishing",
         "tree_menu 8 move-to-group 'g2'"},
        {9,
         {"Move to Group [Roughing, -, New Group...]", "-", "Move Up", "Move Down", "-",
          "Delete Operation"},
         "Move Down",
         "tree_menu 9 move-down ''"},
    };
    for (const Case& c : cases) {
        record->calls.clear();
        const QPoint at = on_text(c.row);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        // The call returns while the menu is open, so the view must show it without blocking. A
        // blocking menu would hang the test here.
        QApplication::sendEvent(tree->viewport(), &event);
        QApplication::processEvents();
        QMenu* shown = nullptr;
        // Menus of earlier cases may still be children of the tree, so the visible one is taken.
        for (QMenu* menu : tree->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
            if (menu->isVisible())
                shown = menu;
        if (c.menu.empty()) {
            EXPECT_EQ(shown, nullptr) << "row " << c.row;
            continue;
        }
        ASSERT_NE(shown, nullptr) << "row " << c.row;
        EXPECT_EQ(entries(*shown), c.menu) << "row " << c.row;
        QAction* wanted = nullptr;
        for (QAction* action : shown->findChildren<QAction*>())
            if (action->text().toStdString() == c.trigger)
                wanted = action;
        // Searches the submenus' action lists as well, since an action shown in a submenu need not
        // be a child object of the menu. A later match replaces an earlier one, so trigger texts
        // should be unique within a menu.
        for (QMenu* sub : shown->findChildren<QMenu*>())
            for (QAction* action : sub->actions())
                if (action->text().toStdString() == c.trigger)
                    wanted = action;
        ASSERT_NE(wanted, nullptr) << c.trigger;
        // Reports the command without a mouse click. The menu stays open and is closed by hand
        // below.
        wanted->trigger();
        EXPECT_EQ(record->calls, std::vector<std::string>{c.reported});
        shown->close();
        QApplication::processEvents();
    }
}

TEST_F(ProjectTreeViewTest, APaletteChangeRedrawsDimmedRowsInTheNewColours) {
    QPalette changed = tree->palette();
    changed.setColor(QPalette::Disabled, QPalette::Text, QColor(200, 30, 30));
    // Qt delivers the palette change during this call. The dimmed colour is held by the item, so
    // the view must set it again, while text and selection have to survive.
    tree->setPalette(changed);
    EXPECT_EQ(tree->row_item(8)->foreground(0).color(), QColor(200, 30, 30));
    EXPECT_EQ(tree->row_item(8)->text(0), "Pocket 1");
    EXPECT_TRUE(tree->row_item(9)->isSelected());
}

// Keys go to the main window's frame when the tree does not use them.
class TreeKeysTest : public testing::QtApp {};

TEST_F(TreeKeysTest, OnlyBackspaceDeleteAndTheArrowsReachTheTreeAndUnusedKeysGoOn) {
    auto record = std::make_shared<EventRecord>();
    // The window owns its RecordingEvents, but the record is shared, so the test can still read
    // the calls and set the answers.
    MainWindow window(std::make_unique<RecordingEvents>(record));
    ProjectTreeView* tree = window.tree_view();
    ASSERT_NE(tree, nullptr);
    window.set_tree(project_rows(), -1);

    // Clears the record first, so the returned copy holds the calls of this one key.
    const auto key = [&](int code) {
        record->calls.clear();
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        // Qt passes a key event that a widget ignores on to its parent, which is how an unused key
        // gets from the tree to the window.
        QApplication::sendEvent(tree, &event);
        return record->calls;
    };
    for (const bool used : {false, true}) {
        record->tree_key_answer = used;
        for (const int code : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Left, Qt::Key_Up,
                               Qt::Key_Right, Qt::Key_Down}) {
            std::vector<std::string> expected{"tree_key " + std::to_string(code)};
            // With the answer true the tree keeps the key and the window hears nothing. With false
            // the same key is reported twice, first as tree_key and then as key_pressed.
            if (!used)
                expected.push_back("key_pressed " + std::to_string(code) + " '' 000");
            EXPECT_EQ(key(code), expected);
        }
        // These go past the tree whatever the answer is, including Home, End and Page Down, which
        // a Qt item view would otherwise use to move its current row.
        for (const int code : {Qt::Key_A, Qt::Key_Home, Qt::Key_End, Qt::Key_PageDown,
                               Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape}) {
            EXPECT_EQ(key(code),
                      std::vector<std::string>{"key_pressed " + std::to_string(code) + " '' 000"});
        }
    }
    EXPECT_TRUE(tree->row_item(9)->isSelected()) << "no key moved the widget's own selection";
}

}  // namespace
}  // namespace velloran_qt::project_tree_view_test
