#include "kovra/volcomp/ept/ept_eval.h"

#include <algorithm>
#include <cmath>

#include "kovra/host/host.h"
#include "kovra/terminal/terminal.h"

namespace {

// A rotation in microradians times a lever arm in millimetres is a
// displacement in millionths of a millimetre.
constexpr double kMicro = 1e-06;
// The 51-point model sums in nanometres.
constexpr double kNanometresPerMillimetre = 1000000.0;
constexpr double kNanometresPerMicrometre = 1000.0;

constexpr int kNewLast = CompensTables::kNewPoints - 1;  // 250
constexpr int kOldLast = CompensTables::kOldPoints - 1;  // 50

// The whole part of a header value as an int, truncated toward zero; a value
// no int holds (not a number, infinite, huge) gives 0, which names no model.
int WholeInt(double value) {
    if (!(std::fabs(value) < 2147483647.0)) return 0;
    return static_cast<int>(value);
}

struct Vec {
    double x = 0.0, y = 0.0, z = 0.0;
};
Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(Vec a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}
Vec Cross(Vec u, Vec w) {
    return {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
}

// Where a coordinate falls in a table: point idx and the fraction f towards
// point idx + 1.
struct Lookup {
    bool inside = false;
    int idx = 0;
    double f = 0.0;
};

// q is the coordinate's distance from the table's reference in steps, known
// to lie within the table. The index is the whole part of q, which for a
// whole-millimetre step is exactly trunc(distance) / trunc(step); taking it
// from the quotient keeps steps below 1 mm and fractional steps inside the
// table too. The last point is reached from the segment before it (f = 1),
// so no lookup reads past the table.
Lookup FromQuotient(double q, int last) {
    // q can exceed the end by rounding alone: (start - z) / step for the
    // downward Z table whose limits were checked on another sum.
    constexpr double kEndRounding = 1e-9;
    if (!(q >= 0.0) || q > last + kEndRounding) return {};
    Lookup lookup;
    lookup.inside = true;
    lookup.idx = q >= last - 1 ? last - 1 : static_cast<int>(q);
    lookup.f = std::min(q - lookup.idx, 1.0);
    return lookup;
}

// A table read upward from reference: no error when the step is not
// positive or v lies outside [reference, reference + last * step].
Lookup Locate(double v, double reference, double step, int last) {
    if (!(step > 0.0) || !(v >= reference) || !(v <= reference + last * step)) return {};
    return FromQuotient((v - reference) / step, last);
}

template <int kPoints>
void Interpolate(const double (&table)[CompensTables::kComponents][kPoints], const Lookup& at,
                 double (&errors)[CompensTables::kComponents]) {
    if (!at.inside) return;
    for (int c = 0; c < CompensTables::kComponents; ++c) {
        const double low = table[c][at.idx];
        errors[c] = low + (table[c][at.idx + 1] - low) * at.f;
    }
}

// E[a][c]: component c of axis a; 0-2 translations, 3-5 rotations.
using Errors = double[CompensTables::kAxes][CompensTables::kComponents];

Vec Translation(const Errors& e, int a) {
    return {e[a][0], e[a][1], e[a][2]};
}
Vec Rotation(const Errors& e, int a) {
    return {e[a][3], e[a][4], e[a][5]};
}

void Evaluate251(const CompensTables& tables, int arm, const double probe[3], double values[4],
                 bool forward, bool tracing) {
    Errors e = {};
    const double x = values[0];
    const double y = values[1];
    const double z = values[2];
    const double s = values[3];
    const CompensAxisHeader* h = tables.axis;

    const Lookup at[3] = {Locate(x, h[0].start, h[0].step, kNewLast),
                          Locate(y, h[1].start, h[1].step, kNewLast),
                          Locate(z, h[2].start, h[2].step, kNewLast)};
    for (int a = 0; a < CompensTables::kAxes; ++a) Interpolate(tables.newTables[a], at[a], e[a]);

    double syncOffset = 0.0;
    if (arm == 1 && tables.syncValid != 0 && at[0].inside) {
        const double* sync = tables.syncValues;
        const int idx = at[0].idx;
        if (tracing) {
            debug.Printf(L"step_n: %3d \n", idx);
            debug.Printf(L"min:  %13.5f max: %13.5f \n", sync[idx], sync[idx + 1]);
        }
        // Data number 250 holds the drives' constant offset.
        syncOffset = sync[idx] + (sync[idx + 1] - sync[idx]) * at[0].f + sync[kNewLast];
        if (forward) {
            if (tracing) {
                debug.Printf(L" x: %13.5f   s: %13.5f   SyncOffset: %13.5f\n", x, s, syncOffset);
            }
            // Without a distance between the drives there is no yaw to
            // derive; a division by 0 would turn the whole point into
            // infinities.
            const double yaw = tables.SyncS2X != 0.0 ? (syncOffset + s - x) / tables.SyncS2X : 0.0;
            e[0][5] += yaw;
            if (tracing) {
                debug.Printf(L"SYNC XYAW incrment : %13.2f micro-radian\n", yaw * 1000000.0);
            }
            const double lin = yaw * tables.SyncX2C;
            e[0][0] += lin;
            if (tracing) debug.Printf(L"SYNC XLIN incrment : %13.2f micron\n", lin * 1000.0);
        }
    }

    const double sq0 = h[0].squareness;
    const double sq1 = h[1].squareness;
    const double sq2 = h[2].squareness;
    const double dx = x - std::trunc(h[0].origin);
    const double dy = y - std::trunc(h[1].origin);
    const double dz = z - std::trunc(h[2].origin);
    const double rz1 = h[2].parameters[1];
    const double lz1 = h[2].parameters[0];
    const Vec t{probe[0], probe[1], probe[2]};

    Vec dsp, bvec, cvec, dvec, sum;
    switch (arm) {
        case 1:
            e[0][5] += sq2;
            e[0][4] += sq1;
            e[1][3] += sq0;
            dsp = Translation(e, 0) + Translation(e, 1) + Translation(e, 2);
            bvec = Cross(Rotation(e, 0) + Rotation(e, 1) + Rotation(e, 2), t);
            cvec = Cross(Rotation(e, 0) + Rotation(e, 1), {0.0, 0.0, dz});
            dvec = Cross(Rotation(e, 0), {0.0, dy, 0.0});
            break;
        case 2:
            e[0][5] += sq2;
            e[0][4] += sq1;
            e[2][3] += sq0 + dy * dz * rz1;
            dsp = Translation(e, 0) + Translation(e, 1) + Translation(e, 2) +
                  Vec{0.0, dy * dz * lz1, 0.0};
            bvec = Cross(Rotation(e, 0) + Rotation(e, 1) + Rotation(e, 2), t);
            cvec = Cross(Rotation(e, 0) + Rotation(e, 2), {0.0, dy, 0.0});
            dvec = Cross(Rotation(e, 0), {0.0, 0.0, dz});
            break;
        case 3:
            e[0][4] += sq1;
            e[1][3] += sq0;
            e[1][5] += sq2;
            dsp = Translation(e, 0) + Translation(e, 1) + Translation(e, 2);
            bvec = Cross(Rotation(e, 0) + Rotation(e, 1) + Rotation(e, 2), t);
            cvec = Cross(Rotation(e, 0) + Rotation(e, 1), {0.0, 0.0, dz});
            dvec = Cross(Rotation(e, 1), {dx, 0.0, 0.0});
            break;
        default:  // 4: squareness enters as factors of the uncorrected y and z
            dsp = {e[0][0] + e[1][0] + e[2][0] - sq2 * y + sq1 * z,
                   -e[0][1] + e[1][1] + e[2][1] - sq0 * y, -e[0][2] + e[1][2] + e[2][2]};
            bvec = Cross(Rotation(e, 1) + Rotation(e, 2), t);
            cvec = Cross(Rotation(e, 1), {0.0, 0.0, z});
            dvec = Cross(Rotation(e, 0), {t.x, t.y + y, t.z + z});
            break;
    }
    sum = arm == 4 ? dsp + (bvec + cvec - dvec) * kMicro : dsp + (bvec + cvec + dvec) * kMicro;

    if (tracing) {
        debug.Printf(L" tip (mm): %10.4f %10.4f %10.4f\n", t.x, t.y, t.z);
        if (arm == 2) debug.Printf(L"  ZINY crs : ( mm ) %10.4f \n", dy * dz * lz1);
        debug.Printf(L" dsp (mm): %10.4f %10.4f %10.4f\n", dsp.x, dsp.y, dsp.z);
        const Vec b = bvec * kMicro;
        const Vec c = cvec * kMicro;
        const Vec d = dvec * kMicro;
        debug.Printf(L" Bvec (mm): %13.4f %13.4f %13.4f \n", b.x, b.y, b.z);
        debug.Printf(L" Cvec (mm): %13.4f %13.4f %13.4f \n", c.x, c.y, c.z);
        debug.Printf(L" Dvec (mm): %13.4f %13.4f %13.4f \n", d.x, d.y, d.z);
        debug.Printf(L" sum (mm): %13.4f %13.4f %13.4f \n", sum.x, sum.y, sum.z);
    }

    const double sign = forward ? 1.0 : -1.0;
    values[0] += sign * sum.x;
    values[1] += sign * sum.y;
    values[2] += sign * sum.z;

    if (arm == 1) {
        if (forward) {
            if (tracing) {
                debug.Printf(L" Forward VolComp: %13.5f %13.5f %13.5f\n", values[0], values[1],
                             values[2]);
            }
        } else {
            if (tables.syncValid != 0) values[3] = values[0] - syncOffset;
            if (tracing) {
                debug.Printf(L" Reverse VolComp: %13.5f %13.5f %13.5f %13.5f \n", values[0],
                             values[1], values[2], values[3]);
            }
        }
    }
}

void Evaluate51(const CompensTables& tables, int arm, const double probe[3], double values[4],
                bool forward) {
    Errors e = {};
    const double x = values[0];
    const double y = values[1];
    const double z = values[2];
    const CompensAxisHeader* h = tables.axis;

    Interpolate(tables.oldTables[0], Locate(x, h[0].negative, h[0].step, kOldLast), e[0]);
    Interpolate(tables.oldTables[1], Locate(y, h[1].negative, h[1].step, kOldLast), e[1]);
    // Z is tabled downward from its start, within the limits above negative.
    const double stepZ = h[2].step;
    if (stepZ > 0.0 && z >= h[2].negative && z <= h[2].negative + kOldLast * stepZ) {
        Interpolate(tables.oldTables[2], FromQuotient((h[2].start - z) / stepZ, kOldLast), e[2]);
    }

    const int layoutCode = EptLayoutCode(tables);
    const bool type1Across = arm == 1 && (layoutCode == 2 || layoutCode == 3);
    const bool type1Along = arm == 1 && (layoutCode == 1 || layoutCode == 4);
    const double sq0 = h[0].squareness;
    e[0][4] += h[2].squareness;
    e[1][3] += h[1].squareness;
    if (type1Across || arm == 2) e[0][5] -= sq0;
    if (type1Along) e[1][5] -= sq0;

    const double t0 = probe[0];
    const double t1 = probe[1];
    const double t2 = probe[2];
    const double ax = e[0][3] + e[1][3] + e[2][3];
    const double ay = e[0][4] + e[1][4] + e[2][4];
    // The Z axis's own rotation about Z turns the other way.
    const double az = e[0][5] + e[1][5] - e[2][5];

    double lever[3] = {};
    if (type1Across) {
        lever[0] = -(e[0][4] + e[1][4]) * z - e[0][5] * y - ay * t2 - az * t1;
        lever[1] = az * t0 - ax * t2 - (e[0][3] + e[1][3]) * z;
        lever[2] = e[0][3] * y + ay * t0 + ax * t1;
    } else if (type1Along) {
        lever[0] = az * t1 - ay * t2 - (e[0][4] + e[1][4]) * z;
        lever[1] = -(e[0][3] + e[1][3]) * z - e[1][5] * x - ax * t2 - az * t0;
        lever[2] = e[1][4] * x + ay * t0 + ax * t1;
    } else if (arm == 2) {
        lever[0] = -e[0][4] * z - e[2][5] * y - e[0][5] * y - ay * t2 - az * t1;
        lever[1] = az * t0 - ax * t2 - e[0][3] * z;
        lever[2] = (e[0][3] + e[1][3]) * y + ay * t0 + ax * t1;
    }
    // Any other machine has no lever terms: translations and nothing else.

    const double sign = forward ? 1.0 : -1.0;
    for (int k = 0; k < 3; ++k) {
        const double translation = e[0][k] + e[1][k] + e[2][k];
        values[k] +=
            sign * (translation * kNanometresPerMicrometre + lever[k]) / kNanometresPerMillimetre;
    }
}

}  // namespace

int EptArmNumber(const CompensTables& tables) {
    return WholeInt(tables.axis[0].parameters[2] + 0.05);
}

int EptLayoutCode(const CompensTables& tables) {
    return WholeInt(tables.axis[1].parameters[2]);
}

bool EptUsesNewModel(const CompensTables& tables) {
    const int arm = EptArmNumber(tables);
    return tables.newLayout && arm >= 1 && arm <= 4;
}

void EvaluateVolComp(const CompensTables& tables, const double probe[3], double values[4],
                     bool forward) {
    const int arm = EptArmNumber(tables);
    const double rz1 = tables.axis[2].parameters[1];
    const double lz1 = tables.axis[2].parameters[0];
    // The log as found here serves every line of the evaluation: a point's
    // trace is whole or absent, and the test is made once, not thirteen
    // times.
    const bool tracing = debug.Writing();
    if (tracing) debug.Printf(L"  ARM: %d   RZ1 : %20.13f  LZ1 : %20.13f\n", arm, rz1, lz1);

    if (EptUsesNewModel(tables)) {
        Evaluate251(tables, arm, probe, values, forward, tracing);
    } else {
        Evaluate51(tables, arm, probe, values, forward);
    }
}

void EvaluateVolComp(const double probe[3], double values[4], bool forward) {
    const std::shared_ptr<const CompensTables> tables = CurrentCompensTables();
    EvaluateVolComp(*tables, probe, values, forward);
}
