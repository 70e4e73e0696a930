// Sphere and plane fits.

#include "outside/qmxhost/fit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qmxhost {
namespace {

using Matrix3 = std::array<std::array<double, 3>, 3>;

// Below this share of the largest spread, a direction counts as flat: the
// points have no extent along it beyond rounding of their coordinates.
constexpr double kFlatShare = 1e-12;

// Reaching this limit is not an error in itself: the last estimate is kept and still has to pass
// the finite checks.
constexpr int kMaxIterations = 100;

double Dot(const CPoint3& a, const CPoint3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Empty text means all points are finite. Positions are reported from 1, so points[0] is "point
// 1".
std::string CheckFinite(const std::vector<CPoint3>& points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        const CPoint3& p = points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            return "point " + std::to_string(i + 1) + " is not a finite number";
        }
    }
    return {};
}

// Needs at least one point, as it divides by the count; SurveyPoints checks the size first.
CPoint3 Centroid(const std::vector<CPoint3>& points) {
    CPoint3 sum;
    for (const CPoint3& p : points) sum = sum + p;
    sum *= 1.0 / static_cast<double>(points.size());
    return sum;
}

// Symmetric eigen decomposition by cyclic Jacobi rotations: values
// ascending, vectors[k] belongs to values[k].
void Eigen(Matrix3 a, std::array<double, 3>& values, std::array<CPoint3, 3>& vectors) {
    // Collects the product of all rotations; its columns end up as the eigenvectors.
    Matrix3 v{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        // Exact zero is a reachable target, since the off-diagonal terms shrink very fast from
        // sweep to sweep until they underflow; the sweep limit bounds the loop if they do not.
        if (off == 0.0) break;
        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                if (a[p][q] == 0.0) continue;
                // t is the tangent of the rotation that zeroes a[p][q], taken as the smaller root
                // so that the angle stays within 45 degrees. With both diagonal terms 2 and
                // a[p][q] = 1, theta is 0, t is 1, c and s are about 0.707, and the diagonal
                // becomes 1 and 3.
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t =
                    (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                // Columns first, then rows: together they apply the rotation from both sides,
                // which keeps the matrix symmetric and its eigenvalues unchanged. Each pair is
                // read before either is written.
                for (int k = 0; k < 3; ++k) {
                    const double akp = a[k][p];
                    const double akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k];
                    const double aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p];
                    const double vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    std::array<int, 3> order{0, 1, 2};
    // Sorting indices and not values keeps each eigenvalue with its own column of v.
    std::sort(order.begin(), order.end(), [&](int i, int j) { return a[i][i] < a[j][j]; });
    for (int k = 0; k < 3; ++k) {
        const int i = order[k];
        values[k] = a[i][i];
        vectors[k] = CPoint3(v[0][i], v[1][i], v[2][i]);
    }
}

// The spread of the points about their centroid: ascending eigenvalues of
// the covariance, with their directions.
void Spread(const std::vector<CPoint3>& points, const CPoint3& centroid,
            std::array<double, 3>& values, std::array<CPoint3, 3>& vectors) {
    // The sums are not divided by the number of points, so the values grow with the count;
    // FitSphere divides when it derives its unit.
    Matrix3 m{};
    for (const CPoint3& p : points) {
        const double d[3] = {p.x - centroid.x, p.y - centroid.y, p.z - centroid.z};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i][j] += d[i] * d[j];
        }
    }
    Eigen(m, values, vectors);
}

// What both fits ask of their points first: at least `least` of them, every
// one finite, not all in one place. Fills the centroid and the spread about
// it; the error text otherwise.
struct Survey {
    CPoint3 centroid;
    // Ascending squared extents: spread[2] belongs to the widest direction, and axes[0] is the
    // direction in which the points extend least.
    std::array<double, 3> spread{};
    std::array<CPoint3, 3> axes;
};

std::string SurveyPoints(const std::vector<CPoint3>& points, std::size_t least, const char* shape,
                         Survey& survey) {
    if (points.size() < least) {
        return std::string("a ") + shape + " needs at least " + std::to_string(least) +
               " points, got " + std::to_string(points.size());
    }
    if (std::string error = CheckFinite(points); !error.empty()) return error;
    survey.centroid = Centroid(points);
    Spread(points, survey.centroid, survey.spread, survey.axes);
    // Written as a negated comparison so that a NaN, which finite but huge coordinates can produce
    // by overflow, is refused too.
    if (!(survey.spread[2] > 0.0)) return "the points all coincide";
    return {};
}

// Solves the n x n system a x = b (n <= 4) by Gaussian elimination with
// partial pivoting; false when a pivot vanishes.
template <int N>
bool Solve(std::array<std::array<double, N>, N> a, std::array<double, N> b,
           std::array<double, N>& x) {
    // The largest entry sets the size against which pivots are judged, so multiplying the whole
    // matrix by a constant does not change the verdict.
    double scale = 0.0;
    for (const auto& row : a) {
        for (double value : row) scale = std::max(scale, std::fabs(value));
    }
    if (!(scale > 0.0)) return false;
    for (int col = 0; col < N; ++col) {
        int pivot = col;
        for (int row = col + 1; row < N; ++row) {
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
        }
        // The largest remaining entry of the column is already the pivot here, so a negligible one
        // means that the column depends on the earlier ones.
        if (std::fabs(a[pivot][col]) <= scale * 1e-14) return false;
        std::swap(a[pivot], a[col]);
        std::swap(b[pivot], b[col]);
        for (int row = col + 1; row < N; ++row) {
            const double f = a[row][col] / a[col][col];
            for (int k = col; k < N; ++k) a[row][k] -= f * a[col][k];
            b[row] -= f * b[col];
        }
    }
    // Back substitution runs from the last row up, because each row needs the unknowns to its
    // right.
    for (int row = N - 1; row >= 0; --row) {
        double sum = b[row];
        for (int k = row + 1; k < N; ++k) sum -= a[row][k] * x[k];
        x[row] = sum / a[row][row];
    }
    return true;
}

double SphereRms(const std::vector<CPoint3>& points, const CPoint3& centre, double radius) {
    double sum = 0.0;
    for (const CPoint3& p : points) {
        const double r = (p - centre).Magnitude() - radius;
        sum += r * r;
    }
    return std::sqrt(sum / static_cast<double>(points.size()));
}

}  // namespace

// Solves a linear fit for a starting sphere, then refines it by the true distances to the surface.
// Callers must check ok: on an error return the centre, radius and rms are not a valid result.
SphereFit FitSphere(const std::vector<CPoint3>& points) {
    SphereFit fit;
    fit.count = static_cast<int>(points.size());
    Survey survey;
    if (fit.error = SurveyPoints(points, 4, "sphere", survey); !fit.error.empty()) return fit;

    // Work about the centroid and in units of the spread, so that the normal
    // equations stay well conditioned far from the origin.
    const CPoint3& centroid = survey.centroid;
    const std::array<double, 3>& spread = survey.spread;
    // These are squared extents, so a share of 1e-12 is 1e-6 in length: points spread over 100
    // units count as flat when they leave the plane by about 0.0001. A line is flat in two
    // directions, which picks the message.
    if (spread[0] <= spread[2] * kFlatShare) {
        fit.error = spread[1] <= spread[2] * kFlatShare
                        ? "the points lie on one line; a sphere needs points in three dimensions"
                        : "the points lie in one plane; a sphere needs points off that plane";
        return fit;
    }
    // The root mean square extent along the widest axis; it cannot be zero, since SurveyPoints
    // refused coinciding points.
    const double unit = std::sqrt(spread[2] / static_cast<double>(points.size()));

    // Algebraic fit: |q|^2 = 2 c.q + k for q = (p - centroid) / unit.
    std::array<std::array<double, 4>, 4> ata{};
    std::array<double, 4> atb{};
    for (const CPoint3& p : points) {
        const CPoint3 q((p.x - centroid.x) / unit, (p.y - centroid.y) / unit,
                        (p.z - centroid.z) / unit);
        // One equation per point in the unknowns c.x, c.y, c.z and k, summed straight into the
        // normal equations so that no large matrix is stored.
        const double row[4] = {2.0 * q.x, 2.0 * q.y, 2.0 * q.z, 1.0};
        const double rhs = Dot(q, q);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) ata[i][j] += row[i] * row[j];
            atb[i] += row[i] * rhs;
        }
    }
    std::array<double, 4> solution{};
    if (!Solve<4>(ata, atb, solution)) {
        fit.error = "the points do not determine a sphere";
        return fit;
    }
    CPoint3 c(solution[0], solution[1], solution[2]);
    // k stands for r^2 - |c|^2, so adding |c|^2 gives the squared radius. With c = (1, 0, 0) and k
    // = 3, r2 is 4 and r is 2.
    double r2 = solution[3] + Dot(c, c);
    double r = r2 > 0.0 ? std::sqrt(r2) : 0.0;

    // Gauss-Newton on the geometric residuals |q - c| - r, in scaled units.
    std::vector<CPoint3> scaled;
    scaled.reserve(points.size());
    for (const CPoint3& p : points) {
        scaled.emplace_back((p.x - centroid.x) / unit, (p.y - centroid.y) / unit,
                            (p.z - centroid.z) / unit);
    }
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        std::array<std::array<double, 4>, 4> jtj{};
        std::array<double, 4> jtr{};
        for (const CPoint3& q : scaled) {
            const CPoint3 d = q - c;
            const double length = d.Magnitude();
            // A point at the centre has no direction: it pulls the radius only.
            const double inv = length > 0.0 ? 1.0 / length : 0.0;
            // Derivatives of the residual by centre and radius: moving the centre towards a point
            // shortens its distance, and a larger r lowers every residual by the same amount.
            const double j[4] = {-d.x * inv, -d.y * inv, -d.z * inv, -1.0};
            const double residual = length - r;
            for (int a = 0; a < 4; ++a) {
                for (int b = 0; b < 4; ++b) jtj[a][b] += j[a] * j[b];
                // Subtracting puts the minus sign of the Gauss-Newton step in here, so the
                // solution is added to c and r as it stands.
                jtr[a] -= j[a] * residual;
            }
        }
        std::array<double, 4> step{};
        // A singular system ends the refinement but not the fit: the estimate so far is kept,
        // which on the first pass is the algebraic one with iterations still 0.
        if (!Solve<4>(jtj, jtr, step)) break;
        c = CPoint3(c.x + step[0], c.y + step[1], c.z + step[2]);
        r += step[3];
        fit.iterations = iteration + 1;
        const double size =
            std::fabs(step[0]) + std::fabs(step[1]) + std::fabs(step[2]) + std::fabs(step[3]);
        if (!std::isfinite(size)) {
            fit.error = "the sphere fit did not converge";
            return fit;
        }
        // The limit is relative to r for large radii, and the added 1 keeps it from vanishing for
        // small ones.
        if (size <= 1e-14 * (1.0 + std::fabs(r))) break;
    }

    fit.centre = CPoint3(centroid.x + c.x * unit, centroid.y + c.y * unit, centroid.z + c.z * unit);
    // Nothing in the iteration keeps r positive, hence the absolute value. Multiplying by unit
    // returns to the caller's scale.
    fit.radius = std::fabs(r) * unit;
    // Measured on the original points and not the scaled ones, so it is in the caller's units and
    // includes the rounding of the conversion back.
    fit.rms = SphereRms(points, fit.centre, fit.radius);
    if (!std::isfinite(fit.radius) || !std::isfinite(fit.rms)) {
        fit.error = "the sphere fit did not converge";
        return fit;
    }
    fit.ok = true;
    return fit;
}

// The best plane passes through the centroid, and its normal is the direction of least spread, so
// this needs no iteration. Three points not on a line fit exactly, apart from rounding.
PlaneFit FitPlane(const std::vector<CPoint3>& points) {
    PlaneFit fit;
    fit.count = static_cast<int>(points.size());
    Survey survey;
    if (fit.error = SurveyPoints(points, 3, "plane", survey); !fit.error.empty()) return fit;
    const CPoint3& centroid = survey.centroid;
    const std::array<double, 3>& spread = survey.spread;
    // Only the middle value is tested: a vanishing spread[0] is the ideal plane, while a vanishing
    // spread[1] leaves the normal free to turn about the line.
    if (spread[1] <= spread[2] * kFlatShare) {
        fit.error = "the points lie on one line; a plane needs points off that line";
        return fit;
    }
    CPoint3 normal = survey.axes[0];
    normal.MakeUnit();
    // A fixed sign, so that the same points always give the same normal.
    const double ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    // The component of largest size is made positive, with x before y before z on a tie. A normal
    // of (0, -0.6, -0.8) is turned into (0, 0.6, 0.8).
    const double largest = ax >= ay && ax >= az ? normal.x : (ay >= az ? normal.y : normal.z);
    if (largest < 0.0) normal *= -1.0;
    double sum = 0.0;
    for (const CPoint3& p : points) {
        const double d = Dot(p - centroid, normal);
        sum += d * d;
    }
    fit.point = centroid;
    fit.normal = normal;
    fit.rms = std::sqrt(sum / static_cast<double>(points.size()));
    fit.ok = true;
    return fit;
}

}  // namespace qmxhost
