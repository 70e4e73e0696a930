// The log's file, written through a shared mapping.

#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
    const int flags = O_CREAT | O_CLOEXEC | (append ? 0 : O_TRUNC);
    const std::string path = WideToUtf8(name);
    bool direct = false;
    int fd = ::open(path.c_str(), O_RDWR | flags, 0666);
    if (fd < 0 && errno == EACCES) {
        // A file we may write but not read cannot be mapped; it is still a log.
        fd = ::open(path.c_str(), O_WRONLY | flags, 0666);
        direct = true;
    }
    if (fd < 0) return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    // A device or a pipe (/dev/null, a terminal) is written as a stream.
    const bool regular = S_ISREG(status.st_mode);
    std::uint64_t length = 0;
    if (append && regular && !direct) {
        const auto size = static_cast<std::uint64_t>(status.st_size);
        length = TextLength(fd, size);
        // What a crash left beyond the text goes before anything is added.
        if (length < size && ::ftruncate(fd, static_cast<off_t>(length)) != 0) {
            length = size;
        }
    } else if (append && regular) {
        length = static_cast<std::uint64_t>(status.st_size);
    }
    auto file = std::unique_ptr<LogFile>(new LogFile(fd, length));
    file->regular_ = regular;
    file->direct_ = direct || !regular;
    return file;
}

LogFile::LogFile(int fd, std::uint64_t length) : fd_(fd), length_(length) {}

LogFile::~LogFile() {
    Close();
}

bool LogFile::MapPiece() {
    mappedAt_ = length_ & ~(kPiece - 1);
    // Reserved first, so that no store into the mapping can meet a full disk.
    if (::posix_fallocate(fd_, static_cast<off_t>(mappedAt_), static_cast<off_t>(kPiece)) != 0) {
        return false;
    }
    void* mapping = ::mmap(nullptr, kPiece, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                           static_cast<off_t>(mappedAt_));
    if (mapping == MAP_FAILED) return false;
    mapping_ = static_cast<char*>(mapping);
    // Every page made writable now rather than by a fault at its first line,
    // which the caller would take under its lock; a kernel without this
    // advice faults them in as they fill.
    (void)::madvise(mapping_, kPiece, MADV_POPULATE_WRITE);
    return true;
}

void LogFile::Unmap() {
    if (mapping_ != nullptr) ::munmap(mapping_, kPiece);
    mapping_ = nullptr;
}

bool LogFile::WriteDirect(const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = regular_ ? ::pwrite(fd_, bytes, size, static_cast<off_t>(length_))
                                   : ::write(fd_, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        length_ += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool LogFile::Write(const char* bytes, std::size_t size) {
    if (fd_ < 0) return false;
    while (size > 0) {
        if (direct_) return WriteDirect(bytes, size);
        if (mapping_ == nullptr || length_ >= mappedAt_ + kPiece) {
            Unmap();
            if (!MapPiece()) {
                // A piece that could not be reserved is not kept half-made.
                if (::ftruncate(fd_, static_cast<off_t>(length_)) != 0) return false;
                direct_ = true;
                continue;
            }
        }
        const auto room = static_cast<std::size_t>(mappedAt_ + kPiece - length_);
        const std::size_t n = std::min(size, room);
        std::memcpy(mapping_ + (length_ - mappedAt_), bytes, n);
        length_ += n;
        bytes += n;
        size -= n;
    }
    return true;
}

void LogFile::Close() {
    if (fd_ < 0) return;
    Unmap();
    // Nothing useful is left to do when the cut fails: the text is whole
    // and the next open for appending cuts the zeros.
    if (regular_) (void)::ftruncate(fd_, static_cast<off_t>(length_));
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
