#pragma once
// The system's open / save-file dialog over QFileDialog.

#include <functional>
#include <string>

#include "platform/types.h"
#include "platform/window.h"

// OPENFILENAME flags.
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

class PLATFORM_API CFileDialog {
public:
    // filter: "Description|pattern|...||" as the class library takes it.
    // defaultExtension is appended (with its dot) to a name typed without one.
    CFileDialog(BOOL openFileDialog, const wchar_t* defaultExtension = nullptr,
                const wchar_t* fileName = nullptr, DWORD flags = 0, const wchar_t* filter = nullptr,
                CWnd* parent = nullptr);

    // IDOK (1) when the user chose a file, IDCANCEL (2) otherwise.
    int DoModal();
    // The chosen file's full path.
    std::wstring GetPathName() const { return path_; }

    BOOL IsOpenDialog() const { return open_; }
    const std::wstring& DefaultExtension() const { return defaultExtension_; }
    const std::wstring& FileName() const { return fileName_; }
    DWORD Flags() const { return flags_; }
    const std::wstring& Filter() const { return filter_; }
    CWnd* Parent() const { return parent_; }

    // Test seam: answers every DoModal in place of the real dialog. It sees
    // the dialog and returns IDOK with a path, or IDCANCEL. Empty restores the
    // real dialog.
    using Answer = std::function<int(const CFileDialog& dialog, std::wstring& path)>;
    static void SetAnswerForTest(Answer answer);

private:
    BOOL open_;
    std::wstring defaultExtension_;
    std::wstring fileName_;
    DWORD flags_;
    std::wstring filter_;
    CWnd* parent_;
    std::wstring path_;
};
