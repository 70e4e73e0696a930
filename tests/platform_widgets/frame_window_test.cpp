// The frame window layer on real widgets (Qt's offscreen platform): Qt's
// events as Windows messages, scroll bars, painting metrics, layers,
// cross-thread messages, menus and the system dialogs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "platform/widgets/file_dialog.h"
#include "platform/widgets/font_dialog.h"
#include "platform/widgets/frame_window.h"
#include "platform/widgets/gdi.h"
#include "platform/widgets/menu.h"
#include "platform/widgets/message.h"
#include "support/generated_font.h"

namespace {

// One message with the arguments it arrived with. Equality takes in both parameters, so a test can
// compare a recorded message with a whole expected one.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Received& other) const {
        return message == other.message && wParam == other.wParam && lParam == other.lParam;
    }
};

// googletest prints failures through this. The number is in hex and the stream goes back to
// decimal for the parameters, so WM_USER + 5 with wParam 7 reads {0x405, 7, 0}.
std::ostream& operator<<(std::ostream& out, const Received& r) {
    return out << "{0x" << std::hex << r.message << std::dec << ", " << r.wParam << ", " << r.lParam
               << "}";
}

// Keeps the messages its handlers see, then lets the frame do the rest.
class RecordingFrame : public CFrameWnd {
public:
    // Records before it dispatches, so a message that the default handling sends in turn lands
    // after the one that caused it. WM_PAINT is left out, which keeps repaints from upsetting the
    // counts in tests that look at the whole list.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_PAINT) received.push_back({message, wParam, lParam});
        // The probe for cross-thread sends: it is answered here without reaching CFrameWnd. It
        // notes the thread it ran on and returns a value worked out from wParam, so the sender can
        // tell that its argument went in and the answer came back.
        if (message == WM_USER + 5) {
            thread = QThread::currentThread();
            return static_cast<LRESULT>(wParam) * 6;
        }
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }

    // Picks out the recorded messages of the given kinds, in order of arrival. The result is a
    // copy, so messages that arrive later do not change it.
    std::vector<Received> Only(std::initializer_list<UINT> messages) const {
        std::vector<Received> out;
        for (const Received& r : received) {
            for (UINT m : messages) {
                if (r.message == m) out.push_back(r);
            }
        }
        return out;
    }

    // What OnCreate answers. It is read while Create runs, so it has to be set before that call;
    // -1 makes the creation fail.
    int createResult = 0;
    std::vector<Received> received;
    // Stays null until the WM_USER + 5 probe has been handled.
    QThread* thread = nullptr;

protected:
    int OnCreate(LPCREATESTRUCT createStruct) override {
        EXPECT_NE(createStruct, nullptr);
        return createResult;
    }
};

// Runs the events that are pending now and does not wait for later ones. Handling one event can
// queue another, hence several rounds instead of one.
void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Gives each test a visible frame with both scroll bars and an empty record, so whatever a test
// finds in the record came from its own actions.
class FrameWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The rectangle holds edges, not a size: left 40, top 50, right 440, bottom 350 make a
        // window of 400 by 300. If creation fails, the assertion ends SetUp and googletest skips
        // the test body.
        ASSERT_TRUE(frame.Create(nullptr, L"Frame", WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL,
                                 RECT{40, 50, 440, 350}));
        frame.ShowWindow(SW_SHOW);
        Settle();
        // Has to come after Settle: creating and showing the window send messages too, and those
        // would otherwise be counted by the tests.
        frame.received.clear();
    }
    // The menu answer is static, so it would outlive the test that set it and reply in place of
    // the real menu in a later one. TearDown also runs when a test stops at a failed assertion.
    void TearDown() override { CMenu::SetTrackAnswerForTest(nullptr); }

    QWidget* Client() const { return frame.ClientWidget(); }

    RecordingFrame frame;
};

// --- Creation and geometry ------------------------------------------------------

TEST(FrameWindowCreate, CreateRunsOnCreateAndFailsWhenItRefuses) {
    RecordingFrame refused;
    refused.createResult = -1;
    EXPECT_FALSE(refused.Create(nullptr, L"No", WS_OVERLAPPEDWINDOW));
    EXPECT_FALSE(refused.IsWindowCreated());
    // A refused window sees its WM_CREATE and no other recorded message.
    ASSERT_EQ(refused.received.size(), 1u);
    EXPECT_EQ(refused.received[0].message, WM_CREATE);

    RecordingFrame made;
    EXPECT_TRUE(made.Create(nullptr, L"Yes", WS_OVERLAPPEDWINDOW, CFrameWnd::rectDefault));
    EXPECT_TRUE(made.IsWindowCreated());
    // The window handle is the address of the Qt widget itself.
    EXPECT_EQ(made.GetSafeHwnd(), reinterpret_cast<HWND>(made.Widget()));
    EXPECT_FALSE(made.IsWindowVisible());
    EXPECT_FALSE(made.Create(nullptr, L"Again", WS_OVERLAPPEDWINDOW));  // one window per object
}

TEST_F(FrameWindow, WindowRectIsTheGivenOneAndTheClientAreaLeavesRoomForTheBars) {
    RECT window;
    RECT client;
    frame.GetWindowRect(&window);
    frame.GetClientRect(&client);
    EXPECT_EQ(window.left, 40);
    EXPECT_EQ(window.top, 50);
    EXPECT_EQ(window.right, 440);
    EXPECT_EQ(window.bottom, 350);
    // The window is 400 wide and 300 high; the vertical bar takes its width from the first and the
    // horizontal bar its height from the second.
    EXPECT_EQ(client.right, 400 - frame.ScrollBarWidget(SB_VERT)->width());
    EXPECT_EQ(client.bottom, 300 - frame.ScrollBarWidget(SB_HORZ)->height());

    POINT at{5, 6};
    frame.ClientToScreen(&at);
    const QPoint expected = Client()->mapToGlobal(QPoint(5, 6));
    EXPECT_EQ(at.x, expected.x());
    EXPECT_EQ(at.y, expected.y());

    const RECT desktop = CFrameWnd::GetDesktopRect();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Widths and heights are compared, not corners, so the test does not depend on where the
    // primary screen lies.
    EXPECT_EQ(desktop.right - desktop.left, screen.width());
    EXPECT_EQ(desktop.bottom - desktop.top, screen.height());
}

TEST_F(FrameWindow, ResizingSendsSizeWithTheNewClientArea) {
    frame.MoveWindow(40, 50, 300, 200, TRUE);
    Settle();
    RECT client;
    frame.GetClientRect(&client);
    // One resize may send several WM_SIZE messages on the way. The last one counts, and it has to
    // carry the final client area, which is smaller than the 300 by 200 window because of the
    // bars.
    const auto sizes = frame.Only({WM_SIZE});
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(),
              (Received{WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom)}));
}

TEST_F(FrameWindow, TopMostLayerFollowsSetWindowPosWithoutMovingTheWindow) {
    // With SWP_NOMOVE and SWP_NOSIZE the four zeros are ignored. If they were used, the window
    // would jump to 0, 0 and shrink to nothing, which the rectangle check below would catch.
    frame.SetWindowPos(&CFrameWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    Settle();
    EXPECT_TRUE(frame.GetExStyle() & WS_EX_TOPMOST);
    EXPECT_TRUE(frame.Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    // QWidget::setWindowFlags hides a visible window, so a layer change made that way has to show
    // it again.
    EXPECT_TRUE(frame.IsWindowVisible());
    RECT window;
    frame.GetWindowRect(&window);
    EXPECT_EQ(window.left, 40);
    EXPECT_EQ(window.right, 440);

    frame.SetWindowPos(&CFrameWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(frame.GetExStyle() & WS_EX_TOPMOST);
    EXPECT_FALSE(frame.Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
}

// --- Input as messages -------------------------------------------------------------

struct KeyCase {
    const char* label;
    Qt::Key key;
    // Expected as wParam of both WM_KEYDOWN and WM_KEYUP. WM_CHAR carries the character instead:
    // Key_A gives 'A' as the key but 'a' as the character.
    UINT virtualKey;
    UINT typed;  // the WM_CHAR it types, 0 for none
};

// googletest finds this by argument type and prints the label instead of the raw bytes of the
// struct.
void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.label;
}

class FrameWindowKeys : public FrameWindow, public ::testing::WithParamInterface<KeyCase> {};

// Checks the order first and the contents after it, since the indexing further down relies on the
// number of messages being right.
TEST_P(FrameWindowKeys, KeyBecomesKeyDownItsCharacterAndKeyUp) {
    const KeyCase& c = GetParam();
    QTest::keyClick(Client(), c.key);
    const auto keys = frame.Only({WM_KEYDOWN, WM_CHAR, WM_KEYUP});
    std::vector<UINT> order;
    for (const Received& r : keys) order.push_back(r.message);
    std::vector<UINT> expected = {WM_KEYDOWN, WM_KEYUP};
    // Puts the character between the two key messages: {WM_KEYDOWN, WM_KEYUP} becomes {WM_KEYDOWN,
    // WM_CHAR, WM_KEYUP}.
    if (c.typed != 0) expected.insert(expected.begin() + 1, WM_CHAR);
    ASSERT_EQ(order, expected);
    EXPECT_EQ(keys.front().wParam, c.virtualKey);
    EXPECT_EQ(keys.back().wParam, c.virtualKey);
    // The top two bits of lParam, 30 and 31, say that the key was down before and is now being
    // released. A key-up message has both set, which is 0xC000 in the high word.
    EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(keys.back().lParam)) & 0xC000, 0xC000);
    if (c.typed != 0) {
        EXPECT_EQ(keys[1].wParam, c.typed);
    }
}

// Keys that type a character come first, then those that type none. The labels become part of the
// test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Keys, FrameWindowKeys,
                         ::testing::Values(KeyCase{"Letter", Qt::Key_A, 'A', 'a'},
                                           KeyCase{"Digit", Qt::Key_7, '7', '7'},
                                           KeyCase{"Enter", Qt::Key_Return, VK_RETURN, 13},
                                           KeyCase{"Backspace", Qt::Key_Backspace, VK_BACK, 8},
                                           KeyCase{"PageUp", Qt::Key_PageUp, VK_PRIOR, 0},
                                           KeyCase{"PageDown", Qt::Key_PageDown, VK_NEXT, 0},
                                           KeyCase{"Up", Qt::Key_Up, VK_UP, 0},
                                           KeyCase{"Down", Qt::Key_Down, VK_DOWN, 0},
                                           KeyCase{"Delete", Qt::Key_Delete, VK_DELETE, 0},
                                           KeyCase{"PrintScreen", Qt::Key_Print, VK_SNAPSHOT, 0},
                                           KeyCase{"ScrollLock", Qt::Key_ScrollLock, VK_SCROLL, 0}),
                         [](const ::testing::TestParamInfo<KeyCase>& param) {
                             return std::string(param.param.label);
                         });

TEST_F(FrameWindow, RightButtonReleaseGivesClientCoordinates) {
    QTest::mouseClick(Client(), Qt::RightButton, Qt::ShiftModifier, QPoint(12, 34));
    const auto ups = frame.Only({WM_RBUTTONUP});
    ASSERT_EQ(ups.size(), 1u);
    // Exact equality: Shift is reported, and the right button is not, because it is already up
    // when the message is sent.
    EXPECT_EQ(ups[0].wParam, MK_SHIFT);
    EXPECT_EQ(GET_X_LPARAM(ups[0].lParam), 12);
    EXPECT_EQ(GET_Y_LPARAM(ups[0].lParam), 34);
}

// Closing hides the window but does not destroy it, so the object still counts as created
// afterwards.
TEST_F(FrameWindow, CloseBoxSendsCloseWhoseDefaultHidesTheWindow) {
    frame.Widget()->close();
    Settle();
    EXPECT_EQ(frame.Only({WM_CLOSE}).size(), 1u);
    EXPECT_FALSE(frame.IsWindowVisible());
    EXPECT_TRUE(frame.IsWindowCreated());
}

TEST_F(FrameWindow, MaximiseByTheWindowManagerAsksThroughASystemCommand) {
    // As a window manager does: on the window, not through the widget.
    frame.Widget()->windowHandle()->setWindowStates(Qt::WindowMaximized);
    Settle();
    const auto commands = frame.Only({WM_SYSCOMMAND});
    // Exactly one command: granting the request maximises the window from the program's side, and
    // that change must not be taken for a second request.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, SC_MAXIMIZE);
    // The default handling grants it.
    EXPECT_TRUE(frame.Widget()->isMaximized());
}

struct ScrollCase {
    const char* label;
    QAbstractSlider::SliderAction action;
    // The SB_ code expected in the low word of the first WM_VSCROLL's wParam.
    UINT code;
};

void PrintTo(const ScrollCase& c, std::ostream* out) {
    *out << c.label;
}

class FrameWindowScroll : public FrameWindow, public ::testing::WithParamInterface<ScrollCase> {};

// The bar reports what the user asked for and leaves the move to the window's handler. Since
// RecordingFrame does not handle WM_VSCROLL by moving the bar, any change of position here would
// come from the bar itself.
TEST_P(FrameWindowScroll, BarActionBecomesItsRequestAndTheBarWaitsForTheWindow) {
    const ScrollCase& c = GetParam();
    frame.SetScrollRange(SB_VERT, 0, 50, FALSE);
    // 20 is at neither end of 0 to 50, so going to the top or the bottom would both show as a
    // change of value.
    frame.SetScrollPos(SB_VERT, 20, TRUE);
    auto* bar = static_cast<QScrollBar*>(frame.ScrollBarWidget(SB_VERT));
    bar->triggerAction(c.action);
    // Read without Settle: the requests are sent while triggerAction runs, not posted for later.
    const auto requests = frame.Only({WM_VSCROLL});
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(LOWORD(requests[0].wParam), c.code);
    EXPECT_EQ(LOWORD(requests[1].wParam), SB_ENDSCROLL);
    // This window never moves its bar, so the bar stays where it was set.
    EXPECT_EQ(bar->value(), 20);
    EXPECT_EQ(frame.GetScrollPos(SB_VERT), 20);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FrameWindowScroll,
    ::testing::Values(ScrollCase{"LineUp", QAbstractSlider::SliderSingleStepSub, SB_LINEUP},
                      ScrollCase{"LineDown", QAbstractSlider::SliderSingleStepAdd, SB_LINEDOWN},
                      ScrollCase{"PageUp", QAbstractSlider::SliderPageStepSub, SB_PAGEUP},
                      ScrollCase{"PageDown", QAbstractSlider::SliderPageStepAdd, SB_PAGEDOWN},
                      ScrollCase{"Top", QAbstractSlider::SliderToMinimum, SB_TOP},
                      ScrollCase{"Bottom", QAbstractSlider::SliderToMaximum, SB_BOTTOM}),
    [](const ::testing::TestParamInfo<ScrollCase>& param) {
        return std::string(param.param.label);
    });

TEST_F(FrameWindow, EmptyScrollRangeDisablesTheBarWithoutResizingTheClientArea) {
    RECT before;
    frame.GetClientRect(&before);
    // A range whose ends are equal leaves nothing to scroll. The bar is disabled but keeps its
    // place, because hiding it would make the client area taller and send a WM_SIZE.
    frame.SetScrollRange(SB_HORZ, 0, 0, TRUE);
    EXPECT_FALSE(frame.ScrollBarWidget(SB_HORZ)->isEnabled());
    frame.SetScrollRange(SB_HORZ, 0, 9, TRUE);
    EXPECT_TRUE(frame.ScrollBarWidget(SB_HORZ)->isEnabled());
    Settle();
    RECT after;
    frame.GetClientRect(&after);
    EXPECT_EQ(after.bottom, before.bottom);
    // Starts at values outside the expected answer, so an output that was left unwritten fails the
    // checks.
    int low = -1;
    int high = -1;
    frame.GetScrollRange(SB_HORZ, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 9);
    EXPECT_EQ(frame.Only({WM_SIZE}).size(), 0u);
}

// --- Messages across threads -----------------------------------------------------------

TEST_F(FrameWindow, SendMessageFromAnotherThreadRunsOnTheWindowsThreadAndWaits) {
    std::atomic<LRESULT> result{0};
    std::atomic<bool> done{false};
    // The sender blocks until the window's thread has handled the message, so this thread must
    // keep running events until done is set. Joining first would leave both threads waiting for
    // each other. The result is stored before done, so it is ready when the loop ends; the probe
    // turns 7 into 42.
    std::thread sender([&] {
        result = SendMessageW(&frame, WM_USER + 5, 7, 0);
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    sender.join();
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(frame.thread, QThread::currentThread());
}

TEST_F(FrameWindow, PostedMessagesRunLaterInTheirOrder) {
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) PostMessageW(&frame, WM_USER + 9, static_cast<WPARAM>(i), 0);
    });
    // All the messages are posted before this thread runs any events. The empty record that
    // follows shows that posting alone does not call the window procedure, neither here nor on the
    // posting thread.
    poster.join();
    EXPECT_TRUE(frame.Only({WM_USER + 9}).empty());
    Settle();
    const auto posted = frame.Only({WM_USER + 9});
    // Stops the test if any message was lost or doubled, as the loop below indexes up to 99.
    ASSERT_EQ(posted.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(posted[static_cast<std::size_t>(i)].wParam, static_cast<WPARAM>(i));
}

// --- Fonts and metrics --------------------------------------------------------------------

// Faces of the test's own, so that the machine's fonts do not matter: one
// whose every glyph advances alike, one whose ASCII characters advance alike
// but with a few wider glyphs beyond (as Noto Sans Mono has, which
// fontconfig and so Qt call proportional), and a proportional one. Windows
// calls the first two fixed-pitch, and so does the platform.
TEST(Gdi, PitchIsFixedWhenTheCharactersAdvanceAlike) {
    const auto mono = kovra_test::AsciiAdvances([](char32_t) { return 600; });
    auto monoWithWideGlyphs = mono;
    // Both characters lie outside ASCII, so the ASCII advances remain equal while the face as a
    // whole no longer has a single width.
    monoWithWideGlyphs[U'\u2014'] = 1000;
    monoWithWideGlyphs[U'\u2500'] = 1300;
    const auto proportional = kovra_test::AsciiAdvances([](char32_t c) {
        return c == U'i' || c == U'l' ? 250 : c == U'm' || c == U'W' ? 900 : 550;
    });
    // Holds two separate answers: fixed is what the text metrics and the LOGFONTW should say,
    // qtSaysFixed what QFontInfo reports. They differ for the face with the wide glyphs, the case
    // in which Qt's own answer cannot be passed on.
    struct Case {
        const char* family;
        std::map<char32_t, int> advances;
        bool fixed;
        bool qtSaysFixed;
    };
    const Case cases[] = {
        {"KOVRA Test Mono", mono, true, true},
        {"KOVRA Test Mono Wide", monoWithWideGlyphs, true, false},
        {"KOVRA Test Sans", proportional, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        const QString family = QString::fromLatin1(c.family);
        const int id = QFontDatabase::addApplicationFontFromData(
            kovra_test::MakeFont({family, c.advances, false}));
        ASSERT_NE(id, -1);
        ASSERT_TRUE(QFontDatabase::applicationFontFamilies(id).contains(family));

        LOGFONTW logFont{};
        // A negative height asks for the character height, a positive one for the cell height.
        // Here that is 16 pixels, so the full height checked below, ascent plus descent, must be
        // at least 16.
        logFont.lfHeight = -16;
        // Asks for a variable pitch for every face, so a fixed pitch in the results has to come
        // from the glyphs and not from the request.
        logFont.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
        // toWCharArray writes no terminating zero. The name ends properly because logFont was
        // zeroed, and the names used here are shorter than the field.
        family.toWCharArray(logFont.lfFaceName);
        CFont font;
        ASSERT_TRUE(font.CreateFontIndirectW(&logFont));
        ASSERT_EQ(QFontInfo(font.ToQFont()).family(), family);  // this face, not a stand-in
        EXPECT_EQ(QFontInfo(font.ToQFont()).fixedPitch(), c.qtSaysFixed);

        CDC dc;
        dc.SelectObject(&font);
        TEXTMETRICW metrics;
        ASSERT_TRUE(dc.GetTextMetrics(&metrics));
        // The flag works against its name: TMPF_FIXED_PITCH is set for a variable-pitch font and
        // clear for a fixed-pitch one.
        EXPECT_EQ((metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, c.fixed);
        EXPECT_GT(metrics.tmAveCharWidth, 0);
        EXPECT_GE(metrics.tmHeight, 16);
        EXPECT_EQ(metrics.tmHeight, metrics.tmAscent + metrics.tmDescent);
        // The low two bits hold the pitch and the higher ones the family, so the mask keeps the
        // family out of the comparison.
        EXPECT_EQ(CFont::FromQFont(font.ToQFont()).lfPitchAndFamily & 0x03,
                  c.fixed ? FIXED_PITCH : VARIABLE_PITCH);
        QFontDatabase::removeApplicationFont(id);
    }
}

TEST(Gdi, StockFixedFontIsFixedPitchAndRoundTripsThroughQt) {
    CFont stock;
    ASSERT_TRUE(stock.CreateStockObject(ANSI_FIXED_FONT));
    LOGFONTW logFont{};
    // On success GetLogFont returns the number of bytes it filled in, not a flag.
    ASSERT_EQ(stock.GetLogFont(&logFont), static_cast<int>(sizeof(LOGFONTW)));
    EXPECT_EQ(logFont.lfPitchAndFamily, FIXED_PITCH | FF_MODERN);
    EXPECT_LT(logFont.lfHeight, 0);
    // The height must come back with its sign as well as its size, so the trip through a pixel
    // size has to restore the negative form.
    const LOGFONTW back = CFont::FromQFont(stock.ToQFont());
    EXPECT_EQ(back.lfHeight, logFont.lfHeight);
    EXPECT_EQ(std::wstring(back.lfFaceName), std::wstring(logFont.lfFaceName));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT),
              RGB(QGuiApplication::palette().color(QPalette::Text).red(),
                  QGuiApplication::palette().color(QPalette::Text).green(),
                  QGuiApplication::palette().color(QPalette::Text).blue()));
}

// The sign is dropped and the size capped at 32767, so -16 and 16 both give 16, and 40000 gives
// 32767. INT32_MIN is the awkward one: its magnitude does not fit in 32 bits, so negating it as a
// 32-bit value would overflow.
TEST(Gdi, AnyStoredHeightGivesAPixelSizeOfItsMagnitudeWithinTheLimit) {
    const struct {
        LONG height;
        int pixels;
    } cases[] = {{-16, 16},      {16, 16},           {-32767, 32767},
                 {40000, 32767}, {INT32_MIN, 32767}, {INT32_MAX, 32767}};
    for (const auto& c : cases) {
        LOGFONTW logFont{};
        logFont.lfHeight = c.height;
        CFont font;
        ASSERT_TRUE(font.CreateFontIndirectW(&logFont));
        EXPECT_EQ(font.ToQFont().pixelSize(), c.pixels) << c.height;
    }
}

// --- Menus and dialogs -----------------------------------------------------------------------

TEST_F(FrameWindow, PickedMenuItemIsPostedToTheOwnerAsACommand) {
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenuW(MF_STRING, 7, L"&Seven");
    menu.AppendMenuW(MF_SEPARATOR);
    menu.AppendMenuW(MF_STRING | MF_CHECKED, 8, L"&Eight\tF8");
    // CheckMenuItem returns the state from before the call. Item 8 was appended checked, item 7
    // was not, and an id that is not in the menu gives 0xFFFFFFFF.
    EXPECT_EQ(menu.CheckMenuItem(8, MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(menu.CheckMenuItem(7, MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(menu.CheckMenuItem(99, MF_CHECKED), 0xFFFFFFFFu);

    // Stands in for the user, so no menu opens: the callback sees the menu and the position and
    // returns the id of the picked item. The separator counts as an item, which makes three.
    CMenu::SetTrackAnswerForTest([](const CMenu& shown, int x, int y, UINT, const CWnd*) {
        EXPECT_EQ(shown.Items().size(), 3u);
        EXPECT_EQ(x, 100);
        EXPECT_EQ(y, 120);
        return 8u;
    });
    EXPECT_TRUE(menu.TrackPopupMenu(TPM_RIGHTALIGN | TPM_RIGHTBUTTON, 100, 120, &frame));
    EXPECT_TRUE(frame.Only({WM_COMMAND}).empty());  // posted, not sent
    Settle();
    const auto commands = frame.Only({WM_COMMAND});
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LOWORD(commands[0].wParam), 8);
}

// No answer is set here, so TrackPopupMenu opens a real QMenu and the pick is made with a key
// press.
TEST_F(FrameWindow, RealMenuShowsTheItemsAndReturnsThePick) {
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenuW(MF_STRING, 31, L"&First");
    menu.AppendMenuW(MF_STRING | MF_CHECKED, 32, L"&Second\tF2");
    QStringList texts;
    bool secondChecked = false;
    // Has to be queued before TrackPopupMenu, which does not return until the menu is closed. The
    // timer fires inside the menu's own event loop, when the popup is already active.
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(shown, nullptr);
        for (QAction* action : shown->actions()) texts << action->text();
        secondChecked = shown->actions().at(1)->isChecked();
        // Return triggers the active item, so the second one is made active first.
        shown->setActiveAction(shown->actions().at(1));
        QTest::keyClick(shown, Qt::Key_Return);
    });
    menu.TrackPopupMenu(TPM_RIGHTALIGN | TPM_RIGHTBUTTON, 200, 150, &frame);
    Settle();
    // The ampersand and the tab with the shortcut text reach Qt unchanged.
    EXPECT_EQ(texts, (QStringList{"&First", "&Second\tF2"}));
    EXPECT_TRUE(secondChecked);
    const auto commands = frame.Only({WM_COMMAND});
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LOWORD(commands[0].wParam), 32);
}

TEST(Dialogs, RealSaveDialogAppendsTheDefaultExtension) {
    const auto folder = std::filesystem::temp_directory_path();
    QString nameFilter;
    // Queued before DoModal for the same reason as with the menu: it runs inside the dialog's
    // event loop and closes it, without which DoModal would not return.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        nameFilter = dialog->nameFilters().join(";;");
        dialog->setDirectory(QString::fromStdString(folder.string()));
        // The name is given without an extension, so the .txt in the result must come from the
        // default one.
        dialog->selectFile(QStringLiteral("kovra_dialog_probe"));
        // QFileDialog makes accept protected, while QDialog declares it public. The call through
        // the base class is allowed and, being virtual, still runs the file dialog's version.
        static_cast<QDialog*>(dialog)->accept();
    });
    // FALSE asks for a save dialog. The filter string is made of pairs of description and patterns
    // divided by bars, with a double bar at the end. "Logs" names no patterns, so they are added
    // to it, with the semicolon turned into a space.
    CFileDialog dialog(FALSE, L".txt", L"Snippet.txt", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       L"Text files (*.txt)|*.txt|Logs|*.log;*.txt||");
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // A description that names its patterns shows them once.
    EXPECT_EQ(nameFilter, QStringLiteral("Text files (*.txt);;Logs (*.log *.txt)"));
    EXPECT_EQ(std::filesystem::path(dialog.GetPathName()).filename(), "kovra_dialog_probe.txt");
}

TEST(Dialogs, RealFontDialogReturnsTheChosenFontAndKeepsTheColour) {
    LOGFONTW initial{};
    initial.lfHeight = -12;
    std::wcscpy(initial.lfFaceName, L"DejaVu Sans Mono");
    // Picks a font that differs from the initial one in face, size and weight, so the result
    // cannot be the initial font handed back.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QFont chosen("DejaVu Serif");
        chosen.setPixelSize(20);
        chosen.setBold(true);
        dialog->setCurrentFont(chosen);
        static_cast<QDialog*>(dialog)->accept();
    });
    CFontDialog dialog(&initial, CF_SCREENFONTS | CF_EFFECTS);
    // The Qt dialog offers no choice of colour, so the value set before DoModal must come back
    // from GetColor as it was.
    dialog.m_cf.rgbColors = RGB(1, 2, 3);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    LOGFONTW chosen{};
    dialog.GetCurrentFont(&chosen);
    EXPECT_EQ(std::wstring(chosen.lfFaceName), L"DejaVu Serif");
    EXPECT_EQ(chosen.lfWeight, FW_BOLD);
    EXPECT_EQ(dialog.GetColor(), RGB(1, 2, 3));
}

}  // namespace
