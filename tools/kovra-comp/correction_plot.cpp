#include "tools/kovra-comp/correction_plot.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tools/kovra-comp/inspect.h"

namespace {

constexpr const char* kAxisLetters[] = {"x", "y", "z"};
// Axes of each plane: horizontal, vertical, and the one the plane cuts.
constexpr int kPlaneAxes[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};

// The picture: wide enough for the colour scale beside a square plot.
constexpr int kWidth = 960;
constexpr int kHeight = 780;
constexpr int kLeft = 100;   // room for the vertical axis's numbers
constexpr int kRight = 190;  // the colour scale and its numbers
constexpr int kTop = 96;     // title lines and the scale's name
constexpr int kBottom = 70;  // the horizontal axis's numbers and name
// Arrows: about twenty across, however fine the grid.
constexpr int kArrowsAcross = 20;
// About this many intervals between the numbers along an axis.
constexpr int kAxisTicks = 8;

double Coordinate(const CPoint3& p, int axis) {
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

void SetCoordinate(CPoint3& p, int axis, double value) {
    (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = value;
}

// A step of 1, 2 or 5 times a power of ten giving about `ticks` intervals.
double NiceStep(double span, int ticks) {
    // The span must be positive, since the logarithm of zero or less gives no usable power. A span
    // of 1000 with 8 ticks gives raw 125 and power 100; 1 x 100 is too small, so the step is 200
    // and there are 5 intervals. Rounding up keeps the count from exceeding the ticks asked for.
    const double raw = span / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (raw <= m * power) return m * power;
    }
    // Reached when raw lies between 5 and 10 times the power: raw 70 has power 10, and the step
    // becomes 100.
    return 10.0 * power;
}

// The ticks of a step along [low, high]: multiples k * step for k from first
// to last. Counted with integers, so that the loop ends whatever the doubles
// do; false when the step is below the spacing of doubles at the ends of the
// range, where neighbouring ticks would fall on one double.
struct Ticks {
    std::int64_t first = 0;
    std::int64_t last = -1;
};

bool TicksOf(double low, double high, double step, double slack, Ticks& ticks) {
    const double far = std::max(std::abs(low), std::abs(high));
    const double spacing = std::nextafter(far, std::numeric_limits<double>::infinity()) - far;
    if (!(step >= spacing) || !std::isfinite(step)) return false;
    // With the step at least the spacing, |low| / step is at most 2^53.
    ticks.first = static_cast<std::int64_t>(std::ceil(low / step));
    ticks.last = static_cast<std::int64_t>(std::floor((high + slack) / step));
    return true;
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// A shaft with a head, in the current pen; a white halo first, so that it
// shows on every colour of the map. False when there is no arrow to draw:
// shorter than a pixel, or of a length that is not a number.
bool DrawArrow(QPainter& painter, QPointF from, QPointF to) {
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    if (!(length >= 1.0) || !std::isfinite(length)) return false;
    const QPointF u = d / length;
    const QPointF n(-u.y(), u.x());
    const double head = std::min(6.0, 0.4 * length);
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    path.moveTo(to - u * head + n * head * 0.5);
    path.lineTo(to);
    path.lineTo(to - u * head - n * head * 0.5);
    painter.strokePath(path, QPen(QColor(255, 255, 255), 3.0, Qt::SolidLine, Qt::RoundCap));
    painter.strokePath(path, QPen(QColor(0, 0, 0), 1.2, Qt::SolidLine, Qt::RoundCap));
    return true;
}

}  // namespace

bool ParsePlane(const std::string& text, int& plane) {
    for (int p = 0; p < 3; ++p) {
        // The letters must come in the table's order, horizontal axis first, so "yx" is refused.
        // On failure plane keeps its old value.
        if (text == std::string(kAxisLetters[kPlaneAxes[p][0]]) + kAxisLetters[kPlaneAxes[p][1]]) {
            plane = p;
            return true;
        }
    }
    return false;
}

QRgb CorrectionColour(double fraction) {
    // Pale yellow through orange and red to dark purple: small corrections
    // recede, large ones stand out, and the order reads without a legend.
    static const std::array<QColor, 5> kStops = {QColor(255, 255, 204), QColor(254, 196, 79),
                                                 QColor(236, 112, 20), QColor(189, 0, 38),
                                                 QColor(84, 0, 72)};
    // NaN and infinities become 0, the palest colour. Clamping alone would let NaN through, and
    // converting it to an index below is undefined.
    const double f = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    const double scaled = f * (kStops.size() - 1);
    // The cap keeps i + 1 inside the table: a fraction of 1 scales to 4, i is held at 3 and t
    // becomes 1, which gives exactly the last stop. A fraction of 0.6 scales to 2.4, so i is 2, t
    // is 0.4 and red is 236 - 47 x 0.4, rounded to 217.
    const auto i = std::min(static_cast<std::size_t>(scaled), kStops.size() - 2);
    const double t = scaled - static_cast<double>(i);
    auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return qRgb(mix(kStops[i].red(), kStops[i + 1].red()),
                mix(kStops[i].green(), kStops[i + 1].green()),
                mix(kStops[i].blue(), kStops[i + 1].blue()));
}

PlotResult PlotCorrection(Volcomp& method, int number, const CPoint3& volOffset,
                          const CPoint3& probe, const PlotRequest& request) {
    PlotResult result;
    const int* axes = kPlaneAxes[request.plane];
    const TableRanges ranges = RangesOf(method, number, volOffset);
    for (int k = 0; k < 2; ++k) {
        const AxisRange& r = ranges[static_cast<std::size_t>(axes[k])];
        if (request.haveRange) {
            result.low[k] = request.low;
            result.high[k] = request.high;
        } else if (r.known) {
            result.low[k] = r.low;
            result.high[k] = r.high;
        } else {
            result.error = std::string("the tables give no range along ") + kAxisLetters[axes[k]] +
                           "; give one with --range LOW,HIGH";
            return result;
        }
        if (!(result.high[k] > result.low[k])) {
            result.error = std::string("the range along ") + kAxisLetters[axes[k]] + " is empty";
            return result;
        }
        const double span = result.high[k] - result.low[k];
        Ticks ticks;
        if (!std::isfinite(span) ||
            !TicksOf(result.low[k], result.high[k], NiceStep(span, kAxisTicks), 0.0, ticks)) {
            result.error = std::string("the range along ") + kAxisLetters[axes[k]] + ", " +
                           Number(result.low[k], 17) + " to " + Number(result.high[k], 17) +
                           " mm, cannot be drawn: " +
                           (std::isfinite(span) ? "its ticks would be closer than the spacing of "
                                                  "doubles there"
                                                : "it is wider than a double holds");
            return result;
        }
    }
    const AxisRange& third = ranges[static_cast<std::size_t>(axes[2])];
    result.at = request.haveAt ? request.at : third.known ? (third.low + third.high) / 2.0 : 0.0;

    // The correction at the centre of every cell.
    const int n = request.grid;
    std::vector<CPoint3> field(static_cast<std::size_t>(n) * n);
    double du[2];
    for (int k = 0; k < 2; ++k) du[k] = (result.high[k] - result.low[k]) / n;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            CPoint3 reading;
            SetCoordinate(reading, axes[0], result.low[0] + (i + 0.5) * du[0]);
            SetCoordinate(reading, axes[1], result.low[1] + (j + 0.5) * du[1]);
            SetCoordinate(reading, axes[2], result.at);
            const CPoint3 c = CorrectionAt(method, number, volOffset, probe, reading);
            field[static_cast<std::size_t>(j) * n + i] = c;
            const double size = c.Magnitude();
            if (size > result.largest) {
                result.largest = size;
                result.largestAt[0] = Coordinate(reading, axes[0]);
                result.largestAt[1] = Coordinate(reading, axes[1]);
            }
        }
    }
    // A size that overflows has no colour scale to be drawn against.
    if (!std::isfinite(result.largest * 1000.0)) {
        result.error = "the largest correction, at " + std::string(kAxisLetters[axes[0]]) + " = " +
                       Number(result.largestAt[0]) + " " + kAxisLetters[axes[1]] + " = " +
                       Number(result.largestAt[1]) + " mm, is too large to draw (" +
                       Number(result.largest) + " mm)";
        return result;
    }
    double largestInPlane = 0.0;
    for (const CPoint3& c : field) {
        largestInPlane =
            std::max(largestInPlane, std::hypot(Coordinate(c, axes[0]), Coordinate(c, axes[1])));
    }

    // One millimetre is as long across as up, unless the plane is so long
    // and thin that the plot would be a strip.
    const double spanU = result.high[0] - result.low[0];
    const double spanV = result.high[1] - result.low[1];
    const int roomU = kWidth - kLeft - kRight;
    const int roomV = kHeight - kTop - kBottom;
    double width = roomU;
    double height = roomV;
    // Scaled by the spans' ratio, not by room / span, which overflows for a
    // span as small as the smallest doubles.
    const double aspect = spanU / spanV;
    if (aspect < 4.0 && aspect > 0.25) {
        if (aspect * roomV <= roomU) {
            width = roomV * aspect;
        } else {
            height = roomU / aspect;
        }
    }
    result.area = QRect(kLeft, kTop, static_cast<int>(width), static_cast<int>(height));
    const QRect& area = result.area;
    const double cellW = static_cast<double>(area.width()) / n;
    const double cellH = static_cast<double>(area.height()) / n;
    auto toPixelU = [&](double u) {
        return area.left() + (u - result.low[0]) / spanU * area.width();
    };
    auto toPixelV = [&](double v) {
        return area.top() + (result.high[1] - v) / spanV * area.height();
    };

    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor(255, 255, 255));
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);

    // Cells: whole pixels, so neighbours meet without seams.
    const double scaleTop = result.largest > 0.0 ? result.largest : 1.0;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const int x0 = area.left() + static_cast<int>(std::lround(i * cellW));
            const int x1 = area.left() + static_cast<int>(std::lround((i + 1) * cellW));
            const int y1 = area.bottom() + 1 - static_cast<int>(std::lround(j * cellH));
            const int y0 = area.bottom() + 1 - static_cast<int>(std::lround((j + 1) * cellH));
            const double size = field[static_cast<std::size_t>(j) * n + i].Magnitude();
            painter.fillRect(QRect(x0, y0, x1 - x0, y1 - y0),
                             QColor(CorrectionColour(size / scaleTop)));
        }
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    const int stride = std::max(1, (n + kArrowsAcross - 1) / kArrowsAcross);
    painter.setClipRect(area);
    if (largestInPlane > 0.0) {
        const double longest = 0.9 * std::min(cellW, cellH) * stride;
        for (int j = stride / 2; j < n; j += stride) {
            for (int i = stride / 2; i < n; i += stride) {
                const CPoint3& c = field[static_cast<std::size_t>(j) * n + i];
                // A correction that is not a number has no arrow.
                if (!std::isfinite(Coordinate(c, axes[0])) ||
                    !std::isfinite(Coordinate(c, axes[1]))) {
                    continue;
                }
                const QPointF centre(area.left() + (i + 0.5) * cellW,
                                     area.bottom() + 1 - (j + 0.5) * cellH);
                // Up on the picture is along the vertical axis.
                const QPointF half(Coordinate(c, axes[0]) / largestInPlane * longest / 2.0,
                                   -Coordinate(c, axes[1]) / largestInPlane * longest / 2.0);
                if (DrawArrow(painter, centre - half, centre + half)) ++result.arrows;
            }
        }
    }
    painter.setClipping(false);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Frame and axes.
    painter.setPen(QPen(QColor(0, 0, 0), 1));
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    for (int k = 0; k < 2; ++k) {
        const double span = k == 0 ? spanU : spanV;
        const double step = NiceStep(span, kAxisTicks);
        Ticks ticks;
        TicksOf(result.low[k], result.high[k], step, 1e-9 * span, ticks);
        for (std::int64_t tick = ticks.first; tick <= ticks.last; ++tick) {
            const double t = static_cast<double>(tick) * step;
            const QString label = Text(Number(std::abs(t) < 1e-9 * span ? 0.0 : t));
            if (k == 0) {
                const int x = static_cast<int>(std::lround(toPixelU(t)));
                painter.drawLine(x, area.bottom(), x, area.bottom() + 5);
                painter.drawText(QRect(x - 40, area.bottom() + 7, 80, 18), Qt::AlignCenter, label);
            } else {
                const int y = static_cast<int>(std::lround(toPixelV(t)));
                painter.drawLine(area.left() - 5, y, area.left(), y);
                painter.drawText(QRect(area.left() - 88, y - 9, 80, 18),
                                 Qt::AlignRight | Qt::AlignVCenter, label);
            }
        }
    }
    painter.drawText(QRect(area.left(), area.bottom() + 28, area.width(), 20), Qt::AlignCenter,
                     Text(std::string(kAxisLetters[axes[0]]) + " (mm)"));
    painter.save();
    painter.translate(area.left() - 80, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRect(-100, -20, 200, 20), Qt::AlignCenter,
                     Text(std::string(kAxisLetters[axes[1]]) + " (mm)"));
    painter.restore();

    // Colour scale, in micrometres: the corrections are a few of them.
    const QRect bar(area.right() + 40, area.top(), 22, std::max(area.height(), 200));
    for (int y = 0; y < bar.height(); ++y) {
        const double f = 1.0 - static_cast<double>(y) / (bar.height() - 1);
        painter.setPen(QColor(CorrectionColour(f)));
        painter.drawLine(bar.left(), bar.top() + y, bar.right(), bar.top() + y);
    }
    painter.setPen(QPen(QColor(0, 0, 0), 1));
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
    const double topMicrons = scaleTop * 1000.0;
    const double barStep = NiceStep(topMicrons, 5);
    // About five; none past the bottom one for a top so small that its step
    // underflows.
    const double barCount = std::floor(topMicrons * (1.0 + 1e-9) / barStep);
    const int barTicks = barCount >= 0.0 && barCount <= 20.0 ? static_cast<int>(barCount) : 0;
    for (int tick = 0; tick <= barTicks; ++tick) {
        const double t = tick * barStep;
        const int y =
            bar.bottom() - static_cast<int>(std::lround(t / topMicrons * (bar.height() - 1)));
        painter.drawLine(bar.right(), y, bar.right() + 5, y);
        painter.drawText(QRect(bar.right() + 8, y - 9, 70, 18), Qt::AlignLeft | Qt::AlignVCenter,
                         Text(Number(t, 4)));
    }
    painter.drawText(QRect(bar.left() - 10, bar.top() - 24, 120, 18), Qt::AlignLeft,
                     QString::fromUtf8("size (\u00b5m)"));

    // Title: what was loaded, then where the plane lies.
    QFont titleFont = font;
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    painter.setFont(titleFont);
    painter.drawText(QRect(10, 10, kWidth - 20, 24), Qt::AlignCenter, Text(request.title));
    painter.setFont(font);
    const std::string where =
        "Correction in the " + std::string(kAxisLetters[axes[0]]) + kAxisLetters[axes[1]] +
        " plane at " + kAxisLetters[axes[2]] + " = " + Number(result.at) + " mm, probe " +
        Number(probe.x) + " " + Number(probe.y) + " " + Number(probe.z) + " mm; largest " +
        Number(result.largest * 1000.0, 4) + QString::fromUtf8(" \u00b5m").toStdString() +
        "; arrows: its part in the plane";
    painter.drawText(QRect(10, 38, kWidth - 20, 20), Qt::AlignCenter, Text(where));
    painter.end();

    if (!image.save(QString::fromStdString(request.path), "PNG")) {
        result.error = "cannot write " + request.path;
        return result;
    }
    result.ok = true;
    result.width = image.width();
    result.height = image.height();
    result.summary = "wrote " + request.path + ": " + std::to_string(result.width) + "x" +
                     std::to_string(result.height) + " px, plane " + kAxisLetters[axes[0]] +
                     kAxisLetters[axes[1]] + " at " + kAxisLetters[axes[2]] + " = " +
                     Number(result.at) + " mm, " + std::to_string(n) + " x " + std::to_string(n) +
                     " points, " + std::to_string(result.arrows) + " arrows, largest correction " +
                     Number(result.largest * 1000.0, 4) + " um at " + kAxisLetters[axes[0]] +
                     " = " + Number(result.largestAt[0]) + " " + kAxisLetters[axes[1]] + " = " +
                     Number(result.largestAt[1]) + " mm; plot area left " +
                     std::to_string(area.left()) + " top " + std::to_string(area.top()) +
                     " width " + std::to_string(area.width()) + " height " +
                     std::to_string(area.height()) + " px";
    return result;
}
