#pragma once
// What the harnesses share: a check that ends the run when a reader breaks
// one of its promises (libFuzzer then keeps the input), the harness's own
// folder for the files a reader opens, and the splitting of one input into
// the files of a reader that reads two.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace kovra_fuzz {

[[noreturn]] inline void Fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
    std::abort();
}

// Not assert: the fuzz build defines NDEBUG, and a check must hold in every
// build.
#define KOVRA_FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::kovra_fuzz::Fail(#condition, __FILE__, __LINE__))

// A folder of this process's own under the temporary folder, made at the
// first call and removed when the process ends normally.
inline const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kovra-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("kovra-fuzz: cannot make a temporary folder");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// While it lives, the process runs in Folder(), for readers that open fixed
// names in the current folder; then it is back where it was, so that
// libFuzzer finds the inputs and writes the artifacts it was named.
class InFolder {
public:
    InFolder() : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(Folder());
    }
    ~InFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path previous_;
};

// Writes bytes to a file of Folder() and returns its full name.
inline std::string WriteFile(const std::string& name, std::string_view bytes) {
    const std::filesystem::path path = Folder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "kovra-fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
    return path.string();
}

inline void RemoveFile(const std::string& name) {
    std::error_code ignored;
    std::filesystem::remove(Folder() / name, ignored);
}

// The folder's names are ASCII, so widening byte by byte is exact.
inline std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input up to its first line end, and the rest after it.
inline std::pair<std::string_view, std::string_view> SplitFirstLine(std::string_view input) {
    const std::size_t end = input.find('\n');
    if (end == std::string_view::npos) return {input, {}};
    return {input.substr(0, end), input.substr(end + 1)};
}

// Doubles compared as stored: NaN equals NaN.
inline bool SameValue(double a, double b) {
    return a == b || (a != a && b != b);
}

}  // namespace kovra_fuzz
