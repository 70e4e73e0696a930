// The terminal window's stored font and placement: the input's first line
// is the "Font" value of "CTerminal History", the rest the placement of the
// window "Terminal Window". Both are read as a terminal that opens its
// window reads them, the font is made and measured, and what is stored back
// from them must read back the same.

#include <stdlib.h>

#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kovra/host/regeditor.h"
#include "kovra/terminal/terminal.h"
#include "platform/format.h"
#include "platform/widgets/gdi.h"

namespace {

constexpr const wchar_t* kHistorySection = L"CTerminal History";
constexpr const wchar_t* kWindowName = L"Terminal Window";

bool SameFont(const LOGFONTW& a, const LOGFONTW& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void Measure(const LOGFONTW& logFont) {
    CFont font;
    KOVRA_FUZZ_CHECK(font.CreateFontIndirectW(&logFont));
    CDC dc;
    CFont* previous = dc.SelectObject(&font);
    TEXTMETRICW metrics{};
    dc.GetTextMetrics(&metrics);
    dc.SelectObject(previous);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The store's files are this run's own.
    setenv("KOVRA_REGISTRY_MACHINE", (kovra_fuzz::Folder() / "machine.ini").c_str(), 1);
    setenv("KOVRA_REGISTRY_USER", (kovra_fuzz::Folder() / "user.ini").c_str(), 1);
    static QApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [fontLine, rest] = kovra_fuzz::SplitFirstLine(kovra_fuzz::Bytes(data, size));
    const std::wstring fontText = Utf8ToWide(std::string(fontLine));
    const std::wstring placementText = Utf8ToWide(std::string(rest));
    WriteRegString(kHistorySection, L"Font", fontText.c_str(), false);
    WriteRegString(kHistorySection, kWindowName, placementText.c_str(), false);

    // A terminal is large (its buffers), and each input gets a fresh one.
    auto terminal = std::make_unique<CTerminal>();
    terminal->StoreFont(false);
    Measure(terminal->font);
    const LOGFONTW font = terminal->font;
    const COLORREF colour = terminal->textColour;
    terminal->StoreFont(true);
    terminal->StoreFont(false);
    KOVRA_FUZZ_CHECK(SameFont(terminal->font, font));
    KOVRA_FUZZ_CHECK(terminal->textColour == colour);

    const RECT rect = terminal->LoadPlacement(kWindowName);
    wchar_t text[64];
    FormatWide(text, 64, L"%d %d %d %d", rect.left, rect.top, rect.right, rect.bottom);
    WriteRegString(kHistorySection, kWindowName, text, false);
    KOVRA_FUZZ_CHECK(SameRect(terminal->LoadPlacement(kWindowName), rect));
    return 0;
}
