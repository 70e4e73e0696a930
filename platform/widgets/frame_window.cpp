// The frame window: a top-level Qt widget whose events become Windows
// messages for CFrameWnd::WindowProc.

#include "platform/widgets/frame_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/widgets/call_event.h"
#include "platform/widgets/frame_widget.h"

namespace platform::widgets {

namespace {

// Windows' virtual-key code of a Qt key; 0 for keys without one.
UINT VirtualKey(int key) {
    // Letters and digits have the same numbers in Qt and Windows, for example 0x41 for A, so the
    // key passes through unchanged.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>(key);  // same codes
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>(key);
    // Both sides number the function keys consecutively, so an offset is enough: F5 is Key_F1 + 4
    // and becomes VK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Tab:
        // Qt reports Shift+Tab as a key of its own; Windows sends the same Tab code and leaves
        // Shift to the modifier state.
        case Qt::Key_Backtab:
            return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
            return VK_MENU;
        case Qt::Key_Pause:
            return VK_PAUSE;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Print:
            return VK_SNAPSHOT;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        case Qt::Key_ScrollLock:
            return VK_SCROLL;
        default:
            return 0;
    }
}

// WM_KEYDOWN / WM_KEYUP lParam: repeat count, bit 30 the previous state,
// bit 31 the transition.
LPARAM KeyParam(const QKeyEvent* event, bool up) {
    // A count below one is sent as 1, and the mask keeps the count out of the flag bits. A first
    // key-down gives 0x00000001 and a key-up 0xC0000001, which WindowProc splits into repeat count
    // 1 and flags 0xC000.
    DWORD value = static_cast<DWORD>(event->count() > 0 ? event->count() : 1) & 0xFFFF;
    if (up || event->isAutoRepeat()) value |= 1u << 30;
    if (up) value |= 1u << 31;
    return static_cast<LPARAM>(value);
}

// Builds the MK_ flags from the buttons still held. Qt leaves the released button out of
// buttons(), so a plain right click yields 0 for WM_RBUTTONUP.
UINT MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    UINT keys = 0;
    if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
    return keys;
}

}  // namespace

// --- Client area ----------------------------------------------------------------

ClientArea::ClientArea(FrameWidget* frame) : QWidget(frame), frame_(frame) {
    // Accepts focus by click and by Tab; without it the client area would get no key events.
    setFocusPolicy(Qt::StrongFocus);
    // Qt fills the area with the Base colour before paintEvent runs, so WM_PAINT starts on a clean
    // background. That is why the erase arguments of the invalidating methods have no effect.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ClientArea::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The painter lives on this stack frame and is published only while WM_PAINT is handled. It is
    // cleared before the painter is destroyed, so code outside WM_PAINT finds null instead of a
    // dangling pointer.
    frame_->painter_ = &painter;
    frame_->paintRect_ = event->rect();
    frame_->Dispatch(WM_PAINT, 0, 0);
    frame_->painter_ = nullptr;
}

void ClientArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The type comes from the frame, since the client area has no window state of its own. If both
    // states are set, maximised wins because it is tested last.
    UINT type = SIZE_RESTORED;
    if (frame_->isMinimized()) type = SIZE_MINIMIZED;
    if (frame_->isMaximized()) type = SIZE_MAXIMIZED;
    frame_->Dispatch(WM_SIZE, type, MAKELPARAM(width(), height()));
}

// The base handler is not called, so the event stays accepted and Qt does not pass it on to the
// frame, which would send the same key message twice.
void ClientArea::keyPressEvent(QKeyEvent* event) {
    frame_->KeyPress(event);
}
void ClientArea::keyReleaseEvent(QKeyEvent* event) {
    frame_->KeyRelease(event);
}

void ClientArea::mouseReleaseEvent(QMouseEvent* event) {
    // Only the right button becomes a message; other buttons get Qt's default treatment.
    if (event->button() == Qt::RightButton) {
        const QPoint at = event->position().toPoint();
        frame_->Dispatch(WM_RBUTTONUP, MouseKeys(event->buttons(), event->modifiers()),
                         MAKELPARAM(at.x(), at.y()));
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// --- Frame ------------------------------------------------------------------------

FrameWidget::FrameWidget(CFrameWnd* owner) : QWidget(nullptr), owner_(owner) {
    // Closing must not delete the widget, because its CFrameWnd keeps a pointer to it and deletes
    // it in its own destructor.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The client area and the bars are children of the frame and are deleted with it.
    client_ = new ClientArea(this);
    bars_[SB_HORZ] = new QScrollBar(Qt::Horizontal, this);
    bars_[SB_VERT] = new QScrollBar(Qt::Vertical, this);
    layout->addWidget(client_, 0, 0);
    layout->addWidget(bars_[SB_VERT], 0, 1);
    layout->addWidget(bars_[SB_HORZ], 1, 0);
    // Focus given to the frame goes to the client area. Together with the bars' NoFocus policy
    // below, this keeps the arrow and page keys from being used up by a scroll bar.
    setFocusProxy(client_);
    for (int bar : {SB_HORZ, SB_VERT}) {
        QScrollBar* scrollBar = bars_[bar];
        scrollBar->setFocusPolicy(Qt::NoFocus);
        // A bar starts with an empty range and disabled until SetScrollRange gives it something to
        // scroll.
        scrollBar->setRange(0, 0);
        scrollBar->setEnabled(false);
        // Qt emits this signal after moving the slider position but before the value follows,
        // which lets ScrollAction still put the position back. Setting a value or range from code
        // does not emit it, so SetScrollPos and SetScrollRange send no scroll messages.
        connect(scrollBar, &QScrollBar::actionTriggered, this,
                [this, bar](int action) { ScrollAction(bar, action); });
        connect(scrollBar, &QScrollBar::sliderReleased, this, [this, bar] { SliderReleased(bar); });
    }
}

LRESULT FrameWidget::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    // The owner is cleared when the CFrameWnd is destroyed or refuses creation; Qt events that
    // arrive after that end here.
    if (owner_ == nullptr) return 0;
    return owner_->WindowProc(message, wParam, lParam);
}

void FrameWidget::KeyPress(QKeyEvent* event) {
    const UINT key = VirtualKey(event->key());
    // Keys without a Windows code send no key-down, but the text they type is still delivered
    // below.
    if (key != 0) Dispatch(WM_KEYDOWN, key, KeyParam(event, false));
    // As the system's message translation does: the characters a key types
    // follow its key-down. Delete types nothing on Windows.
    if (event->key() == Qt::Key_Delete) return;
    const QString text = event->text();
    // One WM_CHAR per UTF-16 unit, so a character outside the basic plane arrives as two messages,
    // its surrogates in order.
    for (const QChar c : text) {
        Dispatch(WM_CHAR, c.unicode(), KeyParam(event, false));
    }
}

void FrameWidget::KeyRelease(QKeyEvent* event) {
    // Qt reports a held key as release-press pairs; Windows repeats the
    // key-down only.
    if (event->isAutoRepeat()) return;
    const UINT key = VirtualKey(event->key());
    if (key != 0) Dispatch(WM_KEYUP, key, KeyParam(event, true));
}

bool FrameWidget::event(QEvent* event) {
    // Calls handed over from other threads are looked for first and consumed; what is not a call
    // goes on to Qt's normal dispatch, which leads to the handlers below.
    return CallEvent::Handle(event) || QWidget::event(event);
}

void FrameWidget::keyPressEvent(QKeyEvent* event) {
    KeyPress(event);
}
void FrameWidget::keyReleaseEvent(QKeyEvent* event) {
    KeyRelease(event);
}

void FrameWidget::closeEvent(QCloseEvent* event) {
    // The window decides in WM_CLOSE; its default processing hides it.
    event->ignore();
    // The route is WindowProc, OnClose and, if the handler calls Default, DefWindowProc, which
    // hides the frame. A handler that does not call Default keeps the window open.
    Dispatch(WM_CLOSE, 0, 0);
}

void FrameWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only the window system's own changes (a maximise from the window
    // manager) are asked about; the window's own requests, and the window
    // system's later confirmations of them, pass.
    if (event->type() != QEvent::WindowStateChange || !event->spontaneous()) return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    // Only the step into the maximised state matters; a change that leaves it, or one that started
    // from it, is not asked about.
    if (!isMaximized() || (change->oldState() & Qt::WindowMaximized)) return;
    // The maximise becomes a system command that the window may refuse. It
    // is asked while the window is still maximised (the window system may
    // confirm states late, so undoing it first and maximising again would
    // give it two contradicting requests); only a refusal changes the state
    // again, back to the one before. Moves made while asked are dropped: they
    // would size the maximised window.
    const Qt::WindowStates old = change->oldState();
    // Deferred to the next turn of the event loop, so that Qt has finished with the state change
    // before it may be reversed. With this as the context object, the call is dropped if the frame
    // is deleted first.
    QTimer::singleShot(0, this, [this, old] {
        asking_ = true;
        // Refusal is the default: only DefWindowProc's SC_MAXIMIZE branch sets this, so an
        // OnSysCommand that never reaches Default puts the old state back.
        granted_ = false;
        Dispatch(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        asking_ = false;
        if (!granted_) SetStateOwn(old);
    });
}

void FrameWidget::SetStateOwn(Qt::WindowStates state) {
    // Qt delivers the resulting state change as a non-spontaneous event, which changeEvent lets
    // pass without asking.
    setWindowState(state);
}

void FrameWidget::ScrollAction(int bar, int action) {
    QScrollBar* scrollBar = bars_[bar];
    const UINT message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    UINT code = SB_ENDSCROLL;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            // The up and down codes serve the horizontal bar too: Windows gives left and right the
            // same numbers.
            code = SB_LINEDOWN;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            code = SB_LINEUP;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = SB_PAGEDOWN;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = SB_PAGEUP;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = SB_TOP;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = SB_BOTTOM;
            break;
        case QAbstractSlider::SliderMove:
            code = SB_THUMBTRACK;
            break;
        default:
            return;
    }
    // The position Qt has already stepped to, not the window's own. At 5, a line-down click sends
    // 6 here while positions_ still holds 5.
    const int thumb = scrollBar->sliderPosition();
    Dispatch(message, MAKEWPARAM(static_cast<int>(code), thumb), 0);
    if (code == SB_THUMBTRACK) return;  // the thumb follows the drag
    // A click or page step is a complete gesture, so its end is reported at once; a drag ends in
    // SliderReleased instead.
    Dispatch(message, SB_ENDSCROLL, 0);
    // A Windows scroll bar moves only when the window sets its position;
    // Qt's bar has already stepped, so it goes back to the window's value.
    scrollBar->setSliderPosition(positions_[bar]);
}

void FrameWidget::SliderReleased(int bar) {
    QScrollBar* scrollBar = bars_[bar];
    const UINT message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    // The end of a drag: the final thumb position is sent, then the end of scrolling. The bar then
    // takes the value the window set while handling them, or its earlier one if it set none.
    const int thumb = scrollBar->sliderPosition();
    Dispatch(message, MAKEWPARAM(static_cast<int>(SB_THUMBPOSITION), thumb), 0);
    Dispatch(message, SB_ENDSCROLL, 0);
    scrollBar->setSliderPosition(positions_[bar]);
}

}  // namespace platform::widgets

// --- CFrameWnd ----------------------------------------------------------------------

using platform::widgets::FrameWidget;

// Only left is tested for CW_USEDEFAULT in Create; the zero right and bottom are never used as a
// size.
const RECT CFrameWnd::rectDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};
// These two are markers: SetWindowPos compares their addresses and never uses them as windows.
const CWnd CFrameWnd::wndTopMost;
const CWnd CFrameWnd::wndNoTopMost;

namespace {

// The size a window gets when the window system may choose.
constexpr int kDefaultWidth = 640;
// Used by Create when the rectangle's left is CW_USEDEFAULT.
constexpr int kDefaultHeight = 400;

bool HaveWidgetApplication() {
    // Widgets need a QApplication; a bare QCoreApplication or QGuiApplication fails the cast and
    // counts as none.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
    FrameWidget* frame = frame_;
    if (frame == nullptr) return;
    // The link is cut first, so events the widget receives until it is deleted no longer reach
    // this half-destroyed object.
    frame->owner_ = nullptr;
    frame_ = nullptr;
    m_hWnd = nullptr;
    // Without the application object (the end of the process, after the
    // host's QApplication is gone) no widget may be touched any more.
    if (QCoreApplication::instance() == nullptr || frame->guard_.isNull()) return;
    QPointer<FrameWidget> guard = frame->guard_;
    // The widget must be deleted on its own thread. The call captures the guard by value and does
    // not use this object; if the widget is gone by then, the guard is null and the delete does
    // nothing.
    platform::RunOnWindowThread(nullptr, [guard] { delete guard.data(); });
}

BOOL CFrameWnd::Create(const wchar_t* className, const wchar_t* windowName, DWORD style,
                       const RECT& rect, CWnd* parent, const wchar_t* menuName, DWORD exStyle) {
    (void)className;
    (void)parent;
    (void)menuName;
    // A second Create on a live window fails and leaves the existing one alone.
    if (frame_ != nullptr || !HaveWidgetApplication()) return FALSE;
    BOOL created = FALSE;
    platform::RunOnWindowThread(nullptr, [&] {
        auto* frame = new FrameWidget(this);
        // The guard becomes null by itself when Qt destroys the widget, which the destructor
        // relies on.
        frame->guard_ = frame;
        const QString title = QString::fromWCharArray(windowName != nullptr ? windowName : L"");
        frame->setWindowTitle(title);
        // The layer first: changing a window's flags lets the window system
        // place it anew, which would move a rectangle set before it by the
        // frame's margins.
        frame->setWindowFlag(Qt::WindowStaysOnTopHint, (exStyle & WS_EX_TOPMOST) != 0);
        if (rect.left == CW_USEDEFAULT) {
            // Decided here, as Windows decides at creation, so the window's
            // rectangle is known before it is first shown: centred on the
            // desktop.
            QRect area(0, 0, kDefaultWidth, kDefaultHeight);
            if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect desktop = screen->availableGeometry();
                // On an available area of 1920 x 1080 at the origin, the 640 x 400 window lands at
                // 640, 340. On one only 600 wide, centring would give a left of -20, and the step
                // below raises it to 0 so that the top left corner stays reachable.
                area.moveCenter(desktop.center());
                area.moveTopLeft(QPoint(std::max(area.left(), desktop.left()),
                                        std::max(area.top(), desktop.top())));
            }
            frame->setGeometry(area);
        } else {
            frame->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        }
        // Lay the client area out now, so that its size is known before the
        // window is first shown, as on Windows.
        frame->layout()->activate();
        // Set before WM_CREATE is sent, since the other methods return early while frame_ is null
        // and OnCreate may want to call them.
        frame_ = frame;
        m_hWnd = reinterpret_cast<HWND>(frame);
        exStyle_ = exStyle;

        // This record lives on the stack and its title is the caller's pointer, so OnCreate must
        // copy what it wants to keep.
        CREATESTRUCTW create;
        create.lpszName = windowName;
        create.style = style;
        create.dwExStyle = exStyle;
        create.x = frame->x();
        create.y = frame->y();
        create.cx = frame->width();
        create.cy = frame->height();
        // An answer of -1 from OnCreate refuses the window. All links are undone before the widget
        // is deleted, so the object is as before and Create may be tried again.
        if (WindowProc(WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
            frame->owner_ = nullptr;
            frame_ = nullptr;
            m_hWnd = nullptr;
            delete frame;
            return;
        }
        created = TRUE;
    });
    return created;
}

BOOL CFrameWnd::IsWindowCreated() const {
    return frame_ != nullptr;
}

BOOL CFrameWnd::ShowWindow(int command) {
    if (frame_ == nullptr) return FALSE;
    BOOL wasVisible = FALSE;
    platform::RunOnWindowThread(this, [&] {
        // The earlier visibility is the return value, as on Windows. Qt counts a minimised window
        // as visible.
        wasVisible = frame_->isVisible();
        switch (command) {
            case SW_HIDE:
                frame_->hide();
                break;
            case SW_SHOWMINIMIZED:
                // The state is set before show, so a hidden window appears directly in it instead
                // of flashing up at its normal size.
                frame_->SetStateOwn(Qt::WindowMinimized);
                frame_->show();
                break;
            case SW_SHOWMAXIMIZED:
                frame_->SetStateOwn(Qt::WindowMaximized);
                frame_->show();
                break;
            case SW_RESTORE:
            case SW_SHOWNORMAL:
                frame_->SetStateOwn(Qt::WindowNoState);
                frame_->show();
                break;
            default:
                // Other commands, SW_SHOW among them, show the window and keep its present state.
                frame_->show();
                break;
        }
    });
    return wasVisible;
}

BOOL CFrameWnd::IsWindowVisible() const {
    if (frame_ == nullptr) return FALSE;
    BOOL visible = FALSE;
    // Even plain reads go to the window's thread, because Qt widgets may be used only there.
    platform::RunOnWindowThread(this, [&] { visible = frame_->isVisible(); });
    return visible;
}

void CFrameWnd::SetWindowTextW(const wchar_t* text) {
    if (frame_ == nullptr) return;
    // Converted before the hand-over, so the call works on its own copy of the text.
    const QString title = QString::fromWCharArray(text != nullptr ? text : L"");
    platform::RunOnWindowThread(this, [&] { frame_->setWindowTitle(title); });
}

std::wstring CFrameWnd::GetWindowTextW() const {
    if (frame_ == nullptr) return {};
    std::wstring title;
    platform::RunOnWindowThread(this, [&] { title = frame_->windowTitle().toStdWString(); });
    return title;
}

// The window rectangle is the widget's own geometry (client area and scroll
// bars), without the window manager's decorations, whose size is unknown
// before the window is shown: so a stored rectangle is restored exactly.
void CFrameWnd::GetWindowRect(RECT* rect) const {
    *rect = RECT{};
    if (frame_ == nullptr) return;
    platform::RunOnWindowThread(this, [&] {
        // Right and bottom are computed as x + width and y + height because Windows' edges are
        // exclusive, while QRect::right() is one less. A 640 x 400 window at 100, 50 gives 100,
        // 50, 740, 450, and Create turns that back into the same geometry.
        const QRect g = frame_->geometry();
        *rect = RECT{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
    });
}

void CFrameWnd::GetClientRect(RECT* rect) const {
    *rect = RECT{};
    if (frame_ == nullptr) return;
    platform::RunOnWindowThread(this, [&] {
        // The size excludes the scroll bars, and the origin is 0, 0 by definition.
        const QSize size = frame_->client_->size();
        *rect = RECT{0, 0, size.width(), size.height()};
    });
}

void CFrameWnd::ClientToScreen(POINT* point) const {
    // Without a window the point is left as it was.
    if (frame_ == nullptr) return;
    platform::RunOnWindowThread(this, [&] {
        const QPoint global = frame_->client_->mapToGlobal(QPoint(point->x, point->y));
        point->x = global.x();
        point->y = global.y();
    });
}

BOOL CFrameWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    if (frame_ == nullptr) return FALSE;
    platform::RunOnWindowThread(this, [&] {
        // A move dropped here still returns TRUE to the caller.
        if (frame_->asking_) return;
        frame_->setGeometry(x, y, width, height);
        if (repaint) frame_->client_->update();
    });
    return TRUE;
}

BOOL CFrameWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (frame_ == nullptr) return FALSE;
    platform::RunOnWindowThread(this, [&] {
        // Taken before the flag change below, which may let the window system move the frame; it
        // is also the base for the parts that SWP_NOMOVE and SWP_NOSIZE keep.
        const QRect before = frame_->geometry();
        const bool visible = frame_->isVisible();
        // Only the two topmost markers are honoured; other values of insertAfter leave the
        // stacking alone.
        if (!(flags & SWP_NOZORDER) &&
            (insertAfter == &wndTopMost || insertAfter == &wndNoTopMost)) {
            const bool top = insertAfter == &wndTopMost;
            // Nothing is done when the window is already in the wanted layer, which spares it
            // being hidden and shown again.
            if (top != ((exStyle_ & WS_EX_TOPMOST) != 0)) {
                // Changing a window's flags hides it; it comes back where it was.
                frame_->setWindowFlag(Qt::WindowStaysOnTopHint, top);
                frame_->setGeometry(before);
                if (visible) frame_->show();
                // Keeps GetExStyle, and the comparison above on the next call, in step with the
                // real layer.
                exStyle_ = top ? (exStyle_ | WS_EX_TOPMOST) : (exStyle_ & ~WS_EX_TOPMOST);
            }
        }
        QRect target = before;
        // moveTo keeps the size and setSize keeps the top left corner, so the two flags act
        // independently. With SWP_NOSIZE, a 640 x 400 window moved to 10, 20 stays 640 x 400.
        if (!(flags & SWP_NOMOVE)) target.moveTo(x, y);
        if (!(flags & SWP_NOSIZE)) target.setSize(QSize(cx, cy));
        if (target != frame_->geometry()) frame_->setGeometry(target);
    });
    return TRUE;
}

DWORD CFrameWnd::GetExStyle() const {
    return exStyle_;
}

void CFrameWnd::SetScrollRange(int bar, int minPos, int maxPos, BOOL redraw) {
    if (frame_ == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return;
    (void)redraw;  // Qt repaints a bar whose range changes
    platform::RunOnWindowThread(this, [&] {
        QScrollBar* scrollBar = frame_->bars_[bar];
        scrollBar->setRange(minPos, maxPos);
        // An empty range disables the bar instead of hiding it, so the
        // client area keeps its size.
        scrollBar->setEnabled(maxPos > minPos);
        // A page is a tenth of the range, at least 1: a range of 0 to 100 gives 10, and 0 to 5
        // would give 0 and is raised to 1.
        scrollBar->setPageStep(std::max(1, (maxPos - minPos) / 10));
        // Qt pulls the value into the new range, so the stored position is read back: at 80, a new
        // range of 0 to 50 leaves 50.
        frame_->positions_[bar] = scrollBar->value();
    });
}

int CFrameWnd::SetScrollPos(int bar, int pos, BOOL redraw) {
    if (frame_ == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return 0;
    (void)redraw;
    int previous = 0;
    platform::RunOnWindowThread(this, [&] {
        QScrollBar* scrollBar = frame_->bars_[bar];
        previous = frame_->positions_[bar];
        // Qt limits pos to the range, and the value read back is what counts as set. ScrollAction
        // and SliderReleased return the bar to this stored position, so a scroll handler must call
        // this method for a scroll to last.
        scrollBar->setValue(pos);
        frame_->positions_[bar] = scrollBar->value();
    });
    return previous;
}

int CFrameWnd::GetScrollPos(int bar) const {
    if (frame_ == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return 0;
    int pos = 0;
    // Answers from the stored position, not from the bar, which runs ahead of the window while the
    // user drags the thumb.
    platform::RunOnWindowThread(this, [&] { pos = frame_->positions_[bar]; });
    return pos;
}

void CFrameWnd::GetScrollRange(int bar, int* minPos, int* maxPos) const {
    *minPos = 0;
    *maxPos = 0;
    // Both results are already 0 here, so callers get an empty range when there is no window or
    // the bar number is unknown.
    if (frame_ == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return;
    platform::RunOnWindowThread(this, [&] {
        *minPos = frame_->bars_[bar]->minimum();
        *maxPos = frame_->bars_[bar]->maximum();
    });
}

void CFrameWnd::Invalidate(BOOL erase) {
    (void)erase;
    if (frame_ == nullptr) return;
    // update only schedules a repaint, and Qt merges several requests into one WM_PAINT;
    // UpdateWindow is the one that paints at once.
    platform::RunOnWindowThread(this, [&] { frame_->client_->update(); });
}

void CFrameWnd::InvalidateRect(const RECT* rect, BOOL erase) {
    // As on Windows, no rectangle means the whole client area.
    if (rect == nullptr) {
        Invalidate(erase);
        return;
    }
    if (frame_ == nullptr) return;
    platform::RunOnWindowThread(this, [&] {
        frame_->client_->update(
            QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    });
}

void CFrameWnd::UpdateWindow() {
    if (frame_ == nullptr) return;
    platform::RunOnWindowThread(this, [&] {
        // repaint calls paintEvent directly rather than through the queue, so this must not be
        // called while WM_PAINT is being handled: Qt does not allow a repaint inside a paint
        // event.
        if (frame_->isVisible()) frame_->client_->repaint();
    });
}

void CFrameWnd::ScrollWindow(int dx, int dy) {
    if (frame_ == nullptr) return;
    // Qt shifts the pixels already drawn, right and down for positive values, and asks for a
    // repaint of the strip that is uncovered.
    platform::RunOnWindowThread(this, [&] { frame_->client_->scroll(dx, dy); });
}

CDC* CFrameWnd::GetDC() {
    // The caller owns the result and must hand it to ReleaseDC, which deletes it. It is built
    // without reference to this window or its painter.
    return new CDC();
}

int CFrameWnd::ReleaseDC(CDC* dc) {
    delete dc;
    return 1;
}

RECT CFrameWnd::GetDesktopRect() {
    RECT rect{0, 0, 0, 0};
    // Without an application object there is no screen to ask, so the rectangle stays empty.
    if (QCoreApplication::instance() == nullptr) return rect;
    platform::RunOnWindowThread(nullptr, [&] {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // The full screen, including space taken by panels; Create centres within the smaller
            // available area instead.
            const QRect g = screen->geometry();
            rect = RECT{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
        }
    });
    return rect;
}

QWidget* CFrameWnd::Widget() const {
    return frame_;
}
QWidget* CFrameWnd::ClientWidget() const {
    // Null before a successful Create, as are the other widget accessors.
    return frame_ != nullptr ? frame_->client_ : nullptr;
}
QWidget* CFrameWnd::ScrollBarWidget(int bar) const {
    if (frame_ == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
    return frame_->bars_[bar];
}

// --- Messages -------------------------------------------------------------------

LRESULT CFrameWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages nest: SC_CLOSE sends WM_CLOSE from inside WM_SYSCOMMAND, and a handler that resizes
    // the window can cause WM_SIZE. Saving the outer message and restoring it at the end lets
    // Default, called after such a nested message, still act on its own one.
    const Message outer = current_;
    current_ = Message{message, wParam, lParam};
    LRESULT result = 0;
    switch (message) {
        case WM_CREATE:
            result = OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));
            break;
        case WM_SIZE:
            // Width and height travel as two 16-bit halves: 640 x 400 arrives as low word 640 and
            // high word 400.
            OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                   HIWORD(static_cast<std::uintptr_t>(lParam)));
            break;
        case WM_PAINT:
            OnPaint();
            break;
        case WM_VSCROLL:
            // The null scroll bar tells the handler that the message comes from the window's own
            // bar, not from a separate control.
            OnVScroll(LOWORD(wParam), HIWORD(wParam), nullptr);
            break;
        case WM_HSCROLL:
            OnHScroll(LOWORD(wParam), HIWORD(wParam), nullptr);
            break;
        case WM_CLOSE:
            OnClose();
            break;
        case WM_SYSCOMMAND:
            OnSysCommand(static_cast<UINT>(wParam), lParam);
            break;
        case WM_RBUTTONUP:
            // The coordinates are unpacked as signed values, because a button released outside the
            // client area can give negative ones.
            OnRButtonUp(static_cast<UINT>(wParam),
                        POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            break;
        case WM_KEYDOWN:
            // The high word carries the flags shifted down by 16, so the previous-state bit 30 is
            // seen by the handler as 0x4000.
            OnKeyDown(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                      HIWORD(static_cast<std::uintptr_t>(lParam)));
            break;
        case WM_KEYUP:
            OnKeyUp(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                    HIWORD(static_cast<std::uintptr_t>(lParam)));
            break;
        case WM_CHAR:
            OnChar(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                   HIWORD(static_cast<std::uintptr_t>(lParam)));
            break;
        case WM_COMMAND:
            // TRUE from OnCommand means handled; otherwise the command gets the default
            // processing.
            result = OnCommand(wParam, lParam) ? 0 : DefWindowProc(message, wParam, lParam);
            break;
        default:
            result = DefWindowProc(message, wParam, lParam);
            break;
    }
    current_ = outer;
    return result;
}

LRESULT CFrameWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    // From here on the widget is used directly, without a hand-over, so this method must run on
    // the window's thread.
    if (frame_ == nullptr) return 0;
    switch (message) {
        case WM_CLOSE:
            // Windows destroys the window here; ours is hidden and kept, so
            // that its owner's pointer stays valid.
            frame_->hide();
            return 0;
        case WM_SYSCOMMAND:
            // Windows keeps the low four bits of the command for itself, so they are masked off:
            // 0xF032 still matches SC_MAXIMIZE, 0xF030.
            switch (static_cast<UINT>(wParam) & 0xFFF0) {
                case SC_MAXIMIZE:
                    // Asked about a maximise that has already happened:
                    // granting it is keeping it.
                    if (frame_->asking_) {
                        frame_->granted_ = true;
                    } else {
                        frame_->SetStateOwn(Qt::WindowMaximized);
                    }
                    break;
                case SC_MINIMIZE:
                    frame_->SetStateOwn(Qt::WindowMinimized);
                    break;
                case SC_RESTORE:
                    frame_->SetStateOwn(Qt::WindowNoState);
                    break;
                case SC_CLOSE:
                    // Goes through WindowProc rather than hiding the frame here, so that OnClose
                    // gets its say as with the close button.
                    WindowProc(WM_CLOSE, 0, 0);
                    break;
                default:
                    break;
            }
            return 0;
        default:
            return 0;
    }
}

LRESULT CFrameWnd::Default() {
    // Passes on the message as it arrived, so parameters a handler changed have no effect here. It
    // is meaningful only while WindowProc is handling a message.
    return DefWindowProc(current_.message, current_.wParam, current_.lParam);
}

int CFrameWnd::OnCreate(LPCREATESTRUCT createStruct) {
    (void)createStruct;
    // Zero lets Create go on; -1 would make it fail.
    return 0;
}
void CFrameWnd::OnSize(UINT type, int cx, int cy) {
    (void)type;
    (void)cx;
    (void)cy;
    // This and the handlers below add nothing of their own and give the message back to
    // DefWindowProc, which acts only on WM_CLOSE and WM_SYSCOMMAND and answers 0 to the rest.
    Default();
}
void CFrameWnd::OnPaint() {
    Default();
}
void CFrameWnd::OnVScroll(UINT code, UINT pos, CScrollBar* scrollBar) {
    (void)code;
    (void)pos;
    (void)scrollBar;
    Default();
}
void CFrameWnd::OnHScroll(UINT code, UINT pos, CScrollBar* scrollBar) {
    (void)code;
    (void)pos;
    (void)scrollBar;
    Default();
}
void CFrameWnd::OnClose() {
    // Leads to hiding the window; the widget stays alive and can be shown again.
    Default();
}
void CFrameWnd::OnSysCommand(UINT id, LPARAM lParam) {
    (void)id;
    (void)lParam;
    // Carries out the command, or, while the window is being asked about a maximise, records the
    // consent.
    Default();
}
void CFrameWnd::OnRButtonUp(UINT flags, POINT point) {
    (void)flags;
    (void)point;
    Default();
}
void CFrameWnd::OnKeyDown(UINT key, UINT repeatCount, UINT flags) {
    (void)key;
    (void)repeatCount;
    (void)flags;
    Default();
}
void CFrameWnd::OnKeyUp(UINT key, UINT repeatCount, UINT flags) {
    (void)key;
    (void)repeatCount;
    (void)flags;
    Default();
}
void CFrameWnd::OnChar(UINT ch, UINT repeatCount, UINT flags) {
    (void)ch;
    (void)repeatCount;
    (void)flags;
    Default();
}
BOOL CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    (void)wParam;
    (void)lParam;
    // Not handled, so WindowProc passes the command on to DefWindowProc; this handler does not
    // call Default itself.
    return FALSE;
}
