/*
 * Drives PropertyChangeSupport through registration, filtering, typed fires, reentrant calls and
 * threads, and checks which events arrive and in what order. Each test owns its support object,
 * registers lambdas or a Recorder that hold references to locals, fires, and then reads what was
 * collected. The plain fire delivers an event even when both values are empty, while the typed
 * fire functions compare old and new first and may deliver nothing.
 */
#include "rid_uri/property/property_change.hpp"

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace rid_uri::property::property_change_test {
namespace {

using lib_base::Uuid;

// Records the events one listener receives.
struct Recorder {
    // Copies in delivery order, so they can still be read after the fire that passed them has
    // returned.
    std::vector<PropertyChangeEvent> events;
    PropertyChangeListener listener() {
        // The lambda holds this, so the Recorder must stay at the same address and outlive the
        // last fire. A copy of the Recorder would not receive events; they keep going to the one
        // that made the listener.
        return [this](const PropertyChangeEvent& e) { events.push_back(e); };
    }
};

TEST(PropertyChangeSupport, IdsCountUpAndAreNeverReused) {
    PropertyChangeSupport support;
    const auto noop = [](const PropertyChangeEvent&) {};
    // Filtered and unfiltered listeners draw from one id sequence, which starts at 0.
    EXPECT_EQ(support.add_listener(std::nullopt, noop).value, 0u);
    EXPECT_EQ(support.add_listener(std::nullopt, noop).value, 1u);
    EXPECT_EQ(support.add_listener("x", noop).value, 2u);
    // With ids 0, 1 and 2 handed out, removing 1 leaves two listeners. The next id is 3, neither
    // the freed 1 nor the current count 2, so an old id kept by a caller cannot come to mean
    // another listener.
    support.remove_listener(ListenerId{1});
    EXPECT_EQ(support.listener_count(), 2u);
    EXPECT_EQ(support.add_listener(std::nullopt, noop).value, 3u);
    support.remove_listener(ListenerId{42});  // unknown: nothing happens
    EXPECT_EQ(support.listener_count(), 3u);
    EXPECT_EQ(debug_string(ListenerId{3}), "ListenerId(3)");
    EXPECT_EQ(debug_string(support), "PropertyChangeSupport");
}

TEST(PropertyChangeSupport, FiltersMatchWholeNamesInRegistrationOrder) {
    PropertyChangeSupport support;
    std::vector<std::string> calls;
    // Registered ahead of the unfiltered listener, so it comes first for "expanded", while the
    // "side" listener below comes after the unfiltered one. A filter gives no priority over
    // registration order.
    support.add_listener(
        "expanded", [&](const PropertyChangeEvent& e) { calls.push_back("filtered:" + e.name); });
    support.add_listener(std::nullopt,
                         [&](const PropertyChangeEvent& e) { calls.push_back("all:" + e.name); });
    support.add_listener("side",
                         [&](const PropertyChangeEvent& e) { calls.push_back("side:" + e.name); });
    // "sides" is longer and "sid" shorter than the filter "side", so a prefix comparison in either
    // direction would add a wrong "side:" entry.
    for (const char* name : {"expanded", "autoOptimize", "sides", "sid", "side"}) {
        support.fire(PropertyChangeEvent{name, std::nullopt, std::nullopt});
    }
    EXPECT_EQ(calls,
              (std::vector<std::string>{"filtered:expanded", "all:expanded", "all:autoOptimize",
                                        "all:sides", "all:sid", "all:side", "side:side"}));
}

TEST(PropertyChangeSupport, FireWithoutListenersCallsNothing) {
    PropertyChangeSupport support;
    support.fire(PropertyChangeEvent{"children", std::nullopt, std::nullopt});
    // The values differ, so equality cannot suppress this call and it really meets an empty
    // listener list. There is nothing to compare afterwards: returning without a crash or
    // exception is the result.
    support.fire_f64_change("x", 1.0, 2.0);
    SUCCEED();
}

TEST(PropertyChangeSupport, TypedFireSuppression) {
    const double nan = std::nan("");
    struct Case {
        std::optional<double> old_value, new_value;
        bool fires;
    };
    // A typed fire is dropped only when both values are present and compare equal. NaN is unequal
    // to itself and therefore fires, 0.0 equals -0.0 and does not, and two empty values fire
    // although nothing differs.
    const Case cases[] = {
        {2.5, 2.5, false},         {2.5, 3.0, true},   {std::nullopt, std::nullopt, true},
        {nan, nan, true},          {0.0, -0.0, false}, {std::nullopt, 1.0, true},
        {1.0, std::nullopt, true},
    };
    for (const Case& c : cases) {
        // New objects for each case keep the event count at 0 or 1, with no carry-over from
        // earlier rows.
        PropertyChangeSupport support;
        Recorder rec;
        support.add_listener(std::nullopt, rec.listener());
        support.fire_f64_change("stepover", c.old_value, c.new_value);
        ASSERT_EQ(rec.events.size(), c.fires ? 1u : 0u);
        if (c.fires) {
            const PropertyChangeEvent& e = rec.events[0];
            EXPECT_EQ(e.name, "stepover");
            EXPECT_EQ(e.old_value.has_value(), c.old_value.has_value());
            EXPECT_EQ(e.new_value.has_value(), c.new_value.has_value());
            // NaN is left out because an equality check on it fails even when the right value was
            // delivered.
            if (c.new_value && !std::isnan(*c.new_value)) {
                // get yields a pointer, null when another type is held, so it is checked before
                // being read. The bool request below must come back null for a double.
                ASSERT_NE(e.new_value->get<double>(), nullptr);
                EXPECT_EQ(*e.new_value->get<double>(), *c.new_value);
                EXPECT_EQ(e.new_value->get<bool>(), nullptr);
            }
        }
    }
}

TEST(PropertyChangeSupport, TypedFiresOfEveryValueType) {
    PropertyChangeSupport support;
    Recorder rec;
    support.add_listener(std::nullopt, rec.listener());
    const Uuid a = Uuid::new_v4();
    const Uuid b = Uuid::new_v4();

    // Calls come in pairs: one with equal values, which is dropped, then one with a change. Twelve
    // calls thus leave six events, and event k belongs to pair k counted from 0.
    support.fire_bool_change("enabled", true, true);
    support.fire_bool_change("enabled", true, false);
    support.fire_integer_change("rpm", 100, 100);
    // Going from a value to empty counts as a change; the event arrives with an empty new_value.
    support.fire_integer_change("rpm", 100, std::nullopt);
    // No name is passed here or for the island ids; the events carry the fixed names "side" and
    // "islandIds".
    support.fire_side_change(uint8_t{1}, uint8_t{1});
    support.fire_side_change(uint8_t{1}, uint8_t{2});
    support.fire_uuid_change("toolPresetId", a, a);
    support.fire_uuid_change("toolPresetId", a, b);
    support.fire_island_ids_change(std::vector<Uuid>{a, b}, std::vector<Uuid>{a, b});
    // The same ids in another order are a change, since the lists are compared element by element.
    support.fire_island_ids_change(std::vector<Uuid>{a, b}, std::vector<Uuid>{b, a});
    support.fire_text_change("message", std::string("x"), std::string("x"));
    support.fire_text_change("message", std::string("x"), std::string("y"));

    ASSERT_EQ(rec.events.size(), 6u);
    EXPECT_EQ(rec.events[0].name, "enabled");
    EXPECT_EQ(*rec.events[0].new_value->get<bool>(), false);
    EXPECT_EQ(rec.events[1].name, "rpm");
    EXPECT_EQ(*rec.events[1].old_value->get<int32_t>(), 100);
    EXPECT_FALSE(rec.events[1].new_value.has_value());
    EXPECT_EQ(rec.events[2].name, "side");
    EXPECT_EQ(*rec.events[2].new_value->get<uint8_t>(), 2);
    EXPECT_EQ(rec.events[3].name, "toolPresetId");
    EXPECT_EQ(*rec.events[3].new_value->get<Uuid>(), b);
    EXPECT_EQ(rec.events[4].name, "islandIds");
    EXPECT_EQ(*rec.events[4].new_value->get<std::vector<Uuid>>(), (std::vector<Uuid>{b, a}));
    EXPECT_EQ(rec.events[5].name, "message");
    EXPECT_EQ(*rec.events[5].old_value->get<std::string>(), "x");
}

TEST(PropertyChangeSupport, ListenerAddedDuringDeliveryWaitsForTheNextEvent) {
    PropertyChangeSupport support;
    int second_calls = 0;
    bool added = false;
    // The flag limits this to one registration over both fires. Registering from inside a callback
    // also means that fire must not hold a lock that add_listener needs while it calls listeners.
    support.add_listener(std::nullopt, [&](const PropertyChangeEvent&) {
        if (!added) {
            added = true;
            support.add_listener(std::nullopt, [&](const PropertyChangeEvent&) { ++second_calls; });
        }
    });
    support.fire(PropertyChangeEvent{"a", std::nullopt, std::nullopt});
    EXPECT_EQ(second_calls, 0);
    support.fire(PropertyChangeEvent{"b", std::nullopt, std::nullopt});
    EXPECT_EQ(second_calls, 1);
}

TEST(PropertyChangeSupport, NestedFireCompletesBeforeTheNextListener) {
    PropertyChangeSupport support;
    std::vector<std::string> calls;
    // The "outer" filter is what ends the recursion: without it this listener would receive its
    // own "inner" event and fire again endlessly.
    support.add_listener("outer", [&](const PropertyChangeEvent& e) {
        calls.push_back("first:" + e.name);
        support.fire(PropertyChangeEvent{"inner", std::nullopt, std::nullopt});
    });
    support.add_listener(
        std::nullopt, [&](const PropertyChangeEvent& e) { calls.push_back("second:" + e.name); });
    support.fire(PropertyChangeEvent{"outer", std::nullopt, std::nullopt});
    // The nested event runs to its end inside the first listener, so the second listener sees
    // "inner" before the "outer" that caused it.
    EXPECT_EQ(calls, (std::vector<std::string>{"first:outer", "second:inner", "second:outer"}));
}

TEST(PropertyChangeSupport, ListenerRemovedDuringDeliveryStillRunsOnceAndSafely) {
    PropertyChangeSupport support;
    int removed_calls = 0;
    // Captured by reference and assigned only after the first listener is registered, so nothing
    // may be fired before that assignment.
    ListenerId second{};
    support.add_listener(std::nullopt,
                         [&](const PropertyChangeEvent&) { support.remove_listener(second); });
    second =
        support.add_listener(std::nullopt, [&](const PropertyChangeEvent&) { ++removed_calls; });
    // For "a", the first listener removes the second, which still gets this event. For "b" it is
    // gone and the repeated removal changes nothing, so the count stays at 1.
    support.fire(PropertyChangeEvent{"a", std::nullopt, std::nullopt});
    support.fire(PropertyChangeEvent{"b", std::nullopt, std::nullopt});
    EXPECT_EQ(removed_calls, 1);
}

TEST(PropertyChangeSupport, ConcurrentFiresAndRegistrations) {
    PropertyChangeSupport support;
    // Atomic because the listener may run on four threads at once.
    std::atomic<int> calls{0};
    support.add_listener(std::nullopt, [&](const PropertyChangeEvent&) { ++calls; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // No event is called "never", so this listener only makes the list change while
                // other threads are delivering.
                const ListenerId id =
                    support.add_listener("never", [](const PropertyChangeEvent&) {});
                // i and i + 1 always differ, so no fire is suppressed: 4 threads times 200 rounds
                // gives the 800 calls expected below.
                support.fire_integer_change("rpm", i, i + 1);
                support.remove_listener(id);
            }
        });
    }
    // All threads must end before the counts are read and before the captured locals go out of
    // scope.
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(calls.load(), 800);
    EXPECT_EQ(support.listener_count(), 1u);
}

}  // namespace
}  // namespace rid_uri::property::property_change_test
