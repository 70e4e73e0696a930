#pragma once
// The hits, the readout trail and the fitted feature in three projections:
// the top view (XY) above the front view (XZ), the side view (YZ) to its
// right, one scale for all three so that lengths compare. The fourth corner
// holds the legend and the scale bar.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <vector>

#include "kovra/geometry/point3.h"

namespace qmxhost {

class FeatureBook;
class OperatorModel;

class ProjectionPlot : public QWidget {
public:
    enum Panel { kTop = 0, kFront = 1, kSide = 2 };  // XY, XZ, YZ

    explicit ProjectionPlot(const OperatorModel& model, QWidget* parent = nullptr);

    // unitFactor: display units per millimetre; unit: their name.
    void SetUnits(double unitFactor, const QString& unit);
    // The measured features, each drawn in every panel (not owned; null:
    // none). The book must outlive the plot or be unset first.
    void SetFeatures(const FeatureBook* features) { features_ = features; }
    // The colour of the measured features' lines.
    static QColor FeatureColour();

    // Where a point (millimetres) lands in a panel, in widget coordinates, as
    // the last paint drew it.
    QPointF Map(Panel panel, const CPoint3& point) const;
    QRectF PanelRect(Panel panel) const;
    // Where the last paint wrote the panel's texts: its title, the axis names
    // and every tick label drawn. None overlaps another or leaves the panel.
    const std::vector<QRectF>& TextRects(Panel panel) const { return texts_[panel]; }

    QSize sizeHint() const override { return {720, 560}; }
    QSize minimumSizeHint() const override { return {360, 300}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Layout();
    void DrawPanel(class QPainter& painter, Panel panel);
    void DrawLegend(class QPainter& painter, const QRectF& cell) const;

    const OperatorModel& model_;
    const FeatureBook* features_ = nullptr;
    double unitFactor_ = 1.0;
    QString unit_ = QStringLiteral("mm");
    // Layout of the last paint.
    QRectF panels_[3];
    std::vector<QRectF> texts_[3];
    QRectF legend_;
    CPoint3 centre_;      // millimetres, the middle of every panel
    double scale_ = 1.0;  // pixels per millimetre
};

}  // namespace qmxhost
