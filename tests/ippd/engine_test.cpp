// The session engine over a fake machine: a whole example session (tools,
// reports, events, an error and its recovery) line for line, and every rule
// of tags, ordering, grammar, sessions, state, commands and events.

#include "outside/ippd/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "outside/ippd/framer.h"
#include "tests/ippd/fake_machine.h"

namespace {

using ippd::Vec3;
using Lines = std::vector<std::string>;

// Joins a real framer and engine to a fake machine. The test plays both other parties: it sends
// the client's lines and calls the machine's events (Readout, HitTaken, PositionRead, KeyPressed)
// itself, so the order of the calls in a test is the order in which the engine sees them.
class EngineTest : public ::testing::Test {
protected:
    // Sends one client line (CR LF added) and returns what came back.
    Lines Send(const std::string& line) { return SendBytes(line + "\r\n"); }
    // Adds no line ending, so the caller decides where a line stops. Clearing out_ first drops
    // lines from earlier events that no one has taken; a test that wants those must call Take
    // before it sends again.
    Lines SendBytes(const std::string& bytes) {
        out_.clear();
        framer_.Feed(bytes, [&](const ippd::FramedLine& l) { engine_.Receive(l); });
        return Take();
    }
    // The swap leaves out_ empty, so a second Take returns nothing until the engine sends again.
    Lines Take() {
        Lines lines;
        lines.swap(out_);
        return lines;
    }
    // A fatal assertion in a helper returns from the helper alone, so the calling test goes on
    // even when the session did not start. The tag 00001 is free again after its % line, which
    // lets a test call this repeatedly, provided it ends the session in between.
    void Start() { ASSERT_EQ(Send("00001 StartSession()"), (Lines{"00001 &", "00001 %"})); }

    // Declared before engine_, as are now_ and out_, because the engine is built with the machine
    // and with callbacks that use the other two. Members are destroyed in reverse order, so these
    // also outlive the engine.
    ippd_test::FakeMachine machine_;
    // The engine's only clock, in seconds. It stands still until a test sets it, which makes
    // periods and rate limits exact and independent of how fast the test runs.
    double now_ = 0.0;
    Lines out_;
    ippd::LineFramer framer_;
    // The sink receives a view, so emplace_back copies the characters into a string that remains
    // valid after the callback returns.
    ippd::Engine engine_{machine_, [this](std::string_view line) { out_.emplace_back(line); },
                         [this] { return now_; }};
};

// Severity and code are taken as text so that leading zeros can be written as they appear on the
// line. Err("00008", "1", "0504", "SetProp", "Argument out of range") gives 00008 ! Error(1, 0504,
// "SetProp", "Argument out of range").
std::string Err(const std::string& tag, const char* sev, const char* code, const char* f3,
                const char* text) {
    return tag + " ! Error(" + sev + ", " + code + ", \"" + f3 + "\", \"" + text + "\")";
}

// One engine lives through all the steps, so an answer often depends on earlier ones. The format
// set by 00009 shapes the manual hits as well as the answer to 00012, and the first report of
// E0010 carries the readout that came just before it. Inserting or moving a step can therefore
// change expectations much further down.
TEST_F(EngineTest, WorkedSessionLineForLine) {
    // The kind decides which fields count: line for kLine, point for readouts, hits and positions,
    // travel for hits alone. kTime borrows point.x as the new absolute time in seconds, so {2.0,
    // 0, 0} means the clock reads 2 s, not that 2 s are added.
    struct Step {
        enum Kind { kLine, kReadout, kHit, kShortPress, kPosition, kTime } kind;
        std::string line;
        Vec3 point;
        Vec3 travel;
        Lines expected;
    };
    // Travel points into the surface while the reported IJK points out of it, so a manual hit's
    // IJK is its travel reversed: (0.00520, -0.01330, -0.99990) is reported as (-0.00520, 0.01330,
    // 0.99990).
    const Vec3 down{0.0, 0.0, -1.0};
    const std::vector<Step> steps = {
        {Step::kLine, "00001 StartSession()", {}, {}, {"00001 &", "00001 %"}},
        {Step::kLine,
         "00002 GetDMEVersion()",
         {},
         {},
         {"00002 &", "00002 # DMEVersion(\"1.4\")", "00002 %"}},
        {Step::kLine,
         "00003 GetMachineClass()",
         {},
         {},
         {"00003 &", "00003 # GetMachineClass(\"CartCMM\")", "00003 %"}},
        {Step::kLine, "00004 IsHomed()", {}, {}, {"00004 &", "00004 # IsHomed(1)", "00004 %"}},
        {Step::kLine,
         "00005 EnumTools()",
         {},
         {},
         {"00005 &", "00005 # \"RefTool\"", "00005 # \"NoTool\"", "00005 # \"Ball6mm\"",
          "00005 # \"Ball3mm\"", "00005 %"}},
        {Step::kLine,
         "00006 GetProp(Tool.Name())",
         {},
         {},
         {"00006 &", "00006 # Tool.Name(\"Ball6mm\")", "00006 %"}},
        {Step::kLine,
         "00007 GetProp(Tool.PtMeasPar.Approach(), Tool.PtMeasPar.Search(), "
         "Tool.PtMeasPar.Search.Max())",
         {},
         {},
         {"00007 &",
          "00007 # Tool.PtMeasPar.Approach(2.00000), Tool.PtMeasPar.Search(5.00000), "
          "Tool.PtMeasPar.Search.Max(50.00000)",
          "00007 %"}},
        {Step::kLine,
         "00008 SetProp(Tool.PtMeasPar.Search(500))",
         {},
         {},
         {"00008 &", Err("00008", "1", "0504", "SetProp", "Argument out of range"), "00008 %"}},
        {Step::kLine,
         "00009 OnPtMeasReport(X(), Y(), Z(), IJK(), ER())",
         {},
         {},
         {"00009 &", "00009 %"}},
        {Step::kReadout, "", {310.25, -42.1, 180.0}, {}, {}},
        {Step::kLine,
         "E0010 OnMoveReportE(Time(0.5), Dis(1), X(), Y(), Z())",
         {},
         {},
         {"E0010 &", "E0010 %", "E0010 # X(310.25000), Y(-42.10000), Z(180.00000)"}},
        {Step::kLine, "00011 EnableUser()", {}, {}, {"00011 &", "00011 %"}},
        {Step::kTime, "", {1.0, 0, 0}, {}, {}},
        {Step::kReadout,
         "",
         {121.90310, 35.30002, 12.44018},
         {},
         {"E0010 # X(121.90310), Y(35.30002), Z(12.44018)"}},
        {Step::kHit,
         "",
         {120.41203, 35.00912, 3.00121},
         {-0.01234, 0.00871, -0.99989},
         {"E0000 # PtMeas(X(120.41203), Y(35.00912), Z(3.00121), IJK(0.01234, -0.00871, "
          "0.99989), ER(3.00000))"}},
        {Step::kHit,
         "",
         {180.77310, 36.52004, 2.99874},
         {0.00520, -0.01330, -0.99990},
         {"E0000 # PtMeas(X(180.77310), Y(36.52004), Z(2.99874), IJK(-0.00520, 0.01330, "
          "0.99990), ER(3.00000))"}},
        {Step::kHit,
         "",
         {150.20118, 80.14472, 3.00210},
         {-0.00210, -0.00070, -1.0},
         {"E0000 # PtMeas(X(150.20118), Y(80.14472), Z(3.00210), IJK(0.00210, 0.00070, "
          "1.00000), ER(3.00000))"}},
        {Step::kShortPress, "", {}, {}, {"E0000 # KeyPress(\"Done\")"}},
        {Step::kLine, "00012 PtMeas(X(150), Y(40), Z(0), IJK(0, 0, 1))", {}, {}, {"00012 &"}},
        {Step::kTime, "", {2.0, 0, 0}, {}, {}},
        {Step::kReadout,
         "",
         {151.00411, 41.50102, 20.33018},
         {},
         {"E0010 # X(151.00411), Y(41.50102), Z(20.33018)"}},
        {Step::kHit,
         "",
         {150.01022, 39.99310, 3.00200},
         down,
         {"00012 # X(150.01022), Y(39.99310), Z(3.00200), IJK(0.00000, 0.00000, 1.00000), "
          "ER(3.00000)",
          "00012 %"}},
        {Step::kLine,
         "00013 IsUserEnabled()",
         {},
         {},
         {"00013 &", "00013 # IsUserEnabled(0)", "00013 %"}},
        {Step::kLine, "00014 GoTo(X(150), Y(40), Z(50))", {}, {}, {"00014 &", "00014 %"}},
        {Step::kLine,
         "00015 GoTo(X(5000), Y(0), Z(0))",
         {},
         {},
         {"00015 &", Err("00015", "3", "1008", "GoTo", "Target position out of machine volume"),
          "00015 %"}},
        {Step::kLine,
         "00016 Get(X(), Y(), Z())",
         {},
         {},
         {"00016 &", Err("00016", "2", "0514", "Get", "Use ClearAllErrors to continue"),
          "00016 %"}},
        {Step::kLine,
         "E0017 GetErrStatusE()",
         {},
         {},
         {"E0017 &", "E0017 # ErrStatus(1)", "E0017 %"}},
        {Step::kLine, "00018 ClearAllErrors()", {}, {}, {"00018 &", "00018 %"}},
        {Step::kTime, "", {3.0, 0, 0}, {}, {}},
        {Step::kReadout,
         "",
         {150.40017, 40.21113, 49.87240},
         {},
         {"E0010 # X(150.40017), Y(40.21113), Z(49.87240)"}},
        // Answered from the latest readout: no request waits in the driver.
        {Step::kLine,
         "00019 Get(X(), Y(), Z())",
         {},
         {},
         {"00019 &", "00019 # X(150.40017), Y(40.21113), Z(49.87240)", "00019 %"}},
        {Step::kLine, "00020 StopDaemon(E0010)", {}, {}, {"00020 &", "00020 %"}},
        {Step::kLine, "00021 EndSession()", {}, {}, {"00021 &", "00021 %"}},
    };
    // Lines are compared after each step rather than at the end, so a line that comes one step
    // early or late is caught even when the overall order would be right.
    for (const Step& step : steps) {
        Lines got;
        switch (step.kind) {
            case Step::kLine:
                got = Send(step.line);
                break;
            case Step::kReadout:
                engine_.Readout(step.point);
                got = Take();
                break;
            case Step::kHit:
                engine_.HitTaken(step.point, step.travel);
                got = Take();
                break;
            case Step::kShortPress:
                engine_.KeyPressed(ippd::Engine::Key::kShort);
                got = Take();
                break;
            case Step::kPosition:
                engine_.PositionRead(step.point);
                got = Take();
                break;
            case Step::kTime:
                // Moves the clock without calling the engine. A report that has become due can
                // only appear with a later step; in this table that is the readout that follows.
                now_ = step.point.x;
                break;
        }
        EXPECT_EQ(got, step.expected) << step.line;
    }
    // The PtMeas waited for a hit at the nominal point, approached downwards.
    ASSERT_TRUE(machine_.awaitedNominal);
    EXPECT_DOUBLE_EQ(machine_.awaitedNominal->x, 150.0);
    EXPECT_DOUBLE_EQ(machine_.awaitedApproach->z, -1.0);
}

// One line inside a fresh session, and every line it must get back.
struct LineCase {
    // Held without its CR LF, which the test appends. One case contains a lone CR inside the line:
    // it must not end the line and is answered as an illegal character.
    std::string line;
    Lines expected;
};

// Printed as the line sent, not as raw bytes.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << testing::PrintToString(c.line);
}

// Each parameter gets a new fixture and with it a new engine, machine and clock. No case inherits
// an error state, a daemon or a used tag from another, which is why nearly all of them can use the
// tag 00002.
class EngineLineTest : public EngineTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(EngineLineTest, LineInASessionGetsItsAnswer) {
    Start();
    EXPECT_EQ(SendBytes(GetParam().line + "\r\n"), GetParam().expected) << GetParam().line;
}

// A command that was accepted and then fails is still acknowledged and completed, with the error
// between the two. A line whose tag is itself unusable gets neither, only one error under E0000,
// and those cases use Err directly.
Lines Failed(const std::string& tag, const char* sev, const char* code, const char* f3,
             const char* text) {
    return {tag + " &", Err(tag, sev, code, f3, text), tag + " %"};
}

// Each string in data is one line of the answer. Several items joined by commas in one string are
// expected on a single line, while separate strings become separate lines, and without data only
// the & and % lines are expected.
Lines Done(const std::string& tag, Lines data = {}) {
    Lines lines{tag + " &"};
    for (const std::string& d : data) lines.push_back(tag + " # " + d);
    lines.push_back(tag + " %");
    return lines;
}

const char* const kIllegal = "Illegal tag";
const char* const kArgs = "Incorrect arguments";
const char* const kBadArg = "Bad argument";
const char* const kBadProp = "Bad property";
const char* const kUnsupported = "Unsupported command";

// A malformed tag is answered under E0000, but a well-formed one on the wrong kind of command
// keeps its own tag, as 05402 does with AbortE. The tag is five characters followed by a space:
// 012345 has a digit in sixth place and gets 0002 instead of 0001. Spaces are allowed around
// parentheses, commas and whole arguments, yet not inside a number (2.1 E2), inside a name (Tool.
// Name) or doubled after the tag. A number of 17 digits is a bad argument.
INSTANTIATE_TEST_SUITE_P(
    TagsAndGrammar, EngineLineTest,
    ::testing::ValuesIn(std::vector<LineCase>{
        {"A2345 GoTo(X(3.1))", {Err("E0000", "2", "0001", "GoTo", kIllegal)}},
        {"00000 GoTo(X(2.1))", {Err("E0000", "2", "0001", "GoTo", kIllegal)}},
        {"E0000 AbortE()", {Err("E0000", "2", "0001", "AbortE", kIllegal)}},
        {"20 Home()", {Err("E0000", "2", "0001", "Home", kIllegal)}},
        {"012345 GoTo(X(3.1))", {Err("E0000", "2", "0002", "GoTo", "No space at pos. 6")}},
        {"05402 AbortE()", Failed("05402", "2", "0001", "AbortE", kIllegal)},
        {"E5403 GoTo(X(0.1))", Failed("E5403", "2", "0001", "GoTo", kIllegal)},
        {"00002 GoTo(X(\x80))", Failed("00002", "3", "0007", "GoTo", "Illegal character")},
        {"00002 GoTo(X(\r1))", Failed("00002", "3", "0007", "GoTo", "Illegal character")},
        {"00002 GoTo ( X(1) , Y(2) )", Done("00002")},
        {"00002 GoTo(X( 1))", Done("00002")},
        {"00002 GoTo(X(1 ))", Done("00002")},
        {"00002 GoTo(X(1))  ", Done("00002")},
        {"00002 GoTo(X(2.1 E2))", Failed("00002", "3", "0502", "GoTo", kArgs)},
        {"00002  Home()", Failed("00002", "3", "0502", "Home", kArgs)},
        {"00002 GetProp(Tool. Name())", Failed("00002", "3", "0502", "GetProp", kArgs)},
        {"00002 StartSession", Failed("00002", "3", "0502", "StartSession", kArgs)},
        {"00002 GoTo(X(0.1))2", Failed("00002", "3", "0507", "GoTo", "Illegal command")},
        {"00002 ChangeTool(\"\")", Failed("00002", "3", "0509", "ChangeTool", kBadArg)},
        {"00002 ChangeTool(\"hello)", Failed("00002", "3", "0509", "ChangeTool", kBadArg)},
        {"00002 GoTo(X(12345678901234567))", Failed("00002", "3", "0509", "GoTo", kBadArg)},
        {"00002 home()", Failed("00002", "3", "0501", "home", kUnsupported)},
        {"00002 XX.Foo(1)", Failed("00002", "3", "0501", "XX.Foo", kUnsupported)},
        {"00002 EnumToolCollection()",
         Failed("00002", "3", "0501", "EnumToolCollection", kUnsupported)},
        {"00010 X()", Failed("00010", "3", "0508", "X", "Bad context")},
        {"00010 Tool.Name()", Failed("00010", "3", "0508", "Tool.Name", "Bad context")},
        {"00002 GoTo(X(1), X(2))", Failed("00002", "3", "0502", "GoTo", kArgs)},
        {"00002 Get()", Failed("00002", "3", "0502", "Get", kArgs)},
        {"00002 OnPtMeasReport()", Failed("00002", "3", "0502", "OnPtMeasReport", kArgs)},
        {"00002 PtMeas(IJK(0,0,1))", Failed("00002", "3", "0502", "PtMeas", kArgs)},
        {"00002 StartSession()", Failed("00002", "3", "0008", "StartSession", "Protocol error")},
    }));

// The codes separate kinds of mistake. A wrong count or a repeated item gives 0502, a value of the
// wrong kind 0509, a known item in the wrong place 0508, and an unknown property 0510. So Get(X(),
// X()) gives 0502, Get(Q()) 0509 and Get(IJK()) 0508. Tools differ by command too: BaseTool can be
// found but not changed to, and UnDefTool is known but gives 1503 where BaseTool gives 1502. When
// adding a command, cover each kind of mistake it can meet.
INSTANTIATE_TEST_SUITE_P(
    Commands, EngineLineTest,
    ::testing::ValuesIn(std::vector<LineCase>{
        {"00002 GetDMEVersion()", Done("00002", {"DMEVersion(\"1.4\")"})},
        {"00002 GetMachineClass()", Done("00002", {"GetMachineClass(\"CartCMM\")"})},
        {"00002 Get(IJK())", Failed("00002", "3", "0508", "Get", "Bad context")},
        {"00002 Get(ER())", Failed("00002", "3", "0509", "Get", kBadArg)},
        {"00002 Get(Q())", Failed("00002", "3", "0509", "Get", kBadArg)},
        {"00002 Get(X(), X())", Failed("00002", "3", "0502", "Get", kArgs)},
        {"00002 GoTo(X())", Failed("00002", "3", "0509", "GoTo", kBadArg)},
        {"00002 GoTo(X(1), IJK(0, 0, 1))", Failed("00002", "3", "0508", "GoTo", "Bad context")},
        {"00002 GoTo(X(1), R(3))", Failed("00002", "3", "0506", "GoTo", "Argument not supported")},
        {"00002 GoTo(X(5000))",
         Failed("00002", "3", "1008", "GoTo", "Target position out of machine volume")},
        {"00002 PtMeas(X(1), IJK(0, 0, 0))",
         Failed("00002", "2", "1010", "PtMeas", "Vector has no norm")},
        {"00002 OnPtMeasReport(X(), X())", Failed("00002", "3", "0502", "OnPtMeasReport", kArgs)},
        {"00002 OnPtMeasReport(X(), IJKAct())",
         Failed("00002", "3", "0510", "OnPtMeasReport", kBadProp)},
        {"00002 OnPtMeasReport(LMN())", Failed("00002", "3", "0510", "OnPtMeasReport", kBadProp)},
        {"00002 OnPtMeasReport(Q(), R(), Tool.A(), Tool.B(), Tool.C(), ER())", Done("00002")},
        {"E0002 OnMoveReportE(Time(0.09), X())",
         Failed("E0002", "3", "0510", "OnMoveReportE", kBadProp)},
        {"E0002 OnMoveReportE(Dis(0), X())",
         Failed("E0002", "3", "0510", "OnMoveReportE", kBadProp)},
        {"E0002 OnMoveReportE(Time(1), Time(2), X())",
         Failed("E0002", "3", "0502", "OnMoveReportE", kArgs)},
        {"00002 OnMoveReportE(Time(1), X())",
         Failed("00002", "2", "0001", "OnMoveReportE", kIllegal)},
        {"00002 StopDaemon(E1111)",
         Failed("00002", "2", "0513", "StopDaemon", "Daemon does not exist")},
        {"00002 StopDaemon(1)", Failed("00002", "3", "0509", "StopDaemon", kBadArg)},
        {"00002 StopAllDaemons()",
         Failed("00002", "1", "0512", "StopAllDaemons", "No daemons are active")},
        {"00002 SetProp(Tool.PtMeasPar.Speed.Max(3))",
         Failed("00002", "3", "0509", "SetProp", kBadArg)},
        {"00002 SetProp(Tool.GoToPar.Speed(\"3\"))",
         Failed("00002", "3", "0509", "SetProp", kBadArg)},
        {"00002 SetProp(Tool.Foo(1))", Failed("00002", "3", "0510", "SetProp", kBadProp)},
        {"00002 GetProp(XX.Foo())", Failed("00002", "3", "0510", "GetProp", kBadProp)},
        {"00002 GetProp(Tool.ScanPar())", Failed("00002", "3", "0510", "GetProp", kBadProp)},
        {"00002 GetProp(Tool.PtMeasPar.Speed(), Tool.PtMeasPar.Speed.Act())",
         Done("00002", {"Tool.PtMeasPar.Speed(5.00000), Tool.PtMeasPar.Speed.Act(5.00000)"})},
        {"00002 GetProp(PtMeasPar.Approach.Min(), Tool.Id(), Tool.AvrRadius())",
         Done("00002",
              {"PtMeasPar.Approach.Min(0.00000), Tool.Id(\"A1-0042\"), Tool.AvrRadius(3.00000)"})},
        {"00002 GetProp(Tool.CollisionVolume(), Tool.AlignmentVolume())",
         Done("00002", {"Tool.CollisionVolume(), Tool.AlignmentVolume(SPH, 0.00000, 0.00000, "
                        "0.00000, 0.00000)"})},
        {"00002 GetProp(Tool.Alignment())",
         Failed("00002", "3", "2000", "GetProp", "Tool not calibrated")},
        {"00002 GetProp(FoundTool.Name())",
         Failed("00002", "3", "1503", "GetProp", "Tool not defined")},
        {"E0002 GetPropE(Tool.Name())", Done("E0002", {"Tool.Name(\"Ball6mm\")"})},
        {"00002 EnumProp(Tool)", Failed("00002", "3", "0502", "EnumProp", kArgs)},
        {"00002 EnumProp(Tool())",
         Done("00002", {"\"GoToPar\", \"Property\"", "\"PtMeasPar\", \"Property\""})},
        {"00002 EnumProp(Tool.PtMeasPar())",
         Done("00002",
              {"\"Speed\", \"Number\"", "\"Accel\", \"Number\"", "\"Approach\", \"Number\"",
               "\"Search\", \"Number\"", "\"Retract\", \"Number\"", "\"Speed\", \"Property\"",
               "\"Accel\", \"Property\"", "\"Approach\", \"Property\"", "\"Search\", \"Property\"",
               "\"Retract\", \"Property\""})},
        {"00002 EnumProp(Tool.PtMeasPar.Speed())",
         Done("00002", {"\"Act\", \"Number\"", "\"Def\", \"Number\"", "\"Max\", \"Number\"",
                        "\"Min\", \"Number\""})},
        {"00002 EnumProp(Tool.PtMeasPar.Speed.Act())", Done("00002")},
        {"00002 ChangeTool(\"BaseTool\")",
         Failed("00002", "3", "1502", "ChangeTool", "Tool not found")},
        {"00002 ChangeTool(\"UnDefTool\")",
         Failed("00002", "3", "1503", "ChangeTool", "Tool not defined")},
        {"00002 ChangeTool(\"nope\")",
         Failed("00002", "3", "1502", "ChangeTool", "Tool not found")},
        {"00002 SetTool(\"nope\")", Failed("00002", "3", "1502", "SetTool", "Tool not found")},
        {"00002 FindTool(\"UnDefTool\")",
         Failed("00002", "3", "1503", "FindTool", "Tool not defined")},
        {"00002 FindTool(\"BaseTool\")", Done("00002")},
        {"00002 GetChangeToolAction(\"Ball6mm\")",
         Done("00002", {"ChangeToolAction(Switch, X(0.00000), Y(0.00000), Z(0.00000))"})},
        {"00002 SetCsyTransformation(PartCsy, 0, 0, 0, 180.1, 0, 0)",
         Failed("00002", "3", "1007", "SetCsyTransformation", "Theta out of range")},
        {"00002 SetCsyTransformation(PartCsy, 1, 2)",
         Failed("00002", "3", "0502", "SetCsyTransformation", kArgs)},
        {"00002 GetCsyTransformation(MachineCsy)",
         Failed("00002", "3", "0509", "GetCsyTransformation", kBadArg)},
        {"00002 GetCsyTransformation(PartCsy)",
         Done("00002", {"GetCsyTransformation(0.00000, 0.00000, 0.00000, 0.00000, 0.00000, "
                        "0.00000)"})},
        {"00002 SetCoordSystem(JogMoveCsy)",
         Failed("00002", "3", "0509", "SetCoordSystem", kBadArg)},
        {"00002 SetCoordSystem(FooCsy)", Failed("00002", "3", "0509", "SetCoordSystem", kBadArg)},
        {"00002 GetCoordSystem()", Done("00002", {"CoordSystem(MachineCsy)"})},
        {"00002 ScanOnCircle(Cen(1, 2, 3), Sta(1, 2, 3))",
         Failed("00002", "3", "0501", "ScanOnCircle", kUnsupported)},
        {"00002 ScanOnCurve(Closed(0), Format(X(), Y()), Data(1, 2))",
         Failed("00002", "3", "0501", "ScanOnCurve", kUnsupported)},
        {"00002 AlignTool(1, 2)", Failed("00002", "3", "0501", "AlignTool", kUnsupported)},
        {"00002 LockAxis(X())", Failed("00002", "3", "0501", "LockAxis", kUnsupported)},
        {"00002 ReQualify()", Failed("00002", "3", "0501", "ReQualify", kUnsupported)},
        {"00002 ScanOnLineHint(1, 2)", Done("00002")},
        {"00002 ScanUnknownDensity(Dis(1))", Done("00002")},
        {"00002 OnScanReport(X(), Q())", Done("00002")},
        {"00002 GetErrorInfo(0513)", Done("00002", {"\"Daemon does not exist\""})},
        {"00002 GetErrorInfo(0013)",
         Failed("00002", "1", "0504", "GetErrorInfo", "Argument out of range")},
        {"00002 GetErrorInfo(\"0513\")", Failed("00002", "3", "0509", "GetErrorInfo", kBadArg)},
        {"00002 Home()", Done("00002")},
        {"00002 IsHomed()", Done("00002", {"IsHomed(1)"})},
        {"00002 GetXtdErrStatus()", Done("00002", {"IsHomed(1)", "IsUserEnabled(0)"})},
        {"E0002 GetErrStatusE()", Done("E0002", {"ErrStatus(0)"})},
    }));

// Numbers beyond a double's range, or beyond what an answer can carry in
// the grammar's 16 digits, are refused instead of read as 0 or infinity.
const char* const kOutOfVolume = "Target position out of machine volume";
const char* const kOutOfRange = "Argument out of range";
// An overflowing number gets the code that suits the argument it stands in: 1E999 is 1008 as a
// target, 1007 as the first angle, 0509 as an origin, and for a property only a warning, 0504 with
// severity 1. Underflow is no error, so 1E-999 is accepted. Origins are limited to 1000000000
// inclusive; 1000000001 is refused.
INSTANTIATE_TEST_SUITE_P(
    NumbersAtTheEdges, EngineLineTest,
    ::testing::ValuesIn(std::vector<LineCase>{
        {"00002 GoTo(X(1E999), Y(0), Z(0))", Failed("00002", "3", "1008", "GoTo", kOutOfVolume)},
        {"00002 GoTo(X(-1E999))", Failed("00002", "3", "1008", "GoTo", kOutOfVolume)},
        {"00002 PtMeas(X(1E999), Y(0), Z(0))",
         Failed("00002", "3", "1008", "PtMeas", kOutOfVolume)},
        {"00002 PtMeas(X(0), Y(0), Z(0), IJK(1E999, 0, 0))",
         Failed("00002", "3", "0509", "PtMeas", kBadArg)},
        {"00002 GoTo(X(1E-999))", Done("00002")},
        {"00002 SetCsyTransformation(PartCsy, 1E999, 0, 0, 0, 0, 0)",
         Failed("00002", "3", "0509", "SetCsyTransformation", kBadArg)},
        {"00002 SetCsyTransformation(PartCsy, 1.7E308, 0, 0, 0, 0, 0)",
         Failed("00002", "3", "0509", "SetCsyTransformation", kBadArg)},
        {"00002 SetCsyTransformation(PartCsy, 0, 0, 1000000001, 0, 0, 0)",
         Failed("00002", "3", "0509", "SetCsyTransformation", kBadArg)},
        {"00002 SetCsyTransformation(PartCsy, 0, 0, 1000000000, 0, 0, 0)", Done("00002")},
        {"00002 SetCsyTransformation(PartCsy, 0, 0, 0, 1E999, 0, 0)",
         Failed("00002", "3", "1007", "SetCsyTransformation", "Theta out of range")},
        {"00002 SetCsyTransformation(PartCsy, 0, 0, 0, 0, 0, -1E999)",
         Failed("00002", "3", "0509", "SetCsyTransformation", kBadArg)},
        {"00002 GetErrorInfo(1E999)", Failed("00002", "1", "0504", "GetErrorInfo", kOutOfRange)},
        {"E0002 OnMoveReportE(Time(1E999), X())",
         Failed("E0002", "3", "0509", "OnMoveReportE", kBadArg)},
        {"E0002 OnMoveReportE(Dis(1E999), X())",
         Failed("E0002", "3", "0509", "OnMoveReportE", kBadArg)},
        {"00002 SetProp(Tool.GoToPar.Speed(1E999))",
         Failed("00002", "1", "0504", "SetProp", kOutOfRange)},
    }));

TEST_F(EngineTest, HugeSpeedClampsToItsMaxAndHugeDirectionsNormalise) {
    Start();
    // An out-of-range property is a warning: the value is clamped and stored, and the next command
    // still runs. 1E999 ends at the maximum of 500, and -1E999 at the minimum of 0.1.
    Send("00002 SetProp(Tool.GoToPar.Speed(1E999), Tool.PtMeasPar.Speed(-1E999))");
    EXPECT_EQ(Send("00003 GetProp(Tool.GoToPar.Speed(), Tool.PtMeasPar.Speed())"),
              Done("00003", {"Tool.GoToPar.Speed(500.00000), Tool.PtMeasPar.Speed(0.10000)"}));
    // Puts IJK before X to show that answers follow the order of the request rather than a fixed
    // one.
    Send("00004 OnPtMeasReport(IJK(), X())");
    // A plain length would square 1E300, overflow to infinity and divide the direction down to
    // zeros. The three equal parts must instead give 1/sqrt(3), about 0.57735, each.
    EXPECT_EQ(Send("00005 PtMeas(X(0), Y(0), Z(0), IJK(1E300, 1E300, 1E300))"), Lines{"00005 &"});
    // The operator is sent in along the direction, not along a zero vector.
    ASSERT_TRUE(machine_.awaitedApproach);
    EXPECT_NEAR(machine_.awaitedApproach->z, -1.0 / std::sqrt(3.0), 1e-12);
    // The hit travels straight down, yet the answer carries the direction from the command: an IJK
    // given with PtMeas takes precedence over the measured one.
    engine_.HitTaken({0.0, 0.0, 3.0}, {0.0, 0.0, -1.0});
    EXPECT_EQ(Take(), (Lines{"00005 # IJK(0.57735, 0.57735, 0.57735), X(0.00000)", "00005 %"}));
}

TEST_F(EngineTest, WithoutAVolumeTargetsStayWithinWhatAnAnswerCanCarry) {
    ippd::EngineOptions options;
    // Zero lifts the machine volume. Targets near 1000000000 then pass, where the default options
    // refuse X(5000), while 1E300 still fails with the same error 1008.
    options.volumeRadius = 0.0;
    Lines out;
    ippd::Engine engine(
        machine_, [&](std::string_view line) { out.emplace_back(line); }, [] { return 0.0; },
        options);
    // Does the work of Send for the local engine. The fixture's framer_ can be shared because each
    // line sent ends in CR LF, so no partial line stays behind. The lambda returns a copy of out,
    // and the next call may clear the original.
    auto send = [&](const std::string& line) {
        out.clear();
        framer_.Feed(line + "\r\n", [&](const ippd::FramedLine& l) { engine.Receive(l); });
        return out;
    };
    send("00001 StartSession()");
    EXPECT_EQ(send("00002 GoTo(X(1E300))"), Failed("00002", "3", "1008", "GoTo", kOutOfVolume));
    // Error 1008 has severity 3 and puts the session in its error state, so without this the next
    // GoTo would be refused with 0514.
    EXPECT_EQ(send("00003 ClearAllErrors()"), Done("00003"));
    EXPECT_EQ(send("00004 GoTo(X(999999999), Y(-1000000000))"), Done("00004"));
    // Every answer after the largest target and origins keeps to 16 digits.
    send("00005 SetCsyTransformation(PartCsy, 1E9, 1E9, 1E9, 0, 0, 0)");
    // This origin and the two beside it lie in one chain, so a reported position adds all three.
    // That makes the largest numbers an answer can be asked to carry.
    send("00006 SetCsyTransformation(MoveableMachineCsy, 1E9, 1E9, 1E9, 0, 0, 0)");
    send("00007 SetCsyTransformation(MultipleArmCsy, 1E9, 1E9, 1E9, 0, 0, 0)");
    send("00008 SetCoordSystem(PartCsy)");
    EXPECT_EQ(send("00009 GoTo(X(1E9), Y(-1E9), Z(1E9))"), Done("00009"));
    // The coordinates are those of the last GoTo, in the selected coordinate system, although the
    // machine has not reported a position yet.
    EXPECT_EQ(send("00010 GetChangeToolAction(\"Ball3mm\")"),
              Done("00010", {"ChangeToolAction(MoveMan, X(1000000000.00000), "
                             "Y(-1000000000.00000), Z(1000000000.00000))"}));
    EXPECT_EQ(send("00011 Get(X(), Y(), Z())"), Lines{"00011 &"});
    out.clear();
    // Machine X 1000 becomes 3 * 1E9 + 1000 = 3000001000, and Y -1000 becomes 2999999000. Ten
    // integer digits and five decimals make fifteen, one below the limit, so neither loses a
    // decimal.
    engine.PositionRead({1000.0, -1000.0, 500.0});
    EXPECT_EQ(out, (Lines{"00011 # X(3000001000.00000), Y(2999999000.00000), "
                          "Z(3000000500.00000)",
                          "00011 %"}));
}

// A stored position holds only for the tip it was taken with, so a tool change discards it. Get
// must then ask the machine and stay open until PositionRead, rather than answer from the old
// readout.
TEST_F(EngineTest, GetAfterAToolChangeWaitsForAPositionWithTheNewTip) {
    Start();
    Send("00002 ChangeTool(\"NoTool\")");
    engine_.Readout({1.0, 2.0, 3.0});
    // Changing to a probe needs the operator: the command stays open after its & until a short key
    // press confirms the change.
    EXPECT_EQ(Send("00003 ChangeTool(\"Ball6mm\")"), Lines{"00003 &"});
    engine_.KeyPressed(ippd::Engine::Key::kShort);
    EXPECT_EQ(Take(), Lines{"00003 %"});
    // GoTo completes at once but supplies no measured position. The Get that follows must still
    // wait and not echo the target.
    EXPECT_EQ(Send("00004 GoTo(X(10), Y(20), Z(30))"), Done("00004"));
    // The readout before the change was taken with the flange's tip.
    EXPECT_EQ(Send("00005 Get(X(), Y(), Z())"), Lines{"00005 &"});
    // Exactly one request. The count is still 1 after the second Get, which proves that Get was
    // answered from the readout without asking the machine again.
    EXPECT_EQ(machine_.positionRequests, 1);
    engine_.PositionRead({10.0, 20.0, 30.0});
    EXPECT_EQ(Take(), (Lines{"00005 # X(10.00000), Y(20.00000), Z(30.00000)", "00005 %"}));
    // From then on readouts answer at once.
    engine_.Readout({11.0, 20.0, 30.0});
    EXPECT_EQ(Send("00006 Get(X())"), Done("00006", {"X(11.00000)"}));
    EXPECT_EQ(machine_.positionRequests, 1);
}

TEST_F(EngineTest, CaptureWhileAGetIsAnsweredIsAManualHit) {
    Start();
    Send("00002 EnableUser()");
    engine_.Readout({1.0, 2.0, 3.0});
    EXPECT_EQ(Send("00003 Get(X())"), Done("00003", {"X(1.00000)"}));
    // No position request was left in the driver to swallow the capture.
    EXPECT_EQ(machine_.positionRequests, 0);
    // No command is waiting and the user is enabled, so the hit becomes an event under E0000. No
    // OnPtMeasReport was sent, hence the default format of X, Y and Z without a direction.
    engine_.HitTaken({1.0, 2.0, 3.0}, {0.0, 0.0, -1.0});
    EXPECT_EQ(Take(), Lines{"E0000 # PtMeas(X(1.00000), Y(2.00000), Z(3.00000))"});
}

TEST_F(EngineTest, TimeReportsKeepTheirPeriodWhateverTheTicks) {
    Start();
    engine_.Readout({1.0, 2.0, 3.0});
    Send("E0010 OnMoveReportE(Time(0.1), X())");
    Take();
    // A coarse timer whose ticks come a little early: 19.9 ms apart.
    int reports = 0;
    // The time is computed from the index instead of summed, so rounding errors do not build up
    // over some 250 ticks.
    for (int i = 1; now_ < 5.0; ++i) {
        now_ = i * 0.0199;
        engine_.Tick();
        reports += static_cast<int>(Take().size());
    }
    // Five seconds at 0.1 s should give about 50 reports. Five ticks make only 99.5 ms, so a
    // period restarted at each report would wait for the sixth tick at 119.4 ms and yield about
    // 42. The due time has to advance by the period, not from the late tick.
    EXPECT_GE(reports, 48);
    EXPECT_LE(reports, 52);
}

TEST_F(EngineTest, EnumAllPropListsEveryDescendantDepthFirst) {
    Start();
    const Lines lines = Send("00002 EnumAllProp(Tool())");
    // Each parameter yields six lines: one as a number, one as a property, and Act, Def, Max and
    // Min. GoToPar has two parameters and gives 1 + 12 = 13 lines, PtMeasPar has five and gives 1
    // + 30 = 31. Together they make 44, so PtMeasPar starts at index 14. A new parameter shifts
    // these indices by six.
    ASSERT_EQ(lines.size(), 46u);  // & + 44 + %
    EXPECT_EQ(lines[1], "00002 # \"GoToPar\", \"Property\"");
    EXPECT_EQ(lines[2], "00002 # \"GoToPar.Speed\", \"Number\"");
    EXPECT_EQ(lines[3], "00002 # \"GoToPar.Speed\", \"Property\"");
    EXPECT_EQ(lines[4], "00002 # \"GoToPar.Speed.Act\", \"Number\"");
    EXPECT_EQ(lines[7], "00002 # \"GoToPar.Speed.Min\", \"Number\"");
    EXPECT_EQ(lines[8], "00002 # \"GoToPar.Accel\", \"Number\"");
    EXPECT_EQ(lines[14], "00002 # \"PtMeasPar\", \"Property\"");
    EXPECT_EQ(lines[44], "00002 # \"PtMeasPar.Retract.Min\", \"Number\"");
}

TEST_F(EngineTest, OutsideASessionOnlyStartAndEndSessionAreAccepted) {
    // Refused as an illegal command although its grammar is right, because no session is open. The
    // fast tag of the next line makes no difference.
    EXPECT_EQ(Send("00002 Get(X())"), Failed("00002", "3", "0507", "Get", "Illegal command"));
    EXPECT_EQ(Send("E0003 GetErrStatusE()"),
              Failed("E0003", "3", "0507", "GetErrStatusE", "Illegal command"));
    // Ending a session that is not open still succeeds; other tests rely on this when they clean
    // up.
    EXPECT_EQ(Send("00004 EndSession()"), Done("00004"));
    // The errors before the session do not stop it from starting.
    EXPECT_EQ(Send("00005 StartSession()"), Done("00005"));
    EXPECT_EQ(Send("E0006 GetErrStatusE()"), Done("E0006", {"ErrStatus(0)"}));
}

TEST_F(EngineTest, StartSessionInsideASessionLeavesItOpen) {
    Start();
    EXPECT_EQ(Send("00002 StartSession()"),
              Failed("00002", "3", "0008", "StartSession", "Protocol error"));
    // The protocol error has severity 3 and leaves the open session in its error state. Only after
    // this can IsHomed show that the session itself survived.
    EXPECT_EQ(Send("00003 ClearAllErrors()"), Done("00003"));
    EXPECT_EQ(Send("00004 IsHomed()"), Done("00004", {"IsHomed(1)"}));
}

TEST_F(EngineTest, ReusingALiveTagIsRefusedAndTheCommandDoesNotRun) {
    Start();
    // The command is complete after its %, but the daemon it started goes on reporting under
    // E0003. That keeps the tag in use until the daemon stops.
    EXPECT_EQ(Send("E0003 OnMoveReportE(Time(1), X())"), Done("E0003"));
    EXPECT_EQ(Send("00002 PtMeas(X(1), Y(2), Z(3))"), Lines{"00002 &"});
    // The refusal goes out under E0000 and without an & line, because a line tagged 00002 would
    // look like part of the PtMeas that is still open.
    EXPECT_EQ(Send("00002 GoTo(X(1))"), Lines{Err("E0000", "2", "0001", "GoTo", kIllegal)});
    EXPECT_TRUE(machine_.moves.empty());
    EXPECT_EQ(Send("E0003 GetErrStatusE()"),
              Lines{Err("E0000", "2", "0001", "GetErrStatusE", kIllegal)});
    // Once the transaction ends its tag is free again.
    engine_.HitTaken({1.0, 2.0, 3.0}, {0.0, 0.0, -1.0});
    EXPECT_EQ(Take().back(), "00002 %");
    // Both refusals have severity 2 and set the error state. The running PtMeas could still
    // finish, but IsHomed would be refused without this.
    EXPECT_EQ(Send("00005 ClearAllErrors()"), Done("00005"));
    EXPECT_EQ(Send("00002 IsHomed()"), Done("00002", {"IsHomed(1)"}));
}

// Commands with a plain tag run one after another, while those with an E tag are handled apart
// from that queue. The waiting PtMeas therefore holds back Get but neither of the E commands, and
// the & of the Get only says that it was accepted.
TEST_F(EngineTest, QueuedCommandWaitsForThePtMeasWhileFastOnesAnswerAtOnce) {
    Start();
    EXPECT_EQ(Send("00002 PtMeas(X(10), Y(0), Z(0), IJK(0, 0, 1))"), Lines{"00002 &"});
    EXPECT_EQ(Send("00003 Get(X())"), Lines{"00003 &"});
    EXPECT_EQ(Send("E0004 GetErrStatusE()"), Done("E0004", {"ErrStatus(0)"}));
    EXPECT_EQ(Send("E0005 GetPropE(Tool.PtMeasPar.Approach())"),
              Done("E0005", {"Tool.PtMeasPar.Approach(2.00000)"}));
    // The queued Get has not started yet, so it must not have asked the machine for a position
    // while PtMeas still owns the next hit.
    EXPECT_EQ(machine_.positionRequests, 0);
    engine_.HitTaken({10.0, 0.0, 3.0}, {0.0, 0.0, -1.0});
    // The hit is where the probe is: it answers the Get too.
    EXPECT_EQ(Take(), (Lines{"00002 # X(10.00000), Y(0.00000), Z(3.00000)", "00002 %",
                             "00003 # X(10.00000)", "00003 %"}));
    EXPECT_EQ(machine_.positionRequests, 0);
}

TEST_F(EngineTest, ErrorStateRefusesAllButTheRecoveryCommands) {
    Start();
    // The name is case-sensitive, so this is an unsupported command. Its severity of 3 sets the
    // error state the rest of the test works in.
    Send("00002 home()");
    const char* refused[] = {"Get(X())",          "GoTo(X(1))",
                             "PtMeas(X(1))",      "SetProp(Tool.PtMeasPar.Speed(1))",
                             "StopDaemon(E0001)", "EnableUser()"};
    int tag = 10;
    for (const char* command : refused) {
        // Tags need five characters. Three zeros suit the two-digit counter, which runs from 10 to
        // 15 here; counting from below 10 or beyond 99 would give malformed tags and the wrong
        // error.
        const std::string t = "000" + std::to_string(tag++);
        const std::string name = std::string(command).substr(0, std::string(command).find('('));
        EXPECT_EQ(Send(t + " " + command),
                  Failed(t, "2", "0514", name.c_str(), "Use ClearAllErrors to continue"));
    }
    EXPECT_EQ(Send("E0030 GetPropE(Tool.Name())"),
              Failed("E0030", "2", "0514", "GetPropE", "Use ClearAllErrors to continue"));
    EXPECT_EQ(Send("E0031 GetErrStatusE()"), Done("E0031", {"ErrStatus(1)"}));
    // The stored errors come back without changing the state again.
    const Lines xtd = Send("00032 GetXtdErrStatus()");
    // Twelve lines are the &, two states, eight stored errors and the %. The eight are the one
    // from home(), six from the refused commands and one from GetPropE. Refusals are stored as
    // well, so another entry in the list above raises this count.
    ASSERT_EQ(xtd.size(), 12u);
    EXPECT_EQ(xtd[1], "00032 # IsHomed(1)");
    EXPECT_EQ(xtd[2], "00032 # IsUserEnabled(1)");  // an error re-enables the user
    // A stored error comes back under the tag of the command that asks, 00032, but keeps the name
    // of the method that failed.
    EXPECT_EQ(xtd[3], Err("00032", "3", "0501", "home", kUnsupported));
    EXPECT_EQ(Send("00033 ClearAllErrors()"), Done("00033"));
    EXPECT_EQ(Send("E0034 GetErrStatusE()"), Done("E0034", {"ErrStatus(0)"}));
    EXPECT_EQ(Send("00035 Get(X())"), Lines{"00035 &"});
    // One request, made by the last Get alone: the Get refused during the error state must not
    // have reached the machine.
    EXPECT_EQ(machine_.positionRequests, 1);
}

// Severity 1 does not set the error state, unlike 2 and above. Both commands here draw a warning,
// and the first still takes effect: 500 is clamped to the maximum of 50, which GetProp then
// reports.
TEST_F(EngineTest, WarningsLeaveTheNextCommandUnaffected) {
    Start();
    Send("00002 SetProp(Tool.PtMeasPar.Search(500))");
    Send("00003 StopAllDaemons()");
    EXPECT_EQ(Send("00004 GetProp(Tool.PtMeasPar.Search())"),
              Done("00004", {"Tool.PtMeasPar.Search(50.00000)"}));
    EXPECT_EQ(Send("E0005 GetErrStatusE()"), Done("E0005", {"ErrStatus(0)"}));
}

TEST_F(EngineTest, AbortEndsTheWaitingPtMeasAndTheQueueInOrder) {
    Start();
    Send("E0009 OnMoveReportE(Time(1), X())");
    EXPECT_EQ(Send("00051 PtMeas(X(10), Y(0), Z(0), IJK(0, 0, 1))"), Lines{"00051 &"});
    EXPECT_EQ(Send("00052 Get(X())"), Lines{"00052 &"});
    const char* aborted = "Transaction aborted (Use ClearAllErrors To Continue)";
    // AbortE is acknowledged first and completed last. In between, the running command and then
    // the queued one end with their own error and %, oldest first. When the client sees the % of
    // AbortE, no earlier command is still open.
    EXPECT_EQ(Send("E0053 AbortE()"),
              (Lines{"E0053 &", Err("00051", "2", "0006", "PtMeas", aborted), "00051 %",
                     Err("00052", "2", "0006", "Get", aborted), "00052 %", "E0053 %"}));
    // Only the PtMeas had a wait in the machine to cancel. The Get was still queued and had asked
    // for nothing.
    EXPECT_EQ(machine_.cancels, 1);
    // Nothing more for the commands it ended (the hit is the operator's
    // own now: the error handed the arm back).
    engine_.HitTaken({10.0, 0.0, 3.0}, {0.0, 0.0, -1.0});
    engine_.PositionRead({10.0, 0.0, 3.0});
    for (const std::string& line : Take()) EXPECT_EQ(line.substr(0, 5), "E0000") << line;
    EXPECT_EQ(Send("00054 Get(X())"),
              Failed("00054", "2", "0514", "Get", "Use ClearAllErrors to continue"));
    EXPECT_EQ(Send("00055 ClearAllErrors()"), Done("00055"));
    // The operator's hit after the abort is where the probe is now.
    EXPECT_EQ(Send("00056 Get(X())"), Done("00056", {"X(10.00000)"}));
    // The daemon lived through it all.
    now_ = 5.0;
    // Neither AbortE nor ClearAllErrors stops a daemon. Five seconds are well past Time(1), so
    // E0009 reports with this readout.
    engine_.Readout({1.0, 2.0, 3.0});
    EXPECT_EQ(Take(), Lines{"E0009 # X(1.00000)"});
}

TEST_F(EngineTest, ErrorAbortsCommandsQueuedBehindAWaitInFifoOrder) {
    Start();
    Send("00002 PtMeas(X(10), Y(0), Z(0))");
    Send("00003 IsHomed()");
    Send("00004 IsUserEnabled()");
    // A fast-queue error while the PtMeas waits.
    EXPECT_EQ(Send("E0005 GoTo(X(1))"), Failed("E0005", "2", "0001", "GoTo", kIllegal));
    engine_.HitTaken({10.0, 0.0, 3.0}, {0.0, 0.0, -1.0});
    const char* aborted = "Transaction aborted (Use ClearAllErrors To Continue)";
    // What counts is when a command arrived. The PtMeas, already running, delivers its result.
    // Commands accepted before the error but not yet started end with 0006, and those sent
    // afterwards get 0514.
    EXPECT_EQ(Take(), (Lines{"00002 # X(10.00000), Y(0.00000), Z(3.00000)", "00002 %",
                             Err("00003", "2", "0006", "IsHomed", aborted), "00003 %",
                             Err("00004", "2", "0006", "IsUserEnabled", aborted), "00004 %"}));
    // Later commands get 0514.
    EXPECT_EQ(Send("00006 IsHomed()"),
              Failed("00006", "2", "0514", "IsHomed", "Use ClearAllErrors to continue"));
}

// All cases run on one engine, so each round also shows that a session with the same daemon tag
// can start again after the previous one was stopped.
TEST_F(EngineTest, DaemonStopsWithItsCommandAndSendsNothingAfter) {
    struct Case {
        const char* stop;
        Lines answer;
    };
    const Case cases[] = {
        {"00020 StopDaemon(E0010)", Done("00020")},
        {"00020 StopAllDaemons()", Done("00020")},
        {"00020 EndSession()", Done("00020")},
    };
    for (const Case& c : cases) {
        Start();
        // Only the completion at index 1 is checked, because a first report may follow it once a
        // readout is known, as it does in the worked session.
        ASSERT_EQ(Send("E0010 OnMoveReportE(Dis(1), X())")[1], "E0010 %");
        EXPECT_EQ(Send(c.stop), c.answer);
        now_ += 10.0;
        engine_.Readout({100.0, 0.0, 0.0});
        engine_.Tick();
        EXPECT_EQ(Take(), Lines{}) << c.stop;
        // Closes the session so that Start can succeed in the next round. After the third case it
        // is already closed, and EndSession then completes all the same.
        Send("00021 EndSession()");
    }
}

TEST_F(EngineTest, DaemonReportsAtItsTimeAndDistanceAtMostTenTimesASecond) {
    Start();
    Send("E0010 OnMoveReportE(Time(0.5), Dis(1), X())");
    // Moves of more than 1 mm every 10 ms: only one report per 0.1 s.
    int reports = 0;
    // Each step moves 2 mm, so Dis(1) is exceeded a hundred times within one second. The limit of
    // one report per 0.1 s cuts that to about ten, and the bounds leave room for one more or less
    // at the ends.
    for (int i = 1; i <= 100; ++i) {
        now_ = i * 0.01;
        engine_.Readout({2.0 * i, 0.0, 0.0});
        engine_.Tick();
        reports += static_cast<int>(Take().size());
    }
    EXPECT_GE(reports, 9);
    EXPECT_LE(reports, 11);
    // Standing still: one report per Time (once the one held back is out).
    now_ = 1.05;
    engine_.Tick();
    Take();
    reports = 0;
    // Two seconds of ticks without a readout leave only Time(0.5) to cause reports: 2 / 0.5 = 4.
    for (int i = 1; i <= 200; ++i) {
        now_ = 1.05 + i * 0.01;
        engine_.Tick();
        reports += static_cast<int>(Take().size());
    }
    EXPECT_EQ(reports, 4);
    // Small moves below Dis, within Time: nothing.
    now_ = 3.05;
    // The last position was X 200, so this is a move of 0.5 mm, below Dis(1). The last timed
    // report came at about 3.05 s, so Time is not due either.
    engine_.Readout({200.5, 0.0, 0.0});
    EXPECT_EQ(Take(), Lines{});
}

TEST_F(EngineTest, ToolChangeAndCsyChangeEachCauseOneReport) {
    Start();
    engine_.Readout({2.0, 3.0, 4.0});
    // With a period of 100 s no timed report falls within the test. The lines seen below can only
    // come from the changes themselves.
    Send("E0010 OnMoveReportE(Time(100), X(), Y(), Z())");
    now_ = 1.0;
    // PartCsy is not selected yet, so its transformation does not alter the reported position and
    // the daemon stays silent.
    EXPECT_EQ(Send("00002 SetCsyTransformation(PartCsy, 5, 6, 7, 0, 0, 0)"), Done("00002"));
    // Selecting the frame adds the origin: 2 + 5 = 7, 3 + 6 = 9 and 4 + 7 = 11. The report comes
    // before the %, so a client that sees the completion already has the new coordinates. The
    // clock moves a full second between the changes, which keeps the rate limit of the daemons out
    // of the way.
    EXPECT_EQ(Send("00003 SetCoordSystem(PartCsy)"),
              (Lines{"00003 &", "E0010 # X(7.00000), Y(9.00000), Z(11.00000)", "00003 %"}));
    now_ = 2.0;
    EXPECT_EQ(Send("00004 ChangeTool(\"NoTool\")"),
              (Lines{"00004 &", "E0010 # X(7.00000), Y(9.00000), Z(11.00000)", "00004 %"}));
    // A change of the active frame's transformation moves the probe too.
    now_ = 3.0;
    // The new transformation replaces the old one, so the origin 5, 6, 7 is gone. Turning by 180
    // degrees about X leaves X at 2 and reverses the signs of Y and Z.
    EXPECT_EQ(Send("00005 SetCsyTransformation(PartCsy, 0, 0, 0, 180, 0, 0)"),
              (Lines{"00005 &", "E0010 # X(2.00000), Y(-3.00000), Z(-4.00000)", "00005 %"}));
}

TEST_F(EngineTest, CsyCheckValuesComeBackThroughGet) {
    struct Case {
        const char* transformation;
        const char* expected;
    };
    // The probe is always at 2, 3, 4. In the third case the 90 degree turn about X sends Z to Y
    // and -Y to Z, and the origin then adds 1 to X: 3, 4, -3. In the last case 450 and -270
    // degrees both reduce to 90. With the first angle at zero the two turns add up to 180 about Z,
    // so the answer equals that of the second case.
    const Case cases[] = {
        {"0, 0, 0, 180, 0, 0", "X(2.00000), Y(-3.00000), Z(-4.00000)"},
        {"0, 0, 0, 0, 180, 0", "X(-2.00000), Y(-3.00000), Z(4.00000)"},
        {"1, 0, 0, 90, 0, 0", "X(3.00000), Y(4.00000), Z(-3.00000)"},
        {"5, 6, 7, 0, 0, 0", "X(7.00000), Y(9.00000), Z(11.00000)"},
        {"0, 0, 0, 0, 450, -270", "X(-2.00000), Y(-3.00000), Z(4.00000)"},
    };
    for (const Case& c : cases) {
        Start();
        Send(std::string("00002 SetCsyTransformation(PartCsy, ") + c.transformation + ")");
        Send("00003 SetCoordSystem(PartCsy)");
        // Get has to ask the machine in each round: no Readout is given in this test, and the
        // PositionRead of the round before does not answer it.
        EXPECT_EQ(Send("00004 Get(X(), Y(), Z())"), Lines{"00004 &"});
        engine_.PositionRead({2.0, 3.0, 4.0});
        EXPECT_EQ(Take(), (Lines{std::string("00004 # ") + c.expected, "00004 %"}))
            << c.transformation;
        // The selected coordinate system outlives a session, so it is put back to MachineCsy
        // before the next round starts.
        Send("00005 SetCoordSystem(MachineCsy)");
        Send("00006 EndSession()");
    }
}

// The way back from the frame to the machine subtracts the origin: 7 - 5 = 2, 9 - 6 = 3, 11 - 7 =
// 4. A mistake in direction here would send the arm to the wrong place while Get still looked
// right.
TEST_F(EngineTest, GoToTargetsAndPtMeasNominalsGoToTheMachineInMachineCoordinates) {
    Start();
    Send("00002 SetCsyTransformation(PartCsy, 5, 6, 7, 0, 0, 0)");
    Send("00003 SetCoordSystem(PartCsy)");
    EXPECT_EQ(Send("00004 GoTo(X(7), Y(9), Z(11))"), Done("00004"));
    ASSERT_EQ(machine_.moves.size(), 1u);
    EXPECT_DOUBLE_EQ(machine_.moves[0].x, 2.0);
    EXPECT_DOUBLE_EQ(machine_.moves[0].z, 4.0);
    // The direction need not have unit length. (0, 0, 2) is normalised and then reversed, so the
    // machine receives an approach of exactly (0, 0, -1).
    Send("00005 PtMeas(X(7), Y(9), Z(11), IJK(0, 0, 2))");
    EXPECT_DOUBLE_EQ(machine_.awaitedNominal->y, 3.0);
    EXPECT_DOUBLE_EQ(machine_.awaitedApproach->z, -1.0);
}

TEST_F(EngineTest, GoToAndPtMeasLeaveTheUserDisabled) {
    Start();
    Send("00002 EnableUser()");
    Send("00003 GoTo(X(1))");
    EXPECT_EQ(Send("00004 IsUserEnabled()"), Done("00004", {"IsUserEnabled(0)"}));
    // GoTo has switched the user off, so the user is enabled again; otherwise the second check
    // would pass without PtMeas having done anything.
    Send("00005 EnableUser()");
    Send("00006 PtMeas(X(1))");
    engine_.HitTaken({1.0, 0.0, 0.0}, {0.0, 0.0, -1.0});
    Take();
    EXPECT_EQ(Send("00007 IsUserEnabled()"), Done("00007", {"IsUserEnabled(0)"}));
}

TEST_F(EngineTest, PtMeasReportsInTheFormatWithTheMeasuredNormalWithoutIjk) {
    Start();
    Send("00002 OnPtMeasReport(ER(), IJK(), Z(), Q())");
    Send("00003 PtMeas(X(10), Y(0), Z(0))");
    // The travel has length 5, so reversed and normalised it becomes (0, 0.6, 0.8). Without an IJK
    // in the command this measured direction is the one reported. The fields follow the order in
    // which OnPtMeasReport named them, ER is the tip radius of Ball6mm, and Q is written without
    // decimals.
    engine_.HitTaken({10.0, 0.0, 3.0}, {0.0, -3.0, -4.0});
    EXPECT_EQ(Take(), (Lines{"00003 # ER(3.00000), IJK(0.00000, 0.60000, 0.80000), Z(3.00000), "
                             "Q(0)",
                             "00003 %"}));
}

TEST_F(EngineTest, PtMeasNeedsAProbeThatMeasures) {
    Start();
    Send("00002 SetTool(\"NoTool\")");
    EXPECT_EQ(Send("00003 PtMeas(X(1))"),
              Failed("00003", "3", "0507", "PtMeas", "Illegal command"));
    // The first attempt only meets the error state left by the PtMeas. The same command is sent
    // again after the clear to see its own error: NoTool has no measuring parameters.
    EXPECT_EQ(Send("00004 GetProp(Tool.PtMeasPar.Speed())"),
              Failed("00004", "2", "0514", "GetProp", "Use ClearAllErrors to continue"));
    Send("00005 ClearAllErrors()");
    EXPECT_EQ(Send("00006 GetProp(Tool.PtMeasPar.Speed())"),
              Failed("00006", "3", "0507", "GetProp", "Illegal command"));
    // A suitable probe is not enough. With Ball3mm selected below, PtMeas is still refused because
    // the machine is not homed.
    machine_.homed = false;
    Send("00007 ClearAllErrors()");
    Send("00008 SetTool(\"Ball3mm\")");
    EXPECT_EQ(Send("00009 PtMeas(X(1))"),
              Failed("00009", "3", "0507", "PtMeas", "Illegal command"));
}

// A long press is the operator's way of giving up on a point. It ends the waiting command with an
// error and cancels the wait in the machine, so that a later hit is not taken as its answer.
TEST_F(EngineTest, LongPressDuringAPtMeasEndsItWithSurfaceNotFound) {
    Start();
    Send("00002 PtMeas(X(1))");
    engine_.KeyPressed(ippd::Engine::Key::kLong);
    EXPECT_EQ(Take(), (Lines{Err("00002", "2", "1006", "PtMeas", "Surface not found"), "00002 %"}));
    EXPECT_EQ(machine_.cancels, 1);
}

TEST_F(EngineTest, HitsAndKeysAreEventsOnlyWhileTheUserIsEnabled) {
    Start();
    engine_.HitTaken({1.0, 2.0, 3.0}, {0.0, 0.0, -1.0});
    engine_.KeyPressed(ippd::Engine::Key::kShort);
    EXPECT_EQ(Take(), Lines{});
    Send("00002 EnableUser()");
    engine_.HitTaken({1.0, 2.0, 3.0}, {0.0, 0.0, -1.0});
    engine_.KeyPressed(ippd::Engine::Key::kShort);
    engine_.KeyPressed(ippd::Engine::Key::kLong);
    // With no command waiting, a short press is reported as Done and a long one as Del. During a
    // PtMeas the same long press ends the command instead.
    EXPECT_EQ(Take(), (Lines{"E0000 # PtMeas(X(1.00000), Y(2.00000), Z(3.00000))",
                             "E0000 # KeyPress(\"Done\")", "E0000 # KeyPress(\"Del\")"}));
    Send("00003 DisableUser()");
    // A hit dropped while disabled never answers a later PtMeas.
    engine_.HitTaken({1.0, 2.0, 3.0}, {0.0, 0.0, -1.0});
    // The & alone shows that the PtMeas is still waiting: the hit made while the user was disabled
    // was dropped, not stored.
    EXPECT_EQ(Send("00004 PtMeas(X(1))"), Lines{"00004 &"});
    // Outside a session nothing is sent at all.
    engine_.HitTaken({1.0, 2.0, 3.0}, {0.0, 0.0, -1.0});
    Take();
    // The open PtMeas would keep EndSession waiting in the queue behind it, so it is aborted
    // first.
    Send("E0005 AbortE()");
    Send("00006 EndSession()");
    Send("00007 EndSession()");
    // Even a fault stays silent when no session is open.
    engine_.Fault(503, "ArmLink");
    engine_.HitTaken({1.0, 2.0, 3.0}, {0.0, 0.0, -1.0});
    engine_.KeyPressed(ippd::Engine::Key::kShort);
    EXPECT_EQ(Take(), Lines{});
}

TEST_F(EngineTest, UnsolicitedFaultUsesTheRunningCommandsTag) {
    Start();
    // With no command running, the fault goes out under E0000 and names the source passed in as
    // its method.
    engine_.Fault(503, "ArmLink");
    EXPECT_EQ(Take(),
              Lines{Err("E0000", "9", "0503", "ArmLink", "Controller communications failure")});
    Send("00002 ClearAllErrors()");
    Send("00003 PtMeas(X(1))");
    // With a PtMeas running, the fault takes over that command's tag and name, ArmLink no longer
    // appears, and the % ends the command. A client waiting for 00003 is thus not left without an
    // answer.
    engine_.Fault(2503, "ArmLink");
    EXPECT_EQ(Take(),
              (Lines{Err("00003", "9", "2503", "PtMeas", "Scale read head failure"), "00003 %"}));
}

TEST_F(EngineTest, ArmThatDoesNotAnswerIsReportedAtStartAndAfterEachClear) {
    machine_.connected = false;
    const std::string failure =
        Err("E0000", "9", "0503", "ArmLink", "Controller communications failure");
    // Start is not used here because of the extra line. The command itself succeeds and the fault
    // follows its %, so the session is open, but already in the error state.
    EXPECT_EQ(Send("00001 StartSession()"), (Lines{"00001 &", "00001 %", failure}));
    EXPECT_EQ(Send("E0002 GetErrStatusE()"), Done("E0002", {"ErrStatus(1)"}));
    // Clearing checks the arm again. While it stays silent the fault is raised anew after the %,
    // so the error state cannot be cleared until the connection is back.
    EXPECT_EQ(Send("00003 ClearAllErrors()"), (Lines{"00003 &", "00003 %", failure}));
    machine_.connected = true;
    EXPECT_EQ(Send("00004 ClearAllErrors()"), Done("00004"));
    EXPECT_EQ(Send("E0005 GetErrStatusE()"), Done("E0005", {"ErrStatus(0)"}));
}

TEST_F(EngineTest, ToolChangeWaitsForTheOperatorAndResetsActValues) {
    Start();
    Send("00002 SetProp(Tool.PtMeasPar.Approach(7))");
    // The change is handed to the machine, which prompts for it through changeRequests, and the
    // tool becomes active only with the short key press.
    EXPECT_EQ(Send("00003 ChangeTool(\"Ball3mm\")"), Lines{"00003 &"});
    EXPECT_EQ(machine_.changeRequests, std::vector<std::string>{"Ball3mm"});
    engine_.KeyPressed(ippd::Engine::Key::kShort);
    EXPECT_EQ(Take(), Lines{"00003 %"});
    EXPECT_EQ(machine_.selected.back(), "Ball3mm");
    EXPECT_EQ(Send("00004 GetProp(Tool.Name(), Tool.AvrRadius())"),
              Done("00004", {"Tool.Name(\"Ball3mm\"), Tool.AvrRadius(1.50000)"}));
    // SetTool only declares which tool is mounted, so it completes without the operator. It also
    // resets the current values: the Approach of 7 set earlier on Ball6mm is back at its default
    // of 2.
    Send("00005 SetTool(\"Ball6mm\")");
    EXPECT_EQ(Send("00006 GetProp(Tool.PtMeasPar.Approach())"),
              Done("00006", {"Tool.PtMeasPar.Approach(2.00000)"}));
    // Asking for a tool other than the active one gives MoveMan; for Ball6mm while it is active,
    // the action is Switch.
    EXPECT_EQ(Send("00007 GetChangeToolAction(\"Ball3mm\")"),
              Done("00007", {"ChangeToolAction(MoveMan, X(0.00000), Y(0.00000), Z(0.00000))"}));
}

TEST_F(EngineTest, AbortDuringAToolChangeLeavesTheToolUndefined) {
    Start();
    Send("00002 ChangeTool(\"Ball3mm\")");
    // After an interrupted change it is unknown which tool is on the arm, so neither the old nor
    // the new one may be assumed.
    Send("E0003 AbortE()");
    Send("00004 ClearAllErrors()");
    EXPECT_EQ(Send("00005 GetProp(Tool.Name())"),
              Failed("00005", "3", "1503", "GetProp", "Tool not defined"));
    // The clear removes the error but does not bring back a tool. It is needed a second time
    // because the failed GetProp set the error state again, and Get would otherwise answer 0514
    // instead of 1503.
    Send("00006 ClearAllErrors()");
    EXPECT_EQ(Send("00007 Get(X())"), Failed("00007", "3", "1503", "Get", "Tool not defined"));
}

TEST_F(EngineTest, FindToolThatFailsLeavesFoundToolUndefined) {
    Start();
    Send("00002 FindTool(\"Ball3mm\")");
    EXPECT_EQ(
        Send("00003 GetProp(FoundTool.Name(), FoundTool.PtMeasPar.Search.Max())"),
        Done("00003", {"FoundTool.Name(\"Ball3mm\"), FoundTool.PtMeasPar.Search.Max(50.00000)"}));
    // A failed search also forgets the earlier result. FoundTool must not go on naming Ball3mm, or
    // a client that missed the error would read the properties of the wrong tool.
    EXPECT_EQ(Send("00004 FindTool(\"nope\")"),
              Failed("00004", "3", "1502", "FindTool", "Tool not found"));
    Send("00005 ClearAllErrors()");
    EXPECT_EQ(Send("00006 GetProp(FoundTool.Name())"),
              Failed("00006", "3", "1503", "GetProp", "Tool not defined"));
}

TEST_F(EngineTest, DisconnectDuringAPtMeasLeavesNothingForTheNextSession) {
    Start();
    Send("00002 SetTool(\"Ball3mm\")");
    Send("00003 SetCoordSystem(PartCsy)");
    Send("E0004 OnMoveReportE(Dis(1), X())");
    Send("00005 PtMeas(X(1))");
    Send("00006 Get(X())");
    // Drops what belongs to the client: both open commands, the daemon and the session. What
    // describes the machine, the tool and the selected coordinate system, is kept for the next
    // client.
    engine_.Disconnected();
    EXPECT_EQ(machine_.cancels, 1);
    engine_.HitTaken({1.0, 0.0, 0.0}, {0.0, 0.0, -1.0});
    engine_.Readout({50.0, 0.0, 0.0});
    engine_.Connected();
    EXPECT_EQ(Take(), Lines{});
    Start();
    // The probe has moved 40 mm since the last readout, far beyond Dis(1), so a daemon left over
    // from the old session would report here.
    engine_.Readout({90.0, 0.0, 0.0});
    EXPECT_EQ(Take(), Lines{});
    EXPECT_EQ(Send("00007 GetProp(Tool.Name())"), Done("00007", {"Tool.Name(\"Ball3mm\")"}));
    EXPECT_EQ(Send("00008 GetCoordSystem()"), Done("00008", {"CoordSystem(PartCsy)"}));
    // Uses the tag of the PtMeas that was lost, which shows that the tags of the old session are
    // free again.
    EXPECT_EQ(Send("00005 IsHomed()"), Done("00005", {"IsHomed(1)"}));
}

TEST_F(EngineTest, FullQueueStopsAcceptingUntilItDrains) {
    Start();
    Send("00002 PtMeas(X(1))");
    // The waiting PtMeas holds the queue, so these commands pile up until the engine stops
    // accepting.
    for (int i = 0; engine_.CanAccept(); ++i) {
        // Stops a runaway loop and also guards the tag below: from 10000 on the index has five
        // digits, and 4 minus its length would wrap around to a huge size. An index of 7 gives the
        // tag 10007.
        ASSERT_LT(i, 10000);
        Send("1" + std::string(4 - std::to_string(i).size(), '0') + std::to_string(i) +
             " IsHomed()");
    }
    // Ending the PtMeas lets the queue run. The commands behind it need no machine event, so they
    // all finish within this call.
    engine_.HitTaken({1.0, 0.0, 0.0}, {0.0, 0.0, -1.0});
    Take();
    EXPECT_TRUE(engine_.CanAccept());
}

TEST_F(EngineTest, StatePersistsAcrossEnginesThroughItsText) {
    Start();
    Send("00002 SetTool(\"Ball3mm\")");
    Send("00003 SetProp(Tool.PtMeasPar.Approach(7.25))");
    // The angles are deliberately outside a full turn. They are stored reduced, 370 as 10 and -10
    // as 350, so the second engine must show the reduced values.
    Send("00004 SetCsyTransformation(PartCsy, 1.5, -2, 3, 45, 370, -10)");
    Send("00005 SetCoordSystem(PartCsy)");
    const std::string saved = ippd::SaveState(engine_);

    ippd_test::FakeMachine machine;
    Lines out;
    // A second engine with its own machine and sink, so what it knows can only have come from the
    // saved text.
    ippd::Engine restarted(
        machine, [&](std::string_view l) { out.emplace_back(l); }, [] { return 0.0; });
    ASSERT_TRUE(restarted.LoadState(saved));
    EXPECT_EQ(restarted.ActiveTool().name, "Ball3mm");
    EXPECT_EQ(restarted.SelectedCsy(), ippd::Csy::kPart);
    const ippd::Transformation& t = restarted.Chain().Of(ippd::Csy::kPart);
    EXPECT_DOUBLE_EQ(t.origin.x, 1.5);
    EXPECT_DOUBLE_EQ(t.psi, 10.0);
    EXPECT_DOUBLE_EQ(t.phi, 350.0);
    EXPECT_DOUBLE_EQ(restarted.ActiveTool().Of(ippd::Param::kApproach).act, 7.25);
    // A text that does not read changes nothing and says where it stopped.
    struct Refused {
        const char* text;
        const char* why;
    };
    const Refused refused[] = {
        {"csy JogMoveCsy\n", "line 1: no coordinate system to select named \"JogMoveCsy\""},
        {"# kept\n\ntransform PartCsy 1 2 3 200 0 0\n", "line 3: values out of range"},
        {"transform PartCsy 0 0 nan 0 0 0\n", "line 1: \"nan\" is no number"},
        {"transform PartCsy 0 0 2e9 0 0 0\n", "line 1: values out of range"},
        {"act Ball3mm PtMeasPar.Speed -inf\n", "line 1: \"-inf\" is no number"},
        {"act Ball3mm PtMeasPar.Speed 0.01\n", "line 1: \"0.01\" is out of range"},
        {"act Ball3mm PtMeasPar.Sped 1\n", "line 1: no parameter \"PtMeasPar.Sped\""},
        {"act Ball9mm PtMeasPar.Speed 1\n", "line 1: no tool \"Ball9mm\""},
        {"tool BaseTool\n", "line 1: no tool \"BaseTool\""},
        {"tool Ball3mm\ntool Ball6mm\n", "line 2: \"tool\" a second time"},
        {"act Ball3mm PtMeasPar.Speed 1\nact Ball3mm PtMeasPar.Speed 2\n",
         "line 2: \"act Ball3mm PtMeasPar.Speed\" a second time"},
        {"tool Ball3mm extra\n", "line 1: tool takes one name"},
        {"speed 3\n", "line 1: \"speed\" is no kind of line"},
        {"", "no line to read"},
        {"# only a comment\n", "no line to read"},
    };
    for (const Refused& r : refused) {
        std::string why;
        EXPECT_FALSE(restarted.LoadState(r.text, &why)) << r.text;
        EXPECT_EQ(why, r.why) << r.text;
    }
    EXPECT_EQ(restarted.SelectedCsy(), ippd::Csy::kPart);
    // Compares the whole state after all the refusals. Some texts begin with a valid line, such as
    // a Speed of 1 for Ball3mm before its duplicate, so LoadState must not apply a line until the
    // entire text has been read without error.
    EXPECT_EQ(ippd::SaveState(restarted), saved);
}

}  // namespace
