#pragma once
// Modal message boxes owned by a window, and the seam that lets tests answer
// them.
//
// A message box normally runs its own modal loop until the user answers. In
// tests an installed handler receives every call instead and returns the
// answer at once, so a check that shows a message can be driven without a
// person; MessageBoxRecorder is such a handler that keeps the calls.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sinks.h"
#include "platform/types.h"
#include "platform/widgets/dialog_codes.h"

class QWidget;

namespace platform {

struct MessageBoxCall {
    HWND owner = nullptr;  // the owning window's handle, null for none
    std::wstring text;
    bool hasCaption = false;  // false: the caller gave no caption text
    std::wstring caption;
    UINT type = MB_OK;
};

// Receives a message box in place of the user; returns the answer (IDOK, ...).
using MessageBoxHandler = std::function<int(const MessageBoxCall&)>;

// Installs the handler (an empty one restores real message boxes). User
// interface thread only.
PLATFORM_API void SetMessageBoxHandler(MessageBoxHandler handler);

// Shows text modally over parent (may be null) and returns the button
// pressed: IDOK for MB_OK; IDOK or IDCANCEL for MB_OKCANCEL; IDYES or IDNO
// for MB_YESNO. caption null: no caption text. owner is the handle reported
// to a handler.
PLATFORM_API int ShowMessageBox(QWidget* parent, HWND owner, const wchar_t* text,
                                const wchar_t* caption, UINT type);

// Installs itself as the handler for its lifetime, keeps every call and
// answers each with `answer`.
class PLATFORM_API MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(int answer = IDOK);
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<MessageBoxCall> Calls() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<MessageBoxCall> calls_;
    int answer_;
};

}  // namespace platform
