// Carrying out script commands.

#include "outside/qmxhost/script_runner.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include <fstream>

#include "measure/qif/qif_writer.h"
#include "outside/qmxhost/fit.h"
#include "outside/qmxhost/host_control.h"
#include "outside/qmxhost/journal.h"
#include "platform/format.h"
#include "platform/widgets/message_box.h"
#include "platform/widgets/property_sheet.h"

namespace qmxhost {
namespace {

// How often a wait prints what arrived meanwhile.
constexpr int kPrintIntervalMs = 50;

// The virtual arm's control calls, found in the driver's libraries.
using PushSample = void (*)(int, const double*, const double*, int);
using SetMode = void (*)(int);
using SetSession = void (*)(const char*, double, int);

// Runs the setup sheet and presses one of its buttons as soon as it runs.
// Message boxes of its pages are answered OK and journalled.
void RunSetupPressing(int button, const DriverExports& d) {
    // The hook is handed the running sheet. The button number is captured by value, so the hook
    // does not depend on this function's variables.
    CPropertySheet::SetModalHook([button](CPropertySheet& sheet) {
        // A sheet without that button gives null; nothing is pressed then and the sheet, if still
        // visible, is cancelled below.
        if (QPushButton* pressed = sheet.Button(button)) pressed->click();
        // A page that refuses OK (an axis assignment that makes no sense)
        // keeps the sheet open: nobody is there to mend it, so cancel.
        if (sheet.Dialog() != nullptr && sheet.Dialog()->isVisible()) {
            if (QPushButton* cancel = sheet.Button(IDCANCEL)) cancel->click();
        }
    });
    // Answering from code keeps a box from waiting for an operator. Its text goes to the journal,
    // since nobody sees it on the screen.
    platform::SetMessageBoxHandler([](const platform::MessageBoxCall& call) {
        JournalEvent event;
        event.kind = EventKind::kMessageBox;
        event.code = -1;
        event.text = call.text;
        RecordEvent(std::move(event));
        return IDOK;
    });
    d.cmm_setup_dialog(global_main_winapp);
    // Both hooks are global to the process. Left in place, they would also press the buttons and
    // answer the boxes of a later setup meant for the operator.
    platform::SetMessageBoxHandler({});
    CPropertySheet::SetModalHook({});
}

// Rounds to the nearest integer, halves away from zero: 2.5 gives 3 and -2.5 gives -3. A plain
// cast would turn 2.9999 into 2.
int ToInt(double value) {
    return static_cast<int>(std::lround(value));
}

std::string Quoted(const std::string& text) {
    return QuoteText(Utf8ToWide(text));
}

// A hit of a fit: one sent while the host was idle, or the answer to a hit
// command (a point with an approach vector).
std::optional<measure::Hit> HitOf(const HostEvent& event) {
    // A result that has a point but no vector, such as a mere position, is not a hit and must not
    // enter a fit.
    if (event.kind != EventKind::kHit &&
        !(event.kind == EventKind::kResult && event.hasPoint && event.hasVector)) {
        return std::nullopt;
    }
    measure::Hit hit;
    hit.centre = measure::Vector3(event.point.x, event.point.y, event.point.z);
    const measure::Vector3 approach(event.vector.x, event.vector.y, event.vector.z);
    // A vector that is not finite or has next to no length cannot be normalised; the hit then
    // keeps its default approach. Otherwise only the direction is kept: (0, 0, 2) becomes (0, 0,
    // 1).
    if (std::isfinite(approach.norm()) && approach.norm() > 1e-9)
        hit.approach = approach.normalized();
    return hit;
}

}  // namespace

// Subscribes first and copies the journal afterwards. The other way round, an event arriving
// between the two steps would be lost; this way it may be in both, and the sequence numbers sort
// that out.
ScriptRunner::ScriptRunner(DriverLibrary& driver, std::ostream& out, std::ostream& err,
                           std::filesystem::path scriptFolder)
    : driver_(driver), out_(out), err_(err), scriptFolder_(std::move(scriptFolder)) {
    subscription_ = SubscribeHostEvents([this](const HostEvent& event) { Listen(event); });
    // What the host heard before (the driver's loading), from the journal,
    // is printed first; an event of both once. Hits come after a start.
    const std::vector<JournalEvent> before = HostJournal();
    std::lock_guard lock(mutex_);
    // The sequence at which live events begin. If the journal holds 1 to 5 and 4 and 5 were also
    // heard live, only 1 to 3 are taken from it. With nothing heard yet the limit is the largest
    // value, so the whole journal is taken.
    const std::uint64_t firstHeard = unprinted_.empty() ? UINT64_MAX : unprinted_.front().sequence;
    std::deque<HostEvent> earlier;
    for (const JournalEvent& event : before) {
        // Stopping at the first match relies on the journal being in rising order of sequence.
        if (event.sequence >= firstHeard) break;
        earlier.push_back(event);
    }
    unprinted_.insert(unprinted_.begin(), earlier.begin(), earlier.end());
}

// The subscription's callback holds this object's address, so it has to be withdrawn before the
// members go.
ScriptRunner::~ScriptRunner() {
    UnsubscribeHostEvents(subscription_);
}

// Only stores the event; PrintNewEvents writes it out later. Hits go to a second list as well,
// because printing empties the first one and the next fit still needs them.
void ScriptRunner::Listen(const HostEvent& event) {
    std::lock_guard lock(mutex_);
    unprinted_.push_back(event);
    if (const std::optional<measure::Hit> hit = HitOf(event)) unfitted_.push_back(*hit);
}

void ScriptRunner::PrintLine(const std::string& line) {
    out_ << line << '\n';
}

// Takes the whole queue in one swap under the lock and prints without it, so Listen is not held up
// by slow output. Events that arrive while printing wait for the next call.
void ScriptRunner::PrintNewEvents() {
    std::deque<HostEvent> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(unprinted_);
    }
    for (const HostEvent& event : taken) {
        // Lines come out in strictly rising sequence; an event numbered at or below the last one
        // printed is skipped, which also keeps any event from being printed twice.
        if (event.sequence <= printed_) continue;
        PrintLine(FormatJournalEvent(event));
        printed_ = event.sequence;
    }
    out_.flush();
}

// Runs an event loop until the deadline, so that timers and queued calls of the application go on
// working while the script stands still. What arrives is printed at intervals and once more at the
// end.
void ScriptRunner::Wait(int milliseconds) {
    if (QCoreApplication::instance() == nullptr) return;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    QEventLoop loop;
    QTimer done;
    done.setSingleShot(true);
    // Even a precise timer is rounded to milliseconds and may come a little
    // early; the steady clock decides, and what is left is waited again.
    done.setTimerType(Qt::PreciseTimer);
    // Called once before the loop and again at each timeout: it either ends the loop or starts the
    // single-shot timer for the time still missing.
    auto startForTheRest = [&] {
        const Clock::duration left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            loop.quit();
            return;
        }
        // Rounded up, as 0.4 ms cut down to 0 would make the timer fire again and again until the
        // deadline.
        done.start(std::chrono::ceil<std::chrono::milliseconds>(left));
    };
    QObject::connect(&done, &QTimer::timeout, startForTheRest);
    QTimer printer;
    QObject::connect(&printer, &QTimer::timeout, [this] { PrintNewEvents(); });
    printer.start(kPrintIntervalMs);
    startForTheRest();
    // Set before the loop runs, so that a handler called from inside it can end the wait through
    // Interrupt.
    waiting_ = &loop;
    // For a wait of 0 ms the timer was never started and quit came before exec, where it has no
    // effect. Entering the loop then would leave nothing to end it.
    if (done.isActive()) loop.exec();
    // The loop is a local variable, so the pointer must not outlast it.
    waiting_ = nullptr;
    PrintNewEvents();
}

// Ends the wait in progress and nothing else. No request is remembered: when no wait is running
// the call has no effect, and a later wait runs its full time.
void ScriptRunner::Interrupt() {
    if (waiting_ != nullptr) waiting_->quit();
}

// Keeps the reason with its script line and returns kFailed, so a caller can pass the result
// straight on.
ScriptRunner::Outcome ScriptRunner::Fail(const ScriptCommand& command, const std::string& why) {
    error_ = "line " + std::to_string(command.line) + ": " + why;
    return Outcome::kFailed;
}

// Offers the command to the driver first and to the host if the driver part did not handle it. The
// observer hears of each command before it runs; it is called a second time, with the result, only
// for a driver command that went through. Events are printed even after a failure, so the output
// shows what led to it.
ScriptRunner::Outcome ScriptRunner::Run(const ScriptCommand& command) {
    bool handled = false;
    // Only initialize sets this; every other driver command reports 0 to the observer.
    int result = 0;
    if (observer_) observer_(command, std::nullopt);
    Outcome outcome = RunDriverCommand(command, handled, result);
    if (handled && outcome == Outcome::kContinue && observer_) observer_(command, result);
    if (!handled) outcome = RunHostCommand(command);
    PrintNewEvents();
    return outcome;
}

// Sets handled to true at the start and back to false only if no driver is loaded or the verb is
// not one of its own. A driver command that fails still counts as handled, so Run does not try it
// on the host and overwrite the error.
ScriptRunner::Outcome ScriptRunner::RunDriverCommand(const ScriptCommand& c, bool& handled,
                                                     int& result) {
    handled = true;
    const DriverExports& d = driver_.Exports();
    const std::string& verb = c.verb;
    if (!driver_.Loaded()) {
        handled = false;
        return Outcome::kContinue;
    }

    // [CALLBACK [TIP]]: "none" is null; left out, the host's cb1 and tip1.
    CQMXinterface* callBack = nullptr;
    CQMXtip_data* tip = nullptr;
    const std::string callBackName = !c.names.empty() ? c.names[0] : "cb1";
    const std::string tipName = c.names.size() > 1 ? c.names[1] : "tip1";
    // Called by each command that takes a call-back, before the driver is entered, so an unknown
    // name fails without any driver call. Commands without a tip pass false, and a missing tip1
    // does not stop them.
    auto resolve = [&](bool wantsTip) -> bool {
        if (callBackName != "none") {
            callBack = FindCallBack(Utf8ToWide(callBackName));
            if (callBack == nullptr) {
                Fail(c, "no call-back named '" + callBackName + "' (define it with callback)");
                return false;
            }
        }
        if (wantsTip && tipName != "none") {
            tip = FindTip(Utf8ToWide(tipName));
            if (tip == nullptr) {
                Fail(c, "no tip named '" + tipName + "' (define it with tip)");
                return false;
            }
        }
        return true;
    };
    // The numbers of the line, zeros where it gave none.
    std::vector<double> n = c.numbers;
    // The parser accepts a driver command with no numbers, so padding lets the fixed indices below
    // stay in range; the highest is n[12], for change_tool. It must come before a and b are taken,
    // because resizing can move the storage.
    n.resize(16, 0.0);
    double* a = &n[0];
    double* b = &n[3];

    if (verb == "initialize") {
        PrintNewEvents();
        result = d.initialize();
        // PrintLine writes at once and bypasses the queue, so events recorded during the call are
        // printed first to keep the output in order.
        PrintNewEvents();
        PrintLine("returned driver_initialize " + std::to_string(result));
    } else if (verb == "close") {
        driver_.Close();
    } else if (verb == "add_entries") {
        d.add_entries();
    } else if (verb == "get_version") {
        const wchar_t* version = d.get_version();
        PrintLine("returned driver_get_version " +
                  (version != nullptr ? QuoteText(version) : std::string("none")));
    } else if (verb == "setup") {
        // With the offscreen platform no operator can close the sheet, and the call below would
        // not return.
        if (c.word.empty() && QGuiApplication::platformName() == QLatin1String("offscreen")) {
            Fail(c, "without a display, setup needs the button to press: setup ok|cancel");
            return Outcome::kFailed;
        }
        if (c.word.empty()) {
            d.cmm_setup_dialog(global_main_winapp);  // the operator closes the sheet
        } else {
            RunSetupPressing(c.word == "ok" ? IDOK : IDCANCEL, d);
        }
    } else if (verb == "axis_mapping") {
        // Zeroed, so that the line printed is defined even for entries the driver does not fill.
        int values[6] = {};
        d.get_axis_point_mapping(values);
        std::string line = "returned GetAxisPointMapping";
        for (int v : values) line += " " + std::to_string(v);
        PrintLine(line);
    } else if (verb == "read_position") {
        if (!resolve(true)) return Outcome::kFailed;
        d.read_position(callBack, tip);
    } else if (verb == "manual_hit") {
        if (!resolve(true)) return Outcome::kFailed;
        d.manual_hit(callBack, a, b, tip);
    } else if (verb == "measure_point") {
        if (!resolve(true)) return Outcome::kFailed;
        d.measure_point(callBack, a, b, tip, n[6], n[7], n[8], n[9], n[10]);
    } else if (verb == "go_manual") {
        if (!resolve(false)) return Outcome::kFailed;
        d.go_manual(callBack);
    } else if (verb == "stop_probe") {
        d.stop_probe();
    } else if (verb == "in_manual") {
        PrintLine("returned driver_in_manual " + std::to_string(d.in_manual()));
    } else if (verb == "read_ph9") {
        if (!resolve(false)) return Outcome::kFailed;
        d.read_ph9(callBack);
    } else if (verb == "begin_manual_scan") {
        if (!resolve(true)) return Outcome::kFailed;
        d.begin_manual_scan(callBack, a, b, tip);
    } else if (verb == "end_manual_scan") {
        d.end_manual_scan();
    } else if (verb == "move_absolute" || verb == "move_relative") {
        // These take one point, so the fourth number is the speed and not the start of a second
        // point.
        if (!resolve(true)) return Outcome::kFailed;
        (verb == "move_absolute" ? d.move_absolute : d.move_relative)(callBack, a, tip, n[3]);
    } else if (verb == "move_ph9") {
        if (!resolve(true)) return Outcome::kFailed;
        d.move_ph9(callBack, tip);
    } else if (verb == "circular_move") {
        if (!resolve(true)) return Outcome::kFailed;
        // The numbers are the point in n[0] to n[2], the centre in n[3] to n[5], then the arc flag
        // and the speed.
        d.circular_move(callBack, a, b, ToInt(n[6]), tip, n[7]);
    } else if (verb == "move_rotab") {
        if (!resolve(true)) return Outcome::kFailed;
        d.move_rotab(callBack, n[0], ToInt(n[1]), tip, n[2]);
    } else if (verb == "change_tool") {
        if (!resolve(true)) return Outcome::kFailed;
        // Three points of three numbers each come first, in n[0] to n[8]; the tool number, the two
        // distances d1 and d2 and the speed follow in n[9] to n[12].
        d.change_tool(callBack, a, b, &n[6], ToInt(n[9]), n[10], n[11], tip, n[12]);
    } else if (verb == "begin_dcc_scan") {
        if (!resolve(true)) return Outcome::kFailed;
        d.begin_dcc_scan(callBack, tip);
    } else if (verb == "send_readouts") {
        // The single value in n[3] pushes the vector to n[4], so b, which starts at n[3], does not
        // fit here.
        d.send_readouts(a, n[3], &n[4]);
    } else if (verb == "handle_comm") {
        const LONG answer = d.handle_comm_notification(static_cast<UINT>(ToInt(n[0])), ToInt(n[1]));
        PrintLine("returned HandleCommNotification " + std::to_string(answer));
    } else if (verb == "calibrate_probe") {
        d.calibrate_probe();
    } else if (verb == "wait_end") {
        d.wait_end();
    } else {
        handled = false;
    }
    return Outcome::kContinue;
}

// Unlike the driver part, this one sees only the numbers the line gave, without padding. Each
// fixed index relies on the counts in the parser's table, so a count loosened there needs a size
// check here.
ScriptRunner::Outcome ScriptRunner::RunHostCommand(const ScriptCommand& c) {
    const std::string& verb = c.verb;
    const std::vector<double>& n = c.numbers;
    auto name = [&](std::size_t i) { return Utf8ToWide(c.names.at(i)); };

    if (verb == "wait") {
        // Wait returns at once when there is no application; failing here keeps the script from
        // running on as if the time had passed.
        if (QCoreApplication::instance() == nullptr) return Fail(c, "wait needs an event loop");
        Wait(ToInt(n[0]));
    } else if (verb == "units") {
        if (HostPartProgram() == nullptr) return Fail(c, "the host has no part program");
        SetUnits(c.word == "inch" ? Units::kInches : Units::kMillimetres);
    } else if (verb == "device") {
        SetDevice(c.names[0] == "none" ? std::wstring() : name(0));
    } else if (verb == "tip") {
        DefineTip(name(0), CPoint3(n[0], n[1], n[2]));
    } else if (verb == "callback") {
        // Driver commands read "none" as a null call-back, so one defined under that name could
        // not be reached.
        if (c.names[0] == "none") return Fail(c, "'none' cannot name a call-back");
        DefineCallBack(name(0));
    } else if (verb == "options" || verb == "feature") {
        CQMXinterface* callBack = FindCallBack(name(0));
        if (callBack == nullptr) return Fail(c, "no call-back named '" + c.names[0] + "'");
        if (verb == "options") {
            // Checked before the conversion, because a value outside the 32-bit range would not
            // survive the cast to unsigned.
            if (n[0] < 0 || n[0] > 4294967295.0) return Fail(c, "options needs 0 to 0xFFFFFFFF");
            callBack->m_options = static_cast<unsigned>(std::llround(n[0]));
        } else {
            std::vector<std::pair<int, int>> chain;
            // Takes the numbers two by two: 3 1 5 0 becomes (3, 1) and (5, 0). No numbers give an
            // empty chain, which is passed on as such.
            for (std::size_t i = 0; i + 1 < n.size(); i += 2) {
                chain.emplace_back(ToInt(n[i]), ToInt(n[i + 1]));
            }
            SetFeatureChain(callBack, chain);
        }
    } else if (verb == "trigger_flags") {
        SetTriggerFlags(ToInt(n[0]), ToInt(n[1]));
    } else if (verb == "nominal") {
        // For "none" neither branch applies and the default-made feature is passed on.
        NominalFeature nominal;
        if (c.word == "sphere") {
            nominal.kind = NominalFeature::kSphere;
            nominal.centre = CPoint3(n[0], n[1], n[2]);
            nominal.radius = n[3];
        } else if (c.word == "plane") {
            nominal.kind = NominalFeature::kPlane;
            nominal.centre = CPoint3(n[0], n[1], n[2]);
            nominal.normal = CPoint3(n[3], n[4], n[5]);
        }
        if (!SetNominal(nominal)) {
            return Fail(c,
                        "a nominal sphere needs a radius of 0 or more, a plane a non-zero normal");
        }
    } else if (verb == "trigger_zone") {
        TriggerZone zone;
        zone.touchMm = n[0];
        zone.rangeMm = n[1];
        // The two times come together or not at all; without them the zone keeps its default
        // times.
        if (n.size() == 4) {
            zone.nearestBeepMs = ToInt(n[2]);
            zone.farthestBeepMs = ToInt(n[3]);
        }
        if (!SetTriggerZone(zone)) {
            return Fail(c, "trigger_zone needs 0 <= touch < range and 0 < nearest <= farthest");
        }
    } else if (verb == "mouse") {
        SetMouse(ToInt(n[0]), ToInt(n[1]));
    } else if (verb == "rotary_table") {
        if (c.word == "none") {
            RemoveRotaryTable();
        } else {
            SetRotaryTable(RotaryTable{CPoint3(n[0], n[1], n[2]), n[3]});
        }
    } else if (verb == "arm") {
        const auto push = reinterpret_cast<PushSample>(driver_.Symbol("cms_push_sample"));
        // The library may lack this entry. That is found out only when a script uses the command,
        // so other scripts run without it.
        if (push == nullptr) return Fail(c, "the arm library takes no queued samples");
        // Drops the status and pads to 13 values: the point in 0 to 2, the second point in 3 to 5
        // and seven angles from 6 on. With 7 numbers on the line the first six are given and the
        // angles are zero.
        std::vector<double> values(n.begin() + 1, n.end());
        values.resize(13, 0.0);
        if (n.size() == 4) {  // no point_EXT given: the same point
            values[3] = values[0];
            values[4] = values[1];
            values[5] = values[2];
        }
        push(ToInt(n[0]), values.data(), values.data() + 6, 0);
    } else if (verb == "arm_mode") {
        const auto setMode = reinterpret_cast<SetMode>(driver_.Symbol("cms_set_mode"));
        if (setMode == nullptr) return Fail(c, "the arm library has no modes");
        setMode(c.word == "queue" ? 0 : c.word == "replay" ? 1 : 2);
    } else if (verb == "arm_session") {
        const auto setSession = reinterpret_cast<SetSession>(driver_.Symbol("cms_set_session"));
        if (setSession == nullptr) return Fail(c, "the arm library replays no sessions");
        std::filesystem::path file = c.names[0];
        // A relative session file is looked for beside the script, so a script and its recordings
        // can be moved together. An absolute path is used as it is.
        if (file.is_relative()) file = scriptFolder_ / file;
        if (!std::filesystem::is_regular_file(file)) {
            return Fail(c, "no session file " + file.string());
        }
        // Speed defaults to 1, and the loop flag is set only by a second number other than 0:
        // "arm_session a 2" plays at factor 2 without looping.
        const double speed = n.empty() ? 1.0 : n[0];
        if (speed < 0) return Fail(c, "the replay speed is a factor of 0 or more");
        setSession(file.c_str(), speed, n.size() > 1 && n[1] != 0 ? 1 : 0);
    } else if (verb == "fit") {
        return Fit(c);
    } else if (verb == "qif" || verb == "csv") {
        return Export(c);
    } else if (verb == "expect") {
        return Expect(c);
    } else if (verb == "quit") {
        return Outcome::kQuit;
    } else {
        // The parser has already refused unknown verbs, so what gets here is a driver command that
        // RunDriverCommand passed on because no driver is loaded.
        return Fail(c, verb + " needs the driver, which is not loaded");
    }
    return Outcome::kContinue;
}

ScriptRunner::Outcome ScriptRunner::Fit(const ScriptCommand& c) {
    // The hits since the last fit, in the host's units.
    PrintNewEvents();
    std::vector<measure::Hit> hits;
    {
        std::lock_guard lock(mutex_);
        // Emptied by the swap, so each hit belongs to one fit. A fit that fails uses its hits up
        // too, and hits arriving from now on count for the next one.
        hits.swap(unfitted_);
    }
    // Dereferenced without a test: each keyword the parser allows for fit has to be a name that
    // KindFromName knows.
    const measure::Kind kind = *measure::KindFromName(c.word);
    const bool ball = !c.numbers.empty();
    std::vector<CPoint3> points;
    points.reserve(hits.size());
    for (const measure::Hit& hit : hits) {
        points.emplace_back(hit.centre.x(), hit.centre.y(), hit.centre.z());
    }
    // A sphere or a plane of the centres keeps its line of old; every other
    // fit is the measurement library's line.
    if (kind == measure::Kind::kSphere && !ball) {
        const SphereFit fit = FitSphere(points);
        if (!fit.ok) {
            PrintLine("fit sphere failed " + Quoted(fit.error) + " count " +
                      std::to_string(fit.count));
        } else {
            PrintLine("fit sphere centre " + FormatFixed(fit.centre.x) + " " +
                      FormatFixed(fit.centre.y) + " " + FormatFixed(fit.centre.z) + " radius " +
                      FormatFixed(fit.radius) + " rms " + FormatFixed(fit.rms) + " count " +
                      std::to_string(fit.count));
        }
        // The observer gets one of the two pointers, the other being null, and gets it for a
        // failed fit as well. The fit is a local variable, so the pointer is good only during the
        // call.
        if (fitObserver_) fitObserver_(&fit, nullptr);
    } else if (kind == measure::Kind::kPlane && !ball) {
        const PlaneFit fit = FitPlane(points);
        if (!fit.ok) {
            PrintLine("fit plane failed " + Quoted(fit.error) + " count " +
                      std::to_string(fit.count));
        } else {
            PrintLine("fit plane point " + FormatFixed(fit.point.x) + " " +
                      FormatFixed(fit.point.y) + " " + FormatFixed(fit.point.z) + " normal " +
                      FormatFixed(fit.normal.x) + " " + FormatFixed(fit.normal.y) + " " +
                      FormatFixed(fit.normal.z) + " rms " + FormatFixed(fit.rms) + " count " +
                      std::to_string(fit.count));
        }
        if (fitObserver_) fitObserver_(nullptr, &fit);
    }
    // Every kind comes through here, including the spheres and planes already printed above, so
    // that the feature list and the exports have them all in one form. Failed fits are listed too.
    measure::MeasuredFeature feature;
    // Numbered separately for each kind: a second sphere raises the sphere count only, and the
    // next plane goes on from its own.
    feature.name = c.word + std::to_string(++fitted_[static_cast<std::size_t>(kind)]);
    feature.fit = measure::FitHits(kind, hits, ball ? c.numbers[0] : 0.0);
    // Has to follow FitHits, as the move leaves hits without its contents.
    feature.hits = std::move(hits);
    // The exact opposite of the two cases above, so that every fit prints one line and none prints
    // two.
    if ((kind != measure::Kind::kSphere && kind != measure::Kind::kPlane) || ball) {
        PrintLine("fit " + measure::ResultLine(feature.fit));
    }
    // Called before the feature is moved into the list, while it still has its contents.
    if (featureObserver_) featureObserver_(feature, ball ? c.numbers[0] : 0.0);
    features_.push_back(std::move(feature));
    return Outcome::kContinue;
}

// Writes every feature fitted so far and leaves the list as it is, so a later export holds the
// earlier features again.
ScriptRunner::Outcome ScriptRunner::Export(const ScriptCommand& c) {
    // What the script writes goes where it is run, not beside it.
    const std::filesystem::path file = c.names[0];
    // A scale of exactly 1.0 is taken as inches; any other value, or no part program, gives
    // millimetres.
    const bool inches = HostPartProgram() != nullptr &&
                        HostPartProgram()->m_unitScale.load(std::memory_order_relaxed) == 1.0;
    if (c.verb == "qif") {
        measure::qif::DocumentInfo info;
        info.application = QStringLiteral("qmxhost");
        info.units = inches ? measure::Units::kInch : measure::Units::kMillimetre;
        QString error;
        if (!measure::qif::WriteFile(QString::fromStdString(file.string()), features_, info,
                                     error)) {
            return Fail(c, "cannot write " + file.string() + ": " + error.toStdString());
        }
    } else {
        std::ofstream out(file, std::ios::binary);
        measure::WriteHitsCsv(out, features_);
        // Closing flushes the last buffer, so the test after it also catches a write that fails
        // only then, for instance on a full disk. A file that could not be opened fails the same
        // test.
        out.close();
        if (!out) return Fail(c, "cannot write " + file.string());
    }
    PrintLine(c.verb + " " + Quoted(file.string()) + " features " +
              std::to_string(features_.size()));
    return Outcome::kContinue;
}

// A failed expectation is counted and reported but does not stop the script, so one run can show
// several of them.
ScriptRunner::Outcome ScriptRunner::Expect(const ScriptCommand& c) {
    const std::string& kind = c.names[0];
    // Counted since the start, so that events the journal no longer holds
    // still count. The parser took only the names of events.
    const std::vector<std::string> names = JournalEventNames();
    // The position in the list is used as the EventKind value, so the names must stay in the order
    // of the enumeration.
    const auto index = std::find(names.begin(), names.end(), kind) - names.begin();
    const auto seen = static_cast<long long>(HostJournalCount(static_cast<EventKind>(index)));
    const bool exact = !c.numbers.empty();
    const int wanted = exact ? ToInt(c.numbers[0]) : 1;
    // Without a count one event or more is enough; with a count the number must match exactly.
    // "expect EVENT 0" therefore checks that the event has not occurred.
    if (exact ? seen == wanted : seen >= wanted) return Outcome::kContinue;
    ++failedExpectations_;
    // After the journal's lines so far, so that a terminal shows both in order.
    out_.flush();
    err_ << "expect failed line " << c.line << ": " << kind << " " << seen
         << (exact ? " times, expected " : " times, expected at least ") << wanted << "\n";
    err_.flush();
    return Outcome::kContinue;
}

}  // namespace qmxhost
