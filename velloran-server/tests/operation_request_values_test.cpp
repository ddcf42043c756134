// The typed readers of operations request bodies: points and tag maps with
// the shared failure wording, property values typed by their descriptors,
// and entry strategies.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "velloran_server/http/operations/entry_strategy_body.hpp"
#include "velloran_server/http/operations/property_typing.hpp"
#include "velloran_server/http/operations/request_values.hpp"

namespace velloran_server::http::operations::operation_request_values_test {
namespace {

using Json = nlohmann::ordered_json;
using rid_uri::property::EntryStrategy;
using rid_uri::property::PropertyDescriptor;
using rid_uri::property::PropertyValue;

// The spelling of a number decides its JSON type: 7 is parsed as an integer and 7.0 as floating
// point. The wording tests depend on that difference, so the literals must not be tidied up.
Json json(const char* text) {
    return Json::parse(text);
}

// A point, or the refusal's message.
using PointOrMessage = std::variant<records::Vec3, std::string>;

// Gives points and messages a common text form for comparison and for failure output. Coordinates
// are printed with six decimals, so V{1, 2, 0} becomes "(1.000000, 2.000000, 0.000000)" and
// differences below that precision are not seen.
std::string show(const PointOrMessage& r) {
    if (const auto* p = std::get_if<records::Vec3>(&r))
        return "(" + std::to_string(p->x) + ", " + std::to_string(p->y) + ", " +
               std::to_string(p->z) + ")";
    return std::get<std::string>(r);
}

// Works for any result type that tests as true on success, dereferences to a point and offers
// error() otherwise. The return type turns either outcome into the variant.
template <class Result>
PointOrMessage point_or_message(const Result& r) {
    if (r)
        return *r;
    return r.error();
}

TEST(ReadVec3, ObjectsArraysAndTheirRefusals) {
    using V = records::Vec3;
    // A missing coordinate is 0, but an explicit null is refused. Member names are case-sensitive,
    // and unknown members are ignored even when their value has the wrong type, as with "xx".
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it rounds to 9007199254740992.
    // A surplus is reported with the full length, 6 for six elements.
    const std::vector<std::pair<const char*, PointOrMessage>> cases = {
        {R"({"x": 1, "y": 2})", V{1, 2, 0}},
        {"{}", V{0, 0, 0}},
        {R"({"X": 5, "xx": "a", "z": -2.5})", V{0, 0, -2.5}},
        {R"({"x": 9007199254740993})", V{9007199254740992.0, 0, 0}},
        {"[1, 2, 3]", V{1, 2, 3}},
        {"[1]", V{1, 0, 0}},
        {"[]", V{0, 0, 0}},
        {"[1, 2, 3, 4]", "invalid length 4, expected fewer elements in array"},
        {"[1, 2, 3, 4, 5, 6]", "invalid length 6, expected fewer elements in array"},
        // The coordinates are read before the length is judged.
        {R"([1, "2", 3, 4])", R"(invalid type: string "2", expected f64)"},
        {R"({"x": "1"})", R"(invalid type: string "1", expected f64)"},
        {R"({"x": null})", "invalid type: null, expected f64"},
        {R"({"y": true})", "invalid type: boolean `true`, expected f64"},
        {R"({"z": [1]})", "invalid type: sequence, expected f64"},
        {R"({"z": {}})", "invalid type: map, expected f64"},
        {"null", "invalid type: null, expected struct Vec3"},
        {"7", "invalid type: integer `7`, expected struct Vec3"},
        {"-7", "invalid type: integer `-7`, expected struct Vec3"},
        {"7.0", "invalid type: floating point `7.0`, expected struct Vec3"},
        {"2.5e-7", "invalid type: floating point `2.5e-7`, expected struct Vec3"},
        {"false", "invalid type: boolean `false`, expected struct Vec3"},
        {R"("a\"b\\c\nd\u0001")",
         R"(invalid type: string "a\"b\\c\nd\u{1}", expected struct Vec3)"},
    };
    for (const auto& [text, expected] : cases) {
        const PointOrMessage got = point_or_message(read_vec3(json(text)));
        EXPECT_EQ(show(got), show(expected)) << text;
    }
}

TEST(ReadVec3List, ReadsEveryPointOrTheFirstRefusal) {
    // Object and array points may be mixed within one list.
    const auto points = read_vec3_list(json(R"([{"x": 1}, [0, 2], {"z": 3}])"));
    // Fatal, as is the size check below, because the indexing that follows needs three points.
    ASSERT_TRUE(points) << points.error();
    ASSERT_EQ(points->size(), 3u);
    EXPECT_EQ((*points)[0].x, 1.0);
    EXPECT_EQ((*points)[1].y, 2.0);
    EXPECT_EQ((*points)[2].z, 3.0);
    EXPECT_EQ(read_vec3_list(json("[]")).value().size(), 0u);

    // Reading stops at the first bad element: in the last row the overlong array is reported and
    // the text in the second point is not. The message is the element's own and carries no index.
    const std::vector<std::pair<const char*, const char*>> refusals = {
        {R"({"x": 1})", "invalid type: map, expected a sequence"},
        {"null", "invalid type: null, expected a sequence"},
        {R"([{"x": 1}, "p"])", R"(invalid type: string "p", expected struct Vec3)"},
        {R"([[1, 2, 3, 4], {"x": "a"}])", "invalid length 4, expected fewer elements in array"},
    };
    for (const auto& [text, message] : refusals) {
        const auto got = read_vec3_list(json(text));
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error(), message) << text;
    }
}

TEST(ReadTagMap, NullGivesNoneAnObjectAMapInKeyOrder) {
    // The result has two layers: the outer one says whether reading worked, the inner optional
    // whether a map was given. Null therefore succeeds with no map, while {} below succeeds with
    // an empty one.
    const auto none = read_tag_map(json("null"));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    const auto empty = read_tag_map(json("{}"));
    ASSERT_TRUE(empty && empty->has_value());
    EXPECT_TRUE((*empty)->empty());

    // Keys are ordered by byte value, so the upper-case B (66) comes before a (97) and b (98),
    // whatever their order in the body.
    const auto tags = read_tag_map(json(R"({"b": "1", "a": "2", "B": ""})"));
    ASSERT_TRUE(tags && tags->has_value());
    // Copied into a vector so that the comparison checks the iteration order as well as the
    // contents.
    const std::vector<std::pair<std::string, std::string>> in_order((*tags)->begin(),
                                                                    (*tags)->end());
    EXPECT_EQ(in_order, (std::vector<std::pair<std::string, std::string>>{
                            {"B", ""}, {"a", "2"}, {"b", "1"}}));

    // Null is accepted for the map as a whole but not for a tag's value, as the second row shows.
    const std::vector<std::pair<const char*, const char*>> refusals = {
        {R"({"a": 2})", "invalid type: integer `2`, expected a string"},
        {R"({"a": "x", "b": null})", "invalid type: null, expected a string"},
        {R"(["a"])", "invalid type: sequence, expected a map"},
        {R"("a")", R"(invalid type: string "a", expected a map)"},
    };
    for (const auto& [text, message] : refusals) {
        const auto got = read_tag_map(json(text));
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error(), message) << text;
    }
}

TEST(ReadingWording, FoundAndExpected) {
    // "Invalid value" is the wording for a right type out of range, as opposed to "invalid type"
    // for a wrong one.
    EXPECT_EQ(invalid_value(json("3000000000"), "i32"),
              "invalid value: integer `3000000000`, expected i32");
    EXPECT_EQ(invalid_length(7, kFewerElements),
              "invalid length 7, expected fewer elements in array");
    // The largest unsigned and the smallest signed 64-bit integers must be quoted digit for digit;
    // passing them through a double would round the first to 18446744073709551616.
    EXPECT_EQ(describe_found(json("18446744073709551615")), "integer `18446744073709551615`");
    EXPECT_EQ(describe_found(json("-9223372036854775808")), "integer `-9223372036854775808`");
    // The sign of a negative zero survives, and the exponent below is written without a plus sign.
    EXPECT_EQ(describe_found(json("-0.0")), "floating point `-0.0`");
    EXPECT_EQ(describe_found(json("1e300")), "floating point `1e300`");
    // A tab is escaped, but a printable non-ASCII letter is left as it is.
    EXPECT_EQ(describe_found(json(R"("é\t")")), "string \"é\\t\"");
    // Client text comes back bounded, as every error quotes it.
    EXPECT_EQ(describe_found(Json(std::string(300, 'a'))),
              "string \"" + std::string(200, 'a') + "\u2026\"");
    // The text is cut to its first 200 characters, then escaped.
    std::string escaped_quotes;
    // Builds 200 escaped quotes, 400 characters in all. Escaping before cutting would leave just
    // 100 quotes within the same limit. The ellipsis stands inside the closing quote.
    for (int i = 0; i < 200; ++i)
        escaped_quotes += "\\\"";
    EXPECT_EQ(describe_found(Json(std::string(201, '"'))),
              "string \"" + escaped_quotes + "\u2026\"");
    // The entry strategy message bounds its quoted text by the same 200 characters and keeps the
    // upper-case Q, although types are compared without regard to case.
    EXPECT_EQ(parse_entry_strategy(Json{{"type", std::string(250, 'Q')}}).error(),
              "entry strategy type must be plunge | ramp | slot | helix, got: " +
                  std::string(200, 'Q') + "\u2026");
}

// ---- property value typing ----------------------------------------------

using ValueOrMessage = std::variant<PropertyValue, std::string>;

TEST(PropertyValueFromJson, TypesByTheDescriptorsTag) {
    // The cases vary the type tag alone; the fixed name depthOfCut is what the messages start
    // with.
    const auto descriptor = [](const char* type) {
        return PropertyDescriptor("depthOfCut", type, std::nullopt, std::nullopt, std::nullopt);
    };
    using V = PropertyValue;
    struct Case {
        const char* tag;
        const char* value;
        ValueOrMessage expected;
    };
    // Integers are cut toward zero before the range is judged: 2147483647.9 becomes 2147483647 and
    // passes, while 2147483648.0 is refused. Enum values are carried over as text without checking
    // the name, so even "" is taken. Tags are matched exactly: "enum:" works, but "enum" and "Int"
    // are unsupported.
    const std::vector<Case> cases = {
        {"int", "3", V::of_int(3)},
        {"int", "3.99", V::of_int(3)},
        {"int", "-3.99", V::of_int(-3)},
        {"int", "-0.5", V::of_int(0)},
        {"int", "7.0", V::of_int(7)},
        {"int", "2147483647", V::of_int(2147483647)},
        {"int", "2147483647.9", V::of_int(2147483647)},
        {"int", "-2147483648", V::of_int(-2147483648LL)},
        {"int", "-2147483648.9", V::of_int(-2147483648LL)},
        {"int", "2147483648", "depthOfCut must be an integer"},
        {"int", "-2147483649", "depthOfCut must be an integer"},
        {"int", "2147483648.0", "depthOfCut must be an integer"},
        {"int", "1e10", "depthOfCut must be an integer"},
        {"int", "18446744073709551615", "depthOfCut must be an integer"},
        {"int", "\"3\"", "depthOfCut must be an integer"},
        {"int", "true", "depthOfCut must be an integer"},
        {"bool", "true", V::of_bool(true)},
        {"bool", "false", V::of_bool(false)},
        {"bool", "0", "depthOfCut must be a boolean"},
        {"bool", "\"true\"", "depthOfCut must be a boolean"},
        {"double", "5", V::of_double(5.0)},
        {"double", "-5", V::of_double(-5.0)},
        {"double", "2.25", V::of_double(2.25)},
        {"double", "9007199254740993", V::of_double(9007199254740992.0)},
        {"double", "true", "depthOfCut must be a number"},
        {"double", "\"1\"", "depthOfCut must be a number"},
        {"string", "\"oak\"", V::of_text("oak")},
        {"string", "\"\"", V::of_text("")},
        {"string", "1", "depthOfCut must be a string"},
        {"enum:CutDirection", "\"climb\"", V::of_enum("climb")},
        {"enum:", "\"\"", V::of_enum("")},
        {"enum:", "1", "depthOfCut must be an enum name string"},
        {"enum:Coolant", "[\"AIR\"]", "depthOfCut must be an enum name string"},
        {"complex:EntryStrategy", "{}",
         "depthOfCut has unsupported type tag: complex:EntryStrategy"},
        {"Int", "3", "depthOfCut has unsupported type tag: Int"},
        {"integer", "3", "depthOfCut has unsupported type tag: integer"},
        {"enum", "\"A\"", "depthOfCut has unsupported type tag: enum"},
        {"", "3", "depthOfCut has unsupported type tag: "},
    };
    for (const auto& c : cases) {
        const auto got = property_value_from_json(descriptor(c.tag), json(c.value));
        // Both outcomes go into one variant, so a value where a message was expected, or the
        // reverse, counts as a mismatch.
        const ValueOrMessage as_variant = got ? ValueOrMessage(*got) : ValueOrMessage(got.error());
        EXPECT_EQ(as_variant, c.expected) << c.tag << " " << c.value;
    }
}

TEST(PropertyValueFromJson, MessageStartsWithTheNameAsReported) {
    const PropertyDescriptor rpm("rpm", "int", "rpm", std::nullopt, std::nullopt);
    // 1.5e12 is a whole number but far beyond 32 bits, and it gets the same message as a wrong
    // type.
    EXPECT_EQ(property_value_from_json(rpm, json("1.5e12")).error(), "rpm must be an integer");
}

// ---- entry strategies -----------------------------------------------------

using EntryOrMessage = std::variant<EntryStrategy, std::string>;

TEST(ParseEntryStrategy, ReadsTypeAndAngleInOrder) {
    // Ends with a space, so the offending text follows directly; an empty type leaves the bare
    // prefix.
    const std::string bad_type = "entry strategy type must be plunge | ramp | slot | helix, got: ";
    // The rows pin the order of checks. A type that is not a string is reported first, then an
    // angle that is not a number, and only then an unknown type name, so "nope" with angle "5"
    // complains about the angle. A missing or null angle becomes 3.0, 90 is still allowed, and
    // plunge disregards even -10. A missing type reads as null.
    const std::vector<std::pair<const char*, EntryOrMessage>> cases = {
        {R"({"type": "RAMP"})", EntryStrategy::ramp(3.0)},
        {R"({"type": "Helix", "ramp_angle": 12})", EntryStrategy::helix(12.0)},
        {R"({"type": "slot", "ramp_angle": 4, "extra": true})", EntryStrategy::slot(4.0)},
        {R"({"type": "ramp", "ramp_angle": null})", EntryStrategy::ramp(3.0)},
        {R"({"type": "ramp", "ramp_angle": 90})", EntryStrategy::ramp(90.0)},
        {R"({"type": "ramp", "ramp_angle": 1e6})",
         "ramp_angle must be above 0 and at most 90 degrees, got: 1000000.0"},
        {R"({"type": "plunge", "ramp_angle": -10})", EntryStrategy::plunge()},
        {R"({"type": "PLUNGE"})", EntryStrategy::plunge()},
        {R"({"type": "ramp", "ramp_angle": 0})", "Ramp angle must be positive, got: 0"},
        {R"({"type": "ramp", "ramp_angle": 0.0})", "Ramp angle must be positive, got: 0"},
        {R"({"type": "helix", "ramp_angle": -2})", "Ramp angle must be positive, got: -2"},
        {R"({"type": "slot", "ramp_angle": -2.5})", "Ramp angle must be positive, got: -2.5"},
        {R"({"type": "ramp", "ramp_angle": "5"})", "ramp_angle must be a number"},
        {R"({"type": "nope", "ramp_angle": "5"})", "ramp_angle must be a number"},
        {R"({"type": 1, "ramp_angle": "x"})", "type must be a string"},
        {R"({"type": ["ramp"]})", "type must be a string"},
        {"{}", bad_type + "null"},
        {R"({"type": null})", bad_type + "null"},
        {R"({"type": "Laser"})", bad_type + "Laser"},
        {R"({"type": ""})", bad_type},
        {R"({"type": " ramp"})", bad_type + " ramp"},
        // Lower-casing is only for the comparison.
        {R"({"Type": "ramp"})", bad_type + "null"},
    };
    for (const auto& [text, expected] : cases) {
        const auto got = parse_entry_strategy(json(text));
        const EntryOrMessage as_variant = got ? EntryOrMessage(*got) : EntryOrMessage(got.error());
        // Fatal, because std::get below throws when the outcome is of the other kind.
        ASSERT_EQ(as_variant.index(), expected.index()) << text;
        if (got) {
            // Kind and angle are compared one by one, so a failure tells which of them is off.
            EXPECT_EQ(got->kind, std::get<EntryStrategy>(expected).kind) << text;
            EXPECT_EQ(got->angle, std::get<EntryStrategy>(expected).angle) << text;
        } else {
            EXPECT_EQ(got.error(), std::get<std::string>(expected)) << text;
        }
    }
}

class OpEntryStrategy : public ::testing::Test {
  protected:
    void SetUp() override {
        node_ = rid_uri::operation::create_operation("pocket", lib_base::Uuid::new_v4(), "P");
        ASSERT_NE(node_, nullptr);
        // The event is named entryStrategy, not opEntryStrategy as in the request body. The
        // callback captures this and must not be called once the fixture is gone.
        node_->core().events().add_listener(
            "entryStrategy", [this](const rid_uri::property::PropertyChangeEvent&) { ++fired_; });
    }
    std::optional<EntryStrategy> own() const { return node_->core().params().entry_strategy; }

    rid_uri::operation::SharedNode node_;
    // Counts change events, so the tests can tell a write that happened from one that was refused.
    int fired_ = 0;
};

TEST_F(OpEntryStrategy, SetsAndClearsTheOperationsOwnValue) {
    ASSERT_TRUE(apply_op_entry_strategy(*node_, json(R"({"type": "ramp", "ramp_angle": 5})")));
    EXPECT_EQ(own(), EntryStrategy::ramp(5.0));
    // One call gives exactly one event, and clearing below counts as a change too, bringing the
    // total to 2.
    EXPECT_EQ(fired_, 1);
    ASSERT_TRUE(apply_op_entry_strategy(*node_, json("null")));
    EXPECT_EQ(own(), std::nullopt);
    EXPECT_EQ(fired_, 2);
}

TEST_F(OpEntryStrategy, RefusalsChangeNothing) {
    // Starts from a set value, so that a refusal which cleared or overwrote it would be noticed.
    ASSERT_TRUE(apply_op_entry_strategy(*node_, json(R"({"type": "slot", "ramp_angle": 2})")));
    // Of the values that are not objects, null alone clears; false and an empty array are refused
    // and are not taken to mean "none".
    const std::vector<std::pair<const char*, const char*>> refusals = {
        {R"("ramp")", "opEntryStrategy must be an EntryStrategy object or null"},
        {"3", "opEntryStrategy must be an EntryStrategy object or null"},
        {"[]", "opEntryStrategy must be an EntryStrategy object or null"},
        {"false", "opEntryStrategy must be an EntryStrategy object or null"},
        {R"({"type": "ramp", "ramp_angle": "x"})",
         "invalid opEntryStrategy: ramp_angle must be a number"},
        {R"({"type": "drill"})",
         "invalid opEntryStrategy: entry strategy type must be plunge | ramp | slot | helix, "
         "got: drill"},
    };
    for (const auto& [text, message] : refusals) {
        const auto got = apply_op_entry_strategy(*node_, json(text));
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error(), message) << text;
    }
    EXPECT_EQ(own(), EntryStrategy::slot(2.0));
    // The single event is from the initial slot, so the refused calls did not notify listeners.
    EXPECT_EQ(fired_, 1);
}

}  // namespace
}  // namespace velloran_server::http::operations::operation_request_values_test
