#pragma once
// The operator window's feature list: the features measured so far, each
// with its hit count, its values and its form; the actions that start a
// feature of a kind (menu, tool bar, Ctrl+1 to Ctrl+7), fit the chosen one
// again or delete it; and the exports of all of them as QIF 3.0 and of
// their hits as CSV. Lengths are kept in millimetres and shown in the
// window's units. User-interface thread only.

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "outside/qmxhost/feature_book.h"

class QAction;
class QTreeWidget;

namespace qmxhost {

class FeaturePanel : public QWidget {
public:
    explicit FeaturePanel(QWidget* parent = nullptr);

    // The ball radius of the active tip, in millimetres: taken off every
    // feature started or fitted again from now on.
    void SetProbeRadius(std::function<double()> radiusMm) { radius_ = std::move(radiusMm); }
    // Display units per millimetre, decimals of a length, the unit's name.
    void SetUnits(double factor, int decimals, const QString& unit);
    // Told whenever the features change (the plot draws them).
    void SetChangedHandler(std::function<void()> handler) { changed_ = std::move(handler); }

    // One action a kind, in the order of measure::kKinds, for the menu and
    // the tool bar.
    const std::vector<QAction*>& KindActions() const { return kindActions_; }

    void StartFeature(measure::Kind kind);
    // A feature a script measured, its hits and ball radius in mm.
    void AddMeasured(const measure::MeasuredFeature& feature, double probeRadiusMm);
    // A hit (ball centre in mm, approach) for the active feature; false when
    // no feature is active.
    bool TakeHit(const measure::Hit& hit);
    bool UndoLastHit();
    void RefitSelected();
    void DeleteSelected();
    void Clear();
    // Writes every fitted feature as a QIF document (millimetres), or every
    // hit with its residual as CSV. False, with the reason, on failure.
    bool ExportQif(const QString& file, QString& error) const;
    bool ExportCsv(const QString& file, QString& error) const;

    const FeatureBook& Book() const { return book_; }
    QTreeWidget* List() const { return list_; }

private:
    void Refresh();
    QString Values(const measure::Fit& fit) const;

    FeatureBook book_;
    QTreeWidget* list_ = nullptr;
    std::vector<QAction*> kindActions_;
    std::function<double()> radius_;
    std::function<void()> changed_;
    double factor_ = 1.0;
    int decimals_ = 3;
    QString unit_ = QStringLiteral("mm");
};

}  // namespace qmxhost
