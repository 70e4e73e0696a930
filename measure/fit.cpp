// Orthogonal-distance fits: closed forms for the point, line and plane;
// Levenberg-Marquardt from algebraic starts for the rest.

#include "measure/fit.h"

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <Eigen/QR>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace measure {
namespace {

using Vector2 = Eigen::Vector2d;
using Matrix3 = Eigen::Matrix3d;

// Below this share of the largest spread (a variance), the points have no
// extent in a direction beyond the rounding of their coordinates: a share
// of 1e-12 is a millionth of the largest extent.
constexpr double kFlatShare = 1e-12;
// Steps of one start; a good start converges in under ten.
constexpr int kMaxIterations = 200;
// A normalised normal matrix whose smallest eigenvalue is below this leaves
// a combination of the parameters free: the points do not fix the feature.
constexpr double kFreeShare = 1e-12;

// The points about their centroid, with the principal axes of their spread.
struct Survey {
    Vector3 centroid = Vector3::Zero();
    std::vector<Vector3> centred;
    Eigen::Vector3d spread = Eigen::Vector3d::Zero();  // ascending
    Matrix3 axes = Matrix3::Identity();                // column k belongs to spread(k)
};

std::string Article(Kind kind) {
    return "a " + std::string(KindName(kind));
}

std::string SurveyPoints(Kind kind, std::span<const Vector3> points, Survey& survey) {
    const auto least = static_cast<std::size_t>(LeastPoints(kind));
    if (points.size() < least) {
        return Article(kind) + " needs at least " + std::to_string(least) + " points, got " +
               std::to_string(points.size());
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!points[i].allFinite()) {
            return "point " + std::to_string(i + 1) + " is not a finite number";
        }
    }
    Vector3 sum = Vector3::Zero();
    double extent = 0.0;
    for (const Vector3& p : points) {
        sum += p;
        extent = std::max(extent, p.cwiseAbs().maxCoeff());
    }
    survey.centroid = sum / static_cast<double>(points.size());
    survey.centred.reserve(points.size());
    Matrix3 scatter = Matrix3::Zero();
    for (const Vector3& p : points) {
        survey.centred.push_back(p - survey.centroid);
        scatter += survey.centred.back() * survey.centred.back().transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Matrix3> eigen(scatter);
    survey.spread = eigen.eigenvalues();
    survey.axes = eigen.eigenvectors();
    // Equal points still spread by the rounding of their mean: a few units
    // in the last place of the largest coordinate.
    const double rounding = 64.0 * std::numeric_limits<double>::epsilon() * extent;
    // Hits on one spot make a point all the same.
    if (kind == Kind::kPoint) return {};
    if (!(survey.spread(2) > rounding * rounding * static_cast<double>(points.size()))) {
        return "the points all coincide";
    }
    if (kind == Kind::kLine) return {};
    if (survey.spread(1) <= survey.spread(2) * kFlatShare) {
        const bool solid = kind == Kind::kSphere || kind == Kind::kCylinder || kind == Kind::kCone;
        return "the points lie on one line; " + Article(kind) +
               (solid ? " needs points in three dimensions" : " needs points off that line");
    }
    if ((kind == Kind::kSphere || kind == Kind::kCylinder || kind == Kind::kCone) &&
        survey.spread(0) <= survey.spread(2) * kFlatShare) {
        return "the points lie in one plane; " + Article(kind) + " needs points off that plane";
    }
    return {};
}

// The sign that makes the largest-magnitude component positive (the first
// of equal ones), so that the same points always give the same direction.
Vector3 Canonical(const Vector3& v) {
    Eigen::Index largest = 0;
    v.cwiseAbs().maxCoeff(&largest);
    return v(largest) < 0.0 ? Vector3(-v) : v;
}

// Two unit vectors completing d to a right-handed orthonormal frame.
void Frame(const Vector3& d, Vector3& u, Vector3& v) {
    Eigen::Index least = 0;
    d.cwiseAbs().minCoeff(&least);
    u = Vector3::Unit(least).cross(d).normalized();
    v = d.cross(u);
}

// ---- Levenberg-Marquardt over a model with N local parameters.
// A model evaluates each point's residual and its gradient in the local
// parameters at zero, and takes a step, after which its local parameters are
// zero again (the axis features re-frame themselves about the new axis).

template <int N>
using VectorN = Eigen::Matrix<double, N, 1>;
template <int N>
using MatrixN = Eigen::Matrix<double, N, N>;

template <int N, class Model>
double SumOfSquares(const Model& model, const std::vector<Vector3>& points) {
    double sum = 0.0;
    VectorN<N> gradient;
    for (const Vector3& p : points) {
        const double r = model.Residual(p, gradient);
        sum += r * r;
    }
    return sum;
}

template <int N, class Model>
double Normal(const Model& model, const std::vector<Vector3>& points, MatrixN<N>& jtj,
              VectorN<N>& jtr) {
    jtj.setZero();
    jtr.setZero();
    double sum = 0.0;
    VectorN<N> gradient;
    for (const Vector3& p : points) {
        const double r = model.Residual(p, gradient);
        jtj.template selfadjointView<Eigen::Lower>().rankUpdate(gradient);
        jtr += gradient * r;
        sum += r * r;
    }
    jtj = jtj.template selfadjointView<Eigen::Lower>();
    return sum;
}

// True when the normal matrix leaves a parameter combination free.
template <int N>
bool Free(const MatrixN<N>& jtj) {
    const VectorN<N> diagonal = jtj.diagonal();
    if (!(diagonal.minCoeff() > 0.0)) return true;
    const VectorN<N> scale = diagonal.cwiseSqrt().cwiseInverse();
    const MatrixN<N> correlation = scale.asDiagonal() * jtj * scale.asDiagonal();
    const Eigen::SelfAdjointEigenSolver<MatrixN<N>> eigen(correlation, Eigen::EigenvaluesOnly);
    return !(eigen.eigenvalues()(0) > kFreeShare * eigen.eigenvalues()(N - 1));
}

struct Outcome {
    bool ok = false;
    double sum = 0.0;  // sum of squares at the end
    int iterations = 0;
};

template <int N, class Model>
Outcome Minimise(Model& model, const std::vector<Vector3>& points, double size) {
    Outcome outcome;
    MatrixN<N> jtj;
    VectorN<N> jtr;
    double sum = Normal<N>(model, points, jtj, jtr);
    if (!std::isfinite(sum)) return outcome;
    // Marquardt's damping, scaled by the diagonal so that it is free of
    // units; small from the start, since the starts are close.
    double lambda = 1e-4;
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        MatrixN<N> damped = jtj;
        damped.diagonal() *= 1.0 + lambda;
        const VectorN<N> step = damped.ldlt().solve(-jtr);
        if (!step.allFinite()) break;
        Model trial = model;
        trial.Step(step);
        const double trialSum = SumOfSquares<N>(trial, points);
        // A step that moves nothing beyond a ten-billionth of the feature's
        // size is the rounding floor: the points' own rounding is larger.
        const bool still = step.cwiseAbs().maxCoeff() <= 1e-10 * size;
        if (std::isfinite(trialSum) && trialSum <= sum) {
            model = trial;
            outcome.iterations = iteration + 1;
            const double previous = sum;
            sum = Normal<N>(model, points, jtj, jtr);
            // Undamped (Gauss-Newton) steps that no longer lower the sum by
            // more than its rounding have converged.
            const bool flat = lambda <= 1e-3 && previous - sum <= 1e-14 * previous;
            lambda = std::max(lambda * 0.1, 1e-15);
            if (still || flat) break;
        } else {
            lambda *= 10.0;
            if (still || lambda > 1e20) break;  // no step lowers the sum: at the minimum
        }
    }
    if (!model.Valid() || Free<N>(jtj)) return outcome;
    outcome.ok = true;
    outcome.sum = sum;
    return outcome;
}

// ---- Circle (D = 2, in its plane) and sphere (D = 3).

template <int D>
struct Round {
    using Point = Eigen::Matrix<double, D, 1>;
    Point centre = Point::Zero();
    double radius = 0.0;

    double Residual(const Point& p, VectorN<D + 1>& gradient) const {
        const Point d = p - centre;
        const double length = d.norm();
        // A point at the centre has no direction: it pulls the radius only.
        const double inverse = length > 0.0 ? 1.0 / length : 0.0;
        gradient.template head<D>() = -d * inverse;
        gradient(D) = -1.0;
        return length - radius;
    }
    void Step(const VectorN<D + 1>& step) {
        centre += step.template head<D>();
        radius += step(D);
    }
    bool Valid() const { return std::isfinite(radius) && radius > 0.0; }
};

// The algebraic fit |q|^2 = 2 c.q + k, linear in c and k.
template <int D>
bool AlgebraicRound(const std::vector<Eigen::Matrix<double, D, 1>>& points, Round<D>& round) {
    const auto n = static_cast<Eigen::Index>(points.size());
    Eigen::Matrix<double, Eigen::Dynamic, D + 1> a(n, D + 1);
    Eigen::VectorXd b(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const auto& q = points[static_cast<std::size_t>(i)];
        a.row(i).template head<D>() = 2.0 * q.transpose();
        a(i, D) = 1.0;
        b(i) = q.squaredNorm();
    }
    const Eigen::ColPivHouseholderQR<Eigen::Matrix<double, Eigen::Dynamic, D + 1>> qr(a);
    if (qr.rank() < D + 1) return false;
    const VectorN<D + 1> x = qr.solve(b);
    round.centre = x.template head<D>();
    const double r2 = x(D) + round.centre.squaredNorm();
    if (!(r2 > 0.0)) return false;
    round.radius = std::sqrt(r2);
    return true;
}

// Round<D> over points of D coordinates, run by the generic minimiser, which
// takes 3-D points: a circle's points carry zero as their third coordinate.
template <int D>
struct RoundModel {
    Round<D> round;
    double Residual(const Vector3& p, VectorN<D + 1>& gradient) const {
        return round.Residual(p.template head<D>(), gradient);
    }
    void Step(const VectorN<D + 1>& step) { round.Step(step); }
    bool Valid() const { return round.Valid(); }
};

// ---- Cylinder and cone: an axis through `point` along unit `axis`, with
// u, v completing the frame. Local parameters: the point moves along u and
// v, the axis tilts towards u and v, then the radius (at the point) and, for
// the cone, the half angle. After a step the point is moved back to the foot
// of the origin (the centroid) on the axis, which keeps the parameters
// uncorrelated.

struct Axis {
    Vector3 point = Vector3::Zero();
    Vector3 axis = Vector3::UnitZ();
    Vector3 u = Vector3::UnitX();
    Vector3 v = Vector3::UnitY();

    void Set(const Vector3& p, const Vector3& d) {
        axis = d.normalized();
        Frame(axis, u, v);
        point = p;
    }
    // Applies the four local parameters; returns how far the point moved
    // along the new axis when it went back to the foot of the origin.
    double Step(double du, double dv, double tu, double tv) {
        const Vector3 moved = point + du * u + dv * v;
        Set(moved, axis + tu * u + tv * v);
        const double along = -point.dot(axis);
        point += along * axis;
        return along;
    }
    // The point's coordinates in the frame, and its distance from the axis.
    void Local(const Vector3& p, double& x, double& y, double& z, double& rho) const {
        const Vector3 w = p - point;
        x = w.dot(u);
        y = w.dot(v);
        z = w.dot(axis);
        rho = std::hypot(x, y);
    }
};

struct CylinderModel {
    Axis axis;
    double radius = 0.0;

    double Residual(const Vector3& p, VectorN<5>& gradient) const {
        double x = 0, y = 0, z = 0, rho = 0;
        axis.Local(p, x, y, z, rho);
        const double inverse = rho > 0.0 ? 1.0 / rho : 0.0;
        gradient << -x * inverse, -y * inverse, -z * x * inverse, -z * y * inverse, -1.0;
        return rho - radius;
    }
    void Step(const VectorN<5>& s) {
        axis.Step(s(0), s(1), s(2), s(3));
        radius += s(4);
    }
    bool Valid() const { return std::isfinite(radius) && radius > 0.0 && axis.point.allFinite(); }
};

// The orthogonal distance to the cone whose radius at the point is `radius`
// and grows by tan(angle) along the axis: (rho - radius - z tan) cos.
struct ConeModel {
    Axis axis;
    double radius = 0.0;
    double angle = 0.0;  // half angle, radians; negative when the cone opens against the axis

    double Residual(const Vector3& p, VectorN<6>& gradient) const {
        double x = 0, y = 0, z = 0, rho = 0;
        axis.Local(p, x, y, z, rho);
        const double c = std::cos(angle), s = std::sin(angle);
        const double inverse = rho > 0.0 ? 1.0 / rho : 0.0;
        gradient << -x * c * inverse, -y * c * inverse, -z * x * c * inverse - x * s,
            -z * y * c * inverse - y * s, -c, (radius - rho) * s - z * c;
        return (rho - radius) * c - z * s;
    }
    void Step(const VectorN<6>& s) {
        angle += s(5);
        radius += s(4);
        const double along = axis.Step(s(0), s(1), s(2), s(3));
        radius += along * std::tan(angle);
    }
    bool Valid() const {
        return std::isfinite(radius) && std::isfinite(angle) &&
               std::fabs(angle) < std::numbers::pi / 2 && axis.point.allFinite();
    }
};

// The circle through the projections of the points on the plane (x = u,
// y = v about the origin); the third coordinate is zero.
std::vector<Vector3> Projected(const std::vector<Vector3>& points, const Vector3& u,
                               const Vector3& v) {
    std::vector<Vector3> out;
    out.reserve(points.size());
    for (const Vector3& p : points) out.emplace_back(p.dot(u), p.dot(v), 0.0);
    return out;
}

bool AlgebraicCircle(const std::vector<Vector3>& flat, Round<2>& round) {
    std::vector<Vector2> planar;
    planar.reserve(flat.size());
    for (const Vector3& p : flat) planar.emplace_back(p.x(), p.y());
    return AlgebraicRound<2>(planar, round);
}

// The cone's start about an axis direction d through the origin: the
// algebraic circle of the points projected across d gives the axis, then
// the radius grows linearly along it, rho = r + t z, by linear least squares
// (the tilt of the axis left out). A quadratic in z would need three levels
// of hits; two are the common case.
bool AlgebraicCone(const std::vector<Vector3>& points, const Vector3& d, ConeModel& cone) {
    cone.axis.Set(Vector3::Zero(), d);
    Round<2> section;
    if (!AlgebraicCircle(Projected(points, cone.axis.u, cone.axis.v), section)) return false;
    cone.axis.Set(section.centre.x() * cone.axis.u + section.centre.y() * cone.axis.v, d);
    Eigen::Matrix2d ata = Eigen::Matrix2d::Zero();
    Eigen::Vector2d atb = Eigen::Vector2d::Zero();
    for (const Vector3& p : points) {
        double x = 0, y = 0, z = 0, rho = 0;
        cone.axis.Local(p, x, y, z, rho);
        const Eigen::Vector2d row(1.0, z);
        ata += row * row.transpose();
        atb += row * rho;
    }
    const Eigen::Vector2d rt = ata.ldlt().solve(atb);
    if (!rt.allFinite()) return false;
    cone.radius = rt(0);
    cone.angle = std::atan(rt(1));
    // Back to the foot of the origin on the axis, as every step leaves it.
    const double along = cone.axis.Step(0, 0, 0, 0);
    cone.radius += along * rt(1);
    return std::isfinite(cone.radius) && cone.radius > 0.0;
}

// ---- Results.

void Summarise(Fit& fit, bool distances) {
    double sum = 0.0, low = 0.0, high = 0.0, largest = 0.0;
    for (std::size_t i = 0; i < fit.residuals.size(); ++i) {
        const double r = fit.residuals[i];
        sum += r * r;
        low = i == 0 ? r : std::min(low, r);
        high = i == 0 ? r : std::max(high, r);
        largest = std::max(largest, std::fabs(r));
    }
    fit.rms = std::sqrt(sum / static_cast<double>(fit.residuals.size()));
    fit.largest = largest;
    fit.form = distances ? 2.0 * largest : high - low;
}

Fit Failed(Kind kind, int count, std::string reason) {
    Fit fit;
    fit.kind = kind;
    fit.count = count;
    fit.reason = std::move(reason);
    return fit;
}

// Fills the fit from the centred points and the winning model of its kind.
void FromPoint(Fit& fit, const Survey& s) {
    fit.location = s.centroid;
    for (const Vector3& p : s.centred) fit.residuals.push_back(p.norm());
    Summarise(fit, true);
}

void FromLine(Fit& fit, const Survey& s) {
    const Vector3 d = Canonical(s.axes.col(2));
    fit.location = s.centroid;
    fit.direction = d;
    for (const Vector3& p : s.centred) fit.residuals.push_back((p - p.dot(d) * d).norm());
    Summarise(fit, true);
}

void FromPlane(Fit& fit, const Survey& s) {
    const Vector3 n = Canonical(s.axes.col(0));
    fit.location = s.centroid;
    fit.direction = n;
    for (const Vector3& p : s.centred) fit.residuals.push_back(p.dot(n));
    Summarise(fit, false);
}

void FromCircle(Fit& fit, const Survey& s, const Vector3& u, const Vector3& v, const Round<2>& c,
                const std::vector<Vector3>& flat) {
    fit.location = s.centroid + c.centre.x() * u + c.centre.y() * v;
    fit.direction = Canonical(u.cross(v));
    fit.diameter = 2.0 * c.radius;
    for (const Vector3& p : flat)
        fit.residuals.push_back((p.head<2>() - c.centre).norm() - c.radius);
    Summarise(fit, false);
}

void FromSphere(Fit& fit, const Survey& s, const Round<3>& sphere) {
    fit.location = s.centroid + sphere.centre;
    fit.diameter = 2.0 * sphere.radius;
    for (const Vector3& p : s.centred)
        fit.residuals.push_back((p - sphere.centre).norm() - sphere.radius);
    Summarise(fit, false);
}

void FromCylinder(Fit& fit, const Survey& s, const CylinderModel& m) {
    fit.location = s.centroid + m.axis.point;
    fit.direction = Canonical(m.axis.axis);
    fit.diameter = 2.0 * m.radius;
    VectorN<5> gradient;
    for (const Vector3& p : s.centred) fit.residuals.push_back(m.Residual(p, gradient));
    Summarise(fit, false);
}

std::string FromCone(Fit& fit, const Survey& s, const ConeModel& m) {
    Vector3 d = m.axis.axis;
    double half = m.angle;
    if (half < 0.0) {
        d = -d;
        half = -half;
    }
    // An apex beyond a million radii is a cylinder's: there is no taper to
    // tell where the apex lies.
    const double radius = std::fabs(m.radius);
    const double size =
        std::max(radius, std::sqrt(s.spread(2) / static_cast<double>(s.centred.size())));
    if (!(std::tan(half) * 1e6 * size > radius)) {
        return "the points lie on a cylinder; a cone needs a taper";
    }
    // The radius at the point is m.radius along the model's axis, so the
    // apex lies radius / tan(half) against the cone's opening.
    fit.location = s.centroid + m.axis.point - (m.radius / std::tan(half)) * d;
    fit.direction = d;
    fit.angle = 2.0 * half * 180.0 / std::numbers::pi;
    VectorN<6> gradient;
    for (const Vector3& p : s.centred) fit.residuals.push_back(m.Residual(p, gradient));
    Summarise(fit, false);
    return {};
}

// The size of the problem for the convergence test: the larger of the
// points' extent and the feature's radius.
double Size(const Survey& s, double radius) {
    return std::max(std::sqrt(s.spread(2) / static_cast<double>(s.centred.size())), radius);
}

// The cylinder's start about an axis direction d through the origin: the
// algebraic circle of the points projected across d.
bool AlgebraicCylinder(const std::vector<Vector3>& points, const Vector3& d,
                       CylinderModel& cylinder) {
    cylinder.axis.Set(Vector3::Zero(), d);
    Round<2> section;
    if (!AlgebraicCircle(Projected(points, cylinder.axis.u, cylinder.axis.v), section)) {
        return false;
    }
    cylinder.axis.point =
        section.centre.x() * cylinder.axis.u + section.centre.y() * cylinder.axis.v;
    cylinder.radius = section.radius;
    return true;
}

// A long cylinder's axis is its largest principal direction and a short
// one's its smallest (a cone's likewise): start from each, refine each, keep
// the least sum of squares. Without refining, the best start.
template <int N, class Model>
std::optional<Model> BestOfStarts(const Survey& s, bool refine,
                                  bool (*start)(const std::vector<Vector3>&, const Vector3&,
                                                Model&),
                                  Fit& fit) {
    std::optional<Model> best;
    double bestSum = 0.0;
    for (int k = 2; k >= 0; --k) {
        Model model;
        if (!start(s.centred, s.axes.col(k), model)) continue;
        Outcome o;
        if (refine) {
            o = Minimise<N>(model, s.centred, Size(s, model.radius));
            if (!o.ok) continue;
        } else {
            o.sum = SumOfSquares<N>(model, s.centred);
        }
        if (!best || o.sum < bestSum) {
            best = model;
            bestSum = o.sum;
            fit.iterations = o.iterations;
        }
    }
    return best;
}

Fit Solve(Kind kind, std::span<const Vector3> points, bool refine) {
    const int count = static_cast<int>(points.size());
    Survey s;
    if (std::string reason = SurveyPoints(kind, points, s); !reason.empty()) {
        return Failed(kind, count, std::move(reason));
    }
    Fit fit;
    fit.kind = kind;
    fit.count = count;
    const std::string undetermined = "the points do not determine " + Article(kind);
    switch (kind) {
        case Kind::kPoint:
            FromPoint(fit, s);
            return fit;
        case Kind::kLine:
            FromLine(fit, s);
            return fit;
        case Kind::kPlane:
            FromPlane(fit, s);
            return fit;
        case Kind::kCircle: {
            const Vector3 u = s.axes.col(2), v = s.axes.col(1);
            const std::vector<Vector3> flat = Projected(s.centred, u, v);
            RoundModel<2> model;
            if (!AlgebraicCircle(flat, model.round)) return Failed(kind, count, undetermined);
            if (refine) {
                const Outcome o = Minimise<3>(model, flat, Size(s, model.round.radius));
                if (!o.ok) return Failed(kind, count, undetermined);
                fit.iterations = o.iterations;
            }
            FromCircle(fit, s, u, v, model.round, flat);
            return fit;
        }
        case Kind::kSphere: {
            RoundModel<3> model;
            if (!AlgebraicRound<3>(s.centred, model.round))
                return Failed(kind, count, undetermined);
            if (refine) {
                const Outcome o = Minimise<4>(model, s.centred, Size(s, model.round.radius));
                if (!o.ok) return Failed(kind, count, undetermined);
                fit.iterations = o.iterations;
            }
            FromSphere(fit, s, model.round);
            return fit;
        }
        case Kind::kCylinder: {
            const std::optional<CylinderModel> best =
                BestOfStarts<5, CylinderModel>(s, refine, AlgebraicCylinder, fit);
            if (!best) return Failed(kind, count, undetermined);
            FromCylinder(fit, s, *best);
            return fit;
        }
        case Kind::kCone: {
            const std::optional<ConeModel> best =
                BestOfStarts<6, ConeModel>(s, refine, AlgebraicCone, fit);
            if (!best) return Failed(kind, count, undetermined);
            if (std::string reason = FromCone(fit, s, *best); !reason.empty()) {
                return Failed(kind, count, std::move(reason));
            }
            return fit;
        }
    }
    return Failed(kind, count, undetermined);
}

// The side of a round feature the probe touched: the approach points into
// the material, so towards the axis or centre on a shaft, away on a hole.
Side Touched(const Fit& fit, std::span<const Hit> hits) {
    double sum = 0.0;
    for (const Hit& h : hits) {
        Vector3 out = h.centre - fit.location;
        if (fit.kind != Kind::kSphere) out -= out.dot(fit.direction) * fit.direction;
        const double length = out.norm();
        if (length > 0.0) sum += h.approach.normalized().dot(out / length);
    }
    if (sum < 0.0) return Side::kShaft;
    if (sum > 0.0) return Side::kHole;
    return Side::kNone;
}

// The mean approach with its part along `along` removed (for a line, the
// part along the line; zero for none).
Vector3 MeanApproach(std::span<const Hit> hits, const Vector3& along) {
    Vector3 sum = Vector3::Zero();
    for (const Hit& h : hits) sum += h.approach.normalized();
    sum -= sum.dot(along) * along;
    return sum;
}

}  // namespace

std::string_view KindName(Kind kind) {
    switch (kind) {
        case Kind::kPoint:
            return "point";
        case Kind::kLine:
            return "line";
        case Kind::kPlane:
            return "plane";
        case Kind::kCircle:
            return "circle";
        case Kind::kSphere:
            return "sphere";
        case Kind::kCylinder:
            return "cylinder";
        case Kind::kCone:
            return "cone";
    }
    return "point";
}

std::optional<Kind> KindFromName(std::string_view name) {
    for (Kind kind : kKinds) {
        if (KindName(kind) == name) return kind;
    }
    return std::nullopt;
}

int LeastPoints(Kind kind) {
    switch (kind) {
        case Kind::kPoint:
            return 1;
        case Kind::kLine:
            return 2;
        case Kind::kPlane:
        case Kind::kCircle:
            return 3;
        case Kind::kSphere:
            return 4;
        case Kind::kCylinder:
            return 5;
        case Kind::kCone:
            return 6;
    }
    return 1;
}

Fit FitPoints(Kind kind, std::span<const Vector3> points) {
    return Solve(kind, points, true);
}

Fit AlgebraicFit(Kind kind, std::span<const Vector3> points) {
    return Solve(kind, points, false);
}

Fit FitHits(Kind kind, std::span<const Hit> hits, double probeRadius) {
    const int count = static_cast<int>(hits.size());
    if (!std::isfinite(probeRadius) || probeRadius < 0.0) {
        return Failed(kind, count, "the probe radius must be a finite length of at least zero");
    }
    std::vector<Vector3> centres;
    centres.reserve(hits.size());
    for (const Hit& h : hits) centres.push_back(h.centre);
    if (probeRadius > 0.0) {
        for (std::size_t i = 0; i < hits.size(); ++i) {
            const Vector3& a = hits[i].approach;
            if (!a.allFinite())
                return Failed(kind, count,
                              "point " + std::to_string(i + 1) + " is not a finite number");
            if (!(a.norm() > 0.0)) {
                return Failed(kind, count,
                              "hit " + std::to_string(i + 1) +
                                  " has no approach direction, which the probe radius needs");
            }
        }
    }
    Fit fit = FitPoints(kind, centres);
    if (!fit.ok() || probeRadius == 0.0) return fit;
    const double r = probeRadius;
    fit.probeRadius = r;
    const std::string unclear = "the approach directions do not tell which side the probe touched";
    switch (fit.kind) {
        case Kind::kPoint: {
            // The contact points themselves.
            std::vector<Vector3> contacts;
            for (const Hit& h : hits) contacts.push_back(h.centre + r * h.approach.normalized());
            Fit moved = FitPoints(kind, contacts);
            moved.probeRadius = r;
            return moved;
        }
        case Kind::kLine: {
            const Vector3 shift = MeanApproach(hits, fit.direction);
            if (!(shift.norm() > 0.0)) return Failed(kind, count, unclear);
            fit.location += r * shift.normalized();
            return fit;
        }
        case Kind::kPlane: {
            const double along = MeanApproach(hits, Vector3::Zero()).dot(fit.direction);
            if (along == 0.0) return Failed(kind, count, unclear);
            fit.location += (along > 0.0 ? r : -r) * fit.direction;
            return fit;
        }
        case Kind::kCircle:
        case Kind::kSphere:
        case Kind::kCylinder:
        case Kind::kCone:
            break;
    }
    fit.side = Touched(fit, hits);
    if (fit.side == Side::kNone) return Failed(kind, count, unclear);
    const double sign = fit.side == Side::kShaft ? -1.0 : 1.0;
    if (fit.kind == Kind::kCone) {
        // The centres' cone lies R off the surface; the same cone moved along
        // its axis by R / sin(half angle): into the cone on a shaft.
        const double half = fit.angle * std::numbers::pi / 360.0;
        fit.location -= sign * (r / std::sin(half)) * fit.direction;
    } else {
        fit.diameter += sign * 2.0 * r;
        if (!(fit.diameter > 0.0)) {
            return Failed(kind, count,
                          "the probe is larger than the " + std::string(KindName(kind)));
        }
    }
    return fit;
}

}  // namespace measure
