// The terminal window on real widgets (Qt's offscreen platform): history,
// placement, font, painting, scrolling, commands, keys and typed input.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <future>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "kovra/host/regeditor.h"
#include "kovra/terminal/terminal.h"
#include "platform/format.h"
#include "platform/widgets/file_dialog.h"
#include "platform/widgets/font_dialog.h"
#include "platform/widgets/gdi.h"
#include "platform/widgets/menu.h"
#include "platform/widgets/message.h"
#include "terminal_fixture.h"

namespace {

using terminal_test::AfterHeader;
using terminal_test::ReadBytes;
namespace fs = std::filesystem;

// Section of the stored settings that the tests read and write: window placements, the shared
// window name and the font all sit under it as separate keys.
constexpr const wchar_t* kHistory = L"CTerminal History";

// Passes no default, and the tests read a key that was never written as an empty string. An
// expected L"" therefore means that nothing was stored, but it can't tell a missing value from a
// stored empty one.
std::wstring Stored(const wchar_t* key) {
    return GetRegString(kHistory, key, nullptr);
}

// Gives the same text form as a stored placement, so the two compare as strings. The last two
// numbers are the right and bottom edges, not a size: a window at 30,40 that is 290 wide and 180
// high reads "30 40 320 220".
std::wstring RectText(const RECT& r) {
    return FormatWideString(L"%d %d %d %d", r.left, r.top, r.right, r.bottom);
}

// Records the messages a window is sent, in order.
class RecordingWindow : public CWnd {
public:
    struct Entry {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    // Returns 0 without calling the base class, so a recorded message has no further effect and a
    // test sees just what was sent.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        entries.push_back({message, wParam, lParam});
        return 0;
    }
    std::vector<Entry> entries;
};

// Seconds returned by FakeClock. Nothing resets the value between tests, so a test that installs
// the clock has to set it before the moment it wants measured.
std::time_t fakeNow = 0;
std::time_t FakeClock() {
    return fakeNow;
}

// Filled by RecordTyped, which is handed over as a plain function and so needs its store at
// namespace scope. SetUp empties it, or characters from one test would show up in the next.
std::vector<wchar_t> typed;
void RecordTyped(wchar_t ch) {
    typed.push_back(ch);
}

class TerminalWindow : public terminal_test::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        terminal = std::make_unique<CTerminal>();
        typed.clear();
    }

    // The window goes first, while the base fixture is still set up. The hooks are static and
    // outlive the window, and several of them capture locals of a test body by reference, so one
    // left in place could be called in a later test after those locals are gone.
    void TearDown() override {
        terminal.reset();
        CMenu::SetTrackAnswerForTest(nullptr);
        CFontDialog::SetAnswerForTest(nullptr);
        CFileDialog::SetAnswerForTest(nullptr);
        CDC::SetTextOutObserver(nullptr);
        CTerminal::SetCalendarClockForTest(nullptr);
        TempFolderTest::TearDown();
    }

    // Shows the window without top-most, owner or close command. The ASSERT leaves only this
    // helper, not the calling test, so a test goes on to its next line even when the show has
    // failed.
    void Show(const wchar_t* name = L"Terminal Window") {
        ASSERT_EQ(terminal->ShowTerminal(name, FALSE, nullptr, 0), 1);
        Settle();
    }

    // Takes the window's messages, and waits for the drain of text other
    // threads queued (at most every 100 ms).
    void Settle() {
        // processEvents returns without waiting, so several passes give work that was raised while
        // handling the first events a chance to run too.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        // WaitForMoreEvents sleeps until something arrives, so the wait for the drain timer does
        // not spin. The null check lets the helper run after the terminal has been destroyed.
        while (terminal != nullptr && terminal->TextWaiting()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    // Copies the history, so a result stays as it was while more text arrives. The last element is
    // the line still being written: text that ends in a line feed leaves an empty string there,
    // which is why so many expected lists end with L"".
    std::vector<std::wstring> Lines() const {
        return {terminal->history.begin(), terminal->history.end()};
    }

    RECT WindowRect() const {
        RECT r;
        terminal->GetWindowRect(&r);
        return r;
    }

    QWidget* Client() const { return terminal->ClientWidget(); }

    std::unique_ptr<CTerminal> terminal;
};

// --- History ----------------------------------------------------------------------

struct TextCase {
    const char* label;
    std::uint16_t inputMode;
    const wchar_t* before;  // added first (may be empty)
    const wchar_t* text;
    std::vector<std::wstring> lines;  // the whole history afterwards
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.label;
}

class TerminalText : public TerminalWindow, public ::testing::WithParamInterface<TextCase> {};

// maxLineLength is set before Show because the widest client area is worked out from it, while
// inputMode is set afterwards, just before the text it governs. The returned count is the length
// of the text handed in, control characters included, even where they leave nothing in the
// history.
TEST_P(TerminalText, ControlCharactersShapeTheHistory) {
    const TextCase& c = GetParam();
    terminal->maxLineLength = 10;
    Show();
    terminal->inputMode = c.inputMode;
    if (*c.before != L'\0') terminal->AddText(c.before, -1);
    EXPECT_EQ(terminal->AddText(c.text, -1), static_cast<int>(std::wcslen(c.text)));
    EXPECT_EQ(Lines(), c.lines);
}

// Tab stops lie four columns apart: after "abc" a tab adds one blank, after "abcd" four. After
// eight characters the next stop would be 12, past the limit of 10, so two blanks fill the line
// and x starts a new one. A \x01 starts a new line unless the current one is empty. "ab\bc\b\b\b"
// goes ab, a, ac, a, empty, and the last backspace finds nothing to remove. The 25 characters of
// the wrap case split into 10, 10 and 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalText,
    ::testing::Values(
        TextCase{"TabAfterThree", 0, L"", L"abc\tx", {L"abc x"}},
        TextCase{"TabAfterFour", 0, L"", L"abcd\tx", {L"abcd    x"}},
        TextCase{"TabReachingTheLineEnd", 0, L"", L"abcdefgh\tx", {L"abcdefgh  ", L"x"}},
        TextCase{"CarriageReturnEmptiesTheLine", 0, L"", L"abcde\rfg\n", {L"fg", L""}},
        TextCase{"CarriageReturnIgnoredInMode4", 4, L"", L"abcde\rfg\n", {L"abcdefg", L""}},
        TextCase{"MarkOnEmptyLine", 0, L"", L"\x01next", {L"next"}},
        TextCase{"MarkAfterText", 0, L"first", L"\x01next", {L"first", L"next"}},
        TextCase{"Backspace", 0, L"", L"ab\bc\b\b\b", {L""}},
        TextCase{"WrapsAtMaxLineLength",
                 0,
                 L"",
                 L"0123456789abcdefghijKLMNO",
                 {L"0123456789", L"abcdefghij", L"KLMNO"}}),
    [](const ::testing::TestParamInfo<TextCase>& param) { return std::string(param.param.label); });

TEST_F(TerminalWindow, HistoryKeepsOneLineFewerThanMaxLinesEndingWithTheCurrentLine) {
    terminal->maxLines = 100;
    Show();
    for (int i = 0; i < 250; ++i) terminal->AddText(FormatWideString(L"line %d\n", i).c_str(), -1);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 99u);
    EXPECT_EQ(lines.front(), L"line 152");
    EXPECT_EQ(lines[97], L"line 249");
    EXPECT_EQ(lines.back(), L"");
}

// A suppressed text returns 0 and takes its line feed with it, so no blank line is left behind.
// passText stays "keep" in the second half: "some noise" is dropped because it holds the suppress
// text and not the pass text, while "quiet" gets through because it holds neither.
TEST_F(TerminalWindow, FilterDropsCaughtTextUnlessItHoldsThePassText) {
    Show();
    // With passText empty nothing is ever suppressed.
    terminal->suppressAll = 1;
    EXPECT_EQ(terminal->AddText(L"shown\n", -1), 6);

    std::wcscpy(terminal->passText, L"keep");
    EXPECT_EQ(terminal->AddText(L"dropped\n", -1), 0);
    EXPECT_EQ(terminal->AddText(L"keep me\n", -1), 8);

    terminal->suppressAll = 0;
    std::wcscpy(terminal->suppressText, L"noise");
    EXPECT_EQ(terminal->AddText(L"some noise\n", -1), 0);
    EXPECT_EQ(terminal->AddText(L"quiet\n", -1), 6);
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"shown", L"keep me", L"quiet", L""}));
}

// The log and the window are separate outputs of Printf. While the window is hidden the text still
// reaches the log and the full length is returned, 7 for "hidden\n", but the history stays at its
// single empty line. The name and top-most flag passed to a later show are not taken over.
TEST_F(TerminalWindow, ShowReturnsZeroWhenShownAndHideClearsAndKeepsOutputOut) {
    ASSERT_EQ(terminal->OpenLogFile(nullptr, nullptr, nullptr), 1);
    Show(L"Debug Output");
    EXPECT_EQ(terminal->ShowTerminal(L"Other", TRUE, nullptr, 0), 0);
    terminal->Printf(L"before\n");
    const RECT shownAt = WindowRect();

    terminal->HideTerminal();
    // Three values of windowState occur in these tests: 0 before the window has been created, 1
    // while it is shown and -1 once it has been hidden.
    EXPECT_EQ(terminal->windowState.load(), -1);
    EXPECT_FALSE(terminal->IsWindowVisible());
    EXPECT_EQ(Lines(), std::vector<std::wstring>{L""});
    EXPECT_EQ(terminal->Printf(L"hidden\n"), 7);
    EXPECT_EQ(Lines(), std::vector<std::wstring>{L""});

    // Shown again as it was: name, layer and place unchanged.
    EXPECT_EQ(terminal->ShowTerminal(L"Other", TRUE, nullptr, 0), 1);
    Settle();
    EXPECT_TRUE(terminal->IsWindowVisible());
    EXPECT_EQ(terminal->GetWindowTextW(), L"Debug Output");
    EXPECT_EQ(RectText(WindowRect()), RectText(shownAt));
    terminal->CloseLogFile();
    EXPECT_EQ(AfterHeader(ReadBytes(ExeFolder() / "debug.txt")), "before\r\nhidden\r\n");
}

// Another thread shows or hides the window while the window's thread keeps
// printing: no line of the window's thread may wait out the mutex and be
// lost while the show or hide waits for that same thread.
TEST_F(TerminalWindow, ShowAndHideFromAnotherThreadLoseNoLineOfTheWindowsThread) {
    ASSERT_EQ(terminal->OpenLogFile(nullptr, nullptr, nullptr), 1);
    std::string expected;
    int line = 0;
    const auto printWhile = [&](std::future<void>& pending) {
        while (pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            const int length = terminal->Printf(L"line %d\n", line);
            ASSERT_EQ(length, static_cast<int>(std::to_string(line).size()) + 6) << line;
            expected += "line " + std::to_string(line++) + "\r\n";
            QCoreApplication::processEvents();
        }
        // Waits for nothing by now, but passes on an exception thrown in the other thread.
        pending.get();
    };
    std::future<void> shown = std::async(std::launch::async, [&] {
        EXPECT_EQ(terminal->ShowTerminal(L"Terminal Window", TRUE, nullptr, 0), 1);
    });
    printWhile(shown);
    EXPECT_EQ(terminal->windowState.load(), 1);
    EXPECT_TRUE(terminal->IsWindowVisible());

    std::future<void> hidden = std::async(std::launch::async, [&] { terminal->HideTerminal(); });
    printWhile(hidden);
    EXPECT_EQ(terminal->windowState.load(), -1);
    EXPECT_FALSE(terminal->IsWindowVisible());

    terminal->CloseLogFile();
    EXPECT_EQ(AfterHeader(ReadBytes(ExeFolder() / "debug.txt")), expected);
}

// A window thread that does not take its messages holds a show from another
// thread only as long as the output's own bound; the window appears once
// the thread takes them.
TEST_F(TerminalWindow, ShowFromAnotherThreadGivesUpWaitingAndTheWindowStillAppears) {
    std::thread other(
        [&] { EXPECT_EQ(terminal->ShowTerminal(L"Terminal Window", FALSE, nullptr, 0), 1); });
    other.join();  // returns although this thread has not taken a message
    // The show has already returned 1, but the window does not exist yet: the request is still
    // waiting in this thread's queue, and the Settle below takes it and brings the state to 1.
    EXPECT_EQ(terminal->windowState.load(), 0);
    Settle();
    EXPECT_EQ(terminal->windowState.load(), 1);
    EXPECT_TRUE(terminal->IsWindowVisible());
}

// Hiding a window that was never created has to leave the state at 0, not -1, so that the next
// show still creates it.
TEST_F(TerminalWindow, HideBeforeTheFirstShowStillLetsShowCreateTheWindow) {
    terminal->HideTerminal();
    EXPECT_EQ(terminal->windowState.load(), 0);
    Show();
    EXPECT_TRUE(terminal->IsWindowVisible());
    EXPECT_EQ(terminal->windowState.load(), 1);
}

// Text of another thread reaches the window at once after a quiet spell,
// and within 100 ms of the last drain waits for a timer that takes it all in
// one pass: a reader logging every sample repaints the window at most
// ten times a second.
TEST_F(TerminalWindow, TextOfAnotherThreadIsDrainedAtOnceThenAtMostEveryHundredMilliseconds) {
    Show();
    const auto fromAnotherThread = [&](const wchar_t* text) {
        // The join makes sure the text has been queued before the caller looks at its events.
        std::thread([&] { terminal->Printf(L"%s\n", text); }).join();
    };
    fromAnotherThread(L"first");
    // A single pass, not Settle: Settle would wait for the timer and so hide whether the first
    // text was drained at once.
    QCoreApplication::processEvents();
    const auto drained = std::chrono::steady_clock::now();
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"first", L""}));

    fromAnotherThread(L"second");
    fromAnotherThread(L"third");
    QCoreApplication::processEvents();
    // Only while this thread was not held up past the interval meanwhile.
    if (std::chrono::steady_clock::now() - drained < std::chrono::milliseconds(80)) {
        EXPECT_TRUE(terminal->TextWaiting());
        EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"first", L""}));
    }
    Settle();
    EXPECT_FALSE(terminal->TextWaiting());
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"first", L"second", L"third", L""}));
}

// The interleaving differs from run to run, so the window is compared with the log rather than
// with a fixed order. maxLines is raised to 5000 so that none of the 8 * 200 + 50 = 1650 lines
// falls out of the history before the comparison.
TEST_F(TerminalWindow, LinesFromEightThreadsReachTheWindowInTheLogsOrder) {
    terminal->maxLines = 5000;
    ASSERT_EQ(terminal->OpenLogFile(nullptr, nullptr, nullptr), 1);
    Show();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) terminal->Printf(L"thread %d line %d\n", t, i);
        });
    }
    // The window's thread prints too, while the others queue.
    for (int i = 0; i < 50; ++i) terminal->Printf(L"window line %d\n", i);
    for (auto& thread : threads) thread.join();
    Settle();
    terminal->CloseLogFile();

    std::vector<std::wstring> logLines;
    std::istringstream log(AfterHeader(ReadBytes(ExeFolder() / "debug.txt")));
    std::string line;
    // getline splits at the line feed and leaves the carriage return of each "\r\n" at the end,
    // which would make every line differ from the window's.
    while (std::getline(log, line)) {
        logLines.push_back(Utf8ToWide(line.substr(0, line.size() - 1)));  // drop "\r"
    }
    ASSERT_EQ(logLines.size(), 8u * 200u + 50u);
    auto window = Lines();
    // The window ends with its empty current line, which has no counterpart in the log, so it is
    // checked and removed before comparing.
    ASSERT_EQ(window.back(), L"");
    window.pop_back();
    EXPECT_EQ(window, logLines);
}

// --- Placement and font --------------------------------------------------------------

TEST_F(TerminalWindow, OtherNamesStoreNameAndSizeUnderTheSharedKeys) {
    Show(L"Debug Output");
    EXPECT_EQ(Stored(L"DebugWindowName"), L"Debug Output");
    EXPECT_EQ(Stored(L"DebugWindowSize"), RectText(WindowRect()));
    EXPECT_EQ(Stored(L"Debug Output"), L"");
}

// The standard name is recognised without regard to case, and the placement then goes under the
// name itself. The shared DebugWindowSize and DebugWindowName keys must stay empty, as they belong
// to windows with other names.
TEST_F(TerminalWindow, StandardNameInAnyCaseStoresUnderItsOwnKey) {
    Show(L"terminal window");
    EXPECT_EQ(Stored(L"terminal window"), RectText(WindowRect()));
    EXPECT_EQ(Stored(L"DebugWindowSize"), L"");
    EXPECT_EQ(Stored(L"DebugWindowName"), L"");
}

// The stored numbers are edges, so this window is 590 wide and 380 high.
TEST_F(TerminalWindow, StoredPlacementIsRestoredExactly) {
    WriteRegString(kHistory, L"Controller Terminal", L"10 20 600 400", false);
    Show(L"Controller Terminal");
    EXPECT_EQ(RectText(WindowRect()), L"10 20 600 400");
}

// The driver shows its window top-most; the top-most layer must not move it,
// or every start would store and reopen it a little further away.
TEST_F(TerminalWindow, StoredPlacementOfATopMostWindowReopensExactlyAtEveryStart) {
    WriteRegString(kHistory, L"Controller Terminal", L"10 20 600 400", false);
    for (int start = 0; start < 4; ++start) {
        // The new terminal is constructed before the assignment destroys the one before it. Each
        // round reads the placement that the last one stored, so even a shift of one pixel per
        // start would show.
        terminal = std::make_unique<CTerminal>();
        ASSERT_EQ(terminal->ShowTerminal(L"Controller Terminal", TRUE, nullptr, 0), 1);
        Settle();
        EXPECT_EQ(RectText(WindowRect()), L"10 20 600 400") << "start " << start;
        terminal->AddText(L"line\n", -1);  // stores the placement
        EXPECT_EQ(Stored(L"Controller Terminal"), L"10 20 600 400") << "start " << start;
    }
}

// LoadPlacement is called without a window, as it only has to turn the stored text into a
// rectangle. Fewer than four numbers, with or without a trailing blank, must give the default as a
// whole, not a rectangle that is partly filled.
TEST_F(TerminalWindow, UnusablePlacementValuesGiveTheDefaultRectangle) {
    for (const wchar_t* value : {L"", L"10 20 600", L"10 20 600 ", L"10", L"garbage"}) {
        WriteRegString(kHistory, L"Interface", value, false);
        EXPECT_EQ(RectText(terminal->LoadPlacement(L"Interface")), RectText(CFrameWnd::rectDefault))
            << value;
    }
}

TEST_F(TerminalWindow, PlacementOffTheDesktopIsNotStored) {
    WriteRegString(kHistory, L"Terminal Window", L"10 20 300 200", false);
    Show();
    ASSERT_EQ(Stored(L"Terminal Window"), L"10 20 300 200");
    // Moving alone is not what the test relies on: the AddText after each move is the point at
    // which the placement is stored. A left edge of -40 and a top edge 5 below the desktop are
    // both refused and the old value stays. The last move lies on the desktop and gives 30 + 290 =
    // 320 and 40 + 180 = 220.
    terminal->MoveWindow(-40, 20, 290, 180, TRUE);
    Settle();
    terminal->AddText(L"moved\n", -1);
    EXPECT_EQ(Stored(L"Terminal Window"), L"10 20 300 200");

    const RECT desktop = CFrameWnd::GetDesktopRect();
    terminal->MoveWindow(30, desktop.bottom + 5, 290, 180, TRUE);
    Settle();
    terminal->AddText(L"moved\n", -1);
    EXPECT_EQ(Stored(L"Terminal Window"), L"10 20 300 200");

    terminal->MoveWindow(30, 40, 290, 180, TRUE);
    Settle();
    terminal->AddText(L"moved\n", -1);
    EXPECT_EQ(Stored(L"Terminal Window"), L"30 40 320 220");
}

// A limit of 30 characters makes the widest client area 31 character widths, narrower than the
// default window, so the width is already cut at the first show. Later resizing limits the width
// alone; the height of 300 is kept.
TEST_F(TerminalWindow, WideningBeyondTheWidestClientAreaSnapsBack) {
    terminal->maxLineLength = 30;
    Show();
    ASSERT_GT(terminal->maxClientWidth, 0);
    ASSERT_GT(terminal->frameExtraWidth, 0);  // the vertical scroll bar
    const int widest = terminal->frameExtraWidth + terminal->maxClientWidth;
    EXPECT_EQ(terminal->Widget()->width(), widest);  // the default size was wider

    terminal->Widget()->resize(widest + 150, 300);
    Settle();
    EXPECT_EQ(terminal->Widget()->width(), widest);
    EXPECT_EQ(terminal->Widget()->height(), 300);
    EXPECT_EQ(terminal->clientWidth, terminal->maxClientWidth);
}

// Maximising widens the window up to the longest line and keeps the height of 300 - 20 = 280; Qt's
// maximised state is never left on. Here the new placement is stored without any text being added.
TEST_F(TerminalWindow, MaximiseGivesTheWidestWindowAndStoresIt) {
    terminal->maxLineLength = 30;
    WriteRegString(kHistory, L"Terminal Window", L"10 20 200 300", false);
    Show();
    SendMessageW(terminal.get(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    Settle();
    EXPECT_FALSE(terminal->Widget()->isMaximized());
    const RECT r = WindowRect();
    EXPECT_EQ(r.right - r.left, terminal->frameExtraWidth + terminal->maxClientWidth);
    EXPECT_EQ(r.bottom - r.top, 280);
    EXPECT_EQ(Stored(L"Terminal Window"), RectText(r));
}

TEST_F(TerminalWindow, MaximiseFromTheWindowManagerIsRefused) {
    terminal->maxLineLength = 30;
    WriteRegString(kHistory, L"Terminal Window", L"10 20 200 300", false);
    Show();
    // Sets the state on the native window, so the change comes in from outside and not through
    // WM_SYSCOMMAND, which the window handles itself.
    terminal->Widget()->windowHandle()->setWindowStates(Qt::WindowMaximized);
    Settle();
    EXPECT_FALSE(terminal->Widget()->isMaximized());
    EXPECT_LE(terminal->clientWidth, terminal->maxClientWidth);
}

// The stored text is the colour in hex followed by the LOGFONT fields in their declared order:
// height -15, width, escapement and orientation 0, weight 700, italic 1, underline 0, strikeout 1,
// character set 0, precisions 3 and 2, quality 1, pitch and family 49. The face comes last and
// takes the whole remainder, which is how its blanks survive.
TEST_F(TerminalWindow, StoredFontWithBlanksInItsFaceIsReadBackWhole) {
    WriteRegString(kHistory, L"Font", L"ff8000 -15 0 0 0 700 1 0 1 0 3 2 1 49 Courier New", false);
    // The argument chooses the direction: false reads the stored value into textColour and font,
    // true writes them out.
    terminal->StoreFont(false);
    EXPECT_EQ(terminal->textColour, 0xff8000u);
    EXPECT_EQ(terminal->font.lfHeight, -15);
    EXPECT_EQ(terminal->font.lfWeight, 700);
    EXPECT_EQ(terminal->font.lfItalic, 1);
    EXPECT_EQ(terminal->font.lfStrikeOut, 1);
    EXPECT_EQ(terminal->font.lfOutPrecision, 3);
    EXPECT_EQ(terminal->font.lfQuality, 1);
    EXPECT_EQ(terminal->font.lfPitchAndFamily, 49);
    EXPECT_EQ(std::wstring(terminal->font.lfFaceName), L"Courier New");

    // Saving writes the same text back.
    WriteRegString(kHistory, L"Font", L"", false);
    terminal->StoreFont(true);
    EXPECT_EQ(Stored(L"Font"), L"ff8000 -15 0 0 0 700 1 0 1 0 3 2 1 49 Courier New");
}

TEST_F(TerminalWindow, MissingOrBrokenFontValueGivesTheFixedPitchSystemFont) {
    for (const wchar_t* value : {L"", L"ff 12 not numbers"}) {
        WriteRegString(kHistory, L"Font", value, false);
        // Cleared on each pass, or the font found for the first value could pass for the result of
        // the second.
        terminal->font = LOGFONTW{};
        terminal->StoreFont(false);
        EXPECT_EQ(terminal->textColour, GetSysColor(COLOR_WINDOWTEXT));
        // The low two bits of lfPitchAndFamily hold the pitch and the rest the family, so the
        // family is masked off.
        EXPECT_EQ(terminal->font.lfPitchAndFamily & 0x03, FIXED_PITCH);
        EXPECT_NE(terminal->font.lfFaceName[0], L'\0');
    }
}

// The expected values are measured again with an independent CDC and the same font. A row includes
// the external leading, and the widest client area has one column more than maxLineLength.
TEST_F(TerminalWindow, MeasuringAFixedPitchFontGivesEqualCapsAndCharWidths) {
    Show();
    EXPECT_GT(terminal->charWidth, 0);
    EXPECT_EQ(terminal->capsWidth, terminal->charWidth);
    TEXTMETRICW metrics;
    CFont font;
    font.CreateFontIndirectW(&terminal->font);
    CDC dc;
    dc.SelectObject(&font);
    dc.GetTextMetrics(&metrics);
    EXPECT_EQ(terminal->lineHeight, metrics.tmHeight + metrics.tmExternalLeading);
    EXPECT_EQ(terminal->maxClientWidth, (terminal->maxLineLength + 1) * terminal->capsWidth);
}

// --- Painting and scrolling ------------------------------------------------------------

TEST_F(TerminalWindow, PaintingDrawsOnlyTheLinesInTheAreaToRepaint) {
    Show();
    for (int i = 0; i < 60; ++i) terminal->AddText(FormatWideString(L"row %d\n", i).c_str(), -1);
    // With the view at the top, row n is drawn at n times the line height, which the numbers below
    // rely on. Settle then finishes any pending paint before the observer starts recording.
    SendMessageW(terminal.get(), WM_VSCROLL, SB_TOP, 0);
    Settle();

    std::vector<std::wstring> drawn;
    std::vector<int> tops;
    CDC::SetTextOutObserver([&](int, int y, const std::wstring& text) {
        drawn.push_back(text);
        tops.push_back(y);
    });
    const int lh = terminal->lineHeight;
    // repaint draws at once, so both lists are complete when it returns. The area from 5 * lh, two
    // lines high, covers rows 5 and 6.
    Client()->repaint(QRect(0, 5 * lh, Client()->width(), 2 * lh));
    CDC::SetTextOutObserver(nullptr);

    // Lines 4 to 7: the two in the area and one to spare on each side.
    EXPECT_EQ(drawn, (std::vector<std::wstring>{L"row 4", L"row 5", L"row 6", L"row 7"}));
    EXPECT_EQ(tops.front(), 4 * lh);
}

TEST_F(TerminalWindow, KeysAndScrollBarsMoveTheViewWithinItsRange) {
    Show();
    for (int i = 0; i < 100; ++i) terminal->AddText(FormatWideString(L"row %d\n", i).c_str(), -1);
    Settle();
    // The 100 rows and the empty current line make 101 lines, so with a page of 20 the last
    // position would be 81. Page Up and Up then lead to 61 and 60, Down and Page Down back to 61
    // and 81, and the second Page Down has to stop at 81.
    const int page = terminal->clientHeight / terminal->lineHeight;
    const int bottom = terminal->vScrollMax;
    ASSERT_EQ(bottom, 101 - page);
    ASSERT_EQ(terminal->vScrollPos, bottom);  // the view follows the end

    QTest::keyClick(Client(), Qt::Key_PageUp);
    EXPECT_EQ(terminal->vScrollPos, bottom - page);
    QTest::keyClick(Client(), Qt::Key_Up);
    EXPECT_EQ(terminal->vScrollPos, bottom - page - 1);
    QTest::keyClick(Client(), Qt::Key_Down);
    QTest::keyClick(Client(), Qt::Key_PageDown);
    QTest::keyClick(Client(), Qt::Key_PageDown);
    EXPECT_EQ(terminal->vScrollPos, bottom);

    // Checks the link both ways: an action on the real scroll bar must move vScrollPos, and a
    // WM_VSCROLL message must move the bar. A step up at 0 stays at 0.
    auto* vertical = static_cast<QScrollBar*>(terminal->ScrollBarWidget(SB_VERT));
    vertical->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(terminal->vScrollPos, 0);
    EXPECT_EQ(vertical->value(), 0);
    vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(terminal->vScrollPos, 0);
    SendMessageW(terminal.get(), WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 7), 0);
    EXPECT_EQ(terminal->vScrollPos, 7);
    EXPECT_EQ(vertical->value(), 7);

    // Horizontal: lines, a page of an eighth of the view, thumb on release.
    terminal->Widget()->resize(terminal->frameExtraWidth + terminal->maxClientWidth / 2, 300);
    Settle();
    ASSERT_GT(terminal->hScrollMax, 0);
    auto* horizontal = static_cast<QScrollBar*>(terminal->ScrollBarWidget(SB_HORZ));
    horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(terminal->hScrollPos, 1);
    EXPECT_EQ(horizontal->value(), 1);
    horizontal->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(terminal->hScrollPos, 1 + (terminal->clientWidth / terminal->charWidth) / 8);
    // Dragging the thumb moves nothing horizontally; the position is taken on SB_THUMBPOSITION.
    // The high word holds 16 bits, so 100000 arrives as 34464, which is still cut to hScrollMax.
    SendMessageW(terminal.get(), WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 2), 0);
    EXPECT_EQ(terminal->hScrollPos, 1 + (terminal->clientWidth / terminal->charWidth) / 8);
    SendMessageW(terminal.get(), WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 100000 & 0xFFFF), 0);
    EXPECT_EQ(terminal->hScrollPos, terminal->hScrollMax);
}

// --- Commands ---------------------------------------------------------------------------

TEST_F(TerminalWindow, PauseOfOneHourTwoMinutesFiveSecondsEndsWithItsLength) {
    CTerminal::SetCalendarClockForTest(&FakeClock);
    ASSERT_EQ(terminal->OpenLogFile(nullptr, nullptr, nullptr), 1);
    Show();
    terminal->inputMode = 4;  // the closing line's carriage return still counts
    terminal->Printf(L"running\n");
    fakeNow = 1000000;
    QTest::keyClick(Client(), Qt::Key_ScrollLock);
    EXPECT_TRUE(terminal->paused.load());
    EXPECT_EQ(terminal->GetWindowTextW(), L"Terminal Window...");
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"running", L"<<pausing>>"}));

    EXPECT_EQ(terminal->Printf(L"while paused %d\n", 1), 15);
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"running", L"<<pausing>>"}));

    // Adds 3725 seconds, which must read 01:02:05. Only the difference counts, so the starting
    // value is arbitrary.
    fakeNow += 3600 + 2 * 60 + 5;
    QTest::keyClick(Client(), Qt::Key_ScrollLock);
    EXPECT_FALSE(terminal->paused.load());
    EXPECT_EQ(terminal->inputMode, 4);
    EXPECT_EQ(terminal->GetWindowTextW(), L"Terminal Window");
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"running", L"<<paused 01:02:05>>", L""}));
    terminal->CloseLogFile();
    EXPECT_EQ(AfterHeader(ReadBytes(ExeFolder() / "debug.txt")),
              "running\r\nwhile paused 1\r\n\r<<paused 01:02:05>>\r\n");
}

TEST_F(TerminalWindow, HidingWhilePausedEndsThePauseAndTheTitleSaysSo) {
    Show();
    QTest::keyClick(Client(), Qt::Key_ScrollLock);
    ASSERT_EQ(terminal->GetWindowTextW(), L"Terminal Window...");
    terminal->HideTerminal();
    Show();
    EXPECT_FALSE(terminal->paused.load());
    EXPECT_EQ(terminal->GetWindowTextW(), L"Terminal Window");
    QTest::keyClick(Client(), Qt::Key_ScrollLock);  // pauses again, as the title promised
    EXPECT_TRUE(terminal->paused.load());
    EXPECT_EQ(terminal->GetWindowTextW(), L"Terminal Window...");
}

// With no owner to notify, a close request leaves the window open and switches the top-most layer,
// which the title marks with a leading "-". The layer must agree in topMost, the Qt flag and the
// extended style. Visibility is checked after each switch because setWindowFlags hides a shown
// widget in Qt.
TEST_F(TerminalWindow, ClosingWithoutOwnerTogglesTopMost) {
    Show();
    terminal->Widget()->close();
    Settle();
    EXPECT_TRUE(terminal->IsWindowVisible());
    EXPECT_TRUE(terminal->topMost);
    EXPECT_EQ(terminal->GetWindowTextW(), L"-Terminal Window");
    EXPECT_TRUE(terminal->Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(terminal->GetExStyle() & WS_EX_TOPMOST);

    terminal->Widget()->close();
    Settle();
    EXPECT_TRUE(terminal->IsWindowVisible());
    EXPECT_FALSE(terminal->topMost);
    EXPECT_EQ(terminal->GetWindowTextW(), L"Terminal Window");
    EXPECT_FALSE(terminal->Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
}

// With an owner the close request is passed on as the WM_COMMAND id given to ShowTerminal, and the
// window neither closes nor changes its layer. Settle has to run after the close, since the
// message is posted and not sent.
TEST_F(TerminalWindow, ClosingWithAnOwnerPostsItTheCloseCommand) {
    RecordingWindow owner;
    ASSERT_EQ(terminal->ShowTerminal(L"Terminal Window", FALSE, &owner, 4711), 1);
    Settle();
    terminal->Widget()->close();
    Settle();
    ASSERT_EQ(owner.entries.size(), 1u);
    EXPECT_EQ(owner.entries[0].message, WM_COMMAND);
    EXPECT_EQ(owner.entries[0].wParam, 4711u);
    EXPECT_FALSE(terminal->topMost);
    EXPECT_TRUE(terminal->IsWindowVisible());
}

TEST_F(TerminalWindow, ContextMenuNotifiesTheMainWindowThenRunsThePickedCommand) {
    CWinApp app;
    RecordingWindow mainWindow;
    app.m_pMainWnd = &mainWindow;
    Show();
    terminal->AddText(L"some text\n", -1);
    // Paused beforehand so that the menu has a checked item to show. The Clear picked below must
    // work during a pause as well.
    terminal->TogglePause();

    std::vector<CMenu::Item> items;
    std::size_t notifiedBefore = 0;
    QPoint clickedAt;
    // Stands in for the user's choice. It runs when the menu would open, so the number of messages
    // the main window has by then proves that the notice came before the menu. The returned id is
    // then carried out as a command.
    CMenu::SetTrackAnswerForTest(
        [&](const CMenu& menu, int x, int y, UINT flags, const CWnd* owner) {
            items = menu.Items();
            notifiedBefore = mainWindow.entries.size();
            clickedAt = QPoint(x, y);
            EXPECT_EQ(flags, TPM_RIGHTALIGN | TPM_RIGHTBUTTON);
            EXPECT_EQ(owner, terminal.get());
            return CTerminal::kCommandClear;
        });
    QTest::mouseClick(Client(), Qt::RightButton, Qt::NoModifier, QPoint(30, 40));
    Settle();

    ASSERT_EQ(notifiedBefore, 1u);
    EXPECT_EQ(mainWindow.entries[0].message, 1332u);
    EXPECT_EQ(mainWindow.entries[0].wParam, 1u);
    EXPECT_EQ(mainWindow.entries[0].lParam, 0);
    EXPECT_EQ(clickedAt, Client()->mapToGlobal(QPoint(30, 40)));
    ASSERT_EQ(items.size(), 6u);
    const std::vector<std::pair<UINT, std::wstring>> expected = {
        {100, L"&Clear\tDel"}, {102, L"&Top most\tAlt+F4"}, {101, L"&Pause\tScroll Lock"}, {0, L""},
        {103, L"&Font..."},    {104, L"&Save...\tPrtSc"}};
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, expected[i].first) << i;
        EXPECT_EQ(items[i].text, expected[i].second) << i;
    }
    EXPECT_TRUE(items[3].flags & MF_SEPARATOR);
    EXPECT_TRUE(items[2].flags & MF_CHECKED);   // paused
    EXPECT_FALSE(items[1].flags & MF_CHECKED);  // not top-most
    // The picked Clear ran: one empty line.
    EXPECT_EQ(Lines(), std::vector<std::wstring>{L""});
}

TEST_F(TerminalWindow, ChosenFontIsStoredMeasuredAndUsed) {
    Show();
    // The answer writes into the dialog's own LOGFONT and colour, as a user's choice would, and
    // returns the button pressed.
    CFontDialog::SetAnswerForTest([&](CFontDialog& dialog) {
        EXPECT_EQ(dialog.m_cf.Flags, CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT |
                                         CF_SCRIPTSONLY | CF_FORCEFONTEXIST);
        EXPECT_EQ(dialog.Parent(), terminal.get());
        EXPECT_EQ(dialog.GetColor(), terminal->textColour);
        dialog.m_cf.lpLogFont->lfHeight = -30;
        std::wcscpy(dialog.m_cf.lpLogFont->lfFaceName, L"DejaVu Sans Mono");
        dialog.m_cf.rgbColors = RGB(200, 0, 0);
        return IDOK;
    });
    const int before = terminal->lineHeight;
    SendMessageW(terminal.get(), WM_COMMAND, CTerminal::kCommandFont, 0);
    EXPECT_EQ(terminal->textColour, RGB(200, 0, 0));
    EXPECT_EQ(terminal->font.lfHeight, -30);
    EXPECT_GT(terminal->lineHeight, before);
    const std::wstring stored = Stored(L"Font");
    // RGB(200, 0, 0) keeps red in the lowest byte, so the hex text is "c8" without leading zeros;
    // height -30 and width 0 follow. The face has 16 characters, which the next check cuts off the
    // end.
    EXPECT_EQ(stored.substr(0, 9), L"c8 -30 0 ");
    EXPECT_EQ(stored.substr(stored.size() - 16), L"DejaVu Sans Mono");

    // A cancelled dialog changes nothing.
    CFontDialog::SetAnswerForTest([](CFontDialog& dialog) {
        dialog.m_cf.lpLogFont->lfHeight = -8;
        return IDCANCEL;
    });
    SendMessageW(terminal.get(), WM_COMMAND, CTerminal::kCommandFont, 0);
    // The dialog's LOGFONT had already been set to -8 when it was cancelled, so its changes may
    // reach the terminal's font only after IDOK.
    EXPECT_EQ(terminal->font.lfHeight, -30);
}

TEST_F(TerminalWindow, SnippetIsUtf16LittleEndianWithoutByteOrderMark) {
    ASSERT_EQ(terminal->OpenLogFile(nullptr, nullptr, nullptr), 1);
    Show();
    terminal->AddText(L"one\ntwo\n", -1);
    // The percent sign tests that the path is logged as plain text and not read as a format.
    const fs::path target = Root() / "100% snippet.txt";
    CFileDialog::SetAnswerForTest([&](const CFileDialog& dialog, std::wstring& path) {
        EXPECT_FALSE(dialog.IsOpenDialog());
        EXPECT_EQ(dialog.FileName(), L"Snippet.txt");
        EXPECT_EQ(dialog.DefaultExtension(), L".txt");
        EXPECT_EQ(dialog.Filter(), L"Text files (*.txt)|*.txt||");
        EXPECT_EQ(dialog.Flags(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
        path = target.wstring();
        return IDOK;
    });
    QTest::keyClick(Client(), Qt::Key_Print);

    const std::string bytes = ReadBytes(target);
    EXPECT_EQ(bytes.size(), 24u);
    // Three lines are saved, "one", "two" and the empty current one, each followed by CR LF: 5 + 5
    // + 2 = 12 characters, or 24 bytes. The length is passed explicitly because the literal holds
    // zero bytes and would otherwise end after "o".
    EXPECT_EQ(bytes, std::string("o\0n\0e\0\r\0\n\0t\0w\0o\0\r\0\n\0\r\0\n\0", 24));
    terminal->CloseLogFile();
    // "one" and "two" are missing here because AddText writes to the window alone; the note about
    // the saved file is what reaches the log.
    EXPECT_EQ(AfterHeader(ReadBytes(ExeFolder() / "debug.txt")),
              "\r\n<<" + target.string() + ">>\r\n");
}

// Neither a cancelled dialog nor a path in a folder that does not exist may create anything or add
// a line to the history.
TEST_F(TerminalWindow, CancelledOrUncreatableSnippetWritesNothing) {
    Show();
    terminal->AddText(L"one\n", -1);
    CFileDialog::SetAnswerForTest([](const CFileDialog&, std::wstring&) { return IDCANCEL; });
    SendMessageW(terminal.get(), WM_COMMAND, CTerminal::kCommandSave, 0);
    const fs::path missing = Root() / "no folder" / "s.txt";
    CFileDialog::SetAnswerForTest([&](const CFileDialog&, std::wstring& path) {
        path = missing.wstring();
        return IDOK;
    });
    SendMessageW(terminal.get(), WM_COMMAND, CTerminal::kCommandSave, 0);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"one", L""}));
}

TEST_F(TerminalWindow, DeleteKeyClearsTheHistory) {
    Show();
    terminal->AddText(L"one\ntwo", -1);
    QTest::keyClick(Client(), Qt::Key_Delete);
    EXPECT_EQ(Lines(), std::vector<std::wstring>{L""});
}

// --- Typed input ---------------------------------------------------------------------------

TEST_F(TerminalWindow, InputModeZeroPassesTypedCharactersNowhere) {
    Show();
    terminal->charCallback = &RecordTyped;
    QTest::keyClicks(Client(), "ab");
    QTest::keyClick(Client(), Qt::Key_Return);
    EXPECT_EQ(terminal->inputText, L"");
    EXPECT_TRUE(typed.empty());
    EXPECT_EQ(Lines(), std::vector<std::wstring>{L""});
}

// Enter arrives as a carriage return in both inputText and the callback, but its echo starts a new
// line. Echoed unchanged, it would empty the line and lose "ab".
TEST_F(TerminalWindow, InputModeThreeCollectsEchoesAndCallsBack) {
    Show();
    terminal->inputMode = 3;
    terminal->charCallback = &RecordTyped;
    QTest::keyClicks(Client(), "ab");
    QTest::keyClick(Client(), Qt::Key_Return);
    EXPECT_EQ(terminal->inputText, L"ab\r");
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"ab", L""}));
    EXPECT_EQ(typed, (std::vector<wchar_t>{L'a', L'b', L'\r'}));
}

// Bit 0 of keyFlags records that a character message has come. While it is clear, the release of
// Enter adds the carriage return itself; once it is set, releases add nothing. One bare release
// and two full key clicks therefore give three returns, where counting both press and release
// would give five.
TEST_F(TerminalWindow, EnterIsHandledOncePerPress) {
    Show();
    terminal->inputMode = 1;
    // A key release without a character message handles Enter itself...
    SendMessageW(terminal.get(), WM_KEYUP, VK_RETURN, 0);
    EXPECT_EQ(terminal->inputText, L"\r");
    EXPECT_EQ(terminal->keyFlags & 1, 0);
    // ...but once a character message has come, the releases leave it alone.
    QTest::keyClick(Client(), Qt::Key_Return);
    QTest::keyClick(Client(), Qt::Key_Return);
    EXPECT_EQ(terminal->inputText, L"\r\r\r");
    EXPECT_EQ(terminal->keyFlags & 1, 1);
}

// --- Picture ----------------------------------------------------------------------------------

TEST_F(TerminalWindow, PictureOfTheWindowIsSaved) {
    WriteRegString(kHistory, L"Terminal Window", L"20 20 620 320", false);
    Show();
    terminal->AddText(L"CMM=KOVRA driver_initialize\n", -1);
    terminal->AddText(L"probe0 Renishaw=1 Length=123.456000 Radius=2.500000\n", -1);
    terminal->AddText(L"col\tumns\tat\tfour\n", -1);
    for (int i = 0; i < 5; ++i) {
        terminal->AddText(FormatWideString(L"reading %d x=%lf\n", i, 10.5 * i).c_str(), -1);
    }
    Settle();
    // Renders the widget into memory, so it works on the offscreen platform. The test checks that
    // a picture exists and can be saved, not what it looks like; that is left to whoever opens the
    // file.
    const QPixmap picture = terminal->Widget()->grab();
    ASSERT_FALSE(picture.isNull());
    const QString folder = QStringLiteral(KOVRA_ARTIFACTS_DIR);
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/terminal_window.png");
    ASSERT_TRUE(picture.save(file, "PNG"));
    std::printf("terminal window picture: %s\n", file.toUtf8().constData());
}

}  // namespace
