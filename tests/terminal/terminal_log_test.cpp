// The terminal's log side: file names, header, output, locking, system errors.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "kovra/host/regeditor.h"
#include "kovra/terminal/terminal.h"
#include "platform/format.h"
#include "platform/log_file.h"
#include "terminal_fixture.h"

namespace {

using terminal_test::AfterHeader;
using terminal_test::ReadBytes;
namespace fs = std::filesystem;

// The registry section handed to OpenLogFile when a test looks at the stored DebugFile value;
// tests that pass null instead store nothing. The fixture's SetUp points the registry store into
// the test's own folder, so values written here end with the test.
constexpr const wchar_t* kSection = L"KOVRA_TERMINAL_TEST";

class TerminalLog : public terminal_test::TempFolderTest {
protected:
    // GoogleTest builds this member before SetUp runs and destroys it after TearDown has removed
    // the folder. The executable's folder is therefore not yet set when the terminal is
    // constructed, and the tests rely on it being looked up at OpenLogFile. It is also why they
    // close the log themselves and don't leave that to the destructor.
    CTerminal terminal;
};

// --- Name rules -------------------------------------------------------------

struct NameCase {
    // Becomes the last part of the test's name through the generator of the suite below, so it
    // must be unique and hold letters and digits, without spaces or dashes.
    const char* label;
    // The name passed, with "<tmp>" standing for the test's folder; null for
    // a null name.
    const char* name;
    // Where the file lands, relative to the test's folder.
    const char* expectedPath;
    // The DebugFile value stored, "<tmp>" as above; empty: none stored.
    const char* storedName;
};

// GoogleTest finds this by argument lookup and prints the label for a failing case; without it the
// struct would be shown as raw bytes.
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.label;
}

// Replaces the first "<tmp>" (5 characters) by the test's folder: with root /tmp/k,
// "<tmp>/logs/run" becomes "/tmp/k/logs/run". Text without the mark, the empty text included,
// comes back unchanged but widened, so one helper serves both names passed and values expected.
std::wstring Expand(const std::string& text, const fs::path& root) {
    std::string out = text;
    const auto at = out.find("<tmp>");
    if (at != std::string::npos) out.replace(at, 5, root.string());
    return Utf8ToWide(out);
}

class TerminalLogNames : public TerminalLog, public ::testing::WithParamInterface<NameCase> {};

TEST_P(TerminalLogNames, OpenLogFileChoosesNameFolderAndRegistryValue) {
    const NameCase& c = GetParam();
    // The folders of the last two cases must exist before the open, because OpenLogFile makes the
    // file but no missing folder on its way.
    fs::create_directories(Root() / "logs");
    fs::create_directories(Root() / "data.old");
    // Held in a variable so that the pointer given to OpenLogFile stays valid during the call. A
    // null name gives an empty string here, and the call below passes a real null for it, not this
    // empty text.
    const std::wstring name = c.name ? Expand(c.name, Root()) : std::wstring();

    ASSERT_EQ(terminal.OpenLogFile(c.name ? name.c_str() : nullptr, nullptr, kSection), 1);
    terminal.CloseLogFile();

    const fs::path expected = Root() / c.expectedPath;
    // The name is reported in full even when a bare one was passed: "trace" reads back as
    // <root>/bin/trace.txt.
    EXPECT_EQ(terminal.LogFileName(), expected.wstring());
    EXPECT_TRUE(fs::exists(expected));
    // What is stored is the name as passed plus its extension, not the full path: "trace" lands in
    // bin/trace.txt but is stored as "trace.txt". When nothing was completed nothing is stored,
    // and the lookup with a null default must then give an empty string.
    EXPECT_EQ(GetRegString(kSection, L"DebugFile", nullptr), Expand(c.storedName, Root()));
}

// The rows fix these rules: a null name means debug.txt; a bare name goes to the executable's
// folder; ".txt" is added, and the result stored, when the name has no dot. A dot in a folder's
// name counts as well, so data.old/log stays without an extension.
INSTANTIATE_TEST_SUITE_P(
    Rules, TerminalLogNames,
    ::testing::Values(NameCase{"NullName", nullptr, "bin/debug.txt", ""},
                      NameCase{"BareName", "trace", "bin/trace.txt", "trace.txt"},
                      NameCase{"BareNameWithExtension", "run.log", "bin/run.log", ""},
                      NameCase{"FolderNoExtension", "<tmp>/logs/run", "logs/run.txt",
                               "<tmp>/logs/run.txt"},
                      NameCase{"DotInFolderOnly", "<tmp>/data.old/log", "data.old/log", ""}),
    [](const ::testing::TestParamInfo<NameCase>& param) { return std::string(param.param.label); });

// Completing the name and storing it are separate steps: without a section the name still becomes
// trace.txt, and the open must not fail for lack of a place to store it.
TEST_F(TerminalLog, CompletedNameWithoutSectionIsNotStoredAndStillOpens) {
    ASSERT_EQ(terminal.OpenLogFile(L"trace", nullptr, nullptr), 1);
    EXPECT_TRUE(terminal.LogFileOpen());
    terminal.CloseLogFile();
    EXPECT_TRUE(fs::exists(ExeFolder() / "trace.txt"));
}

// A failed open leaves the terminal closed but still naming the file it tried, so a caller can
// report it. Printing afterwards gives -1, as with a terminal that was never opened.
TEST_F(TerminalLog, FileThatCannotBeCreatedReturnsZeroAndKeepsTheName) {
    const fs::path missing = Root() / "no such folder" / "log.txt";
    EXPECT_EQ(terminal.OpenLogFile(missing.wstring().c_str(), nullptr, nullptr), 0);
    EXPECT_FALSE(terminal.LogFileOpen());
    EXPECT_EQ(terminal.LogFileName(), missing.wstring());
    EXPECT_EQ(terminal.Printf(L"x\n"), -1);
}

// --- Header and file life ---------------------------------------------------

TEST_F(TerminalLog, HeaderLineIsTimeWeekdayMonthDayYearInEnglish) {
    // The two readings enclose the open, so the second shown in the header must lie between them,
    // both ends included.
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(terminal.OpenLogFile(nullptr, nullptr, nullptr), 1);
    const std::time_t after = std::time(nullptr);
    terminal.CloseLogFile();

    const std::string bytes = ReadBytes(ExeFolder() / "debug.txt");
    // The groups are 1 to 3 for the time, 4 weekday, 5 month, 6 day and 7 year; the lambda below
    // reads 6 and 7 by number. As regex_match must cover the whole file, this also proves that an
    // open and close without output leaves the header and nothing more.
    const std::regex header(
        R"(^(\d\d):(\d\d):(\d\d) (Sunday|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday), )"
        R"((January|February|March|April|May|June|July|August|September|October|November|December))"
        R"( (\d\d), (\d{4})\r\n$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(bytes, match, header)) << bytes;

    // The header shows the moment of opening, local time.
    auto shows = [&](std::time_t moment) {
        std::tm local{};
        localtime_r(&moment, &local);
        char expected[64];
        std::strftime(expected, sizeof expected, "%H:%M:%S", &local);
        // The first 8 characters are HH:MM:SS. tm_year counts from 1900, so 2024 is held as 124
        // and needs the 1900 added back.
        return bytes.compare(0, 8, expected) == 0 && std::stoi(match[6].str()) == local.tm_mday &&
               std::stoi(match[7].str()) == local.tm_year + 1900;
    };
    bool found = false;
    // Tries each second from before to after. If the clock stepped from :59 to :00 during the
    // open, either one is accepted.
    for (std::time_t t = before; t <= after; ++t) found = found || shows(t);
    EXPECT_TRUE(found) << bytes;
}

TEST_F(TerminalLog, OpenAfterCloseTruncatesAndWritesOneFreshHeader) {
    ASSERT_EQ(terminal.OpenLogFile(nullptr, nullptr, nullptr), 1);
    terminal.Printf(L"first\n");
    terminal.CloseLogFile();
    EXPECT_FALSE(terminal.LogFileOpen());
    EXPECT_EQ(terminal.Printf(L"lost\n"), -1);

    ASSERT_EQ(terminal.OpenLogFile(nullptr, nullptr, nullptr), 1);
    terminal.Printf(L"second\n");
    terminal.CloseLogFile();

    const std::string bytes = ReadBytes(ExeFolder() / "debug.txt");
    // AfterHeader takes off just the first line, so a surviving "first" or a second header would
    // both show up in this comparison.
    EXPECT_EQ(AfterHeader(bytes), "second\r\n");
}

TEST_F(TerminalLog, OpenWhileOpenReturnsOneAndChangesNothing) {
    ASSERT_EQ(terminal.OpenLogFile(L"first", nullptr, kSection), 1);
    // The result 1 says that a log is open, not that this name was taken: the second name is
    // neither opened, nor reported, nor stored.
    EXPECT_EQ(terminal.OpenLogFile(L"second", nullptr, kSection), 1);
    terminal.Printf(L"line\n");
    terminal.CloseLogFile();

    EXPECT_EQ(terminal.LogFileName(), (ExeFolder() / "first.txt").wstring());
    EXPECT_FALSE(fs::exists(ExeFolder() / "second.txt"));
    EXPECT_EQ(GetRegString(kSection, L"DebugFile", nullptr), L"first.txt");
    EXPECT_EQ(AfterHeader(ReadBytes(ExeFolder() / "first.txt")), "line\r\n");
}

TEST_F(TerminalLog, FlushModePutsEveryWriteOnDiskAtOnce) {
    terminal.flushAfterWrite = TRUE;
    ASSERT_EQ(terminal.OpenLogFile(nullptr, nullptr, nullptr), 1);
    const fs::path file = ExeFolder() / "debug.txt";

    terminal.Printf(L"one %d\n", 1);
    // Read through a separate stream while the log is still open, so the text must have left the
    // terminal's own buffers by the time Printf returned.
    EXPECT_EQ(AfterHeader(ReadBytes(file)), "one 1\r\n");
    terminal.Print(L"two %d\n", 2);
    EXPECT_EQ(AfterHeader(ReadBytes(file)), "one 1\r\ntwo 2\r\n");
    EXPECT_TRUE(terminal.LogFileOpen());
    terminal.CloseLogFile();
}

// --- Output -----------------------------------------------------------------

TEST_F(TerminalLog, TextGoesOutWithCrLfAndUtf8) {
    ASSERT_EQ(terminal.OpenLogFile(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(terminal.Printf(L"a\nb %s\n", L"\u00e9\u20ac"), 7);
    terminal.CloseLogFile();
    EXPECT_EQ(AfterHeader(ReadBytes(ExeFolder() / "debug.txt")), "a\r\nb \xc3\xa9\xe2\x82\xac\r\n");
}

TEST_F(TerminalLog, PercentSignInAnArgumentIsWrittenUnchanged) {
    ASSERT_EQ(terminal.OpenLogFile(nullptr, nullptr, nullptr), 1);
    const wchar_t* path = L"C:\\data\\100%\\x %s %d";
    // The path has 20 characters, so "Printf " and the line feed make 7 + 20 + 1 = 28, and Print
    // gives 27. The %s and %d inside it would be expanded if the finished text were ever used as a
    // format again.
    EXPECT_EQ(terminal.Printf(L"Printf %s\n", path), 28);
    EXPECT_EQ(terminal.Print(L"Print %s\n", path), 27);
    terminal.CloseLogFile();
    EXPECT_EQ(AfterHeader(ReadBytes(ExeFolder() / "debug.txt")),
              "Printf C:\\data\\100%\\x %s %d\r\nPrint C:\\data\\100%\\x %s %d\r\n");
}

TEST_F(TerminalLog, TextLongerThanTheBufferIsCutToItsCapacity) {
    ASSERT_EQ(terminal.OpenLogFile(nullptr, nullptr, nullptr), 1);
    const std::wstring longText(CTerminal::kBufferSize + 1000, L'x');
    // One place of the buffer goes to the terminating zero, hence kBufferSize - 1. The cut takes
    // the line feed at the end of the format too, so both long texts run together in the file
    // until the "\n" that begins the next message.
    EXPECT_EQ(terminal.Printf(L"%s\n", longText.c_str()), CTerminal::kBufferSize - 1);
    EXPECT_EQ(terminal.Print(L"%s\n", longText.c_str()), CTerminal::kBufferSize - 1);
    terminal.Printf(L"\nafter\n");
    terminal.CloseLogFile();

    const std::string cut(CTerminal::kBufferSize - 1, 'x');
    EXPECT_EQ(AfterHeader(ReadBytes(ExeFolder() / "debug.txt")), cut + cut + "\r\nafter\r\n");
}

TEST_F(TerminalLog, NullFormatOrNowhereToWriteGivesMinusOne) {
    EXPECT_EQ(terminal.Printf(L"no file %d\n", 1), -1);
    EXPECT_EQ(terminal.Print(L"no file %d\n", 1), -1);

    ASSERT_EQ(terminal.OpenLogFile(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(terminal.Printf(nullptr), -1);
    EXPECT_EQ(terminal.Print(nullptr), -1);
    terminal.CloseLogFile();
    EXPECT_EQ(AfterHeader(ReadBytes(ExeFolder() / "debug.txt")), "");
}

TEST_F(TerminalLog, LinesFromEightThreadsArriveWholeAndNoneIsLost) {
    ASSERT_EQ(terminal.OpenLogFile(nullptr, nullptr, nullptr), 1);
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kLines; ++i) {
                // Alternates the two functions so that they also compete with each other; they
                // must share one lock for the lines to stay whole.
                if (i % 2 == 0) {
                    terminal.Printf(L"thread %d line %d of a longer text\n", t, i);
                } else {
                    terminal.Print(L"thread %d line %d of a longer text\n", t, i);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    terminal.CloseLogFile();

    std::istringstream lines(AfterHeader(ReadBytes(ExeFolder() / "debug.txt")));
    std::vector<int> next(kThreads, 0);
    std::string line;
    int count = 0;
    // One digit is enough for the thread number while kThreads is at most 10. getline removes the
    // "\n" but leaves the "\r", so the pattern has to ask for it.
    const std::regex whole(R"(thread (\d) line (\d+) of a longer text\r)");
    while (std::getline(lines, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
        const int t = std::stoi(match[1].str());
        // Each thread's lines keep their order.
        EXPECT_EQ(std::stoi(match[2].str()), next[t]++);
        ++count;
    }
    // The order check above already rules out gaps and repeats; the total of 8 * 400 = 3200 also
    // catches lines missing at a thread's end.
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(TerminalLog, MessageThatCannotGetTheMutexInTimeIsDropped) {
    ASSERT_EQ(terminal.OpenLogFile(nullptr, nullptr, nullptr), 1);
    std::promise<void> locked;
    std::promise<void> release;
    // The mutex is held by another thread, and the promise makes the test wait until it really is
    // taken; otherwise the first Printf could get in before it.
    std::thread holder([&] {
        terminal.terminalMutex.Lock(INFINITE);
        locked.set_value();
        release.get_future().wait();
        terminal.terminalMutex.Unlock();
    });
    locked.get_future().wait();
    // Each call waits out the 5000 ms bound.
    EXPECT_EQ(terminal.Printf(L"printf %d\n", 1), 0);
    // Print returns the length of the formatted text, 9 for "print 22\n", although the message was
    // dropped. Printf returns 0 in the same case, so its result alone tells of the loss.
    EXPECT_EQ(terminal.Print(L"print %d\n", 22), 9);
    release.set_value();
    holder.join();

    terminal.Printf(L"kept\n");
    terminal.CloseLogFile();
    EXPECT_EQ(AfterHeader(ReadBytes(ExeFolder() / "debug.txt")), "kept\r\n");
}

// --- Crash ------------------------------------------------------------------

// A host that dies without any clean-up (SIGKILL: no destructor, no close)
// right after a Printf returns: every line whose call had returned is in the
// file once, whole and in its thread's order, also while other threads are in
// the middle of theirs. Each thread counts its returned lines in memory shared
// with this process. The next open starts a clean file.
TEST_F(TerminalLog, EveryReturnedLineSurvivesASigkillRightAfterPrintf) {
    constexpr int kMaxThreads = 8;
    constexpr int kLastLine = 3000;  // thread 0 dies right after this one
    const fs::path file = ExeFolder() / "debug.txt";
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer cannot start threads in the child of a fork (its own
    // thread makes every process multi-threaded): one writer there.
    const std::vector<int> threadCounts = {1};
#else
    const std::vector<int> threadCounts = {1, kMaxThreads};
#endif
    for (const int threads : threadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        // The counters must outlive the killed child, so they lie in a shared mapping made before
        // the fork. Ordinary memory would be copied at the fork, and this process would see zeros.
        struct Counts {
            std::atomic<int> returned[kMaxThreads];
        };
        void* shared = ::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        std::atomic<int>* returned = (new (shared) Counts{})->returned;

        const pid_t host = ::fork();
        ASSERT_GE(host, 0);
        if (host == 0) {
            CTerminal dying;
            // The child leaves through _exit, so it never runs the test framework's or the
            // fixture's clean-up, which would remove the folder this process still reads. Codes 3
            // and 4 tell a failed open from a kill that did not come.
            if (dying.OpenLogFile(nullptr, nullptr, nullptr) != 1) ::_exit(3);
            auto write = [&dying, returned](int t) {
                // The others write on until the kill ends them.
                const int lines = t == 0 ? kLastLine : 50 * kLastLine;
                for (int i = 1; i <= lines; ++i) {
                    if (i % 2 == 0) {
                        dying.Printf(L"thread %d line %d at %lf\n", t, i, i * 0.25);
                    } else {
                        dying.Print(L"thread %d line %d at %lf\n", t, i, i * 0.25);
                    }
                    // Stored after the call has returned, so the count can lag behind the file by
                    // one line but never promise a line that was not yet written.
                    returned[t].store(i, std::memory_order_release);
                }
                if (t == 0) ::raise(SIGKILL);
            };
            std::vector<std::thread> writers;
            for (int t = 1; t < threads; ++t) writers.emplace_back(write, t);
            // Thread 0 is the child's main thread, so the run with one writer starts no thread at
            // all. Its SIGKILL ends the whole process, the other writers included.
            write(0);
            for (auto& writer : writers) writer.join();
            ::_exit(4);
        }
        int status = 0;
        // Waiting for the child's end comes before reading: from then on neither the file nor the
        // counters can change.
        ASSERT_EQ(::waitpid(host, &status, 0), host);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

        std::istringstream lines(AfterHeader(ReadBytes(file)));
        std::vector<int> last(kMaxThreads, 0);
        const std::regex whole(R"(thread (\d) line (\d+) at (\d+\.\d{6})\r)");
        std::string line;
        while (std::getline(lines, line)) {
            std::smatch match;
            // A half-written last line or zero bytes left behind the text would fail to match
            // here.
            ASSERT_TRUE(std::regex_match(line, match, whole)) << "torn: " << line;
            const int t = std::stoi(match[1].str());
            const int i = std::stoi(match[2].str());
            ASSERT_LT(t, threads);
            ASSERT_EQ(i, last[t] + 1) << "thread " << t << ": a line lost, twice or out of order";
            EXPECT_EQ(match[3].str(), std::to_string(i * 0.25));
            last[t] = i;
        }
        EXPECT_EQ(last[0], kLastLine);
        for (int t = 0; t < threads; ++t) {
            // A thread killed between a return and its count has one line more.
            const int counted = returned[t].load();
            EXPECT_TRUE(last[t] == counted || last[t] == counted + 1)
                << "thread " << t << ": " << last[t] << " lines for " << counted << " returned";
        }
        ::munmap(shared, sizeof(Counts));
    }

    // This process's own terminal opens the file for the first time here, and it must cut off what
    // the killed child left.
    ASSERT_EQ(terminal.OpenLogFile(nullptr, nullptr, nullptr), 1);
    terminal.Printf(L"after the crash\n");
    terminal.CloseLogFile();
    EXPECT_EQ(AfterHeader(ReadBytes(file)), "after the crash\r\n");
}

// --- What the log holds of the host's process ---------------------------------

// The children of every thread of this process, from the kernel's lists.
std::multiset<std::string> ChildrenOfThisProcess() {
    std::multiset<std::string> children;
    // The kernel lists children under the thread that created them, so looking at the main thread
    // alone would miss a process started by another. The multiset makes the comparison independent
    // of their order.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        for (std::string child; list >> child;) children.insert(child);
    }
    return children;
}

std::size_t ThreadsOfThisProcess() {
    const fs::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(fs::begin(tasks), fs::end(tasks)));
}

// What each open descriptor of this process refers to.
std::map<int, std::string> DescriptorsOfThisProcess() {
    std::map<int, std::string> open;
    // Listed first, so that the listing's own descriptor is not among them.
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        entries.push_back(entry.path());
    for (const fs::path& entry : entries) {
        std::error_code error;
        const fs::path target = fs::read_symlink(entry, error);
        // The descriptor that read the folder is closed by now, so its link normally no longer
        // resolves and the error leaves it out.
        if (!error) open[std::stoi(entry.filename().string())] = target.string();
    }
    return open;
}

// The signals this process catches, as the kernel shows them.
std::string CaughtSignals() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) return line;
    }
    return {};
}

// A library loaded into the host starts no process or thread, installs no
// signal handler and holds no descriptor but its file.
TEST_F(TerminalLog, OpeningAndWritingTheLogStartsNothingAndHoldsOnlyItsFile) {
    // The state is taken before the open and compared afterwards, so threads, handlers or
    // descriptors that the test program has of its own do not count against the log.
    const auto children = ChildrenOfThisProcess();
    const std::size_t threads = ThreadsOfThisProcess();
    const std::string caught = CaughtSignals();
    auto descriptors = DescriptorsOfThisProcess();
    ASSERT_FALSE(caught.empty());

    ASSERT_EQ(terminal.OpenLogFile(nullptr, nullptr, nullptr), 1);
    for (int i = 0; i < 100; ++i) terminal.Printf(L"line %d\n", i);
    terminal.Print(L"last\n");
    EXPECT_EQ(ChildrenOfThisProcess(), children);
    EXPECT_EQ(ThreadsOfThisProcess(), threads);
    EXPECT_EQ(CaughtSignals(), caught);
    auto whileOpen = DescriptorsOfThisProcess();
    std::vector<std::string> added;
    for (const auto& [fd, target] : whileOpen) {
        // A number that was already in use but now refers to something else counts as added too.
        // The count test comes first so that operator[] never inserts an entry, which would spoil
        // the comparison after the close.
        if (descriptors.count(fd) == 0 || descriptors[fd] != target) added.push_back(target);
    }
    // The kernel's links show resolved paths, so the expected one is made canonical in case the
    // temporary folder is reached through a symbolic link.
    EXPECT_EQ(added, std::vector<std::string>{fs::canonical(ExeFolder() / "debug.txt").string()});

    terminal.CloseLogFile();
    EXPECT_EQ(DescriptorsOfThisProcess(), descriptors);
}

// A host that reaps every child it has (`while (wait(NULL) > 0)`) returns
// while its log is open, having reaped only its own. Run in a child of the
// test, which the alarm ends should the wait hang.
TEST_F(TerminalLog, HostThatReapsAllItsChildrenReturnsWhileTheLogIsOpen) {
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        ::alarm(10);
        CTerminal open;
        if (open.OpenLogFile(nullptr, nullptr, nullptr) != 1) ::_exit(3);
        open.Printf(L"before the wait\n");
        const pid_t own = ::fork();
        // Leaves at once with _exit, so the copy of the open terminal inherited from the fork is
        // not destroyed here and cannot touch the log.
        if (own == 0) ::_exit(0);
        int reaped = 0;
        // wait gives -1 with ECHILD when no child is left. A helper process started by the log
        // would either be reaped here (exit 5) or keep the loop waiting until the alarm's signal
        // ends the host, which WIFEXITED below then reports.
        for (pid_t child = 0; (child = ::wait(nullptr)) > 0;) {
            if (child != own) ::_exit(5);
            ++reaped;
        }
        if (errno != ECHILD || reaped != 1) ::_exit(6);
        open.Printf(L"after the wait\n");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The host left without closing its log, so this also shows that both lines reach the file
    // without a close.
    EXPECT_EQ(AfterHeader(ReadBytes(ExeFolder() / "debug.txt")),
              "before the wait\r\nafter the wait\r\n");
}

// In flush mode the file is closed and reopened after every message, so the
// text a crash left is continued, not followed by its zeros.
TEST_F(TerminalLog, FlushModeContinuesAfterTheTextOnEveryReopen) {
    terminal.flushAfterWrite = TRUE;
    ASSERT_EQ(terminal.OpenLogFile(nullptr, nullptr, nullptr), 1);
    const fs::path file = ExeFolder() / "debug.txt";
    // Each line closes and reopens the file: for appending, never anew.
    terminal.Printf(L"one\n");
    terminal.Printf(L"two\n");
    terminal.Printf(L"three\n");
    // Compared before the close, so the text is the work of the reopenings alone. A header written
    // again on a reopen would appear between the lines.
    EXPECT_EQ(AfterHeader(ReadBytes(file)), "one\r\ntwo\r\nthree\r\n");
    terminal.CloseLogFile();
}

// --- System errors ----------------------------------------------------------

TEST_F(TerminalLog, SystemErrorWithKnownCodeShowsLowerCaseHexAndTextWithoutLineBreak) {
    ASSERT_EQ(terminal.OpenLogFile(nullptr, nullptr, nullptr), 1);
    terminal.PrintSystemError(EACCES);
    terminal.CloseLogFile();
    std::ostringstream expected;
    // std::hex writes lower-case digits without a prefix, so "0x" is part of the text: EACCES, 13
    // on Linux, appears as 0xd.
    expected << "System error code: 0x" << std::hex << EACCES << ", text: " << std::strerror(EACCES)
             << "\r\n";
    EXPECT_EQ(AfterHeader(ReadBytes(ExeFolder() / "debug.txt")), expected.str());
}

TEST_F(TerminalLog, SystemErrorWithUnknownCodeSaysTextNotAvailable) {
    ASSERT_EQ(terminal.OpenLogFile(nullptr, nullptr, nullptr), 1);
    // A number outside the system's error codes: the code is still printed, in lower case, and a
    // fixed text stands where the description would be.
    terminal.PrintSystemError(0xABCDE);
    terminal.CloseLogFile();
    EXPECT_EQ(AfterHeader(ReadBytes(ExeFolder() / "debug.txt")),
              "System error code: 0xabcde, text: <text not available>\r\n");
}

}  // namespace
