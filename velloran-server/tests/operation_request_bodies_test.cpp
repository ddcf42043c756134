// The record readers of operations request bodies built on the value
// readers: path selectors, holding tabs and the properties object.

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "stub_operation.hpp"
#include "velloran_server/http/operations/properties_object.hpp"
#include "velloran_server/http/operations/selector_body.hpp"
#include "velloran_server/http/operations/tabs_body.hpp"

namespace velloran_server::http::operations::operation_request_bodies_test {
namespace {

using Json = nlohmann::ordered_json;
using rid_uri::operation::TabMode;
using rid_uri::operation::Tabs;
using rid_uri::property::PropertyValue;
using Tags = std::vector<std::pair<std::string, std::string>>;

// Json::parse throws on malformed text, so a typo in a literal shows up as an exception and not as
// a refusal under test. The ordered_json type keeps members as written, which the properties tests
// rely on.
Json json(const char* text) {
    return Json::parse(text);
}

// ---- path selectors -------------------------------------------------------

rid_uri::selector::PathSelector selector(const char* text) {
    const auto dto = parse_path_selector_value(json(text));
    // The streamed part is evaluated on failure alone, so error() is not called on a result that
    // holds a value.
    EXPECT_TRUE(dto) << text << ": " << dto.error();
    // After a refusal the helper hands back an empty selector instead of dereferencing dto. A
    // caller comparing with an empty selector would then match, but the EXPECT above has already
    // failed the test.
    return dto ? path_selector_from_dto(*dto) : rid_uri::selector::PathSelector{};
}

TEST(PathSelectorBody, ReadsTheSixFieldsInObjectOrArrayForm) {
    EXPECT_EQ(selector("{}"), rid_uri::selector::PathSelector{});
    // A null field counts the same as an absent one, for tag maps and for texts.
    EXPECT_EQ(selector(R"({"include_tags": null, "name_include": null})"),
              rid_uri::selector::PathSelector{});
    // Members that are no field name are skipped without a look.
    EXPECT_EQ(selector(R"({"tags": 5, "name": [], "Include_tags": 1})"),
              rid_uri::selector::PathSelector{});

    const auto full = selector(
        R"({"include_tags": {"b": "2", "a": "1"}, "exclude_tags": {"layer": "cut*"},
            "name_include": "hole*", "name_exclude": "", "part_name_include": "lid",
            "part_name_exclude": "base"})");
    // The body names b before a, yet the tags come out as a, b: the reader orders them by key, not
    // by their place in the text.
    EXPECT_EQ(full.include_tags, (Tags{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(full.exclude_tags, (Tags{{"layer", "cut*"}}));
    EXPECT_EQ(full.name_include, "hole*");
    // An empty text is a value of its own, distinct from the nullopt that an omitted name_exclude
    // gives in the positional case below.
    EXPECT_EQ(full.name_exclude, "");
    EXPECT_EQ(full.part_name_include, "lid");
    EXPECT_EQ(full.part_name_exclude, "base");

    // The array form follows the field order include_tags, exclude_tags, name_include,
    // name_exclude, part_name_include, part_name_exclude. A null skips its slot, and a short array
    // leaves the remaining fields unset, so three elements here fill the first and third fields.
    const auto positional = selector(R"([{"k": "v"}, null, "n"])");
    EXPECT_EQ(positional.include_tags, (Tags{{"k", "v"}}));
    EXPECT_TRUE(positional.exclude_tags.empty());
    EXPECT_EQ(positional.name_include, "n");
    EXPECT_EQ(positional.name_exclude, std::nullopt);
    EXPECT_EQ(selector("[]"), rid_uri::selector::PathSelector{});
}

TEST(PathSelectorBody, RefusalsNameWhatWasExpected) {
    // The two seven-element rows fix the order of checks. Seven nulls are refused for their
    // length, but with a 3 in the second slot the type error wins, so elements are read before the
    // surplus is noticed. The top-level rows show that null is accepted for a field but not for
    // the selector itself.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"name_include": 5})", "invalid type: integer `5`, expected a string"},
        {R"({"part_name_exclude": false})", "invalid type: boolean `false`, expected a string"},
        {R"({"include_tags": ["a"]})", "invalid type: sequence, expected a map"},
        {R"({"exclude_tags": "a"})", R"(invalid type: string "a", expected a map)"},
        {R"({"include_tags": {"a": 1}})", "invalid type: integer `1`, expected a string"},
        {R"([null, null, null, null, null, null, null])",
         "invalid length 7, expected fewer elements in array"},
        {R"([null, 3, null, null, null, null, null])", "invalid type: integer `3`, expected a map"},
        {"null", "invalid type: null, expected struct PathSelectorDto"},
        {R"("tag")", R"(invalid type: string "tag", expected struct PathSelectorDto)"},
        {"1.5", "invalid type: floating point `1.5`, expected struct PathSelectorDto"},
    };
    for (const auto& [text, message] : cases) {
        const auto got = parse_path_selector_value(json(text));
        // This has to be an ASSERT: the next line calls error(), which is undefined on a result
        // that holds a value.
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error(), message) << text;
    }
}

// The limit is inclusive: 65536 bytes pass and 65537 are refused. For a tag map the limit applies
// to the whole map, not to one entry.
TEST(PathSelectorBody, TextsAreHeldToTheLengthOfANote) {
    const std::string at_cap(64 * 1024, 'a');
    const std::string past_cap(64 * 1024 + 1, 'a');
    EXPECT_TRUE(parse_path_selector_value(Json{{"name_include", at_cap}}));
    // One byte of key plus 65535 bytes of value make exactly 65536, so this map sits on the limit.
    // The same key with the full at_cap value, in the table below, comes to 65537 and is refused.
    EXPECT_TRUE(parse_path_selector_value(Json{{"include_tags", {{"k", at_cap.substr(1)}}}}));
    // In the array row the long text sits at index 5, and the message still names
    // part_name_exclude although the body has no member names. Braced pairs that start with a
    // string become JSON objects, hence the explicit Json::array for the positional body.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json{{"name_include", past_cap}},
         "name_include is 65537 bytes long, more than the limit of 65536"},
        {Json::array({nullptr, nullptr, nullptr, nullptr, nullptr, past_cap}),
         "part_name_exclude is 65537 bytes long, more than the limit of 65536"},
        // Keys and values count together.
        {Json{{"exclude_tags", {{"k", at_cap}}}},
         "exclude_tags is 65537 bytes long, more than the limit of 65536"},
    };
    for (const auto& [body, message] : cases) {
        const auto got = parse_path_selector_value(body);
        ASSERT_FALSE(got) << message;
        EXPECT_EQ(got.error(), message);
    }
}

TEST(PathSelectorBody, FromRecordKeepsTheLastValueOfARepeatedKey) {
    records::PathSelectorDto dto;
    // The repeated b keeps its first position and takes its last value: b=1, a=2, b=3 becomes b=3,
    // a=2. The result is not sorted, so the key order seen for parsed bodies comes from the reader
    // and not from this conversion.
    dto.include_tags = {{"b", "1"}, {"a", "2"}, {"b", "3"}};
    dto.name_exclude = "x";
    const auto got = path_selector_from_dto(dto);
    EXPECT_EQ(got.include_tags, (Tags{{"b", "3"}, {"a", "2"}}));
    EXPECT_EQ(got.name_exclude, "x");
}

// ---- tabs -----------------------------------------------------------------

using TabsOrMessage = std::variant<Tabs, std::string>;

// Runs both stages, reading and then building. The "read: " prefix marks a refusal by the reader,
// so a table row that expects a bare message also proves that the body was readable and that
// tabs_from_spec turned it down.
TabsOrMessage tabs(const char* text) {
    const auto spec = parse_tabs_spec_value(json(text));
    if (!spec)
        return "read: " + spec.error();
    const auto built = tabs_from_spec(*spec);
    if (!built)
        return built.error();
    return *built;
}

// Fills the fields directly, without going through any check, so the expected value does not
// depend on the code under test. The manual positions stay at their default, which is what auto
// mode must produce.
Tabs auto_tabs(uint64_t count, double width, double height, bool split = false) {
    Tabs t;
    t.mode = TabMode::Auto;
    t.auto_count = count;
    t.width = width;
    t.height = height;
    t.split_faces = split;
    return t;
}

Tabs manual_tabs(std::vector<rid_uri::Point3D> positions, double width, double height,
                 bool split = false) {
    // The result is unwrapped unchecked, so pass only positions and sizes that Tabs::manual
    // accepts.
    Tabs t = Tabs::manual(std::move(positions), width, height).value();
    // The factory call takes positions and size but no split flag, so the flag is set afterwards.
    t.split_faces = split;
    return t;
}

std::string show(const TabsOrMessage& r) {
    if (const auto* message = std::get_if<std::string>(&r))
        return *message;
    const Tabs& t = std::get<Tabs>(r);
    std::string text = std::string(rid_uri::operation::to_string(t.mode)) + " " +
                       std::to_string(t.auto_count) + " " + std::to_string(t.width) + " " +
                       std::to_string(t.height) + (t.split_faces ? " split" : "");
    // Positions are part of the text, so a stray position left over in auto or off mode makes the
    // comparison fail.
    for (const auto& p : t.manual_positions)
        text += " " + p.to_string();
    return text;
}

TEST(TabsBody, ModesAndWhatEachNeeds) {
    const std::string bad_mode = "tabs.mode must be one of off/auto/manual";
    const std::string auto_needs = "auto tabs require count, width, height";
    const std::string manual_needs = "manual tabs require non-empty positions, width, height";
    // Fields a mode does not use are dropped without complaint: auto ignores positions, manual
    // ignores a count of 0, and off discards everything, split_faces included, leaving a default
    // Tabs. A count of -1 has its own message, while 0 and 10001 get the range message. The mode
    // is matched without regard to case but is not trimmed, so " off" is refused. A position given
    // as x and y gets z = 0.
    const std::vector<std::pair<const char*, TabsOrMessage>> cases = {
        {R"({"mode": "Auto", "count": 4, "width": 6, "height": 2})", auto_tabs(4, 6, 2)},
        {R"({"mode": "AUTO", "count": 1, "width": 6.5, "height": 2, "split_faces": true,
             "positions": [[1, 2]]})",
         auto_tabs(1, 6.5, 2, true)},
        {R"({"mode": "auto", "count": -1, "width": 6, "height": 2})",
         "auto tabs count must be >= 0"},
        {R"({"mode": "auto", "width": 6, "height": 2})", auto_needs},
        {R"({"mode": "auto", "count": 4, "width": null, "height": 2})", auto_needs},
        {R"({"mode": "auto", "count": 4, "width": 6})", auto_needs},
        {R"({"mode": "manual", "positions": [{"x": 1, "y": 2}, [3, 4, 5]], "width": 3,
             "height": 1, "count": 0, "split_faces": true})",
         manual_tabs({{1, 2, 0}, {3, 4, 5}}, 3, 1, true)},
        {R"({"mode": "Manual", "positions": [], "width": 3, "height": 1})", manual_needs},
        // No tab, or a tab of no size, holds nothing: refused before it is stored.
        {R"({"mode": "auto", "count": 0, "width": 6, "height": 2})",
         "tabs.count must be a whole number between 1 and 10000, got 0"},
        {R"({"mode": "auto", "count": 10001, "width": 6, "height": 2})",
         "tabs.count must be a whole number between 1 and 10000, got 10001"},
        {R"({"mode": "auto", "count": 6, "width": -10, "height": 3})",
         "tabs.width must be a finite number above 0 and at most 1000000.0, got -10.0"},
        {R"({"mode": "auto", "count": 6, "width": 0, "height": 3})",
         "tabs.width must be a finite number above 0 and at most 1000000.0, got 0.0"},
        {R"({"mode": "auto", "count": 6, "width": 10, "height": 1e308})",
         "tabs.height must be a finite number above 0 and at most 1000000.0, got 1.0E308"},
        {R"({"mode": "manual", "positions": [[1, 2]], "width": 3, "height": -1})",
         "tabs.height must be a finite number above 0 and at most 1000000.0, got -1.0"},
        {R"({"mode": "manual", "positions": [[1, 2]], "width": 0, "height": 1})",
         "tabs.width must be a finite number above 0 and at most 1000000.0, got 0.0"},
        {R"({"mode": "manual", "positions": [[1e7, 2]], "width": 1, "height": 1})",
         "tabs.positions[].x must be a finite number between -1000000.0 and 1000000.0, got "
         "1.0E7"},
        {R"({"mode": "manual", "positions": [[0, 0]], "width": 3})", manual_needs},
        {R"({"mode": "manual", "positions": null, "width": 3, "height": 1})", manual_needs},
        {R"({"mode": "off", "count": 7, "width": 2, "height": 1, "positions": [[1, 1]],
             "split_faces": true})",
         Tabs{}},
        {R"({"mode": "OFF"})", Tabs{}},
        {"{}", bad_mode},
        {R"({"mode": ""})", bad_mode},
        {R"({"mode": " off"})", bad_mode},
        {R"({"mode": "none"})", bad_mode},
        // By position: mode, count, width, height, positions, split_faces.
        {R"(["auto", 3, 1, 0.5, null, true])", auto_tabs(3, 1, 0.5, true)},
        {R"(["manual", null, 1, 2, [[7, 8, 9]]])", manual_tabs({{7, 8, 9}}, 1, 2)},
        {"[]", bad_mode},
    };
    // Comparing through show() lets one table hold both accepted tabs and refusals.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(show(tabs(text)), show(expected)) << text;
}

TEST(TabsBody, ReadingRefusals) {
    // These are refusals of the first stage. The count must fit a signed 32-bit integer, so
    // -2147483649 is one too low, and 4.0 is refused although it is whole. Null is refused for
    // mode and split_faces, whereas a missing mode passes the reader and fails later in
    // tabs_from_spec.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"mode": null})", "invalid type: null, expected a string"},
        {R"({"mode": 1})", "invalid type: integer `1`, expected a string"},
        {R"({"mode": "auto", "count": 3000000000})",
         "invalid value: integer `3000000000`, expected i32"},
        {R"({"mode": "auto", "count": -2147483649})",
         "invalid value: integer `-2147483649`, expected i32"},
        {R"({"mode": "auto", "count": 4.0})", "invalid type: floating point `4.0`, expected i32"},
        {R"({"mode": "auto", "count": "4"})", R"(invalid type: string "4", expected i32)"},
        {R"({"width": "6"})", R"(invalid type: string "6", expected f64)"},
        {R"({"height": true})", "invalid type: boolean `true`, expected f64"},
        {R"({"split_faces": null})", "invalid type: null, expected a boolean"},
        {R"({"split_faces": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"positions": {"x": 1}})", "invalid type: map, expected a sequence"},
        {R"({"positions": [[1, 2, 3, 4]]})", "invalid length 4, expected fewer elements in array"},
        {R"({"positions": [{"x": "1"}]})", R"(invalid type: string "1", expected f64)"},
        {R"(["off", null, null, null, null, false, 0])",
         "invalid length 7, expected fewer elements in array"},
        {"null", "invalid type: null, expected struct TabsSpecDto"},
        {R"("auto")", R"(invalid type: string "auto", expected struct TabsSpecDto)"},
    };
    for (const auto& [text, message] : cases) {
        const auto got = parse_tabs_spec_value(json(text));
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error(), message) << text;
    }
    // Null leaves a count unset, as no count does.
    const auto unset = parse_tabs_spec_value(json(R"({"count": null, "mode": "auto"})"));
    // Must be fatal, because the lines below reach into the result.
    ASSERT_TRUE(unset);
    EXPECT_EQ(unset->count, std::nullopt);
    EXPECT_EQ(unset->mode, "auto");
}

TEST(OperationClassName, DisplayNameWithoutSpaces) {
    // Matching is case-sensitive, and a type without a class name of its own gives OperationGroup,
    // the same answer as "group". That result therefore does not tell a real group from an unknown
    // type. VCarve shows that the name cannot be had by capitalising the words of the type.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"pocket", "PocketOperation"},
        {"clear_outside", "ClearOutsideOperation"},
        {"vcarve", "VCarveOperation"},
        {"laser_fill", "LaserFillOperation"},
        {"laser_stippling", "LaserStipplingOperation"},
        {"surface_roughing", "SurfaceRoughingOperation"},
        {"pin_check", "PinCheckOperation"},
        {"pause", "PauseOperation"},
        {"group", "OperationGroup"},
        {"helical_contour", "OperationGroup"},
        {"Pocket", "OperationGroup"},
        {"", "OperationGroup"},
    };
    for (const auto& [type, name] : cases)
        EXPECT_EQ(operation_class_name(type), name) << type;
}

// ---- properties object ----------------------------------------------------

class PropertiesObject : public ::testing::Test {
  protected:
    void SetUp() override {
        // googletest builds a new fixture for each test, so every test starts with its own pocket
        // and no property carries over from another test.
        pocket_ = rid_uri::operation::create_operation("pocket", lib_base::Uuid::new_v4(), "P");
        // A fatal failure in SetUp makes googletest skip the test body, so the helpers do not
        // dereference a null node.
        ASSERT_NE(pocket_, nullptr);
    }
    // Repeated calls within a test write to the same pocket_, so their effects add up. Several
    // tests depend on this by setting a value first and then clearing or refusing it.
    std::expected<void, std::string> apply(const char* text) {
        return apply_properties_object(*pocket_, json(text));
    }
    // Success comes back as the word "applied", so an unexpected success shows as a plain mismatch
    // and error() is not called on a value.
    std::string failure(const char* text) {
        const auto got = apply(text);
        return got ? "applied" : got.error();
    }
    // Gives nullopt for a property that has not been set on the operation, as the rpm check after
    // a failed call shows.
    rid_uri::property::OptionalValue own(const char* key) const {
        return pocket_->get_property(key);
    }

    rid_uri::operation::SharedNode pocket_;
};

TEST_F(PropertiesObject, AppliesEveryMemberTypedByItsDescriptor) {
    ASSERT_TRUE(apply("{}"));
    // The number 12000.9 is cut to 12000 because rpm is described as an integer, and a helix
    // without an angle gets 3.0 degrees. The direction name must be in this upper-case form:
    // "climb" is refused further down.
    ASSERT_TRUE(apply(R"({"stepover": 0.25, "rpm": 12000.9, "direction": "CONVENTIONAL",
                          "springPass": false, "opEntryStrategy": {"type": "helix"}})"));
    EXPECT_EQ(own("stepover"), PropertyValue::of_double(0.25));
    EXPECT_EQ(own("rpm"), PropertyValue::of_int(12000));
    EXPECT_EQ(own("direction"),
              PropertyValue::of_direction(rid_uri::property::CutDirection::Conventional));
    EXPECT_EQ(own("springPass"), PropertyValue::of_bool(false));
    EXPECT_EQ(pocket_->core().params().entry_strategy,
              rid_uri::property::EntryStrategy::helix(3.0));
}

TEST_F(PropertiesObject, NullClearsWhatMayBeCleared) {
    // Real values go in first, so that the nullopt seen after the nulls proves a clearing and not
    // just an untouched property.
    ASSERT_TRUE(apply(R"({"stepover": 0.25, "opEntryStrategy": {"type": "plunge"}})"));
    ASSERT_TRUE(apply(R"({"stepover": null, "opEntryStrategy": null})"));
    EXPECT_EQ(own("stepover"), std::nullopt);
    EXPECT_EQ(pocket_->core().params().entry_strategy, std::nullopt);
    EXPECT_EQ(failure(R"({"direction": null})"), "direction cannot be cleared");
}

TEST_F(PropertiesObject, FirstFailureEndsWithEarlierMembersApplied) {
    // There is no rollback: stepover, written before the unknown member, stays at 0.3, and rpm,
    // written after it, is not reached. The result hangs on the order in the text; with a
    // key-sorted Json, depth_of_cut would come first and stepover would not be set.
    EXPECT_EQ(failure(R"({"stepover": 0.3, "depth_of_cut": 2, "rpm": 9000})"),
              "unknown property: depth_of_cut");
    EXPECT_EQ(own("stepover"), PropertyValue::of_double(0.3));
    EXPECT_EQ(own("rpm"), std::nullopt);

    // Several layers refuse here. The name lookup is case-sensitive, 2147483648 is one more than a
    // 32-bit integer holds, and "climb" passes as a string but is turned down by the setter, whose
    // own message comes back. Failures inside the entry strategy gain the prefix "invalid
    // opEntryStrategy: ".
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"StepOver": 1})", "unknown property: StepOver"},
        {R"({"name": "x"})", "unknown property: name"},
        {R"({"rpm": "fast"})", "rpm must be an integer"},
        {R"({"rpm": 2147483648})", "rpm must be an integer"},
        {R"({"springPass": 1})", "springPass must be a boolean"},
        {R"({"direction": 1})", "direction must be an enum name string"},
        {R"({"direction": "climb"})", "setDirection does not accept enum value climb"},
        {R"({"opEntryStrategy": "ramp"})",
         "opEntryStrategy must be an EntryStrategy object or null"},
        {R"({"opEntryStrategy": {"type": "ramp", "ramp_angle": "x"}})",
         "invalid opEntryStrategy: ramp_angle must be a number"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(failure(text), message) << text;
    // Still the value from the first call, since none of the refused bodies touched it.
    EXPECT_EQ(own("stepover"), PropertyValue::of_double(0.3));
    // A key echoed in a message is cut to 200 characters plus an ellipsis, so a client cannot blow
    // up the error text.
    EXPECT_EQ(apply_properties_object(*pocket_, Json{{std::string(300, 'k'), 1}}).error(),
              "unknown property: " + std::string(200, 'k') + "\u2026");
}

// A kind whose settings refuse to clear `mood` and cancel every write of
// `pace`, and which describes a key, `ghost`, that no setter knows; `mood`
// is described twice, as a string first.
class RefusingSettings : public rid_uri::operation::OperationSettings {
  public:
    // Leaves out ghost, although the operation describes it. That gap is what the two ghost rows
    // exercise.
    std::vector<std::string_view> keys() const override { return {"mood", "pace"}; }
    // Listing mood here lets a null for it get as far as set(), which then refuses. Without the
    // entry the test could not reach the "failed to clear" wording.
    std::vector<std::string_view> nullable_keys() const override { return {"mood"}; }
    rid_uri::property::OptionalValue get(std::string_view key) const override {
        return key == "mood" ? mood_ : std::nullopt;
    }
    rid_uri::CamResult<void> set(std::string_view key,
                                 rid_uri::property::OptionalValue value) override {
        // Comes before the null check, so any write to pace is cancelled whatever its value.
        if (key == "pace")
            return std::unexpected(rid_uri::CamError::cancelled());
        if (!value)
            return std::unexpected(rid_uri::CamError::invalid_state("mood is fixed"));
        // Reached only with a real value, so a refused clear leaves the earlier mood in place.
        mood_ = std::move(value);
        return {};
    }

  private:
    rid_uri::property::OptionalValue mood_;
};

class RefusingOperation : public testing::StubOperation {
  public:
    RefusingOperation() : StubOperation("R") {}
    // Returns a fresh node; the mood held by this one is not carried over.
    rid_uri::operation::SharedNode duplicate() const override {
        return std::make_shared<RefusingOperation>();
    }
    std::vector<rid_uri::property::PropertyDescriptor> property_descriptors() const override {
        using rid_uri::property::PropertyDescriptor;
        return {PropertyDescriptor::from_key("mood", "string"),
                PropertyDescriptor::from_key("pace", "int"),
                PropertyDescriptor::from_key("ghost", "double")};
    }
    std::vector<rid_uri::property::PropertyDescriptor> extra_common_descriptors() const override {
        // The second, conflicting description of mood. The test writes "calm" successfully, which
        // shows that the string description wins; typed as an integer, the text would be refused.
        return {rid_uri::property::PropertyDescriptor::from_key("mood", "int")};
    }
    rid_uri::operation::OperationSettings* settings() const override { return &settings_; }

  private:
    // Mutable because the const settings() hands out a non-const pointer to it. The node owns the
    // object, so that pointer is good only while the node lives.
    mutable RefusingSettings settings_;
};

TEST(PropertiesObjectSetters, SetterRefusalsAreTheMessage) {
    RefusingOperation node;
    ASSERT_TRUE(apply_properties_object(node, json(R"({"mood": "calm"})")));
    EXPECT_EQ(node.get_property("mood"), PropertyValue::of_text("calm"));
    // A refused clear is wrapped with the key, while a cancelled write passes through as the bare
    // word. Ghost is stopped at two places: null because it may not be cleared, and 1.5, which
    // suits its double type, because no setter knows it.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"mood": null})", "failed to clear mood: mood is fixed"},
        {R"({"pace": 3})", "cancelled"},
        {R"({"ghost": null})", "ghost cannot be cleared"},
        {R"({"ghost": 1.5})", "unknown property: ghost"},
    };
    for (const auto& [text, message] : cases) {
        const auto got = apply_properties_object(node, json(text));
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error(), message) << text;
    }
    EXPECT_EQ(node.get_property("mood"), PropertyValue::of_text("calm"));
}

}  // namespace
}  // namespace velloran_server::http::operations::operation_request_bodies_test
