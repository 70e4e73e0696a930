// Numbers read from text in the "C" locale, whatever the process locale.

#include "platform/numbers.h"

#include <stdlib.h>

#include <cwchar>

#include "platform/c_locale.h"

namespace platform {

namespace detail {

// Made once, on the first call, with concurrent first callers waiting for it, and never freed. If
// newlocale fails, the null is kept for good and each reader below falls back to the function that
// follows the process locale.
locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace detail

double ReadDouble(const char* text, char** end) {
    const locale_t c = detail::CLocale();
    return c != nullptr ? strtod_l(text, end, c) : std::strtod(text, end);
}

double ReadDouble(const wchar_t* text, wchar_t** end) {
    const locale_t c = detail::CLocale();
    return c != nullptr ? wcstod_l(text, end, c) : std::wcstod(text, end);
}

float ReadFloat(const char* text, char** end) {
    const locale_t c = detail::CLocale();
    return c != nullptr ? strtof_l(text, end, c) : std::strtof(text, end);
}

float ReadFloat(const wchar_t* text, wchar_t** end) {
    const locale_t c = detail::CLocale();
    return c != nullptr ? wcstof_l(text, end, c) : std::wcstof(text, end);
}

// Base 16 or 0 reads "0x1f" as 31; base 10 reads 0 and leaves end at the "x".
long long ReadInteger(const wchar_t* text, wchar_t** end, int base) {
    const locale_t c = detail::CLocale();
    return c != nullptr ? wcstoll_l(text, end, base, c) : std::wcstoll(text, end, base);
}

// A minus sign is accepted and wraps: "-1" gives the type's maximum without ERANGE.
unsigned long long ReadUnsigned(const wchar_t* text, wchar_t** end, int base) {
    const locale_t c = detail::CLocale();
    return c != nullptr ? wcstoull_l(text, end, base, c) : std::wcstoull(text, end, base);
}

bool ReadWholeDouble(const std::string& token, double& value) {
    // strtod would skip white space in front; a token has none.
    if (token.empty() || token[0] == ' ' || (token[0] >= '\t' && token[0] <= '\r')) return false;
    char* end = nullptr;
    const double parsed = ReadDouble(token.c_str(), &end);
    // Measured against size(), so an embedded null character fails too, as does "1.5x", where end
    // stops at 3 of 4. On failure value stays untouched.
    if (end != token.c_str() + token.size()) return false;
    value = parsed;
    return true;
}

}  // namespace platform
