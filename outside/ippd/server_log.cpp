/*
 * Sends log text to a stream and, once OpenFile has succeeded, to a file descriptor that the
 * object owns and closes. Info and Error differ only in the quiet check; both end in Write.
 */
#include "outside/ippd/server_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace ippd {
namespace {

constexpr const char* kPrefix = "kovra-ippd: ";

// 2027-01-01T17:43:09.123Z: the time of a line in the file, UTC.
std::string Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // strftime has no field for fractions of a second, so the milliseconds are appended at n, the
    // length it returned.
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
    return text;
}

}  // namespace

ServerLog::~ServerLog() {
    if (fd_ >= 0) ::close(fd_);
}

bool ServerLog::OpenFile(const std::string& file, std::string& why) {
    // The new file is opened before the old one is closed, so a failed call leaves the current log
    // in use.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return true;
}

void ServerLog::Info(std::string_view text) {
    if (!quiet_) Write(text);
}

void ServerLog::Error(std::string_view text) {
    Write(text);
}

void ServerLog::Write(std::string_view text) {
    err_ << kPrefix << text << std::endl;
    if (fd_ < 0) return;
    std::string line = Timestamp();
    line.push_back(' ');
    line.append(text);
    line.push_back('\n');
    // One write a line, appended: lines of a rotated or shared file stay whole.
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        // A file that cannot be written costs the rest of this line; the stream already has the
        // text, and the caller is not told.
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace ippd
