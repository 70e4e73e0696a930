/*
 * Checks the settings store that stands in for the Windows registry, through its public functions
 * and through the bytes of its two INI files, one for the machine and one for the user. A test
 * points the store at files of its own by environment variables and then reloads it, because the
 * store keeps its settings in memory. Writes change the memory at once and reach the disk at a
 * flush or when the process ends, so a test flushes before it looks at a file and reloads to see
 * what a new process would. The cases range from awkward texts and hand-written files to missing
 * rights, damaged files, threads and a separate process.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kovra/host/regeditor.h"
#include "outside/regeditor/regeditor_control.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A folder of its own for each test, removed afterwards.
struct TempFolder : kovra_test::TempFolder {
    TempFolder() : kovra_test::TempFolder("regeditor") {}
};

// Binary mode keeps the bytes as they are for exact comparison. A file that does not exist gives
// empty text.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The folders are made first, because those of the two registry files do not exist at the start of
// a test.
void WriteAll(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The lines of one [section] of an INI file, as written on disk.
std::vector<std::string> SectionLines(const std::string& text, const std::string& header) {
    // The header is compared as it stands in the file, so the caller passes the escaped form, such
    // as "CTerminal%20History". Blank lines are left out, and any other header ends the section.
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            inside = line == "[" + header + "]";
        } else if (inside && !line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The key of a "key=value" line with an ASCII name.
std::wstring KeyOf(const std::string& line) {
    // Each byte becomes one wide character, which is right for ASCII and would split a UTF-8
    // letter.
    const std::string key = line.substr(0, line.find('='));
    return std::wstring(key.begin(), key.end());
}

// File permissions do not hold root back, so tests that rest on them are skipped for root.
bool RunningAsRoot() {
    return geteuid() == 0;
}

// Read-only mode is switched off as well, as an earlier test may have left it on. The store takes
// up the new places when it is next reloaded.
void PointStoreAt(const fs::path& machine, const fs::path& user) {
    setenv("KOVRA_REGISTRY_MACHINE", machine.c_str(), 1);
    setenv("KOVRA_REGISTRY_USER", user.c_str(), 1);
    unsetenv("KOVRA_REGISTRY_READONLY");
}

// Gives each test an empty store on two files that do not exist yet.
class RegistryStore : public ::testing::Test {
protected:
    // The reload has to follow the new paths; it also drops what the previous test left in memory.
    void SetUp() override {
        PointStoreAt(MachineFile(), UserFile());
        RegReloadForTest();
    }
    // Pending changes are written while the folder still exists; folder_ is destroyed after
    // TearDown.
    void TearDown() override { RegFlush(); }

    fs::path MachineFile() const { return folder_.Path() / "etc" / "registry.ini"; }
    fs::path UserFile() const { return folder_.Path() / "home" / "registry.ini"; }

    // Everything written so far on disk, then read back as a new process would.
    void SaveAndReadBack() {
        // The order matters: the reload takes the settings from disk and would miss a write that
        // had not been flushed.
        RegFlush();
        RegReloadForTest();
    }

    TempFolder folder_;
};

// The name of the section decides the file. Plain "USER" lacks the underscore of "USER_KOVRA" and
// so belongs to the machine file.
TEST_F(RegistryStore, UserAndTerminalSectionsGoToTheUserFileOthersToTheMachineFile) {
    EXPECT_TRUE(WriteRegString(L"KOVRA", L"AxisX", L"0", false));
    EXPECT_TRUE(WriteRegString(L"USER_KOVRA", L"DebugLog", L"TRUE", false));
    EXPECT_TRUE(WriteRegString(L"CTerminal History", L"Font", L"0 -13", false));
    EXPECT_TRUE(WriteRegString(L"USER", L"Plain", L"1", false));
    RegFlush();

    const std::string machine = ReadAll(MachineFile());
    const std::string user = ReadAll(UserFile());
    EXPECT_EQ(SectionLines(machine, "KOVRA"), std::vector<std::string>{"AxisX=0"});
    EXPECT_EQ(SectionLines(machine, "USER"), std::vector<std::string>{"Plain=1"});
    EXPECT_EQ(machine.find("DebugLog"), std::string::npos);
    EXPECT_EQ(machine.find("Font"), std::string::npos);
    EXPECT_EQ(SectionLines(user, "USER_KOVRA"), std::vector<std::string>{"DebugLog=TRUE"});
    // The blank is escaped in the section's name but left as it is in the value.
    EXPECT_EQ(SectionLines(user, "CTerminal%20History"), std::vector<std::string>{"Font=0 -13"});
    EXPECT_EQ(user.find("AxisX"), std::string::npos);
}

// Nothing is flushed here, so the answers come from memory. The default differs from both written
// values and would show up if a write were missed.
TEST_F(RegistryStore, ReadsSeeTheLatestWriteAtOnce) {
    EXPECT_EQ(GetRegString(L"KOVRA", L"AxisY", L"2"), L"2");
    WriteRegString(L"KOVRA", L"AxisY", L"1", false);
    EXPECT_EQ(GetRegString(L"KOVRA", L"AxisY", L"2"), L"1");
    WriteRegString(L"KOVRA", L"AxisY", L"5", false);
    EXPECT_EQ(GetRegString(L"KOVRA", L"AxisY", L"2"), L"5");
}

// A null default gives empty text. After the reload a stored empty text must still count as
// present, or the default "debug.txt" would come back in its place.
TEST_F(RegistryStore, MissingKeyGivesTheDefaultAndAStoredEmptyTextStaysEmpty) {
    EXPECT_EQ(GetRegString(L"KOVRA", L"DebugFile", L"debug.txt"), L"debug.txt");
    EXPECT_EQ(GetRegString(L"KOVRA", L"DebugFile", nullptr), L"");
    WriteRegString(L"KOVRA", L"DebugFile", L"", false);
    SaveAndReadBack();
    EXPECT_EQ(GetRegString(L"KOVRA", L"DebugFile", L"debug.txt"), L"");
}

TEST_F(RegistryStore, SectionExistsOnlyOnceItHoldsAKey) {
    EXPECT_EQ(RegKeyExists(L"KOVRA"), 0);
    EXPECT_EQ(RegKeyExists(L"USER_KOVRA"), 0);
    // Registering a setting with its default describes it but stores nothing, so the section still
    // does not exist.
    AddRegSetting(L"KOVRA", L"AxisX", L"0", 19, -1, false, true, true);
    EXPECT_EQ(RegKeyExists(L"KOVRA"), 0);
    WriteRegString(L"USER_KOVRA", L"DebugLog", L"FALSE", false);
    EXPECT_EQ(RegKeyExists(L"KOVRA"), 0);
    EXPECT_NE(RegKeyExists(L"USER_KOVRA"), 0);
    SaveAndReadBack();
    EXPECT_NE(RegKeyExists(L"USER_KOVRA"), 0);
    EXPECT_EQ(RegKeyExists(L"KOVRA"), 0);
}

// An empty key is refused like a null one. A null section when reading gives the caller's default.
// The check that KOVRA does not exist shows that no refused call left a key behind.
TEST_F(RegistryStore, NullArgumentsAreRefusedWithoutStoringAnything) {
    EXPECT_FALSE(WriteRegString(nullptr, L"Key", L"x", false));
    EXPECT_FALSE(WriteRegString(L"KOVRA", nullptr, L"x", false));
    EXPECT_FALSE(WriteRegString(L"KOVRA", L"Key", nullptr, false));
    EXPECT_FALSE(WriteRegString(L"KOVRA", L"", L"x", false));
    EXPECT_EQ(RegKeyExists(nullptr), 0);
    EXPECT_EQ(RegKeyExists(L"KOVRA"), 0);
    EXPECT_EQ(GetRegString(nullptr, L"Key", L"fallback"), L"fallback");
}

// Values and names that QSettings would otherwise quote, escape, split into
// groups or read back as lists.
const wchar_t* const kAwkwardValues[] = {
    L"",
    L" ",
    L"  leading blanks",
    L"trailing blanks  ",
    L"a, b, c",
    L"a,b",
    L"50% done %25 %2F %U0041",
    L"\"quoted\"",
    L"\"",
    L"C:\\KOVRA\\comp.dat",
    L"back\\slash\\",
    L"semi;colon=equals",
    L"; looks like a comment",
    L"# also a comment",
    L"[not a section]",
    L"tab\there",
    L"line\nbreak\r\n",
    L"@Invalid()",
    L"@ByteArray(abc)",
    L"@@",
    L"Grüße aus Köln",
    L"日本語のテキスト",
    L"emoji \U0001F600 outside the basic plane",
    L"0 -13 0 0 0 400 0 0 0 0 3 2 1 49 Courier New",
    L"1.0000000000",
};

// Most of these contain characters with a meaning in an INI file or in QSettings, where a slash
// separates groups. "General" is special because QSettings keeps keys without a group under
// [General] and writes a group really called that as [%General].
const wchar_t* const kAwkwardNames[] = {
    L"VolOffsetX", L"terminal window", L"Key/with/slashes", L"back\\slash", L"50% key",
    L"ünïcödé",    L"General",         L" padded ",         L"a=b;c",       L"[bracket]",
};

TEST_F(RegistryStore, AwkwardValuesComeBackExactlyFromBothFiles) {
    for (const wchar_t* section : {L"KOVRA", L"USER_KOVRA"}) {
        for (std::size_t i = 0; i < std::size(kAwkwardValues); ++i) {
            // The key is numbered and plain, so that a failure here points to the value and not to
            // the name.
            const std::wstring key = L"Value" + std::to_wstring(i);
            ASSERT_TRUE(WriteRegString(section, key.c_str(), kAwkwardValues[i], false));
        }
    }
    SaveAndReadBack();
    for (const wchar_t* section : {L"KOVRA", L"USER_KOVRA"}) {
        for (std::size_t i = 0; i < std::size(kAwkwardValues); ++i) {
            const std::wstring key = L"Value" + std::to_wstring(i);
            // "<missing>" is not among the values, so a lost key cannot be taken for the stored
            // empty text.
            EXPECT_EQ(GetRegString(section, key.c_str(), L"<missing>"), kAwkwardValues[i])
                << "section " << testing::PrintToString(std::wstring(section)) << " value " << i;
        }
    }
}

// Each awkward name serves both as a section and as a key, in every combination. The stored value
// spells out its own section and key, as in "General|a=b;c", so two names that fell together in
// the file would show as a wrong value.
TEST_F(RegistryStore, AwkwardSectionAndKeyNamesComeBackExactly) {
    std::vector<std::wstring> sections = {L"CTerminal History", L"USER_a/b\\c"};
    for (const wchar_t* name : kAwkwardNames) sections.push_back(name);
    for (const std::wstring& section : sections) {
        for (const wchar_t* key : kAwkwardNames) {
            ASSERT_TRUE(
                WriteRegString(section.c_str(), key, (section + L"|" + key).c_str(), false));
        }
    }
    SaveAndReadBack();
    for (const std::wstring& section : sections) {
        EXPECT_NE(RegKeyExists(section.c_str()), 0) << testing::PrintToString(section);
        for (const wchar_t* key : kAwkwardNames) {
            EXPECT_EQ(GetRegString(section.c_str(), key, L"<missing>"), section + L"|" + key)
                << testing::PrintToString(section) << " / "
                << testing::PrintToString(std::wstring(key));
        }
    }
    // The slashes stayed inside their names: no nested section appeared.
    EXPECT_EQ(RegKeyExists(L"Key"), 0);
    EXPECT_EQ(RegKeyExists(L"USER_a"), 0);
}

// Names in the Windows registry ignore case; here both keys must survive the file as well as the
// memory.
TEST_F(RegistryStore, KeysDifferingOnlyInCaseAreDistinct) {
    WriteRegString(L"KOVRA", L"AxisX", L"1", false);
    WriteRegString(L"KOVRA", L"axisx", L"2", false);
    SaveAndReadBack();
    EXPECT_EQ(GetRegString(L"KOVRA", L"AxisX", nullptr), L"1");
    EXPECT_EQ(GetRegString(L"KOVRA", L"axisx", nullptr), L"2");
}

// Quotes around a value are dropped, and an unquoted "a, b" stays one text where QSettings would
// make a list of it. [%General] is the section General, and %20 in a name is a blank.
TEST_F(RegistryStore, FilesWrittenByHandAreRead) {
    WriteAll(MachineFile(),
             "[KOVRA]\nAxisX=3\nCompensFileName=\"a, b.dat\"\nList=a, b\n\n[%General]\nk=v\n");
    WriteAll(UserFile(),
             "[USER_KOVRA]\nDebugTitle=My arm\n[CTerminal%20History]\n"
             "terminal%20window=10 20 600 400\n");
    // SetUp loaded the store before these files existed.
    RegReloadForTest();
    EXPECT_EQ(GetRegString(L"KOVRA", L"AxisX", nullptr), L"3");
    EXPECT_EQ(GetRegString(L"KOVRA", L"CompensFileName", nullptr), L"a, b.dat");
    EXPECT_EQ(GetRegString(L"KOVRA", L"List", nullptr), L"a, b");
    EXPECT_EQ(GetRegString(L"General", L"k", nullptr), L"v");
    EXPECT_EQ(GetRegString(L"USER_KOVRA", L"DebugTitle", nullptr), L"My arm");
    EXPECT_EQ(GetRegString(L"CTerminal History", L"terminal window", nullptr), L"10 20 600 400");
}

// Nothing in a value is decoded as a serialized Qt value, whatever it
// begins with; a file saved by the store doubles the leading "@" and reads
// back the same.
TEST_F(RegistryStore, ValuesBeginningWithAtAreTextReadAndSavedUnchanged) {
    const struct {
        const char* line;
        const wchar_t* value;
    } cases[] = {
        {"v1=@Variant(AAAA)", L"@Variant(AAAA)"},
        {"v2=@ByteArray(abc)", L"@ByteArray(abc)"},
        {"v3=@Invalid()", L"@Invalid()"},
        {"v4=@String(text)", L"@String(text)"},
        {"v5=@Rect(1 2 3 4)", L"@Rect(1 2 3 4)"},
        {"v6=@DateTime(\\\\0)", L"@DateTime(\\0)"},  // an escape in the file
        {"v7=@plain", L"@plain"},
        {"v8=@@doubled", L"@doubled"},  // the form the store writes
        {"v9=\"@Variant(quoted)\"", L"@Variant(quoted)"},
    };
    // Every case is a line of one file, so the store reads and saves them together.
    std::string file = "[KOVRA]\n";
    for (const auto& c : cases) file += std::string(c.line) + "\n";
    WriteAll(MachineFile(), file);
    RegReloadForTest();
    // Round 0 checks the lines as written by hand, round 1 the same values after the store has
    // saved them in its own form.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            EXPECT_EQ(GetRegString(L"KOVRA", KeyOf(c.line).c_str(), nullptr), c.value)
                << c.line << (round == 0 ? " as read" : " once saved");
        }
        // A real change is needed for the file to be saved at all; the value differs between the
        // rounds for that reason.
        WriteRegString(L"KOVRA", L"Saved", round == 0 ? L"1" : L"2", false);
        SaveAndReadBack();
    }
}

// Such keys can come only from a file, as WriteRegString refuses an empty key. A line before the
// first header belongs to the section with the empty name. Both must outlast a save caused by a
// change to another key.
TEST_F(RegistryStore, KeysWithAnEmptyNameInAFileAreKeptWhenItIsSaved) {
    WriteAll(MachineFile(), "=outside any section\n[KOVRA]\n=empty name\nAxisX=1\n");
    RegReloadForTest();
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(GetRegString(L"KOVRA", L"", nullptr), L"empty name") << round;
        EXPECT_EQ(GetRegString(L"", L"", nullptr), L"outside any section") << round;
        EXPECT_EQ(RegKeyExists(L""), 1);
        WriteRegString(L"KOVRA", L"AxisX", round == 0 ? L"2" : L"3", false);
        SaveAndReadBack();
    }
    EXPECT_EQ(GetRegString(L"KOVRA", L"AxisX", nullptr), L"3");
}

// A file in the store's format, with every kind of escape, comes back byte
// for byte once the store has saved it again.
TEST_F(RegistryStore, FileInTheStoresFormatIsSavedBackByteForByte) {
    // The sections and keys already stand in the order the store writes. The slash in a key is
    // escaped twice: %252F gives %2F and then "/". After \x1 the characters "1" and "b" are
    // escaped too, as \x31 and \x62, because as plain hex digits they would be read as part of the
    // escape before them. %UD83D%UDE00 is the surrogate pair of U+1F600.
    const std::string file =
        "[General]\n"
        "top=level\n"
        "\n"
        "[A%20B]\n"
        "Font=0 -13 0 0 0 400 0 0 0 0 3 2 1 49 Courier New\n"
        "terminal%20window=10 20 600 400\n"
        "\n"
        "[%General]\n"
        "k=v\n"
        "\n"
        "[KOVRA]\n"
        "%40x=@@y\n"
        "AxisX=0\n"
        "CompensFileName=\"C:\\\\KOVRA\\\\a, b.dat\"\n"
        "a%252Fb=slash\n"
        "ctl=\"a\\x1\\x31\\x62\\tc\\\"d\\\\e;f\"\n"
        "empty=\n"
        "lead=\" lead\"\n"
        "u=Gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x98\x80 \x7F\n"
        "\n"
        "[%DC%20x]\n"
        "%FC%UD83D%UDE00=v\n";
    WriteAll(MachineFile(), file);
    RegReloadForTest();
    // Shows that the file was really read; otherwise the comparison at the end could hold just
    // because nothing was ever saved.
    ASSERT_EQ(GetRegString(L"KOVRA", L"a/b", nullptr), L"slash");
    // Changing the value and setting it back marks the file for saving while its contents end up
    // as they were.
    WriteRegString(L"KOVRA", L"AxisX", L"1", false);
    WriteRegString(L"KOVRA", L"AxisX", L"0", false);
    RegFlush();
    EXPECT_EQ(ReadAll(MachineFile()), file);
}

// The whole file is written anew at a save, so sections that this process does not touch have to
// be carried over from the load.
TEST_F(RegistryStore, SavingKeepsTheOtherSectionsOfTheFile) {
    WriteAll(MachineFile(), "[OTHER]\nKeep=me\n");
    RegReloadForTest();
    WriteRegString(L"KOVRA", L"AxisZ", L"4", false);
    SaveAndReadBack();
    EXPECT_EQ(GetRegString(L"OTHER", L"Keep", nullptr), L"me");
    EXPECT_EQ(GetRegString(L"KOVRA", L"AxisZ", nullptr), L"4");
}

// With no file to test for write access, the answer depends on whether one could be created. The
// folder "etc" does not exist yet either, so a folder further up has to count.
TEST_F(RegistryStore, MissingMachineFileInWritableFolderMeansAdmin) {
    ASSERT_FALSE(fs::exists(MachineFile()));
    EXPECT_EQ(IsAdmin(), 1);
    EXPECT_TRUE(WriteRegString(L"KOVRA", L"AxisX", L"1", false));
    RegFlush();
    EXPECT_TRUE(fs::exists(MachineFile()));  // its folder was made too
}

TEST_F(RegistryStore, ReadOnlyOverrideRefusesMachineWritesButNotUserWrites) {
    WriteAll(MachineFile(), "[KOVRA]\nAxisX=3\n");
    // The override is taken up at the reload; SetUp clears it again for the next test of this
    // fixture.
    setenv("KOVRA_REGISTRY_READONLY", "1", 1);
    RegReloadForTest();
    // Taken before the refused writes, to be compared after the flush.
    const std::string before = ReadAll(MachineFile());
    EXPECT_EQ(IsAdmin(), 0);
    EXPECT_FALSE(WriteRegString(L"KOVRA", L"AxisX", L"5", false));
    // A new key is refused like a change to an existing one, and the reads below show that neither
    // refused value stayed in memory.
    EXPECT_FALSE(WriteRegString(L"KOVRA", L"AxisY", L"5", false));
    EXPECT_EQ(GetRegString(L"KOVRA", L"AxisX", L"0"), L"3");
    EXPECT_EQ(GetRegString(L"KOVRA", L"AxisY", L"2"), L"2");
    EXPECT_TRUE(WriteRegString(L"USER_KOVRA", L"DebugLog", L"TRUE", false));
    EXPECT_TRUE(WriteRegString(L"CTerminal History", L"Font", L"x", false));
    RegFlush();
    EXPECT_EQ(ReadAll(MachineFile()), before);
    EXPECT_NE(ReadAll(UserFile()).find("DebugLog=TRUE"), std::string::npos);
}

TEST_F(RegistryStore, ReadOnlyMachineFileMeansNotAdmin) {
    if (RunningAsRoot()) GTEST_SKIP() << "root writes read-only files; the override covers it";
    WriteAll(MachineFile(), "[KOVRA]\nAxisX=3\n");
    // Replaces all permissions, which leaves the owner without write access even though the folder
    // is writable.
    fs::permissions(MachineFile(), fs::perms::owner_read | fs::perms::group_read);
    RegReloadForTest();
    EXPECT_EQ(IsAdmin(), 0);
    EXPECT_FALSE(WriteRegString(L"KOVRA", L"AxisX", L"5", false));
    EXPECT_EQ(GetRegString(L"KOVRA", L"AxisX", L"0"), L"3");
}

TEST_F(RegistryStore, CorruptFileGivesDefaultsNamesTheFileAndIsNeverOverwritten) {
    // One bad line makes the store refuse the whole file, including the good AxisX=3 before it.
    const std::string corrupt = "[KOVRA]\nAxisX=3\nthis line has no equals sign\n";
    WriteAll(MachineFile(), corrupt);
    // The complaint is printed while the file is loaded, so capturing has to start before the
    // reload.
    testing::internal::CaptureStderr();
    RegReloadForTest();
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(MachineFile().string()), std::string::npos) << message;

    // The default "0" and not the 3 of the file: nothing is taken from a file that was read in
    // part.
    EXPECT_EQ(GetRegString(L"KOVRA", L"AxisX", L"0"), L"0");
    EXPECT_EQ(RegKeyExists(L"KOVRA"), 0);
    testing::internal::CaptureStderr();
    // The result is false because the change cannot be saved.
    EXPECT_FALSE(WriteRegString(L"KOVRA", L"AxisX", L"7", false));
    EXPECT_FALSE(WriteRegString(L"KOVRA", L"AxisY", L"7", false));
    // Ends the capture; googletest allows one capture of stderr at a time.
    testing::internal::GetCapturedStderr();
    // The process goes on with its own change, but the file keeps its bytes.
    EXPECT_EQ(GetRegString(L"KOVRA", L"AxisX", L"0"), L"7");
    // The healthy per-user file is still written.
    EXPECT_TRUE(WriteRegString(L"USER_KOVRA", L"DebugLog", L"TRUE", false));
    RegFlush();
    EXPECT_EQ(ReadAll(MachineFile()), corrupt);
    EXPECT_NE(ReadAll(UserFile()).find("DebugLog=TRUE"), std::string::npos);
}

// The file may be written but not read. Saving would be possible, but it would replace contents
// the store has never seen, so the write has to be refused.
TEST_F(RegistryStore, UnreadableFileGivesDefaultsAndIsNeverOverwritten) {
    if (RunningAsRoot()) GTEST_SKIP() << "root reads files without read permission";
    WriteAll(UserFile(), "[USER_KOVRA]\nDebugTitle=kept\n");
    fs::permissions(UserFile(), fs::perms::owner_write);
    testing::internal::CaptureStderr();
    RegReloadForTest();
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(UserFile().string()), std::string::npos) << message;
    EXPECT_EQ(GetRegString(L"USER_KOVRA", L"DebugTitle", L"Interface"), L"Interface");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteRegString(L"USER_KOVRA", L"DebugTitle", L"new", false));
    testing::internal::GetCapturedStderr();
    RegFlush();
    // The read permission is given back so that the test itself can look at the file.
    fs::permissions(UserFile(), fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ(ReadAll(UserFile()), "[USER_KOVRA]\nDebugTitle=kept\n");
}

// Four threads write 200 keys each, 800 in all, with two threads on each file. The thread's number
// is part of the key, so no thread overwrites another's and every key has one right value: T3K199
// holds 597.
TEST_F(RegistryStore, WritesFromManyThreadsAreAllSaved) {
    constexpr int kThreads = 4;
    constexpr int kWrites = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, as the loop changes it while the threads are running.
        writers.emplace_back([t] {
            const std::wstring section = t % 2 == 0 ? L"KOVRA" : L"USER_KOVRA";
            for (int i = 0; i < kWrites; ++i) {
                const std::wstring key = L"T" + std::to_wstring(t) + L"K" + std::to_wstring(i);
                WriteRegString(section.c_str(), key.c_str(), std::to_wstring(i * t).c_str(), false);
                // The result does not matter; reading while others write puts the store's locking
                // to the test.
                GetRegString(section.c_str(), key.c_str(), nullptr);
            }
        });
    }
    // All writers have to finish before the save, or the reload could run in the midst of their
    // writes.
    for (std::thread& writer : writers) writer.join();
    SaveAndReadBack();
    for (int t = 0; t < kThreads; ++t) {
        const std::wstring section = t % 2 == 0 ? L"KOVRA" : L"USER_KOVRA";
        for (int i = 0; i < kWrites; ++i) {
            const std::wstring key = L"T" + std::to_wstring(t) + L"K" + std::to_wstring(i);
            ASSERT_EQ(GetRegString(section.c_str(), key.c_str(), nullptr), std::to_wstring(i * t));
        }
    }
}

// CollectLine is a plain function and can carry no state of its own, so the lines are gathered in
// a variable outside it.
std::vector<std::wstring> listed;
void CollectLine(const wchar_t* line) {
    listed.emplace_back(line);
}

// Settings are listed in the order of their first registration. A key that was stored but never
// registered does not appear, and one that was registered but never stored is marked as such with
// its default.
TEST_F(RegistryStore, DebugListingShowsEveryRegisteredKeyWithItsStoredValue) {
    listed.clear();
    AddRegSetting(L"KOVRA", L"AxisX", L"0", 19, -1, false, true, true);
    AddRegSetting(L"USER_KOVRA", L"DebugTitle", L"Interface", 19, -1, true, true, true);
    AddRegSetting(L"KOVRA", L"AxisX", L"0", 19, -1, false, true, true);  // again: one line
    WriteRegString(L"KOVRA", L"AxisX", L"2", false);
    WriteRegString(L"KOVRA", L"Unregistered", L"x", false);
    SetRegDebugWriter(CollectLine);
    WriteRegSettingsToDebugFile();
    // The writer is taken out before the checks, so later output of the store does not land in the
    // list.
    SetRegDebugWriter(nullptr);
    const std::vector<std::wstring> expected = {
        L"BEGIN registry settings\n",
        L"  [KOVRA] AxisX = \"2\" (type 19, default \"0\")\n",
        L"  [USER_KOVRA] DebugTitle not stored (type 19, default \"Interface\")\n",
        L"END registry settings\n",
    };
    EXPECT_EQ(listed, expected);
    // Emptied first, so that any line added by the next call would show.
    listed.clear();
    WriteRegSettingsToDebugFile();  // no writer installed: nowhere to list to
    EXPECT_TRUE(listed.empty());
}

TEST(RegistryStoreLocations, DefaultsFollowTheXdgFolders) {
    TempFolder folder;
    // The tests before leave these two set, and they would take the place of the default
    // locations.
    unsetenv("KOVRA_REGISTRY_MACHINE");
    unsetenv("KOVRA_REGISTRY_USER");
    setenv("XDG_CONFIG_HOME", (folder.Path() / "config").c_str(), 1);
    // The XDG rules call for absolute paths, so "relative" is passed over and the first absolute
    // folder is used, ahead of /etc/xdg.
    setenv("XDG_CONFIG_DIRS",
           ("relative:" + (folder.Path() / "xdg").string() + ":/etc/xdg").c_str(), 1);
    RegReloadForTest();
    EXPECT_EQ(RegUserFilePath(), (folder.Path() / "config" / "qmxhost" / "registry.ini").string());
    EXPECT_EQ(RegMachineFilePath(), (folder.Path() / "xdg" / "qmxhost" / "registry.ini").string());
    // Without the variable the standard folder /etc/xdg applies. Just the path is asked for;
    // nothing is written there.
    unsetenv("XDG_CONFIG_DIRS");
    RegReloadForTest();
    EXPECT_EQ(RegMachineFilePath(), "/etc/xdg/qmxhost/registry.ini");
}

// A host that writes and then simply ends: the helper program returns from
// main without calling RegFlush.
TEST(RegistryStoreExit, WritesAreSavedWhenTheProcessEndsWithoutAFlush) {
    TempFolder folder;
    const fs::path machine = folder.Path() / "machine.ini";
    const fs::path user = folder.Path() / "user.ini";
    // Set in this process's environment, which the helper inherits below.
    PointStoreAt(machine, user);
    // posix_spawn takes its arguments as pointers to modifiable characters, so the texts are kept
    // in strings of their own.
    std::string program = REGEDITOR_EXIT_WRITER;
    std::string count = "300";
    char* argv[] = {program.data(), count.data(), nullptr};
    pid_t child = 0;
    // Passing environ hands on the two registry paths. posix_spawn returns an error number and
    // does not set errno, hence the comparison with 0.
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the process ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    // The helper ends with 2 if a write to the machine section was refused and with 3 for the
    // per-user section.
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // The reload comes after the helper has ended, since its writes reach the disk only as it
    // exits.
    RegReloadForTest();
    for (int i = 0; i < 300; ++i) {
        const std::wstring key = L"Key" + std::to_wstring(i);
        EXPECT_EQ(GetRegString(L"KOVRA", key.c_str(), nullptr), std::to_wstring(i));
        EXPECT_EQ(GetRegString(L"USER_KOVRA", key.c_str(), nullptr), L"user");
    }
}

}  // namespace
