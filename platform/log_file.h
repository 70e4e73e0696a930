#pragma once
// An append-only file for a log that must keep every line when its process
// dies: every Write is one write(2), so its bytes are in the system's page
// cache when it returns, and the kernel keeps them however the process ends
// (a crash, SIGKILL).
//
// Several processes may write one file at once (two hosts beside one
// program share its debug log): the file is opened for appending, so each
// write lands whole at the end, and nothing is reserved ahead of the text,
// mapped or cut behind another writer's back. A file that ends in zero bytes
// (left by a writer that reserved space ahead of its text and then crashed)
// is cut to its last byte that is not zero when it is opened for appending;
// a log line never ends in a zero byte.
//
// Not thread-safe: the caller serialises its calls.

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/types.h"

namespace platform {

class PLATFORM_API LogFile {
public:
    // Opens name (UTF-8 on the system side), creating it: truncated, or, with
    // append, positioned after the text it holds. Null on failure with errno
    // set (a folder: EISDIR).
    static std::unique_ptr<LogFile> Open(const wchar_t* name, bool append);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Appends size bytes; false when the file system refused them (the text
    // written before stays). Inline, so that the call returns straight to
    // its caller: after a system call the processor has lost its record of
    // the calls it is in, and each return through one more frame costs a
    // misprediction.
    bool Write(const char* bytes, std::size_t size) {
        if (fd_ < 0) return false;
        if (size == 0) return true;
        const ssize_t n = ::write(fd_, bytes, size);
        if (n == static_cast<ssize_t>(size)) {
            length_ += size;
            return true;
        }
        return WriteRest(bytes, size, n);
    }
    // Closes the file; later writes fail.
    void Close();
    // Bytes of text in the file when it was opened, and since then by this
    // writer.
    std::uint64_t Length() const { return length_; }

private:
    LogFile(int fd, std::uint64_t length);
    // After a first write that wrote `written` bytes of size (or failed with
    // -1): the rest, again after an interruption.
    bool WriteRest(const char* bytes, std::size_t size, ssize_t written);

    int fd_;
    std::uint64_t length_;
};

// The text of a log file, without zero bytes at its end (see above). Empty
// when the file cannot be read.
PLATFORM_API std::string ReadLogText(const wchar_t* name);

}  // namespace platform
