// Fonts, device contexts and system colours over Qt.

#include "platform/widgets/gdi.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <mutex>

#include "platform/widgets/frame_widget.h"
#include "platform/widgets/frame_window.h"

namespace {

// Drops the alpha channel; ToQColor in turn yields an opaque colour.
COLORREF FromQColor(const QColor& colour) {
    return RGB(colour.red(), colour.green(), colour.blue());
}

QColor ToQColor(COLORREF colour) {
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// Guards textOutObserver, which all device contexts share, so it can be set on one thread while
// another is drawing text.
std::mutex observerMutex;
CDC::TextOutObserver textOutObserver;

// Windows calls a face fixed-pitch when its characters advance alike, and so
// does the platform: Qt's fixedPitch() is fontconfig's spacing, which counts
// every glyph of the face, and calls some monospaced faces proportional
// (Noto Sans Mono, whose few wider glyphs no text of ours uses). The
// printable ASCII characters decide; one the face lacks comes from another
// face and makes the pitch variable, as the text then is.
bool HasEqualAdvances(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char(' '));
    if (!(advance > 0)) return false;
    for (char c = '!'; c <= '~'; ++c) {
        if (metrics.horizontalAdvance(QLatin1Char(c)) != advance) return false;
    }
    return true;
}

}  // namespace

// The palette is read only when the application object is a QGuiApplication. With none, or a plain
// QCoreApplication, fixed black on white is returned. An index not handled here gives 0.
COLORREF GetSysColor(int index) {
    const bool haveGui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    switch (index) {
        case COLOR_WINDOW:
            return haveGui ? FromQColor(QGuiApplication::palette().color(QPalette::Base))
                           : RGB(255, 255, 255);
        case COLOR_WINDOWTEXT:
            return haveGui ? FromQColor(QGuiApplication::palette().color(QPalette::Text))
                           : RGB(0, 0, 0);
        default:
            return 0;
    }
}

// --- CFont ----------------------------------------------------------------------

BOOL CFont::CreateFontIndirectW(const LOGFONTW* logFont) {
    if (logFont == nullptr) return FALSE;
    logFont_ = *logFont;
    // The caller's array may be full with no terminator. ToQFont reads the name up to the first
    // null, so one is forced into the last slot.
    logFont_.lfFaceName[LF_FACESIZE - 1] = L'\0';
    created_ = true;
    return TRUE;
}

// Builds a Qt font first and stores it as a LOGFONTW, so stock fonts and created fonts go through
// the same ToQFont path. An unknown index returns FALSE and leaves the current contents untouched.
BOOL CFont::CreateStockObject(int index) {
    QFont font;
    const bool haveGui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (index == ANSI_FIXED_FONT || index == SYSTEM_FIXED_FONT) {
        font = haveGui ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont("monospace");
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    } else if (index == ANSI_VAR_FONT) {
        font = haveGui ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont();
    } else {
        return FALSE;
    }
    logFont_ = FromQFont(font);
    // FromQFont takes the pitch from the font Qt resolves, which may not report itself as fixed.
    // Setting the bits here makes ToQFont ask for a monospace font again.
    if (index != ANSI_VAR_FONT) logFont_.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    created_ = true;
    return TRUE;
}

int CFont::GetLogFont(LOGFONTW* logFont) const {
    if (logFont == nullptr || !created_) return 0;
    *logFont = logFont_;
    return static_cast<int>(sizeof(LOGFONTW));
}

namespace {
constexpr LONG kMaxPixelSize = 32767;
}  // namespace

QFont CFont::ToQFont() const {
    QFont font;
    const QString face = QString::fromWCharArray(logFont_.lfFaceName);
    if (!face.isEmpty()) font.setFamily(face);
    // Negative heights are the characters' height, positive ones the cell's;
    // Qt's pixel size is close to both at screen sizes.
    // A stored height can be any 32-bit number: it is clamped before its
    // magnitude is taken (the smallest int has none), to at most 32767
    // pixels, far beyond any screen.
    if (logFont_.lfHeight != 0) {
        // For example, -16 and 16 both give 16 pixels, and -100000 gives 32767. A height of 0
        // skips this and keeps Qt's default size.
        font.setPixelSize(std::max(
            1, std::abs(std::clamp<LONG>(logFont_.lfHeight, -kMaxPixelSize, kMaxPixelSize))));
    }
    if (logFont_.lfWeight != FW_DONTCARE) {
        // No scaling is needed, since both sides use 400 for normal and 700 for bold; the clamp
        // keeps the value within Qt's range of 1 to 1000.
        font.setWeight(static_cast<QFont::Weight>(std::clamp<LONG>(logFont_.lfWeight, 1, 1000)));
    }
    font.setItalic(logFont_.lfItalic != 0);
    font.setUnderline(logFont_.lfUnderline != 0);
    font.setStrikeOut(logFont_.lfStrikeOut != 0);
    // The low two bits hold the pitch and the high four the family; either one alone is enough to
    // ask for a monospace font.
    if ((logFont_.lfPitchAndFamily & 0x03) == FIXED_PITCH ||
        (logFont_.lfPitchAndFamily & 0xF0) == FF_MODERN) {
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    }
    return font;
}

LOGFONTW CFont::FromQFont(const QFont& font) {
    LOGFONTW logFont{};
    const bool haveGui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    int pixels = font.pixelSize();
    if (pixels <= 0 && haveGui) pixels = QFontInfo(font).pixelSize();
    if (pixels <= 0) pixels = 13;
    logFont.lfHeight = -pixels;
    logFont.lfWeight = font.weight();
    logFont.lfItalic = font.italic() ? 1 : 0;
    logFont.lfUnderline = font.underline() ? 1 : 0;
    logFont.lfStrikeOut = font.strikeOut() ? 1 : 0;
    logFont.lfCharSet = ANSI_CHARSET;
    const bool fixed = haveGui ? HasEqualAdvances(font) : font.fixedPitch();
    logFont.lfPitchAndFamily = fixed ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS);
    const std::wstring face = font.family().toStdWString();
    const std::size_t count = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
    std::copy_n(face.begin(), count, logFont.lfFaceName);
    logFont.lfFaceName[count] = L'\0';
    return logFont;
}

// --- CDC ------------------------------------------------------------------------

CDC::CDC() = default;
CDC::~CDC() = default;

// Keeps the pointer, not a copy, so the font must outlive its selection. Later measuring and
// drawing calls convert it afresh. With null selected they use Qt's default font.
CFont* CDC::SelectObject(CFont* font) {
    CFont* previous = selected_;
    selected_ = font;
    return previous;
}

BOOL CDC::GetTextMetrics(TEXTMETRICW* metrics) const {
    if (metrics == nullptr) return FALSE;
    const QFont font = selected_ != nullptr ? selected_->ToQFont() : QFont();
    const QFontMetrics fm(font);
    *metrics = TEXTMETRICW{};
    metrics->tmHeight = fm.height();
    metrics->tmAscent = fm.ascent();
    metrics->tmDescent = fm.descent();
    metrics->tmExternalLeading = std::max(0, fm.leading());
    metrics->tmInternalLeading = std::max(0, fm.height() - font.pixelSize());
    metrics->tmAveCharWidth = fm.averageCharWidth();
    metrics->tmMaxCharWidth = fm.maxWidth();
    metrics->tmWeight = font.weight();
    metrics->tmItalic = font.italic() ? 1 : 0;
    metrics->tmUnderlined = font.underline() ? 1 : 0;
    metrics->tmStruckOut = font.strikeOut() ? 1 : 0;
    metrics->tmCharSet = ANSI_CHARSET;
    const bool fixed = HasEqualAdvances(font);
    // Windows' bit 0 is set for a variable-pitch font.
    BYTE pitch = TMPF_VECTOR | TMPF_TRUETYPE;
    if (!fixed) pitch |= TMPF_FIXED_PITCH;
    BYTE family = FF_DONTCARE;
    if (selected_ != nullptr) {
        LOGFONTW logFont{};
        selected_->GetLogFont(&logFont);
        family = static_cast<BYTE>(logFont.lfPitchAndFamily & 0xF0);
    }
    metrics->tmPitchAndFamily = pitch | family;
    return TRUE;
}

// Takes effect at the next TextOutW; returning the old colour lets the caller restore it.
COLORREF CDC::SetTextColor(COLORREF colour) {
    const COLORREF previous = textColour_;
    textColour_ = colour;
    return previous;
}

COLORREF CDC::SetBkColor(COLORREF colour) {
    const COLORREF previous = backColour_;
    backColour_ = colour;
    return previous;
}

UINT CDC::SetTextAlign(UINT flags) {
    const UINT previous = align_;
    align_ = flags;
    return previous;
}

BOOL CDC::TextOutW(int x, int y, const wchar_t* text, int count) {
    if (text == nullptr) return FALSE;
    // A negative count means the text is null-terminated. Otherwise exactly count characters are
    // read, so the buffer must hold that many.
    const std::wstring line = count < 0 ? std::wstring(text) : std::wstring(text, count);
    {
        std::lock_guard lock(observerMutex);
        // Runs before the painter check, so text sent to a context that cannot paint is reported
        // too. The lock is held during the call and is not recursive: an observer must not call
        // TextOutW or SetTextOutObserver.
        if (textOutObserver) textOutObserver(x, y, line);
    }
    if (painter_ == nullptr) return TRUE;
    const QFont font = selected_ != nullptr ? selected_->ToQFont() : QFont();
    const QFontMetrics fm(font);
    const QString qtext = QString::fromStdWString(line);
    painter_->setFont(font);
    // The background goes first, as the text is drawn over it. It covers the text's advance width
    // and the full line height, replacing what was there.
    painter_->fillRect(QRect(x, y, fm.horizontalAdvance(qtext), fm.height()),
                       ToQColor(backColour_));
    painter_->setPen(ToQColor(textColour_));
    // Callers give the top of the line but Qt wants the baseline. With y 40 and an ascent of 12,
    // the baseline is 52.
    painter_->drawText(x, y + fm.ascent(), qtext);
    return TRUE;
}

// An empty function turns observation off. Because of the lock, this waits for a running observer
// call to finish before replacing it.
void CDC::SetTextOutObserver(TextOutObserver observer) {
    std::lock_guard lock(observerMutex);
    textOutObserver = std::move(observer);
}

// --- CPaintDC ---------------------------------------------------------------------

CPaintDC::CPaintDC(CFrameWnd* window) {
    platform::widgets::FrameWidget* frame = window != nullptr ? window->frame_ : nullptr;
    // Without a frame or an active painter the context stays without one: TextOutW still informs
    // the observer and returns TRUE, but draws nothing.
    if (frame == nullptr || frame->painter_ == nullptr) return;
    painter_ = frame->painter_;
    const QRect area = frame->paintRect_;
    // RECT's right and bottom are exclusive, so they are computed from the size; QRect::right()
    // would be one less. An area at x 10 with width 20 gives right 30.
    m_ps.rcPaint = RECT{area.x(), area.y(), area.x() + area.width(), area.y() + area.height()};
    m_ps.fErase = TRUE;
}

CPaintDC::~CPaintDC() = default;
