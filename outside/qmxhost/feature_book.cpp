// The window's measured features.

#include "outside/qmxhost/feature_book.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace qmxhost {
namespace {

using measure::Vector3;

// The kind is read back from the feature's last fit, so a fit must carry its kind even when the
// hits are too few.
measure::Fit FitOf(const measure::MeasuredFeature& feature, double radius) {
    return measure::FitHits(feature.fit.kind, feature.hits, radius);
}

// Two unit vectors across `axis`, so that the circle about it can be drawn.
void Across(const Vector3& axis, Vector3& u, Vector3& v) {
    // X is the helper unless the axis lies within about 26 degrees of it (acos 0.9), where the
    // cross product would shrink towards zero. Axis (1,0,0) takes Y and gives u = (0,0,1), v =
    // (0,-1,0).
    const Vector3 other = std::fabs(axis.x()) < 0.9 ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
    u = axis.cross(other).normalized();
    v = axis.cross(u).normalized();
}

// 3.75 degrees a step; the chords stray from a circle of radius 50 mm by about 0.03 mm at most.
constexpr int kCircleSteps = 96;

std::vector<Vector3> Circle(const Vector3& centre, const Vector3& axis, double radius) {
    Vector3 u, v;
    Across(axis, u, v);
    std::vector<Vector3> points;
    points.reserve(kCircleSteps + 1);
    for (int i = 0; i <= kCircleSteps; ++i) {
        // The modulo takes the last point back to angle 0, so it equals the first exactly and the
        // polyline counts as closed; sin(2 pi) in floating point is not quite 0.
        const double a = 2 * std::numbers::pi * (i % kCircleSteps) / kCircleSteps;
        points.push_back(centre + radius * (std::cos(a) * u + std::sin(a) * v));
    }
    return points;
}

// The hits' extent along the axis through `origin`.
void Extent(const measure::MeasuredFeature& f, const Vector3& origin, const Vector3& axis,
            double& low, double& high) {
    // Inverted limits let the first hit set both. They stay inverted without hits, so callers must
    // rule that out first.
    low = std::numeric_limits<double>::max();
    high = std::numeric_limits<double>::lowest();
    for (const measure::Hit& hit : f.hits) {
        const double t = (hit.centre - origin).dot(axis);
        low = std::min(low, t);
        high = std::max(high, t);
    }
}

}  // namespace

std::size_t FeatureBook::Start(measure::Kind kind, double probeRadius) {
    // Counts starts, not features present: after circle1 and circle2, deleting circle1 still makes
    // the next one circle3.
    const int number = ++started_[static_cast<std::size_t>(kind)];
    measure::MeasuredFeature feature;
    feature.name = std::string(measure::KindName(kind)) + std::to_string(number);
    feature.fit = measure::FitHits(kind, feature.hits, probeRadius);
    features_.push_back(std::move(feature));
    radii_.push_back(probeRadius);
    active_ = features_.size() - 1;
    return active_;
}

std::size_t FeatureBook::Add(const measure::MeasuredFeature& feature, double probeRadius) {
    const bool hadActive = HasActive();
    measure::MeasuredFeature added = feature;
    added.fit = measure::FitHits(feature.fit.kind, added.hits, probeRadius);
    features_.push_back(std::move(added));
    radii_.push_back(probeRadius);
    // No active feature means active_ == size(), an index the push may just have made valid: with
    // two features and active_ 2, the new one would become active. Moving active_ to 3 keeps it
    // none.
    if (!hadActive) active_ = features_.size();
    return features_.size() - 1;
}

void FeatureBook::Activate(std::size_t index) {
    if (index < features_.size()) active_ = index;
}

bool FeatureBook::AddHit(const measure::Hit& hit) {
    if (!HasActive()) return false;
    measure::MeasuredFeature& f = features_[active_];
    f.hits.push_back(hit);
    f.fit = FitOf(f, radii_[active_]);
    // A hit goes onto the active feature and order_ together, so the last entry of order_ names
    // the feature whose last hit is the newest. Hits that came with Add have no entry and stay out
    // of HitCount.
    order_.push_back(active_);
    return true;
}

bool FeatureBook::UndoLastHit() {
    if (order_.empty()) return false;
    const std::size_t index = order_.back();
    order_.pop_back();
    measure::MeasuredFeature& f = features_[index];
    f.hits.pop_back();
    f.fit = FitOf(f, radii_[index]);
    return true;
}

void FeatureBook::Refit(std::size_t index, double probeRadius) {
    if (index >= features_.size()) return;
    // Kept for later: AddHit and UndoLastHit fit with the stored radius.
    radii_[index] = probeRadius;
    features_[index].fit = FitOf(features_[index], probeRadius);
}

void FeatureBook::Delete(std::size_t index) {
    if (index >= features_.size()) return;
    const bool hadActive = HasActive();
    features_.erase(features_.begin() + static_cast<std::ptrdiff_t>(index));
    radii_.erase(radii_.begin() + static_cast<std::ptrdiff_t>(index));
    // The hits of the feature go from the undo order; later features move up.
    std::erase(order_, index);
    // Order 0 2 1 2 with feature 1 deleted becomes 0 2 2, then 0 1 1.
    for (std::size_t& i : order_) {
        if (i > index) --i;
    }
    // None stays none at the new size, and deleting the active feature leaves none. Otherwise the
    // same feature stays active: 2 becomes 1 when feature 0 goes.
    if (!hadActive || active_ == index) {
        active_ = features_.size();
    } else if (active_ > index) {
        --active_;
    }
}

void FeatureBook::Clear() {
    *this = FeatureBook();
}

std::vector<std::vector<Vector3>> FeatureOutline(const measure::MeasuredFeature& f,
                                                 const Vector3& view) {
    const measure::Fit& fit = f.fit;
    std::vector<std::vector<Vector3>> lines;
    if (!fit.ok() || f.hits.empty()) return lines;
    const Vector3& p = fit.location;
    const Vector3& d = fit.direction;
    switch (fit.kind) {
        case measure::Kind::kPoint:
            break;
        case measure::Kind::kLine: {
            double low = 0, high = 0;
            Extent(f, p, d, low, high);
            lines.push_back({p + low * d, p + high * d});
            break;
        }
        case measure::Kind::kPlane: {
            Vector3 u, v;
            Across(d, u, v);
            double lowU = 0, highU = 0, lowV = 0, highV = 0;
            Extent(f, p, u, lowU, highU);
            Extent(f, p, v, lowV, highV);
            const Vector3 corner = p + lowU * u + lowV * v;
            lines.push_back({corner, p + highU * u + lowV * v, p + highU * u + highV * v,
                             p + lowU * u + highV * v, corner});
            break;
        }
        case measure::Kind::kCircle:
            lines.push_back(Circle(p, d, fit.diameter / 2));
            break;
        case measure::Kind::kSphere:
            lines.push_back(Circle(p, view, fit.diameter / 2));
            break;
        case measure::Kind::kCylinder: {
            double low = 0, high = 0;
            Extent(f, p, d, low, high);
            const double r = fit.diameter / 2;
            lines.push_back(Circle(p + low * d, d, r));
            lines.push_back(Circle(p + high * d, d, r));
            // Seen across the axis, the outline runs at +-r across it in the
            // view; seen along it, the end circles are the outline.
            const Vector3 side = view.cross(d);
            // The length of side is the sine of the angle between view and axis; near zero its
            // direction is rounding noise.
            if (side.norm() > 1e-6) {
                const Vector3 s = side.normalized() * r;
                lines.push_back({p + low * d + s, p + high * d + s});
                lines.push_back({p + low * d - s, p + high * d - s});
            }
            break;
        }
        case measure::Kind::kCone: {
            double low = 0, high = 0;
            Extent(f, p, d, low, high);
            // Heights count from the apex, at p, and the radius at a height is height * tan(angle
            // / 2): with 90 degrees, 10 mm gives 10 mm. Hits behind the apex are clamped to it.
            low = std::max(low, 0.0);
            high = std::max(high, low);
            const double slope = std::tan(fit.angle / 2 * std::numbers::pi / 180);
            const std::vector<Vector3> far = Circle(p + high * d, d, high * slope);
            if (low > 0) lines.push_back(Circle(p + low * d, d, low * slope));
            lines.push_back(far);
            // The silhouette: the generators through the apex that touch the
            // far circle's picture, found as the extreme angles seen from the
            // apex's picture. None when the apex is seen inside the circle.
            auto flat = [&](const Vector3& q) { return q - q.dot(view) * view; };
            const Vector3 toCentre = flat(p + high * d) - flat(p);
            // Seen nearly along the axis the circles are the outline, and toCentre is too short to
            // give a direction.
            if (toCentre.norm() <= high * slope * 1e-3 || high <= 0) break;
            const Vector3 x = toCentre.normalized();
            const Vector3 y = view.cross(x);
            // Seen from outside, a convex picture spans less than half a turn
            // about the direction to its centre.
            double least = 0, most = 0;
            std::size_t first = 0, second = 0;
            // Angles are measured from the direction to the centre, so 0 lies between the two
            // tangent points and can start both extremes.
            for (std::size_t i = 0; i < far.size(); ++i) {
                const Vector3 q = flat(far[i]) - flat(p);
                const double a = std::atan2(q.dot(y), q.dot(x));
                if (a < least) {
                    least = a;
                    first = i;
                }
                if (a > most) {
                    most = a;
                    second = i;
                }
            }
            // With the apex inside the picture the angles run round nearly the full turn, and no
            // generator is tangent.
            if (most - least >= std::numbers::pi * 0.999) break;
            const double near = high > 0 ? low / high : 0;
            for (std::size_t i : {first, second}) {
                // Along a generator, distances from the apex scale with height: low 2 and high 10
                // start the line at 0.2 of the way to the far circle.
                lines.push_back({p + near * (far[i] - p), far[i]});
            }
            break;
        }
    }
    return lines;
}

}  // namespace qmxhost
