#pragma once
// A recorded session of a part measured feature by feature: the top face
// (a plane), a hole, a boss and a cone, each probed with a ball of a given
// radius along its surface normals.

#include <iosfwd>
#include <vector>

#include "outside/cms/session_file.h"
#include "tools/make-session/sphere_session.h"

namespace make_session {

// The part, in mm, arm axes: a block whose top face lies at z = 0, with a
// hole of 20 mm diameter about the vertical through (40, 0), a boss of
// 16 mm diameter about the vertical through (-40, 0), and a cone of 60
// degrees whose apex is at (0, 40, 30), widening downwards.
struct PartOptions {
    double ballRadius = 1.0;   // mm: the probe's ball, whose centre the arm reports
    double intervalMs = 10.0;  // the arm's sample period
};

// Hits taken in this order: 5 on the face, 8 in the hole, 8 on the boss, 9
// on the cone.
inline constexpr int kPartHits[4] = {5, 8, 8, 9};

std::vector<cms::Sample> MakePartSession(const PartOptions& options);
void WritePartSession(std::ostream& out, const PartOptions& options,
                      const std::vector<cms::Sample>& samples);

}  // namespace make_session
