#pragma once
// The host's events: every call the host receives from the driver (hits,
// readouts, commands, messages, message boxes, answers to its call-back
// objects, probe files, ...) as a typed record, handed to each subscriber in
// the order received. The journal (journal.h) is one subscriber, always the
// first; the operator's window and the I++ DME bridge subscribe too.
//
// Every function here is thread-safe. Events are numbered from 1 in the order
// they were recorded; numbers are never reused.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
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
inline constexpr int kEventKindCount = static_cast<int>(EventKind::kWindowMessage) + 1;

struct HostEvent {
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

// Numbers and stamps the event with the time received, and hands it to every
// subscriber whose kinds it is of, in the order they subscribed (the journal
// first). The host's own functions call this; so may a test that stands in
// for another part of the host. Returns the event's number.
//
// One event is handed out at a time, on the thread that records it: every
// subscriber sees the events of all threads once each, in the order of their
// numbers.
QMXHOST_API std::uint64_t RecordEvent(HostEvent event);

// A subscriber runs on the recording thread, one event at a time. It must be
// quick, and must not record events, subscribe or unsubscribe.
using HostEventListener = std::function<void(const HostEvent&)>;

// Subscribes listener to the events of the given kinds, every kind when none
// is given. Returns the subscription's id, never 0.
QMXHOST_API std::uint64_t SubscribeHostEvents(HostEventListener listener,
                                              std::initializer_list<EventKind> kinds = {});
// Ends a subscription (an unknown id or 0 is ignored). Returns once no call of
// that listener is under way; none follows.
QMXHOST_API void UnsubscribeHostEvents(std::uint64_t id);

}  // namespace qmxhost
