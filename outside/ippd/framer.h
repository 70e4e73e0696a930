#pragma once
// Line framing of the byte stream from a client. TCP splits and merges lines
// at will, so bytes are buffered until a line end. The buffer never holds
// more than one line of the longest allowed length.

#include <cstddef>
#include <string>
#include <string_view>

namespace ippd {

// The longest line, CR LF included, in either direction.
inline constexpr std::size_t kMaxLineLength = 65536;

struct FramedLine {
    // The bytes before the line end. For a line over the limit only its first
    // kKeptOfLongLine bytes, enough to read its tag and method name.
    std::string text;
    bool tooLong = false;
    // A byte outside 32..126, a CR not followed by LF, or a line ended by a
    // lone LF (which still ends it, so the reader resynchronises).
    bool illegalByte = false;
};

class LineFramer {
public:
    static constexpr std::size_t kKeptOfLongLine = 64;

    // Feeds bytes; calls sink(const FramedLine&) for each line they complete.
    template <typename Sink>
    void Feed(std::string_view bytes, Sink&& sink) {
        while (!bytes.empty()) {
            if (const std::size_t used = Scan(bytes); used != 0) {
                bytes.remove_prefix(used);
                continue;
            }
            sink(static_cast<const FramedLine&>(line_));
            Reset();
            bytes.remove_prefix(1);  // the LF
        }
    }

    // Bytes of an unfinished line held now (at most kMaxLineLength).
    std::size_t Buffered() const { return line_.text.size(); }
    void Clear() { Reset(); }

private:
    // Takes bytes up to the next LF; returns how many, or 0 when bytes starts
    // with the LF that ends the line.
    std::size_t Scan(std::string_view bytes);
    void Reset();

    FramedLine line_;
    std::size_t length_ = 0;  // bytes of the line so far, kept or not
    bool pendingCr_ = false;  // the last byte was a CR
};

}  // namespace ippd
