// A compensation library without SetCompensMode, for the driver's tests: it
// counts the calls of its InitCompens, which the driver must never make when
// an entry point is missing.
#include <atomic>

namespace {
std::atomic<int> initCalls{0};
}

extern "C" {

__attribute__((visibility("default"))) int InitCompens(void*, const char*, int) {
    initCalls.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

__attribute__((visibility("default"))) int COMPENSA(int, double*, double*) {
    return 0;
}

// How often InitCompens ran in this process.
__attribute__((visibility("default"))) int WcompensTestInitCalls() {
    return initCalls.load(std::memory_order_relaxed);
}

}  // extern "C"
