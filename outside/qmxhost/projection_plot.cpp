// Drawing the three projections.

#include "outside/qmxhost/projection_plot.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "outside/qmxhost/feature_book.h"
#include "outside/qmxhost/operator_model.h"

namespace qmxhost {
namespace {

// Colours chosen to read on white and to stay apart for the common forms of
// colour blindness.
const QColor kHitColour(0xC0, 0x39, 0x2B);
const QColor kTrailColour(0x5D, 0x8A, 0xA8);
const QColor kProbeColour(0xE6, 0x7E, 0x22);
const QColor kFitColour(0x1E, 0x84, 0x49);
const QColor kFeatureColour(0x7D, 0x3C, 0x98);
const QColor kGridColour(0xE4, 0xE7, 0xEB);
// Also the pen for tick labels and axis names, so darkening the border darkens that text too.
const QColor kFrameColour(0x9A, 0xA4, 0xAE);

constexpr double kPanelGap = 8.0;      // pixels between panels
// Map moves the drawing down by half of this (11 pixels) and Layout takes one and a half of it (33
// pixels) off the usable height. Together they leave 27.5 pixels free above the view and 5.5 below
// it, so the two uses have to change together.
constexpr double kPanelMargin = 22.0;  // pixels kept free inside a panel for its title
constexpr double kMinExtentMm = 10.0;  // the smallest span shown, so a lone point has room
constexpr int kHitRadius = 4;

// The two coordinates a panel shows (horizontal, vertical).
std::pair<double, double> Project(ProjectionPlot::Panel panel, const CPoint3& p) {
    // The side view shares its case with default, so a value outside the enumerators still yields
    // a pair. ViewOf and AxisNames switch the same way and must agree with the axes picked here.
    switch (panel) {
        case ProjectionPlot::kTop:
            return {p.x, p.y};
        case ProjectionPlot::kFront:
            return {p.x, p.z};
        case ProjectionPlot::kSide:
        default:
            return {p.y, p.z};
    }
}

// The direction a panel looks along.
measure::Vector3 ViewOf(ProjectionPlot::Panel panel) {
    // Each direction is the axis that Project drops for the same panel: the top view shows x and
    // y, so it looks along z. An outline made for another direction would not match the panel it
    // is drawn in.
    switch (panel) {
        case ProjectionPlot::kTop:
            return {0, 0, 1};
        case ProjectionPlot::kFront:
            return {0, 1, 0};
        case ProjectionPlot::kSide:
        default:
            return {1, 0, 0};
    }
}

CPoint3 ToPoint(const measure::Vector3& v) {
    return CPoint3(v.x(), v.y(), v.z());
}

const char* PanelTitle(ProjectionPlot::Panel panel) {
    switch (panel) {
        case ProjectionPlot::kTop:
            return "Top  XY";
        case ProjectionPlot::kFront:
            return "Front  XZ";
        case ProjectionPlot::kSide:
        default:
            return "Side  YZ";
    }
}

// The names come in the order of Project's pair, horizontal first; DrawPanel puts the right arrow
// after the first and the up arrow after the second.
std::pair<const char*, const char*> AxisNames(ProjectionPlot::Panel panel) {
    switch (panel) {
        case ProjectionPlot::kTop:
            return {"X", "Y"};
        case ProjectionPlot::kFront:
            return {"X", "Z"};
        case ProjectionPlot::kSide:
        default:
            return {"Y", "Z"};
    }
}

// 1, 2 or 5 times a power of ten, near the wanted step.
double NiceStep(double wanted) {
    // Written as a negated test so that NaN is caught along with zero and negative values, none of
    // which has a usable logarithm.
    if (!(wanted > 0.0) || !std::isfinite(wanted)) return 1.0;
    // Splits the wanted step into a power of ten and a mantissa from 1 up to 10, then rounds the
    // mantissa. A wanted 15 gives power 10 and mantissa 1.5, hence 20; a wanted 8 gives power 1
    // and mantissa 8, hence 10.
    const double power = std::pow(10.0, std::floor(std::log10(wanted)));
    const double mantissa = wanted / power;
    return (mantissa < 1.5 ? 1.0 : mantissa < 3.5 ? 2.0 : mantissa < 7.5 ? 5.0 : 10.0) * power;
}

// An axis-aligned box grown point by point. The corners mean something only once empty is false,
// which Layout relies on to choose its fallbacks.
struct Box {
    bool empty = true;
    CPoint3 low, high;
    void Add(const CPoint3& p) {
        // A point with one bad coordinate is dropped whole: an infinite corner would spoil the
        // centre and the scale for every panel.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
        if (empty) {
            low = high = p;
            empty = false;
            return;
        }
        low = CPoint3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = CPoint3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
};

// Two unit vectors spanning the plane of normal n.
void PlaneBasis(const CPoint3& n, CPoint3& u, CPoint3& v) {
    // The helper must not be nearly parallel to n, or the cross product would shrink towards zero
    // and the division below would lose its precision. For n = (0, 0, 1) the helper is the x axis,
    // u becomes (0, 1, 0) and v becomes (-1, 0, 0).
    const CPoint3 helper = std::fabs(n.x) < 0.9 ? CPoint3(1, 0, 0) : CPoint3(0, 1, 0);
    u = CPoint3(n.y * helper.z - n.z * helper.y, n.z * helper.x - n.x * helper.z,
                n.x * helper.y - n.y * helper.x);
    const double length = u.Magnitude();
    u = CPoint3(u.x / length, u.y / length, u.z / length);
    // Needs no scaling of its own: the cross product of two perpendicular unit vectors has length
    // 1. This holds only when n comes in with unit length.
    v = CPoint3(n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x);
}

double Dot(const CPoint3& a, const CPoint3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

}  // namespace

ProjectionPlot::ProjectionPlot(const OperatorModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    // Qt then does not clear the background before a paint, so paintEvent has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The factor turns millimetres into display units, 1/25.4 for inches. The grid and the scale bar
// also divide by it, so it must not be zero. Only the labels and step sizes depend on it; model
// coordinates stay in millimetres.
void ProjectionPlot::SetUnits(double unitFactor, const QString& unit) {
    unitFactor_ = unitFactor;
    unit_ = unit;
    update();
}

// Turns a model point into widget pixels, using the centre, scale and rectangles of the last
// Layout. The vertical part is subtracted because pixel rows grow downwards. With a scale of 4, a
// point 10 mm right of the centre and 5 mm above it lands 40 pixels right and 20 up.
QPointF ProjectionPlot::Map(Panel panel, const CPoint3& point) const {
    const auto [h, v] = Project(panel, point);
    const auto [ch, cv] = Project(panel, centre_);
    const QRectF& r = panels_[panel];
    const QPointF middle(r.center().x(), r.center().y() + kPanelMargin / 2);
    return {middle.x() + (h - ch) * scale_, middle.y() - (v - cv) * scale_};
}

QColor ProjectionPlot::FeatureColour() {
    return kFeatureColour;
}

// The rectangle is that of the last Layout, which runs on painting, so after a resize it is
// current only once the widget has been painted again.
QRectF ProjectionPlot::PanelRect(Panel panel) const {
    return panels_[panel];
}

// Splits the widget into two by two cells with a gap at each edge and one between, so a width of
// 624 gives cells of 300. Front lies below top and side lies right of front; as they share one
// centre and one scale, a point lines up in X down the left column and in Z along the bottom row.
void ProjectionPlot::Layout() {
    const double w = (width() - 3 * kPanelGap) / 2.0;
    const double h = (height() - 3 * kPanelGap) / 2.0;
    panels_[kTop] = QRectF(kPanelGap, kPanelGap, w, h);
    legend_ = QRectF(2 * kPanelGap + w, kPanelGap, w, h);
    panels_[kFront] = QRectF(kPanelGap, 2 * kPanelGap + h, w, h);
    panels_[kSide] = QRectF(2 * kPanelGap + w, 2 * kPanelGap + h, w, h);

    // What must be in view: the hits, the fitted feature and the probe; the
    // trail only when there is nothing else, since an approach from afar
    // would shrink the feature to a dot.
    Box box;
    for (const OperatorHit& hit : model_.Hits()) box.Add(hit.point);
    const FittedFeature& fit = model_.Fit();
    // A fitted plane adds nothing to the box: its patch is built from the hits, and whatever
    // reaches past the panel is clipped.
    if (fit.ok() && fit.kind == FittedFeature::kSphere) {
        const double r = fit.sphere.radius;
        box.Add(fit.sphere.centre - CPoint3(r, r, r));
        box.Add(fit.sphere.centre + CPoint3(r, r, r));
    }
    if (features_ != nullptr) {
        for (const measure::MeasuredFeature& f : features_->Features()) {
            for (const measure::Hit& hit : f.hits) box.Add(ToPoint(hit.centre));
            // An outline depends on the direction it is seen from, so those of all three views are
            // added; DrawPanel asks for the same ones.
            for (Panel panel : {kTop, kFront, kSide}) {
                for (const auto& line : FeatureOutline(f, ViewOf(panel))) {
                    for (const measure::Vector3& q : line) box.Add(ToPoint(q));
                }
            }
        }
    }
    if (model_.HasReadout()) box.Add(model_.Readout());
    if (box.empty) {
        for (const CPoint3& p : model_.Trail()) box.Add(p);
    }
    // With nothing at all to show the origin stands in, so the centre and the scale below are
    // always computed from a filled box.
    if (box.empty) box.Add(CPoint3());
    centre_ = CPoint3((box.low.x + box.high.x) / 2, (box.low.y + box.high.y) / 2,
                      (box.low.z + box.high.z) / 2);
    // A lone point has a span of 0, which is raised to 10 mm and widened to 12 mm, so no division
    // by zero follows.
    const CPoint3 span = box.high - box.low;
    // A tenth more on each side, so marks at the edge stay whole.
    const double sx = std::max(span.x, kMinExtentMm) * 1.2;
    const double sy = std::max(span.y, kMinExtentMm) * 1.2;
    const double sz = std::max(span.z, kMinExtentMm) * 1.2;
    // The height left once the title's strip is taken off; the floor of 1 keeps it positive in a
    // very low widget.
    const double inner = std::max(h - kPanelMargin * 1.5, 1.0);
    // The tightest fit over the three panels wins, so that one millimetre has the same length in
    // each. With w = 300, inner = 200 and spans of 60, 30 and 12 mm the candidates are 5, 6.67, 10
    // and 16.67, and the scale is 5 pixels per millimetre.
    scale_ = std::min({w / sx, inner / sy, w / sy, inner / sz});
}

void ProjectionPlot::paintEvent(QPaintEvent*) {
    // Has to come first: Map, the panels and the legend's scale bar all use what it computes.
    // Running it on each paint lets the view follow new hits and the moving probe.
    Layout();
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setRenderHint(QPainter::Antialiasing);
    for (Panel panel : {kTop, kFront, kSide}) DrawPanel(painter, panel);
    DrawLegend(painter, legend_);
}

// Paints from back to front: frame, grid, trail, fit, features, hits, probe, and the title last.
// The panel's list of occupied text areas is rebuilt each time.
void ProjectionPlot::DrawPanel(QPainter& painter, Panel panel) {
    const QRectF& r = panels_[panel];
    std::vector<QRectF>& texts = texts_[panel];
    texts.clear();
    painter.save();
    painter.setPen(QPen(kFrameColour, 1));
    painter.setBrush(Qt::white);
    painter.drawRect(r);

    // The title and the axis names first: the tick labels give way to them.
    QFont bold = font();
    bold.setBold(true);
    QFont small = painter.font();
    // The floor also covers a font sized in pixels, for which Qt reports a point size of -1.
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1.5));
    const QRectF titleArea = r.adjusted(8, 4, -8, 0);
    const QString title = QLatin1String(PanelTitle(panel));
    const auto [hName, vName] = AxisNames(panel);
    const QString axes = QStringLiteral("%1 \u2192   %2 \u2191").arg(hName, vName);
    // Measured with the same area, font and alignment as the drawText calls at the end, so the
    // space reserved is the space later written on. Change both together.
    const QRectF titleRect =
        QFontMetricsF(bold).boundingRect(titleArea, Qt::AlignLeft | Qt::AlignTop, title);
    const QRectF axesRect = QFontMetricsF(small).boundingRect(r.adjusted(0, 4, -8, 0),
                                                              Qt::AlignRight | Qt::AlignTop, axes);
    texts.push_back(titleRect);
    texts.push_back(axesRect);

    // One pixel inside the border, so that grid lines and marks do not paint over the frame.
    painter.setClipRect(r.adjusted(1, 1, -1, -1));
    // Grid lines every "nice" step of about 60 pixels, labelled in the
    // display units. A label is written only whole, inside the panel and
    // clear of every text written before it (at a corner the horizontal
    // axis's label wins).
    const double stepMm = NiceStep(60.0 / scale_ * unitFactor_) / unitFactor_;
    const auto [ch, cv] = Project(panel, centre_);
    const double halfH = r.width() / 2 / scale_;
    const double halfV = r.height() / 2 / scale_;
    painter.setFont(small);
    const QFontMetricsF metrics(small);
    const QRectF inside = r.adjusted(1, 1, -1, -1);
    // A step of 0.5 needs the decimal to be readable, while steps of 1 and more are whole numbers.
    const int decimals = stepMm * unitFactor_ < 1 ? 1 : 0;
    auto label = [&](const QPointF& baseline, double value) {
        const QString text = QString::number(value * unitFactor_, 'f', decimals);
        const QRectF place = metrics.boundingRect(text).translated(baseline);
        if (!inside.contains(place)) return;
        for (const QRectF& taken : texts) {
            if (taken.intersects(place)) return;
        }
        // Only a label that is really written takes up space; one that was left out blocks no
        // later label.
        texts.push_back(place);
        painter.drawText(baseline, text);
    };
    const QPointF origin = Map(panel, centre_);
    // Lines are numbered in multiples of the step, counted from the model's zero. With a centre of
    // 3, a half width of 30 and a step of 20, the first is ceil(-1.35) = -1 and the last
    // floor(1.65) = 1, which gives three lines at -20, 0 and 20.
    const double firstH = std::ceil((ch - halfH) / stepMm);
    const double firstV = std::ceil((cv - halfV) / stepMm);
    // Counted in whole steps, so that rounding cannot add or lose a line;
    // about one line every 60 pixels, a few hundred at most.
    auto lines = [](double first, double last) {
        // Casting NaN or an out-of-range double to int is undefined, hence the finite test and the
        // clamp before the cast. A range that holds no line gives a count of 0.
        const double count = std::floor(last) - first + 1;
        return std::isfinite(count) ? static_cast<int>(std::clamp(count, 0.0, 1000.0)) : 0;
    };
    const int countH = lines(firstH, (ch + halfH) / stepMm);
    const int countV = lines(firstV, (cv + halfV) / stepMm);
    for (int i = 0; i < countH; ++i) {
        const double g = (firstH + i) * stepMm;
        // The horizontal half of Map written out for a single coordinate; the two must stay in
        // step, or the grid would drift away from the points.
        const double x = origin.x() + (g - ch) * scale_;
        painter.setPen(QPen(kGridColour, 1));
        painter.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        painter.setPen(QPen(kFrameColour, 1));
        // The baseline is raised by the descent so that the label's whole box fits inside, as the
        // label check demands.
        label(QPointF(x + 2, inside.bottom() - metrics.descent() - 1), g);
    }
    for (int i = 0; i < countV; ++i) {
        const double g = (firstV + i) * stepMm;
        const double y = origin.y() - (g - cv) * scale_;
        painter.setPen(QPen(kGridColour, 1));
        painter.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        painter.setPen(QPen(kFrameColour, 1));
        label(QPointF(r.left() + 3, y - 2), g);
    }

    // The trail, then the fitted feature, then the hits on top.
    const auto& trail = model_.Trail();
    // A single position makes no line, and the path needs a first point to start from.
    if (trail.size() > 1) {
        QPainterPath path(Map(panel, trail.front()));
        for (std::size_t i = 1; i < trail.size(); ++i) path.lineTo(Map(panel, trail[i]));
        painter.setPen(QPen(kTrailColour, 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }

    const FittedFeature& fit = model_.Fit();
    if (fit.ok() && fit.kind == FittedFeature::kSphere) {
        const QPointF c = Map(panel, fit.sphere.centre);
        // A sphere projects to a circle of its true radius from any direction, so one scaled
        // radius serves all three panels.
        const double radius = fit.sphere.radius * scale_;
        painter.setPen(QPen(kFitColour, 2));
        painter.setBrush(QColor(kFitColour.red(), kFitColour.green(), kFitColour.blue(), 28));
        painter.drawEllipse(c, radius, radius);
        painter.drawLine(c - QPointF(6, 0), c + QPointF(6, 0));
        painter.drawLine(c - QPointF(0, 6), c + QPointF(0, 6));
    } else if (fit.ok() && fit.kind == FittedFeature::kPlane && !model_.Hits().empty()) {
        // The patch of the plane that the hits cover, and its normal.
        CPoint3 u, v;
        PlaneBasis(fit.plane.normal, u, v);
        // The ranges start at 0 and not at the first hit, so the patch always reaches the plane's
        // own point, where the normal is drawn. Hits between 2 and 8 along u give a side from 0 to
        // 8.
        double lowU = 0, highU = 0, lowV = 0, highV = 0;
        for (const OperatorHit& hit : model_.Hits()) {
            const CPoint3 d = hit.point - fit.plane.point;
            // As u and v have unit length, the dot products are distances in millimetres within
            // the plane; a hit's offset along the normal drops out.
            lowU = std::min(lowU, Dot(d, u));
            highU = std::max(highU, Dot(d, u));
            lowV = std::min(lowV, Dot(d, v));
            highV = std::max(highV, Dot(d, v));
        }
        auto corner = [&](double a, double b) {
            return Map(panel, fit.plane.point +
                                  CPoint3(u.x * a + v.x * b, u.y * a + v.y * b, u.z * a + v.z * b));
        };
        QPolygonF patch;
        // The corners go round the rectangle in turn; another order would draw crossing edges.
        patch << corner(lowU, lowV) << corner(highU, lowV) << corner(highU, highV)
              << corner(lowU, highV);
        painter.setPen(QPen(kFitColour, 2));
        painter.setBrush(QColor(kFitColour.red(), kFitColour.green(), kFitColour.blue(), 40));
        painter.drawPolygon(patch);
        // Three tenths of the longer side plus 1 mm: a 40 mm patch gets a 13 mm normal, and a
        // patch without extent still gets 1 mm. In a panel that looks along the normal only the
        // end dot is seen.
        const double arrow = std::max(highU - lowU, highV - lowV) * 0.3 + 1.0;
        const CPoint3& n = fit.plane.normal;
        const QPointF from = Map(panel, fit.plane.point);
        const QPointF to =
            Map(panel, fit.plane.point + CPoint3(n.x * arrow, n.y * arrow, n.z * arrow));
        painter.drawLine(from, to);
        painter.setBrush(kFitColour);
        painter.drawEllipse(to, 3, 3);
    }

    if (features_ != nullptr) {
        painter.setPen(QPen(kFeatureColour, 2));
        painter.setBrush(Qt::NoBrush);
        for (const measure::MeasuredFeature& f : features_->Features()) {
            for (const auto& line : FeatureOutline(f, ViewOf(panel))) {
                // An outline of one point draws nothing, and an empty one has no front to start
                // the path from.
                if (line.size() < 2) continue;
                QPainterPath path(Map(panel, ToPoint(line.front())));
                for (std::size_t i = 1; i < line.size(); ++i)
                    path.lineTo(Map(panel, ToPoint(line[i])));
                painter.drawPath(path);
            }
        }
    }

    painter.setFont(small);
    for (const OperatorHit& hit : model_.Hits()) {
        const QPointF at = Map(panel, hit.point);
        // The white rim keeps neighbouring hits apart where their discs overlap.
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(kHitColour);
        painter.drawEllipse(at, kHitRadius + 0.5, kHitRadius + 0.5);
        painter.setPen(QPen(kHitColour.darker(130), 1));
        painter.drawText(at + QPointF(kHitRadius + 2, -kHitRadius - 1),
                         QString::number(hit.number));
    }

    if (model_.HasReadout()) {
        const QPointF at = Map(panel, model_.Readout());
        painter.setPen(QPen(kProbeColour, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(at, 7, 7);
        // The four ticks run from 4 to 11 pixels, across the ring of radius 7, and leave the
        // middle open so that a hit under the probe stays visible.
        painter.drawLine(at - QPointF(11, 0), at - QPointF(4, 0));
        painter.drawLine(at + QPointF(4, 0), at + QPointF(11, 0));
        painter.drawLine(at - QPointF(0, 11), at - QPointF(0, 4));
        painter.drawLine(at + QPointF(0, 4), at + QPointF(0, 11));
    }

    // The title and axis names come after all marks, so a trail or a hit near the top cannot cover
    // them.
    painter.setClipping(false);
    painter.setFont(bold);
    painter.setPen(palette().windowText().color());
    painter.drawText(titleArea, Qt::AlignLeft | Qt::AlignTop, title);
    painter.setFont(small);
    painter.setPen(kFrameColour);
    painter.drawText(r.adjusted(0, 4, -8, 0), Qt::AlignRight | Qt::AlignTop, axes);
    painter.restore();
}

void ProjectionPlot::DrawLegend(QPainter& painter, const QRectF& cell) const {
    painter.save();
    const double line = painter.fontMetrics().height() * 1.5;
    double y = cell.top() + line;
    const double x = cell.left() + 14;
    // Draws one row and moves y down for the next, so the order of the calls is the order on
    // screen. The text pen is set after the mark because each mark changes the pen.
    auto entry = [&](auto drawMark, const QString& text) {
        drawMark(QPointF(x + 8, y - line / 4));
        painter.setPen(palette().windowText().color());
        painter.drawText(QPointF(x + 26, y), text);
        y += line;
    };
    entry(
        [&](QPointF at) {
            painter.setPen(QPen(Qt::white, 1.5));
            painter.setBrush(kHitColour);
            painter.drawEllipse(at, kHitRadius + 0.5, kHitRadius + 0.5);
        },
        QStringLiteral("Hit (numbered as in the table)"));
    entry(
        [&](QPointF at) {
            painter.setPen(QPen(kProbeColour, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(at, 6, 6);
        },
        QStringLiteral("Probe, live"));
    entry(
        [&](QPointF at) {
            painter.setPen(QPen(kTrailColour, 1.5));
            painter.drawLine(at - QPointF(8, 0), at + QPointF(8, 0));
        },
        QStringLiteral("Probe trail"));
    entry(
        [&](QPointF at) {
            painter.setPen(QPen(kFitColour, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(at, 6, 6);
        },
        QStringLiteral("Fitted feature"));

    // A scale bar of a nice length near a third of the cell.
    const double barUnits = NiceStep(cell.width() / 3 / scale_ * unitFactor_);
    // Back from display units to pixels. With a cell of 300 and a scale of 5, a third of the cell
    // is 20 mm and the bar is 100 pixels long; in inches the same third is 0.787, rounded to 1,
    // and the bar is 127 pixels.
    const double barPixels = barUnits / unitFactor_ * scale_;
    y += line / 2;
    painter.setPen(QPen(palette().windowText().color(), 2));
    painter.drawLine(QPointF(x, y), QPointF(x + barPixels, y));
    painter.drawLine(QPointF(x, y - 4), QPointF(x, y + 4));
    painter.drawLine(QPointF(x + barPixels, y - 4), QPointF(x + barPixels, y + 4));
    // The 'g' format leaves out trailing zeros, so bars read 20 or 0.5.
    painter.drawText(QPointF(x + barPixels + 8, y + 4),
                     QString::number(barUnits, 'g', 6) + QLatin1Char(' ') + unit_);
    painter.restore();
}

}  // namespace qmxhost
