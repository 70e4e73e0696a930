#pragma once
// The host's journal: the latest calls the host received from the driver
// (host_events.h), in the order received. Tests and the host program read
// it; the driver never does.
//
// The journal is a subscriber of the host's events and keeps the last
// HostJournalCapacity() of them, dropping the oldest: a host runs for a shift
// and more, and a readout comes five times a second. It also counts every
// event of each kind, including those it no longer holds, so that a count
// stays exact however long the run.
//
// Every function here is thread-safe. Event numbers go on rising across
// ClearHostJournal().

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "outside/qmxhost/host_events.h"

namespace qmxhost {

using JournalEvent = HostEvent;

// The number of events the journal holds unless told otherwise: at the
// driver's five readouts a second, the last 13 minutes or more.
inline constexpr std::size_t kHostJournalCapacity = 4096;

// Changes how many events the journal holds (at least 1); the oldest beyond
// the new bound go at once.
QMXHOST_API void SetHostJournalCapacity(std::size_t capacity);
QMXHOST_API std::size_t HostJournalCapacity();

// A copy of the events held, oldest first: those recorded since the start or
// the last ClearHostJournal, at most the capacity of the latest.
QMXHOST_API std::vector<JournalEvent> HostJournal();
// The events numbered above afterSequence, oldest first.
QMXHOST_API std::vector<JournalEvent> HostJournalSince(std::uint64_t afterSequence);
// Only the events of one kind.
QMXHOST_API std::vector<JournalEvent> HostJournalOf(EventKind kind);
// Every event as its line (FormatJournalEvent).
QMXHOST_API std::vector<std::string> HostJournalLines();
// How many events of the kind were recorded since the start or the last
// ClearHostJournal, whether the journal still holds them or not.
QMXHOST_API std::uint64_t HostJournalCount(EventKind kind);
// Drops every event held and sets the counts to 0.
QMXHOST_API void ClearHostJournal();

// Waits until predicate(journal) holds or timeout has passed; true when it
// holds. On the thread of the Qt application object the wait runs that
// thread's event loop in short slices, so timers (the driver's among them)
// keep firing; on any other thread it sleeps until the next event arrives.
QMXHOST_API bool WaitForJournal(
    const std::function<bool(const std::vector<JournalEvent>&)>& predicate,
    std::chrono::milliseconds timeout);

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
