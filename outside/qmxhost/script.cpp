// Reading script lines into commands.

#include "outside/qmxhost/script.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "outside/qmxhost/journal.h"
#include "platform/numbers.h"

namespace qmxhost {
namespace {

// How the arguments after the verb are read.
struct CommandSpec {
    const char* verb;
    // Keywords allowed as the first argument; empty: none taken.
    std::vector<std::string> words;
    // Names stand between the keyword and the numbers. Fewer than minNames is an error; a name
    // beyond maxNames is left for the number loop, which refuses it.
    int minNames;
    int maxNames;
    // The numbers of numeric arguments allowed; empty: any even number.
    std::vector<int> counts;
    const char* usage;
};

// The one table behind both the parser and the help text. It is built on the first call and lives
// until the process ends, so the pointers FindSpec hands out stay valid.
const std::vector<CommandSpec>& Specs() {
    static const std::vector<CommandSpec> specs = {
        // Driver lifecycle.
        {"initialize", {}, 0, 0, {0}, "initialize"},
        {"close", {}, 0, 0, {0}, "close"},
        {"add_entries", {}, 0, 0, {0}, "add_entries"},
        {"get_version", {}, 0, 0, {0}, "get_version"},
        {"setup", {"ok", "cancel"}, 0, 0, {0}, "setup [ok|cancel]"},
        {"axis_mapping", {}, 0, 0, {0}, "axis_mapping"},
        // Driver commands: [CALLBACK [TIP]] then the numbers (all or none).
        {"read_position", {}, 0, 2, {0}, "read_position [CALLBACK [TIP]]"},
        {"manual_hit", {}, 0, 2, {0, 6}, "manual_hit [CALLBACK [TIP]] [ax ay az bx by bz]"},
        {"measure_point",
         {},
         0,
         2,
         {0, 11},
         "measure_point [CALLBACK [TIP]] [ax ay az bx by bz speed touchspeed prehit retract "
         "check]"},
        {"go_manual", {}, 0, 1, {0}, "go_manual [CALLBACK]"},
        {"stop_probe", {}, 0, 0, {0}, "stop_probe"},
        {"in_manual", {}, 0, 0, {0}, "in_manual"},
        {"read_ph9", {}, 0, 1, {0}, "read_ph9 [CALLBACK]"},
        {"begin_manual_scan",
         {},
         0,
         2,
         {0, 6},
         "begin_manual_scan [CALLBACK [TIP]] [ax ay az bx by bz]"},
        {"end_manual_scan", {}, 0, 0, {0}, "end_manual_scan"},
        {"move_absolute", {}, 0, 2, {0, 4}, "move_absolute [CALLBACK [TIP]] [x y z speed]"},
        {"move_relative", {}, 0, 2, {0, 4}, "move_relative [CALLBACK [TIP]] [x y z speed]"},
        {"move_ph9", {}, 0, 2, {0}, "move_ph9 [CALLBACK [TIP]]"},
        {"circular_move",
         {},
         0,
         2,
         {0, 8},
         "circular_move [CALLBACK [TIP]] [x y z cx cy cz large_arc speed]"},
        {"move_rotab", {}, 0, 2, {0, 3}, "move_rotab [CALLBACK [TIP]] [angle mode speed]"},
        {"change_tool",
         {},
         0,
         2,
         {0, 13},
         "change_tool [CALLBACK [TIP]] [ax ay az bx by bz cx cy cz tool d1 d2 speed]"},
        {"begin_dcc_scan", {}, 0, 2, {0}, "begin_dcc_scan [CALLBACK [TIP]]"},
        {"send_readouts", {}, 0, 0, {0, 7}, "send_readouts [x y z value i j k]"},
        {"handle_comm", {}, 0, 0, {0, 2}, "handle_comm [id value]"},
        {"calibrate_probe", {}, 0, 0, {0}, "calibrate_probe"},
        {"wait_end", {}, 0, 0, {0}, "wait_end"},
        // Host commands.
        {"wait", {}, 0, 0, {1}, "wait MILLISECONDS"},
        {"units", {"mm", "inch"}, 0, 0, {0}, "units mm|inch"},
        {"device", {}, 1, 1, {0}, "device NAME|none"},
        {"tip", {}, 1, 1, {3}, "tip NAME x y z"},
        {"callback", {}, 1, 1, {0}, "callback NAME"},
        {"options", {}, 1, 1, {1}, "options CALLBACK BITS"},
        {"feature", {}, 1, 1, {}, "feature CALLBACK [TYPE STATE]..."},
        {"trigger_flags", {}, 0, 0, {2}, "trigger_flags A B"},
        {"nominal",
         {"sphere", "plane", "none"},
         0,
         0,
         {0, 4, 6},
         "nominal sphere cx cy cz r | nominal plane px py pz nx ny nz | nominal none"},
        {"trigger_zone",
         {},
         0,
         0,
         {2, 4},
         "trigger_zone TOUCH_MM RANGE_MM [NEAREST_MS FARTHEST_MS]"},
        {"mouse", {}, 0, 0, {2}, "mouse EXIT SPEED"},
        {"rotary_table", {"none"}, 0, 0, {0, 4}, "rotary_table cx cy cz angle | rotary_table none"},
        {"arm", {}, 0, 0, {4, 7, 14}, "arm STATUS x y z [xe ye ze [a1 a2 a3 a4 a5 a6 a7]]"},
        {"arm_mode",
         {"queue", "replay", "disconnected"},
         0,
         0,
         {0},
         "arm_mode queue|replay|disconnected"},
        {"arm_session", {}, 1, 1, {0, 1, 2}, "arm_session FILE [SPEED [LOOP]]"},
        {"fit",
         {"point", "line", "plane", "circle", "sphere", "cylinder", "cone"},
         0,
         0,
         {0, 1},
         "fit point|line|plane|circle|sphere|cylinder|cone [BALL_RADIUS]"},
        {"qif", {}, 1, 1, {0}, "qif FILE"},
        {"csv", {}, 1, 1, {0}, "csv FILE"},
        {"expect", {}, 1, 1, {0, 1}, "expect EVENT [COUNT]"},
        {"quit", {}, 0, 0, {0}, "quit"},
    };
    return specs;
}

const CommandSpec* FindSpec(const std::string& verb) {
    for (const CommandSpec& spec : Specs()) {
        if (verb == spec.verb) return &spec;
    }
    return nullptr;
}

// A token is a number when it starts like one; anything else is a name.
bool LooksNumeric(const std::string& token) {
    // Tokens come from stream extraction and so have at least one character. The first one alone
    // decides: "-5" and ".5" count as numbers, but so does "3rd", which then fails in ReadNumber
    // instead of being taken as a name.
    const char c = token[0];
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Scripts write decimals with a point, whatever the user's locale.
bool ReadNumber(const std::string& token, double& value) {
    return platform::ReadWholeDouble(token, value) && std::isfinite(value);
}

// Joins the counts for an error message: {4, 7, 14} gives "4, 7 or 14", {0, 6} gives "0 or 6" and
// {1} just "1".
std::string CountsText(const std::vector<int>& counts) {
    std::string text;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i > 0) text += i + 1 == counts.size() ? " or " : ", ";
        text += std::to_string(counts[i]);
    }
    return text;
}

// The number count that nominal needs after its keyword.
int NominalCount(const std::string& word) {
    // "none" falls through to 0. The table's counts for nominal list 0, 4 and 6 without saying
    // which belongs to which keyword, so the parser asks here instead.
    return word == "sphere" ? 4 : word == "plane" ? 6 : 0;
}

}  // namespace

// Cuts the comment, splits at white space, then reads keyword, names and numbers in that fixed
// order, with next moving over the tokens. The count is checked last. The command is filled only
// when everything has passed, so after a failure it is empty.
bool ParseScriptLine(const std::string& text, int line, std::optional<ScriptCommand>& command,
                     std::string& error) {
    // A blank line returns true without a command; without the reset the caller could take an
    // earlier command for this line's.
    command.reset();
    std::string body = text;
    // There is no quoting: the first "#" ends the line even inside a name, so "csv a#1.csv" names
    // the file "a". For the same reason a name cannot hold a space.
    if (const auto hash = body.find('#'); hash != std::string::npos) body.erase(hash);
    std::istringstream in(body);
    std::vector<std::string> tokens;
    for (std::string token; in >> token;) tokens.push_back(token);
    if (tokens.empty()) return true;

    // Returns false in every case, so a branch can report and leave in one statement.
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(line) + ": " + why;
        return false;
    };
    const CommandSpec* spec = FindSpec(tokens[0]);
    if (spec == nullptr) return fail("unknown command '" + tokens[0] + "'");
    ScriptCommand parsed;
    parsed.line = line;
    parsed.verb = tokens[0];
    std::size_t next = 1;
    const std::string usage = std::string(" (usage: ") + spec->usage + ")";

    if (!spec->words.empty()) {
        // rotary_table: "none" or four numbers; setup: a button or none.
        const bool optional = parsed.verb == "rotary_table" || parsed.verb == "setup";
        // A first token that looks like a number means the keyword was left out. "rotary_table 0 0
        // 0 90" therefore goes on to the numbers with an empty word, while "units 5" fails for
        // want of a keyword.
        if (next < tokens.size() && !LooksNumeric(tokens[next])) {
            bool known = false;
            for (const std::string& word : spec->words) known = known || tokens[next] == word;
            if (!known)
                return fail("'" + tokens[next] + "' is not a choice of " + parsed.verb + usage);
            parsed.word = tokens[next++];
        } else if (!optional) {
            return fail(parsed.verb + " needs a keyword" + usage);
        }
    }
    // A file name may start like a number ("./a", "../b"): it is always a name.
    if ((parsed.verb == "arm_session" || parsed.verb == "qif" || parsed.verb == "csv") &&
        next < tokens.size())
        parsed.names.push_back(tokens[next++]);
    // Takes names until a number or the limit. In "manual_hit cb2 0 0 0 0 0 1" it takes cb2 and
    // stops at the first 0, leaving the tip to its default. The file commands already hold their
    // one name here, so nothing more is added.
    while (next < tokens.size() && static_cast<int>(parsed.names.size()) < spec->maxNames &&
           !LooksNumeric(tokens[next])) {
        parsed.names.push_back(tokens[next++]);
    }
    if (static_cast<int>(parsed.names.size()) < spec->minNames) {
        return fail(parsed.verb + " needs a name" + usage);
    }
    // Only numbers may follow now. In "go_manual cb1 tip1" the limit of one name leaves tip1 over,
    // and it is refused here.
    for (; next < tokens.size(); ++next) {
        double value = 0.0;
        if (!LooksNumeric(tokens[next])) {
            return fail("unexpected '" + tokens[next] + "' after " + parsed.verb + usage);
        }
        // The token must also give a finite value, as the runner later rounds many of these
        // numbers to integers.
        if (!ReadNumber(tokens[next], value)) {
            return fail("'" + tokens[next] + "' is not a finite number" + usage);
        }
        parsed.numbers.push_back(value);
    }

    const int count = static_cast<int>(parsed.numbers.size());
    if (parsed.verb == "nominal") {
        // Ties the count to the keyword: four numbers after "sphere" pass, four after "plane" do
        // not, although the table lists 4.
        if (count != NominalCount(parsed.word)) {
            return fail("nominal " + parsed.word + " takes " +
                        std::to_string(NominalCount(parsed.word)) + " numbers, got " +
                        std::to_string(count) + usage);
        }
    } else if (parsed.verb == "rotary_table") {
        // The bare verb is refused here too: its word is empty, so four numbers are wanted and it
        // has none.
        if (parsed.word == "none" ? count != 0 : count != 4) {
            return fail("rotary_table takes 'none' or 4 numbers" + usage);
        }
    } else if (spec->counts.empty()) {
        // Zero is even, so "feature cb1" without pairs passes and yields an empty chain.
        if (count % 2 != 0) return fail(parsed.verb + " takes pairs of numbers" + usage);
    } else {
        bool allowed = false;
        for (int c : spec->counts) allowed = allowed || c == count;
        if (!allowed) {
            return fail(parsed.verb + " takes " + CountsText(spec->counts) + " numbers, got " +
                        std::to_string(count) + usage);
        }
    }
    // Reading numbers[0] is in range because the count check above lets wait through with exactly
    // one number; fit may have none and so tests count first.
    if (parsed.verb == "wait" && parsed.numbers[0] < 0) return fail("wait needs 0 ms or more");
    if (parsed.verb == "fit" && count == 1 && parsed.numbers[0] < 0) {
        return fail("a ball radius is 0 or more");
    }
    if (parsed.verb == "expect") {
        // A name no line begins with would make a check that cannot hold.
        const std::vector<std::string> events = JournalEventNames();
        if (std::find(events.begin(), events.end(), parsed.names[0]) == events.end()) {
            std::string known;
            for (const std::string& name : events) known += (known.empty() ? "" : ", ") + name;
            return fail("'" + parsed.names[0] + "' is not an event of the journal (" + known + ")");
        }
    }
    command = std::move(parsed);
    return true;
}

// All or nothing: the first bad line drops the commands read before it, so that a caller never
// gets part of a script. Blank and comment lines produce no entry but are counted, which keeps the
// reported line numbers those of the file.
ScriptParse ParseScript(std::istream& in) {
    ScriptParse result;
    int line = 0;
    for (std::string text; std::getline(in, text);) {
        ++line;
        if (!text.empty() && text.back() == '\r') text.pop_back();  // Windows line ends
        std::optional<ScriptCommand> command;
        if (!ParseScriptLine(text, line, command, result.error)) {
            result.ok = false;
            result.commands.clear();
            return result;
        }
        if (command) result.commands.push_back(std::move(*command));
    }
    return result;
}

// One usage per line, in the order of the table, so a command added there appears in the help by
// itself.
std::string ScriptHelp() {
    std::string text;
    for (const CommandSpec& spec : Specs()) text += std::string("  ") + spec.usage + "\n";
    return text;
}

}  // namespace qmxhost
