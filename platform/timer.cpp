// Windows timers on the Qt event loop of the thread that sets them.
//
// Every timer is a record in one table, keyed by window and id. A thread with
// a Qt event dispatcher also gets a QTimer, owned by a helper object that
// lives in that thread, whose timeout looks the record up again before it
// calls the procedure: a timer killed or replaced in the meantime (from its
// own callback or from another thread) therefore never runs, and the QTimer
// itself is only ever touched by its own thread or through deleteLater().

#include "platform/timer.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/clock.h"

namespace {

class TimerHost;

struct Record {
    platform::TimerInfo info;
    std::uint64_t generation;
    TimerHost* host;  // null: no event loop, FireTimer only
    QTimer* timer;    // owned by host; null until made, or without a loop
};

using Key = std::pair<HWND, UINT_PTR>;

// The table, shared by every thread that sets, kills, fires or lists timers.
std::mutex tableMutex;
std::map<Key, Record> table;
std::uint64_t nextGeneration = 1;
UINT_PTR nextThreadTimerId = 1;

// Releases a QTimer that no record refers to any more. Called with the
// table locked, so that the timer's own thread cannot delete it meanwhile
// (its host erases its records under the same lock before deleting it).
// deleteLater() is safe from any thread and runs in the timer's own thread,
// also when the timer is the one whose callback is running now.
void Release(QTimer* timer) {
    if (timer != nullptr) timer->deleteLater();
}

// One per thread that has set a timer while it had an event dispatcher; the
// parent of that thread's QTimers. The thread's end ends its timers, as
// Windows ends them with their thread: for a QThread when it finishes
// (before a wait on it returns), for any thread when its thread-local
// objects are destroyed.
class TimerHost : public QObject {
public:
    TimerHost() {
        if (QThread* thread = QThread::currentThread()) {
            connect(
                thread, &QThread::finished, this, [this] { EndTimers(); }, Qt::DirectConnection);
        }
    }
    ~TimerHost() override { EndTimers(); }

    void EndTimers() {
        {
            std::lock_guard<std::mutex> lock(tableMutex);
            for (auto it = table.begin(); it != table.end();) {
                it = it->second.host == this ? table.erase(it) : std::next(it);
            }
        }
        const QList<QTimer*> timers = findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
        for (QTimer* timer : timers) delete timer;
    }
};

thread_local std::unique_ptr<TimerHost> threadHost;

TimerHost* HostForThisThread() {
    if (threadHost) return threadHost.get();
    if (QAbstractEventDispatcher::instance() == nullptr) return nullptr;
    threadHost = std::make_unique<TimerHost>();
    return threadHost.get();
}

void Dispatch(Key key, std::uint64_t generation) {
    TIMERPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        const auto it = table.find(key);
        if (it == table.end() || it->second.generation != generation) return;
        proc = it->second.info.proc;
    }
    // Called without the lock, so that the procedure may set or kill timers.
    if (proc != nullptr) {
        proc(key.first, WM_TIMER, key.second, static_cast<DWORD>(platform::clock()));
    }
}

// Windows' limits for a timer's period, in milliseconds.
constexpr UINT kMinimumElapse = 10;
constexpr UINT kMaximumElapse = 0x7FFFFFFF;

}  // namespace

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (elapse < kMinimumElapse) elapse = kMinimumElapse;
    if (elapse > kMaximumElapse) elapse = kMaximumElapse;
    TimerHost* host = HostForThisThread();

    Key key{window, id};
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        if (window == nullptr && (id == 0 || table.count(key) == 0)) {
            // A thread timer whose id names no timer gets a fresh id.
            do {
                key.second = nextThreadTimerId++;
                if (nextThreadTimerId == 0) nextThreadTimerId = 1;
            } while (key.second == 0 || table.count(key) != 0);
        }
        generation = nextGeneration++;
        auto it = table.find(key);
        if (it != table.end()) {
            Release(it->second.timer);
            table.erase(it);
        }
        table.emplace(key, Record{{window, key.second, elapse, proc}, generation, host, nullptr});
    }

    if (host != nullptr) {
        // Made on this thread, which is the only one that starts it; it
        // cannot fire before this thread returns to its event loop.
        auto* timer = new QTimer(host);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(static_cast<int>(elapse));
        QObject::connect(timer, &QTimer::timeout, host,
                         [key, generation] { Dispatch(key, generation); });
        timer->start();
        std::lock_guard<std::mutex> lock(tableMutex);
        const auto it = table.find(key);
        if (it != table.end() && it->second.generation == generation) {
            it->second.timer = timer;
        } else {
            Release(timer);  // killed or replaced by another thread meanwhile
        }
    }
    return key.second;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    std::lock_guard<std::mutex> lock(tableMutex);
    const auto it = table.find(Key{window, id});
    if (it == table.end()) return FALSE;
    Release(it->second.timer);
    table.erase(it);
    return TRUE;
}

namespace platform {

std::vector<TimerInfo> ActiveTimers() {
    std::lock_guard<std::mutex> lock(tableMutex);
    std::vector<TimerInfo> timers;
    timers.reserve(table.size());
    for (const auto& entry : table) timers.push_back(entry.second.info);
    return timers;
}

bool FireTimer(HWND window, UINT_PTR id) {
    TIMERPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        const auto it = table.find(Key{window, id});
        if (it == table.end()) return false;
        proc = it->second.info.proc;
    }
    if (proc != nullptr) proc(window, WM_TIMER, id, static_cast<DWORD>(platform::clock()));
    return true;
}

}  // namespace platform
