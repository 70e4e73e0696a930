// The journal's line format and its ordering across threads.

#include "outside/qmxhost/journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace qmxhost {
namespace {

// Fields other than the kind keep their defaults, so each case sets just what its line shows.
JournalEvent Event(EventKind kind) {
    JournalEvent e;
    e.kind = kind;
    return e;
}

struct LineCase {
    const char* what;
    JournalEvent event;
    const char* line;
};

// push_back stores a copy of the event, so a variable such as box or result can be changed and
// reused for the next case without altering the one already stored.
std::vector<LineCase> LineCases() {
    std::vector<LineCase> cases;
    JournalEvent hit = Event(EventKind::kHit);
    hit.point = CPoint3(1, 2, 3);
    hit.vector = CPoint3(0, 0, 1);
    cases.push_back({"hit", hit, "hit 1.000000 2.000000 3.000000 dir 0.000000 0.000000 1.000000"});

    JournalEvent readout = Event(EventKind::kReadout);
    // 1e-7 is less than half of the sixth decimal place, so it prints as 0.000000.
    readout.point = CPoint3(-0.5, 1e-7, 123456.789);
    cases.push_back(
        {"readout rounds to six places", readout, "readout -0.500000 0.000000 123456.789000"});

    JournalEvent command = Event(EventKind::kCommand);
    command.code = 4030;
    cases.push_back({"command", command, "command 4030"});

    JournalEvent message = Event(EventKind::kMessage);
    message.code = 44031;
    // A quote, a backslash, a newline, a tab and a control character. The expected line is a raw
    // string: each escape in it is literal text, so the event stays on one line.
    message.text = L"say \"hi\"\\\n\tx\x01";
    cases.push_back({"message escapes", message, R"(message 44031 "say \"hi\"\\\n\tx\x01")"});

    JournalEvent error = Event(EventKind::kError);
    error.code = 52277;
    error.text = L"Gr\u00fc\u00dfe";
    // The expected literal is split before the last e because a hex escape takes in every hex
    // digit that follows: \x9Fe would be read as one character.
    cases.push_back({"error keeps UTF-8", error,
                     "error 52277 \"Gr\xC3\xBC\xC3\x9F"
                     "e\""});

    JournalEvent box = Event(EventKind::kMessageBox);
    box.code = 44342;
    box.text = L"t";
    cases.push_back({"msgbox by id", box, "msgbox 44342 \"t\""});
    // A code of -1 stands for a box without an id and prints as a dash, which keeps the number of
    // fields the same.
    box.code = -1;
    cases.push_back({"msgbox by text", box, "msgbox - \"t\""});

    JournalEvent result = Event(EventKind::kResult);
    result.name = L"cb1";
    result.hasPoint = true;
    result.point = CPoint3(1, 2, 3);
    result.value = -9876.54;
    cases.push_back({"result without vector", result,
                     "result cb1 point 1.000000 2.000000 3.000000 vector none value -9876.54"});
    // The flags decide, not the contents: point still holds 1, 2, 3 but prints as none.
    result.hasPoint = false;
    result.hasVector = true;
    result.vector = CPoint3(0, -1, 0);
    // The result above left args alone and its line ended after the value; here the eight numbers
    // follow it.
    result.args = {0, 0, 0, 0, 0, 0, 0, 7};
    cases.push_back({"result with args", result,
                     "result cb1 point none vector 0.000000 -1.000000 0.000000 value -9876.54 "
                     "args 0 0 0 0 0 0 0 7"});

    JournalEvent status = Event(EventKind::kStatus);
    status.name = L"cb2";
    status.code = 16;
    status.code2 = 0;
    cases.push_back({"status", status, "status cb2 16 0"});

    cases.push_back({"init-complete", Event(EventKind::kInitComplete), "init-complete"});

    JournalEvent probes = Event(EventKind::kProbeFiles);
    // The p1 and p2 labels come from the position in the list, counted from one; the first number
    // after each is the probe's own first field, here 1 and then 0.
    probes.probes = {ProbeInfo{1, 50.0, 1.0}, ProbeInfo{0, 75.5, 0.25}};
    cases.push_back(
        {"probe files", probes, "probe-files ok p1 1 50.000000 1.000000 p2 0 75.500000 0.250000"});
    // On failure the quoted reason takes the place of the probe list.
    probes.ok = false;
    probes.text = L"cannot create x";
    probes.probes.clear();
    cases.push_back({"probe files failed", probes, "probe-files failed \"cannot create x\""});

    JournalEvent cmm = Event(EventKind::kAddCmm);
    cmm.text = L"comp.dat";
    cases.push_back({"add-cmm", cmm, "add-cmm \"comp.dat\""});
    // text still holds comp.dat, so the flag alone gives none. It prints without quotes, which
    // sets it apart from a file called "none".
    cmm.hasText = false;
    cases.push_back({"add-cmm null", cmm, "add-cmm none"});

    JournalEvent migrate = Event(EventKind::kMigrate);
    migrate.oldSection = L"KOVRA";
    migrate.oldKey = L"DebugTitle";
    migrate.newSection = L"USER_KOVRA";
    migrate.newKey = L"DebugTitle";
    cases.push_back(
        {"migrate", migrate, "migrate \"KOVRA\" \"DebugTitle\" -> \"USER_KOVRA\" \"DebugTitle\""});

    JournalEvent window = Event(EventKind::kWindowMessage);
    window.code = 1332;
    window.wParam = 1;
    window.lParam = -2;
    cases.push_back({"window message", window, "window-message 1332 1 -2"});
    return cases;
}

TEST(JournalFormat, EveryEventKindHasItsLine) {
    for (const LineCase& c : LineCases()) {
        EXPECT_EQ(FormatJournalEvent(c.event), c.line) << c.what;
    }
}

TEST(JournalFormat, ShortestValueReadsBackExactly) {
    // Exact equality is intended here: the text must give back the same double. 5e-324 is the
    // smallest positive double, and 2.0 / 3.0 has no short decimal form.
    for (double value : {-9876.54, 0.1, 1e300, 5e-324, 2.0 / 3.0}) {
        EXPECT_EQ(std::strtod(FormatShortest(value).c_str(), nullptr), value)
            << FormatShortest(value);
    }
    EXPECT_EQ(FormatShortest(-9876.54), "-9876.54");
}

// Numbers run on through the whole process, so the test compares them with the first one it was
// given and assumes no starting value.
TEST(Journal, KeepsOrderAndNumbersAcrossAClear) {
    JournalEvent a = Event(EventKind::kCommand);
    a.code = 1;
    const std::uint64_t first = RecordEvent(a);
    a.code = 2;
    const std::uint64_t second = RecordEvent(a);
    EXPECT_EQ(second, first + 1);
    // The number passed is itself excluded: asking since the first event returns just the second.
    ASSERT_EQ(HostJournalSince(first).size(), 1u);
    EXPECT_EQ(HostJournalSince(first)[0].code, 2);

    ClearHostJournal();
    EXPECT_TRUE(HostJournal().empty());
    EXPECT_GT(RecordEvent(a), second);  // numbers are never reused
    // a still has code 2 from before the clear, and this one event is all the journal holds.
    EXPECT_EQ(HostJournalLines(), std::vector<std::string>{"command 2"});
    EXPECT_EQ(HostJournalOf(EventKind::kHit).size(), 0u);
}

TEST(Journal, EventsFromManyThreadsAreAllKeptInSequence) {
    ClearHostJournal();
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                JournalEvent e = Event(EventKind::kCommand);
                // Each thread has its own block of 500 codes, so the code tells which thread
                // recorded it: 1203 / 500 gives thread 2, and the remainder its event 203.
                e.code = t * kEach + i;
                RecordEvent(e);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const auto events = HostJournal();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kThreads * kEach));
    std::vector<int> lastOfThread(kThreads, -1);
    // However the threads interleave, the numbers must follow the journal's order without a gap.
    for (std::size_t i = 1; i < events.size(); ++i) {
        EXPECT_EQ(events[i].sequence, events[i - 1].sequence + 1);
    }
    for (const auto& e : events) {
        const int t = e.code / kEach;
        // Starting from -1 lets code 0 of thread 0 pass. Strictly rising codes together with the
        // total of 2000 mean that no event was lost or doubled.
        EXPECT_GT(e.code, lastOfThread[t]);  // each thread's events in its own order
        lastOfThread[t] = e.code;
    }
}

TEST(Journal, WaitOnAnotherThreadWakesWhenTheEventArrives) {
    ClearHostJournal();
    std::thread recorder([] { RecordEvent(Event(EventKind::kInitComplete)); });
    // The event may arrive before or after the wait begins, and both must succeed. The ten seconds
    // are just an upper limit for a failing run.
    const bool seen = WaitForJournal(
        [](const std::vector<JournalEvent>& events) {
            return !events.empty() && events.back().kind == EventKind::kInitComplete;
        },
        std::chrono::seconds(10));
    // Joined before the checks, because destroying a thread that is still joinable ends the
    // program.
    recorder.join();
    EXPECT_TRUE(seen);
    // The journal holds a single event, so this condition cannot come true and the wait must end
    // by its timeout with false.
    EXPECT_FALSE(WaitForJournal([](const auto& events) { return events.size() > 5; },
                                std::chrono::milliseconds(20)));
}

TEST(HostEvents, SubscribersHearEveryEventOnceInOrderUntilUnsubscribed) {
    ClearHostJournal();
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::mutex mutex;
    std::vector<std::uint64_t> heard;
    std::vector<EventKind> commandsHeard;
    // This subscriber names no kinds and so hears them all; the one below passes a list and hears
    // commands alone.
    const std::uint64_t all = SubscribeHostEvents([&](const JournalEvent& e) {
        // The journal is the first subscriber: the event is there already.
        EXPECT_FALSE(HostJournalSince(e.sequence - 1).empty());
        std::lock_guard lock(mutex);
        heard.push_back(e.sequence);
    });
    const std::uint64_t commands = SubscribeHostEvents(
        [&](const JournalEvent& e) { commandsHeard.push_back(e.kind); }, {EventKind::kCommand});
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                // Thread 0 records a command at i = 0, 100, 200, 300 and 400, which makes five;
                // the other 1995 events are readouts.
                RecordEvent(
                    Event(t == 0 && i % 100 == 0 ? EventKind::kCommand : EventKind::kReadout));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    UnsubscribeHostEvents(all);
    UnsubscribeHostEvents(commands);
    // Recorded after both subscriptions ended, so it must reach neither list.
    RecordEvent(Event(EventKind::kCommand));

    std::vector<std::uint64_t> recorded;
    for (const JournalEvent& e : HostJournal()) {
        // Leaves out the event recorded after unsubscribing, whose number is higher than the last
        // one heard.
        if (e.sequence <= heard.back()) recorded.push_back(e.sequence);
    }
    // All of them, in the order of their numbers across threads, none twice,
    // none after the end of the subscription.
    EXPECT_EQ(heard, recorded);
    // Had that late event been heard, it would appear in both lists and they would still match;
    // this count of 2000 is what would show it.
    EXPECT_EQ(heard.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(commandsHeard, std::vector<EventKind>(kEach / 100, EventKind::kCommand));
}

TEST(Journal, HoldsTheLatestEventsUpToItsCapacityAndCountsThemAll) {
    ClearHostJournal();
    ASSERT_EQ(HostJournalCapacity(), kHostJournalCapacity);
    SetHostJournalCapacity(8);
    std::uint64_t last = 0;
    for (int i = 0; i < 30; ++i) {
        // Of i = 0 to 29, ten are divisible by 3 and become hits; the other twenty become
        // readouts.
        JournalEvent e = Event(i % 3 == 0 ? EventKind::kHit : EventKind::kReadout);
        e.code = i;
        last = RecordEvent(e);
    }
    std::vector<JournalEvent> held = HostJournal();
    ASSERT_EQ(held.size(), 8u);
    for (std::size_t i = 0; i < held.size(); ++i) {
        // Thirty events with room for eight leave those with i = 22 to 29. The oldest held is
        // therefore last - 7, with code 22.
        EXPECT_EQ(held[i].sequence, last - 7 + i);  // the latest eight, oldest first
        EXPECT_EQ(held[i].code, static_cast<int>(22 + i));
    }
    EXPECT_EQ(HostJournalSince(0).size(), 8u);
    // Numbers after last - 2 are last - 1 and last.
    EXPECT_EQ(HostJournalSince(last - 2).size(), 2u);
    EXPECT_EQ(HostJournalCount(EventKind::kHit), 10u);  // dropped ones too
    EXPECT_EQ(HostJournalCount(EventKind::kReadout), 20u);
    EXPECT_EQ(HostJournalCount(EventKind::kCommand), 0u);

    SetHostJournalCapacity(3);  // a smaller bound drops at once
    held = HostJournal();
    ASSERT_EQ(held.size(), 3u);
    // Shrinking drops from the old end, so the three left are last - 2 to last.
    EXPECT_EQ(held.front().sequence, last - 2);
    SetHostJournalCapacity(0);  // at least one
    EXPECT_EQ(HostJournal().size(), 1u);

    // A clear resets the counts per kind as well as the events.
    ClearHostJournal();
    EXPECT_EQ(HostJournalCount(EventKind::kHit), 0u);
    // The capacity is shared by the whole process; left at one, it would make later tests lose
    // events.
    SetHostJournalCapacity(kHostJournalCapacity);
}

// The clock is read on both sides of the call. The bounds are inclusive because successive
// readings of the clock may be equal.
TEST(Journal, RecordedEventsCarryTheTimeReceived) {
    const auto before = std::chrono::system_clock::now();
    RecordEvent(Event(EventKind::kInitComplete));
    const auto after = std::chrono::system_clock::now();
    const JournalEvent last = HostJournal().back();
    EXPECT_GE(last.received, before);
    EXPECT_LE(last.received, after);
}

}  // namespace
}  // namespace qmxhost
