#pragma once
// The host's journal: every call the host received from the driver (hits,
// readouts, commands, messages, message boxes, answers to its call-back
// objects, probe files, ...), in the order received. Tests and the host
// program read it; the driver never does.
//
// Every function here is thread-safe. Events are numbered from 1 in the order
// they were recorded; the numbers go on rising across ClearHostJournal().

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kovra/geometry/point3.h"
#include "kovra/host/probe_info.h"
#include "platform/types.h"

#define QMXHOST_API __attribute__((visibility("default")))

namespace qmxhost {

enum class EventKind {
    kHit,            // send_hit: point, vector (approach direction)
    kReadout,        // update_readouts: point
    kCommand,        // send_command: code
    kMessage,        // send_message: code (string id), text
    kError,          // show_error: code (string id), text
    kMessageBox,     // QMXMessageBox: code (string id, -1 for the text form), text
    kResult,         // CQMXinterface::ReportResult: name, point?, vector?, value, args
    kStatus,         // CQMXinterface::SetStatus: name, code (status), code2 (value)
    kInitComplete,   // CMachineInterface::MachineInitComplete: name (machine)
    kProbeFiles,     // create_probe_files: ok, text (reason when not ok), probes
    kAddCmm,         // add_cmm with a name other than "KOVRA": text, hasText
    kMigrate,        // MigrateINISetting moved a value: old and new section and key
    kWindowMessage,  // a message to the main window: code, wParam, lParam
};

struct JournalEvent {
    EventKind kind = EventKind::kCommand;
    std::uint64_t sequence = 0;  // 1 for the first event ever recorded
    // When the host received it (set by RecordEvent).
    std::chrono::system_clock::time_point received;
    bool hasPoint = false;
    CPoint3 point;
    bool hasVector = false;
    CPoint3 vector;
    int code = 0;
    int code2 = 0;
    double value = 0.0;
    std::array<int, 8> args{};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool hasText = true;  // false: the name given was null (add_cmm)
    std::wstring text;
    std::wstring name;  // call-back name, machine name
    // kMigrate: section/key pairs, old first.
    std::wstring oldSection, oldKey, newSection, newKey;
    bool ok = true;
    std::vector<ProbeInfo> probes;
};

// A copy of every event kept since the start or the last ClearHostJournal.
QMXHOST_API std::vector<JournalEvent> HostJournal();
// The events numbered above afterSequence, oldest first.
QMXHOST_API std::vector<JournalEvent> HostJournalSince(std::uint64_t afterSequence);
// Only the events of one kind.
QMXHOST_API std::vector<JournalEvent> HostJournalOf(EventKind kind);
// Every event as its line (FormatJournalEvent).
QMXHOST_API std::vector<std::string> HostJournalLines();
QMXHOST_API void ClearHostJournal();

// Waits until predicate(journal) holds or timeout has passed; true when it
// holds. On the thread of the Qt application object the wait runs that
// thread's event loop in short slices, so timers (the driver's among them)
// keep firing; on any other thread it sleeps until the next event arrives.
QMXHOST_API bool WaitForJournal(
    const std::function<bool(const std::vector<JournalEvent>&)>& predicate,
    std::chrono::milliseconds timeout);

// Records an event (the host's own functions call this; so may a test that
// stands in for another part of the host). Returns its sequence number.
QMXHOST_API std::uint64_t RecordEvent(JournalEvent event);

// Listeners see every event as it is recorded, on the thread that records it
// (the driver's timer runs on the user-interface thread, but any thread may
// record), after the event has joined the journal and outside its lock. A
// listener must be quick and must not add or remove listeners. Removal
// returns only once no call of that listener is under way.
using JournalListener = std::function<void(const JournalEvent&)>;
QMXHOST_API std::uint64_t AddJournalListener(JournalListener listener);
QMXHOST_API void RemoveJournalListener(std::uint64_t id);

// The event as one line of text, UTF-8, without a line end:
//   hit 1.000000 2.000000 3.000000 dir 0.000000 0.000000 1.000000
//   readout 1.000000 2.000000 3.000000
//   command 4030
//   message 44031 "Connecting to the KOVRA arm..."
//   error 52277 "..."
//   msgbox 44342 "..."            (msgbox - "..." for a box given as text)
//   result cb1 point 1.000000 2.000000 3.000000 vector none value -9876.54
//   status cb1 2 1
//   init-complete
//   probe-files ok p1 0 150.000000 3.000000 p2 ... p5 ...
//   add-cmm "comp.dat"            (add-cmm none for a null name)
//   migrate "KOVRA" "DebugTitle" -> "USER_KOVRA" "DebugTitle"
//   window-message 1332 1 0
// README.md gives the full grammar and the quoting of texts.
QMXHOST_API std::string FormatJournalEvent(const JournalEvent& event);

// The word each kind of line begins with ("hit", "readout", ...,
// "window-message"), in the order of EventKind.
QMXHOST_API std::vector<std::string> JournalEventNames();

// Text in double quotes with \\, \", \n, \r, \t and \xHH escapes, UTF-8.
QMXHOST_API std::string QuoteText(const std::wstring& text);
// Fixed six decimals, as %f prints them.
QMXHOST_API std::string FormatFixed(double value);
// The shortest text that reads back as the same double.
QMXHOST_API std::string FormatShortest(double value);

}  // namespace qmxhost
