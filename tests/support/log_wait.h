#pragma once
// Reading a log that a keeper finishes: the lines of a writer that died are
// appended by its keeper a moment after the death.

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kovra_test {

// The bytes of a file once it holds at least `size` of them, or after ten
// seconds what it holds then.
inline std::string BytesOnceTheFileHolds(const std::filesystem::path& path, std::size_t size) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::error_code error;
        const auto held = std::filesystem::file_size(path, error);
        if ((!error && held >= size) || std::chrono::steady_clock::now() > deadline) break;
        ::usleep(5 * 1000);
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kovra_test
