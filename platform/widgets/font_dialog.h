#pragma once
// The system's font dialog over QFontDialog.
//
// QFontDialog offers no colour, so the colour handed in through
// m_cf.rgbColors comes back unchanged from a real dialog. Tests answer the
// dialog through a seam.

#include <functional>

#include "platform/types.h"
#include "platform/widgets/gdi.h"
#include "platform/window.h"

// CHOOSEFONT flags.
constexpr DWORD CF_SCREENFONTS = 0x00000001;
constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x00000040;
constexpr DWORD CF_EFFECTS = 0x00000100;
constexpr DWORD CF_SCRIPTSONLY = 0x00000400;  // ANSI character sets only
constexpr DWORD CF_FIXEDPITCHONLY = 0x00004000;
constexpr DWORD CF_FORCEFONTEXIST = 0x00010000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

struct CHOOSEFONTW {
    DWORD Flags = 0;
    LOGFONTW* lpLogFont = nullptr;
    COLORREF rgbColors = 0;
};

class PLATFORM_API CFontDialog {
public:
    // initial: the font to start from (copied); parent: the dialog's owner.
    explicit CFontDialog(const LOGFONTW* initial = nullptr,
                         DWORD flags = CF_EFFECTS | CF_SCREENFONTS, CDC* printerDC = nullptr,
                         CWnd* parent = nullptr);

    // IDOK when the user confirmed, IDCANCEL otherwise.
    int DoModal();
    void GetCurrentFont(LOGFONTW* font) const { *font = logFont_; }
    COLORREF GetColor() const { return m_cf.rgbColors; }
    CWnd* Parent() const { return parent_; }

    CHOOSEFONTW m_cf;

    // Test seam: answers every DoModal in place of the real dialog; it may
    // change the font (m_cf.lpLogFont) and colour and returns IDOK or
    // IDCANCEL. Empty restores the real dialog.
    using Answer = std::function<int(CFontDialog& dialog)>;
    static void SetAnswerForTest(Answer answer);

private:
    LOGFONTW logFont_{};
    CWnd* parent_;
};
