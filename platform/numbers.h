#pragma once
// Numbers read from text, always with the decimal point.
//
// A Qt application sets the process locale from the environment at start,
// and the C library's strtod and wcstod follow it: under a locale that writes
// a decimal comma they read "0.5" as 0. The system's texts (settings, data
// files, scripts, tool input) always use the point, as the Windows C library
// reads them until a program changes its locale, so every number the tree
// reads from text goes through these. Writing needs nothing of its own:
// FormatWide (format.h) already writes numbers in the "C" locale.
//
// Each reads as its C library namesake does in the "C" locale: leading white
// space is skipped, then the longest prefix that forms a number is read
// (decimal or hexadecimal, "inf", "nan"; whole numbers in the given base,
// 0 meaning by prefix). end, when not null, receives the first character not
// read, or text itself when no number is there, and the result is then 0. A
// value out of range gives what the namesake gives (a floating value
// +-HUGE_VAL or the nearest tiny value, a whole number the type's limit) and
// sets errno to ERANGE. Thread-safe; the process locale is neither read nor
// changed.

#include <string>

#include "platform/types.h"

namespace platform {

PLATFORM_API double ReadDouble(const char* text, char** end = nullptr);
PLATFORM_API double ReadDouble(const wchar_t* text, wchar_t** end = nullptr);
PLATFORM_API float ReadFloat(const char* text, char** end = nullptr);
PLATFORM_API float ReadFloat(const wchar_t* text, wchar_t** end = nullptr);
PLATFORM_API long long ReadInteger(const wchar_t* text, wchar_t** end = nullptr, int base = 10);
PLATFORM_API unsigned long long ReadUnsigned(const wchar_t* text, wchar_t** end = nullptr,
                                             int base = 10);

// True when the whole token is one number, with no white space before or
// after it; value is then that number (which may be infinite or not a
// number: callers that need a finite one check).
PLATFORM_API bool ReadWholeDouble(const std::string& token, double& value);

}  // namespace platform
