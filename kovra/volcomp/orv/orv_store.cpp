#include "kovra/volcomp/orv/orv_store.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/format.h"
#include "platform/module.h"
#include "platform/textfile.h"

namespace {

// The store is two tables: the one in force, which readers correct with,
// and a spare that the next load fills and then puts in force. A load
// overwrites the spare only once no reader still uses it, so memory stays at
// two tables however often the method is loaded, and a reader never sees a
// table half written.
//
// A reader announces itself in its table's count and checks that the table
// is still the one in force; if a load has switched meanwhile it withdraws
// and tries again, so a table that is being written has no reader. All of
// it is sequentially consistent: the announcement and the loader's look at
// the count must not pass each other.
struct Table {
    OrvStore store;
    std::atomic<int> readers{0};
};

Table tables[2];
// Index of the table in force. Written by OrvReadCompFile under loadMutex.
std::atomic<int> inForce{0};
std::mutex loadMutex;

// The table in force, counted as read until Leave.
Table& Enter() {
    for (;;) {
        const int index = inForce.load();
        Table& table = tables[index];
        table.readers.fetch_add(1);
        if (inForce.load() == index) return table;
        table.readers.fetch_sub(1);
    }
}

void Leave(Table& table) {
    table.readers.fetch_sub(1);
}

constexpr std::size_t kFileBytes = kOrvAxes * kOrvRecordBytes;

double ReadDouble(const unsigned char* bytes) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
    double value;
    static_assert(sizeof(value) == sizeof(bits));
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

OrvAxisRecord DecodeRecord(const unsigned char* record) {
    OrvAxisRecord r;
    r.spare = ReadDouble(record + kOrvSpareOffset);
    r.start = -ReadDouble(record + kOrvStartOffset);
    r.top = ReadDouble(record + kOrvTopOffset);
    r.square = ReadDouble(record + kOrvSquareOffset);
    r.step = ReadDouble(record + kOrvStepOffset);
    const unsigned char* sample = record + kOrvSamplesOffset;
    for (auto& column : r.samples) {
        for (double& value : column) {
            value = ReadDouble(sample);
            sample += sizeof(double);
        }
    }
    return r;
}

std::FILE* OpenCompFile(const wchar_t* fileName) {
    if (std::FILE* file = platform::OpenFile(fileName, L"rb")) return file;
    const std::wstring fallback =
        platform::MapFixedFolder(std::wstring(kOrvFallbackFolder) + fileName);
    return platform::OpenFile(fallback.c_str(), L"rb");
}

// Puts store in force; the caller holds loadMutex. A reader that took the
// spare table before the last switch is within one correction (nothing there
// blocks), so the wait is short.
void Publish(const OrvStore& store) {
    const int spare = 1 - inForce.load();
    Table& table = tables[spare];
    while (table.readers.load() != 0) std::this_thread::yield();
    table.store = store;
    inForce.store(spare);
}

// Where the last read stopped; written under loadMutex.
ReadStop lastStop;

// Notes where a read that took `read` bytes stopped: short of its three
// records, or before bytes it does not read.
void NoteStop(const wchar_t* fileName, std::FILE* file, std::size_t read) {
    lastStop = ReadStop{};
    lastStop.file = WideToUtf8(fileName);
    std::uint64_t left = 0;
    if (read == kFileBytes) {
        left = BytesLeftIn(file);
        if (left == 0) return;
        lastStop.expected = "the end of the file";
    } else {
        static constexpr const char* kRecords[kOrvAxes] = {"the X record", "the Y record",
                                                           "the Z record"};
        const std::size_t record = read / kOrvRecordBytes;
        lastStop.whole = false;
        lastStop.expected =
            std::string(kRecords[record]) + " (" + std::to_string(kOrvRecordBytes) + " bytes)";
        lastStop.offset = record * kOrvRecordBytes;
        lastStop.found = ReadStopPart(read - record * kOrvRecordBytes);
        return;
    }
    lastStop.whole = false;
    lastStop.offset = read;
    lastStop.found = ReadStopBytes(left);
}

constexpr int kLastSample = kOrvSamples - 1;

// The six table values of one axis at distance d from its first sample.
// False when d lies outside the samples (0 to 50 steps), where the table has
// nothing to give.
bool AxisValues(const OrvAxisRecord& r, double d, double values[kOrvColumns]) {
    const double step = r.step;
    if (!(d >= 0.0 && d <= kLastSample * step)) return false;
    const double position = d / step;            // in sample spacings, 0 to 50
    if (!std::isfinite(position)) return false;  // an infinite top or step

    // The lower sample is the whole part of d divided by the whole part of
    // the step. A step below 1 mm has no whole part to divide by, and one
    // past 1e15 mm would overflow the division: both take the lower grid
    // point of d / step instead.
    constexpr double kWholeDivisionLimit = 1e15;
    std::int64_t index;
    const double wholeStep = std::trunc(step);
    if (wholeStep >= 1.0 && step < kWholeDivisionLimit) {
        index = static_cast<std::int64_t>(std::trunc(d)) / static_cast<std::int64_t>(wholeStep);
    } else {
        index = static_cast<std::int64_t>(std::floor(position));
    }
    // With a fractional step the whole-number division can land past the
    // last pair of samples; the lower grid point of d / step lies within.
    if (index >= kLastSample) index = static_cast<std::int64_t>(std::floor(position));
    if (index >= kLastSample) {
        // The end of the range itself: the last sample, nothing beyond it.
        for (int j = 0; j < kOrvColumns; ++j) values[j] = r.samples[j][kLastSample];
        return true;
    }
    const double fraction = position - static_cast<double>(index);
    for (int j = 0; j < kOrvColumns; ++j) {
        const double low = r.samples[j][index];
        values[j] = low + fraction * (r.samples[j][index + 1] - low);
    }
    return true;
}

// Whether coordinate c lies in the axis's sampled range. A step of 0 (or a
// negative or not-a-number step, and a not-a-number coordinate) leaves the
// axis out.
bool InRange(const OrvAxisRecord& r, double c) {
    if (!(r.step > 0.0)) return false;
    return c >= r.start && c <= r.start + kLastSample * r.step;
}

}  // namespace

int OrvReadCompFile(const wchar_t* fileName) {
    if (fileName == nullptr || fileName[0] == L'\0') return kOrvCannotOpen;
    std::FILE* file = OpenCompFile(fileName);
    if (file == nullptr) return kOrvCannotOpen;

    unsigned char bytes[kFileBytes];
    std::lock_guard<std::mutex> lock(loadMutex);
    const std::size_t read = std::fread(bytes, 1, kFileBytes, file);
    const std::size_t records = read / kOrvRecordBytes;
    NoteStop(fileName, file, read);
    std::fclose(file);
    if (records == 0) return kOrvTooShort;

    // Only loads write a table, and this one holds the lock: the table in
    // force can be read as it is.
    OrvStore store = tables[inForce.load()].store;
    for (std::size_t k = 0; k < kOrvAxes; ++k) {
        if (k >= records) {
            store.axis[k] = OrvAxisRecord{};
            continue;
        }
        const unsigned char* record = bytes + k * kOrvRecordBytes;
        // Equal start and top: the record's limits are unusable.
        if (ReadDouble(record + kOrvStartOffset) == ReadDouble(record + kOrvTopOffset)) {
            if (k > 0) Publish(store);
            return kOrvBadLimits;
        }
        store.axis[k] = DecodeRecord(record);
    }
    Publish(store);
    return kOrvLoaded;
}

void OrvCorrect(const double* probe, double* position, int direction) {
    Table& table = Enter();
    const OrvStore& store = table.store;
    const OrvAxisRecord& rx = store.axis[0];
    const OrvAxisRecord& ry = store.axis[1];
    const OrvAxisRecord& rz = store.axis[2];
    const double x = position[0];
    const double y = position[1];
    const double z = position[2];

    double e[kOrvAxes][kOrvColumns] = {};
    if (InRange(rx, x)) AxisValues(rx, x - rx.start, e[0]);
    if (InRange(ry, y)) AxisValues(ry, y - ry.start, e[1]);
    // Z is range-tested against its start but sampled down from its top.
    if (InRange(rz, z)) AxisValues(rz, rz.top - z, e[2]);

    // Squareness counts whether the axes took table values or not.
    e[0][4] += rz.square;
    e[0][5] -= rx.square;
    e[1][3] += ry.square;

    const double tx = e[0][0] + e[1][0] + e[2][0];
    const double ty = e[0][1] + e[1][1] + e[2][1];
    const double tz = e[0][2] + e[1][2] + e[2][2];
    const double rotX = e[0][3] + e[1][3] + e[2][3];
    const double rotY = e[0][4] + e[1][4] + e[2][4];
    const double rotZ = e[0][5] + e[1][5] + e[2][5];
    // The Z axis's own rotation about Z counts with the opposite sign.
    const double w = rotZ - 2.0 * e[2][5];
    const double qx = probe[0];
    const double qy = probe[1];
    const double qz = probe[2];

    // Micrometres times 1000 and microradians times millimetres are both
    // nanometres, a millionth of a millimetre.
    const double dx = 1000.0 * tx - (e[0][4] + e[1][4]) * z - e[0][5] * y - rotY * qz - w * qy;
    const double dy = 1000.0 * ty - (e[0][3] + e[1][3]) * z + w * qx - rotX * qz;
    const double dz = 1000.0 * tz + e[0][3] * y + rotX * qy + rotY * qx;
    Leave(table);
    constexpr double kPerMillimetre = 1000000.0;
    if (direction == 1) {
        position[0] = x + dx / kPerMillimetre;
        position[1] = y + dy / kPerMillimetre;
        position[2] = z + dz / kPerMillimetre;
    } else {
        position[0] = x - dx / kPerMillimetre;
        position[1] = y - dy / kPerMillimetre;
        position[2] = z - dz / kPerMillimetre;
    }
}

ReadStop OrvLastReadStop() {
    std::lock_guard<std::mutex> lock(loadMutex);
    return lastStop;
}

OrvStore OrvCurrentStore() {
    std::lock_guard<std::mutex> lock(loadMutex);
    return tables[inForce.load()].store;
}
