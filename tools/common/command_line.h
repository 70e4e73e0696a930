#pragma once
// One way for every program of the kit to read its command line: Qt's
// parser, with -h/--help and --version, one form of error for a bad option
// (the problem, the usage line and a pointer to --help on standard error,
// exit 64), and a help text in sections that cmake/help_to_man.cmake turns
// into the man page (NAME, SYNOPSIS, DESCRIPTION, OPTIONS, ENVIRONMENT,
// FILES, EXIT STATUS).

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>
#include <vector>

namespace cli {

// Exit status of a command line that cannot be read (sysexits' EX_USAGE).
inline constexpr int kExitUsage = 64;

// One line of a help section: what is named (an option, a variable, a file,
// an exit status) and what it means.
struct Entry {
    QString name;
    QString text;
};

class CommandLine {
public:
    // program: the name the program is called by. description: what it does,
    // printed after the usage line as written (a blank line between
    // paragraphs, indented lines kept as they are); its first sentence is the
    // man page's NAME line.
    CommandLine(QString program, QString description);

    // Options and positional arguments are Qt's; values are read back
    // through Parser() after Parse.
    QCommandLineParser& Parser() { return parser_; }
    const QCommandLineParser& Parser() const { return parser_; }
    void AddOption(const QCommandLineOption& option);
    void AddPositional(const QString& name, const QString& description, const QString& syntax = {});

    // The sections after the options. Without entries a section says that
    // the program has none of its own. Exit statuses 0 and 64 are every
    // program's; give the others.
    void SetEnvironment(std::vector<Entry> variables) { environment_ = std::move(variables); }
    void SetFiles(std::vector<Entry> files) { files_ = std::move(files); }
    void SetExitStatuses(std::vector<Entry> statuses) { exitStatuses_ = std::move(statuses); }
    // What status 0 means (default: "Success.").
    void SetSuccess(QString meaning) { success_ = std::move(meaning); }

    // Reads the command line (arguments[0] is the program). The status to
    // end with at once: 0 after --help or --version (their text on out),
    // kExitUsage after a bad option (on err). Nothing: go on.
    std::optional<int> Parse(const QStringList& arguments, std::ostream& out, std::ostream& err);
    std::optional<int> Parse(int argc, char** argv, std::ostream& out, std::ostream& err);

    // The program's own refusal of what it was given, in the same form as a
    // bad option: "program: problem", the usage line, a pointer to --help.
    // Returns kExitUsage.
    int Fail(const QString& problem, std::ostream& err) const;

    // The whole help text, as --help prints it.
    QString HelpText() const;
    // "Usage: program [options] ARGS".
    QString UsageLine() const;

private:
    QString program_;
    QCommandLineParser parser_;
    QCommandLineOption help_;
    QCommandLineOption version_;
    std::vector<Entry> environment_;
    std::vector<Entry> files_;
    std::vector<Entry> exitStatuses_;
    QString success_ = QStringLiteral("Success.");
};

}  // namespace cli
