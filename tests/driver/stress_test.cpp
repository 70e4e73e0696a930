// The reader at full speed against the user-interface thread's ticks and
// commands, over several start and stop cycles. Run under ThreadSanitizer
// too; here it checks that no point is ever seen with coordinates of two
// samples and that no capture is lost or reported twice.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "kovra/host/cms.h"
#include "outside/cms/cms_control.h"
#include "support/driver_harness.h"

namespace {

using kovra_test::DriverTest;
using qmxhost::EventKind;

// Every sample's point has three equal coordinates, so a point read while
// the reader publishes the next one would show unequal ones.
bool Uniform(const CPoint3& p) {
    return p.x == p.y && p.y == p.z;
}

class Stress : public DriverTest {};

TEST_F(Stress, FullSpeedReaderAgainstTicksCommandsAndRestarts) {
    constexpr int kCycles = 3;
    constexpr int kCapturesPerCycle = 15;
    constexpr int kQueueDepth = 64;

    int capturesPushed = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        ASSERT_EQ(driver().initialize(), 0);

        std::atomic<bool> stop{false};
        std::thread feeder([&] {
            double v = 1.0;
            while (!stop.load()) {
                if (cms_queue_depth() < kQueueDepth) {
                    const double six[6] = {v, v, v, v, v, v + 10};
                    cms_push_sample(kArmPositionAvailable, six, nullptr, 0);
                    v += 1.0;
                } else {
                    std::this_thread::yield();
                }
            }
        });

        for (int c = 0; c < kCapturesPerCycle; ++c) {
            // Each capture is a negative value of its own, reported once
            // before the next one is made.
            const double id = -(++capturesPushed);
            const double six[6] = {id, id, id, id, id, id + 10};
            cms_push_sample(kArmPositionAvailable | kArmCaptureButton, six, nullptr, 0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (harness().Events(EventKind::kHit).size() <
                       static_cast<std::size_t>(capturesPushed) &&
                   std::chrono::steady_clock::now() < deadline) {
                ASSERT_TRUE(harness().FireDriverTimer());
            }
            // Commands between the captures: a position request that the
            // stream answers, and a stop.
            driver().read_position(harness().CallBack(), harness().Tip());
            for (int t = 0; t < 5; ++t) ASSERT_TRUE(harness().FireDriverTimer());
            driver().stop_probe();  // back to idle, so the next capture is a hit
        }

        stop.store(true);
        feeder.join();
        harness().CloseDriver();
        cms_clear_queue();
    }

    std::set<double> hitIds;
    for (const auto& hit : harness().Events(EventKind::kHit)) {
        EXPECT_TRUE(Uniform(hit.point)) << hit.point.x << " " << hit.point.y << " " << hit.point.z;
        hitIds.insert(hit.point.x);
    }
    EXPECT_EQ(harness().Events(EventKind::kHit).size(), static_cast<std::size_t>(capturesPushed));
    EXPECT_EQ(hitIds.size(), static_cast<std::size_t>(capturesPushed)) << "a hit twice";
    for (const auto& readout : harness().Events(EventKind::kReadout)) {
        EXPECT_TRUE(Uniform(readout.point));
    }
    for (const auto& result : harness().Events(EventKind::kResult)) {
        if (result.hasPoint) {
            EXPECT_TRUE(Uniform(result.point));
        }
    }
    EXPECT_FALSE(harness().Events(EventKind::kReadout).empty());
}

}  // namespace
