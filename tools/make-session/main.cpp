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
#include <string_view>
#include <system_error>

#include "tools/make-session/sphere_session.h"

namespace {

// Exit statuses: this one for a bad command line, the next for output that could not be written.
constexpr int kBadUsage = 2;
constexpr int kCannotWrite = 1;

void PrintHelp() {
    std::cout <<
        R"(Usage: kovra-make-session [options] [output-file]

Writes a recorded session of the KOVRA arm for the virtual arm (libcms) to
replay: an operator takes hits on a sphere with the capture button, approaching
each point along the surface normal, then presses the command button once
briefly (300 ms) and once long (1500 ms). Samples come every --interval ms.
The output is deterministic: the same options give the same file.

Without an output file, or with "-", the session goes to standard output. A
file is written beside its final name and renamed into place, so a failure
leaves an existing file as it was.

Options:
  --centre X,Y,Z   centre of the sphere, mm (default 100,50,-200); --center too
  --radius R       radius of the sphere, mm, more than 0 (default 12.7)
  --hits N         number of hits, 1 to 1000 (default 10)
  --interval MS    sample period, ms, 1 to 1000 (default 10)
  --help           this text
)";
}

// Reads the whole text as one number whatever the locale. Trailing characters fail ("10mm"), as do
// a leading space or "+". from_chars accepts "inf" and "nan", hence the test for a finite value.
bool ReadNumber(std::string_view text, double& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
           std::isfinite(value);
}

// Needs exactly three numbers. "1,2" fails for want of a second comma; "1,2,3,4" fails because the
// last part, "3,4", is not a number. centre is set only once all three have been read.
bool ReadCentre(std::string_view text, make_session::Vec3& centre) {
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        const std::size_t comma = i < 2 ? text.find(',') : text.size();
        if (comma == std::string_view::npos) return false;
        if (!ReadNumber(text.substr(0, comma), parts[i])) return false;
        // The last part has no comma after it, so comma + 1 would exceed the length; remove_prefix
        // must not be given more than the text holds.
        text.remove_prefix(std::min(comma + 1, text.size()));
    }
    centre = {parts[0], parts[1], parts[2]};
    return true;
}

// Returns the exit status, so main can report a problem and leave in one statement.
int Usage(const std::string& problem) {
    std::cerr << "kovra-make-session: " << problem << "\n"
              << "Try 'kovra-make-session --help'.\n";
    return kBadUsage;
}

}  // namespace

// Checks every option before making the session, and makes the whole session in memory before
// opening any output, so a bad command line touches no file. An option given twice takes its last
// value.
int main(int argc, char** argv) {
    make_session::SphereOptions options;
    std::string output = "-";
    bool haveOutput = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        }
        const bool takesValue = arg == "--centre" || arg == "--center" || arg == "--radius" ||
                                arg == "--hits" || arg == "--interval";
        // The next argument is taken as the value even when it starts with a dash, which lets a
        // centre such as -5,0,0 through.
        if (takesValue) {
            if (i + 1 >= argc) return Usage(std::string(arg) + " needs a value");
            const std::string_view value = argv[++i];
            double number = 0.0;
            if (arg == "--centre" || arg == "--center") {
                if (!ReadCentre(value, options.centre)) {
                    return Usage("--centre '" + std::string(value) + "' is not X,Y,Z in mm");
                }
            } else if (arg == "--radius") {
                if (!ReadNumber(value, number) || number <= 0.0) {
                    return Usage("--radius '" + std::string(value) + "' is not a length above 0");
                }
                options.radius = number;
            } else if (arg == "--hits") {
                // Read as a double, so "1e2" passes as 100 while "2.5" fails the floor test. The
                // range check comes before the cast, which is therefore exact.
                if (!ReadNumber(value, number) || number != std::floor(number) || number < 1 ||
                    number > 1000) {
                    return Usage("--hits '" + std::string(value) + "' is not 1 to 1000");
                }
                options.hits = static_cast<int>(number);
            } else {
                // Only --interval is left here, so a new option added to takesValue needs its own
                // branch above. Fractions such as 2.5 ms are allowed.
                if (!ReadNumber(value, number) || number < 1.0 || number > 1000.0) {
                    return Usage("--interval '" + std::string(value) + "' is not 1 to 1000 ms");
                }
                options.intervalMs = number;
            }
        } else if (arg.size() > 1 && arg.front() == '-') {
            return Usage("unknown option " + std::string(arg));
        } else if (haveOutput) {
            return Usage("more than one output file");
        } else {
            output = std::string(arg);
            haveOutput = true;
        }
    }

    const std::vector<cms::Sample> samples = make_session::MakeSphereSession(options);
    if (output == "-") {
        make_session::WriteSession(std::cout, options, samples);
        // Pushes out buffered text first, so that a failed write shows in the stream's state and
        // in the exit status.
        std::cout.flush();
        return std::cout ? 0 : kCannotWrite;
    }
    // In the same directory as the output, so the rename stays within one file system.
    const std::string partial = output + ".partial";
    {
        // Binary mode keeps "\n" as it is on every platform, so the same options give the same
        // bytes.
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        if (file) make_session::WriteSession(file, options, samples);
        // Closed before the test because the last buffered data is written here, and a full disk
        // may show only now. A failed open is caught by the same test.
        file.close();
        if (!file) {
            std::cerr << "kovra-make-session: cannot write " << partial << ": "
                      << std::strerror(errno) << "\n";
            // The error_code overload does not throw, and a failed removal changes nothing: the
            // write error has already been reported.
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return kCannotWrite;
        }
    }
    std::error_code error;
    // Replaces an existing output in one step, and only after the new content has been written and
    // closed.
    std::filesystem::rename(partial, output, error);
    if (error) {
        std::cerr << "kovra-make-session: cannot rename " << partial << " to " << output << ": "
                  << error.message() << "\n";
        // Reuses error, so this must stay after the message that prints it.
        std::filesystem::remove(partial, error);
        return kCannotWrite;
    }
    return 0;
}
