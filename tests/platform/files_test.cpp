// Text-mode files, the class library's objects and archives, and the
// application object.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/afx.h"
#include "platform/format.h"
#include "platform/log_file.h"
#include "platform/textfile.h"
#include "platform/window.h"

namespace fs = std::filesystem;

namespace {

// Exercises the platform layer against real files: wide text written as UTF-8 with CR LF line
// ends, logs shared by several writers, and archives that store raw values. The fixture gives each
// of its tests a new temporary folder and removes it afterwards; tests write through the
// platform's functions and then read the plain bytes back, so no conversion can hide a difference.
// The tests that need no folder stand outside the fixture and cover separators in names, run-time
// classes, archives in memory and the registration of the application object.
class TextFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The process number and a random number keep test processes that run side by side out of
        // each other's folders.
        folder_ = fs::temp_directory_path() /
                  ("kovra_textfile_" + std::to_string(getpid()) + "_" + std::to_string(random()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // With an error code remove_all reports a failure instead of throwing, so a leftover
        // folder does not fail the test.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // The platform's functions take wide names, while the test's own checks use the narrow path of
    // the same file.
    std::wstring PathOf(const std::string& name) const {
        return Utf8ToWide((folder_ / name).string());
    }
    std::string Bytes(const std::string& name) const {
        // Binary mode shows the bytes as they are on disk. A file that cannot be opened reads as
        // empty text.
        std::ifstream in(folder_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path folder_;
};

TEST_F(TextFile, WriteTextTurnsLineFeedsIntoCrLfAndWritesUtf8) {
    std::FILE* file = platform::OpenFile(PathOf("log.txt").c_str(), L"wt");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(platform::WriteText(file, L"one\ntwo \x00E9\n"));
    // The count is of characters before conversion: two of them, "3" and the line feed, become
    // three bytes, and "45" is left out.
    EXPECT_TRUE(platform::WriteText(file, L"3\n45", 2));  // count characters only
    std::fclose(file);
    EXPECT_EQ(Bytes("log.txt"), "one\r\ntwo \xC3\xA9\r\n3\r\n");
}

TEST_F(TextFile, AppendModeKeepsWhatIsThere) {
    // The file is opened anew for each line, so the second opening has to keep what the first
    // wrote. It also creates the file the first time.
    for (const wchar_t* line : {L"a\n", L"b\n"}) {
        std::FILE* file = platform::OpenFile(PathOf("log.txt").c_str(), L"at");
        ASSERT_NE(file, nullptr);
        platform::WriteText(file, line);
        std::fclose(file);
    }
    EXPECT_EQ(Bytes("log.txt"), "a\r\nb\r\n");
}

TEST_F(TextFile, FileNamesAreUtf8) {
    std::FILE* file = platform::OpenFile(PathOf("r\xC3\xA9sum\xC3\xA9.txt").c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // Looked up by the raw UTF-8 bytes, so a name converted in any other way would not be found.
    EXPECT_TRUE(fs::exists(folder_ / "r\xC3\xA9sum\xC3\xA9.txt"));
}

TEST_F(TextFile, BadModesMissingFilesAndFoldersFail) {
    // Nothing at all, an unknown letter, a "t" without a base mode, a plus sign ahead of its
    // letter, and two base modes together.
    for (const wchar_t* mode : {L"", L"q", L"t", L"+r", L"rw"}) {
        // Successful calls do not clear errno, so it is reset to keep an earlier round's value
        // from passing for this one's.
        errno = 0;
        EXPECT_EQ(platform::OpenFile(PathOf("x.txt").c_str(), mode), nullptr) << WideToUtf8(mode);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(platform::OpenFile(PathOf("missing.txt").c_str(), L"rt"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    fs::create_directory(folder_ / "comp.dat");
    // On Linux the C library opens a folder for reading without complaint and only a later read
    // fails, so the read modes need a check of their own to give EISDIR at once.
    for (const wchar_t* mode : {L"r", L"rb", L"rt", L"r+b", L"ab"}) {
        errno = 0;
        EXPECT_EQ(platform::OpenFile(PathOf("comp.dat").c_str(), mode), nullptr)
            << "a folder, " << WideToUtf8(mode);
        EXPECT_EQ(errno, EISDIR) << WideToUtf8(mode);
    }
    EXPECT_FALSE(platform::WriteText(nullptr, L"x"));
}

TEST_F(TextFile, EncodeTextIsWriteTextsBytesInOnePass) {
    const std::wstring text = L"a\nb\x00E9\x20AC\U0001F600\n";
    // Room for the worst case of every character. The seven characters here take 1 + 2 + 1 + 2 + 3
    // + 4 + 2 = 15 bytes.
    std::vector<char> bytes(text.size() * platform::kEncodedBytesPerCharacter);
    const std::size_t size = platform::EncodeText(text.data(), text.size(), bytes.data());
    EXPECT_EQ(std::string(bytes.data(), size), "a\r\nb\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\r\n");
    // Surrogates and values beyond Unicode are no characters.
    const wchar_t bad[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000),
                           static_cast<wchar_t>(-1)};
    // Each of the three becomes U+FFFD, the replacement character, which is three bytes in UTF-8.
    const std::size_t badSize = platform::EncodeText(bad, 3, bytes.data());
    EXPECT_EQ(std::string(bytes.data(), badSize), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");

    // Long ASCII runs go eight characters at a time: a character that is
    // not plain ASCII, at every place of a run, is still encoded alone.
    const std::string run = "abcdefghijklmnopqrstuvwxyz";
    struct Special {
        wchar_t character;
        const char* bytes;
    };
    // The values sit at the edges of plain ASCII: 0x7F is the last that stays one byte, 0x80 the
    // first that needs two. The line feed is ASCII but still has to grow.
    for (const Special special :
         {Special{L'\n', "\r\n"}, Special{0x7F, "\x7F"}, Special{0x80, "\xC2\x80"},
          Special{0x20AC, "\xE2\x82\xAC"}, Special{static_cast<wchar_t>(-1), "\xEF\xBF\xBD"}}) {
        // The end is included: 27 places, from before the first letter to after the last. The line
        // of 27 characters makes three groups of eight and a rest of three, so the special one
        // falls in each position of a group and in the rest.
        for (std::size_t at = 0; at <= run.size(); ++at) {
            std::wstring line(run.begin(), run.end());
            line.insert(at, 1, special.character);
            std::vector<char> out(line.size() * platform::kEncodedBytesPerCharacter);
            const std::size_t n = platform::EncodeText(line.data(), line.size(), out.data());
            EXPECT_EQ(std::string(out.data(), n),
                      run.substr(0, at) + special.bytes + run.substr(at))
                << "at " << at;
        }
    }
}

TEST_F(TextFile, LogFileHoldsExactlyItsTextWhileOpenAndOnceClosed) {
    const std::string line(99, 'x');
    std::string expected;
    // The last argument chooses between appending (true) and starting empty (false).
    auto log = platform::LogFile::Open(PathOf("log.txt").c_str(), false);
    ASSERT_NE(log, nullptr);
    // Well past a mebibyte, with lines of two writes each.
    while (expected.size() < 2 * 1024 * 1024 + 500) {
        // LogFile takes finished bytes and turns nothing into CR LF, so the line end is written
        // out by the test.
        ASSERT_TRUE(log->Write(line.data(), line.size()));
        expected += line;
        ASSERT_TRUE(log->Write("\r\n", 2));
        expected += "\r\n";
    }
    // While open, a reader finds the text so far.
    EXPECT_EQ(platform::ReadLogText(PathOf("log.txt").c_str()), expected);
    log->Close();
    // Compared byte for byte after closing, so nothing may remain behind the text.
    EXPECT_EQ(Bytes("log.txt"), expected);
    // A closed log refuses further text and says so by its result.
    EXPECT_FALSE(log->Write("late", 4));
}

TEST_F(TextFile, LogFileOpenedToAppendContinuesAfterTheTextACrashLeft) {
    // A file that ends in zeros (a crash of a writer that reserved space
    // ahead of its text) is continued after its text.
    std::ofstream(folder_ / "log.txt", std::ios::binary) << "header\r\nline\r\n"
                                                         << std::string(70000, '\0');
    auto log = platform::LogFile::Open(PathOf("log.txt").c_str(), true);
    ASSERT_NE(log, nullptr);
    // "header" and "line" with their line ends are 8 + 6 = 14 bytes; the 70000 zeros do not count.
    EXPECT_EQ(log->Length(), 14u);
    ASSERT_TRUE(log->Write("next\r\n", 6));
    log->Close();
    EXPECT_EQ(Bytes("log.txt"), "header\r\nline\r\nnext\r\n");

    // Truncating drops it all.
    log = platform::LogFile::Open(PathOf("log.txt").c_str(), false);
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(log->Write("fresh", 5));
    // Destroying the log without a call to Close must leave the file just as complete.
    log.reset();
    EXPECT_EQ(Bytes("log.txt"), "fresh");
}

// Two hosts beside one program share its debug log: one that starts anew
// (truncating) or appends while the other writes must neither crash it nor
// lose a line of either.
TEST_F(TextFile, TwoWritersOfOneLogKeepEveryLineAndNeitherCrashes) {
    auto first = platform::LogFile::Open(PathOf("debug.txt").c_str(), false);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->Write("first 1\r\n", 9));
    // Opening to truncate drops "first 1", which is why that line is missing from the expected
    // text.
    auto second = platform::LogFile::Open(PathOf("debug.txt").c_str(), false);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->Write("second 1\r\n", 10));
    // The first writer had written 9 bytes and the file now holds 10. Writing at its own old
    // position would overwrite the end of "second 1", so the text must go to the file's present
    // end.
    ASSERT_TRUE(first->Write("first 2\r\n", 9));
    auto third = platform::LogFile::Open(PathOf("debug.txt").c_str(), true);
    ASSERT_NE(third, nullptr);
    ASSERT_TRUE(third->Write("third 1\r\n", 9));
    ASSERT_TRUE(second->Write("second 2\r\n", 10));
    // The others are still writing, so closing one writer must not cut off or overwrite their
    // text.
    first->Close();
    ASSERT_TRUE(third->Write("third 2\r\n", 9));
    second->Close();
    third->Close();
    EXPECT_EQ(Bytes("debug.txt"), "second 1\r\nfirst 2\r\nthird 1\r\nsecond 2\r\nthird 2\r\n");
}

TEST_F(TextFile, LogFileRefusesAFolderAndWritesADeviceAsAStream) {
    fs::create_directory(folder_ / "debug.txt");
    errno = 0;
    EXPECT_EQ(platform::LogFile::Open(PathOf("debug.txt").c_str(), false), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(platform::LogFile::Open(PathOf("missing/debug.txt").c_str(), false), nullptr);
    // A device has no length to continue from or to cut, yet opening and writing must succeed.
    auto device = platform::LogFile::Open(L"/dev/null", true);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->Write("x\r\n", 3));
}

TEST(HasFolder, CountsBothSeparators) {
    EXPECT_TRUE(platform::HasFolder(L"logs/debug.txt"));
    EXPECT_TRUE(platform::HasFolder(L"logs\\debug.txt"));
    EXPECT_FALSE(platform::HasFolder(L"debug.txt"));
}

// CBase and CDerived declare run-time information and CPlain does not, which gives the test both a
// chain to follow and a class that falls back on its base.
class CBase : public CObject {
    DECLARE_DYNAMIC(CBase)
};
IMPLEMENT_DYNAMIC(CBase, CObject)

class CDerived : public CBase {
    DECLARE_DYNAMIC(CDerived)
};
// The second name must be the direct base, since IsKindOf follows these links upwards.
IMPLEMENT_DYNAMIC(CDerived, CBase)

class CPlain : public CObject {};

TEST(CObject, RunTimeClassesFollowTheirBases) {
    const CDerived derived;
    const CBase base;
    const CPlain plain;
    EXPECT_STREQ(derived.GetRuntimeClass()->m_lpszClassName, "CDerived");
    EXPECT_TRUE(derived.IsKindOf(RUNTIME_CLASS(CBase)));
    EXPECT_TRUE(derived.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(base.IsKindOf(RUNTIME_CLASS(CDerived)));
    // A class without its own information answers CObject's.
    EXPECT_EQ(plain.GetRuntimeClass(), RUNTIME_CLASS(CObject));
    // The DYNAMIC macros give a class its name and base but no way to create it; in the class
    // library that takes the DYNCREATE pair.
    EXPECT_EQ(RUNTIME_CLASS(CDerived)->CreateObject(), nullptr);
}

TEST(CArchive, StoredValuesLoadBackInOrderAsRawBytes) {
    CMemFile file;
    {
        // The inner block ends the storing archive before the file's bytes are examined and read
        // again.
        CArchive out(&file, CArchive::store);
        EXPECT_TRUE(out.IsStoring());
        // The type of each value decides how many bytes it takes, so the braces name the types
        // explicitly.
        out << 1.5 << LONG{-7} << DWORD{0xCAFEu} << WORD{9} << BYTE{200};
    }
    // The sum leaves no room for type marks or padding: 19 bytes in all. Values must therefore be
    // loaded in the order and with the types they were stored with.
    EXPECT_EQ(file.Data().size(), 8u + 4u + 4u + 2u + 1u);
    double d = 0;
    std::memcpy(&d, file.Data().data(), sizeof d);
    EXPECT_EQ(d, 1.5);

    // Storing left the position behind the last byte, where a load would find nothing.
    file.SeekToBegin();
    CArchive in(&file, CArchive::load);
    EXPECT_TRUE(in.IsLoading());
    double value = 0;
    LONG number = 0;
    DWORD word = 0;
    WORD small = 0;
    BYTE byte = 0;
    in >> value >> number >> word >> small >> byte;
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(number, -7);
    EXPECT_EQ(word, 0xCAFEu);
    EXPECT_EQ(small, 9);
    EXPECT_EQ(byte, 200);
    EXPECT_FALSE(in.Failed());
}

TEST(CArchive, ShortReadKeepsTheValueAndMarksTheArchive) {
    // Three bytes, where a double needs eight.
    CMemFile file(std::vector<unsigned char>{1, 2, 3});
    CArchive in(&file, CArchive::load);
    double value = 4.25;
    in >> value;
    // The variable must not receive the three bytes that were there; the caller learns of the
    // short read from Failed.
    EXPECT_EQ(value, 4.25);
    EXPECT_TRUE(in.Failed());
}

TEST_F(TextFile, ArchiveOverADiskFileRoundTrips) {
    {
        CFile file;
        ASSERT_TRUE(file.Open(PathOf("frame.bin").c_str(), CFile::modeCreate | CFile::modeWrite));
        // Declared after the file, so it is destroyed first, while the file is still open.
        CArchive out(&file, CArchive::store);
        out << 2.0 << 3.0;
        EXPECT_FALSE(out.Failed());
    }
    CFile file;
    ASSERT_TRUE(file.Open(PathOf("frame.bin").c_str(), CFile::modeRead));
    CArchive in(&file, CArchive::load);
    double a = 0;
    double b = 0;
    in >> a >> b;
    EXPECT_EQ(a, 2.0);
    EXPECT_EQ(b, 3.0);
    EXPECT_FALSE(in.Failed());
    CFile missing;
    // Without modeCreate a missing file is an error and is not made.
    EXPECT_FALSE(missing.Open(PathOf("none.bin").c_str(), CFile::modeRead));
}

TEST(CWinApp, FirstApplicationIsTheProcesssUntilItEnds) {
    // Holds only while no other application object is alive in the test process, a global one
    // included.
    EXPECT_EQ(AfxGetApp(), nullptr);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    {
        CWinApp app;
        CWnd frame;
        app.m_pMainWnd = &frame;
        {
            // Made while the first is alive, so it must not take the first one's place.
            CWinApp second;
            EXPECT_EQ(AfxGetApp(), &app);
        }
        EXPECT_EQ(AfxGetApp(), &app);  // the second one's end clears nothing
        EXPECT_EQ(AfxGetMainWnd(), &frame);
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

}  // namespace
