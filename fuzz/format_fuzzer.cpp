// The platform's formatter: the input chooses a format (text, flags, widths,
// precisions, size prefixes and conversions, known and unknown) with an
// argument of the right type for every conversion and every "*", and the
// buffer's capacity. The text formatted into the buffer must be the start
// of the text formatted without a bound, cut where the buffer ends, and
// every number must read as the C library writes it in the "C" locale (the
// Windows sizes taken as the C library's of the same width). The same call
// for a file must give that bounded text's bytes in the file's form.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/format.h"
#include "platform/textfile.h"

namespace {

// Arguments a format may take; the dispatch below makes a call for every
// sequence of their types up to this many.
constexpr std::size_t kMaxArguments = 4;
// Widths and precisions up to this size are formatted without a bound too;
// the extreme ones only into the buffer.
constexpr int kModerate = 5000;

enum class Type { kInt, kLong64, kDouble, kText };

struct Argument {
    Type type = Type::kInt;
    int i = 0;
    long long l = 0;
    double d = 0.0;
};

// A numeric conversion of the format, as written and as the C library's
// snprintf takes it, with its arguments [first, end).
struct Conversion {
    std::wstring wide;
    std::string narrow;
    std::size_t first = 0;
    std::size_t end = 0;
};

struct Request {
    std::wstring format;
    std::vector<Argument> arguments;
    std::vector<Conversion> numeric;
    std::size_t capacity = 1;
    bool extreme = false;
    // The one text that every %s, %S, %p and %n receives: the input's bytes,
    // then enough zeros to end it read as narrow or as wide characters.
    std::vector<wchar_t> text;
};

struct Formatted {
    std::wstring full;
    std::vector<wchar_t> bounded;
    int count = 0;
    // The same call for a file: the bytes EncodeText gives for the bounded
    // text, with the same count.
    std::string encoded;
    int encodedCount = 0;
};

// Calls call with the arguments [next, end) of the request as their own
// types: one instantiation for every sequence of types up to kMaxArguments.
template <typename Result, typename Call, typename... Args>
Result Dispatch(const Request& request, std::size_t next, std::size_t end, const Call& call,
                Args... args) {
    if constexpr (sizeof...(Args) < kMaxArguments) {
        if (next < end) {
            const Argument& a = request.arguments[next];
            switch (a.type) {
                case Type::kInt:
                    return Dispatch<Result>(request, next + 1, end, call, args..., a.i);
                case Type::kLong64:
                    return Dispatch<Result>(request, next + 1, end, call, args..., a.l);
                case Type::kDouble:
                    return Dispatch<Result>(request, next + 1, end, call, args..., a.d);
                case Type::kText:
                    return Dispatch<Result>(request, next + 1, end, call, args...,
                                            static_cast<const wchar_t*>(request.text.data()));
            }
        }
    }
    return call(args...);
}

Formatted Format(const Request& request) {
    return Dispatch<Formatted>(request, 0, request.arguments.size(), [&](auto... args) {
        Formatted out;
        if (!request.extreme) out.full = FormatWideString(request.format.c_str(), args...);
        out.bounded.assign(request.capacity, L'\x7f');
        out.count =
            FormatWide(out.bounded.data(), request.capacity, request.format.c_str(), args...);
        out.encoded.assign(platform::kEncodedBytesPerCharacter * request.capacity, '\x7f');
        std::size_t size = 0;
        out.encodedCount = FormatEncoded(out.encoded.data(), request.capacity, &size,
                                         request.format.c_str(), args...);
        out.encoded.resize(size);
        return out;
    });
}

template <typename... Args>
std::string CFormat(const char* format, Args... args) {
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
#pragma clang diagnostic ignored "-Wformat-security"
    const int length = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
#pragma clang diagnostic pop
    return text;
}

int Dimension(FuzzedDataProvider& input, Request& request) {
    switch (input.ConsumeIntegralInRange(0, 9)) {
        case 0:
            request.extreme = true;
            return INT_MAX;
        case 1:
            request.extreme = true;
            return INT_MIN;
        default:
            return input.ConsumeIntegralInRange(-kModerate, kModerate);
    }
}

// "*" (an int argument), digits, or nothing.
void AddDimension(FuzzedDataProvider& input, Request& request) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            break;
        case 1:
            request.format += L'*';
            request.arguments.push_back({Type::kInt, Dimension(input, request)});
            break;
        case 2:
            request.format += std::to_wstring(input.ConsumeIntegralInRange(0, kModerate));
            break;
        default:
            request.extreme = true;
            request.format += L"99999999999";
            break;
    }
}

void AddConversion(FuzzedDataProvider& input, Request& request) {
    static const wchar_t* const kSizes[] = {L"",  L"h", L"hh", L"l", L"ll",  L"w",   L"L",
                                            L"q", L"j", L"z",  L"t", L"I64", L"I32", L"I"};
    // ll, L, q, j, z, t, I64 and I take 64-bit integers.
    static const bool kLong64[] = {false, false, false, false, true, false, true,
                                   true,  true,  true,  true,  true, false, true};
    const std::size_t start = request.format.size();
    const std::size_t first = request.arguments.size();
    static const wchar_t kConversions[] = L"diuoxXeEfFgGaAcCsSpn%yk";
    request.format += L'%';
    const unsigned flags = input.ConsumeIntegral<std::uint8_t>();
    for (int bit = 0; bit < 5; ++bit) {
        if ((flags & (1U << bit)) != 0) request.format += L"-+ #0"[bit];
    }
    AddDimension(input, request);
    if (input.ConsumeBool()) {
        request.format += L'.';
        AddDimension(input, request);
    }
    const std::size_t size = input.ConsumeIntegralInRange<std::size_t>(0, std::size(kSizes) - 1);
    const std::size_t sizeAt = request.format.size();
    request.format += kSizes[size];
    const wchar_t conversion =
        kConversions[input.ConsumeIntegralInRange<std::size_t>(0, std::wcslen(kConversions) - 1)];
    request.format += conversion;
    Argument argument;
    switch (conversion) {
        case L'd':
        case L'i':
        case L'u':
        case L'o':
        case L'x':
        case L'X':
            if (kLong64[size]) {
                argument = {Type::kLong64, 0, input.ConsumeIntegral<long long>()};
            } else {
                argument = {Type::kInt, input.ConsumeIntegral<int>()};
            }
            break;
        case L'c':
        case L'C':
            argument = {Type::kInt, input.ConsumeIntegral<int>()};
            break;
        case L's':
        case L'S':
        case L'p':
        case L'n':
            argument.type = Type::kText;
            break;
        case L'%':
        case L'y':
        case L'k':
            return;  // no argument
        default:
            argument = {Type::kDouble, 0, 0, input.ConsumeFloatingPoint<double>()};
            break;
    }
    request.arguments.push_back(argument);
    if (argument.type == Type::kText || conversion == L'c' || conversion == L'C') return;

    Conversion numeric;
    numeric.wide = request.format.substr(start);
    const std::wstring head = request.format.substr(start, sizeAt - start);
    numeric.narrow.assign(head.begin(), head.end());  // "%", flags, width, precision
    if (argument.type == Type::kLong64) {
        numeric.narrow += "ll";
    } else if (argument.type == Type::kInt && (size == 1 || size == 2)) {
        numeric.narrow += size == 1 ? "h" : "hh";
    }
    numeric.narrow += static_cast<char>(conversion);
    numeric.first = first;
    numeric.end = request.arguments.size();
    request.numeric.push_back(numeric);
}

Request Build(FuzzedDataProvider& input) {
    Request request;
    request.capacity = input.ConsumeIntegralInRange<std::size_t>(1, 2 * kModerate);
    const std::string text = input.ConsumeRandomLengthString(64);
    request.text.assign(text.size() / sizeof(wchar_t) + 3, L'\0');
    std::memcpy(request.text.data(), text.data(), text.size());
    while (input.remaining_bytes() > 0 && request.arguments.size() < kMaxArguments) {
        for (const char c : input.ConsumeRandomLengthString(16)) {
            if (c == '\0') continue;
            if (c == '%') request.format += L'%';
            request.format += static_cast<wchar_t>(static_cast<unsigned char>(c));
        }
        const std::size_t arguments = request.arguments.size();
        const std::size_t length = request.format.size();
        const std::size_t numeric = request.numeric.size();
        AddConversion(input, request);
        if (request.arguments.size() > kMaxArguments) {
            // The last conversion took more than the dispatch can pass.
            request.arguments.resize(arguments);
            request.format.resize(length);
            request.numeric.resize(numeric);
            break;
        }
    }
    return request;
}

// What the two texts were, before the check ends the run.
void Report(const Request& request, const Formatted& out) {
    constexpr std::size_t kShown = 120;
    const std::wstring bounded(out.bounded.data(), static_cast<std::size_t>(out.count));
    std::fprintf(stderr,
                 "format \"%s\", capacity %zu\n  unbounded, %zu characters: [%s]\n"
                 "  bounded, %d characters: [%s]\n",
                 WideToUtf8(request.format).c_str(), request.capacity, out.full.size(),
                 WideToUtf8(out.full.substr(0, kShown)).c_str(), out.count,
                 WideToUtf8(bounded.substr(0, kShown)).c_str());
}

void ExpectNumbersAsTheCLibrary(const Request& request) {
    for (const Conversion& conversion : request.numeric) {
        const std::wstring ours = Dispatch<std::wstring>(
            request, conversion.first, conversion.end,
            [&](auto... args) { return FormatWideString(conversion.wide.c_str(), args...); });
        const std::string theirs = Dispatch<std::string>(
            request, conversion.first, conversion.end,
            [&](auto... args) { return CFormat(conversion.narrow.c_str(), args...); });
        const bool same = ours == std::wstring(theirs.begin(), theirs.end());
        if (!same) {
            std::fprintf(stderr, "%s gives [%s], the C library's %s [%s]\n",
                         WideToUtf8(conversion.wide).c_str(), WideToUtf8(ours).c_str(),
                         conversion.narrow.c_str(), theirs.c_str());
        }
        KOVRA_FUZZ_CHECK(same);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const Request request = Build(input);
    const Formatted out = Format(request);
    KOVRA_FUZZ_CHECK(out.count >= 0);
    const auto count = static_cast<std::size_t>(out.count);
    KOVRA_FUZZ_CHECK(count < request.capacity);
    KOVRA_FUZZ_CHECK(out.bounded[count] == L'\0');
    std::string expected(platform::kEncodedBytesPerCharacter * count, '\0');
    expected.resize(platform::EncodeText(out.bounded.data(), count, expected.data()));
    KOVRA_FUZZ_CHECK(out.encodedCount == out.count);
    KOVRA_FUZZ_CHECK(out.encoded == expected);
    if (!request.extreme) {
        const bool start = count == std::min(out.full.size(), request.capacity - 1) &&
                           std::wmemcmp(out.bounded.data(), out.full.data(), count) == 0;
        if (!start) Report(request, out);
        KOVRA_FUZZ_CHECK(start);
        ExpectNumbersAsTheCLibrary(request);
    }
    return 0;
}
