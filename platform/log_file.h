#pragma once
// An append-only file for a log that must keep every line when its process
// dies, at the cost of a copy in memory per line.
//
// A line goes into a ring in memory shared with a small keeper process
// (kovra-logkeeper, started beside the file), which appends the ring's text
// to the file, a write for as many lines as came meanwhile, within about a
// millisecond. It alone writes, and when this process dies (a crash,
// SIGKILL) it writes what is left and exits, so a line whose Write has
// returned reaches the file exactly once however the process ends. A keeper
// that dies first leaves the ring to this writer, which writes it out and
// then writes through.
//
// Several processes may write one file at once (two hosts beside one
// program share its debug log): the file is opened for appending and each
// write is whole lines, so the lines of each land whole and in order, and
// nothing is reserved ahead of the text, mapped or cut behind another
// writer's back. Without a keeper (none beside the library, or a file that
// is not a regular one: a device, a pipe) or when opened write-through,
// every Write is one write(2). A file that ends in zero bytes (left by a
// writer that reserved space ahead of its text and then crashed) is cut to
// its last byte that is not zero when it is opened for appending; a log line
// never ends in a zero byte.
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
    // append, positioned after the text it holds. Write-through: no keeper,
    // a write(2) per Write. Null on failure with errno set (a folder:
    // EISDIR).
    static std::unique_ptr<LogFile> Open(const wchar_t* name, bool append,
                                         bool writeThrough = false);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Appends size bytes; false when the file system refused them (the text
    // written before stays). Through the keeper, true once they are in the
    // ring: one the file system refuses later is not in the file, as when it
    // refuses a write.
    bool Write(const char* bytes, std::size_t size);
    // Writes what the ring holds and closes the file; later writes fail.
    void Close();
    // Whether the lines go through the keeper's ring.
    bool Kept() const;
    // Bytes of text in the file when it was opened, and since then by this
    // writer.
    std::uint64_t Length() const { return length_; }

private:
    class Ring;
    friend std::string ReadLogText(const wchar_t* name);

    LogFile(int fd, std::uint64_t length);
    bool WriteThrough(const char* bytes, std::size_t size);

    int fd_;
    std::uint64_t length_;
    Ring* ring_ = nullptr;
};

// The text of a log file, without zero bytes at its end (see above), with
// every line this process has written to it. Empty when the file cannot be
// read.
PLATFORM_API std::string ReadLogText(const wchar_t* name);

}  // namespace platform
