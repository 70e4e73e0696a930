// kovra-fit: fits probed hits to one feature and prints it on one line; the
// hits and residuals as CSV on request.

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <system_error>

#include "measure/fit.h"
#include "measure/qif/qif_writer.h"
#include "measure/results.h"
#include "tools/common/command_line.h"

namespace {

// The command line and the hits were readable but gave no fit; faults in either of those go
// through line.Fail instead.
constexpr int kExitNoFeature = 1;
// sysexits' EX_CANTCREAT: an output file could not be written.
constexpr int kExitCannotWrite = 73;

bool ReadLength(const QString& text, double& value) {
    const std::string utf8 = text.toStdString();
    const auto [end, error] = std::from_chars(utf8.data(), utf8.data() + utf8.size(), value);
    return !utf8.empty() && error == std::errc() && end == utf8.data() + utf8.size() &&
           std::isfinite(value) && value >= 0.0;
}

// Writes a file beside its final name and renames it into place, so that a
// failure leaves an existing file as it was. The reason on failure.
std::string WriteFile(const std::string& path, const std::function<void(std::ostream&)>& write) {
    // Same directory as the target, so the rename normally stays within one file system. For
    // "out.csv" this is "out.csv.partial".
    const std::string partial = path + ".partial";
    {
        // The block around the stream closes it before the rename, since Windows will not normally
        // rename a file that is still open. trunc drops whatever an earlier run left under this
        // name.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) return std::strerror(errno);
        write(out);
        // Buffered bytes may reach the file only here, so a full disk can show up first in this
        // flush; the test of out has to follow it.
        out.flush();
        if (!out) {
            // The overload with an error_code does not throw for a file system error. Its result
            // is dropped because the failed write is what the caller needs to hear about.
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return "the file could not be written whole";
        }
    }
    std::error_code error;
    // Replaces a file that already exists at path. Up to this call that file has not been touched.
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return error.message();
    }
    // An empty string is success, so a failure must always carry some text.
    return {};
}

}  // namespace

// Works in a fixed order: command line, hits, approaches, fit, QIF file, CSV file, result line. A
// failing stage returns at once, so no file is written before the fit has succeeded, and the
// result line is printed only after the requested files are written. If the CSV file fails, a QIF
// file written just before it stays.
int main(int argc, char** argv) {
    cli::CommandLine line(
        QStringLiteral("kovra-fit"),
        QStringLiteral(
            "Fits probed hits to a feature and prints it on one line. FEATURE is point,\n"
            "line, plane, circle, sphere, cylinder or cone; the fit is the least squares of\n"
            "the orthogonal distances.\n"
            "\n"
            "The hits come one a line from FILE, or standard input without one or with\n"
            "\"-\": \"X Y Z\" (the ball centre) or \"X Y Z I J K\" (with the approach\n"
            "direction, from the centre into the material); \"#\" starts a comment. With\n"
            "--radius every hit needs its approach: the size loses twice the radius on a\n"
            "shaft and gains it in a hole (told from the approaches), a plane, line or\n"
            "point moves by the radius along the approach.\n"
            "\n"
            "The line, numbers with 6 decimals in the unit of the hits:\n"
            "  point    centre X Y Z count N\n"
            "  line     point X Y Z direction I J K form F rms R count N\n"
            "  plane    point X Y Z normal I J K form F rms R count N\n"
            "  circle   centre X Y Z normal I J K diameter D form F rms R count N\n"
            "  sphere   centre X Y Z diameter D form F rms R count N\n"
            "  cylinder point X Y Z direction I J K diameter D form F rms R count N\n"
            "  cone     apex X Y Z direction I J K angle A form F rms R count N\n"
            "Directions are unit vectors with their largest component positive, a cone's\n"
            "from the apex into the cone; a cone's angle is the full included angle in\n"
            "degrees; form is max - min of the residuals (a line's twice the largest)."));
    const QCommandLineOption radiusOption(
        QStringLiteral("radius"),
        QStringLiteral("Radius of the probe's ball, in the unit of the hits, 0 or more "
                       "(default 0: the centres as they are)."),
        QStringLiteral("R"));
    const QCommandLineOption qifOption(
        QStringLiteral("qif"),
        QStringLiteral("Also write the feature, its hits and their approaches to FILE as a QIF "
                       "3.0 results document (QIFDocument)."),
        QStringLiteral("FILE"));
    const QCommandLineOption csvOption(
        QStringLiteral("csv"),
        QStringLiteral("Also write the hits and their residuals to FILE as CSV, under the "
                       "header line feature,kind,hit,x,y,z,i,j,k,residual."),
        QStringLiteral("FILE"));
    const QCommandLineOption unitsOption(
        QStringLiteral("units"),
        QStringLiteral("The unit of the hits and of every length written: mm (default) or "
                       "inch."),
        QStringLiteral("mm|inch"));
    // The braces copy the options. The isSet and value calls further down can still use the
    // originals, because QCommandLineParser looks an option up by its name.
    for (const QCommandLineOption& option : {radiusOption, qifOption, csvOption, unitsOption}) {
        line.AddOption(option);
    }
    line.AddPositional(QStringLiteral("FEATURE"),
                       QStringLiteral("point, line, plane, circle, sphere, cylinder or cone."),
                       QStringLiteral("FEATURE"));
    line.AddPositional(QStringLiteral("FILE"),
                       QStringLiteral("The hits (default, and \"-\": standard input)."),
                       QStringLiteral("[FILE|-]"));
    line.SetFiles({{QStringLiteral("FILE.partial"),
                    QStringLiteral("A --csv file while it is written, renamed to FILE once "
                                   "whole (a --qif file likewise, under a name of Qt's).")}});
    line.SetSuccess(QStringLiteral("The feature was fitted; its line is on standard output."));
    line.SetExitStatuses(
        {{QString::number(kExitNoFeature),
          QStringLiteral("The hits do not make the feature (too few, in a line or a plane where "
                         "that leaves it undetermined); the reason is on standard error.")},
         {QString::number(kExitCannotWrite),
          QStringLiteral("A --qif or --csv file could not be written.")}});
    // A value means the run ends here with that status; no value means go on.
    if (const std::optional<int> status = line.Parse(argc, argv, std::cout, std::cerr)) {
        return *status;
    }
    const QCommandLineParser& parser = line.Parser();
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) return line.Fail(QStringLiteral("no FEATURE given"), std::cerr);
    if (positional.size() > 2) return line.Fail(QStringLiteral("more than one FILE"), std::cerr);
    const std::optional<measure::Kind> kind = measure::KindFromName(positional[0].toStdString());
    if (!kind) {
        return line.Fail("'" + positional[0] +
                             "' is not a feature: point, line, plane, circle, sphere, cylinder "
                             "or cone",
                         std::cerr);
    }
    // Stays 0 without --radius, which also turns off the approach check after reading.
    double radius = 0.0;
    if (parser.isSet(radiusOption) && !ReadLength(parser.value(radiusOption), radius)) {
        return line.Fail(
            "--radius '" + parser.value(radiusOption) + "' is not a length of 0 or more",
            std::cerr);
    }
    // The spelling has to match exactly, so "MM" is refused. An absent option passes and ends up
    // as millimetres, because only "inch" selects the other unit below.
    if (parser.isSet(unitsOption) && parser.value(unitsOption) != QStringLiteral("mm") &&
        parser.value(unitsOption) != QStringLiteral("inch")) {
        return line.Fail("--units '" + parser.value(unitsOption) + "' is neither mm nor inch",
                         std::cerr);
    }

    // This one object carries the run: the hits are read into it, the fit is stored beside them,
    // and both writers receive it as a span of length one.
    measure::MeasuredFeature feature;
    feature.name = std::string(measure::KindName(*kind));
    std::string error;
    // A missing FILE and "-" become one case here. A file really named "-" has to be given with a
    // path, such as "./-".
    const QString input = positional.size() == 2 ? positional[1] : QStringLiteral("-");
    bool read = false;
    if (input == QStringLiteral("-")) {
        read = measure::ReadHits(std::cin, feature.hits, error);
    } else {
        std::ifstream file(input.toLocal8Bit().toStdString(), std::ios::binary);
        if (!file) {
            return line.Fail(
                "cannot read '" + input + "': " + QString::fromLocal8Bit(std::strerror(errno)),
                std::cerr);
        }
        read = measure::ReadHits(file, feature.hits, error);
    }
    if (!read) return line.Fail(QString::fromStdString(error), std::cerr);
    // Checked before the fit so that the message can name the hit, counted from 1: index 0 is
    // reported as "hit 1". With a radius of 0, hits without an approach pass.
    if (radius > 0.0) {
        for (std::size_t i = 0; i < feature.hits.size(); ++i) {
            if (!measure::HasApproach(feature.hits[i])) {
                return line.Fail("hit " + QString::number(i + 1) +
                                     " has no approach I J K, which --radius needs",
                                 std::cerr);
            }
        }
    }

    feature.fit = measure::FitHits(*kind, feature.hits, radius);
    // The reason goes to standard error alone, so standard output stays empty when there is no
    // feature.
    if (!feature.fit.ok()) {
        std::cerr << "kovra-fit: " << feature.fit.reason << "\n";
        return kExitNoFeature;
    }
    if (parser.isSet(qifOption)) {
        measure::qif::DocumentInfo info;
        info.application = QStringLiteral("kovra-fit");
        info.units = parser.value(unitsOption) == QStringLiteral("inch")
                         ? measure::Units::kInch
                         : measure::Units::kMillimetre;
        QString why;
        // This is the library's WriteFile, not the one above. It returns true on success and puts
        // its reason in why, whereas the one above returns the reason itself.
        if (!measure::qif::WriteFile(parser.value(qifOption),
                                     std::span<const measure::MeasuredFeature>(&feature, 1), info,
                                     why)) {
            std::cerr << "kovra-fit: cannot write " << parser.value(qifOption).toStdString() << ": "
                      << why.toStdString() << "\n";
            return kExitCannotWrite;
        }
    }
    if (parser.isSet(csvOption)) {
        const std::string path = parser.value(csvOption).toLocal8Bit().toStdString();
        // Capturing by reference is enough, as WriteFile calls the function before it returns and
        // does not keep it.
        const std::string why = WriteFile(path, [&](std::ostream& out) {
            measure::WriteHitsCsv(out, std::span<const measure::MeasuredFeature>(&feature, 1));
        });
        if (!why.empty()) {
            std::cerr << "kovra-fit: cannot write " << path << ": " << why << "\n";
            return kExitCannotWrite;
        }
    }
    std::cout << measure::ResultLine(feature.fit) << "\n";
    // cout buffers, so its state tells whether the line got out only after the flush. A full disk
    // behind a redirected output then ends in kExitCannotWrite, not 0.
    std::cout.flush();
    return std::cout ? 0 : kExitCannotWrite;
}
