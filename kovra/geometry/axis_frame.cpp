/*
 * Builds an orthonormal, right-handed frame around one direction and expresses vectors in it. The
 * constructor does the work, and RotateVector and Serialize then rely on the row order it sets:
 * two cross axes, then the direction.
 */
#include "kovra/geometry/axis_frame.h"

#include <cmath>

#include "kovra/host/host.h"

namespace {

void Cross(const double* u, const double* w, double* out) {
    out[0] = u[1] * w[2] - u[2] * w[1];
    out[1] = u[2] * w[0] - u[0] * w[2];
    out[2] = u[0] * w[1] - u[1] * w[0];
}

double Dot(const double* u, const double* w) {
    return u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
}

double Length(const double* u) {
    return std::sqrt(Dot(u, u));
}

// Within this of the Y direction the cross product with Y degenerates, so
// the frame is built against Z instead.
constexpr double kParallelTolerance = 0.01;

}  // namespace

CAxisFrame::CAxisFrame(CPoint3 d, CPoint3 o) {
    double* direction = d;
    normalize(direction);

    double reference[3] = {0.0, 1.0, 0.0};
    // For a unit direction this holds when |y| is at least 0.99, about 8 degrees from the Y axis.
    // Direction (0, 0, 1) keeps Y and gives the identity matrix.
    if (std::fabs(std::fabs(Dot(direction, reference)) - Length(direction)) <= kParallelTolerance) {
        reference[1] = 0.0;
        reference[2] = 1.0;
    }

    for (int i = 0; i < 3; ++i) matrix[2][i] = direction[i];
    Cross(reference, direction, matrix[0]);
    Cross(direction, matrix[0], matrix[1]);

    for (double* row : matrix) {
        const double length = Length(row);
        // A zero direction makes all three rows zero; they stay so instead of becoming
        // not-a-number.
        if (length > 0.0) {
            for (int i = 0; i < 3; ++i) row[i] /= length;
        }
    }

    origin[0] = o.x;
    origin[1] = o.y;
    origin[2] = o.z;
}

void CAxisFrame::RotateVector(const double* in, double* out) const {
    // Without the copy, an in-place call would overwrite in[0] before rows 1 and 2 read it.
    const double copy[3] = {in[0], in[1], in[2]};
    for (int k = 0; k < 3; ++k) out[k] = Dot(matrix[k], copy);
}

void CAxisFrame::Serialize(CArchive& archive) {
    double* values[12] = {&origin[0], &origin[1], &origin[2]};
    for (int k = 0; k < 9; ++k) values[3 + k] = &matrix[k / 3][k % 3];
    for (double* value : values) {
        if (archive.IsStoring()) {
            archive << *value;
        } else {
            archive >> *value;
        }
    }
}
