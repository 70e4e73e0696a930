// The host's journal: a locked ring of the latest events, and their counts.

#include "outside/qmxhost/journal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/format.h"

namespace qmxhost {
namespace {

// Events arrive through Keep, which the host's event source calls for each event, and the public
// functions answer from this one shared object. Every access to the members after the mutex
// happens with the mutex held. Readers take copies and work on those after the lock is gone, so
// formatting and predicates never hold up the thread that records. WaitForJournal is built on the
// same copies and tests its predicate again after each wait.
struct Journal {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<JournalEvent> events;  // oldest first, at most capacity
    std::size_t capacity = kHostJournalCapacity;
    // Indexed by the value of EventKind. Dropping old events leaves these alone; only
    // ClearHostJournal sets them back.
    std::array<std::uint64_t, kEventKindCount> counts{};
    // ClearHostJournal does not reset this, in keeping with event numbers that go on rising.
    std::uint64_t lastSequence = 0;
};

// The caller must hold the mutex. With a capacity of 3 and 5 events held, the two at the front go
// and the latest 3 stay.
void DropBeyondCapacity(Journal& journal) {
    while (journal.events.size() > journal.capacity) journal.events.pop_front();
}

// The kind indexes counts directly, so it must be a real EventKind value. The append, the trim and
// the count happen under one lock, so no reader sees an event that is not yet counted.
void Keep(Journal& journal, const JournalEvent& event) {
    {
        std::lock_guard lock(journal.mutex);
        journal.events.push_back(event);
        DropBeyondCapacity(journal);
        ++journal.counts[static_cast<std::size_t>(event.kind)];
        journal.lastSequence = event.sequence;
    }
    // Notifying after the lock is released lets a woken waiter take the mutex without first
    // blocking on this thread.
    journal.changed.notify_all();
}

// The journal subscribes as the library loads, before anything else can: it
// is the first subscriber, so every other one finds its event here already.
Journal& TheJournal() {
    // The language runs this initialiser once, even when several threads arrive together. The
    // object is never deleted, so an event that comes while the process is shutting down still
    // finds it. The lambda captures made because journal has no value yet while the initialiser
    // runs.
    static Journal* const journal = [] {
        auto* made = new Journal;
        SubscribeHostEvents([made](const JournalEvent& event) { Keep(*made, event); });
        return made;
    }();
    return *journal;
}

// The comma expression calls TheJournal() for its side effect and stores true. Without it the
// subscription would wait for the first call of a journal function, and earlier events would be
// missing.
[[maybe_unused]] const bool kSubscribedAtLoad = (TheJournal(), true);

// Slice of a wait that runs the event loop: short enough that a predicate
// that turns true is seen within a few ms, long enough not to spin.
constexpr int kEventLoopSliceMs = 5;

std::string PointText(const CPoint3& p) {
    return FormatFixed(p.x) + " " + FormatFixed(p.y) + " " + FormatFixed(p.z);
}

// The word "none" stands where the three numbers would, so the label that follows is still found
// in the line.
std::string OptionalPointText(bool has, const CPoint3& p) {
    return has ? PointText(p) : std::string("none");
}

// Each probe brings its own leading space, so the text can be appended straight after "ok" or the
// quoted error, and an empty list adds nothing. Numbering starts at 1: index 0 prints as p1.
std::string ProbeText(const std::vector<ProbeInfo>& probes) {
    std::string line;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        line += " p" + std::to_string(i + 1) + " " + std::to_string(probes[i].Renishaw) + " " +
                FormatFixed(probes[i].Length) + " " + FormatFixed(probes[i].Radius);
    }
    return line;
}

}  // namespace

// std::to_chars rather than snprintf: the Qt application object sets the
// user's locale, which may print a decimal comma, and the lines must not
// change with it.
std::string FormatFixed(double value) {
    // The longest result is a sign, 309 digits, the point and 6 decimals, 317 characters in all,
    // so the conversion always fits and its error code needs no check.
    char buffer[400];  // %f of the largest double has 309 digits before the point
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    // to_chars writes no terminating zero; the end of the text comes from result.ptr.
    return std::string(buffer, result.ptr);
}

std::string FormatShortest(double value) {
    // Without a format, to_chars picks the shorter of fixed and exponent notation, so even very
    // large values stay far below 64 characters.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string QuoteText(const std::wstring& text) {
    const std::string utf8 = WideToUtf8(text);
    std::string quoted = "\"";
    for (const char c : utf8) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
        // control characters below; as unsigned it is 195 and stays out.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                quoted += "\\\\";
                break;
            case '"':
                quoted += "\\\"";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                // Control characters without a short escape, and DEL, print as two hex digits:
                // 0x1B becomes \x1B, so an event stays on one line.
                if (byte < 0x20 || byte == 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                    quoted += hex;
                } else {
                    quoted += c;  // UTF-8 sequences pass unchanged
                }
        }
    }
    quoted += '"';
    return quoted;
}

// JournalEventNames relies on two things here: each kind's line starts with its own word, ended by
// a space or the end of the line, and only a value without a case gives "unknown".
std::string FormatJournalEvent(const JournalEvent& e) {
    switch (e.kind) {
        case EventKind::kHit:
            return "hit " + PointText(e.point) + " dir " + PointText(e.vector);
        case EventKind::kReadout:
            return "readout " + PointText(e.point);
        case EventKind::kCommand:
            return "command " + std::to_string(e.code);
        case EventKind::kMessage:
            return "message " + std::to_string(e.code) + " " + QuoteText(e.text);
        case EventKind::kError:
            return "error " + std::to_string(e.code) + " " + QuoteText(e.text);
        case EventKind::kMessageBox:
            return "msgbox " + (e.code < 0 ? std::string("-") : std::to_string(e.code)) + " " +
                   QuoteText(e.text);
        case EventKind::kResult: {
            std::string line = "result " + WideToUtf8(e.name) + " point " +
                               OptionalPointText(e.hasPoint, e.point) + " vector " +
                               OptionalPointText(e.hasVector, e.vector) + " value " +
                               FormatShortest(e.value);
            // The args are left out when all are zero. If one is set they are all written, zeros
            // included, so that each keeps its position: 0 5 0 prints as "args 0 5 0".
            bool anyArg = false;
            for (int a : e.args) anyArg = anyArg || a != 0;
            if (anyArg) {
                line += " args";
                for (int a : e.args) line += " " + std::to_string(a);
            }
            return line;
        }
        case EventKind::kStatus:
            return "status " + WideToUtf8(e.name) + " " + std::to_string(e.code) + " " +
                   std::to_string(e.code2);
        case EventKind::kInitComplete:
            return "init-complete";
        case EventKind::kProbeFiles:
            return std::string("probe-files ") + (e.ok ? "ok" : "failed " + QuoteText(e.text)) +
                   ProbeText(e.probes);
        case EventKind::kAddCmm:
            return "add-cmm " + (e.hasText ? QuoteText(e.text) : std::string("none"));
        case EventKind::kMigrate:
            return "migrate " + QuoteText(e.oldSection) + " " + QuoteText(e.oldKey) + " -> " +
                   QuoteText(e.newSection) + " " + QuoteText(e.newKey);
        case EventKind::kWindowMessage:
            return "window-message " + std::to_string(e.code) + " " + std::to_string(e.wParam) +
                   " " + std::to_string(e.lParam);
    }
    return "unknown";
}

std::vector<std::string> JournalEventNames() {
    // Taken from the lines themselves, so the two never disagree; the
    // formatter answers "unknown" past the last kind.
    std::vector<std::string> names;
    // The kinds must run from 0 without a gap, as the first "unknown" ends the list. A line of a
    // single word, such as "init-complete", has no space; find then gives npos and substr takes
    // the whole line.
    for (int kind = 0;; ++kind) {
        JournalEvent event;
        event.kind = static_cast<EventKind>(kind);
        const std::string line = FormatJournalEvent(event);
        if (line == "unknown") break;
        names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
}

void SetHostJournalCapacity(std::size_t capacity) {
    Journal& journal = TheJournal();
    std::lock_guard lock(journal.mutex);
    // A capacity of 0 is raised to 1, so the latest event is always held.
    journal.capacity = std::max<std::size_t>(capacity, 1);
    DropBeyondCapacity(journal);
    // Asks the deque to give back the memory of the events just dropped, which matters after a
    // large reduction.
    journal.events.shrink_to_fit();
}

std::size_t HostJournalCapacity() {
    Journal& journal = TheJournal();
    std::lock_guard lock(journal.mutex);
    return journal.capacity;
}

std::vector<JournalEvent> HostJournal() {
    Journal& journal = TheJournal();
    std::lock_guard lock(journal.mutex);
    return {journal.events.begin(), journal.events.end()};
}

// The comparison is strict, so a caller can pass the last number it has seen and get no event
// twice. Events already dropped are absent without notice: with a capacity of 3 and events 1 to 5
// recorded, asking for those after 1 gives 3, 4 and 5.
std::vector<JournalEvent> HostJournalSince(std::uint64_t afterSequence) {
    Journal& journal = TheJournal();
    std::lock_guard lock(journal.mutex);
    std::vector<JournalEvent> newer;
    for (const JournalEvent& e : journal.events) {
        if (e.sequence > afterSequence) newer.push_back(e);
    }
    return newer;
}

// Searches only the events still held, so it can return fewer than HostJournalCount reports for
// the same kind.
std::vector<JournalEvent> HostJournalOf(EventKind kind) {
    Journal& journal = TheJournal();
    std::lock_guard lock(journal.mutex);
    std::vector<JournalEvent> matching;
    for (const JournalEvent& e : journal.events) {
        if (e.kind == kind) matching.push_back(e);
    }
    return matching;
}

std::vector<std::string> HostJournalLines() {
    std::vector<std::string> lines;
    // HostJournal() returns a copy, so the formatting runs without the lock.
    for (const JournalEvent& e : HostJournal()) lines.push_back(FormatJournalEvent(e));
    return lines;
}

std::uint64_t HostJournalCount(EventKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    Journal& journal = TheJournal();
    std::lock_guard lock(journal.mutex);
    // A value outside the enumeration answers 0 instead of reading past the array.
    return index < journal.counts.size() ? journal.counts[index] : 0;
}

void ClearHostJournal() {
    Journal& journal = TheJournal();
    std::lock_guard lock(journal.mutex);
    journal.events.clear();
    journal.events.shrink_to_fit();
    journal.counts.fill(0);
}

bool WaitForJournal(const std::function<bool(const std::vector<JournalEvent>&)>& predicate,
                    std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    QCoreApplication* app = QCoreApplication::instance();
    // Only the application object's own thread may take the event-loop path; without an
    // application object the wait always sleeps.
    const bool pumpEvents = app != nullptr && app->thread() == QThread::currentThread();
    Journal& journal = TheJournal();
    for (;;) {
        // The predicate gets a copy and runs unlocked, so it may call journal functions itself. It
        // is tested before the deadline, so a timeout of 0 still tests once, and a wait that runs
        // out gets a last test.
        if (predicate(HostJournal())) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        if (pumpEvents) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            QEventLoop loop;
            // The slice never outlasts the time left: with 800 ms left it is 5 ms, with 3 ms left
            // it is 3. Under one millisecond it rounds down to 0, and the loop quits on its next
            // pass.
            QTimer::singleShot(static_cast<int>(std::min<long long>(left, kEventLoopSliceMs)),
                               &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            std::unique_lock lock(journal.mutex);
            const std::uint64_t seen = journal.lastSequence;
            journal.changed.wait_until(lock, deadline,
                                       [&] { return journal.lastSequence != seen; });
        }
    }
}

}  // namespace qmxhost
