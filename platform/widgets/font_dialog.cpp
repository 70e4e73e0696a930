// The system's font dialog over QFontDialog.

#include "platform/widgets/font_dialog.h"

#include <QFontDialog>
#include <mutex>

#include "platform/widgets/frame_window.h"

namespace {

std::mutex answerMutex;
CFontDialog::Answer dialogAnswer;

}  // namespace

CFontDialog::CFontDialog(const LOGFONTW* initial, DWORD flags, CDC* printerDC, CWnd* parent)
    : parent_(parent) {
    (void)printerDC;
    // Without an initial font, logFont_ keeps its zeroed fields.
    if (initial != nullptr) logFont_ = *initial;
    m_cf.Flags = flags;
    // Points at this object's own font, so an answer that writes through m_cf.lpLogFont changes
    // what GetCurrentFont returns.
    m_cf.lpLogFont = &logFont_;
}

int CFontDialog::DoModal() {
    // Copied under the lock, called after it is released, so the answer may install another one.
    Answer answer;
    {
        std::lock_guard lock(answerMutex);
        answer = dialogAnswer;
    }
    if (answer) return answer(*this);

    QWidget* parent = nullptr;
    if (auto* frame = dynamic_cast<CFrameWnd*>(parent_)) parent = frame->Widget();
    CFont initial;
    initial.CreateFontIndirectW(&logFont_);
    QFontDialog dialog(initial.ToQFont(), parent);
    QFontDialog::FontDialogOptions options;
    // The flags are read here rather than in the constructor, so changes a caller makes to
    // m_cf.Flags before DoModal count.
    if (m_cf.Flags & CF_FIXEDPITCHONLY) options |= QFontDialog::MonospacedFonts;
    if (m_cf.Flags & CF_SCREENFONTS)
        options |= QFontDialog::ScalableFonts | QFontDialog::NonScalableFonts;
    dialog.setOptions(options);
    // Cancelling returns before logFont_ is written, so the starting font survives.
    if (dialog.exec() != QDialog::Accepted) return IDCANCEL;
    logFont_ = CFont::FromQFont(dialog.selectedFont());
    return IDOK;
}

void CFontDialog::SetAnswerForTest(Answer answer) {
    std::lock_guard lock(answerMutex);
    dialogAnswer = std::move(answer);
}
