#pragma once
// Data files of the replacement compensation libraries for the tests: a
// folder of its own per test and a writer of the text format.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace wcompens_test {

class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kovra-wcompens-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Writes text to a file of the folder and returns its full name.
    std::string Write(const std::string& name, const std::string& text) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

private:
    std::filesystem::path path_;
};

// Two arms with different errors, so a test sees which one was loaded.
inline const char* kTwoArms =
    "WCOMPENS32 1\n"
    "ARM 1\n"
    "OFFSET 0.010 0.020 0.030\n"
    "ARM 2\n"
    "OFFSET -0.100 -0.200 -0.300\n";

}  // namespace wcompens_test
