/*
 * Drives an operation group through its string-keyed property interface and checks the result from
 * three sides: the typed getter on the core, the value read back by key, and the change events.
 * Both tests create a fresh group and attach a recorder before the first write, so event counts
 * and positions depend on the order of the writes. One test covers conversion and refusal, the
 * other covers which writes fire events and how enum values look in each view.
 */
#include "rid_uri/operation/common_properties.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/operation/operation_group.hpp"

namespace rid_uri::operation::common_properties_test {
namespace {

using property::OptionalValue;
using property::PropertyValue;

// The listener holds a pointer to this object, so a recorder must stay at its address and outlive
// the last write to the group it watches.
struct Events {
    std::vector<property::PropertyChangeEvent> seen;
    explicit Events(OperationCore& core) {
        core.events().add_listener(
            std::nullopt, [this](const property::PropertyChangeEvent& e) { seen.push_back(e); });
    }
};

TEST(CommonProperties, WritesConvertAndRefuse) {
    auto group = OperationGroup::create("G");
    Events events(group->core());
    ASSERT_TRUE(group->set_property("hFeedRate", PropertyValue::of_int(1200)));
    EXPECT_EQ(group->core().h_feed_rate(), 1200.0);
    EXPECT_EQ(group->get_property("hFeedRate"), PropertyValue::of_double(1200.0));

    struct Refusal {
        const char* key;
        OptionalValue value;
        const char* message;
    };
    // 4294967296 is 2^32, one past the unsigned 32-bit range, and gets the same message as text.
    // Enum names are case-sensitive, so "climb" fails where "CLIMB" is a listed value.
    const std::vector<Refusal> refusals{
        {"hFeedRate", PropertyValue::of_int(4294967296), "hFeedRate must be a number"},
        {"hFeedRate", PropertyValue::of_text("1200"), "hFeedRate must be a number"},
        {"rpm", PropertyValue::of_double(18000.0), "rpm must be an integer"},
        {"direction", std::nullopt, "direction cannot be cleared"},
        {"direction", PropertyValue::of_text("climb"),
         "setDirection does not accept enum value climb"},
        {"coolant", PropertyValue::of_direction(property::CutDirection::Climb),
         "setCoolant does not accept enum value CLIMB"},
        {"leadType", PropertyValue::of_int(1), "leadType must be an enum name string"},
        {"peckDepth", PropertyValue::of_double(1.0), "unknown property: peckDepth"},
        {"entryStrategy", std::nullopt, "unknown property: entryStrategy"},
    };
    const size_t before = events.seen.size();
    for (const Refusal& r : refusals) {
        auto result = group->set_property(r.key, r.value);
        // Stops the test here on an accepted write, since error() below needs a failed result.
        ASSERT_FALSE(result) << r.key;
        EXPECT_EQ(result.error(), CamError::invalid_argument(r.message));
    }
    EXPECT_EQ(events.seen.size(), before);  // a refused write fires nothing
    EXPECT_EQ(group->core().h_feed_rate(), 1200.0);
}

TEST(CommonProperties, ReadsEventsAndValueLists) {
    auto group = OperationGroup::create("G");
    Events events(group->core());
    ASSERT_TRUE(group->set_property("rpm", PropertyValue::of_int(-5)));  // the checks report it
    ASSERT_TRUE(group->set_property("rpm", PropertyValue::of_int(-5)));  // equal: no event
    // Unlike the repeated rpm, this write does fire, with both old and new value empty.
    ASSERT_TRUE(group->set_property("springPass", std::nullopt));        // unset to unset
    ASSERT_TRUE(group->set_property("leadType", PropertyValue::of_text("ARC")));
    ASSERT_TRUE(group->set_property(
        "direction", PropertyValue::of_direction(property::CutDirection::Conventional)));
    ASSERT_TRUE(group->set_property("coolant", PropertyValue::of_enum("MIST")));
    // Six writes give five events, because only the second rpm write is silent.
    ASSERT_EQ(events.seen.size(), 5u);
    EXPECT_EQ(events.seen[0].name, "rpm");
    EXPECT_EQ(*events.seen[0].new_value->get<int32_t>(), -5);
    EXPECT_EQ(events.seen[1].name, "springPass");
    EXPECT_FALSE(events.seen[1].old_value || events.seen[1].new_value);
    EXPECT_EQ(events.seen[2].name, "leadType");
    // The event carries the enum as a number, 1 for ARC in the list NONE, ARC, and so on, while
    // get_property returns the name.
    EXPECT_EQ(*events.seen[2].new_value->get<uint8_t>(), 1);

    EXPECT_EQ(group->get_property("rpm"), PropertyValue::of_int(-5));
    EXPECT_EQ(group->get_property("leadType"), PropertyValue::of_enum("ARC"));
    EXPECT_EQ(group->get_property("direction"),
              PropertyValue::of_direction(property::CutDirection::Conventional));
    // Written by name, read back as the typed coolant value.
    EXPECT_EQ(group->get_property("coolant"), PropertyValue::of_coolant(property::Coolant::Mist));
    EXPECT_EQ(group->get_property("stepover"), std::nullopt);
    EXPECT_EQ(group->get_property("foo"), std::nullopt);

    EXPECT_TRUE(group->has_property("rpm"));
    // True although the value is unset, whereas direction below is false although it reads back a
    // value.
    EXPECT_TRUE(group->has_property("springPass"));
    EXPECT_FALSE(group->has_property("direction"));
    EXPECT_FALSE(group->has_property("foo"));
    EXPECT_EQ(group->property_values("direction"),
              (std::vector<std::string>{"CLIMB", "CONVENTIONAL"}));
    EXPECT_EQ(group->property_values("coolant"),
              (std::vector<std::string>{"OFF", "STREAM", "MIST", "AIR"}));
    EXPECT_EQ(group->property_values("leadType"),
              (std::vector<std::string>{"NONE", "ARC", "TANGENT", "PERPENDICULAR"}));
    // A property without an enum list gives nullopt, not an empty list.
    EXPECT_EQ(group->property_values("rpm"), std::nullopt);
    EXPECT_EQ(common_property_keys().size(), 17u);
}

}  // namespace
}  // namespace rid_uri::operation::common_properties_test
