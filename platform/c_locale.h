#pragma once
// The "C" locale object that the platform's number reading and writing use,
// whatever locale the process runs in. Private to the platform library.

#include <locale.h>

namespace platform::detail {

// Made once; null only when the system could not make it (no memory), in
// which case callers fall back to the process locale.
locale_t CLocale();

}  // namespace platform::detail
