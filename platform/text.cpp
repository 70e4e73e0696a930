// Wide text compared ignoring case.

#include "platform/text.h"

#include <QChar>

namespace platform {

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
    // Simple case folding maps one character to one, so texts of different
    // lengths never match. One wchar_t is one character here (32 bits).
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (QChar::toCaseFolded(static_cast<char32_t>(a[i])) !=
            QChar::toCaseFolded(static_cast<char32_t>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace platform
