// Host scripts: read as qmxhost --script reads them, then walked command by
// command; each command written back as a line of its own must read as the
// same command.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "outside/qmxhost/script.h"

namespace {

// The C library's shortest exact text of a double; the harness runs in the
// "C" locale.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string Line(const qmxhost::ScriptCommand& command) {
    std::string line = command.verb;
    if (!command.word.empty()) line += " " + command.word;
    for (const std::string& name : command.names) line += " " + name;
    for (double value : command.numbers) line += " " + Number(value);
    return line;
}

bool Same(const qmxhost::ScriptCommand& a, const qmxhost::ScriptCommand& b) {
    return a.line == b.line && a.verb == b.verb && a.word == b.word && a.names == b.names &&
           a.numbers == b.numbers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in{std::string(kovra_fuzz::Bytes(data, size))};
    const qmxhost::ScriptParse parsed = qmxhost::ParseScript(in);
    KOVRA_FUZZ_CHECK(parsed.ok == parsed.error.empty());
    KOVRA_FUZZ_CHECK(parsed.ok || parsed.commands.empty());
    int lastLine = 0;
    for (const qmxhost::ScriptCommand& command : parsed.commands) {
        KOVRA_FUZZ_CHECK(command.line > lastLine);
        lastLine = command.line;
        std::optional<qmxhost::ScriptCommand> again;
        std::string error;
        KOVRA_FUZZ_CHECK(qmxhost::ParseScriptLine(Line(command), command.line, again, error));
        KOVRA_FUZZ_CHECK(again.has_value());
        KOVRA_FUZZ_CHECK(Same(*again, command));
    }
    return 0;
}
