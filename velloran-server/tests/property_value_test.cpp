// The one writer of property values, in the two record forms side by side:
// operation records keep the engine's enumeration names, tool and preset
// bags write them in lower case, and every other value is written alike.

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "rid_uri/property/property_value.hpp"
#include "velloran_server/http/tools/property_bag.hpp"
#include "velloran_server/json/text.hpp"
#include "velloran_server/records/operation_builders.hpp"
#include "velloran_server/records/property_value.hpp"

namespace velloran_server::records::property_value_test {
namespace {

namespace prop = rid_uri::property;
using V = prop::PropertyValue;

TEST(PropertyValueForms, EnumerationWordsFollowTheRecordFamily) {
    struct Case {
        V value;
        std::string operation;  // as an operation record writes it
        std::string bag;        // as a tool or preset bag writes it
    };
    const Case cases[] = {
        {V::of_direction(prop::CutDirection::Climb), R"("CLIMB")", R"("climb")"},
        {V::of_direction(prop::CutDirection::Conventional), R"("CONVENTIONAL")",
         R"("conventional")"},
        {V::of_coolant(prop::Coolant::Stream), R"("STREAM")", R"("stream")"},
        {V::of_laser_mode(prop::LaserMode::Engrave), R"("ENGRAVE")", R"("engrave")"},
        {V::of_enum("INSIDE_OUT"), R"("INSIDE_OUT")", R"("inside_out")"},
        {V::of_enum("bad \xff"), "\"bad \xEF\xBF\xBD\"", "\"bad \xEF\xBF\xBD\""},
        // Texts are not enumerations: their case is the user's.
        {V::of_text("Oak"), R"("Oak")", R"("Oak")"},
        {V::of_bool(false), "false", "false"},
        {V::of_int(-3), "-3", "-3"},
        {V::of_double(2), "2.0", "2.0"},
        {V::of_double(std::numeric_limits<double>::quiet_NaN()), "null", "null"},
        // An entry strategy is the one record in both.
        {V::of_entry(prop::EntryStrategy::ramp(4.0)), R"({"type":"ramp","ramp_angle":4.0})",
         R"({"type":"ramp","ramp_angle":4.0})"},
        {V::of_entry(prop::EntryStrategy::slot(4.0)), R"({"type":"slot","ramp_angle":4.0})",
         R"({"type":"slot","ramp_angle":4.0})"},
        {V::of_entry(prop::EntryStrategy::plunge()), R"({"type":"plunge","ramp_angle":null})",
         R"({"type":"plunge","ramp_angle":null})"},
    };
    for (const Case& c : cases) {
        const std::string operation =
            json::to_text(property_value_json(c.value, PropertyForm::Operation));
        const std::string bag =
            json::to_text(property_value_json(c.value, PropertyForm::LibraryBag));
        EXPECT_EQ(operation, c.operation);
        EXPECT_EQ(bag, c.bag);
        // The records' own entry points are these two forms.
        EXPECT_EQ(json::to_text(records::property_value_to_json(c.value)), operation);
        EXPECT_EQ(json::to_text(http::tools::tool_property_value_to_json(c.value)), bag);
    }
}

}  // namespace
}  // namespace velloran_server::records::property_value_test
