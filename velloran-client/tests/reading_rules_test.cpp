// The reading rules every client record follows, from answer text and from a
// parsed value: numbers, types, absence, repeated and unknown keys, the
// positional form, nesting and the message of every refusal.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/path.hpp"
#include "velloran_client/records/path_ref.hpp"

namespace velloran_client::records::reading_rules_test {

// A record with one field of each kind of rule, read the same way as the
// client's own records.
struct Probe {
    // The initializers here are what a key left out of the object, or an element a short array
    // does not reach, leaves in place. The expected result for `[]` is simply `Probe{}`.
    int32_t i32 = 0;
    double f64 = 0.0;
    std::string text;
    // Absence and an explicit null both end as an empty optional, so a caller cannot tell them
    // apart from the record alone.
    std::optional<std::string> maybe;
    // Read under the key `u8`, not the member's name. It is the narrowest integer here, which puts
    // the range edge within easy reach: 255 reads, 256 and -1 are refused.
    uint8_t small = 0;
    std::vector<int64_t> list;
    StringMap tags;
    // Takes a value of whatever kind, null included, so a null under this key is data and not a
    // fault.
    JsonValue any;
    // Compares every member, so the positional test can check whole records at once and a newly
    // added field is covered without touching the comparison.
    friend bool operator==(const Probe&, const Probe&) = default;
};

// The std::type_identity argument carries no data. It lets argument-dependent lookup find this
// overload through Probe's namespace, so the function has to stay in the same namespace as Probe.
const RecordSpec& record_spec(std::type_identity<Probe>) {
    // The order of entries is part of the format: element n of the positional form goes to entry
    // n. Moving an entry changes what `[7, 2, "t", null, 3, [1], {"k": "v"}, true]` means. Both
    // tables are static because the function hands out a reference that must outlive the call.
    static constexpr FieldSpec kFields[] = {
        field<&Probe::i32>("i32"),   field<&Probe::f64>("f64"),
        field<&Probe::text>("text"), field<&Probe::maybe>("maybe", Absence::Defaulted, "perhaps"),
        field<&Probe::small>("u8"),  field<&Probe::list>("list"),
        field<&Probe::tags>("tags"), field<&Probe::any>("any"),
    };
    // The second string is the one that shows up in refusals, as in "expected struct Probe".
    static constexpr RecordSpec kSpec{"Probe", "struct Probe", kFields};
    return kSpec;
}

namespace {

// The message without its position, or "" when the read succeeded.
std::string text_fault(std::string_view text) {
    auto read = read_text<Probe>(text);
    if (read) {
        return "";
    }
    const std::string& message = read.error().message;
    // Searches from the end because a message can quote input text, which might itself contain "
    // at line "; the position is the last part. If it is missing, the check below fails without
    // stopping, and substr with npos returns the whole message, so the mismatch stays visible.
    const auto at = message.rfind(" at line ");
    EXPECT_NE(at, std::string::npos) << message;
    return message.substr(0, at);
}

// Takes text only for convenience: it is parsed in full first, and the record is read from the
// finished value. Such a message has no position, so nothing is cut off.
std::string value_fault(std::string_view text) {
    auto read = read_value<Probe>(JsonValue::parse(text));
    return read ? "" : read.error().message;
}

struct FaultCase {
    const char* text;
    const char* fault;  // "" reads
};

// A number of the wrong kind is an "invalid type", while an integer of the right kind outside the
// range is an "invalid value": 7.0 gives the first for i32, 2147483648 the second. The message
// shows the number as read, not as written, so 7e0 is reported as `7.0`. Keys match by exact case,
// which makes `TEXT` an unknown key whose value 5 is ignored.
TEST(ReadingRules, NumbersTypesAndNullsGiveTheSameFaultFromTextAndValue) {
    const FaultCase cases[] = {
        {R"({"i32": 7})", ""},
        {R"({"i32": -2147483648})", ""},
        {R"({"i32": 2147483647})", ""},
        {R"({"i32": 7.0})", "invalid type: floating point `7.0`, expected i32"},
        {R"({"i32": 7e0})", "invalid type: floating point `7.0`, expected i32"},
        {R"({"i32": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"i32": -2147483649})", "invalid value: integer `-2147483649`, expected i32"},
        {R"({"i32": "7"})", "invalid type: string \"7\", expected i32"},
        {R"({"i32": null})", "invalid type: null, expected i32"},
        {R"({"i32": true})", "invalid type: boolean `true`, expected i32"},
        {R"({"i32": [7]})", "invalid type: sequence, expected i32"},
        {R"({"i32": {}})", "invalid type: map, expected i32"},
        {R"({"u8": 255})", ""},
        {R"({"u8": 256})", "invalid value: integer `256`, expected u8"},
        {R"({"u8": -1})", "invalid value: integer `-1`, expected u8"},
        {R"({"f64": 7})", ""},
        {R"({"f64": -7})", ""},
        {R"({"f64": 18446744073709551616})", ""},
        {R"({"f64": "1.5"})", "invalid type: string \"1.5\", expected f64"},
        {R"({"f64": null})", "invalid type: null, expected f64"},
        {R"({"text": null})", "invalid type: null, expected a string"},
        {R"({"text": 5})", "invalid type: integer `5`, expected a string"},
        {R"({"text": "a\"b\n"})", ""},
        {R"({"maybe": null})", ""},
        {R"({"maybe": false})", "invalid type: boolean `false`, expected a string"},
        {R"({"list": null})", "invalid type: null, expected a sequence"},
        {R"({"list": [1, 2.5]})", "invalid type: floating point `2.5`, expected i64"},
        {R"({"tags": {"a": 1}})", "invalid type: integer `1`, expected a string"},
        {R"({"tags": null})", "invalid type: null, expected a map"},
        {R"({"any": null})", ""},
        {R"({"any": [1, {"x": null}]})", ""},
        {R"(5)", "invalid type: integer `5`, expected struct Probe"},
        {R"("probe")", "invalid type: string \"probe\", expected struct Probe"},
        {R"(null)", "invalid type: null, expected struct Probe"},
        {R"({"TEXT": 5, "I32": "x"})", ""},
        {R"({"unknown": {"deep": [1, [2, {"x": null}]]}})", ""},
    };
    for (const FaultCase& c : cases) {
        // Names the input in a failure, since all cases share the same two checks.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_fault(c.text), c.fault);
        EXPECT_EQ(value_fault(c.text), c.fault);
    }
}

// These go through the text reader alone, as they depend on the raw text. A value under an unknown
// key is dropped but still has to be well-formed, so `01` or `tru` there fails the whole read.
// Overflow and underflow differ: 1e400 is refused, 1e-400 reads. A clash between a key and its
// alias is reported under the main key.
TEST(ReadingRules, TextOnlyFaults) {
    const FaultCase cases[] = {
        // -0 is a float; the parsed value of another reader may hold it as 0.
        {R"({"i32": -0})", "invalid type: floating point `-0.0`, expected i32"},
        {R"({"f64": 1e400})", "number out of range"},
        {R"({"f64": -1e400})", "number out of range"},
        {R"({"f64": 1e-400})", ""},
        {R"({"text": "a", "text": "b"})", "duplicate field `text`"},
        {R"({"maybe": "a", "perhaps": "b"})", "duplicate field `maybe`"},
        {R"({"i32": 1} x)", "trailing characters"},
        {R"({"i32": 1}{})", "trailing characters"},
        {R"({"unknown": [1, 2,]})", "trailing comma"},
        {R"({"unknown": {"a" 1}})", "expected `:`"},
        {R"({"unknown": tru})", "expected ident"},
        {R"({"unknown": "\q"})", "invalid escape"},
        {R"({"unknown": "\ud800"})", "lone leading surrogate in hex escape"},
        {R"({"unknown": 01})", "invalid number"},
        {R"({"unknown": 1.})", "invalid number"},
        {"{\"unknown\": \"\x01\"}",
         "control character (\\u0000-\\u001F) found while parsing a string"},
        {"{\"unknown\": \"\xff\"}", "invalid unicode code point"},
        {R"({"i32": 1)", "EOF while parsing an object"},
        {R"()", "EOF while parsing a value"},
        {R"(   )", "EOF while parsing a value"},
        {"{\"i32\": 1}  \r\n\t ", ""},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_fault(c.text), c.fault);
    }
}

TEST(ReadingRules, TextFaultsNameTheirLineAndColumn) {
    EXPECT_EQ(read_text<Probe>("{\"i32\": 7.0}").error().message,
              "invalid type: floating point `7.0`, expected i32 at line 1 column 12");
    EXPECT_EQ(
        read_text<PathRefDto>("{\n  \"part_id\": \"a\",\n  \"part_id\": \"b\"\n}").error().message,
        "duplicate field `part_id` at line 3 column 13");
    EXPECT_EQ(read_text<Probe>("{}\n x").error().message, "trailing characters at line 2 column 2");
}

TEST(ReadingRules, ValuesReadAsTheirTypes) {
    const auto probe = read_text<Probe>(
        R"({"i32": -2147483648, "f64": 18446744073709551616, "u8": 200, "perhaps": "p",)"
        R"( "list": [-9223372036854775808, 9223372036854775807], "tags": {"b": "2", "a": "1", "b": "3"},)"
        R"( "any": {"n": -0, "u": 18446744073709551615, "i": -1, "k": 1, "n": 2.5}})");
    // Stops the test on a failed read, because the lines below dereference the result.
    ASSERT_TRUE(probe) << probe.error().message;
    EXPECT_EQ(probe->i32, std::numeric_limits<int32_t>::min());
    // The number is 2^64, one more than the largest unsigned 64-bit integer, and a double holds it
    // exactly, so comparing with == is sound.
    EXPECT_EQ(probe->f64, 18446744073709551616.0);
    EXPECT_EQ(probe->small, 200);
    EXPECT_EQ(probe->maybe, "p");
    EXPECT_EQ(probe->list, (std::vector<int64_t>{std::numeric_limits<int64_t>::min(),
                                                 std::numeric_limits<int64_t>::max()}));
    // A map of strings is held sorted; a repeated key keeps its last value.
    EXPECT_EQ(probe->tags, (StringMap{{"a", "1"}, {"b", "3"}}));
    // A map of values keeps the order of first appearance with the last value,
    // and every number in its class.
    EXPECT_EQ(probe->any.dump(), R"({"n":2.5,"u":18446744073709551615,"i":-1,"k":1})");
    // 18446744073709551615 is too large for int64_t, so it can stay an exact integer only in the
    // unsigned class.
    EXPECT_TRUE(probe->any["u"].is_number_unsigned());
    EXPECT_TRUE(probe->any["i"].is_number_integer());

    const auto negative_zero = read_json_text("-0");
    ASSERT_TRUE(negative_zero);
    EXPECT_TRUE(negative_zero->is_number_float());
    // The sign has to be tested by its bit, since -0.0 == 0.0 holds and a plain comparison would
    // pass even if the sign were lost.
    EXPECT_TRUE(std::signbit(negative_zero->get<double>()));
    // One past the top of uint64_t here, and one below the bottom of int64_t on the next line:
    // with no integer type to hold them, both become floating point instead of failing.
    EXPECT_TRUE(read_json_text("18446744073709551616")->is_number_float());
    EXPECT_TRUE(read_json_text("-9223372036854775809")->is_number_float());
}

// The same repetition in text is refused as a duplicate field. By the time a value is read, the
// earlier entry is gone and there is nothing left to refuse.
TEST(ReadingRules, ARepeatedKeyInAParsedValueKeepsTheLastValue) {
    // The parse that made the value kept one entry per key.
    const auto ref = read_value<PathRefDto>(
        JsonValue::parse(R"({"part_id": "first", "path_id": "p", "part_id": "last"})"));
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->part_id, "last");
    // A field given under its key and its alias is given twice.
    EXPECT_EQ(value_fault(R"({"maybe": "a", "perhaps": "b"})"), "duplicate field `maybe`");
}

TEST(ReadingRules, PositionalForm) {
    const auto as_array = read_text<Probe>(R"([7, 2, "t", null, 3, [1], {"k": "v"}, true])");
    const auto as_object = read_text<Probe>(
        R"({"i32": 7, "f64": 2, "text": "t", "u8": 3, "list": [1], "tags": {"k": "v"}, "any": true})");
    ASSERT_TRUE(as_array) << as_array.error().message;
    ASSERT_TRUE(as_object);
    // The object leaves out `maybe` while the array has to put null in its place to reach the
    // later fields; both give an empty optional, so the records are equal.
    EXPECT_EQ(*as_array, *as_object);
    EXPECT_EQ(read_value<Probe>(JsonValue::parse(R"([7, 2, "t", null, 3, [1], {"k": "v"}, true])")),
              as_object);

    // Short arrays leave the rest at their defaults.
    EXPECT_EQ(*read_text<Probe>("[]"), Probe{});
    EXPECT_EQ(read_text<Vec3>("[1, 2]")->z, 0.0);

    // One element more than the record has fields.
    EXPECT_EQ(text_fault(R"([7, 2, "t", null, 3, [1], {}, true, 9])"), "trailing characters");
    // Probe has eight fields and the array nine elements. The text reader meets the ninth where it
    // expects the closing bracket, while the value reader knows the length and reports it.
    EXPECT_EQ(value_fault(R"([7, 2, "t", null, 3, [1], {}, true, 9])"),
              "invalid length 9, expected fewer elements in array");

    // A required field the array does not reach.
    EXPECT_EQ(
        read_text<PathModifierDto>("[]").error().message,
        "invalid length 0, expected struct PathModifierDto with 5 elements at line 1 column 3");
    // The 0 is the number of elements found and the 5 the number of fields in the record. The two
    // routes word this fault alike, apart from the position.
    EXPECT_EQ(read_value<PathModifierDto>(JsonValue::array()).error().message,
              "invalid length 0, expected struct PathModifierDto with 5 elements");
}

// Builds `depth` opening brackets and then as many closing ones, so 2 gives `[[]]` and the
// innermost array is empty.
std::string nested_arrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ReadingRules, NestingDeeperThan128LevelsIsRefused) {
    EXPECT_TRUE(read_json_text(nested_arrays(128)));
    // The fault falls on the 129th opening bracket itself, before a single closing one is seen.
    EXPECT_EQ(read_json_text(nested_arrays(129)).error().message,
              "recursion limit exceeded at line 1 column 129");
    // Skipped values count too, and so do the records around them.
    EXPECT_EQ(text_fault("{\"unknown\": " + nested_arrays(128) + "}"), "recursion limit exceeded");
    // The record's own braces take one level: 1 + 127 is exactly the limit of 128, while the 128
    // arrays above make 129.
    EXPECT_EQ(text_fault("{\"unknown\": " + nested_arrays(127) + "}"), "");
    // Far deeper text fails the same way without using up the stack.
    EXPECT_EQ(read_json_text(std::string(100000, '[')).error().message,
              "recursion limit exceeded at line 1 column 129");
}

// A variant is written as its name or as an object with that name as its single key and null as
// the value. Names match by exact case, so `corner` is unknown. The list of choices reads "A or B"
// for two names and "one of" for five. Only `style` is shown to be required: it reads without
// `cut_side`, but `diameter` alone is refused.
TEST(ReadingRules, EnumerationsTakeTheirNamesOrASingleKeyObject) {
    const FaultCase cases[] = {
        {R"({"style": "VERTICAL"})", ""},
        {R"({"style": {"LONG_WALL": null}})", ""},
        {R"({"style": "corner"})",
         "unknown variant `corner`, expected one of `CORNER`, `HORIZONTAL`, `VERTICAL`, "
         "`LONG_WALL`, `SHORT_WALL`"},
        {R"({"style": "CORNER", "cut_side": "BOTH"})",
         "unknown variant `BOTH`, expected `INSIDE` or `OUTSIDE`"},
        {R"({"style": {"NOPE": null}})",
         "unknown variant `NOPE`, expected one of `CORNER`, `HORIZONTAL`, `VERTICAL`, "
         "`LONG_WALL`, `SHORT_WALL`"},
        {R"({"style": {"CORNER": 1}})", "invalid type: integer `1`, expected unit"},
        {R"({"style": {"CORNER": null, "VERTICAL": null}})",
         "invalid value: map, expected map with a single key"},
        {R"({"style": {}})", "invalid value: map, expected map with a single key"},
        {R"({"diameter": 3})", "missing field `style`"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto text = read_text<PathModifierDto>(c.text);
        auto value = read_value<PathModifierDto>(JsonValue::parse(c.text));
        // `fault` is a plain char pointer, so emptiness is tested on its first character; == would
        // compare addresses. The `continue` matters, as the code below calls error(), which needs
        // a failed read.
        if (c.fault[0] == '\0') {
            EXPECT_TRUE(text) << text.error().message;
            EXPECT_TRUE(value) << value.error().message;
            continue;
        }
        ASSERT_FALSE(text);
        ASSERT_FALSE(value);
        // Cuts off the position in the same way as text_fault, which cannot be used here because
        // it reads a Probe.
        EXPECT_EQ(text.error().message.substr(0, text.error().message.rfind(" at line ")), c.fault);
        EXPECT_EQ(value.error().message, c.fault);
    }
    // Any other JSON kind: the text reader finds no value of the right kind.
    EXPECT_EQ(read_text<PathModifierDto>(R"({"style": 5})").error().message,
              "expected value at line 1 column 11");
    EXPECT_EQ(read_text<PathModifierDto>(R"({"style": null})").error().message,
              "expected value at line 1 column 11");
    // Here the kind of the value is already known, so the message can name it, unlike the text
    // reader's "expected value" for the same input.
    EXPECT_EQ(read_value<PathModifierDto>(JsonValue::parse(R"({"style": 5})")).error().message,
              "invalid type: integer `5`, expected string or map");
    // A message stays one line whatever text it quotes.
    const auto multiline = read_text<PathModifierDto>(R"({"style": "A\nB"})");
    ASSERT_FALSE(multiline);
    // The `\n` in the raw literal is a JSON escape, so the variant name holds a real line break
    // once decoded. The refusal quotes that name and must not let the break through.
    EXPECT_EQ(multiline.error().message.find('\n'), std::string::npos);
}

TEST(ReadingRules, KeysAreComparedAfterUnescaping) {
    const auto ref = read_text<PathRefDto>(R"({"part\u005fid": "a", "path_\u0069d": "b"})");
    ASSERT_TRUE(ref) << ref.error().message;
    EXPECT_EQ(ref->part_id, "a");
    EXPECT_EQ(ref->path_id, "b");
    EXPECT_EQ(read_text<PathRefDto>(R"({"part_id": "a", "part\u005fid": "b"})").error().message,
              "duplicate field `part_id` at line 1 column 33");
}

TEST(ReadingRules, StringsUnescapeToUtf8) {
    const auto ref =
        read_text<PathRefDto>(R"({"part_id": "\u00e9\ud83d\ude00\/\t", "path_id": "é"})");
    ASSERT_TRUE(ref) << ref.error().message;
    EXPECT_EQ(ref->part_id, "\xc3\xa9\xf0\x9f\x98\x80/\t");
    EXPECT_EQ(ref->path_id, "\xc3\xa9");
}

}  // namespace
}  // namespace velloran_client::records::reading_rules_test
