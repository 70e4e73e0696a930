// The log's bytes for a fixed sequence of output calls, compared with a file
// the terminal wrote before its output path was reworked, so that no change
// of speed changes a byte of any line.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "kovra/terminal/terminal.h"
#include "terminal_fixture.h"

namespace {

using terminal_test::AfterHeader;
using terminal_test::ReadBytes;
namespace fs = std::filesystem;

// Replays a fixed series of Printf and Print calls through a CTerminal into a log file on disk and
// compares the bytes with a recorded file. AfterHeader removes the opening line first, because it
// holds the time of opening. The order and arguments of the calls in WriteSequence belong to the
// recording, so a call added, moved or changed there makes the comparison fail until the recorded
// file matches it.
class TerminalLogGolden : public terminal_test::TempFolderTest {
protected:
    CTerminal terminal;
};

// The reader's lines, the methods' traces and the awkward corners of the
// formatter and of the text-mode conversion, each written once.
void WriteSequence(CTerminal& t) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // %lf gives six decimals, so 0.0000005 and 0.0000015 sit at the rounding edge of the last
    // digit, and 999999.9999995 at the edge of a carry through the whole number.
    const double values[] = {0.0,          -0.0,      1.5,
                             -123.4567895, 0.0000005, 0.0000015,
                             2.5e-7,       1e300,     -1.7976931348623157e308,
                             5e-324,       inf,       -inf,
                             nan,          -nan,      999999.9999995,
                             0.125,        1234567.0};
    for (const double v : values) {
        // v * 3 overflows to -inf for -1.7976931348623157e308, and v / 7 underflows to zero for
        // 5e-324.
        t.Printf(L"button=%d pnt=%lf,%lf,%lf angs=%lf,%lf,%lf,%lf,%lf,%lf,%lf clock=%d\n", 1, v, -v,
                 v * 3, v, 0.5, -90.0, 45.0, v / 7, 12.25, -0.001, 123456);
        t.Printf(
            L"point=%lf,%lf,%lf vector_shank=%lf,%lf,%lf current_command=%d,active_call_back=%Ix\n",
            v, v + 1, v - 1, 0.0, -1.0, 0.70710678118654752, 3,
            static_cast<std::uintptr_t>(0x7f12345678abULL));
    }
    t.Printf(L"[%10.3lf|%-10.2f|%010.4f|%+f|% f|%.0f|%#.0f|%.12f|%.17lf]\n", 3.14159, -2.5, -1.25,
             1.0, 2.0, 2.5, 3.5, 0.1, 0.1);
    t.Printf(L"[%d|%5d|%-5d|%05d|%+d|% d|%.3d|%u|%x|%X|%#x|%08x|%Ix|%I64d|%lu]\n", -7, 42, 42, -42,
             9, 9, 5, 4000000000U, 0xbeef, 0xbeef, 255, 0xabc,
             static_cast<std::uintptr_t>(0xffffffffffffffffULL), static_cast<long long>(-1LL << 62),
             4294967295U);
    t.Printf(L"%d %d %x\n", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), -1);
    t.Printf(L"[%e|%E|%g|%G|%.3e|%g|%g]\n", 1234.5, -0.000123, 0.0001, 1e-10, 6.02214076e23,
             100000.0, 1000000.0);
    t.Printf(L"QNWVolcomp::CompensateFromCMM in=%lf,%lf,%lf out=%lf,%lf,%lf\n", 100.0, 200.0,
             -300.0, 100.001, 199.998, -300.0005);
    t.Print(L"CMM=%s driver_read_position call_back=%x, tip=%s\n", L"<undefined>", 0x1234, L"NONE");
    t.Print(L"CMM=%s path %s\n", L"KOVRA", L"C:\\data\\100%\\x %s %d");
    // The narrow text ends with 0xFF, a byte that valid UTF-8 never holds.
    t.Printf(L"wide %s narrow %S char %c%C\n", L"\u00e9t\u00e9 \u20ac \U0001F600", "\xC3\xA9\xFF",
             L'\u00fc', 'A');
    t.Printf(L"no break at the end;");
    t.Printf(L" continued\n");
    t.Printf(L"carriage\rreturn and\r\nboth\n\n");
    t.Printf(L"%s", L"");
    t.Printf(L"%s\n", std::wstring(CTerminal::kBufferSize + 10, L'y').c_str());
    // kBufferSize - 3 letters and two euro signs make kBufferSize - 1 characters, so the text just
    // fits and only the \n is cut, yet in UTF-8 it takes more than kBufferSize bytes.
    t.Print(L"%s\n", (std::wstring(CTerminal::kBufferSize - 3, L'z') + L"\u20ac\u20ac").c_str());
    t.Printf(L"\nlast line\n");
}

TEST_F(TerminalLogGolden, SequenceOfOutputCallsWritesTheRecordedBytes) {
    ASSERT_EQ(terminal.OpenLogFile(nullptr, nullptr, nullptr), 1);
    WriteSequence(terminal);
    terminal.CloseLogFile();

    const std::string actual = AfterHeader(ReadBytes(ExeFolder() / "debug.txt"));
    const std::string expected = ReadBytes(KOVRA_TERMINAL_GOLDEN_LOG);
    // EXPECT, not ASSERT: with the recorded file missing, the test goes on and still writes the
    // actual bytes below.
    EXPECT_FALSE(expected.empty()) << "missing " << KOVRA_TERMINAL_GOLDEN_LOG;
    if (actual != expected) {
        // Kept for a look with a diff tool.
        const fs::path kept = fs::path(KOVRA_ARTIFACTS_DIR) / "log_sequence.actual.txt";
        fs::create_directories(kept.parent_path());
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before the failure names it.
        std::ofstream(kept, std::ios::binary) << actual;
        ADD_FAILURE() << "the log differs from the recorded one; written to " << kept;
    }
}

}  // namespace
