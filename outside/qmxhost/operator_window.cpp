// The operator's window.

#include "outside/qmxhost/operator_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "kovra/host/regeditor.h"
#include "kovra/host/string_ids.h"
#include "kovra/terminal/terminal.h"
#include "outside/qmxhost/driver_library.h"
#include "outside/qmxhost/feature_panel.h"
#include "outside/qmxhost/projection_plot.h"
#include "outside/qmxhost/script.h"
#include "outside/qmxhost/script_runner.h"
#include "platform/sinks.h"
#include "platform/widgets/message_box.h"

namespace qmxhost {
namespace {

// The constructor defines this call-back with the host and AskForHit looks it up again by the same
// name. DriverCommandRan falls back to the same text, written there as a narrow "cb1", when a
// script command names none, so the two spellings have to change together.
constexpr const wchar_t* kCallBack = L"cb1";
// The tip to fall back on: AskForHit uses it when the active tip can't be found, and EditTips
// makes it active when the active one was removed. For that reason the Tips dialog lets the
// operator neither rename nor remove it.
constexpr const wchar_t* kDefaultTip = L"tip1";
constexpr const wchar_t* kBoxCaption = L"QMXHOST";

// Columns of the hit table.
enum Column { kNumber, kX, kY, kZ, kI, kJ, kK, kResidual, kTime, kColumnCount };

// The titles stand in the order of Column, which also numbers the cells in RefreshHits. A new
// column needs its title at the same place in this list; one left out at the end would leave a
// null pointer there.
const char* const kColumnTitles[kColumnCount] = {"#", "X", "Y",        "Z",   "I",
                                                 "J", "K", "Residual", "Time"};

// Writes a number with a fixed count of decimals. With three decimals -0.0004 first becomes
// "-0.000": six characters, four of them zeros, which is the length less the sign and the point,
// so the sign goes. "-10.000" has seven characters and four zeros, so it keeps its sign.
QString Fixed(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    // A tiny negative value rounds to "-0.000", which reads as a sign error.
    if (text.startsWith(QLatin1Char('-')) && text.count(QLatin1Char('0')) == text.size() - 2) {
        text.remove(0, 1);
    }
    return text;
}

// Cuts the time down to whole milliseconds since the epoch and lets Qt turn that into local time
// of day. The date is dropped, so two rows from different days can show the same text.
QString TimeText(std::chrono::system_clock::time_point time) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
}

// Turns the number stored under VolCompMethod into the name shown in the status line.
// RefreshStatus handles text that is no number itself; a number without a case here reads
// "unknown", and the raw text is shown beside the name either way.
QString MethodName(int method) {
    switch (method) {
        case 0:
            return QStringLiteral("none");
        case 11:
            return QStringLiteral("ORV");
        case 12:
            return QStringLiteral("ORV library");
        case 13:
            return QStringLiteral("EPT");
        case 14:
            return QStringLiteral("QNW");
        default:
            return QStringLiteral("unknown");
    }
}

// A dot of colour and a text, for the status line.
QString Lamp(const char* colour, const QString& text) {
    // The labels that show this are set to rich text, so the text is escaped: a device or command
    // name with "<" in it would otherwise be read as markup. Both arguments go in with one arg
    // call, so a "%1" inside the text is not filled in a second time.
    return QStringLiteral("<span style='color:%1'>\u25CF</span>&nbsp;%2")
        .arg(QLatin1String(colour), text.toHtmlEscaped());
}

// The arm a device name selects: "KOVRA<n>" is arm n, anything else arm 1.
int ArmOfDevice(const std::wstring& device) {
    const std::wstring prefix = L"KOVRA";
    if (device.size() <= prefix.size() || device.compare(0, prefix.size(), prefix) != 0) return 1;
    int arm = 0;
    for (std::size_t i = prefix.size(); i < device.size(); ++i) {
        // The limit is tested before the next digit is added, so the largest result is 1000 * 10 +
        // 9 = 10009. A longer number falls back to arm 1 instead of overflowing the int.
        if (device[i] < L'0' || device[i] > L'9' || arm > 1000) return 1;
        arm = arm * 10 + (device[i] - L'0');
    }
    return arm > 0 ? arm : 1;
}

// The host's own dialogs carry this property; cancelling one changes nothing.
constexpr const char* kHostDialog = "qmxhostDialog";

// Walks up through the parents because a warning raised from a host dialog carries no mark of its
// own: the one EditTips shows is recognised by the Tips dialog that owns it. A box whose parents
// bear no mark, such as one put up by PresentBox over the main window, gives false.
bool IsHostDialog(const QWidget* widget) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (widget->property(kHostDialog).toBool()) return true;
    }
    return false;
}

// A click on the tool bar of a window behind brings the window forward
// first; a toggle that comes within this time after that still belongs to
// the click.
constexpr auto kClickActivation = std::chrono::milliseconds(600);

// The tick of a hit: short and high, so that it is heard over the shop and
// is over before the next hit.
constexpr DWORD kHitBeepHz = 1760;
constexpr DWORD kHitBeepMs = 40;

// The filter Listen applies before it takes the lock, so kinds the window doesn't show are neither
// copied nor able to cause a refresh. A new kind that OperatorModel is to handle must be added
// here too, or it never reaches the model.
bool WantedByWindow(EventKind kind) {
    switch (kind) {
        case EventKind::kReadout:
        case EventKind::kHit:
        case EventKind::kResult:
        case EventKind::kStatus:
        case EventKind::kMessage:
        case EventKind::kError:
        case EventKind::kMessageBox:
        case EventKind::kProbeFiles:
        case EventKind::kInitComplete:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Events from the listener wait here for the user-interface thread. One
// posted drain at a time, so a burst costs one hand-over.
struct OperatorWindow::Inbox {
    // Guards both members below. Listen adds under it on whatever thread raises the event, and
    // Drain empties under it on the window's thread.
    std::mutex mutex;
    // The scale is stored with each event because the units may change between the event and the
    // moment it is applied; the model needs the scale the numbers were measured in.
    std::vector<std::pair<JournalEvent, double>> events;  // with the unit scale then
    // True from the first waiting event until Drain has taken the batch. It changes under the same
    // lock as the list, so an event either belongs to the batch being taken or posts a new
    // hand-over.
    bool posted = false;
};

OperatorWindow::OperatorWindow(DriverLibrary& driver, HostPreferences preferences,
                               QString preferencesFile, QWidget* parent)
    : QMainWindow(parent),
      driver_(driver),
      preferences_(std::move(preferences)),
      preferencesFile_(std::move(preferencesFile)),
      program_(HostPartProgram()),
      inbox_(std::make_shared<Inbox>()) {
    setWindowTitle(QStringLiteral("QMXHOST \u2014 KOVRA arm"));
    setObjectName(QStringLiteral("operatorWindow"));

    // The preferences reach the host first, so that the driver sees them.
    SetUnits(preferences_.units == "inch" ? Units::kInches : Units::kMillimetres);
    // Device, tips and call-back follow the units, since the tip offsets are plain numbers in the
    // host's units and carry no unit of their own.
    SetDevice(preferences_.device);
    for (const TipPreference& tip : preferences_.tips) DefineTip(tip.name, tip.offset);
    DefineCallBack(kCallBack);

    // Single shot: the first event of a quiet spell starts it, and whatever arrives until it fires
    // is handled by the same ProcessJournal.
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setSingleShot(true);
    refreshTimer_->setInterval(kRefreshMs);
    connect(refreshTimer_, &QTimer::timeout, this, [this] { ProcessJournal(); });

    // Limits how often the plot is redrawn for a moving readout; Refresh starts it, while a new
    // hit redraws the plot at once.
    plotTimer_ = new QTimer(this);
    plotTimer_->setSingleShot(true);
    plotTimer_->setInterval(kPlotRefreshMs);

    flashTimer_ = new QTimer(this);
    flashTimer_->setSingleShot(true);
    flashTimer_->setInterval(kFlashMs);
    // The widgets must exist before the actions, because BuildActions asks the feature panel for
    // its actions and puts them in the menu and the tool bar. The connections after this use the
    // panel, the plot and the readout, so they wait for both calls.
    BuildWidgets();
    BuildActions();
    connect(flashTimer_, &QTimer::timeout, this, [this] {
        // A style sheet selector on a dynamic property is not evaluated again when the property
        // changes. Taking the style off and putting it back makes Qt look at [flash='true'] anew;
        // without that the panel would stay green.
        readoutPanel_->setProperty("flash", false);
        readoutPanel_->style()->unpolish(readoutPanel_);
        readoutPanel_->style()->polish(readoutPanel_);
    });
    // Passed as a function instead of a number, so that a later change of tip, radius or units
    // shows in the next answer without the panel being told.
    features_->SetProbeRadius([this] { return ProbeRadiusMm(); });
    features_->SetChangedHandler([this] { plot_->update(); });
    features_->SetUnits(DisplayFactor(), Decimals(),
                        UnitScale() == 1.0 ? QStringLiteral("in") : QStringLiteral("mm"));
    // The plot keeps a pointer to the book owned by the feature panel. The destructor sets it back
    // to null, so that the plot holds no pointer into a panel that is being destroyed.
    plot_->SetFeatures(&features_->Book());
    connect(plotTimer_, &QTimer::timeout, plot_, [this] { plot_->update(); });
    plot_->SetUnits(DisplayFactor(),
                    UnitScale() == 1.0 ? QStringLiteral("in") : QStringLiteral("mm"));
    // With all bits set, every part is drawn once from the still empty model. This is also what
    // first greys out the actions that need a running driver.
    Refresh(~0u);

    // The operator may close the terminal window by its close box.
    auto* terminalWatch = new QTimer(this);
    // The terminal's state is a plain atomic value that is read, not a signal that is sent, so it
    // is looked at once a second. The check mark can therefore lag behind the close box by up to a
    // second.
    connect(terminalWatch, &QTimer::timeout, this,
            [this] { terminalAction_->setChecked(debug.windowState.load() == 1); });
    terminalWatch->start(1000);

    connect(qApp, &QGuiApplication::focusWindowChanged, this,
            [this](QWindow* now) { FocusChanged(now); });

    // The presenter and the listener come last. Once they are registered a call can arrive from
    // another thread, and it may rely on the inbox, the timers and the widgets.
    SetMessageBoxPresenter([this](int id, const std::wstring& text, UINT flags) {
        return PresentBox(id, text, flags);
    });
    listener_ = SubscribeHostEvents([this](const JournalEvent& event) { Listen(event); });
}

OperatorWindow::~OperatorWindow() {
    // No listener call is under way once this returns.
    UnsubscribeHostEvents(listener_);
    // The presenter, the plot's pointer and the script's observers all lead back to this window or
    // its panel, so each is emptied here. A box asked for later no longer reaches PresentBox.
    SetMessageBoxPresenter({});
    plot_->SetFeatures(nullptr);
    // The runner is held by plain pointer and called here, so a runner given to FollowScript has
    // to outlive the window.
    if (script_ != nullptr) {
        script_->ObserveDriverCalls({});
        script_->ObserveFits({});
        script_->ObserveFeatures({});
    }
}

// Creates the widgets and stores those that the Refresh methods fill later; the texts stay empty
// until the constructor's first Refresh. Ownership goes through the Qt parents, so nothing made
// here is deleted by hand.
void OperatorWindow::BuildWidgets() {
    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(8, 8, 8, 4);
    auto* splitter = new QSplitter(Qt::Horizontal, central);
    columns->addWidget(splitter);

    // --- Left: the readout and the hits -----------------------------------
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);

    auto* dro = new QFrame(left);
    readoutPanel_ = dro;
    dro->setObjectName(QStringLiteral("readoutPanel"));
    // The property has to be there from the start, as ReadoutFlashing and the style sheet both
    // read it. HitTaken sets it to true and flashTimer_ sets it back.
    dro->setProperty("flash", false);
    dro->setStyleSheet(
        QStringLiteral("#readoutPanel { background: #1B2631; border-radius: 6px; }"
                       "#readoutPanel[flash='true'] { background: #1E8449; }"
                       "#readoutPanel QLabel { color: #ECF0F1; background: transparent; }"
                       "#readoutPanel QLabel[role='axis'] { color: #F5B041; }"
                       "#readoutPanel QLabel[role='unit'], #readoutPanel QLabel[role='caption'] "
                       "{ color: #AAB7B8; }"));
    auto* droGrid = new QGridLayout(dro);
    droGrid->setContentsMargins(18, 10, 18, 10);
    droGrid->setHorizontalSpacing(14);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(44);
    digits.setBold(true);
    QFont axisFont = digits;
    axisFont.setPixelSize(36);
    static const char* const kAxes[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
        auto* name = new QLabel(QLatin1String(kAxes[axis]), dro);
        name->setProperty("role", QStringLiteral("axis"));
        name->setFont(axisFont);
        readout_[axis] = new QLabel(dro);
        readout_[axis]->setObjectName(QStringLiteral("readout") + QLatin1String(kAxes[axis]));
        readout_[axis]->setFont(digits);
        readout_[axis]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Room for a sign, five digits before the point and four after. With the fixed-width font,
        // the column then keeps its width while the arm moves and the number of digits changes.
        readout_[axis]->setMinimumWidth(QFontMetrics(digits).horizontalAdvance("-00000.0000"));
        readoutUnit_[axis] = new QLabel(dro);
        readoutUnit_[axis]->setProperty("role", QStringLiteral("unit"));
        QFont unitFont = digits;
        unitFont.setPixelSize(18);
        unitFont.setBold(false);
        readoutUnit_[axis]->setFont(unitFont);
        droGrid->addWidget(name, axis, 0);
        droGrid->addWidget(readout_[axis], axis, 1);
        droGrid->addWidget(readoutUnit_[axis], axis, 2, Qt::AlignBottom);
    }
    auto* directionCaption = new QLabel(QStringLiteral("Probe direction (last hit)"), dro);
    directionCaption->setProperty("role", QStringLiteral("caption"));
    direction_ = new QLabel(dro);
    direction_->setObjectName(QStringLiteral("probeDirection"));
    QFont directionFont = digits;
    directionFont.setPixelSize(20);
    directionFont.setBold(false);
    direction_->setFont(directionFont);
    droGrid->addWidget(directionCaption, 3, 0, 1, 3);
    droGrid->addWidget(direction_, 4, 0, 1, 3);
    leftLayout->addWidget(dro);

    hitTable_ = new QTableWidget(0, kColumnCount, left);
    hitTable_->setObjectName(QStringLiteral("hitTable"));
    QStringList titles;
    for (const char* title : kColumnTitles) titles << QLatin1String(title);
    hitTable_->setHorizontalHeaderLabels(titles);
    hitTable_->verticalHeader()->setVisible(false);
    hitTable_->verticalHeader()->setDefaultSectionSize(22);
    hitTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    hitTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    hitTable_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    hitTable_->setAlternatingRowColors(true);
    // Columns follow their contents, so switching between three and four decimals needs no code to
    // set widths.
    hitTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    hitTable_->horizontalHeader()->setStretchLastSection(true);
    leftLayout->addWidget(hitTable_, 1);

    auto* hitButtons = new QHBoxLayout;
    // The slots take no argument, so the checked flag that clicked carries is dropped. The object
    // name is set on each button so that it can be found by name.
    auto button = [&](const char* name, const QString& text, auto slot) {
        auto* b = new QPushButton(text, left);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, slot);
        hitButtons->addWidget(b);
        return b;
    };
    button("deleteHitsButton", QStringLiteral("Delete"), [this] { DeleteSelectedHits(); });
    button("clearHitsButton", QStringLiteral("Clear"), [this] { AskToClear(); });
    hitButtons->addStretch(1);
    button("fitSphereButton", QStringLiteral("Fit sphere"), [this] { FitSphere(); });
    button("fitPlaneButton", QStringLiteral("Fit plane"), [this] { FitPlane(); });
    leftLayout->addLayout(hitButtons);
    features_ = new FeaturePanel(left);
    leftLayout->addWidget(features_, 1);

    // --- Right: the projections, the fit, the messages --------------------
    auto* right = new QSplitter(Qt::Vertical, splitter);
    auto* plotBox = new QWidget(right);
    auto* plotLayout = new QVBoxLayout(plotBox);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    // The plot is given the model itself and not a copy of the hits, so after a change to the
    // model an update() is enough to bring it up to date.
    plot_ = new ProjectionPlot(model_, plotBox);
    plot_->setObjectName(QStringLiteral("projectionPlot"));
    plotLayout->addWidget(plot_, 1);
    fitSummary_ = new QLabel(plotBox);
    fitSummary_->setObjectName(QStringLiteral("fitSummary"));
    fitSummary_->setTextFormat(Qt::RichText);
    fitSummary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fitSummary_->setWordWrap(true);
    fitSummary_->setStyleSheet(QStringLiteral(
        "#fitSummary { background: #F4F6F7; border: 1px solid #D5D8DC; border-radius: 4px;"
        " padding: 6px; }"));
    QFont fitFont = fitSummary_->font();
    fitFont.setPointSizeF(fitFont.pointSizeF() + 1);
    fitSummary_->setFont(fitFont);
    // Two lines whatever the text, so that a fit never reflows the plot.
    fitSummary_->setMinimumHeight(QFontMetrics(fitFont).lineSpacing() * 2 + 16);
    plotLayout->addWidget(fitSummary_);

    messages_ = new QListWidget(right);
    messages_->setObjectName(QStringLiteral("messageArea"));
    messages_->setWordWrap(true);
    messages_->setUniformItemSizes(false);
    right->addWidget(plotBox);
    right->addWidget(messages_);
    right->setStretchFactor(0, 5);
    right->setStretchFactor(1, 1);

    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    // Wide enough for every column of the table in millimetres.
    splitter->setSizes({580, 700});
    setCentralWidget(central);

    // Six fields in two rows of three, each as wide as its text: the window
    // can be made no narrower than they need, and that is about half of
    // what one row would need.
    auto* fields = new QWidget(this);
    fields->setObjectName(QStringLiteral("statusFields"));
    auto* grid = new QGridLayout(fields);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(0);
    int place = 0;
    // Places the fields row by row: the third gets place 2, so row 0 and column 2, and the fourth
    // gets place 3, so row 1 and column 0. The order of the calls below is thus the order on the
    // screen.
    auto statusField = [&](const char* name) {
        auto* label = new QLabel(fields);
        label->setObjectName(QLatin1String(name));
        label->setTextFormat(Qt::RichText);
        label->setContentsMargins(6, 0, 6, 0);
        grid->addWidget(label, place / 3, place % 3);
        ++place;
        return label;
    };
    statusDriver_ = statusField("statusDriver");
    statusArm_ = statusField("statusArm");
    statusCompensation_ = statusField("statusCompensation");
    statusUnits_ = statusField("statusUnits");
    statusCommand_ = statusField("statusCommand");
    statusArmNumber_ = statusField("statusArmNumber");
    statusBar()->addPermanentWidget(fields);
    resize(1280, 820);
}

// Builds each action once and then hands the same object to menu and tool bar, so that enabling or
// checking it in RefreshStatus changes both places together.
void OperatorWindow::BuildActions() {
    auto action = [this](const char* name, const QString& text, auto slot) {
        auto* a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    startAction_ =
        action("actionStart", QStringLiteral("&Start driver"), [this] { StartDriver(); });
    stopAction_ = action("actionStop", QStringLiteral("S&top driver"), [this] { StopDriver(); });
    setupAction_ =
        action("actionSetup", QStringLiteral("Set&up\u2026"), [this] { RunSetupSheet(); });
    // Being checkable, this action flips its own mark on a click, before ToggleTerminal has
    // decided anything. ToggleTerminal and ShowTerminal therefore set the mark again themselves.
    // Setting it by code doesn't emit triggered, so this cannot loop.
    terminalAction_ = new QAction(QStringLiteral("Terminal &window"), this);
    terminalAction_->setObjectName(QStringLiteral("actionTerminal"));
    terminalAction_->setCheckable(true);
    connect(terminalAction_, &QAction::triggered, this, [this] { ToggleTerminal(); });
    hitAction_ =
        action("actionAskForHit", QStringLiteral("Ask for a &hit"), [this] { AskForHit(); });
    cancelAction_ = action("actionCancelCommand", QStringLiteral("&Cancel command"),
                           [this] { CancelCommand(); });
    deleteAction_ = action("actionDeleteHits", QStringLiteral("&Delete hits"),
                           [this] { DeleteSelectedHits(); });
    deleteAction_->setShortcut(QKeySequence::Delete);
    clearAction_ =
        action("actionClearHits", QStringLiteral("C&lear hits\u2026"), [this] { AskToClear(); });
    auto* undo =
        action("actionUndoHit", QStringLiteral("&Undo last hit"), [this] { UndoLastHit(); });
    undo->setShortcut(QKeySequence::Undo);
    auto* refitFeature = action("actionRefitFeature", QStringLiteral("&Fit again"),
                                [this] { features_->RefitSelected(); });
    auto* deleteFeature = action("actionDeleteFeature", QStringLiteral("&Delete feature"),
                                 [this] { features_->DeleteSelected(); });
    auto* exportQif =
        action("actionExportQif", QStringLiteral("Export features as &QIF\u2026"), [this] {
            // An empty name means the operator cancelled the file dialog, and then nothing is
            // written or reported.
            const QString file = QFileDialog::getSaveFileName(
                this, QStringLiteral("Export features as QIF"), QStringLiteral("features.qif"),
                QStringLiteral("QIF documents (*.qif *.xml)"));
            if (!file.isEmpty()) ExportQif(file);
        });
    auto* exportCsv =
        action("actionExportCsv", QStringLiteral("Export hits as &CSV\u2026"), [this] {
            const QString file = QFileDialog::getSaveFileName(
                this, QStringLiteral("Export hits as CSV"), QStringLiteral("hits.csv"),
                QStringLiteral("CSV files (*.csv)"));
            if (!file.isEmpty()) ExportCsv(file);
        });
    auto* fitSphere =
        action("actionFitSphere", QStringLiteral("Fit &sphere"), [this] { FitSphere(); });
    auto* fitPlane = action("actionFitPlane", QStringLiteral("Fit &plane"), [this] { FitPlane(); });
    auto* device =
        action("actionDevice", QStringLiteral("&Device\u2026"), [this] { EditDevice(); });
    auto* tips = action("actionTips", QStringLiteral("&Tips\u2026"), [this] { EditTips(); });
    auto* quit = action("actionQuit", QStringLiteral("&Quit"), [this] { close(); });
    quit->setShortcut(QKeySequence::Quit);

    // An action group is exclusive by default, so checking one unit unchecks the other; code that
    // restores a unit has to check only the right one.
    auto* unitGroup = new QActionGroup(this);
    mmAction_ = unitGroup->addAction(QStringLiteral("&Millimetres"));
    inchAction_ = unitGroup->addAction(QStringLiteral("&Inches"));
    mmAction_->setObjectName(QStringLiteral("actionMillimetres"));
    inchAction_->setObjectName(QStringLiteral("actionInches"));
    mmAction_->setCheckable(true);
    inchAction_->setCheckable(true);
    // Connected to triggered and not to toggled: ChangeUnits checks these actions itself, and with
    // toggled that would call it again.
    connect(mmAction_, &QAction::triggered, this, [this] { ChangeUnits(Units::kMillimetres); });
    connect(inchAction_, &QAction::triggered, this, [this] { ChangeUnits(Units::kInches); });

    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu->addAction(exportQif);
    fileMenu->addAction(exportCsv);
    QMenu* driverMenu = menuBar()->addMenu(QStringLiteral("&Driver"));
    driverMenu->addAction(startAction_);
    driverMenu->addAction(stopAction_);
    driverMenu->addSeparator();
    driverMenu->addAction(setupAction_);
    driverMenu->addAction(terminalAction_);
    driverMenu->addSeparator();
    driverMenu->addAction(quit);
    QMenu* hostMenu = menuBar()->addMenu(QStringLiteral("&Host"));
    QMenu* unitsMenu = hostMenu->addMenu(QStringLiteral("&Units"));
    unitsMenu->addAction(mmAction_);
    unitsMenu->addAction(inchAction_);
    hostMenu->addAction(device);
    hostMenu->addAction(tips);
    QMenu* hitsMenu = menuBar()->addMenu(QStringLiteral("H&its"));
    hitsMenu->addAction(hitAction_);
    hitsMenu->addAction(cancelAction_);
    hitsMenu->addSeparator();
    hitsMenu->addAction(undo);
    hitsMenu->addAction(deleteAction_);
    hitsMenu->addAction(clearAction_);
    hitsMenu->addSeparator();
    hitsMenu->addAction(fitSphere);
    hitsMenu->addAction(fitPlane);
    QMenu* featuresMenu = menuBar()->addMenu(QStringLiteral("F&eatures"));
    QMenu* newFeature = featuresMenu->addMenu(QStringLiteral("&New"));
    // These are the panel's own actions. The tool bar below adds the same objects, so their state
    // is kept in one place, the panel.
    for (QAction* kind : features_->KindActions()) newFeature->addAction(kind);
    featuresMenu->addAction(refitFeature);
    featuresMenu->addAction(deleteFeature);
    QToolBar* featureTools = addToolBar(QStringLiteral("Features"));
    featureTools->setObjectName(QStringLiteral("featureToolBar"));
    featureTools->setMovable(false);
    featureTools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (QAction* kind : features_->KindActions()) featureTools->addAction(kind);

    QToolBar* tools = addToolBar(QStringLiteral("Driver"));
    tools->setObjectName(QStringLiteral("toolBar"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->addAction(startAction_);
    tools->addAction(stopAction_);
    tools->addSeparator();
    tools->addAction(setupAction_);
    tools->addAction(terminalAction_);
    tools->addSeparator();
    tools->addWidget(new QLabel(QStringLiteral(" Units "), tools));
    unitsBox_ = new QComboBox(tools);
    unitsBox_->setObjectName(QStringLiteral("unitsBox"));
    unitsBox_->addItem(QStringLiteral("mm"));
    unitsBox_->addItem(QStringLiteral("inch"));
    unitsBox_->setCurrentIndex(preferences_.units == "inch" ? 1 : 0);
    // The activated signal comes from a choice by the operator and not from setCurrentIndex, so
    // ChangeUnits can correct the box without calling itself. The tip box below relies on the same
    // thing.
    connect(unitsBox_, &QComboBox::activated, this,
            [this](int index) { ChangeUnits(index == 1 ? Units::kInches : Units::kMillimetres); });
    tools->addWidget(unitsBox_);
    tools->addWidget(new QLabel(QStringLiteral("  Tip "), tools));
    tipBox_ = new QComboBox(tools);
    tipBox_->setObjectName(QStringLiteral("tipBox"));
    tipBox_->setMinimumContentsLength(8);
    connect(tipBox_, &QComboBox::activated, this,
            [this](int index) { SelectTip(tipBox_->itemText(index).toStdWString()); });
    tools->addWidget(tipBox_);
    tools->addSeparator();
    tools->addAction(hitAction_);
    tools->addAction(cancelAction_);
    (preferences_.units == "inch" ? inchAction_ : mmAction_)->setChecked(true);
    for (const TipPreference& tip : preferences_.tips) {
        tipBox_->addItem(QString::fromStdWString(tip.name));
    }
    // The box can't be edited, so a stored active tip that is not in the list leaves the selection
    // as it was instead of showing a name that doesn't exist.
    tipBox_->setCurrentText(QString::fromStdWString(preferences_.activeTip));
}

// --- Events -------------------------------------------------------------------

void OperatorWindow::Listen(const JournalEvent& event) {
    if (!WantedByWindow(event.kind)) return;
    // Read now and not in Drain, since the units in force at the event are the ones its numbers
    // are in.
    const double scale = UnitScale();
    std::lock_guard lock(inbox_->mutex);
    inbox_->events.emplace_back(event, scale);
    if (inbox_->posted) return;
    inbox_->posted = true;
    // One hand-over a refresh, however many events come meanwhile: the
    // refresh takes them all. Posted while the window certainly exists: the
    // destructor removes this listener, which waits for this call, before
    // the window goes.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Runs on the window's thread, as a QTimer must be started from the thread it lives
            // in. A running timer is left alone; starting it again would put the refresh off.
            if (!refreshTimer_->isActive()) refreshTimer_->start();
        },
        Qt::QueuedConnection);
}

// Moves the waiting events into the model and notes what changed, but draws nothing. Commands use
// it to bring the model up to date before they record their own step; ProcessJournal then does the
// drawing. It must run on the window's thread.
void OperatorWindow::Drain() {
    std::vector<std::pair<JournalEvent, double>> taken;
    {
        std::lock_guard lock(inbox_->mutex);
        // The swap keeps the lock short: the events are applied after it is released, so a thread
        // that raises an event doesn't wait for the model or for the feature panel.
        taken.swap(inbox_->events);
        inbox_->posted = false;
    }
    for (const auto& [event, scale] : taken) {
        // The number of hits is compared around each event, not around the whole batch, because
        // HitTaken looks at the last hit only. Three hits in one batch give three calls, and none
        // is missed by the feature being measured.
        const std::size_t before = model_.Hits().size();
        pendingChanges_ |= model_.Apply(event, scale);
        if (model_.Hits().size() > before) HitTaken();
    }
}

// Follows up a hit just added to the model: it offers the hit to the feature being measured, then
// signals it by tone and colour. The hit must still be the last one in the model.
void OperatorWindow::HitTaken() {
    const OperatorHit& hit = model_.Hits().back();
    measure::Hit taken;
    taken.centre = measure::Vector3(hit.point.x, hit.point.y, hit.point.z);
    const measure::Vector3 approach(hit.direction.x, hit.direction.y, hit.direction.z);
    // A direction that is not one is no approach: the fit says it needs one.
    if (std::isfinite(approach.norm()) && approach.norm() > 1e-9)
        taken.approach = approach.normalized();
    // The numbers of the hits the panel took are kept in order. UndoLastHit compares the last of
    // them with the table's last number to learn where the latest hit went.
    if (features_->TakeHit(taken)) featureHits_.push_back(hit.number);
    Beep(kHitBeepHz, kHitBeepMs);
    readoutPanel_->setProperty("flash", true);
    readoutPanel_->style()->unpolish(readoutPanel_);
    readoutPanel_->style()->polish(readoutPanel_);
    // Starting a running timer begins its interval again, so hits in quick succession keep the
    // panel lit until one interval after the last.
    flashTimer_->start();
}

bool OperatorWindow::ReadoutFlashing() const {
    return readoutPanel_->property("flash").toBool();
}

// The one place where the model and the screen are brought level. The timer calls it, and so do
// commands that can't wait for the timer.
void OperatorWindow::ProcessJournal() {
    Drain();
    // The timer can stop here because its work has just been done. An event that came in after
    // Drain has queued its own hand-over, which runs later on this thread and starts the timer
    // again.
    refreshTimer_->stop();
    const unsigned changes = pendingChanges_;
    // Cleared before drawing, so a change noted while the widgets are being updated is kept for
    // the next refresh and not lost.
    pendingChanges_ = 0;
    Refresh(changes);
}

// Draws the parts named in the bits. The order matters twice: RefreshFit writes into rows that
// RefreshHits has made, and RefreshMessages sets connectingShown_, which RefreshStatus may clear
// in the same pass.
void OperatorWindow::Refresh(unsigned changes) {
    if ((changes & OperatorModel::kReadoutChanged) != 0) RefreshReadout();
    if ((changes & OperatorModel::kHitsChanged) != 0) {
        RefreshHits();
        RefreshFit();
    }
    if ((changes & OperatorModel::kMessagesChanged) != 0) RefreshMessages();
    if ((changes & OperatorModel::kStatusChanged) != 0) RefreshStatus();
    if ((changes & OperatorModel::kHitsChanged) != 0) {
        plot_->update();
    } else if ((changes & OperatorModel::kReadoutChanged) != 0 && !plotTimer_->isActive()) {
        // A readout alone redraws the plot at the timer's pace. The timer is not started again
        // while it runs, since a steady stream of readouts would otherwise keep pushing the redraw
        // ahead.
        plotTimer_->start();
    }
}

void OperatorWindow::RefreshReadout() {
    const QString unit = UnitScale() == 1.0 ? QStringLiteral("in") : QStringLiteral("mm");
    // The model holds millimetres, and the factor turns them into the display unit. In inches the
    // scale is 1.0, so 50.8 mm shows as 50.8 / 25.4 = 2.0000. Directions have no unit and are not
    // multiplied.
    const double factor = DisplayFactor();
    const CPoint3 p = model_.Readout();
    const double values[3] = {p.x, p.y, p.z};
    for (int axis = 0; axis < 3; ++axis) {
        const QString text = model_.HasReadout() ? Fixed(values[axis] * factor, Decimals())
                                                 : QStringLiteral("\u2014");
        // Only a changed text costs a relayout.
        if (readout_[axis]->text() != text) readout_[axis]->setText(text);
        if (readoutUnit_[axis]->text() != unit) readoutUnit_[axis]->setText(unit);
    }
    const CPoint3 d = model_.Direction();
    const QString direction =
        model_.HasDirection()
            ? QStringLiteral("I %1   J %2   K %3").arg(Fixed(d.x, 4), Fixed(d.y, 4), Fixed(d.z, 4))
            : QStringLiteral("I \u2014   J \u2014   K \u2014");
    if (direction_->text() != direction) direction_->setText(direction);
}

void OperatorWindow::RefreshHits() {
    const auto& hits = model_.Hits();
    // The row count tells how many hits are drawn already. With 5 rows and 7 hits, and the fifth
    // number unchanged, only rows 5 and 6 are filled. If hit 3 was deleted and hit 6 added since,
    // there are again 5 hits, but the fifth is now number 6 and not 5, so the table is rebuilt.
    int rows = hitTable_->rowCount();
    // Hits come at the end; anything else (a delete, a clear, other units)
    // rebuilds the table.
    const bool appended =
        rows <= static_cast<int>(hits.size()) &&
        (rows == 0 ||
         (hitTable_->item(rows - 1, kNumber) != nullptr &&
          hitTable_->item(rows - 1, kNumber)->data(Qt::UserRole).toInt() == hits[rows - 1].number));
    // A change of units leaves the hit numbers as they are, so the comparison above can't notice
    // it. ChangeUnits empties the table itself for that reason.
    if (!appended) {
        hitTable_->setRowCount(0);
        rows = 0;
    }
    const double factor = DisplayFactor();
    const int decimals = Decimals();
    hitTable_->setRowCount(static_cast<int>(hits.size()));
    for (int row = rows; row < static_cast<int>(hits.size()); ++row) {
        const OperatorHit& hit = hits[row];
        auto cell = [&](int column, const QString& text) {
            auto* item = new QTableWidgetItem(text);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            hitTable_->setItem(row, column, item);
            return item;
        };
        // The number is kept as data beside its text, so the comparison on the next refresh reads
        // an int and doesn't depend on how the cell is written.
        cell(kNumber, QString::number(hit.number))->setData(Qt::UserRole, hit.number);
        cell(kX, Fixed(hit.point.x * factor, decimals));
        cell(kY, Fixed(hit.point.y * factor, decimals));
        cell(kZ, Fixed(hit.point.z * factor, decimals));
        cell(kI, Fixed(hit.direction.x, 4));
        cell(kJ, Fixed(hit.direction.y, 4));
        cell(kK, Fixed(hit.direction.z, 4));
        // The cell is made empty but it must be made: RefreshFit skips rows that have no item in
        // this column.
        cell(kResidual, QString());
        cell(kTime, TimeText(hit.time));
    }
    // Scrolls when rows were written, also after a rebuild, so that the latest hit is in view.
    if (rows < static_cast<int>(hits.size())) hitTable_->scrollToBottom();
}

// Writes the fit's residuals into the table and its result into the summary. It works from the
// stored fit and calculates no new one, so it can also run after a change of units.
void OperatorWindow::RefreshFit() {
    const FittedFeature& fit = model_.Fit();
    const double factor = DisplayFactor();
    const int decimals = Decimals();
    const QString unit = UnitScale() == 1.0 ? QStringLiteral("in") : QStringLiteral("mm");
    for (int row = 0; row < hitTable_->rowCount(); ++row) {
        QTableWidgetItem* item = hitTable_->item(row, kResidual);
        if (item == nullptr) continue;
        // Residuals are matched to hits by position, which holds because the rows stand in the
        // order of the model's hits. Rows past the end of the list, or all rows when there is no
        // good fit, get an empty text that wipes an older value.
        const bool has = fit.ok() && row < static_cast<int>(fit.residuals.size());
        // Residuals and the RMS get one decimal more than coordinates, as they are usually far
        // smaller: 0.0004 mm would read 0.000 otherwise.
        item->setText(has ? Fixed(fit.residuals[row] * factor, decimals + 1) : QString());
    }
    const int count = static_cast<int>(model_.Hits().size());
    QString text;
    if (fit.kind == FittedFeature::kNone) {
        text = QStringLiteral(
                   "<b>No fit.</b> %1 hit%2 in the table; fit a sphere (4 or more) "
                   "or a plane (3 or more).")
                   .arg(count)
                   .arg(count == 1 ? "" : "s");
    } else if (!fit.ok()) {
        // The summary is rich text, so the error is escaped before it goes in.
        text = QStringLiteral("<span style='color:#C0392B'><b>%1 fit failed:</b> %2</span>")
                   .arg(fit.kind == FittedFeature::kSphere ? "Sphere" : "Plane",
                        QString::fromStdString(fit.error()).toHtmlEscaped());
    } else if (fit.kind == FittedFeature::kSphere) {
        const SphereFit& s = fit.sphere;
        // The first arg fills %1 and the second call fills the rest from %2 upwards in one pass.
        // The values must therefore stand in the order of the place numbers, with the unit last.
        text = QStringLiteral(
                   "<b>Sphere</b> from %1 hits &nbsp; centre <b>%2 &nbsp;%3 &nbsp;%4</b> &nbsp; "
                   "radius <b>%5</b> &nbsp; diameter %6<br>RMS %7 %8")
                   .arg(s.count)
                   .arg(Fixed(s.centre.x * factor, decimals), Fixed(s.centre.y * factor, decimals),
                        Fixed(s.centre.z * factor, decimals), Fixed(s.radius * factor, decimals),
                        Fixed(2 * s.radius * factor, decimals), Fixed(s.rms * factor, decimals + 1),
                        unit);
    } else {
        const PlaneFit& p = fit.plane;
        text = QStringLiteral(
                   "<b>Plane</b> from %1 hits &nbsp; point <b>%2 &nbsp;%3 &nbsp;%4</b> &nbsp; "
                   "normal <b>%5 &nbsp;%6 &nbsp;%7</b><br>RMS %8 %9")
                   .arg(p.count)
                   .arg(Fixed(p.point.x * factor, decimals), Fixed(p.point.y * factor, decimals),
                        Fixed(p.point.z * factor, decimals), Fixed(p.normal.x, 6),
                        Fixed(p.normal.y, 6), Fixed(p.normal.z, 6),
                        Fixed(p.rms * factor, decimals + 1), unit);
    }
    // A fit handed over by a script arrives without residuals, so this part is then left off.
    if (fit.ok() && !fit.residuals.empty()) {
        double worst = 0;
        for (double r : fit.residuals) worst = std::max(worst, std::fabs(r));
        text += QStringLiteral(" &nbsp; largest residual %1 %2")
                    .arg(Fixed(worst * factor, decimals + 1), unit);
    }
    fitSummary_->setText(text);
}

void OperatorWindow::RefreshMessages() {
    const auto& messages = model_.Messages();
    const std::uint64_t total = model_.MessageTotal();
    // The total goes on counting, while the list may have dropped old messages. With 120 shown and
    // a total of 123, the last 3 entries are added; if more came than the list still holds,
    // whatever it holds is added.
    const std::uint64_t fresh = std::min<std::uint64_t>(total - shownMessages_, messages.size());
    for (std::size_t i = messages.size() - fresh; i < messages.size(); ++i) {
        const OperatorMessage& m = messages[i];
        const char* kind = m.kind == EventKind::kError        ? "Error"
                           : m.kind == EventKind::kMessageBox ? "Box"
                                                              : "Message";
        auto* item =
            new QListWidgetItem(QStringLiteral("%1  %2 %3   %4")
                                    .arg(TimeText(m.time), QLatin1String(kind),
                                         m.id < 0 ? QStringLiteral("-") : QString::number(m.id),
                                         QString::fromStdWString(m.text)));
        if (m.kind == EventKind::kError) item->setForeground(QColor(0xC0, 0x39, 0x2B));
        if (m.kind == EventKind::kMessageBox) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
        messages_->addItem(item);
    }
    // The widget is cut to the same limit as the model, oldest first. takeItem hands the item over
    // to the caller, so it has to be deleted here.
    while (messages_->count() > static_cast<int>(OperatorModel::kMessageLimit)) {
        delete messages_->takeItem(0);
    }
    shownMessages_ = total;
    if (fresh > 0) {
        messages_->scrollToBottom();
        const OperatorMessage& last = messages.back();
        statusBar()->showMessage(QString::fromStdWString(last.text), 10000);
        // Remembers whether the line now in the status bar is the "connecting" one, so that
        // RefreshStatus takes away that line only and leaves any later message to its ten seconds.
        connectingShown_ = last.kind == EventKind::kMessage && last.id == IDS_KOVRA_INITIALIZING;
    }
}

// Sets the status fields and, from the same facts, which commands can be used. It reads the model,
// the registry and the preferences afresh each time, so it may be called whenever one of them has
// changed.
void OperatorWindow::RefreshStatus() {
    const bool running = model_.DriverRunning();
    // Running takes precedence: if the model still holds both marks, the lamp is green and not
    // orange.
    const bool starting = model_.DriverStarting() && !running;
    statusDriver_->setText(running    ? Lamp("#27AE60", QStringLiteral("Driver running"))
                           : starting ? Lamp("#F39C12", QStringLiteral("Driver starting"))
                                      : Lamp("#95A5A6", QStringLiteral("Driver stopped")));
    switch (model_.Arm()) {
        case ArmState::kNotStarted:
            statusArm_->setText(Lamp("#95A5A6", QStringLiteral("Arm: not started")));
            break;
        case ArmState::kConnecting:
            statusArm_->setText(Lamp("#F39C12", QStringLiteral("Arm: connecting")));
            break;
        case ArmState::kConnected:
            statusArm_->setText(Lamp("#27AE60", QStringLiteral("Arm connected")));
            break;
        case ArmState::kNotConnected:
            statusArm_->setText(Lamp("#C0392B", QStringLiteral("Arm NOT connected")));
            break;
    }
    // "Connecting ..." is over once the arm's state is known.
    if (connectingShown_ && model_.Arm() != ArmState::kConnecting) {
        statusBar()->clearMessage();
        connectingShown_ = false;
    }
    // Read from the registry on each call because the setup sheet may have changed it. A missing
    // entry counts as "0" and shows as "none". Text that is no number shows as "unknown", with the
    // text itself in brackets.
    const std::wstring methodText = GetRegString(kKovraSection, L"VolCompMethod", L"0");
    bool numeric = false;
    const int method = QString::fromStdWString(methodText).trimmed().toInt(&numeric);
    const QString name = QStringLiteral("Compensation: %1 (method %2)")
                             .arg(numeric ? MethodName(method) : QStringLiteral("unknown"),
                                  QString::fromStdWString(methodText));
    switch (model_.Compensation()) {
        case CompensationState::kUnknown:
            statusCompensation_->setText(
                Lamp("#95A5A6", name + QStringLiteral(": not loaded yet")));
            break;
        case CompensationState::kLoaded:
            statusCompensation_->setText(Lamp("#27AE60", name + QStringLiteral(" loaded")));
            break;
        case CompensationState::kFailed:
            statusCompensation_->setText(Lamp("#C0392B", name + QStringLiteral(" FAILED")));
            break;
        case CompensationState::kUnloaded:
            statusCompensation_->setText(
                Lamp("#95A5A6", name + QStringLiteral(": unloaded, driver stopped")));
            break;
    }
    statusUnits_->setText(UnitScale() == 1.0 ? QStringLiteral("Units: inch")
                                             : QStringLiteral("Units: mm"));
    statusCommand_->setText(
        model_.PendingCommand().empty()
            ? QStringLiteral("Driver waits for: nothing")
            : Lamp("#2E86C1", QStringLiteral("Driver waits for: ") +
                                  QString::fromStdWString(model_.PendingCommand())));
    const std::wstring device = preferences_.device;
    statusArmNumber_->setText(
        QStringLiteral("Arm %1 \u00B7 %2")
            .arg(ArmOfDevice(device))
            .arg(device.empty() ? QStringLiteral("no device")
                                : QStringLiteral("device ") + QString::fromStdWString(device)));

    for (QLabel* field : {statusDriver_, statusArm_, statusCompensation_, statusUnits_,
                          statusCommand_, statusArmNumber_}) {
        // Each field is made at least as wide as the text it has just been given, so a narrow
        // window can't cut it off. The width follows the current text, which is why it is set
        // again after each change.
        field->setMinimumWidth(field->sizeHint().width());
    }

    startAction_->setEnabled(!running && !starting);
    stopAction_->setEnabled(running);
    const bool unitsFixed = UnitsFixed();
    const QString unitsTip = unitsFixed
                                 ? QStringLiteral("The units are fixed while the driver runs")
                                 : QStringLiteral("The part program's units");
    for (QWidget* control : {static_cast<QWidget*>(unitsBox_)}) {
        control->setEnabled(!unitsFixed);
        control->setToolTip(unitsTip);
    }
    // The menu entries are locked together with the box. Either one could otherwise change the
    // units in the middle of a run.
    mmAction_->setEnabled(!unitsFixed);
    inchAction_->setEnabled(!unitsFixed);
    hitAction_->setEnabled(running);
    cancelAction_->setEnabled(!model_.PendingCommand().empty());
    terminalAction_->setChecked(debug.windowState.load() == 1);
}

// --- Commands -------------------------------------------------------------------

void OperatorWindow::StartDriver() {
    if (model_.DriverRunning() || model_.DriverStarting() || !driver_.Loaded()) return;
    // The start may put up a box and wait for the operator: it says so.
    model_.DriverStarting(true);
    pendingChanges_ |= OperatorModel::kStatusChanged;
    // Without this the status would go on saying "stopped" for as long as initialize takes, since
    // the call doesn't return to the event loop.
    ProcessJournal();
    const int result = driver_.Exports().initialize();
    // The events raised during the start are applied before its result, so the result has the last
    // word on the driver's state.
    Drain();
    model_.DriverStarted(result);
    pendingChanges_ |= OperatorModel::kStatusChanged;
    ProcessJournal();
}

// The driver is closed first, and what it reported while closing is applied before the model is
// told that it has stopped. In the other order, an event from the closing could overwrite the
// stopped state.
void OperatorWindow::StopDriver() {
    if (!driver_.Loaded()) return;
    driver_.Close();
    Drain();
    model_.DriverStopped();
    pendingChanges_ |= OperatorModel::kStatusChanged;
    ProcessJournal();
}

void OperatorWindow::RunSetupSheet() {
    if (!driver_.Loaded()) return;
    driver_.Exports().cmm_setup_dialog(global_main_winapp);
    // The sheet may have changed the compensation method.
    pendingChanges_ |= OperatorModel::kStatusChanged;
    ProcessJournal();
}

// The check mark is set from the terminal's own state and not from the argument, so it stays right
// if the window could not be shown or hidden.
void OperatorWindow::ShowTerminal(bool shown) {
    if (shown) {
        const std::wstring title = GetRegString(L"USER_KOVRA", L"DebugTitle", L"Interface");
        debug.ShowTerminal(title.c_str(), FALSE, nullptr, 0);
    } else {
        debug.HideTerminal();
    }
    terminalAction_->setChecked(debug.windowState.load() == 1);
}

// Starting counts as well, because the driver may already have taken the scale while it waits in a
// box. ScriptFitted relies on this: its conversion holds only if the units have not changed since
// the hits.
bool OperatorWindow::UnitsFixed() const {
    return model_.DriverRunning() || model_.DriverStarting();
}

void OperatorWindow::ChangeUnits(Units units) {
    // The operator's click has already moved the box or the check mark, so a refusal has to put
    // them back; returning alone would leave them showing units that don't apply.
    if (UnitsFixed()) {
        // The controls go back to the units in force.
        RefreshStatus();
        unitsBox_->setCurrentIndex(UnitScale() == 1.0 ? 1 : 0);
        (UnitScale() == 1.0 ? inchAction_ : mmAction_)->setChecked(true);
        return;
    }
    // Events already queued were measured in the old units.
    Drain();
    // Must come before the calls below, since DisplayFactor and Decimals read the host's scale and
    // would otherwise still give the old units.
    SetUnits(units);
    preferences_.units = units == Units::kInches ? "inch" : "mm";
    unitsBox_->setCurrentIndex(units == Units::kInches ? 1 : 0);
    (units == Units::kInches ? inchAction_ : mmAction_)->setChecked(true);
    plot_->SetUnits(DisplayFactor(),
                    units == Units::kInches ? QStringLiteral("in") : QStringLiteral("mm"));
    features_->SetUnits(DisplayFactor(), Decimals(),
                        units == Units::kInches ? QStringLiteral("in") : QStringLiteral("mm"));
    hitTable_->setRowCount(0);  // every value changes
    SavePreferencesNow();
    // The hits themselves stay in millimetres in the model. All bits are set because each number
    // and unit on the screen has to be written again with the new factor.
    pendingChanges_ |= ~0u;
    ProcessJournal();
}

// One click has three outcomes: a hidden terminal is shown, one in front is hidden, and one that
// is shown but covered or minimised is brought forward.
void OperatorWindow::ToggleTerminal() {
    QWidget* terminal = debug.Widget();
    const bool shown = debug.windowState.load() == 1 && terminal != nullptr;
    if (shown && !TerminalInFront()) {
        if (terminal->isMinimized())
            terminal->setWindowState(terminal->windowState() & ~Qt::WindowMinimized);
        terminal->raise();
        terminal->activateWindow();
        // The click has just unchecked the action, though the terminal stays open, so the mark is
        // put back.
        terminalAction_->setChecked(true);
        return;
    }
    ShowTerminal(!shown);
}

// Decides whether the operator can see the terminal, so that ToggleTerminal hides it only then.
// When the terminal last had the focus and the toggle is clicked, this window has the focus by the
// time of the question. A toggle 150 ms after that still counts the terminal as in front; after 2
// s only its position decides.
bool OperatorWindow::TerminalInFront() const {
    QWidget* terminal = debug.Widget();
    if (terminal == nullptr || !terminal->isVisible() || terminal->isMinimized()) return false;
    QWindow* terminalWindow = terminal->windowHandle();
    QWindow* focus = QGuiApplication::focusWindow();
    if (focus == terminalWindow) return true;
    // Brought forward by the click on the toggle, from the terminal.
    if (focus == windowHandle() && focusBefore_ == terminalWindow &&
        std::chrono::steady_clock::now() - focusedAt_ < kClickActivation) {
        return true;
    }
    // Beside this window it is in full view.
    return !terminal->frameGeometry().intersects(frameGeometry());
}

// Keeps what TerminalInFront needs: which other window had the focus last, and when this one got
// it. A null window means that no window of the application has the focus, and it leaves both
// values alone.
void OperatorWindow::FocusChanged(QWindow* now) {
    if (now == nullptr || now != windowHandle()) {
        if (now != nullptr) focusBefore_ = now;
        return;
    }
    focusedAt_ = std::chrono::steady_clock::now();
}

void OperatorWindow::ChangeDevice(const std::wstring& name) {
    SetDevice(name);
    preferences_.device = name;
    SavePreferencesNow();
    // Called directly because nothing in the model has changed; only the field with arm and device
    // depends on this preference.
    RefreshStatus();
}

void OperatorWindow::SelectTip(const std::wstring& name) {
    // A name the host doesn't know changes nothing, so the active tip stays one that AskForHit can
    // find.
    if (FindTip(name) == nullptr) return;
    preferences_.activeTip = name;
    tipBox_->setCurrentText(QString::fromStdWString(name));
    SavePreferencesNow();
}

// Sends the request and returns; the hit itself comes later as an event through Listen. The status
// line shows what the driver waits for from the moment the command is recorded.
void OperatorWindow::AskForHit() {
    if (!model_.DriverRunning()) return;
    CQMXinterface* callBack = FindCallBack(kCallBack);
    CQMXtip_data* tip = FindTip(preferences_.activeTip);
    // The active tip comes from the preferences and may name one that isn't defined, so the
    // default tip stands in.
    if (tip == nullptr) tip = FindTip(kDefaultTip);
    // No nominal approach: the operator guides the arm.
    double approach[3] = {};
    double direction[3] = {};
    driver_.Exports().manual_hit(callBack, approach, direction, tip);
    model_.CommandSent(L"a hit", kCallBack);
    pendingChanges_ |= OperatorModel::kStatusChanged;
    ProcessJournal();
}

void OperatorWindow::CancelCommand() {
    if (!driver_.Loaded()) return;
    driver_.Exports().stop_probe();
    // Clears the pending command in the model, which empties the status field and greys out the
    // cancel action again.
    model_.CommandEnded();
    pendingChanges_ |= OperatorModel::kStatusChanged;
    ProcessJournal();
}

void OperatorWindow::FitSphere() {
    // Hits may still be waiting for the refresh timer. They are taken in first, so that the fit
    // includes each hit made before the click.
    ProcessJournal();
    model_.FitSphereToHits();
    RefreshFit();
    plot_->update();
}

void OperatorWindow::FitPlane() {
    ProcessJournal();
    model_.FitPlaneToHits();
    RefreshFit();
    plot_->update();
}

// Removes hits from the table's list only and leaves the features as they are. A row number can be
// used as an index into the model because the table isn't sorted. The fit is then drawn from what
// the model holds after the deletion.
void OperatorWindow::DeleteSelectedHits() {
    std::vector<int> rows;
    for (const QModelIndex& index : hitTable_->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    if (rows.empty()) return;
    model_.DeleteHits(rows);
    hitTable_->setRowCount(0);
    RefreshHits();
    RefreshFit();
    plot_->update();
}

void OperatorWindow::AskToClear() {
    if (model_.Hits().empty() && features_->Book().Size() == 0) return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Clear"),
                    QStringLiteral("Clear every hit and every feature (%1 features)?")
                        .arg(features_->Book().Size()),
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("clearQuestion"));
    // The mark lets RequestStop cancel this question by itself when the window has to go.
    box.setProperty(kHostDialog, true);
    // Pressing Enter without reading thus keeps the hits.
    box.setDefaultButton(QMessageBox::Cancel);
    if (box.exec() == QMessageBox::Yes) ClearHits();
}

void OperatorWindow::UndoLastHit() {
    ProcessJournal();
    // The latest of the table's last hit and the features' last hit: one of
    // them may have been deleted on its own.
    const int table = model_.Hits().empty() ? 0 : model_.Hits().back().number;
    const int feature = featureHits_.empty() ? 0 : featureHits_.back();
    if (table == 0 && feature == 0) return;
    if (feature >= table && feature != 0) {
        features_->UndoLastHit();
        // Has to go along with the panel's own undo, as this list mirrors the hits the panel took.
        featureHits_.pop_back();
    }
    if (table >= feature && table != 0) {
        model_.DeleteHits({static_cast<int>(model_.Hits().size()) - 1});
        hitTable_->setRowCount(0);
        RefreshHits();
        RefreshFit();
    }
    plot_->update();
}

double OperatorWindow::ProbeRadiusMm() const {
    for (const TipPreference& tip : preferences_.tips) {
        if (tip.name == preferences_.activeTip)
            return tip.radius * kMillimetresPerInch / UnitScale();
    }
    return 0.0;
}

bool OperatorWindow::ExportQif(const QString& file) {
    // Takes in waiting hits first, so that the file holds what has been measured up to now. The
    // CSV export does the same.
    ProcessJournal();
    QString error;
    const bool written = features_->ExportQif(file, error);
    ReportExport(written, QStringLiteral("features"), file, error);
    return written;
}

bool OperatorWindow::ExportCsv(const QString& file) {
    ProcessJournal();
    QString error;
    const bool written = features_->ExportCsv(file, error);
    ReportExport(written, QStringLiteral("hits"), file, error);
    return written;
}

void OperatorWindow::ReportExport(bool written, const QString& what, const QString& file,
                                  const QString& error) {
    statusBar()->showMessage(
        written ? QStringLiteral("The %1 were written to %2").arg(what, file)
                : QStringLiteral("The %1 could not be written to %2: %3").arg(what, file, error),
        10000);
}

void OperatorWindow::ClearHits() {
    model_.ClearHits();
    features_->Clear();
    // Emptied together with the panel; a number left here would make the next undo look for a hit
    // that no feature has.
    featureHits_.clear();
    hitTable_->setRowCount(0);
    RefreshHits();
    RefreshFit();
    plot_->update();
}

// Connects a running script to the window, so that commands, fits and features made by the script
// appear as if the operator had made them. The observers capture this window, and the destructor
// takes them out again.
void OperatorWindow::FollowScript(ScriptRunner& runner) {
    script_ = &runner;
    runner.ObserveDriverCalls([this](const ScriptCommand& command, std::optional<int> result) {
        DriverCommandRan(command, result);
    });
    runner.ObserveFits(
        [this](const SphereFit* sphere, const PlaneFit* plane) { ScriptFitted(sphere, plane); });
    // Every feature the script fits joins the list, in millimetres.
    runner.ObserveFeatures([this](const measure::MeasuredFeature& feature, double ball) {
        const double toMm = kMillimetresPerInch / UnitScale();
        measure::MeasuredFeature inMm = feature;
        // The copy is converted and the script's own feature stays unchanged. Centres are lengths
        // and so is the ball radius below; the approach is a direction and has no unit.
        for (measure::Hit& hit : inMm.hits) hit.centre *= toMm;
        features_->AddMeasured(inMm, ball * toMm);
    });
}

void OperatorWindow::ScriptFitted(const SphereFit* sphere, const PlaneFit* plane) {
    // The script's hits were in the units of the host now (they are fixed
    // while the driver runs).
    ProcessJournal();
    // The reverse of DisplayFactor: a script value of 2 in inches becomes 2 * 25.4 / 1.0 = 50.8
    // mm, which RefreshFit turns back into 2 for the screen.
    const double toMm = kMillimetresPerInch / UnitScale();
    FittedFeature fit;
    if (sphere != nullptr) {
        fit.kind = FittedFeature::kSphere;
        // The whole result is copied and then the lengths are overwritten, so count and the like
        // carry over. For a plane the normal stays as it is, since scaling would spoil its unit
        // length.
        fit.sphere = *sphere;
        fit.sphere.centre =
            CPoint3(sphere->centre.x * toMm, sphere->centre.y * toMm, sphere->centre.z * toMm);
        fit.sphere.radius *= toMm;
        fit.sphere.rms *= toMm;
    } else if (plane != nullptr) {
        fit.kind = FittedFeature::kPlane;
        fit.plane = *plane;
        fit.plane.point =
            CPoint3(plane->point.x * toMm, plane->point.y * toMm, plane->point.z * toMm);
        fit.plane.rms *= toMm;
    }
    model_.ShowFit(fit);
    RefreshFit();
    plot_->update();
}

void OperatorWindow::DriverCommandRan(const ScriptCommand& c, std::optional<int> ran) {
    // Without a result the command has not run yet. Only a start matters at that point, because it
    // can block; other commands are dealt with once their result is there.
    if (!ran) {
        // A start may put up a box and wait for the operator: it says so.
        if (c.verb != "initialize" || model_.DriverRunning()) return;
        model_.DriverStarting(true);
        pendingChanges_ |= OperatorModel::kStatusChanged;
        ProcessJournal();
        return;
    }
    const int result = *ran;
    // The name is widened character by character, which is right for plain ASCII names. The name
    // "none" means the command has no call-back, and the branches below then record no waiting
    // command for it.
    const std::string callBackName = c.names.empty() ? "cb1" : c.names[0];
    const std::wstring callBack(callBackName.begin(), callBackName.end());
    // Events that are already waiting are applied before the command is recorded. If none of the
    // branches fits, the changes from here stay in pendingChanges_ and are drawn by the next
    // refresh.
    Drain();
    if (c.verb == "initialize") {
        model_.DriverStarted(result);
    } else if (c.verb == "close") {
        model_.DriverStopped();
    } else if (callBackName != "none" && (c.verb == "manual_hit" || c.verb == "measure_point")) {
        model_.CommandSent(L"a hit", callBack);
    } else if (callBackName != "none" && c.verb == "read_position") {
        model_.CommandSent(L"a position", callBack);
    } else if (callBackName != "none" && c.verb == "begin_manual_scan") {
        model_.CommandSent(L"the end of a scan", callBack, true);
    } else if (c.verb == "stop_probe" || c.verb == "end_manual_scan") {
        model_.CommandEnded();
    } else {
        return;
    }
    pendingChanges_ |= OperatorModel::kStatusChanged;
    ProcessJournal();
}

// --- Host settings ------------------------------------------------------------

void OperatorWindow::EditDevice() {
    QInputDialog dialog(this);
    dialog.setProperty(kHostDialog, true);
    dialog.setWindowTitle(QStringLiteral("Device"));
    dialog.setLabelText(QStringLiteral("The set-up's device (KOVRA2 selects arm 2; empty: none):"));
    dialog.setTextValue(QString::fromStdWString(preferences_.device));
    if (dialog.exec() == QDialog::Accepted)
        ChangeDevice(dialog.textValue().trimmed().toStdWString());
}

// Edits a copy of the tips in a table; preferences and host change only after the dialog was
// accepted. The handlers can capture local variables by reference because exec() keeps this method
// alive until the dialog closes.
void OperatorWindow::EditTips() {
    QDialog dialog(this);
    dialog.setProperty(kHostDialog, true);
    dialog.setObjectName(QStringLiteral("tipsDialog"));
    dialog.setWindowTitle(QStringLiteral("Tips"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* table = new QTableWidget(0, 5, &dialog);
    table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("X"),
                                      QStringLiteral("Y"), QStringLiteral("Z"),
                                      QStringLiteral("Radius")});
    table->verticalHeader()->setVisible(false);
    auto addRow = [table](const TipPreference& tip) {
        const int row = table->rowCount();
        table->insertRow(row);
        auto* name = new QTableWidgetItem(QString::fromStdWString(tip.name));
        if (tip.name == kDefaultTip) name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, 0, name);
        table->setItem(row, 1, new QTableWidgetItem(QString::number(tip.offset.x, 'g', 12)));
        table->setItem(row, 2, new QTableWidgetItem(QString::number(tip.offset.y, 'g', 12)));
        table->setItem(row, 3, new QTableWidgetItem(QString::number(tip.offset.z, 'g', 12)));
        table->setItem(row, 4, new QTableWidgetItem(QString::number(tip.radius, 'g', 12)));
    };
    for (const TipPreference& tip : preferences_.tips) addRow(tip);
    // Every column in view: a name, and offsets to four decimals of a
    // thousand and more.
    const QFontMetrics metrics(table->font());
    const int padding = 3 * table->style()->pixelMetric(QStyle::PM_HeaderMargin) + 8;
    table->setColumnWidth(0,
                          metrics.horizontalAdvance(QStringLiteral("tip with a name")) + padding);
    for (int column = 1; column <= 4; ++column) {
        table->setColumnWidth(column,
                              metrics.horizontalAdvance(QStringLiteral("-12345.678901")) + padding);
    }
    int columns = 0;
    for (int column = 0; column < 5; ++column) columns += table->columnWidth(column);
    table->horizontalHeader()->setStretchLastSection(true);
    // The columns alone would not do: the frame on both sides and a vertical scroll bar take room
    // too, and without it a horizontal scroll bar would appear.
    table->setMinimumWidth(columns + 2 * table->frameWidth() +
                           table->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2);
    layout->addWidget(new QLabel(QStringLiteral("Offsets and ball radii in the host's units (%1).")
                                     .arg(QString::fromStdString(preferences_.units)),
                                 &dialog));
    layout->addWidget(table);
    auto* rowButtons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add"), &dialog);
    auto* remove = new QPushButton(QStringLiteral("Remove"), &dialog);
    rowButtons->addWidget(add);
    rowButtons->addWidget(remove);
    rowButtons->addStretch(1);
    layout->addLayout(rowButtons);
    connect(add, &QPushButton::clicked, &dialog, [&] {
        // The name is a suggestion made from the row count. With "tip1" and "tip3" in the table it
        // suggests "tip3" again; the check on OK then asks for another name.
        addRow(TipPreference{L"tip" + std::to_wstring(table->rowCount() + 1), CPoint3()});
    });
    connect(remove, &QPushButton::clicked, &dialog, [&] {
        const int row = table->currentRow();
        // The current row is -1 when none is chosen.
        if (row < 0 || table->item(row, 0)->text().toStdWString() == kDefaultTip) return;
        table->removeRow(row);
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    std::vector<TipPreference> edited;
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // OK is not connected straight to accept, because this check decides whether the dialog may
    // close.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        // Nothing is taken until every row reads; the dialog stays open with
        // the operator's entries for mending.
        edited.clear();
        for (int row = 0; row < table->rowCount(); ++row) {
            auto text = [&](int column) {
                const QTableWidgetItem* item = table->item(row, column);
                // A cell of which no item was ever made reads as empty text, which then fails as a
                // name or as a number in the usual way.
                return item != nullptr ? item->text().trimmed() : QString();
            };
            TipPreference tip;
            tip.name = text(0).toStdWString();
            bool ok[3] = {};
            tip.offset = CPoint3(text(1).toDouble(&ok[0]), text(2).toDouble(&ok[1]),
                                 text(3).toDouble(&ok[2]));
            QString problem;
            if (tip.name.empty()) problem = QStringLiteral("has no name");
            // Only the rows before this one are in the list, so of two equal names the lower row
            // is the one reported.
            for (const TipPreference& other : edited) {
                if (other.name == tip.name) problem = QStringLiteral("has a name already taken");
            }
            if (!(ok[0] && ok[1] && ok[2]) || !std::isfinite(tip.offset.x) ||
                !std::isfinite(tip.offset.y) || !std::isfinite(tip.offset.z)) {
                problem = QStringLiteral("needs three numbers for its offset");
            }
            // An empty radius is none: a tip of old settings has no ball.
            bool radiusRead = true;
            tip.radius = text(4).isEmpty() ? 0.0 : text(4).toDouble(&radiusRead);
            if (problem.isEmpty() &&
                (!radiusRead || !std::isfinite(tip.radius) || tip.radius < 0)) {
                problem = QStringLiteral("needs a ball radius of zero or more");
            }
            if (!problem.isEmpty()) {
                QMessageBox::warning(&dialog, QStringLiteral("Tips"),
                                     QStringLiteral("Row %1 %2.").arg(row + 1).arg(problem));
                return;
            }
            edited.push_back(tip);
        }
        dialog.accept();
    });
    if (dialog.exec() != QDialog::Accepted) return;
    preferences_.tips = edited;
    // Filled anew from the accepted rows. Clearing the box doesn't emit activated, so SelectTip is
    // not called with a half-filled list.
    tipBox_->clear();
    bool activeKept = false;
    for (const TipPreference& tip : edited) {
        DefineTip(tip.name, tip.offset);
        tipBox_->addItem(QString::fromStdWString(tip.name));
        activeKept = activeKept || tip.name == preferences_.activeTip;
    }
    // The default tip can't be removed in the dialog, so it is there to take over when the active
    // tip was removed or renamed.
    if (!activeKept) preferences_.activeTip = kDefaultTip;
    tipBox_->setCurrentText(QString::fromStdWString(preferences_.activeTip));
    SavePreferencesNow();
}

void OperatorWindow::SavePreferencesNow() {
    // A failure is only reported. The settings stay in force in memory, and the next change tries
    // to save them all again.
    if (!SavePreferences(preferences_, preferencesFile_)) {
        statusBar()->showMessage(
            QStringLiteral("The host's settings could not be saved to ") + preferencesFile_, 10000);
    }
}

// --- Message boxes ------------------------------------------------------------

int OperatorWindow::PresentBox(int, const std::wstring& text, UINT flags) {
    // The driver calls the host on this thread; a box asked for elsewhere is
    // shown here all the same while the caller waits.
    if (QThread::currentThread() != thread()) {
        int answer = 1;
        // The thread test above is needed: a blocking call to one's own thread would wait for
        // itself for ever. The references to text and answer stay valid because the caller stands
        // still until the box is closed.
        QMetaObject::invokeMethod(
            this, [&] { answer = PresentBox(0, text, flags); }, Qt::BlockingQueuedConnection);
        return answer;
    }
    return platform::ShowMessageBox(this, nullptr, text.c_str(), kBoxCaption, flags);
}

void OperatorWindow::closeEvent(QCloseEvent* event) {
    // A script waiting in its event loop goes on with its next line, which
    // sees the window gone.
    if (script_ != nullptr) script_->Interrupt();
    QMainWindow::closeEvent(event);
    // Closing can be refused or come twice, and closedHandler_ must run once, after the first
    // close that was accepted. closed_ is set before the call, so a close from inside the handler
    // doesn't run it again.
    if (!event->isAccepted() || closed_) return;
    closed_ = true;
    if (closedHandler_) closedHandler_();
}

// Closes the window from code even if one of the host's own dialogs is open: those are cancelled
// first. Any other modal window, such as a driver's box, needs an answer from the operator, so it
// is left alone and the window stays open.
void OperatorWindow::RequestStop() {
    if (closed_) return;
    // Each cancelled dialog may uncover another (the Tips dialog under its
    // warning); a handful covers every nesting the host makes.
    for (int i = 0; i < 4; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !IsHostDialog(modal)) break;
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            // Rejecting has the same effect as Cancel, so the method that waits in exec() goes on
            // and changes nothing.
            dialog->reject();
        } else {
            modal->close();
        }
    }
    if (QApplication::activeModalWidget() == nullptr) close();
}

// --- Units ----------------------------------------------------------------------

double OperatorWindow::UnitScale() const {
    // The host's units in one inch: 1.0 means inches, and without a part program millimetres are
    // assumed. Listen reads it on other threads, so it is atomic; relaxed order is enough because
    // no other data is tied to it.
    return program_ != nullptr ? program_->m_unitScale.load(std::memory_order_relaxed) : 25.4;
}

double OperatorWindow::DisplayFactor() const {
    // From the model's millimetres to the units shown. In millimetres both numbers are 25.4 and
    // the factor is 1; in inches it is 1 / 25.4, so 25.4 mm becomes 1.
    return UnitScale() / kMillimetresPerInch;
}

int OperatorWindow::Decimals() const {
    // Gives both units a similar resolution: 0.0001 inch is 0.00254 mm, close to the 0.001 mm of
    // the third decimal.
    return UnitScale() == 1.0 ? 4 : 3;
}

}  // namespace qmxhost
