/*
 * Wraps Qt's command line parser so that help, version and errors go to streams the caller passes
 * in, and the caller gets a status back instead of the process ending. The constructor registers
 * the two standard options; a program adds its own options and help sections before Parse, because
 * Parse may print the help at once. Both the help and the error text take their usage line from
 * Qt's help text, with the program's path replaced by its name.
 */
#include "tools/common/command_line.h"

#include <algorithm>

namespace cli {
namespace {

// Lines of help are wrapped to a terminal's 80 columns, as Qt wraps the
// options.
constexpr int kLineWidth = 79;
constexpr int kIndent = 2;
// A name longer than this puts its text on the lines below it.
constexpr int kWidestNameColumn = 28;

std::string Utf8(const QString& text) {
    return text.toStdString();
}

// "  name      text that wraps
//              under itself"
QString Section(const QString& title, const std::vector<Entry>& entries, const QString& none) {
    QString text = title + QStringLiteral(":\n");
    if (entries.empty()) return text + QString(kIndent, u' ') + none + u'\n';
    qsizetype widest = 0;
    for (const Entry& entry : entries) {
        // Names too wide for the column don't count, so one long name doesn't push all the texts
        // to the right. For the names "0" and "64" widest is 2 and the text starts at column 2 + 2
        // + 2 = 6.
        if (entry.name.size() <= kWidestNameColumn) widest = std::max(widest, entry.name.size());
    }
    const qsizetype column = kIndent + widest + 2;
    for (const Entry& entry : entries) {
        QString line = QString(kIndent, u' ') + entry.name;
        if (line.size() + 2 > column) {
            text += line + u'\n';
            line.clear();
        }
        for (const QString& word : entry.text.split(u' ', Qt::SkipEmptyParts)) {
            // A line is fresh while it holds no text yet, only blanks or the name. A word too long
            // for the width then stays on it, since wrapping would only leave an empty line before
            // it.
            const bool fresh = line.trimmed().isEmpty() || line.size() <= column;
            if (!fresh && line.size() + 1 + word.size() > kLineWidth) {
                text += line + u'\n';
                line.clear();
            }
            if (line.size() < column) {
                line = line.leftJustified(column, u' ');
            } else {
                line += u' ';
            }
            line += word;
        }
        text += line + u'\n';
    }
    return text;
}

}  // namespace

CommandLine::CommandLine(QString program, QString description)
    : program_(std::move(program)),
      help_({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help.")),
      version_(QStringLiteral("version"), QStringLiteral("Displays the version.")) {
    parser_.setApplicationDescription(description);
    parser_.addOption(help_);
    parser_.addOption(version_);
}

void CommandLine::AddOption(const QCommandLineOption& option) {
    parser_.addOption(option);
}

void CommandLine::AddPositional(const QString& name, const QString& description,
                                const QString& syntax) {
    parser_.addPositionalArgument(name, description, syntax);
}

std::optional<int> CommandLine::Parse(const QStringList& arguments, std::ostream& out,
                                      std::ostream& err) {
    // Qt's parse() only records what it finds, where process() would print and exit by itself. A
    // bad option wins over --help on the same line, and --help wins over --version.
    if (!parser_.parse(arguments)) return Fail(parser_.errorText(), err);
    if (parser_.isSet(help_)) {
        out << Utf8(HelpText()) << std::flush;
        return 0;
    }
    if (parser_.isSet(version_)) {
        out << Utf8(program_) << " " << KOVRA_VERSION << "\n" << std::flush;
        return 0;
    }
    // Qt doesn't check that positional arguments were given, so a program has to test for them
    // after this and refuse through Fail.
    return std::nullopt;
}

std::optional<int> CommandLine::Parse(int argc, char** argv, std::ostream& out, std::ostream& err) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    // Qt takes the first element as the program's name, so an empty argv gets one.
    if (arguments.isEmpty()) arguments << program_;
    return Parse(arguments, out, err);
}

int CommandLine::Fail(const QString& problem, std::ostream& err) const {
    err << Utf8(program_) << ": " << Utf8(problem) << "\n"
        << Utf8(UsageLine()) << "\n"
        << "Try '" << Utf8(program_) << " --help' for more.\n"
        << std::flush;
    return kExitUsage;
}

QString CommandLine::UsageLine() const {
    // Qt names the program by the path it was started as; ours by its name.
    // Qt's line reads "Usage: <path> [options] ...", and there are always
    // options (-h and --version).
    const QString qtText = parser_.helpText();
    const QString first = qtText.left(qtText.indexOf(u'\n'));
    // Searching for the marker instead of the first blank after "Usage: " keeps a path with blanks
    // in it from cutting the line in the wrong place.
    const qsizetype options = first.indexOf(QStringLiteral(" [options]"));
    return QStringLiteral("Usage: ") + program_ + first.mid(options);
}

QString CommandLine::HelpText() const {
    const QString qtText = parser_.helpText();
    // A blank line between the usage and the description, as between the
    // other parts.
    QString text = UsageLine() + u'\n' + qtText.mid(qtText.indexOf(u'\n'));
    if (!text.endsWith(u'\n')) text += u'\n';
    text += u'\n' + Section(QStringLiteral("Environment"), environment_,
                            QStringLiteral("None of its own."));
    text += u'\n' + Section(QStringLiteral("Files"), files_, QStringLiteral("None of its own."));
    std::vector<Entry> statuses{{QStringLiteral("0"), success_}};
    statuses.insert(statuses.end(), exitStatuses_.begin(), exitStatuses_.end());
    statuses.push_back({QString::number(kExitUsage),
                        QStringLiteral("The command line could not be read (the problem and the "
                                       "usage on standard error).")});
    // Sorted as numbers, since as text "100" would come before "64". A name that isn't a plain
    // integer, such as "1-3", counts as 0 here.
    std::sort(statuses.begin(), statuses.end(),
              [](const Entry& a, const Entry& b) { return a.name.toInt() < b.name.toInt(); });
    text += u'\n' + Section(QStringLiteral("Exit status"), statuses, {});
    return text;
}

}  // namespace cli
