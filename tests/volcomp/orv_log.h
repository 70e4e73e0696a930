#pragma once
// The debug log of one ORV test, read back as lines, and the message boxes
// the host received.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kovra/terminal/terminal.h"
#include "outside/qmxhost/journal.h"

namespace orv_test {

// Opens the debug log in a file of its own for the life of the object (each
// open and close of the log takes 400 ms, so a test opens it once).
class LogCapture {
public:
    explicit LogCapture(std::filesystem::path file) : file_(std::move(file)) {
        opened_ = debug.OpenLogFile(file_.wstring().c_str(), nullptr, nullptr) != 0;
    }
    ~LogCapture() {
        if (!closed_) debug.CloseLogFile();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Opened() const { return opened_; }

    // Closes the log and returns its lines after the header, without "\r\n".
    std::vector<std::string> CloseAndRead() {
        if (!closed_) debug.CloseLogFile();
        closed_ = true;
        std::ifstream in(file_, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < bytes.size()) {
            std::size_t end = bytes.find("\r\n", start);
            if (end == std::string::npos) end = bytes.size();
            lines.push_back(bytes.substr(start, end - start));
            start = end + 2;
        }
        if (!lines.empty()) lines.erase(lines.begin());  // the time header
        return lines;
    }

private:
    std::filesystem::path file_;
    bool opened_ = false;
    bool closed_ = false;
};

// The index of the first line that begins with prefix, or -1.
inline int FindLine(const std::vector<std::string>& lines, const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
}

inline std::vector<qmxhost::JournalEvent> MessageBoxes() {
    return qmxhost::HostJournalOf(qmxhost::EventKind::kMessageBox);
}

}  // namespace orv_test
