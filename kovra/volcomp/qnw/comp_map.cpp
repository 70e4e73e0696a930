#include "kovra/volcomp/qnw/comp_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/format.h"
#include "platform/numbers.h"
#include "platform/textfile.h"

namespace {

constexpr const wchar_t* kDefaultFileName = L"comp.dat";

// The first line is read into a buffer of 80 characters: 79 and the
// terminator. What is left of a longer line is read as the following values.
constexpr int kFirstLineBuffer = 80;

// A coordinate before the first entry is looked up this far past entry 0, so
// the value is (almost exactly) the first entry's.
constexpr double kBeforeFirstEntry = 0.00001;

// Interpolated errors smaller than this are noise of the table arithmetic.
constexpr double kZeroError = 1e-15;

// The whole part of a value, truncated toward zero, as a 32-bit integer. A
// value that no 32-bit integer holds (not a number, infinite, huge) gives 0:
// the low 16 bits of the processor's out-of-range result, which is all the
// 16-bit fields of the map keep of it.
std::int32_t WholePart(double value) {
    constexpr double kLimit = 2147483648.0;  // 2^31
    if (!(value > -kLimit - 1.0 && value < kLimit)) return 0;
    return static_cast<std::int32_t>(value);
}

// Linear counts the tables can hold and interpolate over.
bool LinearCountFits(double count) {
    return count >= 2.0 && count <= CompMap::kMaxLinearEntries;
}

// Rotary counts: none, or enough for a lookup. A row takes values while
// their number is below the count, so the count itself must not exceed the
// capacity.
bool RotaryCountFits(double count) {
    return count == 0.0 || (count >= 2.0 && count <= CompMap::kMaxRotaryEntries);
}

// The values of the file after its first one, in the form the first one was
// found in. Once a value cannot be read, none can: reading stops quietly and
// every later field keeps what it held. Where it stopped, and what it wanted
// there, is noted for the map's ReadStop.
class ValueSource {
public:
    // Text form: the values are the rest of the stream, numbers separated by
    // any white space. The stream's first line, already read, is head.
    static ValueSource Text(std::FILE* file, const char* head, std::size_t headBytes) {
        ValueSource source;
        char chunk[4096];
        std::size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            source.text_.append(chunk, got);
        source.headBytes_ = headBytes;
        source.headLines_ = 0;
        for (std::size_t i = 0; i < headBytes; ++i) source.headLines_ += head[i] == '\n' ? 1 : 0;
        return source;
    }
    // Binary form: 8-byte little-endian doubles, read from the stream.
    static ValueSource Binary(std::FILE* file) {
        ValueSource source;
        source.file_ = file;
        return source;
    }

    // Stores the next value and returns true, or leaves value as it is. name
    // (with a table's number and an entry's when they are 0 or more) says
    // what the value is, should it be missing.
    bool Next(double& value, const char* name, int table = -1, int entry = -1) {
        if (ended_) return false;
        const bool got = file_ != nullptr ? NextBinary(value) : NextText(value);
        if (!got) {
            ended_ = true;
            stop_.whole = false;
            stop_.expected = name;
            if (table >= 0) stop_.expected += std::to_string(table);
            if (entry >= 0) stop_.expected += " entry " + std::to_string(entry);
            StopHere();
        }
        return got;
    }

    // After the last value the map asks for: anything more in the file is
    // text the reader did not take.
    void End() {
        if (ended_) return;
        if (file_ != nullptr) {
            left_ = BytesLeftIn(file_);
            if (left_ == 0) return;
        } else {
            const std::string_view rest = std::string_view(text_).substr(position_);
            if (rest.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos) return;
        }
        stop_.whole = false;
        stop_.expected = "the end of the file";
        StopHere();
    }

    // Where the reading ended and why (whole when nothing is missing or left).
    ReadStop Stop() const { return stop_; }

private:
    ValueSource() = default;

    void StopHere() {
        if (file_ != nullptr) {
            stop_.offset = consumed_;
            stop_.found = ReadStopBytes(left_);
            return;
        }
        const std::string_view rest = std::string_view(text_).substr(position_);
        // The line of what is there, or of the last value when nothing is.
        std::size_t at = position_;
        const std::size_t next = rest.find_first_not_of(" \t\n\v\f\r");
        if (next != std::string_view::npos) at += next;
        stop_.offset = headBytes_ + at;
        stop_.line = 1 + headLines_ +
                     static_cast<int>(std::count(
                         text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        stop_.found = ReadStopWord(rest);
    }

    bool NextText(double& value) {
        // The reader skips leading white space and accepts what "%lf"
        // accepts, with a decimal point whatever the host's locale.
        const char* start = text_.c_str() + position_;
        char* end = nullptr;
        const double parsed = platform::ReadDouble(start, &end);
        if (end == start) return false;
        position_ += static_cast<std::size_t>(end - start);
        value = parsed;
        return true;
    }

    bool NextBinary(double& value) {
        unsigned char bytes[8];
        const std::size_t got = std::fread(bytes, 1, sizeof bytes, file_);
        if (got != sizeof bytes) {
            left_ = got;
            return false;
        }
        consumed_ += sizeof bytes;
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }

    std::FILE* file_ = nullptr;
    std::string text_;
    std::size_t position_ = 0;
    std::size_t headBytes_ = 0;   // text: bytes of the first line, before text_
    int headLines_ = 0;           // text: line ends in them
    std::uint64_t consumed_ = 0;  // binary: bytes of the values taken
    std::uint64_t left_ = 0;      // binary: bytes after them, when counted
    bool ended_ = false;
    ReadStop stop_;
};

// A count as the stop record shows it.
std::string ShortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

ReadStop CannotOpen(const wchar_t* name) {
    ReadStop stop;
    stop.whole = false;
    stop.file = WideToUtf8(name);
    stop.expected = "a file to read";
    stop.found = "none that opens";
    return stop;
}

// What the header's values are called where one is missing.
constexpr const char* kOriginNames[4] = {"origin X", "origin Y", "origin Z", "origin rotary"};
constexpr const char* kStepNames[4] = {"step X", "step Y", "step Z", "step rotary"};
constexpr const char* kReferenceNames[3] = {"reference value 1", "reference value 2",
                                            "reference value 3"};

}  // namespace

CompMap::CompMap() : correct(CorrectorOf(modelType)) {}

void CompMap::Clear() {
    typeCode = 0.0;
    extendedHeader = 0;
    modelType = 0;
    correct = CorrectorOf(modelType);
    hasRotaryData = 0;
    linearCount = 50.0;
    linearEntries = 50;
    rotaryCount = 0.0;
    rotaryEntries = 0;
    for (double& value : origin) value = 0.0;
    for (double& value : step) value = 0.0;
    mapTag = 0.0;
    mapTagWhole = 0;
    for (double& value : reference) value = 0.0;
    for (auto& table : linearTables) {
        for (double& value : table) value = 0.0;
    }
    for (auto& table : type3Tables) table.clear();
    for (auto& table : rotaryTables) {
        for (double& value : table) value = 0.0;
    }
    loaded = 0;
    textForm = false;
    lookupIndex = 0;
    lookupFraction = 0.0;
}

int CompMap::ReadCompMap(const wchar_t* name) {
    fileName = name != nullptr ? name : L"";
    const wchar_t* openName = fileName.empty() ? kDefaultFileName : fileName.c_str();
    linearCount = 50.0;
    linearEntries = 50;
    rotaryCount = 0.0;
    rotaryEntries = 0;

    readStop = ReadStop{};
    readStop.file = WideToUtf8(openName);
    std::FILE* file = platform::OpenFile(openName, L"r");
    if (file == nullptr) {
        loaded = 0;
        readStop = CannotOpen(openName);
        return kCannotOpen;
    }

    // The form is told by the first line: a number there makes the file
    // text; anything else (nothing at all included) makes it binary from
    // byte 0.
    char firstLine[kFirstLineBuffer] = {};
    textForm = false;
    if (std::fgets(firstLine, sizeof firstLine, file) != nullptr) {
        char* end = nullptr;
        // The first value is converted with single precision.
        const float first = platform::ReadFloat(firstLine, &end);
        if (end != firstLine) {
            textForm = true;
            typeCode = static_cast<double>(first);
        }
    }

    if (!textForm) {
        std::fclose(file);
        file = platform::OpenFile(openName, L"rb");
        if (file == nullptr) {
            loaded = 0;
            readStop = CannotOpen(openName);
            return kCannotOpen;
        }
    }
    const long headBytes = textForm ? std::ftell(file) : 0;
    ValueSource values =
        textForm
            ? ValueSource::Text(file, firstLine, static_cast<std::size_t>(std::max(0L, headBytes)))
            : ValueSource::Binary(file);
    if (!textForm) values.Next(typeCode, "the type code");

    const auto whole = static_cast<std::uint16_t>(WholePart(typeCode) & 0xFFFF);
    extendedHeader = whole & 0x80;
    modelType = static_cast<std::uint16_t>(whole & 0x7F & ~0x04);
    correct = CorrectorOf(modelType);
    hasRotaryData = (whole & 0x04) != 0 ? 1 : 0;

    if (extendedHeader != 0) {
        values.Next(linearCount, "linearCount");
        values.Next(rotaryCount, "rotaryCount");
        if (!LinearCountFits(linearCount) || !RotaryCountFits(rotaryCount)) {
            const std::string found = "linearCount " + ShortNumber(linearCount) + ", rotaryCount " +
                                      ShortNumber(rotaryCount);
            std::fclose(file);
            Clear();
            readStop = values.Stop();
            readStop.whole = false;
            readStop.file = WideToUtf8(openName);
            readStop.expected =
                "counts the tables hold: linearCount 2 to 200, rotaryCount 0 or 2 to 180";
            readStop.found = found;
            return kBadCounts;
        }
        linearEntries = static_cast<std::int16_t>(linearCount);
        rotaryEntries = static_cast<std::int16_t>(rotaryCount);
    }

    for (int axis = kAxisX; axis <= kAxisZ; ++axis) values.Next(origin[axis], kOriginNames[axis]);
    if (extendedHeader != 0) values.Next(origin[kAxisRotary], kOriginNames[kAxisRotary]);
    for (int axis = kAxisX; axis <= kAxisZ; ++axis) values.Next(step[axis], kStepNames[axis]);
    if (extendedHeader != 0) {
        values.Next(step[kAxisRotary], kStepNames[kAxisRotary]);
        values.Next(mapTag, "mapTag");
    }
    for (int r = 0; r < 3; ++r) values.Next(reference[r], kReferenceNames[r]);

    for (int t = 0; t < kLinearTables; ++t) {
        for (int i = 0; i < linearEntries; ++i) values.Next(linearTables[t][i], "T", t, i);
    }
    if (modelType == 3) {
        // Allocated even when the file ends before them, so that the model
        // always has its tables (then zero).
        for (int g = 0; g < kType3Tables; ++g) {
            type3Tables[g].assign(static_cast<std::size_t>(linearEntries), 0.0);
            for (int i = 0; i < linearEntries; ++i) values.Next(type3Tables[g][i], "G", g, i);
        }
    }
    if (rotaryCount > 0.0) {
        for (int r = 0; r < kRotaryTables; ++r) {
            // A fractional count takes values up to the next whole number.
            for (int i = 0; i < rotaryCount; ++i) values.Next(rotaryTables[r][i], "R", r, i);
        }
    }
    if (extendedHeader == 0) values.Next(mapTag, "mapTag");
    mapTagWhole = WholePart(mapTag);

    if (rotaryCount == 0.0) hasRotaryData = 0;

    values.End();
    readStop = values.Stop();
    readStop.file = WideToUtf8(openName);
    std::fclose(file);
    loaded = 1;
    return kRead;
}

namespace {

// A lookup along one axis: the entry and the fraction towards the next one.
struct Lookup {
    int index = 0;
    double fraction = 0.0;
};

// Inlined into every correction: called out of line three times a point, the
// lookup cost as much as the arithmetic it serves.
[[gnu::always_inline]] inline Lookup Locate(const CompMap& map, double coordinate, int axis) {
    const int entries = axis == CompMap::kAxisRotary ? map.rotaryEntries : map.linearEntries;
    if (entries < 2) {
        // A map without rotary tables: entry 0, so that no lookup reads
        // before the table.
        return {};
    }
    double u = (coordinate - map.origin[axis]) / map.step[axis];
    if (!(u >= 0.0)) {
        u = kBeforeFirstEntry;
    } else if (u >= entries - 1) {
        // At or beyond the last entry: the second-to-last one, so that the
        // interpolation always has a following entry.
        u = entries - 2;
    }
    Lookup at;
    at.index = static_cast<int>(u);
    at.fraction = u - at.index;
    return at;
}

[[gnu::always_inline]] inline double Interpolate(const double* table, const Lookup& at) {
    const double low = table[at.index];
    const double high = table[at.index + 1];
    double value = low + at.fraction * (high - low);
    if (std::fabs(value) < kZeroError) value = 0.0;
    return value;
}

// The error model, made once for each family of model types so that a
// point takes no decision on the type; the arithmetic is the same for every
// family, with the values a family does not look up left at 0.
// The coordinates come as plain doubles, in registers: read from points
// just written coordinate by coordinate, they would cost a stall each.
template <CompMap::ErrorModel kModel>
void Correct(const CompMap& map, int direction, double X, double Y, double Z, double px, double py,
             double pz, CPoint3* out) {
    using Model = CompMap::ErrorModel;
    constexpr bool kType3 = kModel == Model::kType3;

    double e[18];
    // f18 to f22 (here f[0] to f[4]): 0 unless the model type reads them.
    double f[5] = {};
    double g[CompMap::kType3Tables] = {};

    const Lookup atX = Locate(map, X, CompMap::kAxisX);
    for (int i = 0; i <= 5; ++i) e[i] = Interpolate(map.linearTables[i], atX);
    if (kType3 && !map.type3Tables[0].empty()) {
        for (int i = 0; i < CompMap::kType3Tables; ++i)
            g[i] = Interpolate(map.type3Tables[i].data(), atX);
    }

    const Lookup atY = Locate(map, Y, CompMap::kAxisY);
    for (int i = 6; i <= 11; ++i) e[i] = Interpolate(map.linearTables[i], atY);
    if (kModel == Model::kType1) {
        for (int i = 0; i < 5; ++i) f[i] = Interpolate(map.linearTables[18 + i], atY);
    }

    const Lookup atZ = Locate(map, Z, CompMap::kAxisZ);
    for (int i = 12; i <= 17; ++i) e[i] = Interpolate(map.linearTables[i], atZ);
    if (kModel == Model::kType2 || kType3) {
        for (int i = 0; i < 5; ++i) f[i] = Interpolate(map.linearTables[18 + i], atZ);
    }
    const double f18 = f[0];
    const double f19 = f[1];
    const double f20 = f[2];
    const double f21 = f[3];
    const double f22 = f[4];

    // Rotations about X, Y and Z, summed along the three axes; the probe
    // vector turns them into position errors at the tip.
    const double Sx = e[3] + e[10] + e[16];
    const double Sy = e[4] + e[9] + e[17];
    const double Sz = e[5] + e[11] + e[15];

    double errX = 0.0;
    double errY = 0.0;
    double errZ = 0.0;
    if constexpr (kModel == Model::kType1) {
        errX = e[0] - e[7] - e[13] - X * f18 - Z * (e[4] + e[9]) - X * (Z + pz) * f22 + py * Sz -
               pz * Sy;
        errY = e[6] - e[1] - e[14] - X * e[11] + X * f19 + Z * (e[3] + e[10]) + X * (Z + pz) * f21 -
               px * Sz + pz * Sx;
        errZ = e[12] - e[2] - e[8] + X * e[9] - X * f20 + X * (X + px) * f22 - X * py * f21 +
               px * Sy - py * Sx;
    } else if constexpr (kModel == Model::kType8Or16) {
        errX = e[0] - e[7] - e[13] + Y * e[5] - Z * (e[4] + e[9]) + py * Sz - pz * Sy;
        errY = e[6] - e[1] - e[14] + Z * (e[3] + e[10]) - px * Sz + pz * Sx;
        errZ = e[12] - e[2] - e[8] - Y * e[3] + px * Sy - py * Sx;
    } else {
        errX = e[0] - e[7] - e[13] + Y * (e[5] + e[15] - f18) - Z * e[4] - Y * pz * f22 + py * Sz -
               pz * Sy;
        errY = e[6] - e[1] - e[14] - Y * f19 + Z * e[3] + Y * pz * f21 - px * Sz + pz * Sx;
        errZ = e[12] - e[2] - e[8] - Y * (e[3] + e[16] - f20) - Y * (Y + py) * f21 + Y * px * f22 +
               px * Sy - py * Sx;
        if constexpr (kType3) {
            errX += Y * g[0] + Y * (Y + py) * g[5] - Y * (Z + pz) * g[4];
            errY += -Y * g[1] + Y * (Z + pz) * g[3] - Y * px * g[5];
            errZ += -Y * g[2] - Y * (Y + py) * g[3] + Y * px * g[4];
        }
    }

    // Written in place, coordinate by coordinate: a point returned whole
    // would go through memory once more.
    const double sign = direction == CompMap::kFromMachine ? -1.0 : 1.0;
    out->x = X + sign * errX;
    out->y = Y + sign * errY;
    out->z = Z + sign * errZ;
}

}  // namespace

CompMap::Corrector CompMap::CorrectorOf(int type) {
    switch (type) {
        case 1:
            return Correct<ErrorModel::kType1>;
        case 2:
            return Correct<ErrorModel::kType2>;
        case 3:
            return Correct<ErrorModel::kType3>;
        case 8:
        case 16:
            return Correct<ErrorModel::kType8Or16>;
        default:
            return Correct<ErrorModel::kOther>;
    }
}

void CompMap::LocateAxis(double coordinate, int axis) {
    if (axis < kAxisX || axis > kAxisRotary) return;
    const Lookup at = Locate(*this, coordinate, axis);
    lookupIndex = at.index;
    lookupFraction = at.fraction;
}

double CompMap::InterpolateTable(const double* table) const {
    Lookup at;
    at.index = lookupIndex;
    at.fraction = lookupFraction;
    return Interpolate(table, at);
}
