#pragma once
// Wide text compared as Windows compares names: ignoring case.

#include <string_view>

#include "platform/types.h"

namespace platform {

// True when a and b are the same text but for case: each character is
// compared in its Unicode case-folded form ("É" equals "é", "Straße" does not
// equal "STRASSE"), the same under every process locale. Thread-safe.
PLATFORM_API bool EqualNoCase(std::wstring_view a, std::wstring_view b);

}  // namespace platform
