#pragma once
// Helpers of the EPT tests: writers of "compens.dat" and "SyncValue.dat" from
// the values a test names, a current folder of the test's own (the sync file
// is always found there), and a capture of the debug log.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kovra/host/host.h"
#include "kovra/terminal/terminal.h"

namespace ept_test {

namespace fs = std::filesystem;

// One axis record. table holds the six components one after the other, as
// the file does; a test sets the entries it shows.
struct AxisRecord {
    double origin = 0.0;
    double parameters[3] = {};
    double negativeLimit = 1000.0;  // offset 32: the negative limit, sign reversed
    double start = 0.0;
    double squareness = 0.0;
    double step = 20.0;
    std::vector<double> table;

    double& At(int component, int point, int points) {
        return table[static_cast<std::size_t>(component * points + point)];
    }
};

struct CompensFile {
    explicit CompensFile(int pointsIn = 251) : points(pointsIn) {
        for (AxisRecord& a : axis) a.table.assign(static_cast<std::size_t>(6 * points), 0.0);
    }
    double& At(int axisIndex, int component, int point) {
        return axis[axisIndex].At(component, point, points);
    }
    std::vector<double> Values() const {
        std::vector<double> values;
        for (const AxisRecord& a : axis) {
            values.insert(values.end(),
                          {a.origin, a.parameters[0], a.parameters[1], a.parameters[2],
                           a.negativeLimit, a.start, a.squareness, a.step});
            values.insert(values.end(), a.table.begin(), a.table.end());
        }
        return values;
    }

    int points;
    AxisRecord axis[3];
};

// SyncValue.dat: 1506 doubles of which the first 251 are used, then SyncS2X
// and SyncX2C.
struct SyncFile {
    std::vector<double> values = std::vector<double>(1506, 0.0);
    double s2x = 1000.0;
    double x2c = 500.0;

    std::vector<double> Values() const {
        std::vector<double> all = values;
        all.push_back(s2x);
        all.push_back(x2c);
        return all;
    }
};

inline std::string LittleEndian(const std::vector<double>& values) {
    std::string bytes;
    bytes.reserve(values.size() * 8);
    for (double value : values) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    }
    return bytes;
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the file and returns its size; cut removes that many bytes from the
// end.
inline std::size_t Write(const fs::path& path, const std::vector<double>& values,
                         std::size_t cut = 0) {
    std::string bytes = LittleEndian(values);
    bytes.resize(bytes.size() - cut);
    WriteBytes(path, bytes);
    return bytes.size();
}

// A fresh temporary folder made the current one for the test, so that
// "compens.dat" and "SyncValue.dat" are found without a folder; the previous
// current folder comes back at the end.
class EptFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "kovra-ept-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::current_path(folder_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    const fs::path& Folder() const { return folder_; }

private:
    fs::path previous_;
    fs::path folder_;
};

// Output of the debug terminal between construction and Text(): the log is
// opened on a file of the folder and read back without its header line, with
// "\r\n" turned back into "\n".
class LogCapture {
public:
    explicit LogCapture(const fs::path& folder) : path_(folder / "ept-log.txt") {
        EXPECT_EQ(debug.OpenLogFile(path_.wstring().c_str(), nullptr, nullptr), 1);
    }
    ~LogCapture() {
        if (open_) debug.CloseLogFile();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() {
        if (open_) debug.CloseLogFile();
        open_ = false;
        std::string bytes = ReadBytes(path_);
        const auto header = bytes.find("\r\n");
        bytes = header == std::string::npos ? std::string() : bytes.substr(header + 2);
        std::string text;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
            text.push_back(bytes[i]);
        }
        return text;
    }

private:
    fs::path path_;
    bool open_ = true;
};

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

inline std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

}  // namespace ept_test
