/*
 * Words what lay where a reader stopped: the next text word, a surplus of bytes or a shortfall,
 * with one shared phrase for nothing left.
 */
#include "kovra/volcomp/read_stop.h"

#include <cctype>

namespace {

constexpr const char* kEndOfFile = "the end of the file";
// Enough of a word to recognise it by.
constexpr std::size_t kLongestWord = 24;

bool IsSpace(char c) {
    // A plain char may be negative, for which isspace is undefined.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::uint64_t BytesLeftIn(std::FILE* file) {
    std::uint64_t left = 0;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) left += got;
    // fread also returns 0 on an error, so a failed read ends the count too.
    return left;
}

std::string ReadStopWord(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i == text.size()) return kEndOfFile;
    std::string word;
    // The limit is tested before appending, so a four-character escape can take the word from 23
    // to 27.
    while (i < text.size() && !IsSpace(text[i]) && word.size() < kLongestWord) {
        const auto c = static_cast<unsigned char>(text[i++]);
        // Bytes that would not print are shown by their value.
        if (c < 0x20 || c >= 0x7f) {
            static constexpr char kHex[] = "0123456789abcdef";
            word += "\\x";
            word += kHex[c >> 4];
            word += kHex[c & 0x0f];
        } else {
            word += static_cast<char>(c);
        }
    }
    // Non-space text left here means the limit ended the loop; exactly 24 plain characters get no
    // dots.
    if (i < text.size() && !IsSpace(text[i])) word += "...";
    return "\"" + word + "\"";
}

std::string ReadStopBytes(std::uint64_t left) {
    if (left == 0) return kEndOfFile;
    return std::to_string(left) + (left == 1 ? " more byte" : " more bytes");
}

std::string ReadStopPart(std::uint64_t got) {
    if (got == 0) return kEndOfFile;
    return "only " + std::to_string(got) + (got == 1 ? " byte of it" : " bytes of it");
}
