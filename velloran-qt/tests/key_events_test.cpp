#include "velloran_qt/key_events.hpp"

#include <gtest/gtest.h>

#include <Qt>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "canvas_state_fixture.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_ui_app/canvas/records.hpp"

namespace velloran_qt::events::key_events_test {
namespace {

namespace chord = velloran_ui_app::keys::chord;
using namespace std::chrono_literals;

// A timer whose clock moves only when the test says so.
class FakeTimer final : public lib_ui_kit::Scheduler {
  public:
    void schedule_after(lib_ui_kit::Task task, std::chrono::nanoseconds delay) override {
        tasks_.push_back({now_ + delay, order_++, std::move(task)});
    }
    void advance(std::chrono::nanoseconds by) {
        now_ += by;
        for (;;) {
            auto due = std::min_element(tasks_.begin(), tasks_.end(), [](auto& a, auto& b) {
                return std::tie(a.due, a.order) < std::tie(b.due, b.order);
            });
            if (due == tasks_.end() || due->due > now_)
                return;
            lib_ui_kit::Task task = std::move(due->task);
            tasks_.erase(due);
            task();
        }
    }

  private:
    struct Entry {
        std::chrono::nanoseconds due;
        uint64_t order;
        lib_ui_kit::Task task;
    };
    std::chrono::nanoseconds now_{0};
    uint64_t order_ = 0;
    std::vector<Entry> tasks_;
};

// Everything the receiver called, as lines.
struct Keyboard {
    std::shared_ptr<FakeTimer> timer = std::make_shared<FakeTimer>();
    std::vector<std::string> calls;
    std::vector<std::string> hints;
    std::vector<std::string> selection;
    bool endmill_allowed = true;
    KeyTargets targets;

    Keyboard() {
        chord::ChordContext chords;
        chords.state = std::make_shared<chord::ChordState>();
        chords.scheduler = timer;
        chords.create_operation = [this](std::string_view kind) {
            calls.push_back("create " + std::string(kind));
        };
        chords.show_hint = std::make_shared<const chord::ShowHint>(
            [this](std::string_view text) { hints.emplace_back(text); });
        chords.endmill_allowed = [this] { return endmill_allowed; };
        chords.laser_allowed = [] { return true; };
        targets.chords = std::move(chords);
        targets.dispatch_action = [this](std::string_view action) {
            calls.push_back("action " + std::string(action));
            return true;
        };
        targets.current_selection = [this] { return selection; };
        targets.select_all = [this] { calls.push_back("select_all"); };
        targets.deselect_all = [this] { calls.push_back("deselect_all"); };
        targets.delete_operation = [this](std::string_view id) {
            calls.push_back("delete " + std::string(id));
        };
        targets.move_operation_step = [this](std::string_view id, bool up) {
            calls.push_back(std::string(up ? "up " : "down ") + std::string(id));
        };
        targets.duplicate_operations = [this](const std::vector<std::string>& ids) {
            for (const std::string& id : ids)
                calls.push_back("duplicate " + id);
        };
    }
    chord::ChordKind pending() const { return chord::pending_chord(*targets.chords); }
};

// One step of a case: a key press with its expected answer, or time passing.
struct Step {
    int key = 0;
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool handled = false;
    std::chrono::milliseconds wait{0};
};
Step press(int key, bool handled, bool control = false, bool shift = false, bool alt = false) {
    return {key, control, shift, alt, handled, 0ms};
}
Step ctrl(int key, bool handled, bool shift = false) {
    return press(key, handled, true, shift);
}
Step wait(std::chrono::milliseconds ms) {
    return {.wait = ms};
}

TEST(KeyPressed, ChordsAndShortcutsAsTheKeysArrive) {
    const std::string endmill(chord::kEndmillHint);
    const std::string laser(chord::kLaserHint);
    const struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> calls;
        std::vector<std::string> hints;
        chord::ChordKind pending;
        std::vector<std::string> selection = {};
        bool endmill_allowed = true;
    } cases[] = {
        {"Ctrl+E then p",
         {ctrl(Qt::Key_E, true), press(Qt::Key_P, true)},
         {"create Pocket"},
         {endmill, ""},
         chord::ChordKind::None},
        {"Ctrl+E then Shift+P",
         {ctrl(Qt::Key_E, true), press(Qt::Key_P, true, false, true)},
         {"create Pocket"},
         {endmill, ""},
         chord::ChordKind::None},
        {"Ctrl+L then p is a plain p",
         {ctrl(Qt::Key_L, true), press(Qt::Key_P, false)},
         {},
         {laser, ""},
         chord::ChordKind::None},
        {"p two seconds after Ctrl+E does nothing",
         {ctrl(Qt::Key_E, true), wait(2000ms), press(Qt::Key_P, false)},
         {},
         {endmill, ""},
         chord::ChordKind::None},
        {"the first time-out finds a newer chord",
         {ctrl(Qt::Key_E, true), wait(1500ms), ctrl(Qt::Key_L, true), wait(600ms)},
         {},
         {endmill, laser},
         chord::ChordKind::Laser},
        {"Ctrl+S saves and keeps the chord",
         {ctrl(Qt::Key_E, true), ctrl(Qt::Key_S, true)},
         {"action save"},
         {endmill},
         chord::ChordKind::Endmill},
        {"a refused chord is an unknown Ctrl key",
         {ctrl(Qt::Key_E, false)},
         {},
         {},
         chord::ChordKind::None,
         {},
         false},
        {"Escape cancels only the chord",
         {ctrl(Qt::Key_E, true), press(Qt::Key_Escape, true)},
         {},
         {endmill, ""},
         chord::ChordKind::None,
         {"a"}},
        {"F5 cancels the chord and resets the view",
         {ctrl(Qt::Key_E, true), press(Qt::Key_F5, true)},
         {"action reset-view"},
         {endmill, ""},
         chord::ChordKind::None},
        {"Ctrl++ nothing, Ctrl+= zoom-in",
         {ctrl(Qt::Key_Plus, false), ctrl(Qt::Key_Equal, true)},
         {"action zoom-in"},
         {},
         chord::ChordKind::None},
        {"the Control rows",
         {ctrl(Qt::Key_N, true), ctrl(Qt::Key_O, true), ctrl(Qt::Key_I, true),
          ctrl(Qt::Key_Z, true), ctrl(Qt::Key_Y, true), ctrl(Qt::Key_Minus, true),
          ctrl(Qt::Key_0, true), ctrl(Qt::Key_A, true), ctrl(Qt::Key_Q, false),
          ctrl(Qt::Key_D, false)},
         {"action new", "action open", "action import", "action undo", "action redo",
          "action zoom-out", "action zoom-to-fit", "select_all"},
         {},
         chord::ChordKind::None},
        {"Control with Shift, and with Alt",
         {ctrl(Qt::Key_S, true, true), ctrl(Qt::Key_E, true, true), ctrl(Qt::Key_Z, true, true),
          ctrl(Qt::Key_N, false, true), press(Qt::Key_S, true, true, false, true)},
         {"action save-as", "action export-gcode", "action redo", "action save"},
         {},
         chord::ChordKind::None},
        {"keys without Control",
         {press(Qt::Key_Space, true), press(Qt::Key_S, false), press(Qt::Key_Up, false),
          press(Qt::Key_Down, false), press(Qt::Key_Tab, false)},
         {"action zoom-to-fit"},
         {},
         chord::ChordKind::None,
         {"a", "b"}},
        {"Ctrl+D duplicates the selection in order",
         {ctrl(Qt::Key_D, true)},
         {"duplicate b", "duplicate a"},
         {},
         chord::ChordKind::None,
         {"b", "a"}},
        {"Delete with three selected deletes three in order",
         {press(Qt::Key_Delete, true)},
         {"deselect_all", "delete a", "delete b", "delete c"},
         {},
         chord::ChordKind::None,
         {"a", "b", "c"}},
        {"Backspace and Delete without a selection",
         {press(Qt::Key_Backspace, false), press(Qt::Key_Delete, false),
          press(Qt::Key_Up, false, false, false, true)},
         {},
         {},
         chord::ChordKind::None},
        {"Alt+Down and Alt+Up move the first only",
         {press(Qt::Key_Down, true, false, false, true),
          press(Qt::Key_Up, true, false, false, true)},
         {"down a", "up a"},
         {},
         chord::ChordKind::None,
         {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keyboard keyboard;
        keyboard.selection = c.selection;
        keyboard.endmill_allowed = c.endmill_allowed;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (step.key == 0) {
                keyboard.timer->advance(step.wait);
                continue;
            }
            EXPECT_EQ(key_pressed(keyboard.targets, step.key, step.control, step.shift, step.alt),
                      step.handled)
                << "step " << i;
        }
        EXPECT_EQ(keyboard.calls, c.calls);
        EXPECT_EQ(keyboard.hints, c.hints);
        EXPECT_EQ(keyboard.pending(), c.pending);
    }
}

TEST(KeyPressed, KeyCodesBecomeKeys) {
    EXPECT_EQ(normalise_key(Qt::Key_A), (Key{Key::Kind::Char, 'a'}));
    EXPECT_EQ(normalise_key('z'), (Key{Key::Kind::Char, 'z'}));
    EXPECT_EQ(normalise_key(Qt::Key_7), (Key{Key::Kind::Char, '7'}));
    EXPECT_EQ(normalise_key(Qt::Key_Minus), (Key{Key::Kind::Char, '-'}));
    EXPECT_EQ(normalise_key(Qt::Key_Equal), (Key{Key::Kind::Char, '='}));
    EXPECT_EQ(normalise_key(Qt::Key_Plus), (Key{Key::Kind::Other}));
    EXPECT_EQ(normalise_key(Qt::Key_Space), (Key{Key::Kind::Space}));
    EXPECT_EQ(normalise_key(Qt::Key_F5), (Key{Key::Kind::F5}));
    EXPECT_EQ(normalise_key(Qt::Key_F6), (Key{Key::Kind::Other}));
    EXPECT_EQ(normalise_key(-1), (Key{Key::Kind::Other}));
}

// Escape without a chord: one pick request per press, in the fixed order;
// the picks that stay armed also empty the canvas view model's pending
// picks; with no pick left the selection clears.
TEST(KeyPressed, EscapeClearsOnePickPerPressThenTheSelection) {
    testing::CanvasStateFixture canvas;
    Keyboard keyboard;
    keyboard.targets.canvas = canvas.state;
    const auto binding = velloran_ui_app::canvas::make_canvas_binding(
        canvas.project.session, velloran_ui_app::selection::Selection::create(),
        std::make_shared<velloran_ui_app::canvas::HiddenIds>(std::set<std::string>{}));
    const auto pending_islands = [&] {
        std::lock_guard lock(binding.state->pick_cell->mutex);
        return binding.state->pick_cell->islands.has_value();
    };
    {
        std::lock_guard lock(binding.state->pick_cell->mutex);
        binding.state->pick_cell->islands = velloran_ui_app::canvas::PendingIslands{"op", {}};
    }
    {
        auto content = canvas.state->lock();
        content->binding = binding;
        content->picks.entry_point = "op";
        content->picks.tab = canvas::TabPickRequest{"op", 2.0, 1.0};
    }

    EXPECT_TRUE(key_pressed(keyboard.targets, Qt::Key_Escape, false, false, false));
    EXPECT_FALSE(canvas.state->lock()->picks.entry_point);
    EXPECT_TRUE(canvas.state->lock()->picks.tab);
    EXPECT_TRUE(pending_islands()) << "the entry-point pick sends no cancel";

    EXPECT_TRUE(key_pressed(keyboard.targets, Qt::Key_Escape, false, false, false));
    EXPECT_FALSE(canvas.state->lock()->picks.any());
    EXPECT_FALSE(pending_islands()) << "the tab pick cancels the pending picks";
    EXPECT_TRUE(keyboard.calls.empty());

    EXPECT_TRUE(key_pressed(keyboard.targets, Qt::Key_Escape, false, false, false));
    EXPECT_EQ(keyboard.calls, std::vector<std::string>{"deselect_all"});
}

TEST(KeyPressed, EscapeOrderAndTheCancelOfEachPick) {
    const auto picks_of =
        [](std::optional<std::string> entry_point, std::optional<std::string> paths,
           std::optional<std::string> paths_once, std::optional<canvas::DogbonePickRequest> dogbone,
           std::optional<canvas::TabPickRequest> tab) {
            canvas::CanvasPickRequests picks;
            picks.entry_point = std::move(entry_point);
            picks.paths = std::move(paths);
            picks.paths_once = std::move(paths_once);
            picks.dogbone = std::move(dogbone);
            picks.tab = std::move(tab);
            return picks;
        };
    const canvas::DogbonePickRequest corner{"p", 1};
    const canvas::TabPickRequest tab{"op", 0, 0};
    const struct {
        canvas::CanvasPickRequests picks;
        bool cancels;
        const char* cleared;
    } cases[] = {
        {picks_of(std::nullopt, "op", "op", std::nullopt, std::nullopt), false, "paths_once"},
        {picks_of("op", "op", std::nullopt, std::nullopt, std::nullopt), true, "paths"},
        {picks_of("op", std::nullopt, std::nullopt, corner, std::nullopt), false, "entry_point"},
        {picks_of(std::nullopt, std::nullopt, std::nullopt, corner, tab), true, "dogbone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cleared);
        testing::CanvasStateFixture canvas;
        Keyboard keyboard;
        keyboard.targets.canvas = canvas.state;
        const auto binding = velloran_ui_app::canvas::make_canvas_binding(
            canvas.project.session, velloran_ui_app::selection::Selection::create(),
            std::make_shared<velloran_ui_app::canvas::HiddenIds>(std::set<std::string>{}));
        binding.state->pick_cell->tabs = velloran_ui_app::canvas::PendingTabs{"op", {}};
        {
            auto content = canvas.state->lock();
            content->binding = binding;
            content->picks = c.picks;
        }
        EXPECT_TRUE(key_pressed(keyboard.targets, Qt::Key_Escape, false, false, false));
        canvas::CanvasPickRequests expected = c.picks;
        const std::string cleared = c.cleared;
        if (cleared == "paths_once")
            expected.paths_once.reset();
        else if (cleared == "paths")
            expected.paths.reset();
        else if (cleared == "entry_point")
            expected.entry_point.reset();
        else
            expected.dogbone.reset();
        const canvas::CanvasPickRequests now = canvas.state->lock()->picks;
        EXPECT_EQ(now.entry_point, expected.entry_point);
        EXPECT_EQ(now.paths, expected.paths);
        EXPECT_EQ(now.paths_once, expected.paths_once);
        EXPECT_EQ(now.dogbone, expected.dogbone);
        EXPECT_EQ(now.tab, expected.tab);
        EXPECT_EQ(binding.state->pick_cell->tabs.has_value(), !c.cancels);
    }
}

}  // namespace
}  // namespace velloran_qt::events::key_events_test
