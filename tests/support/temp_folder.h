#pragma once
// A folder of a test's own under the system's temporary folder, removed with
// the object (also when a test took away its permissions). A folder that
// cannot be made throws, so that no test writes to a folder it did not get.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kovra_test {

class TempFolder {
public:
    // prefix names the folder ("kovra-<prefix>-XXXXXX"), so a folder left by
    // a crashed test says whose it is.
    explicit TempFolder(const std::string& prefix = "test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("kovra-" + prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a folder like " + pattern);
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path File(const std::string& name) const { return path_ / name; }

    // Writes text to a file of the folder and returns its full name.
    std::string Write(const std::string& name, const std::string& text) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

private:
    std::filesystem::path path_;
};

}  // namespace kovra_test
