#pragma once
// The corrections of the QNW grid map and of the EPT tables (251-point
// layout), written out plainly from their formulas: nothing here calls the
// methods or shares their code, only the data they read. The differential
// tests hold the methods to these results bit for bit, and the compensation
// benchmark times the methods against them.
//
// Inline and parameterised by plain values, so that a caller that passes a
// constant model type gets that model's arithmetic alone.

#include <cmath>

#include "kovra/geometry/point3.h"
#include "kovra/volcomp/ept/compens_tables.h"
#include "kovra/volcomp/qnw/comp_map.h"

namespace plain {

// --- QNW ---

struct GridLookup {
    int index;
    double fraction;
};

// Equal steps from origin, n entries: before the first entry the first one
// (fraction 0.00001), at or beyond the last the second-to-last one.
inline GridLookup LocateInGrid(double coordinate, double origin, double step, int n) {
    if (n < 2) return {0, 0.0};
    double u = (coordinate - origin) / step;
    if (!(u >= 0.0)) {
        u = 0.00001;
    } else if (u >= n - 1) {
        u = n - 2;
    }
    const int index = static_cast<int>(u);
    return {index, u - index};
}

inline double GridValue(const double* t, GridLookup at) {
    const double v = t[at.index] + at.fraction * (t[at.index + 1] - t[at.index]);
    return std::fabs(v) < 1e-15 ? 0.0 : v;
}

// CompensateFromCMM (fromMachine) or CompensateToCMM of the QNW method for a
// map of model type `type`, the probe vector and the method's offset.
inline CPoint3 QnwCorrection(const CompMap& map, int type, bool fromMachine,
                             const CPoint3& position, const CPoint3& probe,
                             const CPoint3& volOffset) {
    const double X = position.x;
    const double Y = position.y;
    const double Z = position.z;
    const double px = probe.x - volOffset.x;
    const double py = probe.y - volOffset.y;
    const double pz = probe.z - volOffset.z;
    const int n = map.linearEntries;

    const GridLookup atX = LocateInGrid(X, map.origin[0], map.step[0], n);
    const GridLookup atY = LocateInGrid(Y, map.origin[1], map.step[1], n);
    const GridLookup atZ = LocateInGrid(Z, map.origin[2], map.step[2], n);
    double e[18];
    for (int i = 0; i < 6; ++i) {
        e[i] = GridValue(map.linearTables[i], atX);
        e[6 + i] = GridValue(map.linearTables[6 + i], atY);
        e[12 + i] = GridValue(map.linearTables[12 + i], atZ);
    }
    double f[23] = {};
    if (type == 1 || type == 2 || type == 3) {
        const GridLookup at = type == 1 ? atY : atZ;
        for (int i = 18; i <= 22; ++i) f[i] = GridValue(map.linearTables[i], at);
    }
    double g[6] = {};
    if (type == 3 && !map.type3Tables[0].empty()) {
        for (int i = 0; i < 6; ++i) g[i] = GridValue(map.type3Tables[i].data(), atX);
    }

    const double Sx = e[3] + e[10] + e[16];
    const double Sy = e[4] + e[9] + e[17];
    const double Sz = e[5] + e[11] + e[15];
    double ErrX;
    double ErrY;
    double ErrZ;
    if (type == 1) {
        ErrX = e[0] - e[7] - e[13] - X * f[18] - Z * (e[4] + e[9]) - X * (Z + pz) * f[22] +
               py * Sz - pz * Sy;
        ErrY = e[6] - e[1] - e[14] - X * e[11] + X * f[19] + Z * (e[3] + e[10]) +
               X * (Z + pz) * f[21] - px * Sz + pz * Sx;
        ErrZ = e[12] - e[2] - e[8] + X * e[9] - X * f[20] + X * (X + px) * f[22] - X * py * f[21] +
               px * Sy - py * Sx;
    } else if (type == 8 || type == 16) {
        ErrX = e[0] - e[7] - e[13] + Y * e[5] - Z * (e[4] + e[9]) + py * Sz - pz * Sy;
        ErrY = e[6] - e[1] - e[14] + Z * (e[3] + e[10]) - px * Sz + pz * Sx;
        ErrZ = e[12] - e[2] - e[8] - Y * e[3] + px * Sy - py * Sx;
    } else {
        ErrX = e[0] - e[7] - e[13] + Y * (e[5] + e[15] - f[18]) - Z * e[4] - Y * pz * f[22] +
               py * Sz - pz * Sy;
        ErrY = e[6] - e[1] - e[14] - Y * f[19] + Z * e[3] + Y * pz * f[21] - px * Sz + pz * Sx;
        ErrZ = e[12] - e[2] - e[8] - Y * (e[3] + e[16] - f[20]) - Y * (Y + py) * f[21] +
               Y * px * f[22] + px * Sy - py * Sx;
        if (type == 3) {
            ErrX += Y * g[0] + Y * (Y + py) * g[5] - Y * (Z + pz) * g[4];
            ErrY += -Y * g[1] + Y * (Z + pz) * g[3] - Y * px * g[5];
            ErrZ += -Y * g[2] - Y * (Y + py) * g[3] + Y * px * g[4];
        }
    }
    if (fromMachine) return CPoint3(X - ErrX, Y - ErrY, Z - ErrZ);
    return CPoint3(X + ErrX, Y + ErrY, Z + ErrZ);
}

// --- EPT, 251-point tables ---

struct V3 {
    double x, y, z;
};
inline V3 Add(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 Scale(V3 a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}
inline V3 Cross(V3 u, V3 w) {
    return {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
}

// Where v falls in a 251-point table read upward from start: inside, point
// idx and the fraction f towards the next; the last point is taken from the
// segment before it.
struct TableLookup {
    bool inside;
    int idx;
    double f;
};
inline TableLookup LocateInTable(double v, const CompensAxisHeader& h) {
    constexpr int kLast = CompensTables::kNewPoints - 1;
    if (!(h.step > 0.0) || !(v >= h.start) || !(v <= h.start + kLast * h.step)) {
        return {false, 0, 0.0};
    }
    const double q = (v - h.start) / h.step;
    const int idx = q >= kLast - 1 ? kLast - 1 : static_cast<int>(q);
    return {true, idx, q - idx < 1.0 ? q - idx : 1.0};
}

// CompensateFromCMM of the EPT method with in and out the same point
// (forward), or the reverse evaluation on the point as it stands (values x,
// y, z, s = x, no offset), for an ARM number of 1 to 4.
inline CPoint3 EptCorrection(const CompensTables& tables, int arm, bool forward,
                             const CPoint3& position, const CPoint3& probe,
                             const CPoint3& volOffset) {
    const double x = forward ? position.x - volOffset.x : position.x;
    const double y = forward ? position.y - volOffset.y : position.y;
    const double z = forward ? position.z - volOffset.z : position.z;
    const double s = x;
    const CompensAxisHeader* h = tables.axis;
    const double v[3] = {x, y, z};

    double E[3][6] = {};
    TableLookup at[3];
    for (int a = 0; a < 3; ++a) {
        at[a] = LocateInTable(v[a], h[a]);
        if (!at[a].inside) continue;
        for (int c = 0; c < 6; ++c) {
            const double* T = tables.newTables[a][c];
            E[a][c] = T[at[a].idx] + (T[at[a].idx + 1] - T[at[a].idx]) * at[a].f;
        }
    }
    if (arm == 1 && tables.syncValid != 0 && at[0].inside && forward) {
        const double* sync = tables.syncValues;
        const int i = at[0].idx;
        const double syncOffset = sync[i] + (sync[i + 1] - sync[i]) * at[0].f + sync[250];
        const double yaw = tables.SyncS2X != 0.0 ? (syncOffset + s - x) / tables.SyncS2X : 0.0;
        E[0][5] += yaw;
        E[0][0] += yaw * tables.SyncX2C;
    }

    const double sq0 = h[0].squareness;
    const double sq1 = h[1].squareness;
    const double sq2 = h[2].squareness;
    const double dx = x - std::trunc(h[0].origin);
    const double dy = y - std::trunc(h[1].origin);
    const double dz = z - std::trunc(h[2].origin);
    const V3 t{probe.x, probe.y, probe.z};
    auto T = [&](int a) { return V3{E[a][0], E[a][1], E[a][2]}; };
    auto R = [&](int a) { return V3{E[a][3], E[a][4], E[a][5]}; };

    V3 dsp;
    V3 B;
    V3 C;
    V3 D;
    if (arm == 1) {
        E[0][5] += sq2;
        E[0][4] += sq1;
        E[1][3] += sq0;
        dsp = Add(Add(T(0), T(1)), T(2));
        B = Cross(Add(Add(R(0), R(1)), R(2)), t);
        C = Cross(Add(R(0), R(1)), {0.0, 0.0, dz});
        D = Cross(R(0), {0.0, dy, 0.0});
    } else if (arm == 2) {
        E[0][5] += sq2;
        E[0][4] += sq1;
        E[2][3] += sq0 + dy * dz * h[2].parameters[1];
        dsp = Add(Add(Add(T(0), T(1)), T(2)), {0.0, dy * dz * h[2].parameters[0], 0.0});
        B = Cross(Add(Add(R(0), R(1)), R(2)), t);
        C = Cross(Add(R(0), R(2)), {0.0, dy, 0.0});
        D = Cross(R(0), {0.0, 0.0, dz});
    } else if (arm == 3) {
        E[0][4] += sq1;
        E[1][3] += sq0;
        E[1][5] += sq2;
        dsp = Add(Add(T(0), T(1)), T(2));
        B = Cross(Add(Add(R(0), R(1)), R(2)), t);
        C = Cross(Add(R(0), R(1)), {0.0, 0.0, dz});
        D = Cross(R(1), {dx, 0.0, 0.0});
    } else {
        dsp = {E[0][0] + E[1][0] + E[2][0] - sq2 * y + sq1 * z,
               -E[0][1] + E[1][1] + E[2][1] - sq0 * y, -E[0][2] + E[1][2] + E[2][2]};
        B = Cross(Add(R(1), R(2)), t);
        C = Cross(R(1), {0.0, 0.0, z});
        D = Cross(R(0), {t.x, t.y + y, t.z + z});
    }
    const V3 levers =
        arm == 4 ? V3{B.x + C.x - D.x, B.y + C.y - D.y, B.z + C.z - D.z} : Add(Add(B, C), D);
    const V3 sum = Add(dsp, Scale(levers, 1e-06));
    if (forward) return CPoint3(x + sum.x, y + sum.y, z + sum.z);
    return CPoint3(x - sum.x, y - sum.y, z - sum.z);
}

}  // namespace plain
