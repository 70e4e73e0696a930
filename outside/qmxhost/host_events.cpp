// Handing the host's events to their subscribers.

#include "outside/qmxhost/host_events.h"

#include <map>
#include <mutex>

namespace qmxhost {
namespace {

struct Subscription {
    HostEventListener listener;
    std::uint32_t kinds = 0;  // bit k: EventKind k
};

// One lock for numbering and handing out: events reach every subscriber in
// the order of their numbers, and an unsubscription waits for the delivery
// under way.
struct Subscribers {
    std::mutex mutex;
    std::map<std::uint64_t, Subscription> byId;  // ids rise: the order of subscribing
    std::uint64_t lastId = 0;
    std::uint64_t lastSequence = 0;
};

Subscribers& TheSubscribers() {
    static Subscribers subscribers;
    return subscribers;
}

constexpr std::uint32_t Bit(EventKind kind) {
    return std::uint32_t{1} << static_cast<int>(kind);
}

static_assert(kEventKindCount <= 32, "one bit a kind");

}  // namespace

std::uint64_t RecordEvent(HostEvent event) {
    Subscribers& s = TheSubscribers();
    std::lock_guard lock(s.mutex);
    event.sequence = ++s.lastSequence;
    event.received = std::chrono::system_clock::now();
    const std::uint32_t bit = Bit(event.kind);
    for (const auto& [id, subscription] : s.byId) {
        if ((subscription.kinds & bit) != 0) subscription.listener(event);
    }
    return event.sequence;
}

std::uint64_t SubscribeHostEvents(HostEventListener listener,
                                  std::initializer_list<EventKind> kinds) {
    Subscription subscription{std::move(listener), 0};
    for (const EventKind kind : kinds) subscription.kinds |= Bit(kind);
    if (kinds.size() == 0) subscription.kinds = ~std::uint32_t{0};
    Subscribers& s = TheSubscribers();
    std::lock_guard lock(s.mutex);
    const std::uint64_t id = ++s.lastId;
    s.byId.emplace(id, std::move(subscription));
    return id;
}

void UnsubscribeHostEvents(std::uint64_t id) {
    Subscribers& s = TheSubscribers();
    std::lock_guard lock(s.mutex);
    s.byId.erase(id);
}

}  // namespace qmxhost
