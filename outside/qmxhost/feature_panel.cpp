// The operator window's feature list.

#include "outside/qmxhost/feature_panel.h"

#include <QAction>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <sstream>

#include "measure/qif/qif_writer.h"

namespace qmxhost {
namespace {

// Shows the measured features as rows of a tree list and turns the operator's actions into changes
// to the feature book. The book holds the data and the list is only a view of it: row i shows
// feature i, so a row number serves directly as a book index. A public call that changes the book
// or the display units ends in Refresh(), which rewrites the rows, restores the current one and
// then runs the changed handler. Lengths are scaled only when their text is made, so both exports
// hand on the book's features unscaled.
enum Column { kName, kHits, kValues, kForm, kColumnCount };

// Menu texts with an access key of their own each.
const char* const kKindTexts[] = {"&Point",  "&Line",     "Pl&ane", "&Circle",
                                  "&Sphere", "C&ylinder", "C&one"};

// Drops the sign of a value that rounds to zero. With three decimals, -0.0004 becomes "-0.000":
// six characters, four of them zeros, so all but the sign and the point are zeros and "0.000" is
// returned. -0.05 becomes "-0.050", with only three zeros, and keeps its sign.
QString Fixed(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    if (text.startsWith(QLatin1Char('-')) && text.count(QLatin1Char('0')) == text.size() - 2) {
        text.remove(0, 1);
    }
    return text;
}

}  // namespace

FeaturePanel::FeaturePanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("featurePanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("featureList"));
    list_->setColumnCount(kColumnCount);
    list_->setHeaderLabels({QStringLiteral("Feature"), QStringLiteral("Hits"),
                            QStringLiteral("Values"), QStringLiteral("Form")});
    list_->setRootIsDecorated(false);
    list_->setAlternatingRowColors(true);
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list_->header()->setStretchLastSection(true);
    // Choosing a feature makes it the one the next hits go to.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The signal also comes with a null item when the list loses its current row; the book's
        // active feature is then left alone.
        if (item != nullptr)
            book_.Activate(static_cast<std::size_t>(list_->indexOfTopLevelItem(item)));
    });
    layout->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* name, const QString& text, auto slot) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // The panel is the context object of the connection, so the slot cannot run once the panel
        // is gone.
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    button("refitFeatureButton", QStringLiteral("Fit again"), [this] { RefitSelected(); });
    button("deleteFeatureButton", QStringLiteral("Delete feature"), [this] { DeleteSelected(); });
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // kKindTexts is read with the same index as measure::kKinds, so the two must keep the same
    // order and length. The index also gives the shortcut: 0 is Ctrl+1, 6 is Ctrl+7.
    for (std::size_t i = 0; i < measure::kKinds.size(); ++i) {
        const measure::Kind kind = measure::kKinds[i];
        auto* action = new QAction(QLatin1String(kKindTexts[i]), this);
        action->setObjectName(QStringLiteral("actionFeature") +
                              QString::fromUtf8(measure::KindName(kind).data(),
                                                static_cast<int>(measure::KindName(kind).size())));
        action->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)));
        // Has to follow setShortcut(), because the tool tip reads the shortcut back from the
        // action.
        action->setToolTip(QStringLiteral("Measure a new %1 (%2)")
                               .arg(QString::fromUtf8(measure::KindName(kind).data()),
                                    action->shortcut().toString(QKeySequence::NativeText)));
        connect(action, &QAction::triggered, this, [this, kind] { StartFeature(kind); });
        kindActions_.push_back(action);
    }
    // No changed handler can be set yet, so this first call only fills the list.
    Refresh();
}

void FeaturePanel::SetUnits(double factor, int decimals, const QString& unit) {
    factor_ = factor;
    decimals_ = decimals;
    unit_ = unit;
    Refresh();
}

void FeaturePanel::StartFeature(measure::Kind kind) {
    // Without a radius source the feature starts with radius 0. The source is asked at each start,
    // so a change of tip counts from the next feature on.
    book_.Start(kind, radius_ ? radius_() : 0.0);
    Refresh();
}

void FeaturePanel::AddMeasured(const measure::MeasuredFeature& feature, double probeRadiusMm) {
    book_.Add(feature, probeRadiusMm);
    Refresh();
}

bool FeaturePanel::TakeHit(const measure::Hit& hit) {
    // A refused hit returns before Refresh(), so the changed handler runs only when the book took
    // the hit.
    if (!book_.AddHit(hit)) return false;
    Refresh();
    return true;
}

bool FeaturePanel::UndoLastHit() {
    if (!book_.UndoLastHit()) return false;
    Refresh();
    return true;
}

void FeaturePanel::RefitSelected() {
    // With no current item the index is -1, which must be caught before the cast to an unsigned
    // index.
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    if (row < 0) return;
    book_.Refit(static_cast<std::size_t>(row), radius_ ? radius_() : 0.0);
    Refresh();
}

void FeaturePanel::DeleteSelected() {
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    if (row < 0) return;
    book_.Delete(static_cast<std::size_t>(row));
    Refresh();
}

void FeaturePanel::Clear() {
    book_.Clear();
    Refresh();
}

bool FeaturePanel::ExportQif(const QString& file, QString& error) const {
    measure::qif::DocumentInfo info;
    info.application = QStringLiteral("qmxhost");
    return measure::qif::WriteFile(file, book_.Features(), info, error);
}

bool FeaturePanel::ExportCsv(const QString& file, QString& error) const {
    std::ostringstream text;
    measure::WriteHitsCsv(text, book_.Features());
    // Written beside and renamed into place: a failure keeps the old file.
    QSaveFile out(file);
    const std::string bytes = text.str();
    // The steps run in order and stop at the first failure. A short write counts as one, and
    // commit() is then never reached, so the target file is not replaced.
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !out.commit()) {
        error = out.errorString();
        return false;
    }
    return true;
}

// Builds the text of the values column; for a failed fit the reason takes the place of the values.
QString FeaturePanel::Values(const measure::Fit& fit) const {
    if (!fit.ok()) return QString::fromStdString(fit.reason);
    auto length = [&](double mm) { return Fixed(mm * factor_, decimals_); };
    auto point = [&](const measure::Vector3& p) {
        return QStringLiteral("%1 %2 %3").arg(length(p.x()), length(p.y()), length(p.z()));
    };
    // Components of a direction are pure numbers: they get six decimals and no unit factor,
    // whatever the display units are.
    auto unit = [](const measure::Vector3& d) {
        return QStringLiteral("%1 %2 %3").arg(Fixed(d.x(), 6), Fixed(d.y(), 6), Fixed(d.z(), 6));
    };
    // Made for every kind, but only the circle, sphere and cylinder texts use it.
    const QString diameter = QStringLiteral("\u2300 ") + length(fit.diameter);
    switch (fit.kind) {
        case measure::Kind::kPoint:
            return QStringLiteral("centre ") + point(fit.location);
        case measure::Kind::kLine:
            return QStringLiteral("point %1  direction %2")
                .arg(point(fit.location), unit(fit.direction));
        case measure::Kind::kPlane:
            return QStringLiteral("point %1  normal %2")
                .arg(point(fit.location), unit(fit.direction));
        case measure::Kind::kCircle:
            return QStringLiteral("centre %1  normal %2  %3")
                .arg(point(fit.location), unit(fit.direction), diameter);
        case measure::Kind::kSphere:
            return QStringLiteral("centre %1  %2").arg(point(fit.location), diameter);
        case measure::Kind::kCylinder:
            return QStringLiteral("point %1  axis %2  %3")
                .arg(point(fit.location), unit(fit.direction), diameter);
        case measure::Kind::kCone:
            return QStringLiteral("apex %1  axis %2  angle %3\u00B0")
                .arg(point(fit.location), unit(fit.direction), Fixed(fit.angle, 4));
    }
    // Reached only by a kind that the switch does not list; the cell then stays empty.
    return {};
}

void FeaturePanel::Refresh() {
    const auto& features = book_.Features();
    // Rows follow the book; the active feature is the current row, and no
    // row is current without one (removing rows must not choose another).
    const QSignalBlocker quiet(list_);
    // Rows carry no data of their own, so it is enough to match their number at the end of the
    // list; the loop below rewrites each text. If the second of four features is deleted, the
    // fourth row goes and rows two and three take over the later features. takeTopLevelItem()
    // passes ownership to the caller, hence the delete.
    while (list_->topLevelItemCount() > static_cast<int>(features.size())) {
        delete list_->takeTopLevelItem(list_->topLevelItemCount() - 1);
    }
    while (list_->topLevelItemCount() < static_cast<int>(features.size())) {
        list_->addTopLevelItem(new QTreeWidgetItem(list_));
    }
    for (std::size_t i = 0; i < features.size(); ++i) {
        const measure::MeasuredFeature& f = features[i];
        QTreeWidgetItem* item = list_->topLevelItem(static_cast<int>(i));
        // Active() is asked only after HasActive() has confirmed that there is one.
        const bool active = book_.HasActive() && book_.Active() == i;
        item->setText(kName, QString::fromStdString(f.name) +
                                 (active ? QStringLiteral(" \u25C0") : QString()));
        item->setText(kHits, QString::number(f.hits.size()));
        item->setTextAlignment(kHits, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(kValues, Values(f.fit));
        item->setForeground(kValues,
                            f.fit.ok() ? palette().text() : QBrush(QColor(0xC0, 0x39, 0x2B)));
        // The form gets one decimal more than the lengths: 0.0123 mm shows as "0.0123 mm" while
        // lengths have three. A point, or a feature without a fit, has an empty cell.
        item->setText(kForm,
                      f.fit.ok() && f.fit.kind != measure::Kind::kPoint
                          ? Fixed(f.fit.form * factor_, decimals_ + 1) + QLatin1Char(' ') + unit_
                          : QString());
    }
    QTreeWidgetItem* current =
        book_.HasActive() ? list_->topLevelItem(static_cast<int>(book_.Active())) : nullptr;
    // A null item clears the current row. The blocker above is still in force, so this does not
    // come back as a choice of the operator and call Activate().
    if (list_->currentItem() != current) list_->setCurrentItem(current);
    // Runs last, when the book and the list agree again.
    if (changed_) changed_();
}

}  // namespace qmxhost
