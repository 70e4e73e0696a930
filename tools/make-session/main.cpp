// kovra-make-session: writes a recorded arm session made from geometry, for
// the virtual arm to replay.

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "tools/common/command_line.h"
#include "tools/make-session/part_session.h"
#include "tools/make-session/sphere_session.h"

namespace {

// Turns the command line into one of two option sets, has the matching maker build the samples in
// memory, and writes them out as text. The options are checked before a sample is made or a file
// opened, so a bad value ends the run with the disk untouched. The part flag picks both the maker
// and the writer, which must agree because the writer's header lines describe the options the
// samples came from. Status 1 covers a failed open, write, close or rename alike.
constexpr int kCannotWrite = 1;

// True only when the whole text is one finite number. from_chars ignores the locale and skips no
// leading blanks, so "12.7" passes while " 12.7" and "12.7mm" fail. The end check catches trailing
// text, and by then value may already hold 12.7, so callers must not use it after false.
bool ReadNumber(const QString& text, double& value) {
    const std::string utf8 = text.toStdString();
    const auto [end, error] = std::from_chars(utf8.data(), utf8.data() + utf8.size(), value);
    // from_chars also accepts "inf" and "nan", which the range checks in main would not all stop:
    // infinity is above 0 and would pass as a radius.
    return !utf8.empty() && error == std::errc() && end == utf8.data() + utf8.size() &&
           std::isfinite(value);
}

bool ReadCentre(const QString& text, make_session::Vec3& centre) {
    const QStringList parts = text.split(u',');
    double values[3];
    // An empty field still counts as a part, so "1,,3" gets past this test and is refused by
    // ReadNumber.
    if (parts.size() != 3) return false;
    for (int i = 0; i < 3; ++i) {
        if (!ReadNumber(parts[i], values[i])) return false;
    }
    // Assigned only once all three fields have been read, so a failure leaves the caller's centre
    // unchanged.
    centre = {values[0], values[1], values[2]};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine line(
        QStringLiteral("kovra-make-session"),
        QStringLiteral(
            "Writes a recorded session of the KOVRA arm for the virtual arm (libcms) to\n"
            "replay: an operator takes hits on a sphere with the capture button, approaching\n"
            "each point along the surface normal, then presses the command button once\n"
            "briefly (300 ms) and once long (1500 ms). Samples come every --interval ms.\n"
            "The output is deterministic: the same options give the same file.\n"
            "\n"
            "With --part it writes a part measured feature by feature instead: five hits\n"
            "on its top face (z = 0), eight in a hole of 20 mm diameter about the vertical\n"
            "through (40, 0), eight on a boss of 16 mm diameter about the vertical through\n"
            "(-40, 0) and nine on a cone of 60 degrees with its apex at (0, 40, 30) mm,\n"
            "each hit the centre of a probe ball of --ball mm radius (default 1) on the\n"
            "surface normal.\n"
            "\n"
            "Without an output file, or with \"-\", the session goes to standard output. A\n"
            "file is written beside its final name and renamed into place, so a failure\n"
            "leaves an existing file as it was."));
    const QCommandLineOption centreOption(
        {QStringLiteral("centre"), QStringLiteral("center")},
        QStringLiteral("Centre of the sphere, mm (default 100,50,-200)."), QStringLiteral("X,Y,Z"));
    const QCommandLineOption radiusOption(
        QStringLiteral("radius"),
        QStringLiteral("Radius of the sphere, mm, more than 0 (default 12.7)."),
        QStringLiteral("R"));
    const QCommandLineOption hitsOption(QStringLiteral("hits"),
                                        QStringLiteral("Number of hits, 1 to 1000 (default 10)."),
                                        QStringLiteral("N"));
    const QCommandLineOption intervalOption(
        QStringLiteral("interval"), QStringLiteral("Sample period, ms, 1 to 1000 (default 10)."),
        QStringLiteral("MS"));
    const QCommandLineOption partOption(
        QStringLiteral("part"),
        QStringLiteral("The part's session (plane, hole, boss, cone) instead of the sphere's."));
    const QCommandLineOption ballOption(
        QStringLiteral("ball"),
        QStringLiteral("With --part: the probe ball's radius, mm, 0 to 10 (default 1)."),
        QStringLiteral("R"));
    for (const QCommandLineOption& option :
         {centreOption, radiusOption, hitsOption, intervalOption, partOption, ballOption}) {
        line.AddOption(option);
    }
    line.AddPositional(QStringLiteral("output-file"),
                       QStringLiteral("The session file to write (default: standard output)."),
                       QStringLiteral("[output-file]"));
    line.SetFiles({{QStringLiteral("OUTPUT-FILE.partial"),
                    QStringLiteral("The session while it is written, renamed to OUTPUT-FILE once "
                                   "whole.")}});
    line.SetExitStatuses(
        {{QString::number(kCannotWrite), QStringLiteral("The session could not be written.")}});
    // The test is whether a status is present, not its value, so a status of 0 also ends the run
    // here.
    if (const std::optional<int> status = line.Parse(argc, argv, std::cout, std::cerr)) {
        return *status;
    }

    const QCommandLineParser& parser = line.Parser();
    make_session::SphereOptions options;
    // Scratch value shared by the numeric options below; each copies it into its own field only
    // after its range check.
    double number = 0.0;
    if (parser.isSet(centreOption) && !ReadCentre(parser.value(centreOption), options.centre)) {
        return line.Fail("--centre '" + parser.value(centreOption) + "' is not X,Y,Z in mm",
                         std::cerr);
    }
    if (parser.isSet(radiusOption)) {
        if (!ReadNumber(parser.value(radiusOption), number) || number <= 0.0) {
            return line.Fail(
                "--radius '" + parser.value(radiusOption) + "' is not a length above 0", std::cerr);
        }
        options.radius = number;
    }
    if (parser.isSet(hitsOption)) {
        // The text is read as a double, so "1e2" is accepted as 100; the floor comparison refuses
        // 2.5. With the range check before it, the cast to int below is exact.
        if (!ReadNumber(parser.value(hitsOption), number) || number != std::floor(number) ||
            number < 1 || number > 1000) {
            return line.Fail("--hits '" + parser.value(hitsOption) + "' is not 1 to 1000",
                             std::cerr);
        }
        options.hits = static_cast<int>(number);
    }
    if (parser.isSet(intervalOption)) {
        // Fractions such as 2.5 are allowed. The lower bound also keeps the recorder from dividing
        // a duration by zero: it turns 300 ms at an interval of 10 into 30 samples.
        if (!ReadNumber(parser.value(intervalOption), number) || number < 1.0 || number > 1000.0) {
            return line.Fail(
                "--interval '" + parser.value(intervalOption) + "' is not 1 to 1000 ms", std::cerr);
        }
        options.intervalMs = number;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return line.Fail(QStringLiteral("more than one output file"), std::cerr);
    const std::string output =
        positional.isEmpty() ? "-" : positional.front().toLocal8Bit().toStdString();

    const bool part = parser.isSet(partOption);
    make_session::PartOptions partOptions;
    // Both kinds of session use the interval, so it is copied after --interval has been read and
    // is missing from the sphere-only options refused below.
    partOptions.intervalMs = options.intervalMs;
    for (const QCommandLineOption& sphereOnly : {centreOption, radiusOption, hitsOption}) {
        if (part && parser.isSet(sphereOnly)) {
            // front() is the first name declared, so --center is reported as --centre.
            return line.Fail("--" + sphereOnly.names().front() + " is for the sphere, not --part",
                             std::cerr);
        }
    }
    if (parser.isSet(ballOption)) {
        if (!part) return line.Fail(QStringLiteral("--ball goes with --part"), std::cerr);
        if (!ReadNumber(parser.value(ballOption), number) || number < 0.0 || number > 10.0) {
            return line.Fail("--ball '" + parser.value(ballOption) + "' is not 0 to 10 mm",
                             std::cerr);
        }
        partOptions.ballRadius = number;
    }
    const std::vector<cms::Sample> samples = part ? make_session::MakePartSession(partOptions)
                                                  : make_session::MakeSphereSession(options);
    // One writer for both destinations, so standard output and a file get the same text.
    const auto write = [&](std::ostream& out) {
        if (part) {
            make_session::WritePartSession(out, partOptions, samples);
        } else {
            make_session::WriteSession(out, options, samples);
        }
    };
    if (output == "-") {
        write(std::cout);
        // Flushed before the stream is tested, so that a failure to write the last buffered text
        // still shows in the status.
        std::cout.flush();
        return std::cout ? 0 : kCannotWrite;
    }
    // The suffix is added to the full path, which keeps both names in one directory and lets the
    // rename work without copying between file systems.
    const std::string partial = output + ".partial";
    {
        // Binary keeps line ends the same on every platform; trunc drops what an earlier
        // interrupted run may have left under this name.
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        if (file) write(file);
        // Closing writes out what is still buffered and sets the fail state if that fails, so the
        // one test below covers opening, writing and closing. It also releases the file before the
        // rename.
        file.close();
        if (!file) {
            std::cerr << "kovra-make-session: cannot write " << partial << ": "
                      << std::strerror(errno) << "\n";
            // Taking an error code keeps remove from throwing; its result is dropped because the
            // write failure has already been reported.
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return kCannotWrite;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, output, error);
    if (error) {
        std::cerr << "kovra-make-session: cannot rename " << partial << " to " << output << ": "
                  << error.message() << "\n";
        // Overwrites error, so the message above has to be printed first.
        std::filesystem::remove(partial, error);
        return kCannotWrite;
    }
    return 0;
}
