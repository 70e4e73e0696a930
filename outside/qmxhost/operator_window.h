#pragma once
// The operator's window of the host: a digital readout of the live position,
// the state of arm, compensation and command, the hits with their fit, the
// three projections, the host's messages, and the driver's start, stop,
// setup sheet and terminal window. It runs over the same host objects and
// journal as the script runner: everything the driver hands the host is
// journalled as before, and the window follows the journal.
//
// User-interface thread only, with a QApplication. Journal events recorded
// on any thread reach the window through a queue that the window empties at
// most every kRefreshMs, so a flood of events costs one refresh per interval
// and no hit is lost.

#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "outside/qmxhost/host_control.h"
#include "outside/qmxhost/host_preferences.h"
#include "outside/qmxhost/operator_model.h"

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QListWidget;
class QTableWidget;
class QTimer;

namespace qmxhost {

class DriverLibrary;
class FeaturePanel;
class ProjectionPlot;
class ScriptRunner;
struct ScriptCommand;

class OperatorWindow : public QMainWindow {
public:
    // Twenty refreshes of the readout a second and ten of the plot's trail:
    // smooth enough to the eye, and a bounded cost whatever the rate of
    // events (redrawing the plot is the dearest part).
    static constexpr int kRefreshMs = 50;
    static constexpr int kPlotRefreshMs = 100;

    // The preferences are applied to the host (units, device, tips) and kept
    // up to date; they are saved whenever the operator changes them.
    OperatorWindow(DriverLibrary& driver, HostPreferences preferences,
                   QString preferencesFile = PreferencesFile(), QWidget* parent = nullptr);
    ~OperatorWindow() override;
    OperatorWindow(const OperatorWindow&) = delete;
    OperatorWindow& operator=(const OperatorWindow&) = delete;

    // --- What the buttons and menus do ------------------------------------
    void StartDriver();    // driver_initialize
    void StopDriver();     // driver_close
    void RunSetupSheet();  // driver_cmm_setup_dialog, as the host calls it
    void ShowTerminal(bool shown);
    // The tool bar's toggle: shows a hidden terminal window, raises one that
    // is behind this window, and hides one in front.
    void ToggleTerminal();
    // Units are fixed while the driver runs or starts: its reader converts
    // each sample with the units of that moment, and a hit journalled after
    // a switch would be shown in the wrong ones. Ignored then.
    void ChangeUnits(Units units);
    bool UnitsFixed() const;
    void ChangeDevice(const std::wstring& name);
    void SelectTip(const std::wstring& name);
    // driver_manual_hit with cb1 and the tip in use; the driver answers with
    // the next capture.
    void AskForHit();
    void CancelCommand();  // driver_stop_probe
    void FitSphere();
    void FitPlane();
    void DeleteSelectedHits();
    // Clears the hits and the features at once; the button and the menu ask
    // the operator first (AskToClear).
    void ClearHits();
    void AskToClear();
    // Takes off the last hit, from the table and from its feature.
    void UndoLastHit();
    // All features as a QIF 3.0 document, the features' hits as CSV
    // (millimetres both). The File menu asks for the file; false and a
    // message in the status bar on failure.
    bool ExportQif(const QString& file);
    bool ExportCsv(const QString& file);
    // The active tip's ball radius in millimetres.
    double ProbeRadiusMm() const;

    // Follows a script: its driver commands update the state shown, and
    // closing the window ends the wait under way. The runner must outlive
    // the window (the window lets go of it when destroyed).
    void FollowScript(ScriptRunner& runner);
    // Takes in every event queued so far and redraws at once.
    void ProcessJournal();

    // Asked to stop (SIGINT, SIGTERM): the host's own dialogs are cancelled,
    // and the window closes as soon as no dialog of the driver (a message
    // box, the setup sheet) waits for the operator, who answers it first.
    // Call it again until Closed().
    void RequestStop();
    bool Closed() const { return closed_; }
    // Called once, when the window has closed (the program ends with it).
    void SetClosedHandler(std::function<void()> handler) { closedHandler_ = std::move(handler); }

    const OperatorModel& Model() const { return model_; }
    const HostPreferences& Preferences() const { return preferences_; }
    ProjectionPlot* Plot() const { return plot_; }
    FeaturePanel* Features() const { return features_; }
    // The readout lit up after a hit, for kFlashMs.
    static constexpr int kFlashMs = 150;
    bool ReadoutFlashing() const;

protected:
    void closeEvent(class QCloseEvent* event) override;

private:
    struct Inbox;

    void BuildWidgets();
    void BuildActions();
    void Listen(const JournalEvent& event);  // any thread
    void Drain();                            // the queued events into the model
    void HitTaken();                         // the model's last hit: to its feature, a beep
    void ReportExport(bool written, const QString& what, const QString& file, const QString& error);
    void Refresh(unsigned changes);
    void RefreshReadout();
    void RefreshHits();
    void RefreshFit();
    void RefreshMessages();
    void RefreshStatus();
    void DriverCommandRan(const ScriptCommand& command, std::optional<int> result);
    void ScriptFitted(const SphereFit* sphere, const PlaneFit* plane);
    bool TerminalInFront() const;
    void FocusChanged(class QWindow* now);
    void EditDevice();
    void EditTips();
    void SavePreferencesNow();
    int PresentBox(int stringId, const std::wstring& text, UINT flags);
    double UnitScale() const;
    double DisplayFactor() const;  // display units per millimetre
    int Decimals() const;

    DriverLibrary& driver_;
    HostPreferences preferences_;
    QString preferencesFile_;
    OperatorModel model_;
    // The host's part program: it outlives the window. Its unit scale is
    // read by the listener on any thread.
    CQMXpart_program* program_ = nullptr;
    std::shared_ptr<Inbox> inbox_;
    std::uint64_t listener_ = 0;
    QTimer* refreshTimer_ = nullptr;
    QTimer* plotTimer_ = nullptr;
    unsigned pendingChanges_ = 0;
    std::size_t shownMessages_ = 0;

    QLabel* readout_[3] = {};
    QLabel* readoutUnit_[3] = {};
    QLabel* direction_ = nullptr;
    QTableWidget* hitTable_ = nullptr;
    ProjectionPlot* plot_ = nullptr;
    FeaturePanel* features_ = nullptr;
    // The table's numbers of the hits that went to a feature, in order.
    std::vector<int> featureHits_;
    QWidget* readoutPanel_ = nullptr;
    QTimer* flashTimer_ = nullptr;
    QLabel* fitSummary_ = nullptr;
    QListWidget* messages_ = nullptr;
    QLabel* statusDriver_ = nullptr;
    QLabel* statusArm_ = nullptr;
    QLabel* statusCompensation_ = nullptr;
    QLabel* statusUnits_ = nullptr;
    QLabel* statusCommand_ = nullptr;
    QLabel* statusArmNumber_ = nullptr;
    QComboBox* unitsBox_ = nullptr;
    QComboBox* tipBox_ = nullptr;
    QAction* startAction_ = nullptr;
    QAction* stopAction_ = nullptr;
    QAction* setupAction_ = nullptr;
    QAction* terminalAction_ = nullptr;
    QAction* hitAction_ = nullptr;
    QAction* cancelAction_ = nullptr;
    QAction* mmAction_ = nullptr;
    QAction* inchAction_ = nullptr;
    QAction* deleteAction_ = nullptr;
    QAction* clearAction_ = nullptr;
    ScriptRunner* script_ = nullptr;
    bool closed_ = false;
    std::function<void()> closedHandler_;
    // The status bar's message announces the connection to the arm: it goes
    // when the arm's state is known.
    bool connectingShown_ = false;
    // Which window had the keyboard before this one got it, and when: a
    // click on the toggle first brings this window forward.
    QPointer<QWindow> focusBefore_;
    std::chrono::steady_clock::time_point focusedAt_;
};

}  // namespace qmxhost
