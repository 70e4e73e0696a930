#pragma once
// The ORV store: the error records of the three-record compensation file,
// one store for the whole driver module, and the correction computed from it.
//
// A record holds, for one machine axis, six error components sampled at 51
// equally spaced points: X, Y and Z errors in micrometres and the rotations
// about X, Y and Z in microradians. Positions and probe vectors are
// millimetres.
//
// Threads: OrvReadCompFile runs on the host's user-interface thread (method
// loading); OrvCorrect runs on the arm reader thread. Each load overwrites the
// store: it fills a spare table and puts it in force, after waiting for any
// reader still correcting with that spare, so a reader never sees a record
// half overwritten and the store keeps two tables for the life of the
// process.

#include <cstddef>

#include "kovra/volcomp/read_stop.h"

constexpr int kOrvAxes = 3;      // X, Y, Z, in this order in the file
constexpr int kOrvColumns = 6;   // X, Y, Z error, rotation about X, Y, Z
constexpr int kOrvSamples = 51;  // samples 0 to 50 along each axis
constexpr std::size_t kOrvRecordBytes = 2504;

// Byte offsets of a record's fields in the file (doubles, little-endian).
constexpr std::size_t kOrvSpareOffset = 16;
constexpr std::size_t kOrvStartOffset = 24;  // the start, negated
constexpr std::size_t kOrvTopOffset = 32;
constexpr std::size_t kOrvSquareOffset = 40;
constexpr std::size_t kOrvStepOffset = 48;
constexpr std::size_t kOrvSamplesOffset = 56;  // column 0's 51 samples, then column 1, ...

struct OrvAxisRecord {
    double start = 0.0;   // first sampled coordinate, mm
    double top = 0.0;     // coordinate the Z samples are counted down from, mm (Z only)
    double square = 0.0;  // squareness term, microradians
    double step = 0.0;    // spacing of the samples, mm; 0: the axis is not compensated
    double spare = 0.0;   // read and kept; nothing computes with it
    double samples[kOrvColumns][kOrvSamples] = {};
};

struct OrvStore {
    OrvAxisRecord axis[kOrvAxes];
};

// OrvReadCompFile results.
constexpr int kOrvLoaded = 1;
constexpr int kOrvCannotOpen = -1;  // empty name, or not found under either name
constexpr int kOrvTooShort = -2;    // not even one whole record
constexpr int kOrvBadLimits = -3;   // a record whose start and top values are equal

// The fallback folder for a file that cannot be opened under its own name.
constexpr const wchar_t* kOrvFallbackFolder = L"c:\\sedro\\";

// Reads up to three records into the store. The file is opened under its name
// (relative to the current folder when it has none) and then in the fallback
// folder. A record with equal start and top ends the load with kOrvBadLimits;
// the records before it stay stored. Records the file does not hold whole
// are cleared, so nothing of an earlier file remains in them. Returns one of
// the results above; the store is unchanged on -1 and -2.
int OrvReadCompFile(const wchar_t* fileName);

// Corrects position (X, Y, Z, mm) in place with the probe vector (mm):
// direction 1 from the machine (adds the correction), 0 to the machine
// (subtracts it).
void OrvCorrect(const double* probe, double* position, int direction);

// Where the last OrvReadCompFile that opened its file stopped reading: short
// of a whole record (then found: the bytes it held of it), or before bytes
// after the three records. The store is filled as above either way.
ReadStop OrvLastReadStop();

// A copy of the store as the last load left it (all zero before the first
// load).
OrvStore OrvCurrentStore();
