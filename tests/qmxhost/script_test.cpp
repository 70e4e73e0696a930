// Reading host scripts.

#include "outside/qmxhost/script.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qmxhost {
namespace {

// Parses a line that must be valid, under the fixed line number 7. If no command comes out, a
// default one is returned, so the caller's comparisons fail instead of reading an empty optional.
ScriptCommand ParseOk(const std::string& text) {
    std::optional<ScriptCommand> command;
    std::string error;
    EXPECT_TRUE(ParseScriptLine(text, 7, command, error)) << text << ": " << error;
    return command.value_or(ScriptCommand());
}

// Returns the message for a line that must be refused, and checks that no command was left behind
// with it.
std::string ParseError(const std::string& text) {
    std::optional<ScriptCommand> command;
    std::string error;
    EXPECT_FALSE(ParseScriptLine(text, 7, command, error)) << text;
    EXPECT_FALSE(command.has_value());
    return error;
}

// A keyword from a fixed choice goes to word, a free name to names, so "none" is a word after
// nominal but a name after move_relative, where it stands in the place of a call-back. Numbers may
// be hexadecimal or have an exponent: 0x09 gives 9 and 3e1 gives 30. A trailing comment, outer
// blanks and the carriage return of a Windows line end are dropped.
TEST(ScriptLine, ReadsVerbKeywordNamesAndNumbers) {
    const struct {
        const char* text;
        const char* verb;
        const char* word;
        std::vector<std::string> names;
        std::vector<double> numbers;
    } cases[] = {
        {"initialize", "initialize", "", {}, {}},
        {"  read_position cb1 tip1  ", "read_position", "", {"cb1", "tip1"}, {}},
        {"manual_hit cb2", "manual_hit", "", {"cb2"}, {}},
        {"move_absolute 1 -2.5 3e1 .5", "move_absolute", "", {}, {1, -2.5, 30, 0.5}},
        {"move_relative none tip2 1 2 3 4", "move_relative", "", {"none", "tip2"}, {1, 2, 3, 4}},
        {"arm 0x09 1 2 3 # command button", "arm", "", {}, {9, 1, 2, 3}},
        {"units inch", "units", "inch", {}, {}},
        {"nominal sphere 100 50 -200 12.7", "nominal", "sphere", {}, {100, 50, -200, 12.7}},
        {"nominal none", "nominal", "none", {}, {}},
        {"rotary_table 1 2 3 90", "rotary_table", "", {}, {1, 2, 3, 90}},
        {"rotary_table none", "rotary_table", "none", {}, {}},
        {"feature cb1 604 1 612 0", "feature", "", {"cb1"}, {604, 1, 612, 0}},
        {"feature cb1", "feature", "", {"cb1"}, {}},
        {"arm_session ../sessions/a.session 2", "arm_session", "", {"../sessions/a.session"}, {2}},
        {"expect init-complete 1", "expect", "", {"init-complete"}, {1}},
        {"fit plane\r", "fit", "plane", {}, {}},
    };
    for (const auto& c : cases) {
        const ScriptCommand command = ParseOk(c.text);
        EXPECT_EQ(command.line, 7) << c.text;
        EXPECT_EQ(command.verb, c.verb) << c.text;
        EXPECT_EQ(command.word, c.word) << c.text;
        EXPECT_EQ(command.names, c.names) << c.text;
        EXPECT_EQ(command.numbers, c.numbers) << c.text;
    }
}

// Such lines succeed without a command. A caller therefore has to look at the optional as well as
// the result, and must not take an empty one for an error.
TEST(ScriptLine, BlankAndCommentLinesGiveNoCommand) {
    for (const char* text : {"", "   \t", "# a comment", "   # indented"}) {
        std::optional<ScriptCommand> command;
        std::string error;
        EXPECT_TRUE(ParseScriptLine(text, 1, command, error)) << text;
        EXPECT_FALSE(command.has_value()) << text;
        EXPECT_TRUE(error.empty());
    }
}

// What starts like a number but does not read as one, such as "4e", is reported as a bad number;
// "x" is reported as an unexpected word. "1e999" is well formed but overflows a double.
TEST(ScriptLine, BadLinesSayWhatIsWrongWithTheLineNumber) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"frobnicate", "line 7: unknown command 'frobnicate'"},
        {"move_absolute 1 2", "line 7: move_absolute takes 0 or 4 numbers, got 2"},
        {"move_absolute 1 2 x", "line 7: unexpected 'x' after move_absolute"},
        {"move_absolute 1 2 3 4e", "line 7: '4e' is not a finite number"},
        {"move_absolute 1 2 3 1e999", "line 7: '1e999' is not a finite number"},
        {"read_position cb1 tip1 tip2", "line 7: unexpected 'tip2' after read_position"},
        {"initialize now", "line 7: unexpected 'now' after initialize"},
        {"units furlong", "line 7: 'furlong' is not a choice of units"},
        {"units", "line 7: units needs a keyword"},
        {"nominal sphere 1 2 3", "line 7: nominal sphere takes 4 numbers, got 3"},
        {"nominal plane 1 2 3 0 0 1 5", "line 7: nominal plane takes 6 numbers, got 7"},
        {"rotary_table 1 2", "line 7: rotary_table takes 'none' or 4 numbers"},
        {"feature cb1 604", "line 7: feature takes pairs of numbers"},
        {"tip 1 2 3", "line 7: tip needs a name"},
        {"wait", "line 7: wait takes 1 numbers, got 0"},
        {"wait -5", "line 7: wait needs 0 ms or more"},
        {"arm 1 2", "line 7: arm takes 4, 7 or 14 numbers, got 2"},
        {"expect fit", "line 7: 'fit' is not an event of the journal (hit, readout, command"},
        {"expect Hit 2", "line 7: 'Hit' is not an event of the journal"},
    };
    for (const auto& c : cases) {
        // Only the beginning is compared, so the expected text may stop early, as it does within
        // the list of events for "expect fit".
        const std::string error = ParseError(c.text);
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << " gave: " << error;
    }
}

TEST(Script, StopsAtTheFirstBadLineAndNamesIt) {
    std::istringstream in("# header\ninitialize\n\nwait 100\nmove_absolute 1\nclose\n");
    const ScriptParse parsed = ParseScript(in);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error.rfind("line 5: ", 0), 0u) << parsed.error;
    EXPECT_TRUE(parsed.commands.empty());  // nothing of a bad script runs
}

TEST(Script, KeepsCommandsInOrderWithTheirLines) {
    std::istringstream in("initialize\r\n# wait a bit\nwait 250\r\nclose\n");
    const ScriptParse parsed = ParseScript(in);
    // Stops the test here on failure, since the checks below index into commands.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_EQ(parsed.commands.size(), 3u);
    EXPECT_EQ(parsed.commands[0].verb, "initialize");
    EXPECT_EQ(parsed.commands[1].line, 3);
    EXPECT_EQ(parsed.commands[1].numbers, std::vector<double>{250});
    EXPECT_EQ(parsed.commands[2].line, 4);
}

}  // namespace
}  // namespace qmxhost
