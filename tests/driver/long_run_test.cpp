// A shift's worth of starts and readings through the host: the driver and the
// host keep what they hold bounded. Allocations are counted by the allocator
// itself, not read from the process's size.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "kovra/host/cms.h"
#include "kovra/host/regeditor.h"
#include "platform/clock.h"
#include "support/driver_harness.h"
#include "tests/support/allocated_bytes.h"
#include "tests/volcomp/orv_files.h"

namespace {

using kovra_test::DriverTest;
using qmxhost::EventKind;

using kovra_test::AllocatedBytes;

class LongRun : public DriverTest {
protected:
    void TearDown() override {
        qmxhost::SetHostJournalCapacity(qmxhost::kHostJournalCapacity);
        platform::UseRealClock();
        DriverTest::TearDown();
    }
};

TEST_F(LongRun, DriverStartsWithMethod11HoldNoMemoryOfEarlierStarts) {
    std::vector<orv_test::Record> records = orv_test::Empty();
    records[0].Start(0.0).Step(10.0).Fill(0, 5.0);
    const std::filesystem::path file = harness().Root() / "orv.dat";
    orv_test::WriteFile(file, records);
    WriteRegString(L"KOVRA", L"VolCompMethod", L"11", false);
    WriteRegString(L"KOVRA", L"CompensFileName", file.wstring().c_str(), false);
    // The journal is bounded too; a small bound lets it fill in the warm-up
    // (a start gives the host five events), so what follows measures the
    // driver and a full journal.
    qmxhost::SetHostJournalCapacity(16);

    auto cycle = [&] {
        ASSERT_EQ(driver().initialize(), 0);
        harness().CloseDriver();
    };
    constexpr int kWarmUp = 10;
    constexpr int kStarts = 200;
    for (int i = 0; i < kWarmUp; ++i) cycle();
    const long long before = AllocatedBytes();
    for (int i = 0; i < kStarts; ++i) cycle();
    const long long perStart = (AllocatedBytes() - before) / kStarts;
    EXPECT_LT(perStart, 1024) << "bytes per start";
    // Every start loaded the file: the method ran each time.
    EXPECT_EQ(qmxhost::HostJournalCount(EventKind::kInitComplete),
              static_cast<std::uint64_t>(kWarmUp + kStarts));
}

TEST_F(LongRun, JournalHoldsItsBoundAfterHoursOfReadoutsAtTheDriversPace) {
    // The driver's timer ticks every 200 ms on a manual clock; each tick finds
    // a fresh sample and hands the host one readout. Three times the
    // journal's bound is 41 minutes of driver time.
    platform::UseManualClock();
    ASSERT_EQ(driver().initialize(), 0);
    const std::size_t bound = qmxhost::HostJournalCapacity();
    const std::size_t ticks = 3 * bound;
    for (std::size_t i = 0; i < ticks; ++i) {
        const double x = static_cast<double>(i);
        ASSERT_TRUE(harness().PushAndWait(kArmPositionAvailable, CPoint3(x, 0, 0), CPoint3()));
        platform::AdvanceManualClock(200);
        ASSERT_TRUE(harness().FireDriverTimer());
    }
    const auto held = harness().Journal();
    EXPECT_EQ(held.size(), bound);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.back().kind, EventKind::kReadout);
    EXPECT_NEAR(held.back().point.x, static_cast<double>(ticks - 1), 1e-9);
    EXPECT_EQ(held.back().sequence - held.front().sequence + 1, bound);
    EXPECT_EQ(qmxhost::HostJournalCount(EventKind::kReadout), ticks);
}

}  // namespace
