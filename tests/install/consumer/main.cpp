// Compiles against the installed headers and links the installed driver.
#include <cwchar>

#include "kovra/driver/exports.h"

int main() {
    int mapping[6] = {1, 1, 1, 1, 1, 1};
    GetAxisPointMapping(mapping);
    // Before a start the mapping is all zeros; the version is fixed text.
    for (int v : mapping) {
        if (v != 0) return 1;
    }
    return std::wcsstr(driver_get_version(), L"1.14") != nullptr ? 0 : 2;
}
