// The host's journal: an ordered, locked list of events.

#include "outside/qmxhost/journal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "platform/format.h"

namespace qmxhost {
namespace {

// The mutex guards both events and lastSequence. The counter is kept apart from events.size()
// because clearing empties the list but not the numbering: after three events and a clear, the
// next one is number 4.
struct Journal {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<JournalEvent> events;
    std::uint64_t lastSequence = 0;
};

// A function-local static is built on the first call, so an event can be recorded even while other
// files' global objects are still being constructed.
Journal& TheJournal() {
    static Journal journal;
    return journal;
}

// Listeners are called under the shared lock, so that removal (under the
// exclusive one) waits for calls under way and a removed listener is never
// called afterwards.
struct Listeners {
    std::shared_mutex mutex;
    std::map<std::uint64_t, JournalListener> byId;
    // Ids start at 1 and are not reused, so removing with an old id cannot hit a listener added
    // later.
    std::uint64_t lastId = 0;
    // byId's size, so that recording without listeners copies nothing.
    std::atomic<std::size_t> count{0};
};

Listeners& TheListeners() {
    static Listeners listeners;
    return listeners;
}

// Slice of a wait that runs the event loop: short enough that a predicate
// that turns true is seen within a few ms, long enough not to spin.
constexpr int kEventLoopSliceMs = 5;

std::string PointText(const CPoint3& p) {
    return FormatFixed(p.x) + " " + FormatFixed(p.y) + " " + FormatFixed(p.z);
}

std::string OptionalPointText(bool has, const CPoint3& p) {
    return has ? PointText(p) : std::string("none");
}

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
    char buffer[400];  // %f of the largest double has 309 digits before the point
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    // to_chars writes no terminating zero, so the string is built from the end pointer. The
    // longest finite result is a sign, 309 digits, the point and six decimals, 317 characters,
    // which fits the buffer.
    return std::string(buffer, result.ptr);
}

std::string FormatShortest(double value) {
    char buffer[64];
    // Without a format or precision, to_chars picks the shorter of fixed and scientific notation.
    // The longest results, such as -1.7976931348623157e+308, take 24 characters.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string QuoteText(const std::wstring& text) {
    const std::string utf8 = WideToUtf8(text);
    std::string quoted = "\"";
    for (const char c : utf8) {
        // Plain char may be signed, which would make every byte of a multi-byte UTF-8 sequence
        // negative and let it pass the test for control characters below.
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
                // Remaining control characters become two upper-case hex digits, so byte 0x01
                // turns into \x01 and an event always stays on one line.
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

std::string FormatJournalEvent(const JournalEvent& e) {
    // Each kind returns from its own case. A value that matches none leaves the switch and gives
    // "unknown", which JournalEventNames() relies on to find the end of the list.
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
            // A negative code marks a box given as text, which has no string id, so a dash holds
            // the place of the number.
            return "msgbox " + (e.code < 0 ? std::string("-") : std::to_string(e.code)) + " " +
                   QuoteText(e.text);
        case EventKind::kResult: {
            std::string line = "result " + WideToUtf8(e.name) + " point " +
                               OptionalPointText(e.hasPoint, e.point) + " vector " +
                               OptionalPointText(e.hasVector, e.vector) + " value " +
                               FormatShortest(e.value);
            // The arguments are left out when all are zero. If even one is set, all eight are
            // written so that positions stay readable: a 3 in the second place gives " args 0 3 0
            // 0 0 0 0 0".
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
    // This works only while the kinds are numbered from 0 without gaps; a gap would end the list
    // early. Each line is made from a default event and cut at its first space; "init-complete"
    // has none, so find() gives npos and the whole line is kept.
    for (int kind = 0;; ++kind) {
        JournalEvent event;
        event.kind = static_cast<EventKind>(kind);
        const std::string line = FormatJournalEvent(event);
        if (line == "unknown") break;
        names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
}

std::uint64_t RecordEvent(JournalEvent event) {
    Journal& journal = TheJournal();
    std::uint64_t sequence = 0;
    // Its sequence stays 0 unless the event is copied into it below. Real numbers start at 1, so 0
    // can stand for "no copy made".
    JournalEvent recorded;
    {
        // Numbering, time stamp and append happen under one lock, so the list is in order of
        // sequence even when several threads record at once.
        std::lock_guard lock(journal.mutex);
        sequence = ++journal.lastSequence;
        event.sequence = sequence;
        event.received = std::chrono::system_clock::now();
        journal.events.push_back(std::move(event));
        // The copy is taken while the lock is held, because once it is released another thread may
        // append, and move the vector's storage, or clear the list.
        if (TheListeners().count.load(std::memory_order_acquire) != 0)
            recorded = journal.events.back();
    }
    journal.changed.notify_all();
    Listeners& listeners = TheListeners();
    // Not copied: there was no listener when the event was recorded.
    if (recorded.sequence == 0) return sequence;
    std::shared_lock lock(listeners.mutex);
    // The journal's lock is already free here, so a listener may read the journal. The listeners'
    // lock is only shared: two threads may call the same listener at once, and may deliver their
    // events in a different order from their sequence numbers.
    for (const auto& [id, listener] : listeners.byId) listener(recorded);
    return sequence;
}

std::uint64_t AddJournalListener(JournalListener listener) {
    Listeners& listeners = TheListeners();
    std::unique_lock lock(listeners.mutex);
    const std::uint64_t id = ++listeners.lastId;
    listeners.byId.emplace(id, std::move(listener));
    listeners.count.store(listeners.byId.size(), std::memory_order_release);
    return id;
}

// The exclusive lock waits until deliveries under way have released their shared ones. An unknown
// id changes nothing.
void RemoveJournalListener(std::uint64_t id) {
    Listeners& listeners = TheListeners();
    std::unique_lock lock(listeners.mutex);
    listeners.byId.erase(id);
    listeners.count.store(listeners.byId.size(), std::memory_order_release);
}

// The copy is made under the lock, so the caller can walk through it while other threads go on
// recording.
std::vector<JournalEvent> HostJournal() {
    Journal& journal = TheJournal();
    std::lock_guard lock(journal.mutex);
    return journal.events;
}

// A reader can poll by passing the last number it saw; 0 gives everything kept. This goes on
// working after a clear, since numbers do not restart.
std::vector<JournalEvent> HostJournalSince(std::uint64_t afterSequence) {
    Journal& journal = TheJournal();
    std::lock_guard lock(journal.mutex);
    std::vector<JournalEvent> newer;
    for (const JournalEvent& e : journal.events) {
        if (e.sequence > afterSequence) newer.push_back(e);
    }
    return newer;
}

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
    // The journal is copied once, so the formatting runs without holding up threads that record.
    for (const JournalEvent& e : HostJournal()) lines.push_back(FormatJournalEvent(e));
    return lines;
}

void ClearHostJournal() {
    Journal& journal = TheJournal();
    std::lock_guard lock(journal.mutex);
    // lastSequence is left alone, so numbers held by callers of HostJournalSince() stay valid.
    journal.events.clear();
}

bool WaitForJournal(const std::function<bool(const std::vector<JournalEvent>&)>& predicate,
                    std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    QCoreApplication* app = QCoreApplication::instance();
    // Only the application object's own thread may run the event loop here; blocking it would stop
    // the timers that bring in new events.
    const bool pumpEvents = app != nullptr && app->thread() == QThread::currentThread();
    Journal& journal = TheJournal();
    for (;;) {
        // The predicate gets a copy and runs without the lock, so it may call journal functions
        // itself. It is tested before the deadline, so even a zero timeout checks once.
        if (predicate(HostJournal())) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        if (pumpEvents) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            QEventLoop loop;
            // The slice never goes past the deadline: with 12 ms left the waits are about 5, 5 and
            // 2 ms. Less than a millisecond rounds down to 0, which quits on the loop's next pass.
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
