#pragma once
// CPoint3: the host's three-dimensional point and vector.
//
// Host functions take it by reference and by value, so its layout and its
// virtual operations are those of the host's definition: it derives from
// CObject and holds x, y, z contiguously, so it converts to a pointer to three
// doubles. All operations are inline: the host and the driver each carry them.

#include <cmath>

#include "platform/afx.h"

class CPoint3 : public CObject {
public:
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    CPoint3() = default;
    CPoint3(double px, double py, double pz) : x(px), y(py), z(pz) {}
    // A null pointer gives (0, 0, 0).
    explicit CPoint3(const double* v) { *this = v; }
    CPoint3(const CPoint3& other) : CObject(), x(other.x), y(other.y), z(other.z) {}
    ~CPoint3() override = default;

    CPoint3& operator=(const CPoint3& other) {
        x = other.x;
        y = other.y;
        z = other.z;
        return *this;
    }
    // A null pointer sets (0, 0, 0).
    CPoint3& operator=(const double* v) {
        if (v == nullptr) {
            x = y = z = 0.0;
        } else {
            x = v[0];
            y = v[1];
            z = v[2];
        }
        return *this;
    }

    operator double*() { return &x; }
    operator const double*() const { return &x; }

    // Subtracts a plain array of three doubles componentwise.
    CPoint3& operator-=(const double* v) {
        x -= v[0];
        y -= v[1];
        z -= v[2];
        return *this;
    }
    CPoint3& operator*=(double factor) {
        x *= factor;
        y *= factor;
        z *= factor;
        return *this;
    }

    double Magnitude() const { return std::sqrt(x * x + y * y + z * z); }

    // Unit length in place; a zero (or not-a-number) length leaves x and y and
    // sets z to 1. Returns the length before.
    double MakeUnit() {
        const double length = Magnitude();
        if (length > 0.0) {
            x /= length;
            y /= length;
            z /= length;
        } else {
            z = 1.0;
        }
        return length;
    }

    void Serialize(CArchive& archive) override {
        if (archive.IsStoring()) {
            archive << x << y << z;
        } else {
            archive >> x >> y >> z;
        }
    }
    void AssertValid() const override {}
    void Dump(CDumpContext&) const override {}
};

inline CPoint3 operator+(const CPoint3& a, const CPoint3& b) {
    return CPoint3(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline CPoint3 operator-(const CPoint3& a, const CPoint3& b) {
    return CPoint3(a.x - b.x, a.y - b.y, a.z - b.z);
}

static_assert(sizeof(double[3]) == 3 * sizeof(double));
