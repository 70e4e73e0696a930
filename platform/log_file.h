#pragma once
// An append-only file for a log that must keep every line when its process
// dies, at the cost of a memory copy per line rather than a system call.
//
// The text is copied into a shared mapping of the file: the bytes are in the
// system's page cache as soon as Write returns, and the kernel keeps and
// writes back those pages however the process ends (a crash, SIGKILL), just
// as it does for data handed to write(2). The file grows ahead of the text
// by whole pieces whose disk space is reserved before they are mapped, so a
// full disk shows as a failed Write, never as a fault in mapped memory.
//
// While the file is open it holds zero bytes between the end of the text and
// the end of the reserved piece. Close cuts the file to the text; a file that
// a crash left uncut is cut when it is next opened for appending, at its last
// byte that is not zero (a log line never ends in a zero byte). Where the file
// system cannot reserve or map space, and for a device, a pipe or a file that
// may not be read, writes go out with write(2) instead, one per call, with
// the same guarantee.
//
// Not thread-safe: the caller serialises its calls.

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
    // written before stays).
    bool Write(const char* bytes, std::size_t size);
    // Cuts the file to its text and closes it; later writes fail.
    void Close();
    // Bytes of text in the file.
    std::uint64_t Length() const { return length_; }

    // The piece the file grows by: a whole number of pages.
    static constexpr std::uint64_t kPiece = std::uint64_t{1} << 20;

private:
    LogFile(int fd, std::uint64_t length);
    // Maps the piece that holds the end of the text; false (and writes by
    // write(2) from then on) when it cannot be reserved or mapped.
    bool MapPiece();
    void Unmap();
    bool WriteDirect(const char* bytes, std::size_t size);

    int fd_;
    std::uint64_t length_;
    char* mapping_ = nullptr;  // kPiece bytes of the file from mappedAt_
    std::uint64_t mappedAt_ = 0;
    bool direct_ = false;  // write(2) instead of the mapping
    bool regular_ = true;  // a file, not a device or pipe
};

// The text of a log file that may still be open: its bytes up to the last
// one that is not zero, as a program following the log reads it. Empty when
// the file cannot be read.
PLATFORM_API std::string ReadLogText(const wchar_t* name);

}  // namespace platform
