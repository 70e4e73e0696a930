// Wide formatted output with the Windows meaning of each conversion.
//
// The format is parsed here, not by glibc, because glibc's wide printf reads
// %s and %c as narrow and %ld as 64 bits. Numbers are handed to snprintf one
// at a time with a conversion rebuilt from the parsed fields, in the "C" locale,
// which is where the Windows C library starts whatever the user's locale (Qt
// sets the process locale from the environment, which would turn "%lf" into
// "1,5" under a German locale).

#include "platform/format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <limits>

#include "platform/c_locale.h"

namespace {

// Where formatted characters go: the caller's bounded buffer or a string.
class Output {
public:
    Output(wchar_t* buffer, std::size_t capacity) : buffer_(buffer), limit_(capacity - 1) {}
    explicit Output(std::wstring* text) : text_(text), limit_(kUnboundedLimit) {}

    void Put(wchar_t c) {
        if (count_ >= limit_) return;
        if (buffer_ != nullptr) {
            buffer_[count_] = c;
        } else {
            text_->push_back(c);
        }
        ++count_;
    }
    void Pad(wchar_t c, std::size_t n) {
        for (std::size_t i = 0; i < n && !Full(); ++i) Put(c);
    }
    bool Full() const { return count_ >= limit_; }
    // Characters that can still be stored.
    std::size_t Room() const { return limit_ - count_; }
    std::size_t Count() const { return count_; }
    void Terminate() {
        if (buffer_ != nullptr) buffer_[count_] = L'\0';
    }

private:
    // The string form keeps the same rule as the buffer form, with a ceiling
    // far above any message, so that a stray width cannot exhaust memory.
    static constexpr std::size_t kUnboundedLimit = std::size_t{1} << 26;

    wchar_t* buffer_ = nullptr;
    std::wstring* text_ = nullptr;
    std::size_t limit_;
    std::size_t count_ = 0;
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

// A width or precision beyond what can still be stored changes nothing in
// the stored text once it exceeds the room by more than any number's own
// length (a double's exact expansion has at most 1074 fractional digits),
// so it is cut to that, which keeps snprintf's scratch space bounded.
int Clamp(int value, const Output& out) {
    constexpr std::size_t kSlack = 1200;
    const std::size_t ceiling = out.Room() + kSlack;
    if (value < 0) return value;
    return static_cast<std::size_t>(value) > ceiling ? static_cast<int>(ceiling) : value;
}

void PutPadded(Output& out, const Fields& fields, const wchar_t* text, std::size_t length) {
    const std::size_t width = static_cast<std::size_t>(Clamp(fields.width, out));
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
    std::wstring wide;
    wide.reserve(bytes);
    const auto* data = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < bytes;) {
        char32_t cp = 0;
        i += DecodeUtf8(data + i, bytes - i, cp);
        wide.push_back(static_cast<wchar_t>(cp));
    }
    PutPadded(out, fields, wide.data(), wide.size());
}

// Formats one number through snprintf with the given conversion fields (which
// takes width and precision as two int arguments) and copies it out.
template <typename Value>
void PutNumber(Output& out, const char* conversion, int width, int precision, Value value) {
    const locale_t c = platform::detail::CLocale();
    const locale_t previous = c != nullptr ? uselocale(c) : nullptr;
    char small[160];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int length = std::snprintf(small, sizeof small, conversion, width, precision, value);
    std::string large;
    const char* text = small;
    if (length >= static_cast<int>(sizeof small)) {
        large.resize(static_cast<std::size_t>(length) + 1);
        length = std::snprintf(large.data(), large.size(), conversion, width, precision, value);
        text = large.data();
    }
#pragma GCC diagnostic pop
    if (previous != nullptr) uselocale(previous);
    for (int i = 0; i < length && !out.Full(); ++i) {
        out.Put(static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
    }
}

// Builds "%<flags>*.*<length><conversion>" for snprintf.
void BuildConversion(char* fields, const Fields& parsed, const char* length, char conversion,
                     bool allowAlternate = true) {
    char* p = fields;
    *p++ = '%';
    if (parsed.left) *p++ = '-';
    if (parsed.plus) *p++ = '+';
    if (parsed.space) *p++ = ' ';
    if (parsed.alternate && allowAlternate) *p++ = '#';
    if (parsed.zero) *p++ = '0';
    *p++ = '*';
    *p++ = '.';
    *p++ = '*';
    while (*length != '\0') *p++ = *length++;
    *p++ = conversion;
    *p = '\0';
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
    char pattern[24];
    BuildConversion(pattern, fields, "ll", static_cast<char>(conversion));
    const int width = Clamp(fields.width, out);
    const int precision = Clamp(fields.precision, out);
    if (isSigned) {
        PutNumber(out, pattern, width, precision, static_cast<long long>(value));
    } else {
        PutNumber(out, pattern, width, precision, static_cast<unsigned long long>(bits));
    }
}

void PutFloat(Output& out, const Fields& fields, wchar_t conversion, va_list* args) {
    // L and l on a floating conversion are plainFields double, as in the Windows
    // C library, whose long double is a double.
    const double value = va_arg(*args, double);
    char pattern[24];
    BuildConversion(pattern, fields, "", static_cast<char>(conversion));
    PutNumber(out, pattern, Clamp(fields.width, out), Clamp(fields.precision, out), value);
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
    char pattern[24];
    BuildConversion(pattern, plainFields, "ll", 'X');
    PutNumber(out, pattern, Clamp(fields.width, out), static_cast<int>(2 * sizeof(void*)),
              static_cast<unsigned long long>(value));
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

void FormatCore(Output& out, const wchar_t* format, va_list* args) {
    const wchar_t* p = format;
    while (*p != L'\0' && !out.Full()) {
        if (*p != L'%') {
            out.Put(*p++);
            continue;
        }
        const wchar_t* start = p++;
        Fields fields;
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
            const int width = va_arg(*args, int);
            if (width < 0) {
                fields.left = true;
                fields.width = width == std::numeric_limits<int>::min()
                                   ? std::numeric_limits<int>::max()
                                   : -width;
            } else {
                fields.width = width;
            }
            ++p;
        } else {
            fields.width = ReadNumber(p);
        }
        if (*p == L'.') {
            ++p;
            if (*p == L'*') {
                const int precision = va_arg(*args, int);
                fields.precision = precision < 0 ? -1 : precision;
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
        const wchar_t conversion = *p;
        if (conversion == L'\0') {
            // A lone '%' at the end stands for itself.
            for (const wchar_t* q = start; q < p; ++q) out.Put(*q);
            break;
        }
        ++p;
        const bool narrowSize = fields.size == Size::kShort || fields.size == Size::kChar;
        const bool wideSize = fields.size == Size::kLong32 || fields.size == Size::kWide;
        switch (conversion) {
            case L'd':
            case L'i':
            case L'u':
            case L'o':
            case L'x':
            case L'X':
                PutInteger(out, fields, conversion, args);
                break;
            case L'e':
            case L'E':
            case L'f':
            case L'F':
            case L'g':
            case L'G':
            case L'a':
            case L'A':
                PutFloat(out, fields, conversion, args);
                break;
            case L'c':
            case L'C': {
                const int raw = va_arg(*args, int);
                const bool narrow = narrowSize || (conversion == L'C' && !wideSize);
                // A narrow character on its own is one byte: ASCII or Latin-1.
                const wchar_t c = narrow ? static_cast<wchar_t>(static_cast<unsigned char>(raw))
                                         : static_cast<wchar_t>(raw);
                PutPadded(out, fields, &c, 1);
                break;
            }
            case L's':
            case L'S': {
                const bool narrow = narrowSize || (conversion == L'S' && !wideSize);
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
                // Not a conversion: the text stands as written, no argument used.
                for (const wchar_t* q = start; q < p; ++q) out.Put(*q);
                break;
        }
    }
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
