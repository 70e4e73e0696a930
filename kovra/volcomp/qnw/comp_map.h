#pragma once
// CompMap: the grid compensation map "comp.dat" of the QNW method.
//
// The map holds error tables sampled at equal spacing along each axis and a
// model type that says how they combine. The file comes in a text form and a
// binary form (little-endian doubles) with the same fields in the same order;
// ReadCompMap tells them apart by itself.
//
// Entry i of a table belongs to the coordinate origin + i * step of its axis.
// Values are millimetres, or radians for the tables the error model
// multiplies by lengths.
//
// LocateAxis leaves its result in the map for the following InterpolateTable
// calls, so those calls on one map must not overlap. CompensatePoint keeps
// its lookups to itself and only reads the map: corrections may overlap each
// other, not a read of the file.

#include <cstdint>
#include <string>
#include <vector>

#include "kovra/geometry/point3.h"
#include "kovra/volcomp/read_stop.h"

class CompMap {
public:
    // Capacity of the fixed tables, entries per table.
    static constexpr int kMaxLinearEntries = 200;
    static constexpr int kMaxRotaryEntries = 180;
    // T0-T5 along X, T6-T11 along Y, T12-T17 along Z, T18-T22 along Y or Z.
    static constexpr int kLinearTables = 23;
    // G0-G5, along X, model type 3 only.
    static constexpr int kType3Tables = 6;
    // R0-R5, along the rotary axis.
    static constexpr int kRotaryTables = 6;

    // What ReadCompMap returns.
    static constexpr int kRead = 1;
    static constexpr int kCannotOpen = 0;
    // The header gives counts the tables cannot hold (linear entries outside
    // 2 to 200, rotary entries other than none or 2 to 180); nothing beyond
    // the counts is read and the map is left empty.
    static constexpr int kBadCounts = -1;

    // Axes of LocateAxis.
    static constexpr int kAxisX = 0;
    static constexpr int kAxisY = 1;
    static constexpr int kAxisZ = 2;
    static constexpr int kAxisRotary = 3;

    // Directions of CompensatePoint.
    static constexpr int kFromMachine = 0;
    static constexpr int kToMachine = 1;

    CompMap();
    CompMap(const CompMap&) = delete;
    CompMap& operator=(const CompMap&) = delete;
    ~CompMap() = default;

    // Reads a map file; an empty or null name means "comp.dat", and a name
    // without a folder is opened relative to the current directory. Returns
    // kRead (also for a file that ends early: what it did not supply keeps
    // its value), kCannotOpen, or kBadCounts.
    int ReadCompMap(const wchar_t* fileName);

    // Sets the lookup state for a coordinate along an axis (kAxisX ...
    // kAxisRotary). Before the first entry the state is entry 0 with fraction
    // 0.00001; at or beyond the last entry it is the second-to-last entry.
    void LocateAxis(double coordinate, int axis);

    // The value of a table at the lookup state, linearly interpolated;
    // magnitudes below 1e-15 come back as exactly 0. table is one of
    // linearTables, type3Tables or rotaryTables, matching the last located
    // axis.
    double InterpolateTable(const double* table) const;

    // The position corrected by the error model of modelType (as the last
    // read or the constructor left it) for a probe vector (already less the
    // volumetric offset): direction kFromMachine subtracts the errors from a
    // machine reading, kToMachine adds them. Both evaluate the errors at the
    // position given.
    CPoint3 CompensatePoint(int direction, const CPoint3& position, const CPoint3& probe) const {
        CPoint3 corrected;
        CompensatePoint(direction, position, probe, &corrected);
        return corrected;
    }
    // The same, written to out, which may be position itself.
    void CompensatePoint(int direction, const CPoint3& position, const CPoint3& probe,
                         CPoint3* out) const {
        correct(*this, direction, position.x, position.y, position.z, probe.x, probe.y, probe.z,
                out);
    }

    // The families of model types that share one set of error formulas.
    enum class ErrorModel { kType1, kType2, kType3, kType8Or16, kOther };

    // --- Fields, in file order ---

    double typeCode = 0.0;             // first value of the file
    std::uint16_t extendedHeader = 0;  // bit 7 of typeCode's whole part
    std::uint16_t modelType = 0;       // whole part & 0x7F, bit 2 cleared
    std::uint16_t hasRotaryData = 0;   // bit 2; cleared when rotaryCount is 0
    double linearCount = 50.0;         // entries per linear table
    std::int16_t linearEntries = 50;   // linearCount truncated
    double rotaryCount = 0.0;          // entries per rotary table
    std::int16_t rotaryEntries = 0;    // rotaryCount truncated
    double origin[4] = {};             // X, Y, Z, rotary: coordinate of entry 0
    double step[4] = {};               // X, Y, Z, rotary: spacing of entries
    double mapTag = 0.0;               // stored; nothing computes with it
    std::int32_t mapTagWhole = 0;
    double reference[3] = {};  // stored; nothing computes with them
    double linearTables[kLinearTables][kMaxLinearEntries] = {};
    // linearEntries values each, allocated when modelType is 3.
    std::vector<double> type3Tables[kType3Tables];
    double rotaryTables[kRotaryTables][kMaxRotaryEntries] = {};
    int loaded = 0;         // 1 after a read, 0 when the file could not be used
    bool textForm = false;  // the form the last read found: text, else binary
    std::wstring fileName;  // the name last read
    // Where the last read stopped: a file that ends early, holds something
    // other than a number, or holds more than its fields (the map keeps what
    // was read, as above; only a checking tool judges).
    ReadStop readStop;

    // Lookup state left by LocateAxis.
    int lookupIndex = 0;
    double lookupFraction = 0.0;

private:
    // The position (X, Y, Z) and the probe vector (px, py, pz) as plain
    // doubles.
    using Corrector = void (*)(const CompMap&, int direction, double X, double Y, double Z,
                               double px, double py, double pz, CPoint3* out);
    // The error model of a model type, chosen once when the type is read, so
    // that a correction makes no decision on it.
    static Corrector CorrectorOf(int type);

    // Back to the state of a new map (the file name stays).
    void Clear();

    Corrector correct;
};
