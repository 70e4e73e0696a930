// driver_cmm_setup_dialog and the sheet CTab: which page opens, what OK and
// Cancel keep, and a picture of each page.

#include <QDir>
#include <QPixmap>
#include <cinttypes>
#include <cstdio>

#include "tests/setup/setup_fixture.h"

namespace setup_test {
namespace {

// Writes the address as lowercase hex without a prefix or leading zeros, the form the log test
// searches for. A 64-bit address takes at most 16 digits, so 32 characters are enough.
std::string Hex(const void* address) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
    return text;
}

using SetupDialog = SetupTest;

// The argument is the integer that is passed in place of the application pointer.
struct StartCase {
    std::intptr_t argument;
    int expectedPage;
};

TEST_F(SetupDialog, OnlyArgumentsZeroToTwoOpenTheLastCancelledPage) {
    CWinApp* hostApp = global_main_winapp;
    ASSERT_NE(hostApp, nullptr);
    // 3 and -1 lie just outside the range 0 to 2, and the real application pointer lies far
    // outside it. These three must open the axis page although the debug page was the last one.
    const StartCase cases[] = {
        {0, kSetupDebugPage}, {1, kSetupDebugPage},
        {2, kSetupDebugPage}, {3, kSetupAxisPage},
        {-1, kSetupAxisPage}, {reinterpret_cast<std::intptr_t>(hostApp), kSetupAxisPage},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.argument);
        // Set again for each case, so that an earlier run cannot decide the outcome.
        lastSetupPage = kSetupDebugPage;
        // Not a page index, so the check also fails if the steps do not run.
        int onTop = -1;
        ModalSteps steps([&](CPropertySheet& sheet) {
            onTop = sheet.GetActiveIndex();
            ClickButton(sheet, IDOK);
        });
        // The small numbers are passed as the pointer value itself and do not point to an object.
        driver_cmm_setup_dialog(reinterpret_cast<CWinApp*>(c.argument));
        EXPECT_EQ(onTop, c.expectedPage);
    }
}

TEST_F(SetupDialog, TheHostsOpeningIsLoggedWithTheFullAddress) {
    CWinApp* hostApp = global_main_winapp;
    ModalSteps steps([](CPropertySheet& sheet) { ClickButton(sheet, IDCANCEL); });
    driver_cmm_setup_dialog(hostApp);
    // The line end is part of the search, so an address that is cut short or followed by more text
    // does not match.
    EXPECT_NE(Log().find("CMM=KOVRA1 driver_cmm_setup_dialog main_app=" + Hex(hostApp) + "\r\n"),
              std::string::npos)
        << Log();
}

TEST_F(SetupDialog, CancelledOnTheDebugPageTheStartReopensIt) {
    std::wstring caption;
    ModalSteps host([&](CPropertySheet& sheet) {
        caption = sheet.Caption();
        ClickTab(sheet, kSetupDebugPage);
        ClickButton(sheet, IDCANCEL);
    });
    driver_cmm_setup_dialog(global_main_winapp);
    EXPECT_EQ(lastSetupPage, kSetupDebugPage);
    EXPECT_EQ(caption, LoadHostString(44000));
    EXPECT_FALSE(caption.empty());

    int onTop = -1;
    ModalSteps start([&](CPropertySheet& sheet) {
        onTop = sheet.GetActiveIndex();
        ClickButton(sheet, IDCANCEL);
    });
    // A null pointer is argument 0, which lies in the range that reopens the last cancelled page.
    driver_cmm_setup_dialog(nullptr);
    EXPECT_EQ(onTop, kSetupDebugPage);
    EXPECT_EQ(Log().find("saving defaults"), std::string::npos);
}

TEST_F(SetupDialog, OkLogsSavingDefaultsAndWritesTheWholeTableUnchanged) {
    // Empty the store, so that every key found afterwards was written by OK.
    RegReloadForTest();
    // With an error code, remove reports a failure there and does not throw.
    std::error_code ignored;
    fs::remove(root_ / "machine.ini", ignored);
    fs::remove(root_ / "user.ini", ignored);
    // Reloading once more after the files are gone makes the lookups below see the empty store,
    // which the next line confirms.
    RegReloadForTest();
    ASSERT_EQ(Stored(L"AxisY"), L"<none>");

    ModalSteps steps([](CPropertySheet& sheet) { ClickButton(sheet, IDOK); });
    driver_cmm_setup_dialog(global_main_winapp);

    const std::string log = Log();
    const auto opened = log.find("driver_cmm_setup_dialog");
    const auto saving = log.find("saving defaults\r\n");
    ASSERT_NE(saving, std::string::npos) << log;
    EXPECT_LT(opened, saving);
    // The table has no count; an entry of type kSettingEnd closes it.
    for (const SettingEntry* entry = driverSettings; entry->type != kSettingEnd; ++entry) {
        std::wstring key = entry->name;
        // The name of a point entry holds a question mark where the axis letter goes, and the X
        // key stands for the group. Without a question mark, replace would throw.
        if (entry->type == kSettingPoint) key.replace(key.find(L'?'), 1, L"X");
        EXPECT_NE(Stored(key.c_str(), entry->perUser != 0), L"<none>") << "missing " << entry->name;
    }
    // Beyond being present, two values are compared: one from the machine's settings and one from
    // the user's.
    EXPECT_EQ(Stored(L"AxisY"), L"2");
    EXPECT_EQ(Stored(L"DebugTitle", true), L"Interface");
}

TEST_F(SetupDialog, CancelSavesNothing) {
    ModalSteps steps([](CPropertySheet& sheet) { ClickButton(sheet, IDCANCEL); });
    // Changes the value in memory only. The stored 0 must survive the cancelled dialog.
    AxisX.store(1);
    driver_cmm_setup_dialog(global_main_winapp);
    EXPECT_EQ(Stored(L"AxisX"), L"0");
    EXPECT_EQ(Log().find("saving defaults"), std::string::npos);
}

TEST_F(SetupDialog, PicturesOfBothPages) {
    const QString folder = QStringLiteral(KOVRA_ARTIFACTS_DIR);
    // Creates missing parent folders as well, and succeeds if the folder already exists.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString names[] = {folder + QStringLiteral("/setup_axis_page.png"),
                             folder + QStringLiteral("/setup_debug_page.png")};
    ModalSteps steps([&](CPropertySheet& sheet) {
        for (int page = 0; page < 2; ++page) {
            // The page index also picks the file name, so names must follow the order of the tabs.
            ClickTab(sheet, page);
            ASSERT_EQ(sheet.GetActiveIndex(), page);
            const QPixmap picture = sheet.Dialog()->grab();
            // Lower bounds only, so the layout may change while a collapsed window still fails.
            EXPECT_GT(picture.width(), 300);
            EXPECT_GT(picture.height(), 150);
            EXPECT_TRUE(picture.save(names[page])) << names[page].toStdString();
            std::printf("picture of page %d: %s\n", page, names[page].toLocal8Bit().constData());
        }
        ClickButton(sheet, IDCANCEL);
    });
    driver_cmm_setup_dialog(global_main_winapp);
}

TEST(SetupClasses, RunTimeClassesCarryTheSystemsNames) {
    EXPECT_STREQ(RUNTIME_CLASS(CTab)->m_lpszClassName, "CTab");
    // A null creation function means that CTab cannot be created through its run-time class.
    EXPECT_EQ(RUNTIME_CLASS(CTab)->m_pfnCreateObject, nullptr);
    EXPECT_TRUE(RUNTIME_CLASS(CTab)->IsDerivedFrom(RUNTIME_CLASS(CPropertySheet)));
    EXPECT_STREQ(RUNTIME_CLASS(CDAxis)->m_lpszClassName, "CDAxis");
    EXPECT_TRUE(RUNTIME_CLASS(CDAxis)->IsDerivedFrom(RUNTIME_CLASS(CPropertyPage)));
    EXPECT_STREQ(RUNTIME_CLASS(CDDebug)->m_lpszClassName, "CDDebug");
    EXPECT_TRUE(RUNTIME_CLASS(CDDebug)->IsDerivedFrom(RUNTIME_CLASS(CPropertyPage)));
}

}  // namespace
}  // namespace setup_test
