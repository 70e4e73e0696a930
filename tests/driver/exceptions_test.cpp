// An exception thrown inside an export (here by the host's own call-back or
// feature objects) never reaches the host's C caller: the export logs it,
// answers as its failure case does, and the driver goes on serving.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kovra/host/cms.h"
#include "outside/cms/cms_control.h"
#include "support/driver_harness.h"

namespace {

using kovra_test::DriverTest;
using qmxhost::EventKind;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A call-back whose answers fail as the host's code may fail.
class ThrowingCallBack : public CQMXinterface {
public:
    void SetStatus(int, int) override { throw std::runtime_error("status refused"); }
    void ReportResult(CPoint3*, CPoint3*, double, int, int, int, int, int, int, int, int) override {
        throw std::bad_alloc();
    }
};

// A feature whose state cannot be asked, and one that is no std::exception.
class ThrowingFeature : public CQMXfeature {
public:
    int TypeCode() override { return 0; }
    int QueryState() override { throw 42; }
};

class Exceptions : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_EQ(driver().initialize(), 0);
        qmxhost::ClearHostJournal();
    }
    void TearDown() override {
        qmxhost::SetTipQueryHook({});
        if (harness().CallBack() != nullptr) harness().CallBack()->m_feature = nullptr;
        DriverTest::TearDown();
    }

    ThrowingCallBack thrower_;
    ThrowingFeature feature_;
};

TEST_F(Exceptions, AnExportWhoseCallBackThrowsReturnsAndLogsTheException) {
    double a[3] = {0, 0, 0};
    struct Case {
        std::function<void()> call;
        std::string line;
    };
    const std::vector<Case> cases = {
        {[&] { driver().go_manual(&thrower_); },
         "CMM=KOVRA driver_go_manual stopped by an exception: std::bad_alloc\r\n"},
        {[&] { driver().move_absolute(&thrower_, a, nullptr, 1); },
         "CMM=KOVRA driver_move_absolute stopped by an exception: std::bad_alloc\r\n"},
        {[&] { driver().read_ph9(&thrower_); },
         "CMM=KOVRA driver_read_ph9 stopped by an exception: std::bad_alloc\r\n"},
        {[&] { driver().begin_dcc_scan(&thrower_, nullptr); },
         "CMM=KOVRA driver_begin_dcc_scan stopped by an exception: status refused\r\n"},
        {[&] {
             driver().begin_manual_scan(&thrower_, a, a, nullptr);
             driver().end_manual_scan();
         },
         "CMM=KOVRA driver_end_manual_scan stopped by an exception: status refused\r\n"},
    };
    for (const Case& c : cases) {
        c.call();
        EXPECT_TRUE(Contains(harness().LogText(), c.line)) << c.line;
    }

    // Still serving: the host's own call-back is answered as ever.
    driver().read_ph9(harness().CallBack());
    EXPECT_EQ(harness().Events(EventKind::kResult).size(), 1u);
}

TEST_F(Exceptions, ATimerTickWhoseFeatureThrowsEndsThatTickAndTheNextTickServes) {
    CQMXinterface* callBack = harness().CallBack();
    callBack->m_feature = &feature_;
    double a[3] = {0, 0, 0};
    driver().manual_hit(callBack, a, a, harness().Tip());

    // A plain sample while a hit is awaited asks the feature for its state.
    ASSERT_TRUE(harness().PushAndWait(kArmPositionAvailable, CPoint3(1, 2, 3), CPoint3()));
    ASSERT_TRUE(harness().FireDriverTimer());
    EXPECT_TRUE(
        Contains(harness().LogText(),
                 "CMM=KOVRA TimerProc stopped by an exception: not a standard exception\r\n"));
    EXPECT_TRUE(harness().Events(EventKind::kResult).empty());

    // The hit is still awaited: a capture answers it.
    ASSERT_TRUE(harness().PushAndWait(kArmPositionAvailable | kArmCaptureButton, CPoint3(1, 2, 3),
                                      CPoint3(1, 2, 4)));
    ASSERT_TRUE(harness().FireDriverTimer());
    EXPECT_EQ(harness().Events(EventKind::kResult).size(), 1u);
}

TEST_F(Exceptions, AReaderPassWhoseHostCallBackThrowsEndsTheReaderAsAnArmThatStopsAnswering) {
    // A hit command hands the reader its tip, which it asks on every pass.
    double a[3] = {0, 0, 0};
    driver().manual_hit(harness().CallBack(), a, a, harness().Tip());
    ASSERT_TRUE(harness().PushAndWait(kArmPositionAvailable, CPoint3(1, 2, 3), CPoint3()));
    ASSERT_TRUE(harness().FireDriverTimer());
    ASSERT_EQ(harness().Events(EventKind::kReadout).size(), 1u);

    qmxhost::SetTipQueryHook([](const CQMXtip_data&) { throw std::runtime_error("tip lost"); });
    cms_push_sample(kArmPositionAvailable, std::array<double, 6>{4, 5, 6, 4, 5, 6}.data(), nullptr,
                    0);
    // The reader ends: it closes the arm, as at its normal end.
    for (int i = 0; i < 500 && cms_is_open() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(cms_is_open(), 0);
    EXPECT_TRUE(Contains(harness().LogText(),
                         "CMM=KOVRA ReaderThreadProc stopped by an exception: tip lost\r\n"));

    // Nothing more comes from the arm: the capture is not read, and the hit
    // stays awaited.
    qmxhost::SetTipQueryHook({});
    cms_push_sample(kArmPositionAvailable | kArmCaptureButton,
                    std::array<double, 6>{7, 8, 9, 7, 8, 10}.data(), nullptr, 0);
    ASSERT_TRUE(harness().FireDriverTimer());
    EXPECT_EQ(harness().Events(EventKind::kReadout).size(), 1u);
    EXPECT_TRUE(harness().Events(EventKind::kResult).empty());
    EXPECT_EQ(cms_queue_depth(), 1);

    // The close finds the reader ended, and a new start reads again.
    harness().CloseDriver();
    EXPECT_FALSE(Contains(harness().LogText(), "reader still running"));
    cms_clear_queue();
    ASSERT_EQ(driver().initialize(), 0);
    ASSERT_TRUE(harness().PushAndWait(kArmPositionAvailable, CPoint3(1, 2, 3), CPoint3()));
    ASSERT_TRUE(harness().FireDriverTimer());
    EXPECT_EQ(harness().Events(EventKind::kReadout).size(), 2u);
}

}  // namespace
