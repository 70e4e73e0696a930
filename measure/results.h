#pragma once
// Measured features as text: the one-line result of a fit, the hits read
// from text, and the hits with their residuals as CSV. Plain C++, no
// locale: numbers are written and read with the C++ character
// conversions, a point as the decimal separator whatever the process
// locale.

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "measure/fit.h"

namespace measure {

// The unit of every length of a document: the hits', the results'.
enum class Units { kMillimetre, kInch };

// One feature as an operator measured it: its name (e.g. "cylinder1"), its
// hits in the order taken, and its fit of them.
struct MeasuredFeature {
    std::string name;
    std::vector<Hit> hits;
    Fit fit;
};

// A number with 6 decimals, "-0.000000" written as "0.000000".
std::string FormatNumber(double value);

// The fit as one line (no newline), numbers with 6 decimals:
//   point    centre X Y Z count N
//   line     point X Y Z direction I J K form F rms R count N
//   plane    point X Y Z normal I J K form F rms R count N
//   circle   centre X Y Z normal I J K diameter D form F rms R count N
//   sphere   centre X Y Z diameter D form F rms R count N
//   cylinder point X Y Z direction I J K diameter D form F rms R count N
//   cone     apex X Y Z direction I J K angle A form F rms R count N
// A failed fit gives "KIND failed REASON count N".
std::string ResultLine(const Fit& fit);

// Reads hits, one a line: "X Y Z" or "X Y Z I J K" (the approach), numbers
// separated by blanks or tabs; "#" starts a comment, blank lines are
// skipped, "\r\n" ends a line too. False on the first bad line, with
// `error` naming it ("line 4: ..."): a word that is not a number, a
// non-finite number, a count other than 3 or 6, an approach of length zero.
bool ReadHits(std::istream& in, std::vector<Hit>& hits, std::string& error);
// True when the hit came with an approach direction.
inline bool HasApproach(const Hit& hit) {
    return hit.approach.squaredNorm() > 0.0;
}

// The hits of the features and their residuals as CSV (RFC 4180, "\r\n"
// line ends), under the header line
//   feature,kind,hit,x,y,z,i,j,k,residual
// one row a hit: the feature's name and kind, the hit's number from 1, the
// ball centre, the approach (empty when not known), the residual (empty
// when the feature has no fit). Numbers with 6 decimals.
void WriteHitsCsv(std::ostream& out, std::span<const MeasuredFeature> features);

}  // namespace measure
