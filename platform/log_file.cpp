// The log's file: one write(2) per line, appended.

#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/format.h"

namespace platform {

namespace {

// The length of the text in a file of the given size: up to its last byte
// that is not zero. Read backwards a block at a time.
std::uint64_t TextLength(int fd, std::uint64_t size) {
    constexpr std::uint64_t kBlock = 64 * 1024;
    char block[kBlock];
    std::uint64_t end = size;
    while (end > 0) {
        const std::uint64_t start = end > kBlock ? end - kBlock : 0;
        const auto wanted = static_cast<std::size_t>(end - start);
        const ssize_t got = ::pread(fd, block, wanted, static_cast<off_t>(start));
        if (got != static_cast<ssize_t>(wanted)) return size;  // unreadable: keep it all
        for (std::size_t i = wanted; i > 0; --i) {
            if (block[i - 1] != '\0') return start + i;
        }
        end = start;
    }
    return 0;
}

}  // namespace

std::unique_ptr<LogFile> LogFile::Open(const wchar_t* name, bool append) {
    if (name == nullptr || *name == L'\0') {
        errno = EINVAL;
        return nullptr;
    }
    // Close on exec: a program the host starts does not inherit the log.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (append ? 0 : O_TRUNC);
    const std::string path = WideToUtf8(name);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    std::uint64_t length = 0;
    if (append && S_ISREG(status.st_mode)) {
        const auto size = static_cast<std::uint64_t>(status.st_size);
        length = size;
        // Zeros a crash left beyond the text go before anything is added.
        // Only a file that ends in zeros is cut, so another writer's lines
        // are never lost; a file we may not read is left as it is.
        const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (reader >= 0) {
            const std::uint64_t text = TextLength(reader, size);
            ::close(reader);
            if (text < size && ::ftruncate(fd, static_cast<off_t>(text)) == 0) length = text;
        }
    }
    return std::unique_ptr<LogFile>(new LogFile(fd, length));
}

LogFile::LogFile(int fd, std::uint64_t length) : fd_(fd), length_(length) {}

LogFile::~LogFile() {
    Close();
}

bool LogFile::WriteRest(const char* bytes, std::size_t size, ssize_t written) {
    for (ssize_t n = written;; n = ::write(fd_, bytes, size)) {
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        length_ += static_cast<std::uint64_t>(n);
        if (size == 0) return true;
    }
}

void LogFile::Close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

std::string ReadLogText(const wchar_t* name) {
    std::string text;
    if (name == nullptr) return text;
    const int fd = ::open(WideToUtf8(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char block[64 * 1024];
    for (ssize_t n = 0; (n = ::read(fd, block, sizeof block)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::size_t end = text.find_last_not_of('\0');
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

}  // namespace platform
