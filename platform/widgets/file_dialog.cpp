// The system's open / save-file dialog over QFileDialog.

#include "platform/widgets/file_dialog.h"

#include <QFileDialog>
#include <QStringList>
#include <mutex>

#include "platform/widgets/font_dialog.h"
#include "platform/widgets/frame_window.h"

namespace {

// Guards dialogAnswer, which tests may replace while another thread opens a dialog.
std::mutex answerMutex;
CFileDialog::Answer dialogAnswer;

// "Logs|*.log;*.txt||" -> "Logs (*.log *.txt)": Qt reads the patterns from
// the description's last parentheses, so they are added unless the
// description already ends with them ("Text files (*.txt)|*.txt||").
QStringList QtFilters(const std::wstring& filter) {
    // The example above splits into "Logs", "*.log;*.txt", "" and "". The loop takes the first
    // pair and stops at the empty description that the closing bars leave.
    QStringList parts = QString::fromStdWString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString named = QStringLiteral("(") + patterns + QLatin1Char(')');
        // Trimming serves only the comparison; a description that already names its patterns is
        // passed on as written.
        filters << (parts[i].trimmed().endsWith(named) ? parts[i]
                                                       : parts[i] + QLatin1Char(' ') + named);
    }
    return filters;
}

}  // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, const wchar_t* defaultExtension,
                         const wchar_t* fileName, DWORD flags, const wchar_t* filter, CWnd* parent)
    : open_(openFileDialog),
      defaultExtension_(defaultExtension != nullptr ? defaultExtension : L""),
      fileName_(fileName != nullptr ? fileName : L""),
      flags_(flags),
      filter_(filter != nullptr ? filter : L""),
      parent_(parent) {}

int CFileDialog::DoModal() {
    // The answer is copied under the lock and called outside it, so an answer may itself call
    // SetAnswerForTest without deadlocking.
    Answer answer;
    {
        std::lock_guard lock(answerMutex);
        answer = dialogAnswer;
    }
    if (answer) {
        std::wstring path;
        const int result = answer(*this, path);
        // A cancelled dialog keeps the path it had before, whatever the answer wrote into its
        // argument.
        if (result == IDOK) path_ = path;
        return result;
    }

    QWidget* parent = nullptr;
    // Only a frame window can supply a Qt parent; with another kind of parent, or none, the dialog
    // opens without an owner.
    if (auto* frame = dynamic_cast<CFrameWnd*>(parent_)) parent = frame->Widget();
    QFileDialog dialog(parent);
    dialog.setAcceptMode(open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open_ ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QString suffix = QString::fromStdWString(defaultExtension_);
    // The extension may come as "log" or ".log"; both give the suffix "log".
    if (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
    if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
    const QStringList filters = QtFilters(filter_);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!fileName_.empty()) dialog.selectFile(QString::fromStdWString(fileName_));
    // Qt asks before overwriting by default, Windows only on request, so the question is switched
    // off unless the flag is set.
    if (!open_ && (flags_ & OFN_OVERWRITEPROMPT) == 0) {
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    // An accepted dialog without a file counts as cancelled, which also keeps first() away from an
    // empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
    path_ = dialog.selectedFiles().first().toStdWString();
    return IDOK;
}

void CFileDialog::SetAnswerForTest(Answer answer) {
    std::lock_guard lock(answerMutex);
    dialogAnswer = std::move(answer);
}
