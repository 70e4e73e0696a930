// Library loading, system error texts, the executable's path and fixed
// Windows folders.

#include "platform/module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "platform/format.h"

namespace fs = std::filesystem;

namespace {

// The folder of this test program, where the build puts libkvtestmod.so.
fs::path ProgramFolder() {
    // On Linux /proc/self/exe links to the running executable, so the answer does not depend on
    // the current folder, which InTemporaryFolder changes.
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// A fresh folder under the system's temporary folder, removed afterwards;
// the test runs with it as the current folder.
class InTemporaryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The process id and a random number keep test programs that run at the same time out of
        // each other's folders.
        folder_ = fs::temp_directory_path() /
                  ("kovra_platform_" + std::to_string(getpid()) + "_" + std::to_string(random()));
        fs::create_directories(folder_);
        // Saved before the switch below, because TearDown has to go back there.
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }
    void TearDown() override {
        // Step out before removing the folder; a process whose current folder is gone cannot ask
        // for current_path(), and the next SetUp does just that.
        fs::current_path(previous_);
        // With an error code remove_all reports instead of throwing, so a leftover folder does not
        // fail a test.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path folder_;
    fs::path previous_;
};

using LoadLibrary = InTemporaryFolder;

using AnswerProc = int (*)();

// Gives -1 when the entry is not found, so a comparison with 42 fails instead of calling a null
// pointer. FARPROC has to be cast back to the function's real signature before the call.
int CallAnswer(HMODULE module) {
    FARPROC proc = GetProcAddress(module, "kvtestmod_answer");
    if (proc == nullptr) return -1;
    return reinterpret_cast<AnswerProc>(proc)();
}

// The current folder is a fresh, empty one here, so a hit can only come from the loader's own
// search. Every load is paired with a FreeLibrary, since a later test expects the module to be
// unmapped once its own counts are given back.
TEST_F(LoadLibrary, DllNameFindsTheLibraryOnTheSearchPath) {
    // Found through the run path of the build folder, in any letter case of
    // the extension, and without one.
    for (const wchar_t* name : {L"kvtestmod.dll", L"kvtestmod.DLL", L"kvtestmod"}) {
        HMODULE module = LoadLibraryW(name);
        ASSERT_NE(module, nullptr) << WideToUtf8(name) << ": " << platform::LastLoadErrorText();
        EXPECT_EQ(CallAnswer(module), 42);
        EXPECT_TRUE(FreeLibrary(module));
    }
}

TEST_F(LoadLibrary, BareNameIsNeverLookedUpInTheCurrentFolder) {
    // A copy under a name that exists only here, in the current folder.
    fs::copy_file(ProgramFolder() / "libkvtestmod.so", folder_ / "libkvcwdonly.so");
    // Cleared first, so that the ENOENT below is known to come from this load.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(L"kvcwdonly.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
    EXPECT_FALSE(platform::LastLoadErrorText().empty());

    // Named with its folder, it is opened as given.
    for (const wchar_t* name : {L"./libkvcwdonly.so", L".\\libkvcwdonly.so"}) {
        // Both names contain a folder separator, which turns the search off; the backslash form
        // has to reach the same file as the slash form.
        HMODULE module = LoadLibraryW(name);
        ASSERT_NE(module, nullptr) << platform::LastLoadErrorText();
        EXPECT_EQ(CallAnswer(module), 42);
        FreeLibrary(module);
    }
}

// The error code tells the failures apart: a name not found or a missing folder gives ENOENT, a
// file that is there but is no library gives ENOEXEC, and a null name gives EINVAL.
TEST_F(LoadLibrary, FailuresSetTheLastError) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(L"kvnosuchmodule.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));

    {
        std::FILE* file = std::fopen("libbroken.so", "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("not a library", file);
        // Closing writes the buffered text out, so the loader meets a file with wrong content and
        // not an empty one.
        std::fclose(file);
    }
    EXPECT_EQ(LoadLibraryW(L"./libbroken.so"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOEXEC));
    EXPECT_EQ(LoadLibraryW(L"./missing/libx.so"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
}

// A missing entry in a valid module is ENOSYS, while a null module is EINVAL even though the entry
// name exists in the test module.
TEST(GetProcAddress, MissingNameGivesNullAndAnError) {
    HMODULE module = LoadLibraryW(L"kvtestmod.dll");
    ASSERT_NE(module, nullptr) << platform::LastLoadErrorText();
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "NoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOSYS));
    EXPECT_EQ(GetProcAddress(nullptr, "kvtestmod_answer"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    FreeLibrary(module);
}

// Whether the test module is still mapped, asked of the loader without
// loading it.
bool TestModuleLoaded() {
    const std::string path = (ProgramFolder() / "libkvtestmod.so").string();
    // RTLD_NOLOAD gives a handle only when the library is already mapped, but that handle counts
    // as one more load. It is closed at once; otherwise the check itself would keep the module
    // mapped.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS the name parameter carries an address instead of
// text, hence the cast. The pointer must not be read as a string.
const wchar_t* AddressIn(HMODULE module) {
    return reinterpret_cast<const wchar_t*>(GetProcAddress(module, "kvtestmod_answer"));
}

// The load count goes 1 after LoadLibraryW, 2 after GetModuleHandleExW, 1 after the first
// FreeLibrary and 0 after the second. Only the last step may unmap the module, which holds only if
// nothing else in the process still has it loaded.
TEST(GetModuleHandleEx, FindsTheModuleOfAnAddressAndCountsALoad) {
    HMODULE module = LoadLibraryW(L"kvtestmod.dll");
    ASSERT_NE(module, nullptr) << platform::LastLoadErrorText();
    HMODULE found = nullptr;
    ASSERT_TRUE(
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, AddressIn(module), &found));
    EXPECT_EQ(found, module);
    FreeLibrary(module);
    EXPECT_TRUE(TestModuleLoaded()) << "the second count still holds it";
    FreeLibrary(found);
    EXPECT_FALSE(TestModuleLoaded());
}

// Pinning lasts for the rest of the process, so this test has to run after the one above, which
// expects the module to be unmapped at its end.
TEST(GetModuleHandleEx, PinnedModuleOutlivesItsLastFree) {
    HMODULE module = LoadLibraryW(L"kvtestmod.dll");
    ASSERT_NE(module, nullptr) << platform::LastLoadErrorText();
    HMODULE found = nullptr;
    ASSERT_TRUE(
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           AddressIn(module), &found));
    EXPECT_EQ(found, module);
    FreeLibrary(module);
    EXPECT_TRUE(TestModuleLoaded());
}

TEST(GetModuleHandleEx, RefusesWhatItCannotAnswer) {
    // Starts as some non-null value, so the null check below proves that a failed call clears the
    // result.
    HMODULE found = reinterpret_cast<HMODULE>(&found);
    // An address on the stack lies in no loaded module.
    int onTheStack = 0;
    const wchar_t* stack = reinterpret_cast<const wchar_t*>(&onTheStack);
    EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, stack, &found));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
    EXPECT_EQ(found, nullptr);
    // Without the address flag the call is refused with EINVAL, whatever the name.
    EXPECT_FALSE(GetModuleHandleExW(0, L"kvtestmod.dll", &found));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    // The same address gave ENOENT above; EINVAL here shows that the missing result pointer is
    // what gets reported.
    EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, stack, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
}

TEST(LastError, BelongsToTheCallingThread) {
    SetLastError(5);
    // Starts as 1, so reading 0 shows that the thread really stored its own value. That thread
    // begins with no error, although this one has already set 5.
    DWORD other = 1;
    std::thread([&other] { other = GetLastError(); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), 5u);
}

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer parameter is really the address of a pointer that
// receives the text, hence the cast of &text. The returned length leaves out the closing null, and
// the caller gives the text back with LocalFree, which returns null on success.
TEST(FormatMessage, SystemTextEndsInCarriageReturnLineFeed) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, ENOENT, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    ASSERT_NE(text, nullptr);
    const std::wstring message(text, length);
    EXPECT_EQ(message, Utf8ToWide(std::strerror(ENOENT)) + L"\r\n");
    EXPECT_EQ(text[length], L'\0');
    EXPECT_EQ(LocalFree(text), nullptr);
}

TEST(FormatMessage, IntoTheCallersBufferOnlyWhenItFits) {
    wchar_t buffer[256];
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, EACCES, 0, buffer, 256, nullptr);
    EXPECT_EQ(std::wstring(buffer, length), Utf8ToWide(std::strerror(EACCES)) + L"\r\n");

    // Four places cannot hold the message. The x marks show that only the first place is
    // overwritten, with a null: the caller gets an empty string and not a cut one.
    wchar_t small[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, EACCES, 0, small, 4, nullptr),
              0u);
    EXPECT_EQ(small[0], L'\0');
    EXPECT_EQ(small[1], L'x');
}

// strerror may still make up a text for an unknown number, so the call has to recognise such codes
// itself, return 0 and leave the pointer null. The second code has its top bit set and does not
// fit a signed int.
TEST(FormatMessage, UnknownCodeGivesNoText) {
    for (const DWORD code : {DWORD{99999}, DWORD{0x80004005}}) {
        wchar_t* text = nullptr;
        EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr),
                  0u)
            << code;
        EXPECT_EQ(text, nullptr);
    }
}

TEST(GetModuleFileName, ReportsTheExecutableAndCutsToTheBuffer) {
    wchar_t buffer[4096];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 4096);
    EXPECT_EQ(std::wstring(buffer, length), fs::read_symlink("/proc/self/exe").wstring());

    // Six places take five characters and the closing null, so the call returns 5 and the text is
    // the start of the full path.
    wchar_t small[6];
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 6), 5u);
    EXPECT_EQ(std::wstring(small), std::wstring(buffer, 5));

    // The replaced path holds for the whole process until it is taken back below; the last check
    // compares with the first length to show that the real path has returned.
    platform::SetExecutablePathForTest(L"/opt/qmx/qmxhost");
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 4096), 16u);
    EXPECT_EQ(std::wstring(buffer), L"/opt/qmx/qmxhost");
    platform::SetExecutablePathForTest(L"");
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 4096), length);
}

// A module handle gives that module's own path, not the executable's. Only the file name is
// compared, since the folder depends on the build.
TEST(GetModuleFileName, ReportsALoadedModulesPath) {
    HMODULE module = LoadLibraryW(L"kvtestmod.dll");
    ASSERT_NE(module, nullptr);
    wchar_t buffer[4096];
    const DWORD length = GetModuleFileNameW(module, buffer, 4096);
    EXPECT_EQ(fs::path(std::wstring(buffer, length)).filename(), "libkvtestmod.so");
    FreeLibrary(module);
}

// The root is given with a closing slash, yet the results have a single slash after it. Dot parts
// are resolved before the root is put in front: in c:\..\..\etc\passwd both steps up stop at the
// drive's top, leaving etc/passwd under the root. A relative path gets no root and only has its
// separators turned.
TEST(MapFixedFolder, MapsDriveCUnderItsRoot) {
    platform::SetDriveRootForTest(L"/srv/drive_c/");
    struct Case {
        const wchar_t* windows;
        const wchar_t* mapped;
    };
    const Case cases[] = {
        {L"c:\\sedro\\comp.dat", L"/srv/drive_c/sedro/comp.dat"},
        {L"C:\\Sedro\\Comp.dat", L"/srv/drive_c/Sedro/Comp.dat"},  // names keep their case
        {L"c:/sedro/", L"/srv/drive_c/sedro/"},
        {L"\\sedro\\x.dat", L"/srv/drive_c/sedro/x.dat"},
        {L"c:\\..\\..\\etc\\passwd", L"/srv/drive_c/etc/passwd"},
        {L"c:\\a\\.\\b\\..\\x.dat", L"/srv/drive_c/a/x.dat"},
        {L"sub\\x.dat", L"sub/x.dat"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::MapFixedFolder(c.windows), c.mapped) << WideToUtf8(c.windows);
    }
    // The next test expects the root from the environment, so the one set above must not stay in
    // force.
    platform::SetDriveRootForTest(L"");
}

// The variable is looked up afresh, so removing it changes the answer within the same process. It
// stands for drive C; another drive gets a folder named by its letter in lower case, so D:\data
// becomes drive_d/data.
TEST(MapFixedFolder, RootComesFromTheEnvironmentOrTheDefault) {
    setenv("KOVRA_DRIVE_C", "/env/root", 1);
    EXPECT_EQ(platform::MapFixedFolder(L"c:\\sedro\\x"), L"/env/root/sedro/x");
    unsetenv("KOVRA_DRIVE_C");
    EXPECT_EQ(platform::MapFixedFolder(L"c:\\sedro\\x"), L"/var/lib/kovra/drive_c/sedro/x");
    EXPECT_EQ(platform::MapFixedFolder(L"D:\\data"), L"/var/lib/kovra/drive_d/data");
}

TEST(ExtensionModule, RecordsItsStart) {
    AFX_EXTENSION_MODULE state;
    // An arbitrary non-null value serves as the handle, because the test only checks that it is
    // recorded.
    auto* instance = reinterpret_cast<HMODULE>(std::uintptr_t{0x1000});
    EXPECT_TRUE(AfxInitExtensionModule(state, instance));
    EXPECT_TRUE(state.bInitialized);
    EXPECT_EQ(state.hModule, instance);
    { CDynLinkLibrary library(state); }
    AfxTermExtensionModule(state);
    EXPECT_FALSE(state.bInitialized);
}

}  // namespace
