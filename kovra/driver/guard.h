#pragma once
// The catch-all at the door to the host. The host calls the exports (and the
// timer) from C, where an exception would end its process. Nothing in the
// driver throws to report a failure, so whatever arrives here is unexpected
// (an allocation failure, a host call-back that throws): it is logged, and
// the export answers as its failure case does.

#include <exception>
#include <utility>

// Logs "CMM=%s <entry> stopped by an exception: <what>"; what may be null
// (not a std::exception). Never throws.
void LogEscapedException(const wchar_t* entry, const char* what) noexcept;

// Runs body and returns its result, or failure when it throws.
template <typename Result, typename Body>
Result RunGuarded(const wchar_t* entry, Result failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& e) {
        LogEscapedException(entry, e.what());
    } catch (...) {
        LogEscapedException(entry, nullptr);
    }
    return failure;
}

// Runs body, which returns nothing.
template <typename Body>
void RunGuarded(const wchar_t* entry, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& e) {
        LogEscapedException(entry, e.what());
    } catch (...) {
        LogEscapedException(entry, nullptr);
    }
}
