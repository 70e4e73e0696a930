#include "outside/ippd/framer.h"

#include <cstring>

namespace ippd {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

bool Printable(unsigned char c) {
    return c >= 32 && c <= 126;
}

}  // namespace

std::size_t LineFramer::Scan(std::string_view bytes) {
    if (bytes.front() == kLf) {
        // A CR just before the LF belongs to the line end; without one the
        // line still ends here, but in error.
        if (pendingCr_) {
            if (!line_.tooLong) line_.text.pop_back();
        } else {
            line_.illegalByte = true;
        }
        if (length_ + (pendingCr_ ? 1 : 2) > kMaxLineLength) line_.tooLong = true;
        pendingCr_ = false;
        return 0;
    }
    const void* lf = std::memchr(bytes.data(), kLf, bytes.size());
    const std::size_t count =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data())
                      : bytes.size();
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // A CR followed by anything but the LF is a stray one.
        if (pendingCr_ || !Printable(c)) {
            if (pendingCr_ || c != kCr) line_.illegalByte = true;
        }
        pendingCr_ = c == kCr;
    }
    // Kept bytes: the whole line while it fits, else only its start. The CR
    // that may end the line counts towards the length, the LF does not yet.
    if (!line_.tooLong) {
        if (length_ + count + 1 > kMaxLineLength) {
            line_.tooLong = true;
            if (line_.text.size() > kKeptOfLongLine) line_.text.resize(kKeptOfLongLine);
            if (line_.text.size() < kKeptOfLongLine) {
                line_.text.append(bytes.data(),
                                  std::min(count, kKeptOfLongLine - line_.text.size()));
            }
        } else {
            line_.text.append(bytes.data(), count);
        }
    }
    length_ += count;
    return count;
}

void LineFramer::Reset() {
    line_.text.clear();
    line_.tooLong = false;
    line_.illegalByte = false;
    length_ = 0;
    pendingCr_ = false;
}

}  // namespace ippd
