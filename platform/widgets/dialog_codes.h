#pragma once
// Windows' numbers for dialogs and their controls: command ids, control
// notification codes, show commands and check states. Handlers receive them
// exactly as a Windows dialog would (OnCommand's wParam holds the control id
// in its low word and the notification code in its high word).

#include <cstdint>

#include "platform/types.h"
// LOWORD, HIWORD and MAKEWPARAM; SW_HIDE and SW_SHOW; IDOK and IDCANCEL.
#include "platform/widgets/font_dialog.h"
#include "platform/widgets/frame_window.h"
#include "platform/widgets/message.h"

using INT_PTR = std::intptr_t;

// The property sheet's Apply button (IDOK and IDCANCEL are the others).
constexpr int ID_APPLY_NOW = 0x3021;

// Control notification codes (the high word of OnCommand's wParam).
constexpr UINT BN_CLICKED = 0;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT EN_CHANGE = 0x0300;
constexpr UINT EN_UPDATE = 0x0400;

// Combo box answers.
constexpr int CB_ERR = -1;

// Check box states.
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

// Message box buttons (MB_OK, 0, is in platform/sinks.h) and answers.
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
