/*
 * Drives an observable list and a single observable value, and compares what their listeners hear
 * with an expected sequence. The reconcile tests fill a list, attach a recorder, feed in a new set
 * of items and check both the recorded changes and the final contents. The other tests cover
 * out-of-range indexes, listeners that subscribe, unsubscribe, push or throw during a
 * notification, the order of subscription ids, and pushes from several threads. An index in an
 * expected change refers to the list as it stands when that change is applied, not to the starting
 * list.
 */
#include "lib_ui_kit/observable.hpp"

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace lib_ui_kit::observable_test {
namespace {

// The id serves as the key when lists are reconciled, the name as contents that may differ under
// the same key. Equality compares both fields, which lets a renamed item count as changed.
struct Item {
    std::string id;
    std::string name;
    friend bool operator==(const Item&, const Item&) = default;
};

using Change = ListChange<Item>;

// Returns a reference into the item, so the result is valid only while that item lives.
const std::string& key_of(const Item& item) {
    return item.id;
}
bool same(const Item& a, const Item& b) {
    return a == b;
}

// Name and id get the same text, so two calls with one letter give equal items. A renamed item has
// to be built by hand.
Item item(std::string id) {
    return {id, id};
}

// A list filled without notifications to anyone, then listened to.
struct Listened {
    explicit Listened(const std::vector<Item>& start) {
        for (const Item& i : start)
            list.push(i);
        // Subscribing after the pushes keeps the starting items out of `changes`. The listener
        // captures `this`, so the object must stay where it was built for as long as the list can
        // notify.
        list.subscribe([this](const Change& change) { changes.push_back(change); });
    }
    ObservableList<Item> list;
    std::vector<Change> changes;
};

TEST(Reconcile, NotifiesOnlyWhatChangedInTheSettledOrder) {
    const Item a = item("A"), b = item("B"), c = item("C");
    const Item b_renamed{"B", "B'"};
    struct Case {
        std::string name;
        std::vector<Item> before;
        std::vector<Item> incoming;
        std::vector<Change> expected;
    };
    // Changes apply one after another. For {a, b, c} to {c, a, b}, removing index 2 leaves {a, b},
    // and inserting c at 0 gives {c, a, b}; a move is thus heard as a removal and an insertion.
    // Removing from the highest index down keeps the lower indexes valid: with {a, b} emptied, 1
    // goes first and 0 still names a.
    const std::vector<Case> cases = {
        {"one gone", {a, b, c}, {a, c}, {Change::removed(1)}},
        {"all gone, highest first", {a, b}, {}, {Change::removed(1), Change::removed(0)}},
        {"all new", {}, {a, b}, {Change::inserted(0, a), Change::inserted(1, b)}},
        {"last moved to the front",
         {a, b, c},
         {c, a, b},
         {Change::removed(2), Change::inserted(0, c)}},
        {"same key, new contents", {a, b}, {a, b_renamed}, {Change::updated(1, b_renamed)}},
        {"equal", {a, b, c}, {a, b, c}, {}},
        {"one new in the middle", {a, c}, {a, b, c}, {Change::inserted(1, b)}},
        {"swapped pair", {a, b}, {b, a}, {Change::removed(1), Change::inserted(0, b)}},
        {"gone and new", {a, b}, {c, b}, {Change::removed(0), Change::inserted(0, c)}},
    };
    for (const Case& c : cases) {
        Listened listened(c.before);
        listened.list.reconcile(std::span<const Item>(c.incoming), key_of, same);
        EXPECT_EQ(listened.changes, c.expected) << c.name;
        // The contents are checked apart from the changes, since a right list could come with
        // wrong notifications and the reverse.
        EXPECT_EQ(listened.list.items(), c.incoming) << c.name;
    }
}

TEST(Reconcile, UsesTheGivenEqualityForItemsOfTheSameKey) {
    // An equality that ignores names: a renamed item is no change.
    Listened listened({item("A")});
    const std::vector<Item> incoming = {{"A", "renamed"}};
    listened.list.reconcile(std::span<const Item>(incoming), key_of,
                            [](const Item& x, const Item& y) { return x.id == y.id; });
    EXPECT_TRUE(listened.changes.empty());
    // The list keeps the old name: an item judged equal is left as it is, not silently replaced by
    // the incoming one.
    EXPECT_EQ(listened.list.items(), std::vector<Item>{item("A")});
}

TEST(ObservableList, IndexesBeyondTheEnd) {
    Listened listened({item("A"), item("B"), item("C")});
    // With three items, index 5 names nothing: removing and setting there are ignored without a
    // notification, and reading gives no value.
    listened.list.remove(5);
    listened.list.set(5, item("X"));
    EXPECT_EQ(listened.list.get(5), std::nullopt);
    EXPECT_TRUE(listened.changes.empty());
    // Insertion differs from the calls above: position 10 is cut to the length, so the item lands
    // at 3 and the notification carries 3, not 10.
    listened.list.insert(10, item("D"));
    EXPECT_EQ(listened.changes, std::vector<Change>{Change::inserted(3, item("D"))});
    EXPECT_EQ(listened.list.len(), 4u);
    EXPECT_EQ(listened.list.get(3), item("D"));
}

TEST(ObservableList, ListenersChangedDuringANotification) {
    ObservableList<Item> list;
    std::vector<std::string> calls;
    SubscriptionId second = 0;
    std::optional<SubscriptionId> late;
    // `second` is captured by reference because its id is assigned only after this listener is
    // registered. Only insertions happen here, and they carry an item, so `change.item` can be
    // dereferenced.
    list.subscribe([&](const Change& change) {
        calls.push_back("first " + change.item->id);
        list.unsubscribe(second);
        // Without this check the push of B would add another late listener.
        if (!late)
            late = list.subscribe(
                [&](const Change& later) { calls.push_back("late " + later.item->id); });
    });
    second =
        list.subscribe([&](const Change& change) { calls.push_back("second " + change.item->id); });
    list.push(item("A"));
    list.push(item("B"));
    // The removed listener still hears the change under way; the one added
    // meanwhile hears only the next.
    EXPECT_EQ(calls, (std::vector<std::string>{"first A", "second A", "first B", "late B"}));
}

TEST(ObservableList, AListenerMayChangeTheListItHears) {
    ObservableList<Item> list;
    std::vector<Change> seen;
    list.subscribe([&](const Change& change) {
        seen.push_back(change);
        // The test for "A" ends the recursion: the nested notification for B pushes nothing more.
        // As the change is recorded before the nested push, A precedes B in `seen`.
        if (change.kind == ListChangeKind::Inserted && change.item->id == "A")
            list.push(item("B"));  // notified inside this call
    });
    list.push(item("A"));
    EXPECT_EQ(seen, (std::vector<Change>{Change::inserted(0, item("A")),
                                         Change::inserted(1, item("B"))}));
}

TEST(ObservableList, AFailingListenerStopsTheNotificationButTheChangeStands) {
    ObservableList<Item> list;
    int later_calls = 0;
    list.subscribe([](const Change&) { throw std::runtime_error("listener failed"); });
    list.subscribe([&](const Change&) { ++later_calls; });
    // The exception passes through to the caller of `push`, and the second listener is not
    // reached.
    EXPECT_THROW(list.push(item("A")), std::runtime_error);
    EXPECT_EQ(later_calls, 0);
    // The locks are free and the list holds the change.
    EXPECT_EQ(list.items(), std::vector<Item>{item("A")});
}

TEST(ObservableList, SubscriptionIdsRiseAcrossContainers) {
    ObservableList<Item> list;
    Observable<int> value(0);
    // The ids are taken from the list, the value and the list again. Separate counters starting
    // alike would give the first two the same id and fail the strict comparison below.
    const SubscriptionId first = list.subscribe([](const Change&) {});
    const SubscriptionId second = value.subscribe([](const int&) {});
    const SubscriptionId third = list.subscribe([](const Change&) {});
    EXPECT_GE(first, 1u);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // An unknown id changes nothing; a known one removes that listener only.
    int calls = 0;
    list.subscribe([&](const Change&) { ++calls; });
    // The offset puts the id far above those handed out in this test, so it matches none of its
    // listeners.
    list.unsubscribe(third + 1000);
    list.unsubscribe(first);
    list.push(item("A"));
    EXPECT_EQ(calls, 1);
}

TEST(Observable, SetNotifiesEveryListenerOnlyOnAChange) {
    Observable<std::optional<std::string>> selected(std::nullopt);
    std::vector<std::string> calls;
    selected.subscribe(
        [&](const std::optional<std::string>& v) { calls.push_back("1:" + v.value_or("none")); });
    selected.subscribe(
        [&](const std::optional<std::string>& v) { calls.push_back("2:" + v.value_or("none")); });
    // Of the four calls, the first and third repeat the current value and are silent. The other
    // two reach both listeners in subscription order, giving four entries.
    selected.set(std::nullopt);
    selected.set("op-1");
    selected.set("op-1");
    selected.set(std::nullopt);
    EXPECT_EQ(calls, (std::vector<std::string>{"1:op-1", "2:op-1", "1:none", "2:none"}));
    EXPECT_EQ(selected.get(), std::nullopt);
}

// Writers on several threads and a listener that reads the list back: every
// insertion is heard once, on the thread that made it, with no lock held.
TEST(ObservableConcurrency, PushesFromManyThreadsAreEachHeardOnce) {
    ObservableList<Item> list;
    std::atomic<int> heard{0};
    std::atomic<bool> index_ok{true};
    // This runs on the writing threads, possibly several at once, hence the atomics. The list only
    // grows here, so the index of an insertion stays below the length even if other threads have
    // pushed since.
    list.subscribe([&](const Change& change) {
        if (change.kind != ListChangeKind::Inserted || change.index >= list.len())
            index_ok = false;
        ++heard;
    });
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value, as the loop goes on changing it while the thread runs.
        writers.emplace_back([&list, t] {
            for (int i = 0; i < kEach; ++i)
                list.push(item(std::to_string(t) + "-" + std::to_string(i)));
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(heard.load(), kThreads * kEach);
    EXPECT_TRUE(index_ok.load());
    EXPECT_EQ(list.len(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace lib_ui_kit::observable_test
