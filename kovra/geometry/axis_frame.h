#pragma once
// A frame whose third axis runs along a direction (the probe shank) and
// whose first two axes span the plane across it; the mouse emulation turns
// tip motion into pointer motion with it.

#include "kovra/geometry/point3.h"
#include "platform/afx.h"

class CAxisFrame : public CObject {
public:
    // d: the direction (made unit length on a copy); o: the origin.
    CAxisFrame(CPoint3 d, CPoint3 o);
    ~CAxisFrame() override = default;

    // out[k] = row k of the matrix · in; the origin is not used. in and out
    // may be the same array.
    void RotateVector(const double* in, double* out) const;

    // The origin, then the nine matrix values row by row: twelve raw doubles.
    void Serialize(CArchive& archive) override;
    void AssertValid() const override {}
    void Dump(CDumpContext&) const override {}

    double origin[3] = {};
    double matrix[3][3] = {};
};
