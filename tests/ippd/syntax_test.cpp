// The command grammar: tags, the forms accepted and the code each rejected
// form earns, and the syntax tree of nested arguments.

#include "outside/ippd/syntax.h"

#include <gtest/gtest.h>

#include <string>

#include "outside/ippd/errors.h"

namespace {

using ippd::NodeKind;
using ippd::ParsedLine;
using ippd::TagKind;

// The flags are set by hand and the framer is left out, so a test can combine text and flags
// freely. The framed line is gone when this returns, so the result has to hold its own text for
// Name() and Text() to work afterwards.
ParsedLine Parse(const std::string& text, bool illegalByte = false, bool tooLong = false) {
    ippd::FramedLine in;
    in.text = text;
    in.illegalByte = illegalByte;
    in.tooLong = tooLong;
    ParsedLine out;
    ippd::ParseLine(in, out);
    return out;
}

TEST(Syntax, TagsAreReadByTheirFormAlone) {
    struct Case {
        std::string line;
        TagKind kind;
        bool spaceAtSix;
    };
    // Number zero is no tag, neither as 00000 nor as E0000, and the E must be a capital. Kind and
    // space are judged apart: 012345 has a valid tag in its first five characters but a digit in
    // the sixth place, while A2345 has the space and no valid tag.
    const Case cases[] = {
        {"00001 Home()", TagKind::kCommand, true},
        {"99999 Home()", TagKind::kCommand, true},
        {"E0001 AbortE()", TagKind::kEvent, true},
        {"A2345 GoTo(X(3.1))", TagKind::kInvalid, true},
        {"00000 GoTo(X(2.1))", TagKind::kInvalid, true},
        {"E0000 AbortE()", TagKind::kInvalid, true},
        {"20 Home()", TagKind::kInvalid, false},
        {"e0333 AbortE()", TagKind::kInvalid, true},
        {"012345 GoTo(X(3.1))", TagKind::kCommand, false},
        {"00001", TagKind::kCommand, false},
        {"", TagKind::kInvalid, false},
    };
    for (const Case& c : cases) {
        const ParsedLine p = Parse(c.line);
        EXPECT_EQ(p.tagKind, c.kind) << c.line;
        EXPECT_EQ(p.spaceAtSix, c.spaceAtSix) << c.line;
    }
}

// An error reply names the method, so the name is looked for even after a tag that is too short,
// too long or wrong. A dotted name is kept whole, and a line without a name gives an empty one.
TEST(Syntax, MethodNameIsReadEvenWhenTheTagIsNot) {
    EXPECT_EQ(Parse("A2345 GoTo(X(3.1))").Name(), "GoTo");
    EXPECT_EQ(Parse("20 Home()").Name(), "Home");
    EXPECT_EQ(Parse("012345 GoTo(X(3.1))").Name(), "GoTo");
    EXPECT_EQ(Parse("00001 XX.Foo(1)").Name(), "XX.Foo");
    EXPECT_EQ(Parse("00001 (").Name(), "");
}

TEST(Syntax, AcceptedFormsParseWithoutError) {
    const char* accepted[] = {
        "00001 GoTo ( X(1) , Y(2) )",
        "00001 GoTo(X( 1))",
        "00001 GoTo(X(1 ))",
        "00001 GoTo(X(1))   ",
        "00001 StartSession()",
        "00001 StartSession( )",
        "00001 ChangeTool(\"Probe 1\")",
        "00001 SetCoordSystem(PartCsy)",
        "00001 StopDaemon(E0010)",
        "00001 XX.Foo(1)",
        "00001 ScanOnCurve(Closed(0), Format(X(), Y(), Z()), Data(1, 2, 3))",
        "00001 GetProp(Tool.PtMeasPar.Approach(), Tool.Name())",
        "E0010 OnMoveReportE(Time(0.5), Dis(1), X(), Y(), Z())",
        "00001 SetProp(Tool.Name(\"P1\"))",
    };
    // Only the error code is checked here; the tree is checked in a test of its own further down.
    for (const char* line : accepted) EXPECT_EQ(Parse(line).error, 0) << line;
}

TEST(Syntax, NumbersOfTheGrammarAreAcceptedWithTheirValue) {
    struct Case {
        const char* text;
        double value;
    };
    // The limits are sixteen digits in the mantissa and three in the exponent. A point may stand
    // first or last, and leading zeros are allowed: +0000.5E7 is 0.5 times ten million, so 5e6.
    const Case cases[] = {
        {"0", 0.0},
        {"-0000", 0.0},
        {"0090", 90.0},
        {"+90", 90.0},
        {"12.2", 12.2},
        {".123", 0.123},
        {"123.", 123.0},
        {"1234567890123456", 1234567890123456.0},
        {"1.234567890123456", 1.234567890123456},
        {"+0000.5E7", 5e6},
        {"3.9E2", 390.0},
        {"1.3E02", 130.0},
        {"3.8E002", 380.0},
        {"3.9e2", 390.0},
        {"+6.333E+01", 63.33},
        {"-6.382E-012", -6.382e-12},
        {"+1.234567890123456E-123", 1.234567890123456e-123},
    };
    for (const Case& c : cases) {
        const ParsedLine p = Parse(std::string("00001 GoTo(X(") + c.text + "))");
        ASSERT_EQ(p.error, 0) << c.text;
        // X is node 0 and its number node 1, so any further node would mean that the text was
        // split.
        ASSERT_EQ(p.nodes.size(), 2u) << c.text;
        EXPECT_EQ(p.nodes[1].kind, NodeKind::kNumber);
        // The node keeps the number as it was written, with sign and leading zeros, beside the
        // converted value.
        EXPECT_EQ(p.Text(p.nodes[1]), c.text);
        EXPECT_DOUBLE_EQ(p.nodes[1].number, c.value) << c.text;
    }
}

TEST(Syntax, RejectedFormsEarnTheirCode) {
    struct Case {
        const char* line;
        int code;
    };
    // The two codes part on whether the structure still holds. 0.34.33 is one malformed item in a
    // sound list and earns kBadArgument. In "2.1 E2" the number ends at the space and E2 follows
    // without a comma, so the list itself is broken and the code is kIncorrectArguments. The
    // seventeen digits and the exponents of four digits are each one past the limit.
    const Case cases[] = {
        // Numbers.
        {"00001 GoTo(X(12345678901234567))", ippd::kBadArgument},
        {"00001 GoTo(X(-.))", ippd::kBadArgument},
        {"00001 GoTo(X(+))", ippd::kBadArgument},
        {"00001 GoTo(X(0.34.33))", ippd::kBadArgument},
        {"00001 GoTo(X(+1.2E))", ippd::kBadArgument},
        {"00001 GoTo(X(+1.2E0010))", ippd::kBadArgument},
        {"00001 GoTo(X(1.0E1234))", ippd::kBadArgument},
        {"00001 GoTo(X(+1.2 E2))", ippd::kIncorrectArguments},
        {"00001 GoTo(X(2.1 E2))", ippd::kIncorrectArguments},
        // Strings.
        {"00001 ChangeTool(\"\")", ippd::kBadArgument},
        {"00001 ChangeTool(\"hello)", ippd::kBadArgument},
        // Spaces and parentheses.
        {"00001  Home()", ippd::kIncorrectArguments},
        {"00001 GetProp(Tool. Name())", ippd::kIncorrectArguments},
        {"00001 StartSession", ippd::kIncorrectArguments},
        {"00001 GoTo(X(1)", ippd::kIncorrectArguments},
        {"00001 GoTo(X(1),)", ippd::kIncorrectArguments},
        {"00001 GoTo(,X(1))", ippd::kIncorrectArguments},
        {"00001 GetProp(Tool.Name)", ippd::kIncorrectArguments},
        {"00001 GoTo(X(1)Y(2))", ippd::kIncorrectArguments},
        // Text after the final ")".
        {"00001 GoTo(X(0.1))2", ippd::kIllegalCommand},
        {"00001 Home() x", ippd::kIllegalCommand},
        // A syntax error outranks a malformed number before it.
        {"00001 GoTo(X(0.34.33), Y(1)", ippd::kIncorrectArguments},
    };
    for (const Case& c : cases) {
        const ParsedLine p = Parse(c.line);
        EXPECT_EQ(p.error, c.code) << c.line;
        // What was read of a line that does not read is no tree.
        EXPECT_TRUE(p.nodes.empty()) << c.line;
        EXPECT_EQ(p.argCount, 0u) << c.line;
    }
}

TEST(Syntax, IllegalCharacterOutranksLengthAndSyntax) {
    // Each of these lines also breaks the syntax with an unclosed parenthesis, so the flags are
    // seen to win over it. The second has both flags set and shows that the illegal character wins
    // over the length.
    EXPECT_EQ(Parse("00001 Ho(", true, false).error, ippd::kIllegalCharacter);
    EXPECT_EQ(Parse("00001 Ho(", true, true).error, ippd::kIllegalCharacter);
    EXPECT_EQ(Parse("00001 GoTo(X(1", false, true).error, ippd::kProtocolError);
}

TEST(Syntax, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    // The line is about 200,000 characters long and goes straight to the parser with tooLong
    // unset, so the length limit does not step in. The parser has to stop at a depth of its own;
    // one call per level without a bound could use up the stack.
    std::string line = "00001 Foo(";
    for (int i = 0; i < 100000; ++i) line += "X(";
    EXPECT_EQ(Parse(line).error, ippd::kIncorrectArguments);
}

TEST(Syntax, ArgumentsFormATreeInOrder) {
    // The nodes lie in one array, each parent before its children. Closed is node 0 with its
    // number at 1, Format is 2 with X and IJK at 3 and 4, and the remaining four arguments are 5
    // to 8.
    const ParsedLine p =
        Parse("00001 ScanOnCurve(Closed(0), Format(X(), IJK()), \"s\", E0010, PartCsy, -2.5)");
    ASSERT_EQ(p.error, 0);
    EXPECT_EQ(p.Name(), "ScanOnCurve");
    EXPECT_EQ(p.argCount, 6u);
    struct Expected {
        NodeKind kind;
        const char* text;
        std::uint32_t children;
    };
    const Expected expected[] = {
        {NodeKind::kProperty, "Closed", 1}, {NodeKind::kProperty, "Format", 2},
        {NodeKind::kString, "s", 0},        {NodeKind::kEventTag, "E0010", 0},
        {NodeKind::kName, "PartCsy", 0},    {NodeKind::kNumber, "-2.5", 0},
    };
    // NextSibling steps over the children, so the walk goes 0, 2, 5, 6, 7, 8 and then reaches End,
    // which is checked after the loop. A step into the children of Closed or Format would fail at
    // the next expected kind.
    std::uint32_t i = p.FirstChild(ParsedLine::kTop);
    for (const Expected& e : expected) {
        ASSERT_LT(i, p.End(ParsedLine::kTop));
        EXPECT_EQ(p.nodes[i].kind, e.kind) << e.text;
        // The text of a string node comes without its quotes.
        EXPECT_EQ(p.Text(p.nodes[i]), e.text);
        EXPECT_EQ(p.ChildCount(i), e.children) << e.text;
        i = p.NextSibling(i);
    }
    EXPECT_EQ(i, p.End(ParsedLine::kTop));
    // Format's children are the two properties, in order.
    const std::uint32_t format = p.nodes[0].end;
    // A node's end is the index just past its subtree, and for node 0 that is 2, where Format
    // begins.
    const std::uint32_t first = p.FirstChild(format);
    EXPECT_EQ(p.Text(p.nodes[first]), "X");
    EXPECT_EQ(p.Text(p.nodes[p.NextSibling(first)]), "IJK");
}

TEST(Syntax, WorkedSessionCommandsAllParse) {
    // The two literals after 00007 have no comma between them and form one command, split for its
    // length. A comma there would make the second half a line without a tag.
    const char* lines[] = {
        "00001 StartSession()",
        "00002 GetDMEVersion()",
        "00003 GetMachineClass()",
        "00004 IsHomed()",
        "00005 EnumTools()",
        "00006 GetProp(Tool.Name())",
        "00007 GetProp(Tool.PtMeasPar.Approach(), Tool.PtMeasPar.Search(), "
        "Tool.PtMeasPar.Search.Max())",
        "00008 SetProp(Tool.PtMeasPar.Search(500))",
        "00009 OnPtMeasReport(X(), Y(), Z(), IJK(), ER())",
        "E0010 OnMoveReportE(Time(0.5), Dis(1), X(), Y(), Z())",
        "00011 EnableUser()",
        "00012 PtMeas(X(150), Y(40), Z(0), IJK(0, 0, 1))",
        "00013 IsUserEnabled()",
        "00014 GoTo(X(150), Y(40), Z(50))",
        "00015 GoTo(X(5000), Y(0), Z(0))",
        "00016 Get(X(), Y(), Z())",
        "E0017 GetErrStatusE()",
        "00018 ClearAllErrors()",
        "00020 StopDaemon(E0010)",
        "00021 EndSession()",
    };
    for (const char* line : lines) {
        // Only the form is checked: no server or arm takes part, so a line passes whether or not
        // the command could be carried out.
        const ParsedLine p = Parse(line);
        EXPECT_EQ(p.error, 0) << line;
        EXPECT_NE(p.tagKind, TagKind::kInvalid) << line;
        EXPECT_TRUE(p.spaceAtSix) << line;
    }
}

}  // namespace
