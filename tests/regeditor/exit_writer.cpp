// Helper of the registry tests: writes <count> keys to a machine and a
// per-user section and returns from main without flushing, as a host that
// closes normally does.

#include <cstdlib>
#include <string>

#include "kovra/host/regeditor.h"

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 0;
    for (int i = 0; i < count; ++i) {
        const std::wstring key = L"Key" + std::to_wstring(i);
        if (!WriteRegString(L"KOVRA", key.c_str(), std::to_wstring(i).c_str(), false)) return 2;
        if (!WriteRegString(L"USER_KOVRA", key.c_str(), L"user", false)) return 3;
    }
    return 0;
}
