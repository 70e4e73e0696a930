#pragma once
// Bytes the process holds from the allocator, every thread's arena included:
// counted by the allocator itself, not read from the process's size.

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KOVRA_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KOVRA_SANITIZED_ALLOCATOR 1
#endif
#endif
#ifdef KOVRA_SANITIZED_ALLOCATOR
// The sanitizers' allocator counts what the program holds; GCC ships no
// header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kovra_test {

inline long long AllocatedBytes() {
#ifdef KOVRA_SANITIZED_ALLOCATOR
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

}  // namespace kovra_test
