// Results as text: the result line, hits read from text, CSV.

#include "measure/results.h"

#include <charconv>
#include <cmath>
#include <istream>
#include <ostream>
#include <string_view>
#include <system_error>

namespace measure {
namespace {

std::string Triple(const Vector3& v) {
    return FormatNumber(v.x()) + " " + FormatNumber(v.y()) + " " + FormatNumber(v.z());
}

// The words of a line, blanks and tabs between them.
std::vector<std::string_view> Words(std::string_view line) {
    // The views point into the caller's text and copy nothing, so they hold only while that text
    // is alive and unchanged. ReadHits is done with them before it reads the next line into the
    // same string.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Blanks at the end of the line leave start at line.size(), and this test keeps them from
        // adding an empty word: "1 2 3  " gives three words.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A decimal number, a leading "+" allowed; false for anything else.
bool ReadNumber(std::string_view word, double& value) {
    // std::from_chars takes a leading minus but no plus, so the plus is dropped first.
    if (!word.empty() && word.front() == '+') {
        word.remove_prefix(1);
        if (!word.empty() && word.front() == '-') return false;  // "+-1"
    }
    // Catches a lone "+" too, which is empty by now.
    if (word.empty()) return false;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be used up: "1.5mm" stops at the "m" and is refused. "inf" and "nan" do
    // pass as numbers, which is why ReadHits tests for finite values itself.
    if (end != word.data() + word.size()) return false;
    // Beyond the range of a double: as good as infinite, refused as such.
    if (error == std::errc::result_out_of_range) value = HUGE_VAL;
    return error == std::errc() || error == std::errc::result_out_of_range;
}

// A CSV field: quoted when it holds a separator, a quote or a line end.
std::string Field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside a quoted field is doubled, so a"b is written as "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string FormatNumber(double value) {
    char buffer[400];  // the largest double has 309 digits before the point
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (error != std::errc()) return "nan";
    std::string text(buffer, end);
    // A small negative value such as -0.0000001 rounds to "-0.000000". The text is compared rather
    // than the value, so the sign goes only when no digit is left: -0.000001 keeps it.
    if (text == "-0.000000") text.erase(0, 1);
    return text;
}

std::string ResultLine(const Fit& fit) {
    std::string kind(KindName(fit.kind));
    const std::string count = " count " + std::to_string(fit.count);
    // A failed fit returns here, before its location, direction or sizes are put into the text.
    if (!fit.ok()) return kind + " failed " + fit.reason + count;
    // The shared tail of the fits with a form error. The count closes the line for every kind,
    // failed fits included.
    const std::string quality =
        " form " + FormatNumber(fit.form) + " rms " + FormatNumber(fit.rms) + count;
    const std::string diameter = " diameter " + FormatNumber(fit.diameter);
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a kind added later without a line of its own.
    switch (fit.kind) {
        case Kind::kPoint:
            return kind + " centre " + Triple(fit.location) + count;
        case Kind::kLine:
            return kind + " point " + Triple(fit.location) + " direction " + Triple(fit.direction) +
                   quality;
        case Kind::kPlane:
            return kind + " point " + Triple(fit.location) + " normal " + Triple(fit.direction) +
                   quality;
        case Kind::kCircle:
            return kind + " centre " + Triple(fit.location) + " normal " + Triple(fit.direction) +
                   diameter + quality;
        case Kind::kSphere:
            return kind + " centre " + Triple(fit.location) + diameter + quality;
        case Kind::kCylinder:
            return kind + " point " + Triple(fit.location) + " direction " + Triple(fit.direction) +
                   diameter + quality;
        case Kind::kCone:
            return kind + " apex " + Triple(fit.location) + " direction " + Triple(fit.direction) +
                   " angle " + FormatNumber(fit.angle) + quality;
    }
    // Reached only by a kind that no case above handles; the line is then the bare kind name.
    return kind;
}

// Hits are appended to what the vector already holds, and those read before a bad line stay in it
// when the answer is false. A caller that wants all or nothing has to clear it. The error text is
// written only on failure.
bool ReadHits(std::istream& in, std::vector<Hit>& hits, std::string& error) {
    std::string text;
    // Skipped lines are counted as well, so the number in a message is the line's place in the
    // whole text.
    for (int number = 1; std::getline(in, text); ++number) {
        std::string_view line(text);
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        // std::getline removes only the "\n". A "\r" left behind would stick to the last word and
        // make it unreadable, or turn a blank line into a line of one word.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::vector<std::string_view> words = Words(line);
        if (words.empty()) continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (words.size() != 3 && words.size() != 6) {
            error = where + "wants X Y Z or X Y Z I J K, not " + std::to_string(words.size()) +
                    " numbers";
            return false;
        }
        // A line of three words fills the first three places, and the other three are then not
        // used.
        double values[6] = {};
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (!ReadNumber(words[i], values[i])) {
                error = where + "'" + std::string(words[i]) + "' is not a number";
                return false;
            }
            if (!std::isfinite(values[i])) {
                error = where + "'" + std::string(words[i]) + "' is not a finite number";
                return false;
            }
        }
        Hit hit;
        hit.centre = Vector3(values[0], values[1], values[2]);
        if (words.size() == 6) {
            const Vector3 approach(values[3], values[4], values[5]);
            const double length = approach.norm();
            // A length that overflows is no direction either.
            if (!(length > 0.0) || !std::isfinite(length)) {
                error = where + "the approach I J K has no direction";
                return false;
            }
            // Only the direction is kept: an approach of 3 0 4 has length 5 and is stored as 0.6 0
            // 0.8. The test above has ruled out a division by zero.
            hit.approach = approach / length;
        }
        hits.push_back(hit);
    }
    // Text without any hit, even an empty one, also ends here as a success with nothing added.
    return true;
}

void WriteHitsCsv(std::ostream& out, std::span<const MeasuredFeature> features) {
    out << "feature,kind,hit,x,y,z,i,j,k,residual\r\n";
    for (const MeasuredFeature& feature : features) {
        // The name is free text and may need quoting. It is worked out once because each row of
        // the feature repeats it; a feature without hits gives no row.
        const std::string name = Field(feature.name);
        const std::string_view kind = KindName(feature.fit.kind);
        for (std::size_t i = 0; i < feature.hits.size(); ++i) {
            const Hit& hit = feature.hits[i];
            out << name << ',' << kind << ',' << i + 1 << ',' << FormatNumber(hit.centre.x()) << ','
                << FormatNumber(hit.centre.y()) << ',' << FormatNumber(hit.centre.z());
            if (HasApproach(hit)) {
                out << ',' << FormatNumber(hit.approach.x()) << ','
                    << FormatNumber(hit.approach.y()) << ',' << FormatNumber(hit.approach.z());
            } else {
                // Every comma stands before its field, so these three leave i, j and k empty. With
                // the one before the residual, a row has ten fields like the header, whatever is
                // missing.
                out << ",,,";
            }
            out << ',';
            // Residuals are matched to hits by index. The size test leaves the field empty for a
            // hit beyond the end of the residuals instead of reading past them.
            if (feature.fit.ok() && i < feature.fit.residuals.size()) {
                out << FormatNumber(feature.fit.residuals[i]);
            }
            out << "\r\n";
        }
    }
}

}  // namespace measure
