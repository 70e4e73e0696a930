/*
 * Turns the text of a recorded arm session into samples, and a sample back into a line of that
 * text. ReadSessionFile opens the path and hands the stream to ParseSession, which cuts off
 * comments, splits each line with Fields and converts the words one by one. The first bad line
 * ends the reading with an error and no samples. FormatSample writes the fields in the order
 * ParseSession expects, with the status word in the hexadecimal form that ParseStatus reads.
 * Nothing is kept between calls.
 */
#include "outside/cms/session_file.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <string_view>
#include <system_error>

namespace cms {

namespace {

// A line may have one field more, the arm number, which then sits at index 15.
constexpr std::size_t kPlainFields = 15;  // time, status, six points, seven angles

// The fields are views into the line, valid only until ParseSession reads the next line into the
// same string.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// Locale-independent, so a host that switched the C locale reads the same.
bool ParseDouble(std::string_view text, double& value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole field must be used up, and a value out of range is refused. "nan" and "inf" are
    // read as values, so points and angles may hold them; ParseSession refuses them for the time
    // alone.
    return error == std::errc() && end == text.data() + text.size();
}

bool ParseInt(std::string_view text, int& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // Checked after the prefix is gone, so "0x-5" is refused like "-5". Without this test
    // std::from_chars would accept the minus.
    if (text.empty() || text.front() == '-' || text.front() == '+') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// A status word: decimal, or hexadecimal with "0x". It is a word of bits:
// hexadecimal takes its 32 bits, so a word with the top bit set (a negative
// int, as -1 is 0xffffffff) reads back as written.
bool ParseStatus(std::string_view text, int& value) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        if (text.front() == '-' || text.front() == '+') return false;
        std::uint32_t bits = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits, 16);
        if (error != std::errc() || end != text.data() + text.size()) return false;
        // The reverse of the cast to unsigned in FormatStatus: "0xffffffff" gives -1 again.
        // ParseInt would refuse that word, as it is above the largest int.
        value = static_cast<int>(bits);
        return true;
    }
    return ParseInt(text, value);
}

// Room for any double in fixed notation: a sign, up to 309 digits before the
// point (DBL_MAX), the point and the decimals asked for (6 at most here).
constexpr std::size_t kFixedRoom = std::numeric_limits<double>::max_exponent10 + 1 + 16;

void AppendFixed(std::string& out, double value, int decimals) {
    char buffer[kFixedRoom];
    std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (written.ec != std::errc()) {
        // More decimals than the room holds: the shortest exact form reads back too.
        written = std::to_chars(buffer, buffer + sizeof buffer, value);
    }
    out.append(buffer, written.ptr);
}

}  // namespace

SessionParse ParseSession(std::istream& in, const std::string& name) {
    SessionParse result;
    std::string raw;
    int lineNumber = 0;
    double lastTime = 0.0;
    // Every failure on a line goes through here. Clearing the samples keeps a caller from
    // replaying the part of a session that came before the bad line.
    auto fail = [&](const std::string& what) {
        result.ok = false;
        result.error = name + ":" + std::to_string(lineNumber) + ": " + what;
        result.samples.clear();
        return result;
    };
    while (std::getline(in, raw)) {
        // Counted before blank and comment lines are skipped, so messages give the line's real
        // place in the file.
        ++lineNumber;
        std::string_view line(raw);
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        // The file is opened as binary, so a "\r\n" line end leaves its "\r" here, where it would
        // spoil the last field.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::vector<std::string_view> fields = Fields(line);
        if (fields.empty()) continue;
        if (fields.size() != kPlainFields && fields.size() != kPlainFields + 1) {
            return fail(
                "expected 15 or 16 fields (time, status, six points, seven angles, "
                "optional arm), found " +
                std::to_string(fields.size()));
        }
        Sample sample;
        if (!ParseDouble(fields[0], sample.timeMs) || !std::isfinite(sample.timeMs) ||
            sample.timeMs < 0.0) {
            return fail("bad time '" + std::string(fields[0]) + "'");
        }
        // Times may repeat but not go back: 10, 10, 12 passes, 10, 9 fails. The first sample has
        // nothing to be compared with.
        if (!result.samples.empty() && sample.timeMs < lastTime) {
            return fail("time " + std::string(fields[0]) + " is earlier than the line before");
        }
        lastTime = sample.timeMs;
        if (!ParseStatus(fields[1], sample.status)) {
            return fail("bad status word '" + std::string(fields[1]) + "'");
        }
        for (std::size_t i = 0; i < 6; ++i) {
            if (!ParseDouble(fields[2 + i], sample.point[i])) {
                return fail("bad point value '" + std::string(fields[2 + i]) + "'");
            }
        }
        for (std::size_t i = 0; i < 7; ++i) {
            if (!ParseDouble(fields[8 + i], sample.angles[i])) {
                return fail("bad angle '" + std::string(fields[8 + i]) + "'");
            }
        }
        // The arm is parsed only when a sixteenth field is there; otherwise sample.arm keeps the
        // value a new Sample has.
        if (fields.size() == kPlainFields + 1 && !ParseInt(fields[kPlainFields], sample.arm)) {
            return fail("bad arm number '" + std::string(fields[kPlainFields]) + "'");
        }
        result.samples.push_back(sample);
    }
    if (in.bad()) {
        lineNumber += 1;
        return fail("read error");
    }
    if (result.samples.empty()) {
        result.error = name + ": holds no samples";
        return result;
    }
    result.ok = true;
    return result;
}

SessionParse ReadSessionFile(const std::string& path) {
    // A folder opens as a stream on Linux; it holds no session.
    std::error_code folderError;
    std::ifstream in;
    // With the error code, is_directory reports a failure as false instead of throwing. A missing
    // path therefore goes on to open, and its failure gives the same message as a folder.
    if (!std::filesystem::is_directory(path, folderError)) in.open(path, std::ios::binary);
    if (!in.is_open()) {
        SessionParse result;
        result.error = path + ": cannot be opened";
        return result;
    }
    return ParseSession(in, path);
}

// At least two digits, more when needed: 5 gives "0x05" and -1 gives "0xffffffff", which fits the
// buffer with room to spare.
std::string FormatStatus(int status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(status));
    return text;
}

std::string FormatSample(const Sample& sample) {
    std::string line;
    line.reserve(160);
    // Whole milliseconds are written without decimals, others with three: 12 gives "12" and 12.5
    // gives "12.500".
    AppendFixed(line, sample.timeMs, sample.timeMs == std::floor(sample.timeMs) ? 0 : 3);
    line += ' ';
    line += FormatStatus(sample.status);
    for (double value : sample.point) {
        line += ' ';
        // Fixed decimals round the value, four for points and six for angles, so a sample read
        // back can differ from the original beyond them.
        AppendFixed(line, value, 4);
    }
    for (double value : sample.angles) {
        line += ' ';
        AppendFixed(line, value, 6);
    }
    // Arm 0 is left out, which gives the plain line of 15 fields. The line has no newline; the
    // caller adds it.
    if (sample.arm != 0) line += " " + std::to_string(sample.arm);
    return line;
}

}  // namespace cms
