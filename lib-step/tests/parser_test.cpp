/*
 * Feeds small STEP texts to parse_step_data and checks the resulting StepModel, or the exact error
 * text, kind and position. Tests of valid input wrap their records with data() and go through
 * parse_ok(), then read entities, records and arguments from the model. Error tests call the
 * parser directly, because their texts break the envelope itself or need byte offsets that are
 * easy to count. Expected line numbers and offsets depend on the literal prefixes, so changing a
 * prefix shifts them.
 */
#include <gtest/gtest.h>

#include "lib_step/step_model.hpp"

namespace lib_step::parser_test {
namespace {

std::string data(std::string_view body) {
    return "ISO-10303-21;\nHEADER;\nFILE_NAME('a');\nENDSEC;\nDATA;\n" + std::string(body) +
           "\nENDSEC;\nEND-ISO-10303-21;\n";
}

// Uses EXPECT because GoogleTest's fatal ASSERT macros need a function returning void. After a
// failed parse the caller goes on with an empty model.
StepModel parse_ok(const std::string& text) {
    auto model = parse_step_data(text);
    EXPECT_TRUE(model.has_value()) << (model ? "" : model.error().to_string());
    return model ? std::move(*model) : StepModel();
}

TEST(StepParser, ValueKinds) {
    // Numbers with a decimal point are expected as doubles, even "2.", while "1" and "+4" are
    // expected as int64_t.
    const StepModel m =
        parse_ok(data("#1=X(1,2.,-3.E-2,1.E5,+4);\n"
                      "#2=Y('it''s',.T.,$,*,(#1,()),LENGTH_MEASURE(2.5),'\\X\\E9');"));
    const StepRecord& x = m.entity(1).value()->records.at(0);
    ASSERT_EQ(x.args.size(), 5u);
    EXPECT_EQ(x.args[0], StepValue(int64_t{1}));
    EXPECT_EQ(x.args[1], StepValue(2.0));
    EXPECT_EQ(x.args[2], StepValue(-0.03));
    EXPECT_EQ(x.args[3], StepValue(100000.0));
    EXPECT_EQ(x.args[4], StepValue(int64_t{4}));

    const StepRecord& y = *m.entity(2).value()->single_record().value();
    // The doubled quote inside the string stands for one quote, so it''s reads as it's.
    EXPECT_EQ(y.args[0], StepValue(StepValue::String{"it's"}));
    EXPECT_EQ(*y.args[1].enumeration(), "T");
    EXPECT_TRUE(y.args[2].is<StepValue::Unset>());
    EXPECT_TRUE(y.args[3].is<StepValue::Derived>());
    const auto* list = y.args[4].as_list().value();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(m.resolve((*list)[0]).value()->id, 1u);
    EXPECT_TRUE((*list)[1].as_list().value()->empty());
    const auto* typed = y.args[5].get<StepRecord>();
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->name, "LENGTH_MEASURE");
    EXPECT_EQ(typed->args.at(0), StepValue(2.5));
    // The backslash sequence is kept as written; the parser does not decode it.
    EXPECT_EQ(y.args[6], StepValue(StepValue::String{"\\X\\E9"}));
}

TEST(StepParser, InstancesAndSections) {
    EXPECT_EQ(parse_ok("DATA;ENDSEC").size(), 0u);
    // ENDSECTION also closes the section, so the terminator is matched by its first letters, and
    // no semicolon has to follow.
    EXPECT_EQ(parse_ok("DATA;\n#1=A();ENDSECTION").size(), 1u);
    // "DATA;" inside a header string counts: reading starts right behind it.
    EXPECT_EQ(parse_step_data("HEADER;FILE_NAME('DATA;');\n#3=A();ENDSEC;").error().message,
              "line 1: expected '#' at 23");

    // The literal is split after \x1F because a C++ hex escape would otherwise take in the
    // following 1 as another digit. The control byte, tab and line feed around that argument must
    // be skipped like blanks.
    const StepModel m =
        parse_ok(data("#5=(A()B(1));\n#7=FIRST();\n#7=SECOND();\n/* note */ #8 /* c */ = C /* c */ "
                      "(1 /* x */, 2);\n"
                      "#9=lower(1);\n#4294967295=MAX();\n#10=\tSP(\x1F"
                      "1\n);"));
    const StepEntity& complex = *m.entity(5).value();
    ASSERT_EQ(complex.records.size(), 2u);
    EXPECT_EQ(complex.records[0].name, "A");
    EXPECT_EQ(complex.records[1].name, "B");
    EXPECT_EQ(complex.single_record().error().message, "entity #5 is complex");
    // A repeated id is no error: the later instance wins.
    EXPECT_EQ(m.entity(7).value()->records[0].name, "SECOND");
    EXPECT_EQ(m.entity(8).value()->records[0].args.size(), 2u);
    // The lowercase keyword parses but is not folded to upper case, so looking it up as LOWER
    // fails.
    EXPECT_EQ(m.entity(9).value()->record("LOWER").error().message,
              "entity #9 has no LOWER record");
    // 4294967295 is the largest 32-bit unsigned value and still a valid id; the Errors test has
    // the next number refused.
    EXPECT_TRUE(m.entity(4294967295u).has_value());
    EXPECT_EQ(m.entity(10).value()->records[0].args.size(), 1u);
    // Each instance keeps the line of its '#' (the later #7 replaced the first).
    EXPECT_EQ(m.entity(5).value()->line, 6u);
    EXPECT_EQ(m.entity(7).value()->line, 8u);
    EXPECT_EQ(m.entity(8).value()->line, 9u);
    EXPECT_EQ(m.entity(10).value()->line, 12u);
    // locate() puts the entity's line, the given role and its id in front of the message, and
    // to_string() adds the error kind before that.
    EXPECT_EQ(m.entity(9).value()->locate(StepError::parse("expected a list"), "face").to_string(),
              "STEP parse error: line 10: face #9: expected a list");
}

// Errors found once an id has been read carry "#1: " after the line, while a bad '#' or id has no
// such prefix.
TEST(StepParser, Errors) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string head = "DATA;\n";  // the body starts at byte 6
    // Offsets are zero-based: in "#1 A();" after the 6-byte head, '#' is at 6, the digit at 7, the
    // blank at 8, so the missing '=' is reported at 9. In the last case é takes two bytes, which
    // puts the record at byte 12 and the missing ';' at 18.
    const Case cases[] = {
        {"HEADER;ENDSEC;", "no DATA section"},
        {"DATA(1);#1=A();ENDSEC;", "no DATA section"},
        {head + "#1=A();", "line 2: DATA section not terminated by ENDSEC"},
        {head + "/* open", "line 2: unterminated comment"},
        {head + "#1=", "line 2: #1: unexpected end of input"},
        {head + "#1=A(1,\n\n", "line 4: #1: unexpected end of input"},
        {head + "#1=A('abc", "line 2: #1: unexpected end of input"},
        {head + "#1=A(1", "line 2: #1: unexpected end of input"},
        {head + "1=A();", "line 2: expected '#' at 6"},
        {head + "#1 A();", "line 2: #1: expected '=' at 9"},
        {head + "#1=A()", "line 2: #1: expected ';' at 12"},
        {head + "#1=A 1;", "line 2: #1: expected '(' at 11"},
        {head + "# 1=A();", "line 2: expected an integer at 7"},
        {head + "#x=A();", "line 2: expected an integer at 7"},
        {head + "#4294967296=A();", "line 2: id 4294967296 is out of range"},
        {head + "#1=A(#99999999999);", "line 2: #1: id 99999999999 is out of range"},
        {head + "#1=!USER();", "line 2: #1: expected a keyword at 9"},
        {head + "#1=(A(),B());", "line 2: #1: expected a keyword at 13"},
        {head + "#1=();", "line 2: entity #1 has no records"},
        {head + "#1=A(1,);", "line 2: #1: unexpected character ')'"},
        {head + "#1=A(\"01\");", "line 2: #1: unexpected character '\"'"},
        {head + "#1=A(\xC2\xA0"
                "1);",
         "line 2: #1: unexpected character '\xC2\xA0'"},
        {head + "#1=A(@3);", "line 2: #1: unexpected character '@'"},
        {head + "#2=A(1);\r\n#1=A(1 2);", "line 3: #1: expected ',' or ')'"},
        {head + "#1=A(+);", "line 2: #1: malformed number '+'"},
        {head + "#1=A(1e);", "line 2: #1: malformed number '1e'"},
        {head + "#1=A(1.2.3);", "line 2: #1: malformed number '1.2.3'"},
        {head + "#1=A(99999999999999999999);",
         "line 2: #1: malformed number '99999999999999999999'"},
        {head + "#1=A(.T);", "line 2: #1: unterminated enumeration"},
        // Positions count bytes from the start of the text, multi-byte
        // characters included; lines count line feeds.
        {"/*é*/DATA;\n#1=A()", "line 2: #1: expected ';' at 18"},
    };
    for (const Case& c : cases) {
        auto result = parse_step_data(c.text);
        // Fatal, since error() below is meaningful only when parsing failed. Wrong messages are
        // non-fatal, so one run reports all of them up to a text that parses.
        ASSERT_FALSE(result.has_value()) << c.text;
        EXPECT_EQ(result.error().kind, StepError::Kind::Parse) << c.text;
        EXPECT_EQ(result.error().message, c.message) << c.text;
    }
    EXPECT_EQ(parse_step_data("x").error().to_string(), "STEP parse error: no DATA section");
}

TEST(StepParser, DeepNestingIsRefusedNotOverflowed) {
    // The parentheses are never closed, so this message shows that the depth limit stops the
    // parser before it reaches the end of the text.
    std::string body = "#1=A(";
    for (int i = 0; i < 100000; ++i)
        body += "(";
    auto result = parse_step_data("DATA;" + body);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(
        result.error().message.starts_with("line 1: #1: nesting deeper than 256 levels at "))
        << result.error().message;
    // 200 nested lists stay under the limit of 256 and must still parse.
    std::string ok = "#1=A(";
    for (int i = 0; i < 200; ++i)
        ok += "(";
    for (int i = 0; i < 200; ++i)
        ok += ")";
    EXPECT_TRUE(parse_step_data("DATA;" + ok + ");ENDSEC").has_value());
}

TEST(StepModelAccess, Accessors) {
    // #1 refers to #2 before #2 is defined. That works because references are resolved on request,
    // against the finished model.
    const StepModel m = parse_ok(data("#1=PLANE('',#2);#2=P(1);"));
    const StepRecord& plane = *m.entity(1).value()->record("PLANE").value();
    // Argument indexes start at 0, so 2 is the first one past the two arguments.
    EXPECT_EQ(plane.argument(2).error().message, "PLANE has no argument 2");
    EXPECT_EQ(m.resolve_argument(plane, 0).error().message, "expected an entity reference");
    EXPECT_EQ(m.resolve_argument(plane, 1).value()->id, 2u);
    EXPECT_EQ(m.entity(3).error().message, "no entity #3");
    EXPECT_EQ(plane.args[0].as_list().error().message, "expected a list");
}

}  // namespace
}  // namespace lib_step::parser_test
