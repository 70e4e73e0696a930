#include "kovra/driver/guard.h"

#include "kovra/driver/driver_state.h"
#include "kovra/terminal/terminal.h"

void LogEscapedException(const wchar_t* entry, const char* what) noexcept {
    try {
        debug.Print(L"CMM=%s %s stopped by an exception: %hs\n", CmmName(), entry,
                    what != nullptr ? what : "not a standard exception");
    } catch (...) {
        // The log itself failed (out of memory, most likely): the host's
        // process matters more than the line.
    }
}
