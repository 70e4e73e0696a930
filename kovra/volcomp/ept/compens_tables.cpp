#include "kovra/volcomp/ept/compens_tables.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kovra/host/host.h"
#include "kovra/terminal/terminal.h"
#include "platform/format.h"
#include "platform/textfile.h"

namespace {

constexpr std::size_t kHeaderDoubles = 8;
constexpr std::size_t kNewRecordBytes =
    (kHeaderDoubles + CompensTables::kComponents * CompensTables::kNewPoints) * 8;  // 12112
constexpr std::size_t kOldRecordBytes =
    (kHeaderDoubles + CompensTables::kComponents * CompensTables::kOldPoints) * 8;  // 2512
static_assert(kNewRecordBytes == 12112 && kOldRecordBytes == 2512);

// SyncValue.dat: 1506 doubles (only the first 251 are used), then SyncS2X and
// SyncX2C.
constexpr int kSyncBlockDoubles = 1506;
constexpr std::size_t kSyncBlockBytes = (kSyncBlockDoubles + 2) * 8;  // 12064
static_assert(kSyncBlockBytes == 12064);
constexpr const wchar_t* kSyncFileName = L"SyncValue.dat";

double DoubleAt(const unsigned char* bytes, std::size_t index) {
    const unsigned char* p = bytes + index * 8;
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

ReadStop StopAt(const std::string& file, std::uint64_t offset, std::string expected,
                std::string found) {
    ReadStop stop;
    stop.whole = false;
    stop.file = file;
    stop.offset = offset;
    stop.expected = std::move(expected);
    stop.found = std::move(found);
    return stop;
}

// Reads up to three records of recordBytes each. A record the file does not
// hold in full reads as zeros, so its header has equal limit and start (0 and
// 0) and the read ends there with kCompensEqualLimits; the records before it
// still load. Returns how many whole records the file held; stop receives
// where the reading ended.
int ReadRecords(std::FILE* file, std::size_t recordBytes, std::vector<unsigned char>& bytes,
                ReadStop& stop) {
    static constexpr const char* kRecords[CompensTables::kAxes] = {"the X record", "the Y record",
                                                                   "the Z record"};
    bytes.assign(recordBytes * CompensTables::kAxes, 0);
    int whole = 0;
    for (int record = 0; record < CompensTables::kAxes; ++record) {
        unsigned char* target = bytes.data() + record * recordBytes;
        const std::size_t got = std::fread(target, 1, recordBytes, file);
        if (got != recordBytes) {
            std::memset(target, 0, recordBytes);
            stop = StopAt(
                stop.file, static_cast<std::uint64_t>(whole) * recordBytes,
                std::string(kRecords[record]) + " (" + std::to_string(recordBytes) + " bytes)",
                ReadStopPart(got));
            return whole;
        }
        ++whole;
    }
    const std::uint64_t left = BytesLeftIn(file);
    if (left > 0) {
        stop = StopAt(stop.file, static_cast<std::uint64_t>(whole) * recordBytes,
                      "the end of the file", ReadStopBytes(left));
    }
    return whole;
}

// The sync values of the second X drive, new layout only.
void ReadSyncValues(CompensTables& tables) {
    tables.syncStop = ReadStop{};
    std::FILE* file = platform::OpenFile(kSyncFileName, L"rb");
    if (file == nullptr) {
        tables.syncValid = 0;
        return;
    }
    tables.syncValid = 1;
    std::vector<unsigned char> block(kSyncBlockBytes);
    const std::string name = WideToUtf8(kSyncFileName);
    tables.syncStop.file = name;
    const std::size_t got = std::fread(block.data(), 1, kSyncBlockBytes, file);
    if (got != kSyncBlockBytes) {
        tables.syncStop =
            StopAt(name, 0, "the block of sync values (12064 bytes)", ReadStopPart(got));
        debug.Printf(L"SyncValue.dat exists but was corrupted!\n");
        tables.syncValid = 0;
    } else {
        if (const std::uint64_t left = BytesLeftIn(file); left > 0) {
            tables.syncStop =
                StopAt(name, kSyncBlockBytes, "the end of the file", ReadStopBytes(left));
        }
        for (int i = 0; i < CompensTables::kSyncPoints; ++i) {
            tables.syncValues[i] = DoubleAt(block.data(), static_cast<std::size_t>(i));
            debug.Printf(L"SyncValue at Data No. %d: %lf\n", i, tables.syncValues[i]);
        }
        tables.SyncS2X = DoubleAt(block.data(), kSyncBlockDoubles);
        tables.SyncX2C = DoubleAt(block.data(), kSyncBlockDoubles + 1);
        debug.Printf(L"SyncS2X:%lf mm\n", tables.SyncS2X);
        debug.Printf(L"SyncX2C:%lf mm\n", tables.SyncX2C);
    }
    std::fclose(file);
    if (tables.syncValid == 1) debug.Printf(L"SyncValue.dat OK\n");
}

// Stores one axis record and lists it; false when its limit equals its
// start, with nothing of the axis stored.
template <int kPoints>
bool StoreAxis(const unsigned char* record, int axis, bool newLayout,
               double (&table)[CompensTables::kComponents][kPoints], CompensAxisHeader& header) {
    debug.Printf(L"No. %d Axis \n", axis);
    const double negativeLimit = DoubleAt(record, 4);
    const double start = DoubleAt(record, 5);
    if (negativeLimit == start) return false;

    header.origin = DoubleAt(record, 0);
    for (int i = 0; i < 3; ++i) header.parameters[i] = DoubleAt(record, 1 + i);
    header.negative = -negativeLimit;
    header.start = start;
    header.squareness = DoubleAt(record, 6);
    header.step = DoubleAt(record, 7);

    if (newLayout) {
        debug.Printf(L" Parameters: %16.10f %16.10f %13.5f \n", header.parameters[0],
                     header.parameters[1], header.parameters[2]);
    }
    debug.Printf(L" squareness: %10.6f (mu-rad) \n", header.squareness);
    debug.Printf(L" step      : %10.1f (mm) \n", header.step);
    debug.Printf(L" start     : %10.1f (mm) \n", header.start);
    debug.Printf(L" negative  : %10.1f (mm) \n", header.negative);
    if (newLayout) debug.Printf(L" origin    : %10.1f (mm) \n", header.origin);

    for (int c = 0; c < CompensTables::kComponents; ++c) {
        for (int i = 0; i < kPoints; ++i) {
            table[c][i] =
                DoubleAt(record, kHeaderDoubles + static_cast<std::size_t>(c * kPoints + i));
        }
    }

    // The tail of a table beyond its measured points repeats the last value,
    // so the listing ends once component 0 has held still for three points.
    for (int i = 0; i < kPoints; ++i) {
        debug.Printf(L" %8.4f %8.4f %8.4f %8.2f%8.2f %8.2f\n", table[0][i], table[1][i],
                     table[2][i], table[3][i], table[4][i], table[5][i]);
        if (i >= 2 && table[0][i - 2] == table[0][i - 1] && table[0][i - 1] == table[0][i]) break;
    }
    if (newLayout) debug.Printf(L" ===================================================\n");
    return true;
}

// The published set. Only reads replace it (under gReadMutex); holders keep
// theirs alive through their own reference.
std::mutex gCurrentMutex;
std::shared_ptr<const CompensTables> gCurrent;

// One read at a time, so that two reads cannot both start from the same set
// and lose one another's stores.
std::mutex gReadMutex;

void Publish(std::shared_ptr<const CompensTables> tables) {
    std::lock_guard<std::mutex> lock(gCurrentMutex);
    gCurrent = std::move(tables);
}

}  // namespace

std::shared_ptr<const CompensTables> CurrentCompensTables() {
    std::lock_guard<std::mutex> lock(gCurrentMutex);
    if (gCurrent == nullptr) gCurrent = std::make_shared<const CompensTables>();
    return gCurrent;
}

int ReadCompensationFile(const wchar_t* fileName, std::shared_ptr<const CompensTables>* published) {
    std::lock_guard<std::mutex> readLock(gReadMutex);
    std::shared_ptr<const CompensTables> current = CurrentCompensTables();
    if (published != nullptr) *published = current;
    if (fileName == nullptr) return kCompensCannotOpen;

    std::FILE* file = platform::OpenFile(fileName, L"rb");
    if (file == nullptr) return kCompensCannotOpen;

    // A read starts from the current set: it replaces the headers and the
    // tables of its own layout and keeps the rest (the other layout's tables,
    // and the sync values for an old-layout file).
    auto tables = std::make_shared<CompensTables>(*current);
    auto finish = [&](int rc) {
        Publish(tables);
        if (published != nullptr) *published = tables;
        return rc;
    };

    tables->newLayout = true;
    tables->compensStop = ReadStop{};
    tables->compensStop.file = WideToUtf8(fileName);
    std::vector<unsigned char> bytes;
    const int newRecords = ReadRecords(file, kNewRecordBytes, bytes, tables->compensStop);
    std::fclose(file);

    if (newRecords == 0) {
        file = platform::OpenFile(fileName, L"rb");
        if (file == nullptr) return kCompensCannotOpen;
        tables->compensStop = ReadStop{};
        tables->compensStop.file = WideToUtf8(fileName);
        const int oldRecords = ReadRecords(file, kOldRecordBytes, bytes, tables->compensStop);
        std::fclose(file);
        if (oldRecords == 0) return finish(kCompensTooShort);
        tables->newLayout = false;
        // The old layout has no sync values: nothing was read of them.
        tables->syncStop = ReadStop{};

        debug.Printf(L"  COMPENS.DAT  \n");
        for (int a = 0; a < CompensTables::kAxes; ++a) {
            if (!StoreAxis(bytes.data() + a * kOldRecordBytes, a, false, tables->oldTables[a],
                           tables->axis[a])) {
                return finish(kCompensEqualLimits);
            }
        }
        return finish(kCompensRead);
    }

    debug.Printf(L"  COMPENS.DAT (251 max. for each component)");
    ReadSyncValues(*tables);
    for (int a = 0; a < CompensTables::kAxes; ++a) {
        if (!StoreAxis(bytes.data() + a * kNewRecordBytes, a, true, tables->newTables[a],
                       tables->axis[a])) {
            return finish(kCompensEqualLimits);
        }
    }
    return finish(kCompensRead);
}
