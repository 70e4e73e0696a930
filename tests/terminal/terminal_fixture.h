#pragma once
// Shared pieces of the terminal tests: a temporary folder that holds the
// "executable", the log files and the registry store of one test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "outside/regeditor/regeditor_control.h"
#include "platform/module.h"

namespace terminal_test {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes after the header line (which ends in the first "\r\n").
inline std::string AfterHeader(const std::string& bytes) {
    const auto end = bytes.find("\r\n");
    return end == std::string::npos ? std::string() : bytes.substr(end + 2);
}

// Each test gets a fresh folder: the executable's folder is <tmp>/bin and the
// registry store lives in <tmp>/registry, so nothing outside is touched.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root_ =
            fs::temp_directory_path() / ("kovra_terminal_" + std::to_string(::getpid()) + "_" +
                                         std::to_string(stamp) + "_" + std::to_string(counter++));
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "registry");
        ::setenv("KOVRA_REGISTRY_MACHINE", (root_ / "registry" / "machine.ini").c_str(), 1);
        ::setenv("KOVRA_REGISTRY_USER", (root_ / "registry" / "user.ini").c_str(), 1);
        RegReloadForTest();
        platform::SetExecutablePathForTest((root_ / "bin" / "qmxhost").wstring());
    }

    void TearDown() override {
        RegFlush();
        platform::SetExecutablePathForTest(L"");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path Root() const { return root_; }
    fs::path ExeFolder() const { return root_ / "bin"; }

private:
    fs::path root_;
};

}  // namespace terminal_test
