#pragma once
// The catch-all of the stand-in libraries' exports: the driver and the host
// call them from C, where an exception would end the process. What the
// guard catches is unexpected (an allocation failure); it says so on stderr,
// naming the library, and the export answers with its failure result.

#include <cstdio>

namespace outside {

// Runs body and returns its result, or failure when it throws; complaint is
// the stderr line without its newline.
template <typename Result, typename Body>
Result Guarded(const char* complaint, Result failure, Body body) {
    try {
        return body();
    } catch (...) {
        std::fprintf(stderr, "%s\n", complaint);
        return failure;
    }
}

}  // namespace outside
