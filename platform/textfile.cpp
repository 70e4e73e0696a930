// Text-mode files as the Windows C library writes them.

#include "platform/textfile.h"

#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <string>

#include "platform/format.h"

namespace platform {

std::FILE* OpenFile(const wchar_t* fileName, const wchar_t* mode) {
    if (fileName == nullptr || mode == nullptr || *fileName == L'\0') {
        errno = EINVAL;
        return nullptr;
    }
    // The Windows mode letters that have no meaning for a binary stream are
    // dropped; anything after a comma (",ccs=UTF-8") too, since the text
    // functions here always write UTF-8.
    std::string narrow;
    for (const wchar_t* p = mode; *p != L'\0' && *p != L','; ++p) {
        switch (*p) {
            case L'r':
            case L'w':
            case L'a':
                if (!narrow.empty()) {
                    errno = EINVAL;
                    return nullptr;
                }
                narrow.push_back(static_cast<char>(*p));
                break;
            case L'+':
            case L'x':
                if (narrow.empty()) {
                    errno = EINVAL;
                    return nullptr;
                }
                narrow.push_back(static_cast<char>(*p));
                break;
            case L't':
            case L'b':
            case L'c':
            case L'n':
            case L'N':
            case L'S':
            case L'R':
            case L'T':
            case L'D':
            case L' ':
                break;
            default:
                errno = EINVAL;
                return nullptr;
        }
    }
    if (narrow.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    // Close on exec: a program the host starts does not inherit the log.
    narrow.push_back('e');
    std::FILE* file = std::fopen(WideToUtf8(fileName).c_str(), narrow.c_str());
    // Linux opens a folder for reading; the platform we stand in for does
    // not, and every reader here expects a file it can read.
    struct stat status {};
    if (file != nullptr && fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

std::size_t EncodeText(const wchar_t* text, std::size_t count, char* out) {
    char* p = out;
    std::size_t i = 0;
    while (i < count) {
#if defined(__SSE2__)
        // Log text is nearly all ASCII between line feeds: eight characters
        // at a time while they are.
        if (count - i >= 8) {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 4));
            const __m128i lineFeed = _mm_set1_epi32('\n');
            const __m128i beyondAscii =
                _mm_and_si128(_mm_or_si128(first, second), _mm_set1_epi32(~0x7F));
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi32(first, lineFeed), _mm_cmpeq_epi32(second, lineFeed)),
                _mm_xor_si128(_mm_cmpeq_epi32(beyondAscii, _mm_setzero_si128()),
                              _mm_set1_epi32(-1)));
            if (_mm_movemask_epi8(special) == 0) {
                const __m128i halves = _mm_packs_epi32(first, second);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(halves, halves));
                p += 8;
                i += 8;
                continue;
            }
        }
#endif
        auto cp = static_cast<char32_t>(text[i++]);
        if (cp < 0x80) {
            if (cp == U'\n') *p++ = '\r';
            *p++ = static_cast<char>(cp);
            continue;
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        if (cp < 0x800) {
            *p++ = static_cast<char>(0xC0 | (cp >> 6));
        } else if (cp < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (cp >> 12));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        } else {
            *p++ = static_cast<char>(0xF0 | (cp >> 18));
            *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        }
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return static_cast<std::size_t>(p - out);
}

bool WriteText(std::FILE* file, const wchar_t* text, int count) {
    if (file == nullptr || (text == nullptr && count != 0)) return false;
    const std::size_t length = count < 0 ? std::wcslen(text) : static_cast<std::size_t>(count);
    // Encoded a piece at a time into a fixed buffer: nothing is allocated.
    constexpr std::size_t kPiece = 1024;
    char bytes[kPiece * kEncodedBytesPerCharacter];
    for (std::size_t done = 0; done < length;) {
        const std::size_t n = std::min(kPiece, length - done);
        const std::size_t size = EncodeText(text + done, n, bytes);
        if (std::fwrite(bytes, 1, size, file) != size) return false;
        done += n;
    }
    return true;
}

bool HasFolder(const std::wstring& name) {
    return name.find_first_of(L"/\\") != std::wstring::npos;
}

}  // namespace platform
