#pragma once
// The features the operator measures in the window: each a kind, its hits
// in the order taken and its fit, refitted on every change. Hits go to the
// active feature, the one started last (or chosen since). Lengths are in
// millimetres whatever the host's units. Plain C++ over the measurement
// library; user-interface thread only.

#include <cstddef>
#include <vector>

#include "measure/results.h"

namespace qmxhost {

class FeatureBook {
public:
    // Starts a feature of this kind ("cylinder2": the kind and its count
    // since the last clear) and makes it the active one; the ball radius is
    // the active tip's, taken off every fit of it. Returns its index.
    std::size_t Start(measure::Kind kind, double probeRadius);
    // A feature to take the hits from now on; an index out of range is ignored.
    void Activate(std::size_t index);
    bool HasActive() const { return active_ < features_.size(); }
    // A feature measured elsewhere (a script's): its hits (mm) fitted here
    // with that ball radius. It does not become the active one, and its hits
    // are not undone one by one. Returns its index.
    std::size_t Add(const measure::MeasuredFeature& feature, double probeRadius);
    std::size_t Active() const { return active_; }

    // The hit (ball centre in mm, approach unit or zero) for the active
    // feature, which is fitted again. False, nothing kept, without one.
    bool AddHit(const measure::Hit& hit);
    // Takes off the last hit taken, whichever feature it went to, and fits
    // that feature again. False when there is none.
    bool UndoLastHit();
    // Fits the feature again with this ball radius (a tip changed since).
    void Refit(std::size_t index, double probeRadius);
    void Delete(std::size_t index);
    void Clear();

    const std::vector<measure::MeasuredFeature>& Features() const { return features_; }
    std::size_t Size() const { return features_.size(); }
    // Every hit taken and not undone, of every feature.
    std::size_t HitCount() const { return order_.size(); }

private:
    std::vector<measure::MeasuredFeature> features_;
    std::vector<double> radii_;       // each feature's ball radius
    std::vector<std::size_t> order_;  // the feature of each hit, in the order taken
    std::vector<int> started_ = std::vector<int>(measure::kKinds.size(), 0);
    std::size_t active_ = 0;  // == size(): none
};

// The lines that draw a fitted feature seen along `view` (a unit vector;
// the plot's panels look along Z, Y and X), each a polyline in mm, closed
// when its last point repeats its first: a circle, a line over its hits, a
// plane's outline over its hits, a sphere's outline, the end circles and
// the two silhouette lines of a cylinder and a cone between their
// outermost hits. Nothing for a point or a feature without a fit.
std::vector<std::vector<measure::Vector3>> FeatureOutline(const measure::MeasuredFeature& feature,
                                                          const measure::Vector3& view);

}  // namespace qmxhost
