#pragma once
// A picture of a compensation method's correction over one plane: a colour
// map of the correction's size with arrows for its part in the plane, axes
// in millimetres, a colour scale and a title, painted into a PNG.
//
// Painting text needs a QGuiApplication (the offscreen platform serves).

#include <QRect>
#include <QRgb>
#include <string>

#include "kovra/geometry/point3.h"

class Volcomp;

struct PlotRequest {
    std::string path;  // PNG to write
    int plane = 0;     // kPlaneXY, kPlaneXZ, kPlaneYZ
    bool haveAt = false;
    double at = 0.0;  // mm along the third axis; default the middle of its tables
    int grid = 40;    // points along each axis of the plane
    bool haveRange = false;
    double low = 0.0;  // mm, both axes of the plane; default the tables' range
    double high = 0.0;
    std::string title;  // names the file and the method
};

constexpr int kPlaneXY = 0;
constexpr int kPlaneXZ = 1;
constexpr int kPlaneYZ = 2;
constexpr int kMinGrid = 2;
constexpr int kMaxGrid = 400;

// "xy", "xz", "yz" to a plane; false for anything else.
bool ParsePlane(const std::string& text, int& plane);

struct PlotResult {
    bool ok = false;
    std::string error;  // why nothing was written
    int width = 0;      // px
    int height = 0;
    QRect area;          // the plot's cells, px: left edge = low, top edge = high
    double low[2] = {};  // mm covered along the plane's axes (horizontal, vertical)
    double high[2] = {};
    double at = 0.0;           // mm along the third axis
    double largest = 0.0;      // mm, the largest correction's size
    double largestAt[2] = {};  // mm, where it is (a grid point)
    int arrows = 0;            // drawn: finite corrections a pixel or more long in the plane
    std::string summary;       // one line for the user
};

PlotResult PlotCorrection(Volcomp& method, int number, const CPoint3& volOffset,
                          const CPoint3& probe, const PlotRequest& request);

// The colour of a correction's size, as a fraction of the largest (0 to 1).
QRgb CorrectionColour(double fraction);
