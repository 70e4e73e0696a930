/*
 * Runs the driver's settings table against a registry store kept in two INI files, one for machine
 * keys and one for per-user keys. A test typically plants raw texts in the store, calls the
 * register, load, save or list functions, then compares the settings in memory or the text now
 * stored. The settings are process-wide variables that the fixture does not assign, so a test has
 * to load or set what it relies on. The store itself starts empty for each test, because the
 * fixture gives it a new folder and reloads it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "kovra/host/host.h"
#include "kovra/host/regeditor.h"
#include "kovra/settings/settings.h"
#include "kovra/terminal/terminal.h"
#include "outside/regeditor/regeditor_control.h"
#include "tests/support/comma_locale.h"

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kSection = L"TESTSEC";
constexpr const wchar_t* kUserSection = L"USER_TESTSEC";
constexpr const wchar_t* kMissing = L"<missing>";

// Split by where a key has to be stored: these under the section with the USER_ prefix, the next
// list under the plain section. A key added to the settings table is checked by the whole-table
// tests only once it is in one of these lists.
const wchar_t* const kPerUserKeys[] = {L"DebugLog",    L"DebugFile",    L"DebugPosReport",
                                       L"DebugWindow", L"DebugTitle",   L"DebugCPU",
                                       L"DebugCMM",    L"DebugLogReset"};
const wchar_t* const kMachineKeys[] = {
    L"AxisX",         L"AxisY",           L"AxisZ",        L"OptionsVersion", L"TrackingSpeed",
    L"VolCompMethod", L"CompensFileName", L"ARM2CompMode", L"WCompensMode",   L"UsingOldWcompens32",
    L"VolOffsetX",    L"VolOffsetY",      L"VolOffsetZ"};

// The marker text is passed as the default, so a key that is absent can be told from one stored
// with an empty text.
std::wstring Stored(const wchar_t* section, const wchar_t* key) {
    return GetRegString(section, key, kMissing);
}

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep test programs that run side by side out of each other's
        // files. The folder is removed first because an aborted run with the same id could have
        // left one behind.
        folder_ = fs::temp_directory_path() /
                  ("kovra-settings-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        ::setenv("KOVRA_REGISTRY_MACHINE", (folder_ / "machine.ini").c_str(), 1);
        ::setenv("KOVRA_REGISTRY_USER", (folder_ / "user.ini").c_str(), 1);
        ::unsetenv("KOVRA_REGISTRY_READONLY");
        // Has to follow the environment changes, since the reload is what makes the store take up
        // the new paths and the cleared read-only switch. That switch is cleared above because one
        // test sets it and the environment outlives a test.
        RegReloadForTest();
    }
    void TearDown() override {
        RegFlush();
        fs::remove_all(folder_);
    }

    // Starts as the driver does: register, load, options-version rule.
    bool Start() {
        RegisterSettings(driverSettings, kSection);
        const int found = LoadSettings(driverSettings, kSection);
        // The number of keys found goes to the rule, and its answer is the result: true when the
        // table was written back, as for an empty store or version 1.13, false when 1.140000 was
        // already stored.
        return ApplyOptionsVersionRule(found, driverSettings, kSection);
    }

    std::string ReadLog() {
        // Closing first gets the complete text into the file. Line ends stay as \r\n in the
        // returned string, so callers must search for them in that form.
        debug.CloseLogFile();
        std::ifstream in(folder_ / "log.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder_;
};

TEST_F(Settings, FirstStartOnEmptyStoreWritesWholeTableWithCurrentVersion) {
    // A load that finds nothing returns 0, and the values below are the defaults that Start then
    // writes out.
    EXPECT_EQ(LoadSettings(driverSettings, kSection), 0);
    EXPECT_EQ(AxisY.load(), 2);
    EXPECT_EQ(DebugFile, L"debug.txt");
    EXPECT_EQ(DebugTitle, L"Interface");
    EXPECT_EQ(WCompensMode, 1);
    EXPECT_EQ(CompensFileName, L"compens.dat");

    EXPECT_TRUE(Start());
    EXPECT_EQ(Stored(kSection, L"OptionsVersion"), L"1.140000");
    for (const wchar_t* key : kPerUserKeys) {
        EXPECT_NE(Stored(kUserSection, key), kMissing) << "per-user key missing";
        EXPECT_EQ(Stored(kSection, key), kMissing) << "per-user key in the machine section";
    }
    for (const wchar_t* key : kMachineKeys) {
        EXPECT_NE(Stored(kSection, key), kMissing) << "machine key missing";
    }
    EXPECT_EQ(Stored(kUserSection, L"DebugLog"), L"FALSE");
    // The stored form depends on the type: ten decimals for an offset, six for the version, the
    // words TRUE or FALSE for a switch, and plain digits for a whole number.
    EXPECT_EQ(Stored(kSection, L"VolOffsetY"), L"0.0000000000");
    EXPECT_EQ(Stored(kSection, L"WCompensMode"), L"1");
}

// Only the version is planted, so the keys still missing afterwards show that Start wrote nothing,
// even though the table was far from complete.
TEST_F(Settings, StoredCurrentVersionIsNotWrittenBack) {
    WriteRegString(kSection, L"OptionsVersion", L"1.140000", false);
    EXPECT_FALSE(Start());
    EXPECT_EQ(Stored(kSection, L"AxisY"), kMissing);
    EXPECT_EQ(Stored(kUserSection, L"DebugFile"), kMissing);
}

// The load comes before the write-back, so the stored AxisX of 1 is in memory by then and
// survives, while the absent AxisY is filled in with its default of 2.
TEST_F(Settings, StoredOlderVersionIsWrittenBackAsCurrent) {
    WriteRegString(kSection, L"OptionsVersion", L"1.13", false);
    WriteRegString(kSection, L"AxisX", L"1", false);
    EXPECT_TRUE(Start());
    EXPECT_EQ(Stored(kSection, L"OptionsVersion"), L"1.140000");
    EXPECT_EQ(Stored(kSection, L"AxisX"), L"1");
    EXPECT_EQ(Stored(kSection, L"AxisY"), L"2");
}

struct ParseCase {
    const wchar_t* key;
    const wchar_t* text;
    int expected;
};

TEST_F(Settings, StoredTextsLoadByTheirTypeRules) {
    const ParseCase cases[] = {
        {L"AxisX", L"300", 44},                // low 8 bits
        {L"AxisY", L"  3xyz", 3},              // blanks skipped, stops at the first non-digit
        {L"AxisZ", L"abc", 0},                 // no number
        {L"DebugLog", L"true", 0},             // the test is case-sensitive
        {L"DebugWindow", L"is TRUE here", 1},  // anywhere in the text
        {L"DebugLogReset", L"1", 0},
        {L"WCompensMode", L"-7", -7},
        {L"WCompensMode", L"99999999999", 2147483647},  // 32-bit long saturates
    };
    for (const ParseCase& c : cases) {
        // rfind with position 0 can match only at the start, so this is a prefix test. It works
        // because the per-user keys begin with Debug and the machine keys do not.
        const bool perUser = std::wstring(c.key).rfind(L"Debug", 0) == 0;
        WriteRegString(perUser ? kUserSection : kSection, c.key, c.text, false);
        // Texts from earlier cases stay in the store and are loaded again, which does no harm
        // because only the current case's key is compared. For AxisX, 300 is 256 + 44, so 44
        // remains in eight bits.
        LoadSettings(driverSettings, kSection);
        int value = 0;
        const std::wstring key(c.key);
        // The settings differ in type, hence one branch per key. A case with a new key needs its
        // own branch, or value stays 0.
        if (key == L"AxisX") value = AxisX.load();
        if (key == L"AxisY") value = AxisY.load();
        if (key == L"AxisZ") value = AxisZ.load();
        if (key == L"DebugLog") value = DebugLog;
        if (key == L"DebugWindow") value = DebugWindow;
        if (key == L"DebugLogReset") value = DebugLogReset;
        if (key == L"WCompensMode") value = WCompensMode;
        EXPECT_EQ(value, c.expected) << "key " << std::string(key.begin(), key.end());
    }
}

TEST_F(Settings, OffsetVectorLivesInThreeKeysAndListsOnOneLine) {
    // VolOffsetY is left out on purpose: one missing component must read as 0 without disturbing
    // the other two.
    WriteRegString(kSection, L"VolOffsetX", L"1.5", false);
    WriteRegString(kSection, L"VolOffsetZ", L"-2", false);
    LoadSettings(driverSettings, kSection);
    EXPECT_EQ(VolOffset.x, 1.5);
    EXPECT_EQ(VolOffset.y, 0.0);
    EXPECT_EQ(VolOffset.z, -2.0);

    ASSERT_EQ(debug.OpenLogFile((folder_ / "log.txt").wstring().c_str(), nullptr, nullptr), 1);
    ListSettings(driverSettings, kSection);
    const std::string log = ReadLog();
    EXPECT_NE(log.find("BEGIN listing of INI active (in memory) values for [TESTSEC]\r\n"),
              std::string::npos);
    // The three keys are listed as a single line, with a question mark in place of the axis letter
    // and six decimals instead of the ten used in the store. AxisY is listed too although it was
    // never stored, so the listing comes from memory.
    EXPECT_NE(log.find("  VolOffset? = {1.500000, 0.000000, -2.000000}\r\n"), std::string::npos);
    EXPECT_NE(log.find("  AxisY = 2\r\n"), std::string::npos);
    EXPECT_NE(log.find("  DebugTitle = Interface\r\n"), std::string::npos);
    EXPECT_NE(log.find("  WCompensMode = 1\r\n"), std::string::npos);
    EXPECT_NE(log.find("  DebugLog = FALSE\r\n"), std::string::npos);
    EXPECT_NE(log.find("END listing of INI active (in memory) values for [TESTSEC]\r\n"),
              std::string::npos);
}

// Qt sets the user's locale at start; a German one writes a decimal comma.
TEST_F(Settings, StoredDecimalsSurviveAStartUnderACommaLocale) {
    const kovra_test::CommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << comma.Missing();
    WriteRegString(kSection, L"OptionsVersion", L"1.140000", false);
    WriteRegString(kSection, L"VolOffsetX", L"0.5", false);
    WriteRegString(kSection, L"VolOffsetY", L"-1.25e1", false);

    // A parser that follows the locale would stop at the point in 1.140000 and get 1, which is
    // older than 1.14, and the rule would then write the table back.
    EXPECT_FALSE(Start()) << "a current version read as 1.0 saves the whole table";
    EXPECT_FLOAT_EQ(OptionsVersion, 1.14f);
    EXPECT_EQ(VolOffset.x, 0.5);
    EXPECT_EQ(VolOffset.y, -12.5);
    // A write-back would have turned this text into 0.5000000000, so the short form proves that
    // the store was left alone.
    EXPECT_EQ(Stored(kSection, L"VolOffsetX"), L"0.5");
    EXPECT_EQ(Stored(kSection, L"AxisY"), kMissing);
}

TEST_F(Settings, SavedDecimalsReadBackUnderACommaLocale) {
    const kovra_test::CommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << comma.Missing();
    VolOffset = CPoint3(0.5, -2.75, 1e-3);
    OptionsVersion = 1.14f;
    SaveSettings(driverSettings, kSection);
    EXPECT_EQ(Stored(kSection, L"VolOffsetX"), L"0.5000000000");
    EXPECT_EQ(Stored(kSection, L"OptionsVersion"), L"1.140000");

    // Memory is cleared between save and load, so the values checked below can only have come from
    // the store.
    VolOffset = CPoint3();
    OptionsVersion = 0.0f;
    LoadSettings(driverSettings, kSection);
    EXPECT_EQ(VolOffset.x, 0.5);
    EXPECT_EQ(VolOffset.y, -2.75);
    EXPECT_EQ(VolOffset.z, 1e-3);
    EXPECT_FLOAT_EQ(OptionsVersion, 1.14f);
}

// Offsets are stored in fixed notation, so their length grows with their size: 1e63 has 64 digits
// before the point, and the largest double has 309, which with sign, point and ten decimals makes
// 321 characters. A text cut short would read back as a different number.
TEST_F(Settings, OffsetsOfAnySizeAreSavedWhole) {
    // Each has more than 63 digits before its point.
    VolOffset = CPoint3(-1.5e70, 1e63, -std::numeric_limits<double>::max());
    SaveSettings(driverSettings, kSection);
    VolOffset = CPoint3();
    LoadSettings(driverSettings, kSection);
    EXPECT_EQ(VolOffset.x, -1.5e70);
    EXPECT_EQ(VolOffset.y, 1e63);
    EXPECT_EQ(VolOffset.z, -std::numeric_limits<double>::max());
}

// Counted in a global because the writer is a plain function pointer and cannot carry any state of
// its own.
int registryDumpLines = 0;
void CountDumpLine(const wchar_t*) {
    ++registryDumpLines;
}

TEST_F(Settings, ListingAsksTheHostForItsRegistryDumpOnce) {
    SetRegDebugWriter(&CountDumpLine);
    RegisterSettings(driverSettings, kSection);
    ListSettings(driverSettings, kSection);
    // The count after the first listing is the reference. Neither the call with null arguments nor
    // the second listing may add to it.
    const int afterFirst = registryDumpLines;
    EXPECT_GT(afterFirst, 0);
    ListSettings(nullptr, nullptr);
    ListSettings(driverSettings, kSection);
    EXPECT_EQ(registryDumpLines, afterFirst);
    SetRegDebugWriter(nullptr);
}

TEST_F(Settings, NonAdministratorSavesOnlyPerUserSettings) {
    ::setenv("KOVRA_REGISTRY_READONLY", "1", 1);
    // The switch set above takes effect only through this second reload, as SetUp had already
    // loaded the store without it.
    RegReloadForTest();
    ASSERT_EQ(IsAdmin(), 0);
    LoadSettings(driverSettings, kSection);
    SaveSettings(driverSettings, kSection);
    for (const wchar_t* key : kPerUserKeys) EXPECT_NE(Stored(kUserSection, key), kMissing);
    for (const wchar_t* key : kMachineKeys) EXPECT_EQ(Stored(kSection, key), kMissing);
}

// A section name that already begins with USER_ is used as it stands for loading and saving alike,
// so per-user keys land in USER_X itself.
TEST_F(Settings, SectionWithUserPrefixIsNotPrefixedTwice) {
    WriteRegString(L"USER_X", L"DebugTitle", L"Mine", false);
    LoadSettings(driverSettings, L"USER_X");
    EXPECT_EQ(DebugTitle, L"Mine");
    DebugFile = L"other.txt";
    SaveSettings(driverSettings, L"USER_X");
    EXPECT_EQ(Stored(L"USER_X", L"DebugFile"), L"other.txt");
    EXPECT_EQ(Stored(L"USER_USER_X", L"DebugFile"), kMissing);
}

TEST_F(Settings, RegistrationMovesAPerUserValueOutOfTheMachineSection) {
    WriteRegString(kSection, L"DebugTitle", L"Old place", false);
    RegisterSettings(driverSettings, kSection);
    // Checked before any load, which shows that RegisterSettings itself brings the value over to
    // the per-user section.
    EXPECT_EQ(Stored(kUserSection, L"DebugTitle"), L"Old place");
    LoadSettings(driverSettings, kSection);
    EXPECT_EQ(DebugTitle, L"Old place");
}

}  // namespace
