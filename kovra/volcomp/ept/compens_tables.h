#pragma once
// CompensTables: the axis error tables of COMPENS.DAT ("compens.dat") and the
// sync values of the second X drive ("SyncValue.dat"), which the EPT method
// evaluates.
//
// COMPENS.DAT holds three axis records (X, Y, Z) back to back, no file
// header, every number an 8-byte little-endian double. A record is a header
// of eight doubles and a table of six components, component after component:
// all points of component 0, then component 1, ... Two layouts exist: the
// new one with 251 points per component (36336 bytes) and the old one with 51
// (7536 bytes).
//
// The set is process-wide, and it is published as a whole: every read builds
// a new set from the current one and then replaces the pointer to it, so a
// holder of a set (an EPT method evaluating on the arm reader thread) never
// sees one half replaced by a later read. A set is immutable once published
// and lives as long as somebody holds it.

#include <memory>

#include "kovra/volcomp/read_stop.h"

struct CompensAxisHeader {
    double origin = 0.0;        // mm; its whole part is the lever reference
    double parameters[3] = {};  // model coefficients; see the evaluation
    double negative = 0.0;      // mm: the negative limit (stored sign reversed)
    double start = 0.0;         // mm: coordinate of table point 0
    double squareness = 0.0;    // microradians
    double step = 0.0;          // mm between neighbouring table points
};

struct CompensTables {
    static constexpr int kAxes = 3;        // X, Y, Z
    static constexpr int kComponents = 6;  // translations along X Y Z, rotations about X Y Z
    static constexpr int kNewPoints = 251;
    static constexpr int kOldPoints = 51;
    static constexpr int kSyncPoints = 251;

    bool newLayout = false;  // which table set the last read made current
    CompensAxisHeader axis[kAxes];
    // Translations in mm (new) or micrometres (old); rotations in microradians.
    double newTables[kAxes][kComponents][kNewPoints] = {};
    double oldTables[kAxes][kComponents][kOldPoints] = {};
    int syncValid = 0;
    double syncValues[kSyncPoints] = {};  // mm, data numbers 0 to 250
    double SyncS2X = 0.0;                 // mm
    double SyncX2C = 0.0;                 // mm
    // Where the reads of the two files that made this set stopped (a file
    // that ends inside a record, or holds bytes after what was read). The
    // tables are as the read left them either way. syncStop says nothing when
    // no sync values were read.
    ReadStop compensStop;
    ReadStop syncStop;
};

// Results of ReadCompensationFile.
constexpr int kCompensRead = 1;
constexpr int kCompensCannotOpen = -1;
constexpr int kCompensTooShort = -2;     // not even one old-layout record
constexpr int kCompensEqualLimits = -3;  // an axis header with equal limit and start

// The current set: all zero (no sync values, old layout) until the first
// read. Never null. Any thread.
std::shared_ptr<const CompensTables> CurrentCompensTables();

// Reads COMPENS.DAT (and, for the new layout, "SyncValue.dat" from the
// current folder), lists them to the debug log and publishes the result as
// the current set. Returns kCompensRead or a negative result above; a failed
// read still publishes what it had stored before it failed (nothing for
// kCompensCannotOpen). Shows no message. When published is given it receives
// the set this read left current (the current set when nothing was stored).
// Reads are serialised with each other; they never block a holder of a set.
int ReadCompensationFile(const wchar_t* fileName,
                         std::shared_ptr<const CompensTables>* published = nullptr);
