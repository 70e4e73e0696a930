#pragma once
// Fonts, device contexts and system colours, over Qt's painting.
//
// A CFont is made from a LOGFONTW; a CDC measures with the selected font and,
// inside WM_PAINT (CPaintDC), draws with it on the window's client area.
// Text metrics keep Windows' meaning, including the inverted bit 0 of
// tmPitchAndFamily: TMPF_FIXED_PITCH set means a VARIABLE-pitch font.

#include <functional>
#include <memory>
#include <string>

#include "platform/types.h"

class QPainter;
class QFont;
class CFrameWnd;

constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int GetGValue(COLORREF c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// System colours.
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
// The colour of a system element from the application's palette (window:
// base, window text: text); white and black without a Qt application.
PLATFORM_API COLORREF GetSysColor(int index);

// LOGFONTW values.
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;

// Stock fonts.
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FIXED_FONT = 16;

// tmPitchAndFamily bits.
constexpr BYTE TMPF_FIXED_PITCH = 0x01;  // set: variable pitch (sic)
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;

struct TEXTMETRICW {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
    LONG tmOverhang = 0;
    LONG tmDigitizedAspectX = 96;
    LONG tmDigitizedAspectY = 96;
    wchar_t tmFirstChar = 0x20;
    wchar_t tmLastChar = 0xFFFC;
    wchar_t tmDefaultChar = 0x1F;
    wchar_t tmBreakChar = 0x20;
    BYTE tmItalic = 0;
    BYTE tmUnderlined = 0;
    BYTE tmStruckOut = 0;
    BYTE tmPitchAndFamily = 0;
    BYTE tmCharSet = 0;
};

// Text alignment.
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_TOP = 0;

class PLATFORM_API CFont {
public:
    CFont() = default;
    BOOL CreateFontIndirectW(const LOGFONTW* logFont);
    // ANSI_FIXED_FONT / SYSTEM_FIXED_FONT: the system's fixed-pitch font;
    // ANSI_VAR_FONT: its general font.
    BOOL CreateStockObject(int index);
    int GetLogFont(LOGFONTW* logFont) const;
    bool IsCreated() const { return created_; }

    // The Qt font this logical font stands for.
    QFont ToQFont() const;
    static LOGFONTW FromQFont(const QFont& font);

private:
    LOGFONTW logFont_{};
    bool created_ = false;
};

// A device context: measuring, and painting inside WM_PAINT.
class PLATFORM_API CDC {
public:
    CDC();
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // Returns the font selected before (null: the default font).
    CFont* SelectObject(CFont* font);
    BOOL GetTextMetrics(TEXTMETRICW* metrics) const;
    COLORREF SetTextColor(COLORREF colour);
    COLORREF SetBkColor(COLORREF colour);
    UINT SetTextAlign(UINT flags);
    // Draws count characters (count < 0: to the terminator) with the cell's
    // top-left at x, y, background filled with the background colour.
    BOOL TextOutW(int x, int y, const wchar_t* text, int count);

    // Test seam: sees every TextOutW of every device context.
    using TextOutObserver = std::function<void(int x, int y, const std::wstring& text)>;
    static void SetTextOutObserver(TextOutObserver observer);

protected:
    QPainter* painter_ = nullptr;  // null: measuring only

private:
    CFont defaultFont_;
    CFont* selected_ = nullptr;
    COLORREF textColour_ = 0;
    COLORREF backColour_ = 0xFFFFFF;
    UINT align_ = TA_LEFT | TA_TOP;
};

struct PAINTSTRUCT {
    RECT rcPaint;  // the area to repaint, client pixels
    BOOL fErase = FALSE;
};

// The device context of one WM_PAINT: valid only inside OnPaint.
class PLATFORM_API CPaintDC : public CDC {
public:
    explicit CPaintDC(CFrameWnd* window);
    ~CPaintDC() override;

    PAINTSTRUCT m_ps{};
};
