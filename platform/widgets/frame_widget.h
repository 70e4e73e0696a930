#pragma once
// The Qt widgets behind a CFrameWnd (private to the widgets layer).

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "platform/widgets/frame_window.h"

class QPainter;
class QScrollBar;

namespace platform::widgets {

class FrameWidget;

// The client area: paints, sizes and takes the keyboard and the mouse.
class ClientArea : public QWidget {
public:
    explicit ClientArea(FrameWidget* frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    FrameWidget* frame_;
};

// The top-level window: client area, vertical bar to its right, horizontal
// bar below it.
class FrameWidget : public QWidget {
public:
    explicit FrameWidget(CFrameWnd* owner);

    // Hands a message to the owner's WindowProc (nothing once it is gone).
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    void KeyPress(QKeyEvent* event);
    void KeyRelease(QKeyEvent* event);
    // Changes the window state; the window's own changes are never turned
    // into system commands.
    void SetStateOwn(Qt::WindowStates state);

    CFrameWnd* owner_;
    ClientArea* client_ = nullptr;
    QScrollBar* bars_[2] = {nullptr, nullptr};  // SB_HORZ, SB_VERT
    int positions_[2] = {0, 0};                 // as the window last set them
    QPointer<FrameWidget> guard_;
    // Inside WM_PAINT: the painter and the area to repaint.
    QPainter* painter_ = nullptr;
    QRect paintRect_;
    // While the window is asked about a maximise from the window manager:
    // whether its default handling granted it.
    bool asking_ = false;
    bool granted_ = false;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ScrollAction(int bar, int action);
    void SliderReleased(int bar);
};

}  // namespace platform::widgets
