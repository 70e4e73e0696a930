// The operator's window over the real driver and the virtual arm, on Qt's
// offscreen platform (the last test wants a display and a real window).

#include "outside/qmxhost/operator_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "kovra/host/cms.h"
#include "kovra/host/regeditor.h"
#include "kovra/host/string_ids.h"
#include "kovra/terminal/terminal.h"
#include "outside/cms/cms_control.h"
#include "outside/qmxhost/feature_panel.h"
#include "outside/qmxhost/projection_plot.h"
#include "outside/qmxhost/script.h"
#include "outside/qmxhost/script_runner.h"
#include "platform/widgets/property_sheet.h"
#include "support/driver_harness.h"
#include "support/temp_folder.h"
#include "tests/measure/qif_validate.h"

// Qt paints large areas on its own thread pool, which ThreadSanitizer cannot
// follow (Qt is not built with it); calls from libraries that were not
// instrumented are left out of its reports.
extern "C" const char* __tsan_default_options() {
    // The sanitizer's runtime finds this function by its C name when the process starts and reads
    // the options it returns. The name and the C linkage must therefore stay as they are; in a
    // build without the sanitizer nothing calls it.
    return "ignore_noninstrumented_modules=1";
}

namespace qmxhost {
namespace {

using kovra_test::DriverTest;
using kovra_test::HarnessOptions;

// The upper limit for waits on a replayed session. The waits end as soon as their condition holds,
// so a generous value costs time only when a test fails.
constexpr auto kWait = std::chrono::seconds(30);

// The example session: ten hits on a sphere of radius 12.7 mm about
// (100, 50, -200) mm.
const CPoint3 kExampleCentre(100, 50, -200);
constexpr double kExampleRadius = 12.7;

QString ArtifactFile(const QString& name) {
    // QStringLiteral needs a string literal, so KOVRA_ARTIFACTS_DIR has to be defined as one by
    // the build. mkpath also succeeds when the folder is there already, so tests can ask for files
    // in any order.
    const QString folder = QStringLiteral(KOVRA_ARTIFACTS_DIR);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// The window with a dialog over its middle, under a title bar with the
// dialog's caption, as the operator sees them (the offscreen platform draws
// no window frames).
QImage Composite(QWidget& window, QWidget* dialog, const QString& caption = QString()) {
    QImage picture = window.grab().toImage();
    if (dialog == nullptr) return picture;
    constexpr int kTitleHeight = 26;
    QPainter painter(&picture);
    // The order of painting matters: the shade goes over the whole window first, then the title
    // bar and the dialog are drawn on top at full brightness.
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 70));
    // The dialog and its title bar are centred as one block. In a picture 600 high a dialog 400
    // high starts at (600 - 400 + 26) / 2 = 113 and its title at 87, which leaves 87 free above
    // and below.
    const QPoint place((picture.width() - dialog->width()) / 2,
                       (picture.height() - dialog->height() + kTitleHeight) / 2);
    const QRect title(place.x(), place.y() - kTitleHeight, dialog->width(), kTitleHeight);
    painter.fillRect(title, QColor(0x2C, 0x3E, 0x50));
    painter.setPen(Qt::white);
    painter.drawText(title.adjusted(10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, caption);
    painter.drawImage(place, dialog->grab().toImage());
    painter.setPen(QPen(QColor(0x2C, 0x3E, 0x50), 1));
    // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height,
    // hence the - 1 on both; without it the frame would lie outside the dialog on the right and at
    // the bottom.
    painter.drawRect(
        QRect(title.topLeft(), QSize(dialog->width() - 1, dialog->height() + kTitleHeight - 1)));
    return picture;
}

// The fixture joins the driver harness to one OperatorWindow. A test usually starts the driver
// through the window, feeds samples with Sample or a whole session with ReplayExample, and then
// reads the labels and the table by object name. The window is made on the first call of Window(),
// so whatever it must find at its making, such as saved preferences, has to be written before that
// call.
class OperatorWindowTest : public DriverTest {
protected:
    HarnessOptions Options() const override {
        HarnessOptions options;
        options.widgets = true;
        return options;
    }

    void SetUp() override {
        DriverTest::SetUp();
        // An ASSERT that fails in the base's SetUp returns from that function alone, so the
        // failure has to be asked for here before the harness is used.
        if (HasFatalFailure()) return;
        // The file lies under the harness's own folder, so tests leave the user's settings alone,
        // and it outlasts a window that is reset and made again within a test.
        preferencesFile_ =
            QString::fromStdString((harness().Root() / "config" / "qmxhost.ini").string());
    }
    void TearDown() override {
        // The window holds on to the harness's driver library, so it goes before the base takes
        // the harness down.
        window_.reset();
        DriverTest::TearDown();
    }

    OperatorWindow& Window() {
        // After window_.reset() the next call makes a fresh window that reads the preferences file
        // again, which is how a test plays the host's next run.
        if (window_ == nullptr) {
            window_ = std::make_unique<OperatorWindow>(
                harness().Library(), LoadPreferences(preferencesFile_), preferencesFile_);
            window_->show();
        }
        return *window_;
    }

    template <typename T>
    T* Find(const char* name) {
        // The search goes down through the window's whole tree of children. A missing name is
        // reported as a test failure and gives null, and callers that use the result directly rely
        // on the name being right.
        T* found = Window().findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString Text(const char* label) {
        QLabel* found = Find<QLabel>(label);
        return found != nullptr ? found->text() : QString();
    }
    QTableWidget* Table() { return Find<QTableWidget>("hitTable"); }

    // The terminal window in front, with the keyboard.
    void ActivateTerminal() {
        QWidget* terminal = debug.Widget();
        // The terminal has no widget until it is first shown, so this may be called only after
        // that.
        ASSERT_NE(terminal, nullptr);
        terminal->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(terminal));
    }

    // A sample read and handed to the host by one tick of the driver's timer.
    void Sample(int status, const CPoint3& point, const CPoint3& pointExt) {
        // The three steps build on one another: the sample must have been read before the tick can
        // hand it to the host, and the tick must have journalled it before the window can take it
        // in. A failed ASSERT ends this helper but not the test that called it.
        ASSERT_TRUE(harness().PushAndWait(status, point, pointExt));
        ASSERT_TRUE(harness().FireDriverTimer());
        Window().ProcessJournal();
    }

    // The example session replayed at speed, with the driver started by the
    // window's own button.
    void ReplayExample(double speed, int loop = 0) {
        // The session is set before the start, so that the driver's reader finds it from its first
        // sample on.
        cms_set_session(KOVRA_EXAMPLE_SESSION, speed, loop);
        Window().StartDriver();
    }

    QString preferencesFile_;
    // A runner the window follows outlives it.
    std::ostringstream scriptOut_;
    // Members are destroyed in the reverse of this order: the window first, then the runner it may
    // follow, then the streams the runner writes to. Moving window_ or runner_ further up would
    // leave one of them with a dangling reference.
    std::ostringstream scriptErr_;
    std::unique_ptr<ScriptRunner> runner_;
    std::unique_ptr<OperatorWindow> window_;
};

TEST_F(OperatorWindowTest, ReadoutFollowsQueuedSamplesInTheHostsUnits) {
    struct Case {
        Units units;
        CPoint3 armPoint;  // millimetres
        const char* x;
        const char* y;
        const char* z;
        const char* unit;
    };
    // Millimetres are shown with three decimals and inches with four. The arm reports millimetres
    // whatever the host's units, so 25.4, -50.8 and 2.54 read 1.0000, -2.0000 and 0.1000 in
    // inches, and 0.0004 mm rounds to 0.000.
    const Case cases[] = {
        {Units::kMillimetres, CPoint3(12.5, -3.25, 400), "12.500", "-3.250", "400.000", "mm"},
        {Units::kMillimetres, CPoint3(-7, 0.0004, 1), "-7.000", "0.000", "1.000", "mm"},
        {Units::kInches, CPoint3(25.4, -50.8, 2.54), "1.0000", "-2.0000", "0.1000", "in"},
    };
    EXPECT_EQ(Text("readoutX"), QStringLiteral("\u2014"));  // nothing read yet
    for (const Case& c : cases) {
        // Units change while the driver is stopped.
        Window().StopDriver();
        Window().ChangeUnits(c.units);
        Window().StartDriver();
        // The second point equals the first, so the sample gives no direction; the readout must
        // not depend on one.
        Sample(kArmPositionAvailable, c.armPoint, c.armPoint);
        EXPECT_EQ(Text("readoutX"), QLatin1String(c.x)) << c.x;
        EXPECT_EQ(Text("readoutY"), QLatin1String(c.y)) << c.y;
        EXPECT_EQ(Text("readoutZ"), QLatin1String(c.z)) << c.z;
        EXPECT_TRUE(Text("statusUnits").endsWith(c.units == Units::kInches ? "inch" : "mm"));
    }
}

TEST_F(OperatorWindowTest, CaptureAddsARowAndAPointInThePlot) {
    Window().StartDriver();
    Window().ProcessJournal();
    const CPoint3 hit(10, 0, 0);
    // The probe away from the hit, so that its marker is elsewhere.
    Sample(kArmPositionAvailable, CPoint3(40, 30, 20), CPoint3(41, 30, 20));
    ProjectionPlot* plot = Window().Plot();
    const QColor hitColour(0xC0, 0x39, 0x2B);
    // The hit's place in the panel is worked out at each call and not once beforehand, since the
    // mapping from millimetres to pixels need not be the same after a hit has been added.
    const auto pixelAtHit = [&](ProjectionPlot::Panel panel) {
        const QImage picture = plot->grab().toImage();
        return picture.pixelColor(plot->Map(panel, hit).toPoint());
    };
    ASSERT_EQ(Table()->rowCount(), 0);
    // Checked before the capture, so that the colour found afterwards can only have come with it.
    EXPECT_NE(pixelAtHit(ProjectionPlot::kTop), hitColour);

    Sample(kArmPositionAvailable | kArmCaptureButton, hit, CPoint3(11, 0, 0));
    ASSERT_EQ(Table()->rowCount(), 1);
    // The columns are the number, the point and the direction. The direction runs from the hit
    // (10, 0, 0) to the second point (11, 0, 0) and so is (1, 0, 0); it has four decimals where
    // the coordinates have three.
    const QStringList expected = {"1", "10.000", "0.000", "0.000", "1.0000", "0.0000", "0.0000"};
    for (int column = 0; column < expected.size(); ++column) {
        EXPECT_EQ(Table()->item(0, column)->text(), expected[column]) << column;
    }
    for (ProjectionPlot::Panel panel :
         {ProjectionPlot::kTop, ProjectionPlot::kFront, ProjectionPlot::kSide}) {
        EXPECT_EQ(pixelAtHit(panel), hitColour) << panel;
    }
}

TEST_F(OperatorWindowTest, TableAndFitFollowAChangeOfUnits) {
    Window().StartDriver();
    // The four points do not lie in one plane, so they fix exactly one sphere: centre at the
    // origin, radius 25.4 mm, which is one inch and reads 1.0000 after the change.
    const CPoint3 points[] = {{25.4, 0, 0}, {0, 25.4, 0}, {0, 0, 25.4}, {-25.4, 0, 0}};
    for (const CPoint3& p : points) {
        Sample(kArmPositionAvailable | kArmCaptureButton, p, CPoint3(p.x * 2, p.y * 2, p.z * 2));
        // A sample without the button bit, so that the next capture is a new press and not the
        // same one held down.
        Sample(kArmPositionAvailable, CPoint3(), CPoint3(0, 0, 1));
    }
    Window().FitSphere();
    ASSERT_EQ(Table()->rowCount(), 4);
    EXPECT_EQ(Table()->item(0, 1)->text(), QStringLiteral("25.400"));
    EXPECT_TRUE(Text("fitSummary").contains("radius <b>25.400</b>"));
    // The units can be changed only while the driver is stopped, so the stop has to come first.
    Window().StopDriver();
    Window().ChangeUnits(Units::kInches);
    ASSERT_EQ(Table()->rowCount(), 4);
    // The rows and the fit made in millimetres stay and are shown afresh, 25.4 / 25.4 = 1.0000.
    // Nothing is measured or fitted again by the test.
    EXPECT_EQ(Table()->item(0, 1)->text(), QStringLiteral("1.0000"));
    EXPECT_EQ(Table()->item(1, 2)->text(), QStringLiteral("1.0000"));
    // The label holds rich text, so the expected part includes the bold tags around the number.
    EXPECT_TRUE(Text("fitSummary").contains("radius <b>1.0000</b>"))
        << Text("fitSummary").toStdString();
}

TEST_F(OperatorWindowTest, TipsDialogRefusesARowThatDoesNotReadAndKeepsTheEntries) {
    QStringList warnings;
    bool accepted = false;
    // The dialog, then its warning, then the dialog again: each modal in turn.
    std::function<void()> operate = [&] {
        // This function is run again from the event loop of whichever modal is open and finds out
        // from the active one which step is due. With no modal left it returns without posting
        // itself again, which ends the chain.
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (auto* warning = qobject_cast<QMessageBox*>(dialog)) {
            warnings << warning->text();
            warning->accept();
            QTimer::singleShot(0, operate);
            return;
        }
        if (dialog == nullptr) return;
        auto* table = dialog->findChild<QTableWidget*>();
        auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        // An empty warnings list marks the first visit to the dialog; after the refusal it holds
        // one text, and the other branch mends the entry.
        if (warnings.isEmpty()) {
            dialog->findChildren<QPushButton*>()[0]->click();  // Add
            const int row = table->rowCount() - 1;
            table->item(row, 0)->setText(QStringLiteral("long"));
            // Column 0 is the name and column 3 the last of the three offsets. The other two
            // offsets stay as the new row came, so this text is the one thing that keeps the row
            // from being read.
            table->item(row, 3)->setText(QStringLiteral("minus two"));
        } else {
            // The entry is still there to be mended.
            EXPECT_EQ(table->item(table->rowCount() - 1, 0)->text(), QStringLiteral("long"));
            table->item(table->rowCount() - 1, 3)->setText(QStringLiteral("-2.5"));
            accepted = true;
        }
        // This must come before the click. A refused OK opens the warning in a loop of its own,
        // and click() does not return until somebody closes it, which is the posted call's work.
        QTimer::singleShot(0, operate);
        ok->click();
    };
    // trigger() blocks for as long as the dialog is open, so the first step is posted beforehand
    // and runs inside the dialog's loop.
    QTimer::singleShot(0, operate);
    Find<QAction>("actionTips")->trigger();

    ASSERT_EQ(warnings.size(), 1);
    // The host starts with one tip, so the added one is row 2 as the operator counts.
    EXPECT_TRUE(warnings[0].contains("Row 2 needs three numbers")) << warnings[0].toStdString();
    EXPECT_TRUE(accepted);
    // The accepted tip must have reached both the running host and the preferences file, each of
    // which is looked at on its own.
    ASSERT_NE(FindTip(L"long"), nullptr);
    EXPECT_DOUBLE_EQ(FindTip(L"long")->get_meas_xyz(0, 0).z, -2.5);
    const HostPreferences saved = LoadPreferences(preferencesFile_);
    ASSERT_EQ(saved.tips.size(), 2u);
    EXPECT_EQ(saved.tips[1].name, L"long");
}

TEST_F(OperatorWindowTest, DeleteAndClearTakeRowsAndDropTheFit) {
    Window().StartDriver();
    const CPoint3 points[] = {{10, 0, 0}, {0, 10, 0}, {0, 0, 10}, {-10, 0, 0}, {0, -10, 0}};
    for (const CPoint3& p : points) {
        Sample(kArmPositionAvailable | kArmCaptureButton, p,
               CPoint3(p.x * 1.1, p.y * 1.1, p.z * 1.1));
        Sample(kArmPositionAvailable, CPoint3(p.x * 2, p.y * 2, p.z * 2),
               CPoint3(p.x * 2, p.y * 2, p.z * 2));  // released between the hits
    }
    ASSERT_EQ(Table()->rowCount(), 5);
    Window().FitSphere();
    ASSERT_TRUE(Window().Model().Fit().ok());
    // Column 7 is the residual, which is there once a fit has been made. The five points lie on a
    // sphere of radius 10 about the origin, so it is zero.
    EXPECT_EQ(Table()->item(4, 7)->text(), QStringLiteral("0.0000"));  // residual shown

    Table()->selectRow(1);
    Find<QPushButton>("deleteHitsButton")->click();
    ASSERT_EQ(Table()->rowCount(), 4);
    QStringList numbers;
    for (int row = 0; row < 4; ++row) numbers << Table()->item(row, 0)->text();
    // Row 1 held hit number 2. The remaining hits keep their numbers, so a number seen earlier
    // goes on meaning the same hit.
    EXPECT_EQ(numbers, QStringList({"1", "3", "4", "5"}));
    // A fit belongs to the hits it was made from, so deleting one of them drops it and does not
    // leave old numbers on show.
    EXPECT_EQ(Window().Model().Fit().kind, FittedFeature::kNone);
    EXPECT_TRUE(Text("fitSummary").contains("No fit"));

    // Clear asks first: Cancel keeps the hits, Yes clears them.
    for (const QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Yes}) {
        // The box is modal within the click below, so its answer is posted first. Should no box be
        // open, the ASSERT leaves this lambda and the row count then shows the failure.
        QTimer::singleShot(0, [answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            box->button(answer)->click();
        });
        Find<QPushButton>("clearHitsButton")->click();
        EXPECT_EQ(Table()->rowCount(), answer == QMessageBox::Yes ? 0 : 4);
    }
    Sample(kArmPositionAvailable | kArmCaptureButton, points[0], CPoint3(11, 0, 0));
    EXPECT_EQ(Table()->item(0, 0)->text(), QStringLiteral("1"));  // numbering starts again
}

TEST_F(OperatorWindowTest, FitShowsTheExampleSpheresCentreAndRadius) {
    // Twice the recorded pace keeps the captures more than two ticks apart.
    ReplayExample(2.0);
    // qWaitFor runs the event loop between its looks at the condition. Taking in the journal
    // inside the condition lets the test see new rows without waiting for the window to do so by
    // itself.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            Window().ProcessJournal();
            return Table()->rowCount() == 10;
        },
        static_cast<int>(std::chrono::milliseconds(kWait).count())));
    Find<QPushButton>("fitSphereButton")->click();

    const FittedFeature& fit = Window().Model().Fit();
    ASSERT_TRUE(fit.ok()) << fit.error();
    // The tolerance of 0.01 mm is for the fit's own numbers; the texts below are stricter, since
    // they must match to the third decimal.
    EXPECT_NEAR(fit.sphere.centre.x, kExampleCentre.x, 0.01);
    EXPECT_NEAR(fit.sphere.centre.y, kExampleCentre.y, 0.01);
    EXPECT_NEAR(fit.sphere.centre.z, kExampleCentre.z, 0.01);
    EXPECT_NEAR(fit.sphere.radius, kExampleRadius, 0.01);
    // What the operator reads: the same numbers, in millimetres.
    const QString summary = Text("fitSummary");
    // The expected text is built from the fit, so this part checks the display and not the
    // accuracy of the fit.
    for (double value :
         {fit.sphere.centre.x, fit.sphere.centre.y, fit.sphere.centre.z, fit.sphere.radius}) {
        EXPECT_TRUE(summary.contains(QString::number(value, 'f', 3))) << summary.toStdString();
    }
    // This pins the order of the coordinates and the non-breaking spaces between them, which the
    // separate numbers above would not notice.
    EXPECT_TRUE(summary.contains("centre <b>100.000 &nbsp;50.000 &nbsp;-200.000</b>"))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains("radius <b>12.700</b>")) << summary.toStdString();
    EXPECT_TRUE(Text("statusArm").contains("Arm connected"));
    EXPECT_TRUE(Text("statusCompensation").contains("loaded"));
    ASSERT_TRUE(Composite(Window(), nullptr).save(ArtifactFile("operator_window_sphere.png")));
}

TEST_F(OperatorWindowTest, SetupButtonRunsTheSheet) {
    Window().StartDriver();
    std::wstring caption;
    // The hook runs while the sheet is up and stands in for the operator. It must press a button
    // itself, because nothing else in the test would close the sheet.
    CPropertySheet::SetModalHook([&](CPropertySheet& sheet) {
        caption = sheet.Caption();
        QTest::qWait(50);  // the sheet lays itself out before its picture
        Composite(Window(), sheet.Dialog(), QString::fromStdWString(caption))
            .save(ArtifactFile("operator_window_setup.png"));
        // Cancel, so that nothing on the sheet's pages is taken over.
        sheet.Button(IDCANCEL)->click();
    });
    auto* tools = Find<QToolBar>("toolBar");
    // The click goes to the button that the toolbar made for the action and not to the action, so
    // this also shows that the action is in the toolbar and its button works.
    auto* button =
        qobject_cast<QAbstractButton*>(tools->widgetForAction(Find<QAction>("actionSetup")));
    ASSERT_NE(button, nullptr);
    button->click();
    // The hook refers to locals of this test and is not tied to one sheet, so it is removed before
    // they go out of scope.
    CPropertySheet::SetModalHook({});
    EXPECT_EQ(caption, LoadHostString(IDS_KOVRA_SETUP_CAPTION));
}

TEST_F(OperatorWindowTest, ButtonsStartAndStopTheDriverAndShowAndHideItsTerminal) {
    struct Step {
        const char* action;
        bool running;
        int terminal;  // debug.windowState: 0 never made, 1 shown, -1 hidden
    };
    // The steps build on one another. Stopping and starting the driver leave the terminal as it
    // was, here hidden, and do not put it back to its unmade state 0.
    const Step steps[] = {
        {"actionStart", true, 0},  {"actionTerminal", true, 1}, {"actionTerminal", true, -1},
        {"actionStop", false, -1}, {"actionStart", true, -1},
    };
    for (const Step& step : steps) {
        // The operator looks at a shown terminal: the toggle hides it.
        if (debug.windowState.load() == 1) ActivateTerminal();
        QAction* action = Find<QAction>(step.action);
        // trigger() on a disabled action does nothing, so the step would otherwise fail later with
        // a less clear message.
        ASSERT_TRUE(action->isEnabled()) << step.action;
        action->trigger();
        EXPECT_EQ(Window().Model().DriverRunning(), step.running) << step.action;
        EXPECT_EQ(Find<QAction>("actionStart")->isEnabled(), !step.running) << step.action;
        EXPECT_EQ(Find<QAction>("actionStop")->isEnabled(), step.running) << step.action;
        EXPECT_EQ(debug.windowState.load(), step.terminal) << step.action;
        EXPECT_EQ(Find<QAction>("actionTerminal")->isChecked(), step.terminal == 1) << step.action;
    }
    // Each start and stop reached the driver: two starts, two messages.
    EXPECT_EQ(harness().Events(EventKind::kMessage).size(), 2u);
}

TEST_F(OperatorWindowTest, DriversMessageBoxAppearsAsADialogAndInTheJournal) {
    // No method 5: the driver's start puts up the host's box 44342.
    WriteRegString(L"KOVRA", L"VolCompMethod", L"5", false);
    QString shown;
    // The box comes up inside StartDriver, which does not return until it is accepted, so the
    // acceptance is posted first. If no box appears, shown stays empty and the comparison below
    // fails.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (auto* message = qobject_cast<QMessageBox*>(box)) {
            shown = message->text();
            message->accept();
        }
    });
    Window().StartDriver();
    EXPECT_EQ(shown, QString::fromStdWString(LoadHostString(IDS_KOVRA_VOLCOMP_FAILED)));
    const auto boxes = harness().Events(EventKind::kMessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].code, IDS_KOVRA_VOLCOMP_FAILED);
    EXPECT_TRUE(Text("statusCompensation").contains("FAILED"));
}

class DisconnectedArmWindowTest : public OperatorWindowTest {
protected:
    HarnessOptions Options() const override {
        // Starting from the base's options keeps the widgets switched on; a fresh HarnessOptions
        // would lose them.
        HarnessOptions options = OperatorWindowTest::Options();
        options.armConnected = false;
        return options;
    }
};

TEST_F(DisconnectedArmWindowTest, ErrorsAndMessagesFillTheMessageAreaAndTheStatus) {
    Window().StartDriver();
    auto* area = Find<QListWidget>("messageArea");
    QStringList rows;
    for (int i = 0; i < area->count(); ++i) rows << area->item(i)->text();
    // The rows are joined so that the test asks whether a message is there and not at which place
    // in the list it stands.
    const QString joined = rows.join('\n');
    EXPECT_TRUE(joined.contains(QString::fromStdWString(LoadHostString(IDS_KOVRA_INITIALIZING))))
        << joined.toStdString();
    EXPECT_TRUE(
        joined.contains(QString::fromStdWString(LoadHostString(IDS_KOVRA_ARM_NOT_CONNECTED))))
        << joined.toStdString();
    EXPECT_TRUE(Text("statusArm").contains("NOT connected"));
    // The journal keeps them as before.
    EXPECT_EQ(harness().Events(EventKind::kError).size(), 1u);
    EXPECT_EQ(harness().Events(EventKind::kMessage).size(), 1u);
}

TEST_F(OperatorWindowTest, AskingForAHitShowsTheWaitUntilTheCaptureAnswers) {
    Window().StartDriver();
    EXPECT_TRUE(Text("statusCommand").endsWith("nothing"));
    Find<QAction>("actionAskForHit")->trigger();
    EXPECT_TRUE(Text("statusCommand").contains("a hit"));
    // Pressing the button answers the waiting command. The one row below shows that the answer is
    // entered once, and not a second time as a plain hit.
    Sample(kArmPositionAvailable | kArmCaptureButton, CPoint3(1, 2, 3), CPoint3(1, 2, 4));
    EXPECT_TRUE(Text("statusCommand").endsWith("nothing"));
    // The answer is a hit of the table, as the script's fits count it.
    ASSERT_EQ(Table()->rowCount(), 1);
    EXPECT_EQ(Table()->item(0, 3)->text(), QStringLiteral("3.000"));
}

TEST_F(OperatorWindowTest, FollowsTheDriverCommandsOfAScript) {
    std::ostringstream& out = scriptOut_;
    runner_ =
        std::make_unique<ScriptRunner>(harness().Library(), out, scriptErr_, harness().Root());
    ScriptRunner& runner = *runner_;
    // The window must follow the runner before the first line is run, so that it sees the driver
    // being initialised by the script and not by its own button.
    Window().FollowScript(runner);
    // The ASSERTs inside leave just this lambda; a bad line is reported and the loop goes on to
    // the next step.
    auto run = [&](const char* line) {
        std::optional<ScriptCommand> command;
        std::string error;
        ASSERT_TRUE(ParseScriptLine(line, 1, command, error)) << error;
        ASSERT_EQ(runner.Run(*command), ScriptRunner::Outcome::kContinue) << runner.Error();
    };
    struct Step {
        const char* line;
        const char* driver;   // the status line's driver field contains this
        const char* command;  // and its command field this
    };
    // manual_hit stays open because no sample arrives, until stop_probe cancels it. read_position
    // stays open in the same way until close ends both the wait and the driver.
    const Step steps[] = {
        {"initialize", "running", "nothing"}, {"manual_hit", "running", "a hit"},
        {"stop_probe", "running", "nothing"}, {"read_position", "running", "a position"},
        {"close", "stopped", "nothing"},
    };
    for (const Step& step : steps) {
        run(step.line);
        // The test does not call ProcessJournal here, so the fields must be up to date by the time
        // Run returns.
        EXPECT_TRUE(Text("statusDriver").contains(step.driver)) << step.line;
        EXPECT_TRUE(Text("statusCommand").contains(step.command)) << step.line;
    }
    // The script's own output is as without the window.
    EXPECT_NE(out.str().find("returned driver_initialize 0"), std::string::npos) << out.str();
}

TEST_F(OperatorWindowTest, NoHitIsLostWhileTheReaderRunsFlatOut) {
    // The reader replays the example as fast as the arm library answers,
    // over and over, while another thread hands the host a stream of hits.
    ReplayExample(0.0, 1);
    constexpr int kHits = 2000;
    std::atomic<bool> done{false};
    std::thread sender([&] {
        // The index is the x coordinate, so a lost, doubled or swapped hit shows up as a wrong x
        // and not merely as a wrong count.
        for (int i = 0; i < kHits; ++i) {
            CPoint3 point(i, 0, 0);
            CPoint3 direction(0, 0, 1);
            CPoint3 zero;
            send_hit(HostMachine(), point, direction, zero, 0.0, 1, -1);
        }
        done = true;
    });
    const bool allShown = QTest::qWaitFor(
        [&] {
            // The test takes in nothing until the sender has finished, which lets a long backlog
            // build up in the journal. More than kHits rows are possible, since the replay may
            // capture hits of its own; hence >= below.
            if (!done) return false;
            Window().ProcessJournal();
            return Table()->rowCount() >= kHits;
        },
        static_cast<int>(std::chrono::milliseconds(kWait).count()));
    // The thread is joined before any ASSERT, because a test that returned with it still joinable
    // would end the whole program.
    sender.join();
    // Closing the driver stops further hits from coming in. The last ProcessJournal then takes in
    // what is left, so the journal and the table can be compared while nothing moves.
    harness().CloseDriver();
    Window().ProcessJournal();
    ASSERT_TRUE(allShown);
    // Every hit the host received, in the order received: the sender's and
    // any the replay's captures gave.
    std::vector<JournalEvent> received;
    for (const JournalEvent& e : harness().Journal()) {
        if (e.kind == EventKind::kHit) received.push_back(e);
    }
    ASSERT_EQ(Table()->rowCount(), static_cast<int>(received.size()));
    const auto& hits = Window().Model().Hits();
    for (std::size_t i = 0; i < received.size(); ++i) {
        // The model holds millimetres and the journal the host's units. The two can be compared
        // directly here because the units are still the default millimetres.
        ASSERT_DOUBLE_EQ(hits[i].point.x, received[i].point.x) << i;
        ASSERT_EQ(hits[i].number, static_cast<int>(i) + 1);
    }
}

TEST_F(OperatorWindowTest, HostSettingsAreRememberedBetweenRuns) {
    Window().ChangeUnits(Units::kInches);
    Window().ChangeDevice(L"KOVRA2");
    Window().SelectTip(L"tip1");
    // The settings must be in the file by the time the window is gone, since the file is read
    // again straight after.
    window_.reset();
    HostPreferences remembered = LoadPreferences(preferencesFile_);
    EXPECT_EQ(remembered.units, "inch");
    EXPECT_EQ(remembered.device, L"KOVRA2");
    // The file is changed while no window exists. The Text call below makes the next one, which
    // then has to start from these values.
    remembered.tips.push_back({L"long", CPoint3(0, 0, -2.5)});
    remembered.activeTip = L"long";
    ASSERT_TRUE(SavePreferences(remembered, preferencesFile_));

    // The next run's host gets them before the driver starts.
    EXPECT_TRUE(Text("statusUnits").endsWith("inch"));
    // In inches the host's scale is 1.0, the same measure the model takes with each event: units
    // in an inch.
    EXPECT_DOUBLE_EQ(HostPartProgram()->m_unitScale.load(), 1.0);
    EXPECT_EQ(HostSetupObject()->m_device.load()->m_deviceName, L"KOVRA2");
    EXPECT_TRUE(Text("statusArmNumber").startsWith("Arm 2"));
    ASSERT_NE(FindTip(L"long"), nullptr);
    EXPECT_DOUBLE_EQ(FindTip(L"long")->get_meas_xyz(0, 0).z, -2.5);
    // Selecting tip1 earlier was remembered in the same way, and "long" now replaces it.
    EXPECT_EQ(Window().Preferences().activeTip, L"long");
}

TEST_F(OperatorWindowTest, UnitsAreFixedWhileTheDriverRunsSoNoHitIsMisScaled) {
    // The operator switches units over and over while the example's hits
    // arrive: the switch would come between the reader's conversion of a
    // sample and the hit's journalling.
    ReplayExample(2.0);
    auto* unitsBox = Find<QComboBox>("unitsBox");
    auto* inches = Find<QAction>("actionInches");
    auto* millimetres = Find<QAction>("actionMillimetres");
    bool controlsOff = true;
    int switches = 0;
    const bool allHits = QTest::qWaitFor(
        [&] {
            // The controls are looked at in each round and the result is kept, so one moment with
            // any of them enabled fails the test at the end.
            controlsOff = controlsOff && !unitsBox->isEnabled() && !inches->isEnabled() &&
                          !millimetres->isEnabled();
            (switches % 2 == 0 ? inches : millimetres)->trigger();
            // The disabled actions ignore their trigger, so ChangeUnits is called directly as
            // well. It must refuse by itself and not lean on the controls being off.
            Window().ChangeUnits(switches % 2 == 0 ? Units::kInches : Units::kMillimetres);
            ++switches;
            Window().ProcessJournal();
            return Table()->rowCount() == 10;
        },
        static_cast<int>(std::chrono::milliseconds(kWait).count()));
    ASSERT_TRUE(allHits) << Table()->rowCount();
    // Without this the test could pass with hardly a switch tried between the first hit and the
    // last.
    EXPECT_GT(switches, 35);
    EXPECT_TRUE(controlsOff);
    EXPECT_TRUE(Text("statusUnits").endsWith("mm"));
    for (const OperatorHit& hit : Window().Model().Hits()) {
        // A hit scaled by the wrong units would be off by a factor of 25.4. The centre is some 229
        // mm from the origin, so such a hit would lie far from the 12.7 mm sphere.
        EXPECT_NEAR((hit.point - kExampleCentre).Magnitude(), kExampleRadius, 0.01) << hit.number;
    }
    // Stopped, the units change again.
    Window().StopDriver();
    EXPECT_TRUE(unitsBox->isEnabled());
    inches->trigger();
    EXPECT_TRUE(Text("statusUnits").endsWith("inch"));
    // The hits stay in the table when the units change after the stop.
    EXPECT_EQ(Table()->item(0, 0)->text(), QStringLiteral("1"));
}

TEST_F(OperatorWindowTest, EveryMenuHasItsOwnAccessKeys) {
    auto keyOf = [](const QString& text) {
        const int at = text.indexOf(QLatin1Char('&'));
        // The bound guards a text that ends in '&'. A null QChar stands for a missing key, and
        // lower case makes &Start and &stop count as the same key.
        return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
    };
    // A std::function, because the lambda has to call itself by name for submenus.
    std::function<void(const QString&, const QList<QAction*>&)> check =
        [&](const QString& where, const QList<QAction*>& actions) {
            // The list is new for each call, so a key may be used again in another menu and must
            // be unique within its own.
            QStringList seen;
            for (QAction* action : actions) {
                // Separators cannot be chosen and have no text, so they need no key.
                if (action->isSeparator()) continue;
                const QChar key = keyOf(action->text());
                EXPECT_FALSE(key.isNull())
                    << where.toStdString() << ": " << action->text().toStdString();
                EXPECT_FALSE(seen.contains(key))
                    << where.toStdString() << ": " << action->text().toStdString();
                seen << key;
                if (action->menu() != nullptr) check(action->text(), action->menu()->actions());
            }
        };
    check(QStringLiteral("menu bar"), Window().menuBar()->actions());
}

TEST_F(OperatorWindowTest, ScriptsFitIsShownAsTheWindowsFit) {
    runner_ = std::make_unique<ScriptRunner>(harness().Library(), scriptOut_, scriptErr_,
                                             harness().Root());
    Window().FollowScript(*runner_);
    Window().StartDriver();
    // The same four points as in the test of units: one sphere about the origin with a radius of
    // 25.4 mm.
    const CPoint3 points[] = {{25.4, 0, 0}, {0, 25.4, 0}, {0, 0, 25.4}, {-25.4, 0, 0}};
    for (const CPoint3& p : points) {
        Sample(kArmPositionAvailable | kArmCaptureButton, p, CPoint3(p.x * 2, p.y * 2, p.z * 2));
        Sample(kArmPositionAvailable, CPoint3(), CPoint3(0, 0, 1));
    }
    std::optional<ScriptCommand> fit;
    std::string error;
    ASSERT_TRUE(ParseScriptLine("fit sphere", 1, fit, error)) << error;
    ASSERT_EQ(runner_->Run(*fit), ScriptRunner::Outcome::kContinue);
    // The script prints six decimals in its own form, whereas the window shows the same fit with
    // three; both are checked.
    EXPECT_NE(scriptOut_.str().find(" radius 25.400000 rms 0.000000 count 4"), std::string::npos)
        << scriptOut_.str();
    EXPECT_EQ(Window().Model().Fit().kind, FittedFeature::kSphere);
    EXPECT_TRUE(Text("fitSummary").contains("radius <b>25.400</b>"))
        << Text("fitSummary").toStdString();
    EXPECT_EQ(Table()->item(3, 7)->text(), QStringLiteral("0.0000"));  // residuals shown
    // The script's feature joins the list too, not as the one taking hits.
    ASSERT_EQ(Window().Features()->Book().Size(), 1u);
    EXPECT_EQ(Window().Features()->Book().Features()[0].name, "sphere1");
    // The feature stores a diameter and not a radius: 2 * 25.4 = 50.8.
    EXPECT_NEAR(Window().Features()->Book().Features()[0].fit.diameter, 50.8, 1e-6);
    // Since the feature is not active, hits that follow are not added to it.
    EXPECT_FALSE(Window().Features()->Book().HasActive());
}

TEST_F(OperatorWindowTest, StatusSaysWhatTheDriverDoesNow) {
    Window().StartDriver();
    // "Connecting ..." went with the arm's answer.
    EXPECT_TRUE(Text("statusArm").contains("Arm connected"));
    EXPECT_FALSE(Window().statusBar()->currentMessage().contains("Connecting"))
        << Window().statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(Text("statusCompensation").contains("loaded"));
    Window().StopDriver();
    EXPECT_TRUE(Text("statusDriver").contains("stopped"));
    // After a stop the field must tell a method that was unloaded from one that has not been
    // loaded so far.
    EXPECT_FALSE(Text("statusCompensation").contains("not loaded yet"))
        << Text("statusCompensation").toStdString();
    EXPECT_TRUE(Text("statusCompensation").contains("unloaded"));
}

TEST_F(OperatorWindowTest, StatusFieldsShowWholeAtTheSmallestSize) {
    // The longest texts the fields take.
    Window().StartDriver();
    Find<QAction>("actionAskForHit")->trigger();
    ASSERT_TRUE(Text("statusCommand").contains("a hit"));
    // A device name with a long number makes the arm's field wide too. The hit asked for above is
    // left unanswered, so that the command field stays at its long text.
    Window().ChangeDevice(L"KOVRA12345");
    // The waits before and after the resize let the event loop lay the status bar out; sizes read
    // earlier would be the old ones.
    QTest::qWait(50);
    Window().resize(Window().minimumSizeHint());
    QTest::qWait(50);
    QStatusBar* bar = Window().statusBar();
    for (const char* name : {"statusDriver", "statusArm", "statusCompensation", "statusUnits",
                             "statusCommand", "statusArmNumber"}) {
        QLabel* field = Find<QLabel>(name);
        // A label narrower than its size hint cuts its text. Width alone is not enough, as a wide
        // field could still reach past the bar's edge or be hidden.
        EXPECT_GE(field->width(), field->sizeHint().width()) << name;
        EXPECT_TRUE(bar->rect().contains(field->geometry())) << name;
        EXPECT_TRUE(field->isVisible()) << name;
    }
}

TEST_F(OperatorWindowTest, TipsDialogShowsEveryColumnWhole) {
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::qWait(50);  // laid out
        auto* table = dialog->findChild<QTableWidget*>();
        // A scroll bar whose maximum is 0 has nowhere to go, which means that the columns fit
        // across the table.
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
        const int right = table->columnViewportPosition(3) + table->columnWidth(3);
        // Column 3 is the last of the offsets, so its right edge must be inside the visible part.
        EXPECT_LE(right, table->viewport()->width());
        // A long offset reads whole in its column.
        const int needed = table->fontMetrics().horizontalAdvance(QStringLiteral("-1234.5678"));
        for (int column = 1; column <= 3; ++column) {
            EXPECT_GT(table->columnWidth(column), needed) << column;
        }
        // Set at the end of the lambda. If the dialog does not open, the flag stays false and the
        // test fails instead of passing without a look.
        checked = true;
        // The dialog has to be closed here, as trigger() below returns only afterwards.
        dialog->reject();
    });
    Find<QAction>("actionTips")->trigger();
    EXPECT_TRUE(checked);
}

TEST_F(OperatorWindowTest, TerminalToggleRaisesAWindowBehindAndHidesOneInFront) {
    Window().StartDriver();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    QAction* toggle = Find<QAction>("actionTerminal");
    toggle->trigger();
    ASSERT_EQ(debug.windowState.load(), 1);
    QWidget* terminal = debug.Widget();
    // Over the main window, which the operator then works in.
    terminal->move(Window().frameGeometry().topLeft() + QPoint(40, 40));
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    QTest::qWait(700);  // longer than a click takes
    // The terminal is shown but behind, so this trigger must bring it forward and leave
    // windowState at 1.
    toggle->trigger();
    EXPECT_EQ(debug.windowState.load(), 1);
    // Triggering a checkable action flips its check mark. The terminal is still shown, so the mark
    // has to be put back for the two to agree.
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(QTest::qWaitForWindowActive(terminal));
    // In front now: the toggle hides it.
    toggle->trigger();
    EXPECT_EQ(debug.windowState.load(), -1);
    EXPECT_FALSE(toggle->isChecked());
}

TEST_F(OperatorWindowTest, StopRequestCancelsTheHostsDialogsAndClosesTheWindow) {
    bool tipsOpen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // The dialog is known by its object name, so another modal that happened to be open would
        // not pass for it.
        tipsOpen = dialog != nullptr && dialog->objectName() == QLatin1String("tipsDialog");
        // With a dialog open, the first request cancels it and does not close the window under it.
        // The second, posted for later, finds no dialog and closes the window.
        Window().RequestStop();
        // Cancelled: the window closes once the dialog's loop has ended.
        QTimer::singleShot(0, [&] { Window().RequestStop(); });
    });
    Find<QAction>("actionTips")->trigger();
    EXPECT_TRUE(tipsOpen);
    // trigger() has returned, but the second request may still be waiting, so the event loop gets
    // time to deliver it.
    QTest::qWait(50);
    EXPECT_TRUE(Window().Closed());
    // The host's one tip is still the whole list, so the dialog was cancelled and not accepted.
    EXPECT_EQ(Window().Preferences().tips.size(), 1u);  // nothing taken
}

TEST_F(OperatorWindowTest, ProjectionTextsStayInsideTheirPanelsAndClearOfEachOther) {
    Window().StartDriver();
    // Hits on the example's sphere, in both units' labels.
    for (const CPoint3& d : {CPoint3(1, 0, 0), CPoint3(0, 1, 0), CPoint3(0, 0, 1),
                             CPoint3(-1, 0, 0), CPoint3(0, -0.6, 0.8)}) {
        const CPoint3 p = kExampleCentre +
                          CPoint3(d.x * kExampleRadius, d.y * kExampleRadius, d.z * kExampleRadius);
        // The second point lies outward along d and gives the hit its direction; the next sample,
        // without the button, releases it.
        Sample(kArmPositionAvailable | kArmCaptureButton, p, p + d);
        Sample(kArmPositionAvailable, p + d, p + d + d);
    }
    Window().FitSphere();
    Window().StopDriver();
    ProjectionPlot* plot = Window().Plot();
    for (const Units units : {Units::kMillimetres, Units::kInches}) {
        Window().ChangeUnits(units);
        // From the smallest size the plot allows to one well above its preferred size, since
        // crowded labels and stretched ones can go wrong in different ways.
        for (const QSize size :
             {plot->minimumSizeHint(), QSize(430, 333), plot->sizeHint(), QSize(1100, 900)}) {
            plot->resize(size);
            // The grab paints the plot at its new size and in the new units, so it must come
            // before the rectangles of the texts are asked for.
            const QPixmap picture = plot->grab();
            // One picture for each unit, at the preferred size, is enough for a person to look at.
            if (size == plot->sizeHint()) {
                picture.save(ArtifactFile(units == Units::kInches ? "projection_inch.png"
                                                                  : "projection_mm.png"));
            }
            for (ProjectionPlot::Panel panel :
                 {ProjectionPlot::kTop, ProjectionPlot::kFront, ProjectionPlot::kSide}) {
                SCOPED_TRACE(testing::Message() << size.width() << " wide, panel " << panel);
                const auto& texts = plot->TextRects(panel);
                const QRectF area = plot->PanelRect(panel);
                ASSERT_GE(texts.size(), 3u);  // the title, the axes and a tick at least
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    EXPECT_TRUE(area.contains(texts[i])) << i;
                    // Starting at i + 1 looks at each pair once and does not compare a text with
                    // itself. Rectangles that merely share an edge do not count as intersecting.
                    for (std::size_t j = i + 1; j < texts.size(); ++j) {
                        EXPECT_FALSE(texts[i].intersects(texts[j])) << i << " " << j;
                    }
                }
            }
        }
    }
}

TEST(HostPreferences, UnreadableEntriesKeepTheirDefaults) {
    kovra_test::TempFolder folder("preferences");
    struct Case {
        const char* text;
        const char* units;
        std::vector<std::wstring> tips;
    };
    // A units word that is not known falls back to mm, and tip1 is there whatever the file says.
    // In the third file the tip without a name and the one whose x is "one" are left out, while
    // "a" between the good lines is kept. In the last one two tips share a name and one of them
    // remains.
    const Case cases[] = {
        {"", "mm", {L"tip1"}},
        {"[host]\nunits=furlong\n", "mm", {L"tip1"}},
        {"[host]\nunits=inch\n[tips]\nsize=3\n1\\name=a\n1\\x=1\n1\\y=2\n1\\z=3\n"
         "2\\name=\n2\\x=1\n2\\y=2\n2\\z=3\n3\\name=b\n3\\x=one\n3\\y=2\n3\\z=3\n",
         "inch",
         {L"tip1", L"a"}},
        {"[tips]\nsize=2\n1\\name=a\n1\\x=1\n1\\y=2\n1\\z=3\n2\\name=a\n2\\x=4\n2\\y=5\n2\\z=6\n",
         "mm",
         {L"tip1", L"a"}},
    };
    for (const Case& c : cases) {
        const QString file = QString::fromStdString(folder.Write("qmxhost.ini", c.text));
        const HostPreferences preferences = LoadPreferences(file);
        EXPECT_EQ(preferences.units, c.units) << c.text;
        std::vector<std::wstring> names;
        for (const TipPreference& tip : preferences.tips) names.push_back(tip.name);
        // The order is compared as well: the built-in tip comes first and those from the file
        // follow.
        EXPECT_EQ(names, c.tips) << c.text;
    }
}

TEST(HostPreferences, LiveInTheUsersSettingsFolder) {
    kovra_test::TempFolder folder("preferences");
    // setPath applies to the whole process, so PreferencesFile is led to the temporary folder and
    // not to the settings of the user who runs the tests.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(folder.Path().string()));
    EXPECT_TRUE(PreferencesFile().startsWith(QString::fromStdString(folder.Path().string())))
        << PreferencesFile().toStdString();
    EXPECT_TRUE(PreferencesFile().endsWith("qmxhost/qmxhost.ini"));
}

// A real window on the display (CI runs the suite under Xvfb).
// A part measured feature by feature: a plane on top, a hole, a boss and a
// cone, with a ball of 1 mm radius on the active tip; one stray hit undone,
// the features listed, drawn and exported.
TEST_F(OperatorWindowTest, MeasuresAPartFeatureByFeatureAndExportsIt) {
    constexpr double kBall = 1.0;
    HostPreferences preferences;
    // tips[0] is the host's own tip, which is active at the start; giving it a radius makes the
    // fits allow for the ball.
    preferences.tips[0].radius = kBall;
    preferences.tips.push_back({L"bare", CPoint3(), 0.0});
    // Saved before the first call of Window(), which is when the window reads the file.
    ASSERT_TRUE(SavePreferences(preferences, preferencesFile_));
    Window().StartDriver();
    // Sounds made during the start are thrown away, so that the count of beeps further down starts
    // from nothing.
    harness().Output().Clear();
    FeaturePanel* panel = Window().Features();
    ASSERT_NE(panel, nullptr);
    int hits = 0;
    // One capture: the ball's centre and, a millimetre on, a point along the
    // approach into the material; the probe lifted off after it.
    auto touch = [&](const Eigen::Vector3d& centre, const Eigen::Vector3d& approach) {
        // The approach has length 1, so the second point is a millimetre further on. The host sees
        // ball centres, and the surface lies kBall beyond each of them along the approach.
        const Eigen::Vector3d ahead = centre + approach;
        Sample(kArmPositionAvailable | kArmCaptureButton,
               CPoint3(centre.x(), centre.y(), centre.z()),
               CPoint3(ahead.x(), ahead.y(), ahead.z()));
        ++hits;
        EXPECT_TRUE(Window().ReadoutFlashing());
        // Five millimetres back along the way it came, without the button, so that the next touch
        // is a new press.
        const Eigen::Vector3d away = centre - 5 * approach;
        Sample(kArmPositionAvailable, CPoint3(away.x(), away.y(), away.z()),
               CPoint3(away.x(), away.y(), away.z() + 1));
    };
    auto start = [&](const char* action) { Find<QAction>(action)->trigger(); };

    // The top face, z = 0, from above; chosen by its shortcut.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    QTest::keyClick(&Window(), Qt::Key_3, Qt::ControlModifier);
    ASSERT_EQ(panel->Book().Size(), 1u);
    for (const auto& [x, y] :
         {std::pair{-60.0, -30.0}, {60.0, -30.0}, {60.0, 30.0}, {-60.0, 30.0}, {0.0, -35.0}}) {
        // Ball centres at z = 1 with the probe coming down put the touched face at 1 - 1 = 0.
        touch({x, y, kBall}, {0, 0, -1});
    }
    // The hole (diameter 20 at x = 40) and the boss (diameter 16 at x = -40).
    const struct {
        const char* action;
        // Both rounds have their ball centres on a circle of radius 9: 10 - 1 in the hole and 8 +
        // 1 around the boss. The approach alone, outwards in the one and inwards in the other,
        // tells them apart.
        double x, radius, side;  // side: -1 the ball inside a hole, +1 outside a boss
    } rounds[] = {{"actionFeaturecylinder", 40, 10, -1}, {"actionFeaturecylinder", -40, 8, 1}};
    for (const auto& round : rounds) {
        start(round.action);
        for (int i = 0; i < 8; ++i) {
            // Eight steps of 0.75 rad go from 0.2 to 5.45, most of the way round.
            const double a = i * 0.75 + 0.2;
            const Eigen::Vector3d e(std::cos(a), std::sin(a), 0);
            // Two depths in turn; hits at one depth would lie in a plane and leave the cylinder's
            // axis open.
            const double z = i % 2 == 0 ? -4.0 : -14.0;
            touch(Eigen::Vector3d(round.x, 0, z) + (round.radius + round.side * kBall) * e,
                  -round.side * e);
        }
    }
    // A cone of 60 degrees, its apex at (0, 40, 30), widening downwards.
    start("actionFeaturecone");
    const Eigen::Vector3d apex(0, 40, 30), axis(0, 0, -1);
    const double half = 30.0 * M_PI / 180;
    for (int i = 0; i < 9; ++i) {
        const double a = i * 0.7;
        // The distance from the apex along the axis goes through 10, 12.5 and 15. Rings at
        // different heights are needed, since a single one would fit cones of many angles.
        const double t = 10.0 + 2.5 * (i % 3);
        const Eigen::Vector3d e(std::cos(a), std::sin(a), 0);
        // The outward normal is square to the cone's side: along axis + tan(30) * e the product is
        // -sin(30) + cos(30) * tan(30) = 0. The ball's centre is one radius out along it, and the
        // approach is its opposite.
        const Eigen::Vector3d normal = std::cos(half) * e - std::sin(half) * axis;
        touch(apex + t * axis + t * std::tan(half) * e + kBall * normal, -normal);
    }
    // A stray hit, undone with Ctrl+Z.
    touch({0, 40, 0}, {0, 0, -1});
    ASSERT_EQ(panel->Book().Features().back().hits.size(), 10u);
    QTest::keyClick(&Window(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(panel->Book().Features().back().hits.size(), 9u);
    // Undo takes the stray hit out of the table as well as out of its feature: 31 touches, 30
    // rows.
    EXPECT_EQ(Table()->rowCount(), hits - 1);

    // A beep on every hit, the undone one too.
    EXPECT_EQ(harness().Output().Events(platform::RecordedOutput::kBeep).size(),
              static_cast<std::size_t>(hits));
    // Waits a little longer than the flash lasts, so that its end is seen without depending on
    // exact timing.
    QTest::qWait(OperatorWindow::kFlashMs + 100);
    EXPECT_FALSE(Window().ReadoutFlashing());

    const auto& features = panel->Book().Features();
    ASSERT_EQ(features.size(), 4u);
    for (const auto& f : features) ASSERT_TRUE(f.fit.ok()) << f.name << ": " << f.fit.reason;
    EXPECT_NEAR(features[0].fit.location.z(), 0.0, 1e-6);  // the surface, not the ball centres
    // The normal comes out as +Z, against the approach of the probe and away from the material.
    EXPECT_NEAR(features[0].fit.direction.z(), 1.0, 1e-9);
    // The ball centres' diameter is 18 in both cylinders. The hole adds the ball's diameter, 18 +
    // 2 = 20, and the boss takes it off, 18 - 2 = 16.
    EXPECT_NEAR(features[1].fit.diameter, 20.0, 1e-4);
    EXPECT_EQ(features[1].fit.side, measure::Side::kHole);
    EXPECT_NEAR(features[2].fit.diameter, 16.0, 1e-4);
    EXPECT_EQ(features[2].fit.side, measure::Side::kShaft);
    // The feature gives the full angle between opposite sides, twice the 30 degrees used to place
    // the hits, and its location is the apex.
    EXPECT_NEAR(features[3].fit.angle, 60.0, 1e-3);
    EXPECT_NEAR((features[3].fit.location - apex).norm(), 0.0, 1e-3);
    // The list: a row a feature with its hit count and values.
    QTreeWidget* list = panel->List();
    ASSERT_EQ(list->topLevelItemCount(), 4);
    const QStringList names = {"plane1", "cylinder1", "cylinder2", "cone1"};
    const QStringList counts = {"5", "8", "8", "9"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_TRUE(list->topLevelItem(row)->text(0).startsWith(names[row])) << row;
        EXPECT_EQ(list->topLevelItem(row)->text(1), counts[row]) << row;
    }
    EXPECT_TRUE(list->topLevelItem(1)->text(2).contains(QStringLiteral("\u2300 20.000")))
        << list->topLevelItem(1)->text(2).toStdString();
    EXPECT_TRUE(list->topLevelItem(3)->text(2).contains(QStringLiteral("angle 60.0000")))
        << list->topLevelItem(3)->text(2).toStdString();

    // Every panel draws every feature: about each feature's hits lie lines
    // of the features' colour that are not there without the features.
    ProjectionPlot* plot = Window().Plot();
    const QImage drawn = plot->grab().toImage();
    // The same view is painted without the features, and the difference between the two pictures
    // is what the features contributed. They are put back straight after, for the picture saved
    // below.
    plot->SetFeatures(nullptr);
    const QImage bare = plot->grab().toImage();
    plot->SetFeatures(&panel->Book());
    auto featureColoured = [](const QColor& got) {
        // The differences of the three channels are added up and a little is allowed, because
        // smoothed lines blend with what lies under them.
        const QColor want = ProjectionPlot::FeatureColour();
        return std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                   std::abs(got.blue() - want.blue()) <
               60;
    };
    for (const auto& f : features) {
        for (ProjectionPlot::Panel p :
             {ProjectionPlot::kTop, ProjectionPlot::kFront, ProjectionPlot::kSide}) {
            QRectF around;
            for (const measure::Hit& hit : f.hits) {
                const QPointF at =
                    plot->Map(p, CPoint3(hit.centre.x(), hit.centre.y(), hit.centre.z()));
                // A box of 12 by 12 pixels about each hit. Uniting with the empty rectangle of the
                // first round gives the box itself.
                around = around.united(QRectF(at - QPointF(6, 6), QSizeF(12, 12)));
            }
            int lit = 0;
            // Cut down to the picture, as pixels outside it cannot be read. QRect's right and
            // bottom are its last pixels, hence <= in the loops.
            const QRect box = around.toAlignedRect() & drawn.rect();
            for (int x = box.left(); x <= box.right(); ++x) {
                for (int y = box.top(); y <= box.bottom(); ++y) {
                    if (featureColoured(drawn.pixelColor(x, y)) &&
                        !featureColoured(bare.pixelColor(x, y)))
                        ++lit;
                }
            }
            // A few stray pixels would not do: more than 30 must have come with the features, for
            // every feature in every panel.
            EXPECT_GT(lit, 30) << f.name << " in panel " << p;
        }
    }
    ASSERT_TRUE(Composite(Window(), nullptr).save(ArtifactFile("operator_window_part.png")));

    // The exports: QIF that the schema accepts, CSV under its header.
    const QString qif = QString::fromStdString((harness().Root() / "part.qif").string());
    const QString csv = QString::fromStdString((harness().Root() / "part.csv").string());
    ASSERT_TRUE(Window().ExportQif(qif));
    // The validator returns its complaints as text, so an empty string means that the file was
    // accepted.
    EXPECT_EQ(kovra_test::ValidateQif(qif.toStdString()), "");
    ASSERT_TRUE(Window().ExportCsv(csv));
    QFile csvFile(csv);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csvFile.readAll().split('\n');
    EXPECT_EQ(rows[0].trimmed(), QByteArray("feature,kind,hit,x,y,z,i,j,k,residual"));
    // The 30 hits are 5 + 8 + 8 + 9, and the text after the final line end is an empty last piece
    // of the split.
    EXPECT_EQ(rows.size(), 1 + 30 + 1);  // the header, 30 hits, the last line's end
    // Row 0 is the header and rows 1 to 5 are the plane's hits, so row 6 is the first of the first
    // cylinder, where the count of hits starts again.
    EXPECT_TRUE(rows[6].startsWith("cylinder1,cylinder,1,")) << rows[6].toStdString();
    QFile::copy(qif, ArtifactFile("operator_window_part.qif"));

    // Fit again with a tip without a ball: the boss is the ball centres'.
    Window().SelectTip(L"bare");
    list->setCurrentItem(list->topLevelItem(2));
    // The refit uses the tip chosen now. Its radius is 0, so nothing is taken off and the diameter
    // is that of the ball centres, 2 * (8 + 1) = 18.
    Find<QPushButton>("refitFeatureButton")->click();
    EXPECT_NEAR(panel->Book().Features()[2].fit.diameter, 18.0, 1e-4);
    // Delete the cone, the active feature: three are left, and a hit now
    // goes to the table alone until a feature is chosen.
    list->setCurrentItem(list->topLevelItem(3));
    Find<QPushButton>("deleteFeatureButton")->click();
    EXPECT_EQ(panel->Book().Size(), 3u);
    const std::size_t kept = panel->Book().HitCount();
    touch({0, 0, 50}, {0, 0, -1});
    // With no active feature the hit must not slip into one of the remaining three, nor start a
    // new one.
    EXPECT_EQ(panel->Book().HitCount(), kept);
    EXPECT_EQ(list->topLevelItemCount(), 3);
}

class OperatorWindowOnDisplayTest : public OperatorWindowTest {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once, so the base is not set up at all in that case.
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY";
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The platform is chosen when the Qt application is made, so the variable must be set
        // before the base's SetUp brings the widgets up.
        OperatorWindowTest::SetUp();
    }
    void TearDown() override {
        // After a skip there is no harness to take down, and the base's TearDown has to be left
        // out as well.
        if (!IsSkipped()) OperatorWindowTest::TearDown();
    }
};

TEST_F(OperatorWindowOnDisplayTest, WindowIsExposedAndTakesHitsLive) {
    // Makes sure that the variable took effect; on the offscreen platform the rest would prove
    // nothing about a display.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Window().StartDriver();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    Sample(kArmPositionAvailable | kArmCaptureButton, CPoint3(5, 6, 7), CPoint3(5, 6, 8));
    EXPECT_EQ(Table()->rowCount(), 1);
    EXPECT_EQ(Text("readoutZ"), QStringLiteral("7.000"));
    // What the display shows of it.
    QTest::qWait(100);
    // This reads the window back from the display, unlike grab() in the other tests, which has the
    // widget paint itself into a picture.
    const QPixmap screen = Window().screen()->grabWindow(Window().winId());
    EXPECT_FALSE(screen.isNull());
    EXPECT_TRUE(screen.save(ArtifactFile("operator_window_display.png")));
}

}  // namespace
}  // namespace qmxhost
