#pragma once
// Pop-up menus over QMenu.
//
// TrackPopupMenu shows the menu and, when the user picks an item, posts
// WM_COMMAND with the item's id to the owner window, as Windows does. Tests
// answer the menu through a seam instead of a real pop-up.

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/window.h"

// AppendMenu / CheckMenuItem flags.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_SEPARATOR = 0x0800;

// TrackPopupMenu flags.
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;

class PLATFORM_API CMenu {
public:
    struct Item {
        UINT flags;  // MF_STRING or MF_SEPARATOR, with MF_CHECKED / MF_GRAYED
        UINT id;
        std::wstring text;  // "&" marks the mnemonic, "\t" starts the shortcut
    };

    BOOL CreatePopupMenu();
    BOOL AppendMenuW(UINT flags, UINT_PTR id = 0, const wchar_t* text = nullptr);
    // Returns the previous check state (MF_CHECKED / MF_UNCHECKED), or
    // 0xFFFFFFFF when there is no such item.
    UINT CheckMenuItem(UINT id, UINT check);
    // Shows the menu at x, y (screen pixels; with TPM_RIGHTALIGN its right
    // edge is there) until the user picks an item or dismisses it. A pick
    // posts WM_COMMAND (id, 0) to owner. Returns TRUE when the menu was shown.
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner);
    BOOL DestroyMenu();

    const std::vector<Item>& Items() const { return items_; }

    // Test seam: answers every TrackPopupMenu in place of a real pop-up. It
    // sees the menu, the point and the flags, and returns the id picked (0:
    // dismissed). Empty restores the real menu.
    using TrackAnswer =
        std::function<UINT(const CMenu& menu, int x, int y, UINT flags, const CWnd* owner)>;
    static void SetTrackAnswerForTest(TrackAnswer answer);

private:
    std::vector<Item> items_;
    bool created_ = false;
};
