// Pop-up menus over QMenu.

#include "platform/widgets/menu.h"

#include <QAction>
#include <QMenu>
#include <QPoint>
#include <mutex>

#include "platform/widgets/frame_window.h"
#include "platform/widgets/message.h"

namespace {

// Guards trackAnswer. TrackPopupMenu copies it under the lock and calls the copy after unlocking,
// so an answer may call SetTrackAnswerForTest without deadlocking.
std::mutex answerMutex;
CMenu::TrackAnswer trackAnswer;

}  // namespace

BOOL CMenu::CreatePopupMenu() {
    items_.clear();
    created_ = true;
    return TRUE;
}

// Fails until CreatePopupMenu has run. A null text, as separators usually pass, is stored as an
// empty string.
BOOL CMenu::AppendMenuW(UINT flags, UINT_PTR id, const wchar_t* text) {
    if (!created_) return FALSE;
    items_.push_back(Item{flags, static_cast<UINT>(id), text != nullptr ? text : L""});
    return TRUE;
}

UINT CMenu::CheckMenuItem(UINT id, UINT check) {
    for (Item& item : items_) {
        // Separators are skipped because they take id 0 by default and could match by accident.
        // Only the first item with the id changes.
        if ((item.flags & MF_SEPARATOR) == 0 && item.id == id) {
            const UINT previous = item.flags & MF_CHECKED;
            // Replaces the check bit alone: flags 0x0009 (checked, grayed) with check 0 become
            // 0x0001, and 0x0008 is returned.
            item.flags = (item.flags & ~MF_CHECKED) | (check & MF_CHECKED);
            return previous;
        }
    }
    return 0xFFFFFFFF;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner) {
    if (!created_) return FALSE;
    TrackAnswer answer;
    {
        std::lock_guard lock(answerMutex);
        answer = trackAnswer;
    }
    UINT picked = 0;
    if (answer) {
        picked = answer(*this, x, y, flags, owner);
    } else {
        QWidget* parent = nullptr;
        if (auto* frame = dynamic_cast<CFrameWnd*>(owner)) parent = frame->Widget();
        QMenu menu(parent);
        for (const Item& item : items_) {
            if (item.flags & MF_SEPARATOR) {
                menu.addSeparator();
                continue;
            }
            // Qt shows the text after a tab as the item's shortcut, as
            // Windows does.
            QAction* action = menu.addAction(QString::fromStdWString(item.text));
            action->setData(item.id);
            action->setCheckable((item.flags & MF_CHECKED) != 0);
            action->setChecked((item.flags & MF_CHECKED) != 0);
            action->setEnabled((item.flags & MF_GRAYED) == 0);
        }
        QPoint at(x, y);
        // The width depends on the items, so this must follow the loop. With x 500 and a width of
        // 120, the menu starts at 380.
        if (flags & TPM_RIGHTALIGN) at.rx() -= menu.sizeHint().width();
        if (flags & TPM_CENTERALIGN) at.rx() -= menu.sizeHint().width() / 2;
        if (QAction* chosen = menu.exec(at)) picked = chosen->data().toUInt();
    }
    // 0 stands for a dismissed menu, so picking an item whose id is 0 posts nothing either.
    if (picked != 0 && owner != nullptr) PostMessageW(owner, WM_COMMAND, picked, 0);
    return TRUE;
}

BOOL CMenu::DestroyMenu() {
    items_.clear();
    created_ = false;
    return TRUE;
}

void CMenu::SetTrackAnswerForTest(TrackAnswer answer) {
    std::lock_guard lock(answerMutex);
    trackAnswer = std::move(answer);
}
