/*
 * Turns a loaded compensation method into plain text, and works out which readings its tables
 * cover and what it does to a single reading. WriteInspection prints the facts common to any load,
 * then picks a writer by the method's dynamic type and hands it the ranges that RangesOf computed.
 * The QNW and EPT tables are reached through the method object, but the ORV tables and their read
 * stop come from functions that take no method, so those describe whatever ORV data is current.
 * The caller fills the report beforehand, its stops through ReadStopsOf. CorrectionAt prints
 * nothing and serves callers that need the numbers.
 */
#include "tools/kovra-comp/inspect.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "kovra/volcomp/ept/compens_tables.h"
#include "kovra/volcomp/ept/ept_eval.h"
#include "kovra/volcomp/ept/ept_volcomp.h"
#include "kovra/volcomp/orv/new_orv_volcomp.h"
#include "kovra/volcomp/orv/orv_standard_volcomp.h"
#include "kovra/volcomp/orv/orv_store.h"
#include "kovra/volcomp/qnw/qnw_volcomp.h"
#include "platform/format.h"
#include "platform/module.h"

namespace {

// The fourth name is reached only from WriteQnw, when the map has rotary entries; the other loops
// stop at index 2.
constexpr const char* kAxisNames[] = {"X", "Y", "Z", "rotary"};

// The EPT evaluation's layouts: 250 and 50 steps of the table.
constexpr int kNewSteps = CompensTables::kNewPoints - 1;
constexpr int kOldSteps = CompensTables::kOldPoints - 1;

// The range from the first table point to the last; steps counts the intervals, so it is one less
// than the points. With first = -100, step = 10, steps = 50 and shift = 5 the result is -95 to
// 405.
AxisRange Span(double first, double step, int steps, double shift) {
    AxisRange range;
    // A zero, negative, infinite or NaN step, or a first point that is not finite, leaves known
    // false, and Range then prints "not covered".
    if (!(step > 0.0) || !std::isfinite(first) || !std::isfinite(step)) return range;
    range.known = true;
    range.low = first + shift;
    range.high = first + steps * step + shift;
    return range;
}

struct MinMax {
    double low = 0.0;
    double high = 0.0;
};

MinMax RangeOfValues(const double* values, int count) {
    MinMax m;
    // An empty table gives 0 to 0. Without this test the results of min_element and max_element
    // would be dereferenced at the end of an empty range.
    if (count <= 0) return m;
    m.low = *std::min_element(values, values + count);
    m.high = *std::max_element(values, values + count);
    return m;
}

std::string Range(const MinMax& m) {
    return Number(m.low) + " to " + Number(m.high);
}

// This overload adds the unit because an axis range is in mm whatever the method; the one for
// values leaves it to the caller, whose tables may be in mm, um, rad or urad.
std::string Range(const AxisRange& r) {
    return r.known ? Number(r.low) + " to " + Number(r.high) + " mm" : "not covered";
}

// The text is passed as an argument and not as the format, so a percent sign in a file name or a
// host message is printed as it stands.
void Line(std::FILE* out, const std::string& text) {
    std::fprintf(out, "%s\n", text.c_str());
}

void WriteQnw(std::FILE* out, const CompMap& map, const TableRanges& ranges) {
    Line(out, std::string("Form: ") + (map.textForm ? "text" : "binary"));
    Line(out, "Type code: " + Number(map.typeCode) + " (model type " +
                  std::to_string(map.modelType) + ", extended header " +
                  (map.extendedHeader != 0 ? "yes" : "no") + ", rotary data " +
                  (map.hasRotaryData != 0 ? "yes" : "no") + ")");
    Line(out, "Entries: " + Number(map.linearCount) + " a linear table, " +
                  Number(map.rotaryCount) + " a rotary table");
    // The rotary axis is index 3 of origin and step, and is listed only if the map has rotary
    // entries.
    const int axes = map.rotaryEntries > 0 ? 4 : 3;
    for (int a = 0; a < axes; ++a) {
        std::string text = std::string("Axis ") + kAxisNames[a] + ": origin " +
                           Number(map.origin[a]) + ", step " + Number(map.step[a]);
        // ranges has three elements, so index 3 must not be looked up in it; the conditional
        // evaluates just the branch it picks.
        text += a < 3 ? " mm, tables cover " + Range(ranges[static_cast<std::size_t>(a)])
                      : " (the error model does not use the rotary tables)";
        Line(out, text);
    }
    Line(out, "Map tag: " + Number(map.mapTag) + "; reference values " + Number(map.reference[0]) +
                  " " + Number(map.reference[1]) + " " + Number(map.reference[2]));
    Line(out,
         "Tables (smallest to largest value; mm, or rad for those the model multiplies by "
         "lengths):");
    // T0-T5 lie along X, T6-T11 along Y, T12-T17 along Z, T18-T22 along Y or Z.
    constexpr const char* kAlong[] = {"X", "Y", "Z", "Y or Z"};
    // Integer division maps a table to its axis name: T5 gives 0 (X), T17 gives 2 (Z) and T18
    // gives 3 (Y or Z). The min keeps the index inside the four names should t reach 24.
    for (int t = 0; t < CompMap::kLinearTables; ++t) {
        Line(out, "  T" + std::to_string(t) + " (along " + kAlong[std::min(t / 6, 3)] +
                      "): " + Range(RangeOfValues(map.linearTables[t], map.linearEntries)));
    }
    for (int g = 0; g < CompMap::kType3Tables; ++g) {
        const auto& table = map.type3Tables[g];
        // These tables vary in length and may be absent; an empty one gets no line, where
        // RangeOfValues would have shown it as 0 to 0.
        if (table.empty()) continue;
        Line(out, "  G" + std::to_string(g) + " (along X): " +
                      Range(RangeOfValues(table.data(), static_cast<int>(table.size()))));
    }
    for (int r = 0; r < CompMap::kRotaryTables && map.rotaryEntries > 0; ++r) {
        // rotaryCount can hold a fraction, and is rounded up to a number of values: 36.5 would
        // scan 37.
        const int count = static_cast<int>(std::ceil(map.rotaryCount));
        Line(out, "  R" + std::to_string(r) +
                      " (rotary): " + Range(RangeOfValues(map.rotaryTables[r], count)));
    }
}

void WriteEpt(std::FILE* out, const CompensTables& tables, const TableRanges& ranges) {
    // Layout and model are separate facts. newLayout picks the arrays, their unit and the sync
    // lines below, while EptUsesNewModel picks the model named here and, in RangesOf, the start
    // and number of steps of the ranges.
    const bool newTables = EptUsesNewModel(tables);
    Line(out, std::string("Layout: ") +
                  (tables.newLayout ? "251 points a component" : "51 points a component"));
    Line(out, "ARM number: " + std::to_string(EptArmNumber(tables)) + " (" +
                  (newTables ? "251-point model" : "51-point model") + "); layout code " +
                  std::to_string(EptLayoutCode(tables)));
    constexpr const char* kComponents[] = {"X", "Y", "Z", "about X", "about Y", "about Z"};
    const char* unit = tables.newLayout ? "mm" : "um";
    for (int a = 0; a < CompensTables::kAxes; ++a) {
        const CompensAxisHeader& h = tables.axis[a];
        Line(out, std::string("Axis ") + kAxisNames[a] + ": origin " + Number(h.origin) +
                      " mm, parameters " + Number(h.parameters[0]) + " " + Number(h.parameters[1]) +
                      " " + Number(h.parameters[2]) + ", negative " + Number(h.negative) +
                      " mm, start " + Number(h.start) + " mm, step " + Number(h.step) +
                      " mm, squareness " + Number(h.squareness) + " urad; tables cover " +
                      Range(ranges[static_cast<std::size_t>(a)]));
        for (int c = 0; c < CompensTables::kComponents; ++c) {
            // The choice must follow newLayout, as the two arrays differ in length: 251 points
            // against 51.
            const MinMax m = tables.newLayout
                                 ? RangeOfValues(tables.newTables[a][c], CompensTables::kNewPoints)
                                 : RangeOfValues(tables.oldTables[a][c], CompensTables::kOldPoints);
            // The first three components are errors, in mm or um by layout; the last three are
            // rotations, in urad for both layouts.
            Line(out, std::string("  ") + (c < 3 ? "error " : "rotation ") + kComponents[c] + " (" +
                          (c < 3 ? unit : "urad") + "): " + Range(m));
        }
    }
    // The layout is tested before syncValid, so the flag is consulted just for the 251-point
    // layout, and syncValues is scanned only when the flag is set.
    if (!tables.newLayout) {
        Line(out, "Sync values: not read (the 51-point layout has none)");
    } else if (tables.syncValid == 0) {
        Line(out, "Sync values: none (\"SyncValue.dat\" missing or short)");
    } else {
        Line(out, "Sync values: " + std::to_string(CompensTables::kSyncPoints) + ", " +
                      Range(RangeOfValues(tables.syncValues, CompensTables::kSyncPoints)) +
                      " mm; SyncS2X " + Number(tables.SyncS2X) + " mm, SyncX2C " +
                      Number(tables.SyncX2C) + " mm");
    }
}

void WriteOrv(std::FILE* out, const OrvStore& store, const TableRanges& ranges) {
    // The labels follow the column order of samples, errors before rotations, and there must be
    // one for each of the kOrvColumns columns.
    constexpr const char* kColumns[] = {"error X (um)",
                                        "error Y (um)",
                                        "error Z (um)",
                                        "rotation about X (urad)",
                                        "rotation about Y (urad)",
                                        "rotation about Z (urad)"};
    for (int a = 0; a < kOrvAxes; ++a) {
        const OrvAxisRecord& r = store.axis[a];
        std::string text = std::string("Axis ") + kAxisNames[a] + ": start " + Number(r.start) +
                           " mm, step " + Number(r.step) + " mm";
        if (a == 2) text += ", top " + Number(r.top) + " mm";
        text += ", squareness " + Number(r.square) + " urad, spare " + Number(r.spare) +
                "; tables cover " + Range(ranges[static_cast<std::size_t>(a)]);
        Line(out, text);
        for (int c = 0; c < kOrvColumns; ++c) {
            Line(out, std::string("  ") + kColumns[c] + ": " +
                          Range(RangeOfValues(r.samples[c], kOrvSamples)));
        }
    }
}

void WriteExternal(std::FILE* out, const NewOrvVolcomp& method, int arm2CompMode) {
    std::string path = "not loaded";
    // In the Windows API a null handle asks GetModuleFileNameW for the running program's own path,
    // which would be reported here as the library.
    if (method.Library() != nullptr) {
        wchar_t buffer[4096] = {};
        if (GetModuleFileNameW(method.Library(), buffer, 4096) > 0) path = WideToUtf8(buffer);
    }
    Line(out, "Library: " + WideToUtf8(NewOrvVolcomp::LibraryName(method.UsesOlderForm())) + " (" +
                  path + "), " + (method.UsesOlderForm() != 0 ? "older" : "newer") +
                  " form of InitCompens");
    Line(out, "Arm number: " + std::to_string(arm2CompMode != 0 ? 2 : 1));
    // The replacement libraries' modes; a vendor's library may have others.
    const int mode = method.Mode();
    const char* meaning = mode == 0   ? "off"
                          : mode == 1 ? "full model"
                          : mode == 2 ? "geometry errors only"
                                      : "the library's own";
    Line(out, "Mode (WCompensMode): " + std::to_string(mode) + " (" + meaning + ")");
}

}  // namespace

std::string Number(double value, int significant) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Minus zero compares equal to 0.0, so this assignment replaces it with plus zero and leaves
    // other values alone.
    if (value == 0.0) value = 0.0;  // no "-0"
    char text[64];
    // The general form switches to an exponent for large and tiny values: with 6 digits
    // 0.123456789 becomes 0.123457 and 1234567 becomes 1.23457e+06. to_chars writes no terminating
    // zero, so the string's end is taken from result.ptr.
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, significant);
    return std::string(text, result.ptr);
}

// The titles are string literals, so a caller may keep the pointer and must not free it. Number 0
// is a real choice and reads differently from a number that names no method.
const char* MethodTitle(int method) {
    switch (method) {
        case 0:
            return "no compensation";
        case 11:
            return "ORV standard error file";
        case 12:
            return "external ORV compensation library";
        case 13:
            return "EPT axis error tables";
        case 14:
            return "QNW grid map";
        default:
            return "no method";
    }
}

TableRanges RangesOf(const Volcomp& method, int number, const CPoint3& volOffset) {
    TableRanges ranges;
    const double shift[3] = {volOffset.x, volOffset.y, volOffset.z};
    if (const auto* qnw = dynamic_cast<const QnwVolcomp*>(&method); qnw && qnw->Map()) {
        const CompMap& map = *qnw->Map();
        for (int a = 0; a < 3; ++a) {
            // The shift is 0.0 because the grid map is looked up at the reading itself;
            // CorrectionAt likewise adds no volOffset for method 14.
            ranges[static_cast<std::size_t>(a)] =
                Span(map.origin[a], map.step[a], map.linearEntries - 1, 0.0);
        }
    } else if (const auto* ept = dynamic_cast<const EptVolcomp*>(&method)) {
        const CompensTables& tables = ept->Tables();
        const bool newTables = EptUsesNewModel(tables);
        for (int a = 0; a < 3; ++a) {
            const CompensAxisHeader& h = tables.axis[a];
            // The model decides both the start and the length. With the 51-point model, negative =
            // -50, step = 20 and an offset of 3 the readings covered are -47 to 953.
            ranges[static_cast<std::size_t>(a)] =
                newTables ? Span(h.start, h.step, kNewSteps, shift[a])
                          : Span(h.negative, h.step, kOldSteps, shift[a]);
        }
    } else if (number == 11) {
        // Chosen by number and not by type, as the samples are in the store and not in the method
        // object.
        const OrvStore& store = OrvCurrentStore();
        for (int a = 0; a < 3; ++a) {
            ranges[static_cast<std::size_t>(a)] =
                Span(store.axis[a].start, store.axis[a].step, kOrvSamples - 1, shift[a]);
        }
    }
    // Methods 0 and 12, and a grid map method without a map, match no branch and return three
    // ranges that are not known.
    return ranges;
}

std::vector<ReadStop> ReadStopsOf(const Volcomp& method, int number) {
    std::vector<ReadStop> stops;
    if (const auto* qnw = dynamic_cast<const QnwVolcomp*>(&method); qnw && qnw->Map()) {
        stops.push_back(qnw->Map()->readStop);
    } else if (const auto* ept = dynamic_cast<const EptVolcomp*>(&method)) {
        const CompensTables& tables = ept->Tables();
        stops.push_back(tables.compensStop);
        // The sync file gets a record only for the 251-point layout and if its stop names a file,
        // so EPT yields one or two stops, with the axis tables first.
        if (tables.newLayout && !tables.syncStop.file.empty()) stops.push_back(tables.syncStop);
    } else if (number == 11) {
        stops.push_back(OrvLastReadStop());
    }
    return stops;
}

std::string DescribeStop(const ReadStop& stop) {
    if (stop.whole) return stop.file + ": whole";
    // A line number above 0 marks a text file; with 0 the byte offset is the place that counts.
    const std::string where =
        stop.line > 0 ? "line " + std::to_string(stop.line) : "byte " + std::to_string(stop.offset);
    return stop.file + ": reading stopped at " + where + ": expected " + stop.expected +
           ", found " + stop.found;
}

CPoint3 CorrectionAt(Volcomp& method, int number, const CPoint3& volOffset, const CPoint3& probe,
                     const CPoint3& reading) {
    // Worked on a copy, since the reading is still needed for the subtraction after the method has
    // overwritten the point in place.
    CPoint3 point = reading;
    method.CompensateFromCMM(probe, &point, &point);
    CPoint3 correction = point - reading;
    // Methods 11, 12 and 13 leave the point in the offset's frame, so the plain difference also
    // contains minus volOffset. For a reading of 100 with an offset of 5 and a result of 95.02,
    // the difference is -4.98 and adding 5 gives the true correction, 0.02.
    if (number == 11 || number == 12 || number == 13) correction = correction + volOffset;
    return correction;
}

void WriteInspection(std::FILE* out, const LoadReport& report) {
    Line(out, "Method: " + std::to_string(report.number) + ", " + MethodTitle(report.number));
    if (!report.file.empty()) Line(out, "File: " + report.file);
    Line(out, "Folder: " + report.folder);
    Line(out, "VolOffset: " + Number(report.volOffset.x) + " " + Number(report.volOffset.y) + " " +
                  Number(report.volOffset.z) + " mm");
    Line(out, std::string("Loaded: ") + (report.method != nullptr ? "yes" : "no"));
    for (const ReadStop& stop : report.stops) Line(out, "Read: " + DescribeStop(stop));
    // With nothing loaded the tables are left out, but the messages and the log below are still
    // written, as they may tell why.
    if (report.method != nullptr) {
        const Volcomp& method = *report.method;
        const TableRanges ranges = RangesOf(method, report.number, report.volOffset);
        // A grid map method without a map matches none of the writers, so its report goes straight
        // on to the host messages.
        if (const auto* qnw = dynamic_cast<const QnwVolcomp*>(&method); qnw && qnw->Map()) {
            WriteQnw(out, *qnw->Map(), ranges);
        } else if (const auto* ept = dynamic_cast<const EptVolcomp*>(&method)) {
            WriteEpt(out, ept->Tables(), ranges);
        } else if (dynamic_cast<const OrvStandardVolcomp*>(&method) != nullptr) {
            WriteOrv(out, OrvCurrentStore(), ranges);
        } else if (const auto* external = dynamic_cast<const NewOrvVolcomp*>(&method)) {
            WriteExternal(out, *external, report.arm2CompMode);
        }
    }
    Line(out, "Host messages: " + std::to_string(report.hostMessages.size()));
    for (const std::string& line : report.hostMessages) Line(out, "  " + line);
    Line(out, "Debug log of the load: " + std::to_string(report.logLines.size()) + " lines");
    for (const std::string& line : report.logLines) Line(out, "  " + line);
}
