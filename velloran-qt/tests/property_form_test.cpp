/*
 * Checks that a property form shows new values at once but holds back a list of another shape
 * while one of its fields has the focus. publish() hands in a list and focus() tells who holds the
 * focus; either may call the show callback, with a flag for rebuilding the rows or keeping them.
 * plan_form_update makes that choice from the state it is given, and PropertyEvents passes edits
 * to a dispatcher and focus changes to the form. The last test runs publish() and focus() on two
 * threads.
 */
#include "velloran_qt/property_form.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "velloran_qt/form_field.hpp"

namespace velloran_qt::property_form_test {
namespace {

FormField text_row(std::string key, std::string label, std::string value) {
    return form_field_new(key, FieldKind::Text, label, std::move(value));
}

// Each showing as "rebuild|keep" and the rows' values.
class PropertyFormTest : public ::testing::Test {
  protected:
    std::vector<std::string> shown;
    // The callback writes to shown through this, so shown is declared first and outlives the
    // fixture's hold on the form.
    std::shared_ptr<PropertyForm> form = std::make_shared<PropertyForm>(
        [this](std::vector<FieldRow> rows, std::vector<std::string> captions, bool rebuild) {
            std::string line = rebuild ? "rebuild" : "keep";
            for (const auto& caption : captions)
                line += " [" + caption + "]";
            for (const auto& row : rows)
                line += " " + row.key + "=" + row.value;
            shown.push_back(line);
        });
};

TEST_F(PropertyFormTest, ValuesShowAtOnceAndANewShapeWaitsForTheFocusToLeave) {
    form->publish({text_row("a", "A", "1")});
    form->publish({text_row("a", "A", "2")});
    form->focus("a", true);
    form->publish({text_row("a", "A", "3")});
    // Another row is another shape, so this list waits, and the next one takes its place: a=4 is
    // never shown.
    form->publish({text_row("a", "A", "4"), text_row("b", "B", "")});
    form->publish({text_row("c", "C", "5")});
    EXPECT_EQ(shown, (std::vector<std::string>{"rebuild a=1", "keep a=2", "keep a=3"}));

    form->focus("other", false);
    EXPECT_EQ(shown.size(), 3u) << "another key's focus loss changes nothing";
    form->focus("a", false);
    EXPECT_EQ(shown.back(), "rebuild c=5") << "the last waiting list";
    // Nothing is waiting any more, so a repeated loss of focus shows nothing.
    form->focus("a", false);
    EXPECT_EQ(shown.size(), 4u);
}

TEST_F(PropertyFormTest, AWaitingListOfTheShownShapeIsShownInPlace) {
    form->publish({text_row("a", "A", "1")});
    form->focus("a", true);
    // The label belongs to the shape, so this list waits. The next one supersedes it, and
    // "Renamed" never appears.
    form->publish({text_row("a", "Renamed", "1")});
    // The panel came back to the shape on screen before the focus left.
    form->publish({text_row("a", "A", "2")});
    form->publish({text_row("a", "A", "3"), text_row("b", "B", "")});
    // The gain of b arrives before the loss of a. The form then counts b as the holder, so the
    // loss of a must not release the list.
    form->focus("b", true);
    form->focus("a", false);
    EXPECT_EQ(shown, (std::vector<std::string>{"rebuild a=1", "keep a=2"}))
        << "focus moved on: the list still waits";
    form->focus("b", false);
    EXPECT_EQ(shown.back(), "rebuild a=3 b=");
}

TEST_F(PropertyFormTest, PlanFormUpdateRebuildsOnlyForAChangedShape) {
    PropertyFormState state;
    FormField first = form_field_new("", FieldKind::Heading, "Cut", "");
    auto update = plan_form_update(state, {first, text_row("a", "A", "1")});
    ASSERT_TRUE(update);
    EXPECT_TRUE(update->rebuild) << "nothing shown yet";

    // Value, enabled state, options, tooltip and buttons can change in place. Key, label and kind,
    // varied one at a time below, cannot.
    FormField changed = text_row("a", "A", "9");
    changed.enabled = false;
    changed.options = {"x"};
    changed.tooltip = "t";
    changed.buttons = {{"r", "R", true}};
    update = plan_form_update(state, {first, changed});
    ASSERT_TRUE(update);
    EXPECT_FALSE(update->rebuild);

    for (FormField other : {text_row("b", "A", "9"), text_row("a", "B", "9"),
                            form_field_new("a", FieldKind::MultiLine, "A", "9")}) {
        // Planning records the new list in the state, so each variant gets a copy and is compared
        // with the same shown rows.
        PropertyFormState copy = state;
        update = plan_form_update(copy, {first, other});
        ASSERT_TRUE(update);
        EXPECT_TRUE(update->rebuild) << other.key << " " << other.label;
    }
}

TEST_F(PropertyFormTest, EditsGoToTheDispatcherAndFocusToTheForm) {
    std::vector<std::string> dispatched;
    const PropertyEvents events(form, [&](std::string_view key, std::string_view value) {
        dispatched.push_back(std::string(key) + "=" + std::string(value));
    });
    form->publish({text_row("a", "A", "1")});
    events.property_focus("a", true);
    form->publish({text_row("b", "B", "1")});
    events.property_edited("a", "2");
    // No row has this key, and the edit still reaches the dispatcher.
    events.property_edited("reset.a", "");
    EXPECT_EQ(dispatched, (std::vector<std::string>{"a=2", "reset.a="}));
    EXPECT_EQ(shown.size(), 1u);
    events.property_focus("a", false);
    EXPECT_EQ(shown.back(), "rebuild b=1");
}

// The panel publishes from background threads while the GUI thread moves
// the focus: whatever the interleaving, once the focus has left, the last
// list published is the last one shown.
TEST(PropertyFormConcurrency, TheLastPublishedListIsShownOnceTheFocusLeaves) {
    for (int round = 0; round < 20; ++round) {
        // The callback can run on the publishing thread or on the one that moves the focus, so the
        // test guards its own vector.
        std::mutex mutex;
        std::vector<std::string> shown;
        const auto form = std::make_shared<PropertyForm>(
            [&](std::vector<FieldRow> rows, std::vector<std::string>, bool) {
                const std::lock_guard lock(mutex);
                shown.push_back(rows.back().value);
            });
        constexpr int kLists = 200;
        std::atomic<bool> started = false;
        std::thread publisher([&] {
            // The main thread waits for this flag, so that its focus changes overlap with the
            // publishing.
            started = true;
            for (int n = 0; n < kLists; ++n) {
                // Every third list has another shape.
                std::vector<FormField> fields = {text_row("a", "A", "")};
                if (n % 3 == 0)
                    fields.push_back(text_row("b", "B", ""));
                // The number goes into the last row, which the callback reads: list 3 has rows a
                // and b with "3" in b, list 4 has "4" in a.
                fields.back().value = std::to_string(n);
                form->publish(std::move(fields));
            }
        });
        while (!started)
            std::this_thread::yield();
        for (int n = 0; n < 100; ++n) {
            form->focus("a", true);
            form->focus("a", false);
        }
        // The thread uses locals by reference, so it must end before the round does and before the
        // result is read.
        publisher.join();
        // The last list, 199, has one row and follows 198 with two, so it changes the shape and
        // could be left waiting. This final gain and loss of focus would release it.
        form->focus("a", true);
        form->focus("a", false);
        const std::lock_guard lock(mutex);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), std::to_string(kLists - 1));
    }
}

}  // namespace
}  // namespace velloran_qt::property_form_test
