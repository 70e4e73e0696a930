// Wide formatted output with the Windows meaning of each conversion.
//
// The format is parsed here, not by glibc, because glibc's wide printf reads
// %s and %c as narrow and %ld as 64 bits. Integers and the decimal and
// exponent forms of doubles are written with std::to_chars, which gives the
// C library's exact digits in the "C" locale without its cost; the two rarer
// forms (%a and %#g) are handed to snprintf in the "C" locale. That is where
// the Windows C library starts whatever the user's locale (Qt sets the
// process locale from the environment, which would turn "%lf" into "1,5"
// under a German locale).
//
// Padding is applied here, from the length the whole number would have, so
// a width or precision far beyond the buffer still gives the start of the
// full text: zeros asked for by a precision are counted, never stored.

#include "platform/format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/c_locale.h"
#include "platform/textfile.h"

namespace {

// The ASCII characters that a text-mode file holds as the one byte they are
// and that end no text of a format: all but the terminator, '%' and the line
// feed.
struct PlainAscii {
    bool plain[0x80];
};
constexpr PlainAscii MakePlainAscii() {
    PlainAscii table{};
    for (int c = 1; c < 0x80; ++c) table.plain[c] = c != '%' && c != '\n';
    return table;
}
constexpr PlainAscii kPlainAscii = MakePlainAscii();

// memcpy for the few bytes of a format's text, inline: blocks of eight, the
// last one overlapping the one before, and nothing written beyond n.
inline void CopyShort(char* to, const char* from, std::size_t n) {
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) std::memcpy(to + i, from + i, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// Where formatted characters go: the caller's bounded buffer, the bytes a
// text-mode file holds for them (EncodeText's), or a string.
class Output {
public:
    Output(wchar_t* buffer, std::size_t capacity) : buffer_(buffer), limit_(capacity - 1) {}
    Output(char* bytes, std::size_t capacity) : bytes_(bytes), limit_(capacity - 1) {}
    explicit Output(std::wstring* text) : text_(text), limit_(kUnboundedLimit) {}

    void Put(wchar_t c) {
        if (count_ >= limit_) return;
        if (buffer_ != nullptr) {
            buffer_[count_] = c;
        } else if (bytes_ != nullptr) {
            size_ += platform::EncodeText(&c, 1, bytes_ + size_);
        } else {
            text_->push_back(c);
        }
        ++count_;
    }
    // c is a blank or a zero.
    void Pad(wchar_t c, std::size_t n) {
        if (bytes_ != nullptr) {
            const std::size_t stored = std::min(n, Room());
            std::memset(bytes_ + size_, static_cast<char>(c), stored);
            size_ += stored;
            count_ += stored;
            return;
        }
        for (std::size_t i = 0; i < n && !Full(); ++i) Put(c);
    }
    // text is ASCII without a line feed (the text of a number).
    void PutAscii(const char* text, std::size_t n) {
        if (buffer_ != nullptr) {
            const std::size_t stored = std::min(n, Room());
            for (std::size_t i = 0; i < stored; ++i) {
                buffer_[count_ + i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
            }
            count_ += stored;
            return;
        }
        if (bytes_ != nullptr) {
            const std::size_t stored = std::min(n, Room());
            std::memcpy(bytes_ + size_, text, stored);
            size_ += stored;
            count_ += stored;
            return;
        }
        for (std::size_t i = 0; i < n && !Full(); ++i) {
            Put(static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
        }
    }
    // The format's text from p to its next '%' or its end, copied as it is
    // read; p is left there (or where the output filled).
    void PutText(const wchar_t*& p) {
        // On locals: a store through bytes_ could alias the counts.
        std::size_t count = count_;
        if (buffer_ != nullptr) {
            wchar_t* const buffer = buffer_;
            const wchar_t* q = p;
            for (wchar_t c = *q; c != L'\0' && c != L'%' && count < limit_; c = *++q) {
                buffer[count++] = c;
            }
            p = q;
            count_ = count;
            return;
        }
        if (bytes_ != nullptr) {
            char* const bytes = bytes_;
            std::size_t size = size_;
            const wchar_t* q = p;
            for (; count < limit_; ++q, ++count) {
                const wchar_t c = *q;
                if (c >= 0 && c < 0x80 && kPlainAscii.plain[c]) {
                    bytes[size++] = static_cast<char>(c);
                } else if (c == L'\0' || c == L'%') {
                    break;
                } else {
                    size += platform::EncodeText(&c, 1, bytes + size);
                }
            }
            p = q;
            count_ = count;
            size_ = size;
            return;
        }
        for (; *p != L'\0' && *p != L'%' && !Full(); ++p) Put(*p);
    }
    // A text of the format without a '%': its characters at source and its
    // bytes in a file's form. Cut as the form above cuts when it does not
    // fit whole.
    void PutText(const wchar_t* source, std::size_t characters, const char* encoded,
                 std::size_t size) {
        if (Room() < characters) {
            const wchar_t* p = source;
            PutText(p);
            return;
        }
        if (buffer_ != nullptr) {
            std::memcpy(buffer_ + count_, source, characters * sizeof(wchar_t));
        } else if (bytes_ != nullptr) {
            CopyShort(bytes_ + size_, encoded, size);
            size_ += size;
        } else {
            text_->append(source, characters);
        }
        count_ += characters;
    }
    // Where n characters may be written directly (wide, or as bytes when they
    // are ASCII without a line feed), or null when they do not fit or the
    // output is of the other kind; Advance then counts those written.
    wchar_t* Cursor(std::size_t n) {
        return buffer_ != nullptr && Room() >= n ? buffer_ + count_ : nullptr;
    }
    char* ByteCursor(std::size_t n) {
        return bytes_ != nullptr && Room() >= n ? bytes_ + size_ : nullptr;
    }
    // Counts characters and bytes written at ByteCursor.
    void Commit(std::size_t characters, std::size_t bytes) {
        count_ += characters;
        size_ += bytes;
    }
    void Advance(std::size_t n) {
        count_ += n;
        if (bytes_ != nullptr) size_ += n;
    }
    bool Full() const { return count_ >= limit_; }
    // Characters that can still be stored.
    std::size_t Room() const { return limit_ - count_; }
    std::size_t Count() const { return count_; }
    std::size_t Size() const { return size_; }
    void Terminate() {
        if (buffer_ != nullptr) buffer_[count_] = L'\0';
    }

private:
    // The string form keeps the same rule as the buffer form, with a ceiling
    // far above any message, so that a stray width cannot exhaust memory.
    static constexpr std::size_t kUnboundedLimit = std::size_t{1} << 26;

    wchar_t* buffer_ = nullptr;
    char* bytes_ = nullptr;
    std::wstring* text_ = nullptr;
    std::size_t limit_;
    std::size_t count_ = 0;
    std::size_t size_ = 0;  // bytes stored in bytes_
};

enum class Size { kDefault, kChar, kShort, kLong32, kLong64, kWide };

struct Fields {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1;  // negative: none
    Size size = Size::kDefault;
};

void PutPadded(Output& out, const Fields& fields, const wchar_t* text, std::size_t length) {
    const auto width = static_cast<std::size_t>(fields.width);
    const std::size_t pad = width > length ? width - length : 0;
    if (!fields.left) out.Pad(L' ', pad);
    for (std::size_t i = 0; i < length && !out.Full(); ++i) out.Put(text[i]);
    if (fields.left) out.Pad(L' ', pad);
}

// Decodes one UTF-8 sequence from text[0, length); returns the bytes used.
// A malformed or cut sequence gives U+FFFD for its first byte.
std::size_t DecodeUtf8(const unsigned char* text, std::size_t length, char32_t& cp) {
    const unsigned char lead = text[0];
    std::size_t need = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        need = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        need = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        need = 3;
        value = lead & 0x07;
    } else {
        cp = 0xFFFD;
        return 1;
    }
    if (need >= length) {
        cp = 0xFFFD;
        return 1;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if ((text[i] & 0xC0) != 0x80) {
            cp = 0xFFFD;
            return 1;
        }
        value = (value << 6) | (text[i] & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (value < kMinimum[need] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        cp = 0xFFFD;
        return 1;
    }
    cp = value;
    return need + 1;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void PutWideString(Output& out, const Fields& fields, const wchar_t* text) {
    if (text == nullptr) text = L"(null)";
    // The precision bounds what is read, so an unterminated array is safe.
    std::size_t length = 0;
    if (fields.precision >= 0) {
        const auto limit = static_cast<std::size_t>(fields.precision);
        while (length < limit && text[length] != L'\0') ++length;
    } else {
        length = std::wcslen(text);
    }
    PutPadded(out, fields, text, length);
}

void PutNarrowString(Output& out, const Fields& fields, const char* text) {
    if (text == nullptr) text = "(null)";
    std::size_t bytes = 0;
    if (fields.precision >= 0) {
        const auto limit = static_cast<std::size_t>(fields.precision);
        while (bytes < limit && text[bytes] != '\0') ++bytes;
    } else {
        bytes = std::strlen(text);
    }
    // Decoded twice, to count and then to write, so that no copy is made.
    const auto* data = reinterpret_cast<const unsigned char*>(text);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < bytes; ++characters) {
        char32_t cp = 0;
        i += DecodeUtf8(data + i, bytes - i, cp);
    }
    const auto width = static_cast<std::size_t>(fields.width);
    const std::size_t pad = width > characters ? width - characters : 0;
    if (!fields.left) out.Pad(L' ', pad);
    for (std::size_t i = 0; i < bytes && !out.Full();) {
        char32_t cp = 0;
        i += DecodeUtf8(data + i, bytes - i, cp);
        out.Put(static_cast<wchar_t>(cp));
    }
    if (fields.left) out.Pad(L' ', pad);
}

// A number as it is written: a head (sign, blank, "0x"), a body of digits
// and letters, and a run of zeros standing at zerosAt in the body that is
// counted rather than stored (the leading zeros of an integer's precision,
// the trailing zeros of a precision beyond a double's exact digits).
struct NumberText {
    char head[3] = {};
    std::size_t headLength = 0;
    const char* body = nullptr;
    std::size_t bodyLength = 0;
    std::size_t zerosAt = 0;
    std::size_t zeros = 0;
    // Whether the 0 flag may pad between head and body (not for an integer
    // with a precision, nor for infinity and NaN).
    bool zeroPadding = false;

    void AddHead(char c) { head[headLength++] = c; }
};

void PutNumberText(Output& out, const Fields& fields, const NumberText& number) {
    const std::size_t length = number.headLength + number.bodyLength + number.zeros;
    const auto width = static_cast<std::size_t>(fields.width);
    const std::size_t pad = width > length ? width - length : 0;
    const bool zeroPad = number.zeroPadding && fields.zero && !fields.left;
    if (!fields.left && !zeroPad) out.Pad(L' ', pad);
    out.PutAscii(number.head, number.headLength);
    if (zeroPad) out.Pad(L'0', pad);
    out.PutAscii(number.body, number.zerosAt);
    out.Pad(L'0', number.zeros);
    out.PutAscii(number.body + number.zerosAt, number.bodyLength - number.zerosAt);
    if (fields.left) out.Pad(L' ', pad);
}

void ToUpper(char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
    }
}

void PutIntegerValue(Output& out, const Fields& fields, wchar_t conversion, bool negative,
                     std::uint64_t magnitude) {
    const bool isSigned = conversion == L'd' || conversion == L'i';
    const bool hex = conversion == L'x' || conversion == L'X';
    const int base = hex ? 16 : conversion == L'o' ? 8 : 10;
    char digits[24];
    std::size_t count = 0;
    // A precision of 0 writes no digit for the value 0.
    if (fields.precision != 0 || magnitude != 0) {
        count = static_cast<std::size_t>(
            std::to_chars(digits, digits + sizeof digits, magnitude, base).ptr - digits);
        if (conversion == L'X') ToUpper(digits, count);
    }
    NumberText number;
    number.body = digits;
    number.bodyLength = count;
    if (negative) {
        number.AddHead('-');
    } else if (isSigned && fields.plus) {
        number.AddHead('+');
    } else if (isSigned && fields.space) {
        number.AddHead(' ');
    }
    if (fields.alternate && hex && magnitude != 0) {
        number.AddHead('0');
        number.AddHead(conversion == L'X' ? 'X' : 'x');
    }
    const auto precision = static_cast<std::size_t>(fields.precision < 0 ? 1 : fields.precision);
    number.zeros = precision > count ? precision - count : 0;
    // The alternate octal form always starts with a zero.
    if (fields.alternate && conversion == L'o' && number.zeros == 0 &&
        (count == 0 || digits[0] != '0')) {
        number.zeros = 1;
    }
    number.zeroPadding = fields.precision < 0;
    PutNumberText(out, fields, number);
}

void PutInteger(Output& out, const Fields& fields, wchar_t conversion, va_list* args) {
    const bool isSigned = conversion == L'd' || conversion == L'i';
    std::uint64_t bits = 0;
    std::int64_t value = 0;
    switch (fields.size) {
        case Size::kLong64:
            value = va_arg(*args, long long);
            bits = static_cast<std::uint64_t>(value);
            break;
        case Size::kShort: {
            const int raw = va_arg(*args, int);
            value = static_cast<short>(raw);
            bits = static_cast<unsigned short>(raw);
            break;
        }
        case Size::kChar: {
            const int raw = va_arg(*args, int);
            value = static_cast<signed char>(raw);
            bits = static_cast<unsigned char>(raw);
            break;
        }
        default: {
            // No prefix and l are both 32 bits, Windows' int and long.
            const int raw = va_arg(*args, int);
            value = raw;
            bits = static_cast<unsigned int>(raw);
            break;
        }
    }
    if (isSigned) {
        const bool negative = value < 0;
        const auto magnitude = static_cast<std::uint64_t>(value);
        PutIntegerValue(out, fields, conversion, negative, negative ? 0 - magnitude : magnitude);
    } else {
        PutIntegerValue(out, fields, conversion, false, bits);
    }
}

// Beyond this many digits after the point (or significant digits) a double
// has only zeros left: its exact expansion has at most 1074 fractional digits
// and 767 significant ones.
constexpr int kExactDigits = 1100;
// The longest text at that precision: 309 digits before the point, the
// point, kExactDigits after it and an exponent.
constexpr std::size_t kFloatScratch = kExactDigits + 330;

// snprintf of one non-negative double with a precision (-1: none), in the
// "C" locale; returns the length written to scratch.
std::size_t FormatWithLibrary(char* scratch, const char* conversion, int precision, double value) {
    const locale_t c = platform::detail::CLocale();
    const locale_t previous = c != nullptr ? uselocale(c) : nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::snprintf(scratch, kFloatScratch, conversion, precision, value);
#pragma GCC diagnostic pop
    if (previous != nullptr) uselocale(previous);
    if (length < 0) return 0;
    return std::min(static_cast<std::size_t>(length), kFloatScratch - 1);
}

// The digits of a non-negative finite value in fixed notation with
// precision decimals, rounded to nearest with ties to even as the C library
// rounds, for the common case where value * 10^precision fits 64 bits: the
// value is m * 2^-shift exactly (m from its bits), so value * 10^precision
// is the 128-bit integer m * 10^precision shifted right by shift. Returns
// the length, or 0 when the value is outside that case (to_chars serves it).
// 128 bits: the GCC and Clang extension.
__extension__ typedef unsigned __int128 Uint128;

constexpr int kMostDecimals = 17;  // 2^53 * 10^17 < 2^110
constexpr std::uint64_t kPowersOfTen[kMostDecimals + 1] = {1ULL,
                                                           10ULL,
                                                           100ULL,
                                                           1000ULL,
                                                           10000ULL,
                                                           100000ULL,
                                                           1000000ULL,
                                                           10000000ULL,
                                                           100000000ULL,
                                                           1000000000ULL,
                                                           10000000000ULL,
                                                           100000000000ULL,
                                                           1000000000000ULL,
                                                           10000000000000ULL,
                                                           100000000000000ULL,
                                                           1000000000000000ULL,
                                                           10000000000000000ULL,
                                                           100000000000000000ULL};

// "00" to "99", for two digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The same pairs as two wide characters each, for one store a pair.
struct WidePairs {
    wchar_t pair[100][2];
};
constexpr WidePairs MakeWidePairs() {
    WidePairs pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs.pair[i][0] = static_cast<wchar_t>(L'0' + i / 10);
        pairs.pair[i][1] = static_cast<wchar_t>(L'0' + i % 10);
    }
    return pairs;
}
constexpr WidePairs kWidePairs = MakeWidePairs();

template <typename Char>
void PutPair(std::uint64_t value, Char* at) {
    if constexpr (sizeof(Char) == sizeof(wchar_t)) {
        std::memcpy(at, kWidePairs.pair[value], sizeof kWidePairs.pair[0]);
    } else {
        std::memcpy(at, kDigitPairs + 2 * value, 2);
    }
}

// Writes n digits of value (which has at most n) ending at end, with
// leading zeros, two at a time from the right.
template <typename Char>
[[gnu::always_inline]] inline void PutDigitsBackwards(std::uint64_t value, int n, Char* end) {
    // Six digits (the decimals of %f) as three independent pairs.
    if (n == 6) {
        const std::uint64_t high = value / 10000;
        const std::uint64_t low = value % 10000;
        PutPair(high, end - 6);
        PutPair(low / 100, end - 4);
        PutPair(low % 100, end - 2);
        return;
    }
    for (; n >= 2; n -= 2) {
        end -= 2;
        PutPair(value % 100, end);
        value /= 100;
    }
    if (n == 1) *--end = static_cast<Char>('0' + value);
}

template <typename Char>
[[gnu::always_inline]] inline std::size_t FixedDigits(double magnitude, int precision, Char* out) {
    if (precision > kMostDecimals || !(magnitude < 1e18)) return 0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const auto biased = static_cast<int>(bits >> 52);  // the sign bit is clear
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    int shift = 1074;  // a denormal: m * 2^-1074
    if (biased != 0) {
        m |= std::uint64_t{1} << 52;
        shift = 1075 - biased;
    }
    const Uint128 scaled = Uint128{m} * kPowersOfTen[precision];
    Uint128 whole = 0;
    if (shift <= 0) {
        whole = scaled << -shift;  // below 1e18 the shift left is at most 7
    } else if (shift < 64) {
        // The usual case of a log's numbers: the part shifted out is 64 bits.
        whole = scaled >> shift;
        const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
        const std::uint64_t rest = static_cast<std::uint64_t>(scaled) & mask;
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        whole += static_cast<unsigned>(rest > half) |
                 (static_cast<unsigned>(rest == half) & static_cast<unsigned>(whole & 1));
    } else if (shift < 120) {
        whole = scaled >> shift;
        const Uint128 rest = scaled - (whole << shift);
        const Uint128 half = Uint128{1} << (shift - 1);
        // Without a branch: the digits of log values look random to a
        // predictor.
        whole += static_cast<unsigned>(rest > half) |
                 (static_cast<unsigned>(rest == half) & static_cast<unsigned>(whole & 1));
    }  // else below half a unit of the last decimal: rounds to 0
    if (whole >> 63 != 0) return 0;
    const auto units = static_cast<std::uint64_t>(whole);
    // %f's six decimals divide by a constant, which the compiler turns into
    // a multiplication.
    std::uint64_t integer = 0;
    std::uint64_t fraction = 0;
    if (precision == 6) {
        integer = units / 1000000;
        fraction = units % 1000000;
    } else {
        integer = units / kPowersOfTen[precision];
        fraction = units % kPowersOfTen[precision];
    }
    // integer < 10^18: its bit length gives its digits or one fewer
    // (1233 / 4096 is just below log10(2)).
    const int integerBits = 64 - __builtin_clzll(integer | 1);
    int digits = (integerBits * 1233) >> 12;
    digits += static_cast<int>(digits <= kMostDecimals && integer >= kPowersOfTen[digits]);
    digits += static_cast<int>(digits == 0);
    PutDigitsBackwards(integer, digits, out + digits);
    if (precision == 0) return static_cast<std::size_t>(digits);
    out[digits] = static_cast<Char>('.');
    const int length = digits + 1 + precision;
    PutDigitsBackwards(fraction, precision, out + length);
    return static_cast<std::size_t>(length);
}

// Room a fixed number below 1e18 with up to kMostDecimals decimals needs,
// with its sign.
constexpr std::size_t kFixedRoom = 1 + 18 + 1 + kMostDecimals;

// The %f of a finite value (without '#') at at, which has room for
// kFixedRoom + width characters; its length, or 0 when the general path
// must serve it.
template <typename Char>
std::size_t PlainFixed(const Fields& fields, double value, Char* at) {
    const auto width = static_cast<std::size_t>(fields.width);
    const int precision = fields.precision < 0 ? 6 : fields.precision;
    std::size_t head = 0;
    if (std::signbit(value)) {
        at[head++] = static_cast<Char>('-');
    } else if (fields.plus) {
        at[head++] = static_cast<Char>('+');
    } else if (fields.space) {
        at[head++] = static_cast<Char>(' ');
    }
    const std::size_t length = FixedDigits(std::fabs(value), precision, at + head);
    if (length == 0) return 0;
    std::size_t total = head + length;
    if (total < width) {
        const std::size_t pad = width - total;
        if (fields.left) {
            std::fill_n(at + total, pad, static_cast<Char>(' '));
        } else if (fields.zero) {
            std::memmove(at + head + pad, at + head, length * sizeof(Char));
            std::fill_n(at + head, pad, static_cast<Char>('0'));
        } else {
            std::memmove(at + pad, at, total * sizeof(Char));
            std::fill_n(at, pad, static_cast<Char>(' '));
        }
        total = width;
    }
    return total;
}

// The %f of a finite value (without '#'), written straight into the output
// when it has room; false when the general path must serve it.
bool PutPlainFixed(Output& out, const Fields& fields, double value) {
    const std::size_t room = kFixedRoom + static_cast<std::size_t>(fields.width);
    std::size_t total = 0;
    if (wchar_t* const at = out.Cursor(room)) {
        total = PlainFixed(fields, value, at);
    } else if (char* const bytes = out.ByteCursor(room)) {
        total = PlainFixed(fields, value, bytes);
    }
    if (total == 0) return false;
    out.Advance(total);
    return true;
}

// %f with no flag, width or precision (the log's numbers), straight into
// the output; false when the general path must serve it.
template <typename Char>
std::size_t DefaultFixed(double value, Char* at) {
    const std::size_t head = std::signbit(value) ? 1 : 0;
    at[0] = static_cast<Char>('-');
    const std::size_t length = FixedDigits(std::fabs(value), 6, at + head);
    return length == 0 ? 0 : head + length;
}

// "0000" to "9999" as four bytes each, the first digit in the lowest byte
// (the first in memory): the integer digits of %f four at a time (a log's
// integers are few, so the entries they use stay in the cache).
struct DigitQuads {
    std::uint32_t quad[10000];
};
constexpr DigitQuads MakeDigitQuads() {
    DigitQuads quads{};
    for (std::uint32_t i = 0; i < 10000; ++i) {
        quads.quad[i] =
            (std::uint32_t{'0'} + i / 1000) | ((std::uint32_t{'0'} + i / 100 % 10) << 8) |
            ((std::uint32_t{'0'} + i / 10 % 10) << 16) | ((std::uint32_t{'0'} + i % 10) << 24);
    }
    return quads;
}
constexpr DigitQuads kDigitQuads = MakeDigitQuads();

// The four digits of n < 10^4 as four ASCII bytes, the first in the lowest
// byte, worked out in the word (no table: the decimals of log values fall
// all over a table and miss the cache): n / 100 and n % 100 in two 16-bit
// lanes, then each by 10 into bytes, the quotients by multiplying by
// 2^k / d rounded up, exact below these bounds.
inline std::uint32_t DecimalQuad(std::uint32_t n) {
    const std::uint32_t hundreds = (n * 5243) >> 19;
    const std::uint32_t pairs = hundreds | ((n - hundreds * 100) << 16);
    const std::uint32_t tens = ((pairs * 103) >> 10) & 0x000F000F;
    return (tens | ((pairs - tens * 10) << 8)) + 0x30303030;
}

// The digits of n < 10^4 without leading zeros (one digit for 0) at
// at, which has room for four bytes; returns how many.
inline int PutShortInteger(std::uint32_t n, char* at) {
    const int digits =
        1 + static_cast<int>(n >= 10) + static_cast<int>(n >= 100) + static_cast<int>(n >= 1000);
    const std::uint32_t quad = kDigitQuads.quad[n] >> (8 * (4 - digits));
    std::memcpy(at, &quad, sizeof quad);
    return digits;
}

// %f of a finite value below 10^8 in magnitude as bytes at at, which has
// room for kFixedRoom: FixedDigits' exact rounding, the integer digits from
// kDigitQuads, the first two decimals from the pairs and the last four from
// DecimalQuad; returns the length, or 0 when the value is outside that range
// (the general path serves it).
std::size_t DefaultFixedBytes(double value, char* at) {
    static_assert(std::endian::native == std::endian::little, "digits are stored a word at a time");
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    char* p = at;
    *p = '-';
    p += bits >> 63;
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased >= 1023 + 27) return 0;  // 2^27 and beyond: not below 10^8
    std::uint64_t units = 0;            // value * 10^6, rounded
    // Below 2^-21, value * 10^6 is under a half: 0.000000.
    if (biased >= 1023 - 21) {
        const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
        const int shift = 1075 - biased;  // value = m * 2^-shift, shift in [26, 73]
        const Uint128 scaled = Uint128{m} * 1000000;
        units = static_cast<std::uint64_t>(scaled >> shift);
        if (shift < 64) {
            // The usual case: the part shifted out is 64 bits.
            const std::uint64_t rest =
                static_cast<std::uint64_t>(scaled) & ((std::uint64_t{1} << shift) - 1);
            const std::uint64_t half = std::uint64_t{1} << (shift - 1);
            units += static_cast<unsigned>(rest > half) |
                     (static_cast<unsigned>(rest == half) & static_cast<unsigned>(units & 1));
        } else {
            const Uint128 rest = scaled - (Uint128{units} << shift);
            const Uint128 half = Uint128{1} << (shift - 1);
            units += static_cast<unsigned>(rest > half) |
                     (static_cast<unsigned>(rest == half) & static_cast<unsigned>(units & 1));
        }
    }
    const std::uint64_t integer = units / 1000000;
    if (integer >= 100000000) return 0;  // rounded up to 10^8
    const auto fraction = static_cast<std::uint32_t>(units - integer * 1000000);
    const auto whole = static_cast<std::uint32_t>(integer);
    if (whole < 10000) {
        p += PutShortInteger(whole, p);
    } else {
        const std::uint32_t high = whole / 10000;
        p += PutShortInteger(high, p);
        std::memcpy(p, &kDigitQuads.quad[whole - high * 10000], 4);
        p += 4;
    }
    const std::uint32_t high = fraction / 10000;
    p[0] = '.';
    std::memcpy(p + 1, kDigitPairs + 2 * high, 2);
    const std::uint32_t low = DecimalQuad(fraction - high * 10000);
    std::memcpy(p + 3, &low, 4);
    return static_cast<std::size_t>(p + 7 - at);
}

bool PutDefaultFixed(Output& out, double value) {
    std::size_t total = 0;
    if (wchar_t* const at = out.Cursor(kFixedRoom)) {
        total = DefaultFixed(value, at);
    } else if (char* const bytes = out.ByteCursor(kFixedRoom)) {
        total = DefaultFixedBytes(value, bytes);
        if (total == 0) total = DefaultFixed(value, bytes);
    }
    if (total == 0) return false;
    out.Advance(total);
    return true;
}

// Every form of a double; kept out of line so that the plain %f, the log's
// common case, does not set up its scratch.
[[gnu::noinline]] void PutFloatValue(Output& out, const Fields& fields, wchar_t conversion,
                                     double value) {
    const bool upper =
        conversion == L'E' || conversion == L'F' || conversion == L'G' || conversion == L'A';
    const wchar_t form = upper ? static_cast<wchar_t>(conversion - L'A' + L'a') : conversion;

    char scratch[kFloatScratch];
    NumberText number;
    number.body = scratch;
    if (std::signbit(value)) {
        number.AddHead('-');
    } else if (fields.plus) {
        number.AddHead('+');
    } else if (fields.space) {
        number.AddHead(' ');
    }
    const double magnitude = std::fabs(value);
    std::size_t length = 0;
    if (!std::isfinite(value)) {
        const std::string_view word = std::isnan(value) ? "nan" : "inf";
        length = word.copy(scratch, word.size());
    } else {
        const int wanted = fields.precision < 0 ? 6 : fields.precision;
        const int exact = std::min(wanted, kExactDigits);
        // Whether the precision's zeros beyond the exact digits are written
        // (not by %g, which drops trailing zeros, nor by %a without one).
        bool keepsZeros = true;
        char* const end = scratch + kFloatScratch;
        switch (form) {
            case L'f':
                length = FixedDigits(magnitude, exact, scratch);
                if (length == 0) {
                    length = static_cast<std::size_t>(
                        std::to_chars(scratch, end, magnitude, std::chars_format::fixed, exact)
                            .ptr -
                        scratch);
                }
                if (fields.alternate && wanted == 0) scratch[length++] = '.';
                break;
            case L'e':
                length = static_cast<std::size_t>(
                    std::to_chars(scratch, end, magnitude, std::chars_format::scientific, exact)
                        .ptr -
                    scratch);
                if (fields.alternate && wanted == 0) {
                    std::memmove(scratch + 2, scratch + 1, length - 1);
                    scratch[1] = '.';
                    ++length;
                }
                break;
            case L'g':
                if (fields.alternate) {
                    length = FormatWithLibrary(scratch, "%#.*g", exact, magnitude);
                } else {
                    length = static_cast<std::size_t>(
                        std::to_chars(scratch, end, magnitude, std::chars_format::general, exact)
                            .ptr -
                        scratch);
                    keepsZeros = false;
                }
                break;
            default: {  // a
                const int precision = fields.precision < 0 ? -1 : exact;
                length = FormatWithLibrary(scratch, fields.alternate ? "%#.*a" : "%.*a", precision,
                                           magnitude);
                keepsZeros = fields.precision >= 0;
                // The "0x" belongs before any zero padding.
                number.AddHead(scratch[0]);
                number.AddHead(scratch[1]);
                number.body = scratch + 2;
                length -= 2;
                break;
            }
        }
        number.zeroPadding = true;
        number.zerosAt = length;
        if (keepsZeros && wanted > exact) {
            number.zeros = static_cast<std::size_t>(wanted - exact);
            const void* exponent = std::memchr(number.body, form == L'a' ? 'p' : 'e', length);
            if (exponent != nullptr) {
                number.zerosAt =
                    static_cast<std::size_t>(static_cast<const char*>(exponent) - number.body);
            }
        }
    }
    number.bodyLength = length;
    if (!std::isfinite(value)) number.zerosAt = length;
    if (upper) {
        ToUpper(scratch, static_cast<std::size_t>(number.body - scratch) + length);
        ToUpper(number.head, number.headLength);
    }
    PutNumberText(out, fields, number);
}

void PutFloat(Output& out, const Fields& fields, wchar_t conversion, va_list* args) {
    // L and l on a floating conversion are plain double, as in the Windows
    // C library, whose long double is a double.
    const double value = va_arg(*args, double);
    if ((conversion == L'f' || conversion == L'F') && !fields.alternate && std::isfinite(value) &&
        PutPlainFixed(out, fields, value)) {
        return;
    }
    PutFloatValue(out, fields, conversion, value);
}

void PutPointer(Output& out, const Fields& fields, va_list* args) {
    // The Windows form: every hexadecimal digit of the address, upper case,
    // no prefix.
    const auto value = reinterpret_cast<std::uintptr_t>(va_arg(*args, void*));
    Fields plainFields = fields;
    plainFields.alternate = false;
    plainFields.plus = false;
    plainFields.space = false;
    plainFields.zero = false;
    plainFields.precision = static_cast<int>(2 * sizeof(void*));
    PutIntegerValue(out, plainFields, L'X', false, value);
}

// %d, %x or %Ix with no flag, width or precision, straight into the output;
// false when the general path must serve it.
template <typename Integer>
bool PutDefaultInteger(Output& out, Integer value, int base) {
    constexpr std::size_t kRoom = 20;  // the most digits of 64 bits
    char digits[kRoom];
    char* const bytes = out.ByteCursor(kRoom);
    char* const at = bytes != nullptr ? bytes : digits;
    const std::size_t length =
        static_cast<std::size_t>(std::to_chars(at, at + kRoom, value, base).ptr - at);
    if (bytes != nullptr) {
        out.Advance(length);
        return true;
    }
    wchar_t* const wide = out.Cursor(kRoom);
    if (wide == nullptr) return false;
    for (std::size_t i = 0; i < length; ++i) wide[i] = static_cast<wchar_t>(digits[i]);
    out.Advance(length);
    return true;
}

// Reads digits into a non-negative int, saturating.
int ReadNumber(const wchar_t*& p) {
    long long value = 0;
    while (*p >= L'0' && *p <= L'9') {
        value = value * 10 + (*p - L'0');
        if (value > std::numeric_limits<int>::max()) value = std::numeric_limits<int>::max();
        ++p;
    }
    return static_cast<int>(value);
}

// One conversion as the format writes it: its fields, its letter (L'\0' for
// a '%' that ends the format) and whether its width and precision come from
// the arguments.
struct Conversion {
    Fields fields;
    wchar_t letter = L'\0';
    bool widthArgument = false;
    bool precisionArgument = false;
};

// Reads the conversion whose '%' is at p; returns where its text ends.
const wchar_t* ReadConversion(const wchar_t* p, Conversion& conversion) {
    Fields& fields = conversion.fields;
    ++p;
    for (bool flags = true; flags;) {
        switch (*p) {
            case L'-':
                fields.left = true;
                ++p;
                break;
            case L'+':
                fields.plus = true;
                ++p;
                break;
            case L' ':
                fields.space = true;
                ++p;
                break;
            case L'#':
                fields.alternate = true;
                ++p;
                break;
            case L'0':
                fields.zero = true;
                ++p;
                break;
            default:
                flags = false;
                break;
        }
    }
    if (*p == L'*') {
        conversion.widthArgument = true;
        ++p;
    } else {
        fields.width = ReadNumber(p);
    }
    if (*p == L'.') {
        ++p;
        if (*p == L'*') {
            conversion.precisionArgument = true;
            ++p;
        } else {
            fields.precision = ReadNumber(p);
        }
    }
    switch (*p) {
        case L'h':
            if (p[1] == L'h') {
                fields.size = Size::kChar;
                p += 2;
            } else {
                fields.size = Size::kShort;
                ++p;
            }
            break;
        case L'l':
            if (p[1] == L'l') {
                fields.size = Size::kLong64;
                p += 2;
            } else {
                fields.size = Size::kLong32;
                ++p;
            }
            break;
        case L'w':
            fields.size = Size::kWide;
            ++p;
            break;
        case L'L':
        case L'q':
        case L'j':
        case L'z':
        case L't':
            fields.size = Size::kLong64;
            ++p;
            break;
        case L'I':
            if (p[1] == L'6' && p[2] == L'4') {
                fields.size = Size::kLong64;
                p += 3;
            } else if (p[1] == L'3' && p[2] == L'2') {
                fields.size = Size::kLong32;
                p += 3;
            } else {
                // Pointer width: 64 bits on this platform.
                fields.size = Size::kLong64;
                ++p;
            }
            break;
        default:
            break;
    }
    conversion.letter = *p;
    return *p == L'\0' ? p : p + 1;
}

// Writes one conversion; its text [from, to) stands as written when its
// letter names none.
void PutConversion(Output& out, const Conversion& conversion, const wchar_t* from,
                   const wchar_t* to, va_list* args) {
    Fields fields = conversion.fields;
    if (conversion.widthArgument) {
        const int width = va_arg(*args, int);
        if (width < 0) {
            fields.left = true;
            fields.width =
                width == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -width;
        } else {
            fields.width = width;
        }
    }
    if (conversion.precisionArgument) {
        const int precision = va_arg(*args, int);
        fields.precision = precision < 0 ? -1 : precision;
    }
    const wchar_t letter = conversion.letter;
    const bool narrowSize = fields.size == Size::kShort || fields.size == Size::kChar;
    const bool wideSize = fields.size == Size::kLong32 || fields.size == Size::kWide;
    switch (letter) {
        case L'd':
        case L'i':
        case L'u':
        case L'o':
        case L'x':
        case L'X':
            PutInteger(out, fields, letter, args);
            break;
        case L'e':
        case L'E':
        case L'f':
        case L'F':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            PutFloat(out, fields, letter, args);
            break;
        case L'c':
        case L'C': {
            const int raw = va_arg(*args, int);
            const bool narrow = narrowSize || (letter == L'C' && !wideSize);
            // A narrow character on its own is one byte: ASCII or Latin-1.
            const wchar_t c = narrow ? static_cast<wchar_t>(static_cast<unsigned char>(raw))
                                     : static_cast<wchar_t>(raw);
            PutPadded(out, fields, &c, 1);
            break;
        }
        case L's':
        case L'S': {
            const bool narrow = narrowSize || (letter == L'S' && !wideSize);
            if (narrow) {
                PutNarrowString(out, fields, va_arg(*args, const char*));
            } else {
                PutWideString(out, fields, va_arg(*args, const wchar_t*));
            }
            break;
        }
        case L'p':
            PutPointer(out, fields, args);
            break;
        case L'n':
            (void)va_arg(*args, void*);
            break;
        case L'%':
            out.Put(L'%');
            break;
        default:
            // Not a conversion (or a '%' that ends the format): the text
            // stands as written, no argument used.
            for (const wchar_t* q = from; q < to; ++q) out.Put(*q);
            break;
    }
}

// A format read once into the steps that write it: its texts, already in a
// file's bytes, and its conversions, the log's common ones marked for their
// direct writers.
// The longest %f of a finite double: a sign, 309 digits, the point and six
// decimals.
constexpr std::size_t kMostFixedCharacters = 1 + 309 + 1 + 6;

struct Plan {
    enum class Kind : std::uint8_t {
        kText,
        kFixed,      // %f, %lf: no flag, width or precision
        kInteger,    // %d, %ld
        kHex,        // %x, %lx
        kHex64,      // %Ix, %I64x, %llx
        kConversion  // any other
    };
    struct Step {
        Kind kind;
        std::uint32_t from;  // where its text starts in the format
        std::uint32_t to;    // and ends
        std::uint32_t bytesAt;
        std::uint32_t bytes;  // a text's, in the file's form
        Conversion conversion;
    };
    const wchar_t* address = nullptr;
    std::wstring format;
    std::string texts;  // every text's bytes
    std::vector<Step> steps;
    // The most characters the steps can write, when every step has a most.
    bool bounded = true;
    std::size_t mostCharacters = 0;
    // A bounded plan again for the file's bytes: each conversion with the
    // text before it in one record (kText: a text alone, at the end or as
    // the first pieces of a longer one).
    struct Run {
        Kind kind;
        std::uint8_t bytes;
        std::uint16_t characters;
        char text[16];
    };
    std::vector<Run> runs;

    void Make(const wchar_t* text, std::size_t length);

private:
    void MakeRuns();
};

void Plan::MakeRuns() {
    runs.clear();
    Run run{};
    for (const Step& step : steps) {
        if (step.kind == Kind::kText) {
            const char* bytes = texts.data() + step.bytesAt;
            std::size_t left = step.bytes;
            run.characters = static_cast<std::uint16_t>(step.to - step.from);
            // Whole runs of sixteen bytes first; the rest waits for the
            // conversion after it.
            while (left > sizeof run.text) {
                run.kind = Kind::kText;
                run.bytes = sizeof run.text;
                std::memcpy(run.text, bytes, sizeof run.text);
                runs.push_back(run);
                run.characters = 0;
                bytes += sizeof run.text;
                left -= sizeof run.text;
            }
            run.bytes = static_cast<std::uint8_t>(left);
            std::memcpy(run.text, bytes, left);
            continue;
        }
        run.kind = step.kind;
        runs.push_back(run);
        run = Run{};
    }
    if (run.bytes != 0) {
        run.kind = Kind::kText;
        runs.push_back(run);
    }
}

void Plan::Make(const wchar_t* text, std::size_t length) {
    address = text;
    format.assign(text, length);
    texts.clear();
    steps.clear();
    bounded = true;
    mostCharacters = 0;
    const wchar_t* const start = format.data();
    const auto at = [start](const wchar_t* p) { return static_cast<std::uint32_t>(p - start); };
    for (const wchar_t* p = start; *p != L'\0';) {
        Step step{};
        step.from = at(p);
        if (*p != L'%') {
            const wchar_t* q = p;
            while (*q != L'\0' && *q != L'%') ++q;
            step.kind = Kind::kText;
            step.to = at(q);
            step.bytesAt = static_cast<std::uint32_t>(texts.size());
            texts.resize(texts.size() +
                         platform::kEncodedBytesPerCharacter * static_cast<std::size_t>(q - p));
            step.bytes = static_cast<std::uint32_t>(platform::EncodeText(
                p, static_cast<std::size_t>(q - p), texts.data() + step.bytesAt));
            texts.resize(step.bytesAt + step.bytes);
            mostCharacters += step.to - step.from;
            steps.push_back(step);
            p = q;
            continue;
        }
        p = ReadConversion(p, step.conversion);
        step.to = at(p);
        const Conversion& c = step.conversion;
        const Fields& f = c.fields;
        const bool plain = !f.left && !f.plus && !f.space && !f.alternate && !f.zero &&
                           f.width == 0 && f.precision < 0 && !c.widthArgument &&
                           !c.precisionArgument;
        const bool thirtyTwo = f.size == Size::kDefault || f.size == Size::kLong32;
        step.kind = Kind::kConversion;
        if (plain && c.letter == L'f' && thirtyTwo) {
            step.kind = Kind::kFixed;
        } else if (plain && c.letter == L'd' && thirtyTwo) {
            step.kind = Kind::kInteger;
        } else if (plain && c.letter == L'x' && thirtyTwo) {
            step.kind = Kind::kHex;
        } else if (plain && c.letter == L'x' && f.size == Size::kLong64) {
            step.kind = Kind::kHex64;
        }
        switch (step.kind) {
            case Kind::kFixed:
                mostCharacters += kMostFixedCharacters;
                break;
            case Kind::kInteger:
                mostCharacters += 11;  // -2147483648
                break;
            case Kind::kHex:
                mostCharacters += 8;
                break;
            case Kind::kHex64:
                mostCharacters += 16;
                break;
            default:
                bounded = false;
                break;
        }
        steps.push_back(step);
        if (c.letter == L'\0') break;
    }
    if (bounded && mostCharacters <= 0xFFFF) {
        MakeRuns();
    } else {
        bounded = false;
        runs.clear();
    }
}

// Set when the thread's plans are gone, as its end destroys its objects:
// trivially destructible, so a call from a later destructor (a host's
// thread_local that logs) can still read it and do without them.
thread_local bool planCacheEnded = false;

// The last formats a thread used, each kept with a copy of its text: a plan
// serves a format only while the text at its address is the same, so a
// buffer reused for another format gets a plan of its own.
class PlanCache {
public:
    PlanCache() = default;
    PlanCache(const PlanCache&) = delete;
    PlanCache& operator=(const PlanCache&) = delete;
    ~PlanCache() { planCacheEnded = true; }

    const Plan& For(const wchar_t* format) {
        std::unique_ptr<Plan>& slot =
            slots_[(reinterpret_cast<std::uintptr_t>(format) * 0x9E3779B97F4A7C15ULL) >>
                   (64 - kSlotBits)];
        if (slot == nullptr) slot = std::make_unique<Plan>();
        Plan& plan = *slot;
        // The same text to its terminator: one pass that reads no further
        // into the format than its end.
        if (plan.address == format &&
            std::wcsncmp(plan.format.c_str(), format, plan.format.size() + 1) == 0) {
            return plan;
        }
        const std::size_t length = std::wcslen(format);
        Plan& made = length > kLongestKept ? scratch_ : plan;
        made.Make(format, length);
        return made;
    }

private:
    static constexpr int kSlotBits = 6;
    // Longer formats (never the log's own) are read afresh on every call.
    static constexpr std::size_t kLongestKept = 512;

    std::unique_ptr<Plan> slots_[std::size_t{1} << kSlotBits];
    Plan scratch_;
};

// %f with no flag, width or precision: its direct writer, or the general
// one when the value is beyond it.
void PutDefaultFixedValue(Output& out, double value) {
    if (!std::isfinite(value) || !PutDefaultFixed(out, value)) {
        PutFloatValue(out, Fields{}, L'f', value);
    }
}

// The argument of a %x (32 bits) or a %Ix (64 bits).
std::uint64_t HexArgument(Plan::Kind kind, va_list* args) {
    return kind == Plan::Kind::kHex ? std::uint64_t{static_cast<unsigned int>(va_arg(*args, int))}
                                    : static_cast<std::uint64_t>(va_arg(*args, long long));
}

// The steps of a plan whose whole text fits, straight into a file's bytes
// (the log's usual call): what is written is counted once at the end, and
// only a number outside the direct writers' range goes the general way.
void PutPlanBytes(Output& out, const Plan& plan, va_list* args) {
    char* start = out.ByteCursor(0);
    char* p = start;
    std::size_t characters = 0;
    // Hands what was written to the output before a general writer adds to it.
    const auto general = [&](auto put) {
        out.Commit(characters, static_cast<std::size_t>(p - start));
        put();
        start = p = out.ByteCursor(0);
        characters = 0;
    };
    for (const Plan::Run& run : plan.runs) {
        CopyShort(p, run.text, run.bytes);
        p += run.bytes;
        characters += run.characters;
        switch (run.kind) {
            case Plan::Kind::kText:
                break;
            case Plan::Kind::kFixed: {
                const double value = va_arg(*args, double);
                const std::size_t length = std::isfinite(value) ? DefaultFixedBytes(value, p) : 0;
                if (length != 0) {
                    p += length;
                    characters += length;
                } else {
                    general([&] { PutDefaultFixedValue(out, value); });
                }
                break;
            }
            case Plan::Kind::kInteger: {
                const auto length =
                    static_cast<std::size_t>(std::to_chars(p, p + 11, va_arg(*args, int)).ptr - p);
                p += length;
                characters += length;
                break;
            }
            case Plan::Kind::kHex:
            case Plan::Kind::kHex64: {
                const std::uint64_t value = HexArgument(run.kind, args);
                const auto length =
                    static_cast<std::size_t>(std::to_chars(p, p + 16, value, 16).ptr - p);
                p += length;
                characters += length;
                break;
            }
            case Plan::Kind::kConversion:
                break;  // not in a bounded plan
        }
    }
    out.Commit(characters, static_cast<std::size_t>(p - start));
}

void PutPlan(Output& out, const Plan& plan, va_list* args) {
    if (plan.bounded && plan.mostCharacters <= out.Room() && out.ByteCursor(0) != nullptr) {
        PutPlanBytes(out, plan, args);
        return;
    }
    const wchar_t* const text = plan.format.data();
    for (const Plan::Step& step : plan.steps) {
        if (out.Full()) break;
        switch (step.kind) {
            case Plan::Kind::kText:
                out.PutText(text + step.from, step.to - step.from, plan.texts.data() + step.bytesAt,
                            step.bytes);
                break;
            case Plan::Kind::kFixed:
                PutDefaultFixedValue(out, va_arg(*args, double));
                break;
            case Plan::Kind::kInteger: {
                const int value = va_arg(*args, int);
                if (!PutDefaultInteger(out, value, 10)) {
                    const bool negative = value < 0;
                    const auto magnitude =
                        static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
                    PutIntegerValue(out, Fields{}, L'd', negative,
                                    negative ? 0 - magnitude : magnitude);
                }
                break;
            }
            case Plan::Kind::kHex:
            case Plan::Kind::kHex64: {
                const std::uint64_t value = HexArgument(step.kind, args);
                if (!PutDefaultInteger(out, value, 16)) {
                    PutIntegerValue(out, Fields{}, L'x', false, value);
                }
                break;
            }
            case Plan::Kind::kConversion:
                PutConversion(out, step.conversion, text + step.from, text + step.to, args);
                break;
        }
    }
}

void FormatCore(Output& out, const wchar_t* format, va_list* args) {
    if (planCacheEnded) {
        Plan plan;
        plan.Make(format, std::wcslen(format));
        PutPlan(out, plan, args);
        return;
    }
    thread_local PlanCache cache;
    PutPlan(out, cache.For(format), args);
}

}  // namespace

int FormatWideV(wchar_t* buffer, std::size_t capacity, const wchar_t* format, va_list args) {
    if (buffer == nullptr || capacity == 0) return -1;
    if (format == nullptr) {
        buffer[0] = L'\0';
        return -1;
    }
    Output out(buffer, capacity);
    va_list copy;
    va_copy(copy, args);
    FormatCore(out, format, &copy);
    va_end(copy);
    out.Terminate();
    return static_cast<int>(out.Count());
}

int FormatWide(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = FormatWideV(buffer, capacity, format, args);
    va_end(args);
    return result;
}

int FormatEncodedV(char* bytes, std::size_t capacity, std::size_t* size, const wchar_t* format,
                   va_list args) {
    if (size != nullptr) *size = 0;
    if (bytes == nullptr || size == nullptr || capacity == 0 || format == nullptr) return -1;
    Output out(bytes, capacity);
    va_list copy;
    va_copy(copy, args);
    FormatCore(out, format, &copy);
    va_end(copy);
    *size = out.Size();
    return static_cast<int>(out.Count());
}

int FormatEncoded(char* bytes, std::size_t capacity, std::size_t* size, const wchar_t* format,
                  ...) {
    va_list args;
    va_start(args, format);
    const int result = FormatEncodedV(bytes, capacity, size, format, args);
    va_end(args);
    return result;
}

std::wstring FormatWideString(const wchar_t* format, ...) {
    std::wstring text;
    if (format == nullptr) return text;
    Output out(&text);
    va_list args;
    va_start(args, format);
    FormatCore(out, format, &args);
    va_end(args);
    return text;
}

std::string WideToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text) AppendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::wstring Utf8ToWide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        i += DecodeUtf8(data + i, text.size() - i, cp);
        out.push_back(static_cast<wchar_t>(cp));
    }
    return out;
}
