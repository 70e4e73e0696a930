#pragma once
// The host program's script language: one command a line (README.md gives
// every command). This file reads lines into commands; script_runner.h
// carries them out.

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace qmxhost {

struct ScriptCommand {
    int line = 0;  // 1 for the first line of the script
    std::string verb;
    // A keyword the command takes first (units mm, fit sphere, nominal plane,
    // expect hit, arm_mode queue), or empty.
    std::string word;
    // Names: the call-back and tip of a driver command ("none" for null), the
    // name of a tip, call-back or device, or a file.
    std::vector<std::string> names;
    std::vector<double> numbers;
};

// Reads one line. Blank lines and comments (from "#" to the end) give no
// command and no error. False with error ("line N: ...") for a line that
// cannot be read.
bool ParseScriptLine(const std::string& text, int line, std::optional<ScriptCommand>& command,
                     std::string& error);

struct ScriptParse {
    bool ok = true;
    std::string error;  // the first bad line, "line N: ..."
    std::vector<ScriptCommand> commands;
};

// Reads a whole script; stops at the first bad line.
ScriptParse ParseScript(std::istream& in);

// The commands and their arguments, for --help.
std::string ScriptHelp();

}  // namespace qmxhost
