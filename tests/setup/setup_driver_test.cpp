// The setup sheet as the host reaches it: through the export of the loaded
// libkovra.so, with the settings that the driver's start loaded.

#include <QComboBox>
#include <string>

#include "kovra/host/host.h"
#include "kovra/terminal/terminal.h"
#include "tests/setup/sheet_driving.h"
#include "tests/support/driver_harness.h"

namespace {

// The Axis page's lists: machine X, Y.
constexpr int kAxisXList = 10718;
constexpr int kAxisYList = 10719;

class DriverSetupSheet : public kovra_test::DriverTest {
protected:
    kovra_test::HarnessOptions Options() const override {
        kovra_test::HarnessOptions options;
        options.widgets = true;
        return options;
    }
};

TEST_F(DriverSetupSheet, TheHostOpensItThroughTheDriverAndOkSavesWhatWasApplied) {
    // Every log line on disk at once, so the test reads what was logged.
    debug.flushAfterWrite = TRUE;
    ASSERT_EQ(driver().initialize(), 0);
    setup_test::ModalSteps steps([](CPropertySheet& sheet) {
        ASSERT_EQ(sheet.GetActiveIndex(), 0);
        const CPropertyPage* axes = sheet.GetPage(0);
        // Machine X from the arm's Y, machine Y from the arm's X.
        setup_test::Choose(setup_test::ControlWidget<QComboBox>(axes, kAxisXList), 2);
        setup_test::Choose(setup_test::ControlWidget<QComboBox>(axes, kAxisYList), 0);
        setup_test::ClickButton(sheet, ID_APPLY_NOW);
        setup_test::ClickButton(sheet, IDOK);
    });
    driver().cmm_setup_dialog(global_main_winapp);
    EXPECT_EQ(steps.Runs(), 1);

    int mapping[6] = {};
    driver().get_axis_point_mapping(mapping);
    EXPECT_EQ(mapping[0], 1);
    EXPECT_EQ(mapping[1], 0);
    EXPECT_EQ(mapping[3], 2);
    EXPECT_EQ(mapping[4], 0);

    const std::string stored = harness().MachineRegistryText();
    EXPECT_NE(stored.find("AxisX=2"), std::string::npos) << stored;
    EXPECT_NE(stored.find("AxisY=0"), std::string::npos) << stored;
    EXPECT_NE(harness().LogText().find("saving defaults\r\n"), std::string::npos);
    debug.flushAfterWrite = FALSE;
}

}  // namespace
