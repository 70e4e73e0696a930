/*
 * Checks the command-line helper by what it writes to each stream and the status it hands back.
 * Parse returns a status when the program should end at once, and an empty optional when it should
 * go on. ParseWithProbe sets up a fixed example program, parses the given arguments and collects
 * both streams in an Outcome for the help and error tests. The remaining tests build their own
 * line to reach the parsed values and Fail, or read a man page that must already exist in
 * KOVRA_MAN_DIR.
 */
#include "tools/common/command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
    std::optional<int> status;
    std::string out;
    std::string err;
};

// A program with an option that takes a value, a switch and an argument.
Outcome ParseWithProbe(const QStringList& arguments) {
    // The name given here is the one that messages and usage show; the path put first in the
    // arguments below must not appear.
    cli::CommandLine line(QStringLiteral("probe-tool"),
                          QStringLiteral("Probes a thing: the rest of the text.\n\nMore."));
    line.AddOption({QStringLiteral("depth"), QStringLiteral("How deep."), QStringLiteral("MM")});
    line.AddOption({QStringLiteral("quiet"), QStringLiteral("Says less.")});
    line.AddPositional(QStringLiteral("file"), QStringLiteral("The thing."));
    line.SetEnvironment({{QStringLiteral("PROBE_HOME"), QStringLiteral("Where things are.")}});
    line.SetExitStatuses({{QStringLiteral("3"), QStringLiteral("No thing.")}});
    std::ostringstream out;
    std::ostringstream err;
    QStringList all{QStringLiteral("/some/where/probe-tool")};
    all << arguments;
    const std::optional<int> status = line.Parse(all, out, err);
    return {status, out.str(), err.str()};
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputAndEndWithZero) {
    for (const QString& help : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const Outcome outcome = ParseWithProbe({help});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        // Named by its name, not by the path it was started as.
        EXPECT_EQ(outcome.out.rfind("Usage: probe-tool [options] file\n\nProbes a thing", 0), 0u)
            << outcome.out;
    }
    const Outcome version = ParseWithProbe({QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "probe-tool " KOVRA_VERSION "\n");
}

TEST(CommandLine, HelpHasTheSectionsOfTheManPageInOrder) {
    // No files are declared, so the help has to say "None of its own." Statuses 0 and 64 come from
    // the helper itself and are listed around the declared 3.
    const std::string help = ParseWithProbe({QStringLiteral("--help")}).out;
    std::size_t at = 0;
    for (const char* part : {"\nOptions:\n", "  --depth <MM>", "\nArguments:\n", "\nEnvironment:\n",
                             "  PROBE_HOME", "\nFiles:\n  None of its own.\n",
                             "\nExit status:\n  0   Success.\n  3   No thing.\n  64 "}) {
        // Each search starts where the last match began, so a section that comes too early is not
        // found. Starting at the beginning of the match, not its end, lets neighbouring parts
        // share a line feed.
        const std::size_t found = help.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << " not after offset " << at << " in\n"
                                            << help;
        at = found;
    }
}

TEST(CommandLine, BadCommandLinesGetTheProblemAndTheUsageOnStandardErrorAndStatus64) {
    struct Case {
        QStringList arguments;
        const char* problem;
    };
    const Case cases[] = {
        {{QStringLiteral("--deep")}, "probe-tool: Unknown option 'deep'.\n"},
        {{QStringLiteral("--depth")}, "probe-tool: Missing value after '--depth'.\n"},
        {{QStringLiteral("--quiet=yes")}, "probe-tool: Unexpected value after '--quiet'.\n"},
        // A bad option wins over --help, so that a script's typo is seen.
        {{QStringLiteral("--help"), QStringLiteral("-x")}, "probe-tool: Unknown option 'x'.\n"},
    };
    // Standard output must stay empty, so that a script reading it never takes an error for a
    // result.
    for (const Case& c : cases) {
        const Outcome outcome = ParseWithProbe(c.arguments);
        EXPECT_EQ(outcome.status, cli::kExitUsage) << c.problem;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, std::string(c.problem) +
                                   "Usage: probe-tool [options] file\n"
                                   "Try 'probe-tool --help' for more.\n");
    }
}

TEST(CommandLine, GoodCommandLineGoesOnWithItsValues) {
    cli::CommandLine line(QStringLiteral("probe-tool"), QStringLiteral("Probes."));
    const QCommandLineOption depth(QStringLiteral("depth"), QStringLiteral("How deep."),
                                   QStringLiteral("MM"));
    line.AddOption(depth);
    std::ostringstream out;
    std::ostringstream err;
    const std::optional<int> status =
        line.Parse({QStringLiteral("probe-tool"), QStringLiteral("--depth=2.5"),
                    QStringLiteral("-"), QStringLiteral("b")},
                   out, err);
    // No status means the program goes on. A lone "-" counts as an argument, not an option, and
    // arguments are accepted although none was declared; the usage line below then ends at
    // "[options]".
    EXPECT_FALSE(status.has_value());
    EXPECT_EQ(line.Parser().value(depth), QStringLiteral("2.5"));
    EXPECT_EQ(line.Parser().positionalArguments(), QStringList({"-", "b"}));
    // The program's own refusal of a value reads as the parser's.
    EXPECT_EQ(line.Fail(QStringLiteral("--depth '2.5' is too shallow"), err), cli::kExitUsage);
    EXPECT_EQ(err.str(),
              "probe-tool: --depth '2.5' is too shallow\n"
              "Usage: probe-tool [options]\n"
              "Try 'probe-tool --help' for more.\n");
    EXPECT_EQ(out.str(), "");
}

// The man page made from a program's help (cmake/help_to_man.cmake) has
// every section, in order, with the help's entries as tagged paragraphs.
TEST(CommandLine, ManPageOfAProgramOnTheHelperHasEverySection) {
    std::ifstream in(KOVRA_MAN_DIR "/kovra-make-session.1");
    ASSERT_TRUE(in) << KOVRA_MAN_DIR;
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    std::size_t at = 0;
    // Hyphens in names and options are escaped as \- for roff, and each backslash is doubled again
    // for C++.
    for (const char* part :
         {".SH NAME\nkovra\\-make\\-session \\- writes a recorded session",
          ".SH SYNOPSIS\n\\fBkovra\\-make\\-session\\fR [options] [output-file]\n",
          ".SH DESCRIPTION\nWrites", ".PP\nWithout an output file", ".SH OPTIONS\n",
          ".TP\n\\fB\\-\\-centre, \\-\\-center <X,Y,Z>\\fR\nCentre", ".SH ENVIRONMENT\n",
          ".SH FILES\n.TP\n\\fBOUTPUT\\-FILE.partial\\fR", ".SH \"EXIT STATUS\"\n.TP\n\\fB0\\fR",
          ".TP\n\\fB64\\fR\n", ".SH SEE ALSO"}) {
        const std::size_t found = page.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << " not after offset " << at << " in\n"
                                            << page;
        at = found;
    }
}

}  // namespace
