/*
 * Shows a modal message box, or hands the call to an installed handler that answers in its place.
 * ShowMessageBox looks at the single process-wide handler first and builds a QMessageBox only when
 * that is empty. The recorder is a handler that points back at its own object, so it installs
 * itself on construction and uninstalls on destruction.
 */
#include "platform/widgets/message_box.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QString>

namespace platform {

namespace {

// A local static is built on first use, so a handler can be installed even during static
// initialisation.
MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) {
    Handler() = std::move(handler);
}

int ShowMessageBox(QWidget* parent, HWND owner, const wchar_t* text, const wchar_t* caption,
                   UINT type) {
    // Only the button choice is compared below; the handler still receives type whole.
    const UINT buttons = type & MB_TYPEMASK;
    // A copy, so that a handler may replace itself while it answers.
    if (const MessageBoxHandler handler = Handler()) {
        MessageBoxCall call;
        call.owner = owner;
        call.text = text != nullptr ? text : L"";
        // Keeps a null caption distinguishable from an empty one, since both are stored as empty
        // text.
        call.hasCaption = caption != nullptr;
        call.caption = caption != nullptr ? caption : L"";
        call.type = type;
        return handler(call);
    }

    QMessageBox box(parent);
    box.setIcon(QMessageBox::NoIcon);
    box.setText(QString::fromWCharArray(text != nullptr ? text : L""));
    // No caption: Windows titles the box "Error"; the application's name
    // reads better on this platform.
    box.setWindowTitle(caption != nullptr ? QString::fromWCharArray(caption)
                                          : QGuiApplication::applicationDisplayName());
    // Button sets other than these two fall back to a lone OK button.
    if (buttons == MB_OKCANCEL) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    } else if (buttons == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    switch (box.exec()) {
        case QMessageBox::Cancel:
            return IDCANCEL;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            return IDOK;
    }
}

MessageBoxRecorder::MessageBoxRecorder(int answer) : answer_(answer) {
    SetMessageBoxHandler([this](const MessageBoxCall& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        return answer_;
    });
}

// Leaves no handler installed, even if another one was there before this recorder.
MessageBoxRecorder::~MessageBoxRecorder() {
    SetMessageBoxHandler(MessageBoxHandler());
}

// Returns a copy, so the caller can walk it while further calls are recorded.
std::vector<MessageBoxCall> MessageBoxRecorder::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void MessageBoxRecorder::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

}  // namespace platform
