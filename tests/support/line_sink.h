#pragma once
// A program's standard output, caught line by line and read from another
// thread: the tests and the benchmarks that run a program (kovra-ippd) in
// their own process hand it an std::ostream over this buffer.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

namespace kovra_test {

class LineSink : public std::streambuf {
public:
    // The next line not yet taken, without its "\n"; nothing when none
    // comes within timeout.
    std::optional<std::string> WaitLine(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, timeout, [&] { return !lines_.empty(); })) return std::nullopt;
        std::string line = lines_.front();
        lines_.erase(lines_.begin());
        return line;
    }

    // Every line written so far, taken or not.
    std::vector<std::string> All() {
        std::lock_guard lock(mutex_);
        return written_;
    }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return c;
        std::lock_guard lock(mutex_);
        if (c == '\n') {
            lines_.push_back(partial_);
            written_.push_back(partial_);
            partial_.clear();
            ready_.notify_all();
        } else {
            partial_.push_back(static_cast<char>(c));
        }
        return c;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::string partial_;
    std::vector<std::string> lines_;
    std::vector<std::string> written_;
};

}  // namespace kovra_test
