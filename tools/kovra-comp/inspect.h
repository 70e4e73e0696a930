#pragma once
// What a loaded compensation method holds, in plain text, and the stretch
// of coordinates its tables cover (kovra-comp --inspect and --plot).

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "kovra/geometry/point3.h"
#include "kovra/volcomp/read_stop.h"

class Volcomp;

// The method's name for people, e.g. "QNW grid map"; "no method" for a
// number that names none.
const char* MethodTitle(int method);

// Coordinates, mm, of the readings whose correction the tables give, along
// one of X, Y, Z. Not known for a method without tables (0, 12) or an axis
// the tables leave out.
struct AxisRange {
    bool known = false;
    double low = 0.0;
    double high = 0.0;
};
using TableRanges = std::array<AxisRange, 3>;

// The ranges of the loaded method's tables, as readings (so shifted by
// volOffset for the methods that take it off the reading first).
TableRanges RangesOf(const Volcomp& method, int number, const CPoint3& volOffset);

// The correction the method makes to a reading: what it moves the point by,
// not counting volOffset for the methods that leave the result in the
// offset's frame (11, 12 and 13).
CPoint3 CorrectionAt(Volcomp& method, int number, const CPoint3& volOffset, const CPoint3& probe,
                     const CPoint3& reading);

// Where the readers of the loaded method's data files stopped, one record a
// file read (none for a method without data files of the driver's, 0 and 12).
std::vector<ReadStop> ReadStopsOf(const Volcomp& method, int number);

// One stop as a sentence: the file, the line (text) or byte (binary), what
// was expected there and what was found; "whole" when nothing is amiss.
std::string DescribeStop(const ReadStop& stop);

// Everything --inspect reports about one load.
struct LoadReport {
    int number = 0;                   // VolCompMethod
    const Volcomp* method = nullptr;  // null when nothing loaded
    std::string file;                 // the data file's name as the method was given it
    std::string folder;               // where relative names were opened
    CPoint3 volOffset;                // mm
    int arm2CompMode = 0;             // method 12: arm number 2 when non-zero
    std::vector<ReadStop> stops;      // ReadStopsOf the method
    std::vector<std::string> hostMessages;
    std::vector<std::string> logLines;  // the driver's debug log of the load
};

// Writes the report as plain text, one fact a line.
void WriteInspection(std::FILE* out, const LoadReport& report);

// A number as text with up to significant digits, a decimal point whatever
// the locale.
std::string Number(double value, int significant = 6);
