/*
 * Reads one arm's geometry errors from a text file and uses them to correct positions in both
 * directions. Init parses the file through ReadArmErrors and keeps the result in one process-wide
 * state; SetMode and Apply refuse to work until that has succeeded. Apply passes the state to
 * Compensate, which subtracts what ErrorAt computes or solves the same linear model backwards.
 * ReadArmErrors, ErrorAt and Compensate use only their arguments, so they can be called without
 * the state or its lock.
 */
#include "outside/wcompens32/compens_model.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <mutex>
#include <sstream>
#include <vector>

namespace wcompens {
namespace {

// Turns um/m and microradians into plain ratios, so a length in millimetres gives an error in
// millimetres.
constexpr double kPerMillion = 1e-6;
// A scale error of 10 % (100000 um/m) is far beyond any machine; the limit
// keeps the inverse of the model well defined.
constexpr double kScaleLimit = 100000.0;

// Carriage returns count as blanks because the file is opened in binary mode, where lines ending
// in CR LF keep their CR.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Changes ASCII letters alone and so does not depend on the locale; it makes keywords match in
// either case.
std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Reads exactly count finite numbers from the rest of a line, in the C
// locale whatever the process's locale is.
bool ReadNumbers(std::istringstream& line, double* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!(line >> values[i]) || !std::isfinite(values[i])) return false;
    }
    std::string rest;
    // Anything left over is a failure, so "1 2 3 4" and "1 2 3x" are both refused when three
    // numbers are wanted.
    return !(line >> rest);
}

// Returns kBadFile itself, so the parser can report and leave in one statement. The error text is
// optional.
int Fail(std::string* error, int lineNumber, const std::string& reason) {
    if (error != nullptr) *error = "line " + std::to_string(lineNumber) + ": " + reason;
    return kBadFile;
}

struct State {
    std::mutex lock;
    bool loaded = false;
    ArmErrors errors;
    int mode = kModeFull;
    double extra[3] = {0.0, 0.0, 0.0};
};

State& TheState() {
    static State state;
    return state;
}

}  // namespace

// Checks the whole file, even after the wanted arm has been read, and fills errors only on
// success. Keywords missing from a section leave zeros, and a repeated keyword replaces the
// earlier values.
int ReadArmErrors(const std::string& fileName, int armNumber, ArmErrors& errors,
                  std::string* error) {
    // A folder opens as a stream on Linux; it is no data file.
    std::error_code folderError;
    std::ifstream file;
    if (!std::filesystem::is_directory(fileName, folderError))
        file.open(fileName, std::ios::binary);
    if (!file.is_open()) {
        if (error != nullptr) *error = "cannot open " + fileName;
        return kCannotOpen;
    }

    std::string text;
    int lineNumber = 0;
    bool header = false;
    bool found = false;
    bool inWanted = false;
    std::vector<long> armsSeen;
    ArmErrors current;
    while (std::getline(file, text)) {
        ++lineNumber;
        // A comment may follow data on the same line. Lines left empty are skipped but still
        // counted, so reported numbers match the file.
        const auto hash = text.find('#');
        if (hash != std::string::npos) text.erase(hash);
        text = Trim(text);
        if (text.empty()) continue;

        std::istringstream line(text);
        // Numbers use a decimal point whatever the global locale says.
        line.imbue(std::locale::classic());
        std::string keyword;
        line >> keyword;
        keyword = Upper(keyword);
        if (!header) {
            int version = 0;
            if (keyword != "WCOMPENS32" || !(line >> version) || version != 1) {
                return Fail(error, lineNumber, "the file must begin with \"WCOMPENS32 1\"");
            }
            std::string rest;
            if (line >> rest) return Fail(error, lineNumber, "text after the version");
            header = true;
            continue;
        }
        if (keyword == "ARM") {
            long arm = 0;
            std::string rest;
            // Reading a further word catches "ARM 1.5" and "ARM 2x", where the number alone would
            // be read as 1 or 2.
            if (!(line >> arm) || arm < 1 || (line >> rest)) {
                return Fail(error, lineNumber, "ARM takes one whole number of 1 or more");
            }
            for (long seen : armsSeen) {
                if (seen == arm) return Fail(error, lineNumber, "arm given twice");
            }
            armsSeen.push_back(arm);
            inWanted = arm == armNumber;
            if (inWanted) {
                found = true;
                current = ArmErrors{};
            }
            continue;
        }
        double* target = nullptr;
        if (keyword == "OFFSET") {
            target = current.offset;
        } else if (keyword == "SCALE") {
            target = current.scale;
        } else if (keyword == "SQUARE") {
            target = current.square;
        } else if (keyword == "TILT") {
            target = current.tilt;
        } else {
            return Fail(error, lineNumber, "unknown keyword " + keyword);
        }
        if (armsSeen.empty()) return Fail(error, lineNumber, keyword + " before the first ARM");
        double values[3];
        if (!ReadNumbers(line, values, 3)) {
            return Fail(error, lineNumber, keyword + " takes three numbers");
        }
        // The pointer tells which keyword this is. SCALE alone has a limit, because the inverse
        // divides by 1 minus the scale error; below 100000 um/m that divisor stays between 0.9 and
        // 1.1.
        if (target == current.scale) {
            for (double v : values) {
                if (!(std::fabs(v) < kScaleLimit)) {
                    return Fail(error, lineNumber, "SCALE beyond +-100000 um/m");
                }
            }
        }
        // Sections of other arms are checked as strictly, but not kept.
        if (inWanted) {
            for (int i = 0; i < 3; ++i) target[i] = values[i];
        }
    }
    // getline stops in the same way at the end of the file and at a read error, so the two are
    // told apart here before the content is judged.
    if (file.bad()) {
        if (error != nullptr) *error = "cannot read " + fileName;
        return kCannotOpen;
    }
    // A file of nothing but blank lines and comments ends here too.
    if (!header) return Fail(error, lineNumber, "empty file");
    if (!found) {
        if (error != nullptr) *error = "no ARM " + std::to_string(armNumber) + " in the file";
        return kUnknownArm;
    }
    errors = current;
    return kOk;
}

// Each axis depends on itself and the later ones: X on X, Y and Z, Y on Y and Z, Z on Z alone.
// Compensate relies on this shape to solve backwards. For example, a scale of 50 um/m at X = 1000
// mm gives 0.05 mm, and an XY squareness of 20 urad at Y = 500 mm adds 0.01 mm to X.
void ErrorAt(const ArmErrors& e, int mode, const double extra[3], const double p[3],
             const double q[3], double error[3]) {
    if (mode == kModeOff) {
        error[0] = error[1] = error[2] = 0.0;
        return;
    }
    error[0] = e.offset[0] + extra[0] +
               (e.scale[0] * p[0] + e.square[0] * p[1] + e.square[1] * p[2]) * kPerMillion;
    error[1] = e.offset[1] + extra[1] + (e.scale[1] * p[1] + e.square[2] * p[2]) * kPerMillion;
    error[2] = e.offset[2] + extra[2] + e.scale[2] * p[2] * kPerMillion;
    if (mode == kModeFull) {
        // A small rotation t of the probe's mount moves the tip by t x q.
        const double* t = e.tilt;
        // The tilt terms depend on the probe vector and not on the position. With 100 urad about Y
        // and a probe of (0, 0, -200) mm, X changes by -0.02 mm.
        error[0] += (t[1] * q[2] - t[2] * q[1]) * kPerMillion;
        error[1] += (t[2] * q[0] - t[0] * q[2]) * kPerMillion;
        error[2] += (t[0] * q[1] - t[1] * q[0]) * kPerMillion;
    }
}

int Compensate(const ArmErrors& e, int mode, const double extra[3], int direction,
               const double probe[3], double position[3]) {
    if (direction == kFromMachine) {
        // The error is computed in full before any axis changes, because X needs the uncorrected Y
        // and Z.
        double error[3];
        ErrorAt(e, mode, extra, position, probe, error);
        for (int i = 0; i < 3; ++i) position[i] -= error[i];
        return kOk;
    }
    if (direction != kToMachine) return kUnknownDirection;
    // Needed because the solution below uses the scale and squareness errors directly, and would
    // apply them even with the mode off.
    if (mode == kModeOff) return kOk;

    // The error is affine in the reading r with an upper triangular matrix A:
    // c = r - (A r + b)  =>  (I - A) r = c + b, solved from Z upwards.
    const double zero[3] = {0.0, 0.0, 0.0};
    double b[3];
    // At position zero the scale and squareness terms vanish, leaving the constant part: offsets,
    // the extra offset and, in full mode, the tilt terms.
    ErrorAt(e, mode, extra, zero, probe, b);
    const double c[3] = {position[0], position[1], position[2]};
    // With a Z scale of 1000 um/m, an offset of 0.5 and a wanted 99.4, this gives 99.9 / 0.999 =
    // 100. Going forward, the error at 100 is 0.5 + 0.1, which leads back to 99.4.
    const double z = (c[2] + b[2]) / (1.0 - e.scale[2] * kPerMillion);
    const double y =
        (c[1] + b[1] + e.square[2] * kPerMillion * z) / (1.0 - e.scale[1] * kPerMillion);
    const double x = (c[0] + b[0] + (e.square[0] * y + e.square[1] * z) * kPerMillion) /
                     (1.0 - e.scale[0] * kPerMillion);
    position[0] = x;
    position[1] = y;
    position[2] = z;
    return kOk;
}

int Init(const char* fileName, int armNumber) {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    // Cleared before anything can fail, so after an unsuccessful call the previous arm's errors
    // are no longer applied. The mode and the extra offset also return to their defaults.
    state.loaded = false;
    state.mode = kModeFull;
    state.extra[0] = state.extra[1] = state.extra[2] = 0.0;
    if (fileName == nullptr || fileName[0] == '\0') return kCannotOpen;
    ArmErrors errors;
    const int rc = ReadArmErrors(fileName, armNumber, errors);
    if (rc != kOk) return rc;
    state.errors = errors;
    state.loaded = true;
    return kOk;
}

int SetMode(int mode, const double* values) {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.loaded) return kNotInitialised;
    if (mode != kModeOff && mode != kModeFull && mode != kModeGeometry) return kUnknownMode;
    // Everything is checked before the state changes, so a refused call leaves the mode and the
    // extra offset as they were.
    if (values != nullptr) {
        for (int i = 0; i < 3; ++i) {
            if (!std::isfinite(values[i])) return kBadValues;
        }
    }
    state.mode = mode;
    // Null values set the extra offset back to zero rather than keeping the last one.
    for (int i = 0; i < 3; ++i) state.extra[i] = values != nullptr ? values[i] : 0.0;
    return kOk;
}

int Apply(int direction, const double* probe, double* position) {
    if (position == nullptr) return kNoPosition;
    const double zero[3] = {0.0, 0.0, 0.0};
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.loaded) return kNotInitialised;
    // A missing probe vector counts as zero length, which makes the tilt terms zero. The lock is
    // held throughout, so the errors, mode and extra offset used belong together.
    return Compensate(state.errors, state.mode, state.extra, direction,
                      probe != nullptr ? probe : zero, position);
}

}  // namespace wcompens
