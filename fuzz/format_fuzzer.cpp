// The platform's formatter: the input chooses a format (text, flags, widths,
// precisions, size prefixes and conversions, known and unknown) with an
// argument of the right type for every conversion and every "*", and the
// buffer's capacity. The text formatted into the buffer must be the start
// of the text formatted without a bound, cut where the buffer ends.

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/format.h"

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

struct Request {
    std::wstring format;
    std::vector<Argument> arguments;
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
};

template <typename... Args>
Formatted Format(const Request& request, std::size_t next, Args... args) {
    if constexpr (sizeof...(Args) < kMaxArguments) {
        if (next < request.arguments.size()) {
            const Argument& a = request.arguments[next];
            switch (a.type) {
                case Type::kInt:
                    return Format(request, next + 1, args..., a.i);
                case Type::kLong64:
                    return Format(request, next + 1, args..., a.l);
                case Type::kDouble:
                    return Format(request, next + 1, args..., a.d);
                case Type::kText:
                    return Format(request, next + 1, args...,
                                  static_cast<const wchar_t*>(request.text.data()));
            }
        }
    }
    Formatted out;
    if (!request.extreme) out.full = FormatWideString(request.format.c_str(), args...);
    out.bounded.assign(request.capacity, L'\x7f');
    out.count = FormatWide(out.bounded.data(), request.capacity, request.format.c_str(), args...);
    return out;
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
        AddConversion(input, request);
        if (request.arguments.size() > kMaxArguments) {
            // The last conversion took more than the dispatch can pass.
            request.arguments.resize(arguments);
            request.format.resize(length);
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
                 "format \"%ls\", capacity %zu\n  unbounded, %zu characters: [%ls]\n"
                 "  bounded, %d characters: [%ls]\n",
                 request.format.c_str(), request.capacity, out.full.size(),
                 out.full.substr(0, kShown).c_str(), out.count, bounded.substr(0, kShown).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const Request request = Build(input);
    const Formatted out = Format(request, 0);
    KOVRA_FUZZ_CHECK(out.count >= 0);
    const auto count = static_cast<std::size_t>(out.count);
    KOVRA_FUZZ_CHECK(count < request.capacity);
    KOVRA_FUZZ_CHECK(out.bounded[count] == L'\0');
    if (!request.extreme) {
        const bool start = count == std::min(out.full.size(), request.capacity - 1) &&
                           std::wmemcmp(out.bounded.data(), out.full.data(), count) == 0;
        if (!start) Report(request, out);
        KOVRA_FUZZ_CHECK(start);
    }
    return 0;
}
