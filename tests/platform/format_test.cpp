// The wide formatter reads each conversion as the Windows C library does.

#include "platform/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <string>

namespace {

template <typename... Args>
std::wstring Format(const wchar_t* format, Args... args) {
    wchar_t buffer[128];
    FormatWide(buffer, 128, format, args...);
    return buffer;
}

TEST(FormatWide, PercentSReadsAWideStringAndCapitalSANarrowOne) {
    wchar_t buffer[64];
    const int n =
        FormatWide(buffer, 64, L"[%s|%S|%hs|%ls|%ws]", L"wide", "narrow", "h", L"l", L"w");
    EXPECT_EQ(std::wstring(buffer), L"[wide|narrow|h|l|w]");
    EXPECT_EQ(n, 19);
}

TEST(FormatWide, PercentCReadsAWideCharacterAndHcANarrowOne) {
    wchar_t buffer[32];
    FormatWide(buffer, 32, L"%c%C%hc%lc", L'\x20AC', 'A', 'b', L'\x00E9');
    EXPECT_EQ(std::wstring(buffer),
              L"\x20AC"
              L"Ab\x00E9");
}

TEST(FormatWide, NarrowStringsAreReadAsUtf8) {
    wchar_t buffer[32];
    FormatWide(buffer, 32, L"%S", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(std::wstring(buffer), L"\x00E9t\x00E9 \x20AC");
}

TEST(FormatWide, NullStringArgumentsPrintNull) {
    wchar_t buffer[32];
    FormatWide(buffer, 32, L"%s %S", static_cast<const wchar_t*>(nullptr),
               static_cast<const char*>(nullptr));
    EXPECT_EQ(std::wstring(buffer), L"(null) (null)");
}

TEST(FormatWide, LongIntegersAreThirtyTwoBits) {
    // A Windows long is 32 bits: %ld and %lx read an int-sized argument.
    wchar_t buffer[64];
    FormatWide(buffer, 64, L"%ld %ld %lu %lx", static_cast<std::int32_t>(-5),
               static_cast<std::int32_t>(INT32_MIN), static_cast<std::uint32_t>(4000000000u),
               static_cast<std::int32_t>(-1));
    EXPECT_EQ(std::wstring(buffer), L"-5 -2147483648 4000000000 ffffffff");
}

TEST(FormatWide, PointerWidthPrefixPrintsTheFullAddress) {
    const std::uintptr_t address = 0x00007f1234abcdefULL;
    EXPECT_EQ(Format(L"%Ix %IX %zx %I64d %lld %I32x", address, address, address,
                     static_cast<long long>(-9000000000LL), static_cast<long long>(1LL << 40),
                     static_cast<std::uint32_t>(0xdeadbeef)),
              L"7f1234abcdef 7F1234ABCDEF 7f1234abcdef -9000000000 1099511627776 deadbeef");
}

TEST(FormatWide, ShortPrefixesCutTheValue) {
    wchar_t buffer[32];
    FormatWide(buffer, 32, L"%hd %hu %hhd %hhx", 70000, -1, 200, 0x1ff);
    EXPECT_EQ(std::wstring(buffer), L"4464 65535 -56 ff");
}

TEST(FormatWide, StarsTakeWidthAndPrecisionFromTheArguments) {
    EXPECT_EQ(Format(L"[%*.*d]", 6, 3, 7), L"[   007]");
    EXPECT_EQ(Format(L"[%*d]", -4, 7), L"[7   ]");  // a negative width left-justifies
    EXPECT_EQ(Format(L"[%.*d]", -1, 7), L"[7]");    // a negative precision is none
    EXPECT_EQ(Format(L"[%*s]", 4, L"ab"), L"[  ab]");
}

TEST(FormatWide, FlagsApplyToNumbersAndText) {
    EXPECT_EQ(
        Format(L"[%+d|% d|%05d|%#x|%#o|%-6s|%6.2s|%-3c]", 3, 3, -42, 255, 8, L"ab", L"xyz", L'q'),
        L"[+3| 3|-0042|0xff|010|ab    |    xy|q  ]");
}

TEST(FormatWide, LongFloatConversionsAreDoubles) {
    wchar_t buffer[64];
    FormatWide(buffer, 64, L"%lf %Lf %.3f %e %g", 1.5, 2.25, 3.14159, 1234.5, 0.0001);
    EXPECT_EQ(std::wstring(buffer), L"1.500000 2.250000 3.142 1.234500e+03 0.0001");
}

TEST(FormatWide, NumbersUseThePointWhateverTheProcessLocale) {
    // Qt sets the process locale from the environment; Windows' C library
    // keeps the "C" locale, so a log never shows a decimal comma.
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if ((comma = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
    }
    if (comma == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
    wchar_t buffer[32];
    FormatWide(buffer, 32, L"%.2lf", 1.5);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(std::wstring(buffer), L"1.50");
}

TEST(FormatWide, PointerPrintsEveryDigitUpperCase) {
    wchar_t buffer[32];
    FormatWide(buffer, 32, L"%p", reinterpret_cast<void*>(std::uintptr_t{0xabc}));
    EXPECT_EQ(std::wstring(buffer), L"0000000000000ABC");
}

TEST(FormatWide, PercentSignsAndUnknownConversionsStandAsWritten) {
    wchar_t buffer[32];
    int count = 0;
    FormatWide(buffer, 32, L"100%% %y %d%n%", 5, &count);
    EXPECT_EQ(std::wstring(buffer), L"100% %y 5%");
    EXPECT_EQ(count, 0);  // %n writes nothing
}

TEST(FormatWide, TextLongerThanTheBufferIsCutWithATerminator) {
    wchar_t buffer[8];
    for (wchar_t& c : buffer) c = L'#';
    const int n = FormatWide(buffer, 6, L"%s-%d", L"abcdefgh", 12345);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(std::wstring(buffer), L"abcde");
    EXPECT_EQ(buffer[6], L'#');  // nothing beyond the stated capacity
    EXPECT_EQ(buffer[7], L'#');
}

TEST(FormatWide, CutLandsInsideNumbersAndPaddingToo) {
    struct Case {
        std::size_t capacity;
        const wchar_t* expected;
    };
    const Case cases[] = {{1, L""}, {2, L"x"}, {4, L"x  "}, {9, L"x    123"}};
    for (const Case& c : cases) {
        wchar_t buffer[16];
        for (wchar_t& w : buffer) w = L'#';
        const int n = FormatWide(buffer, c.capacity, L"x%10d", 123456);
        EXPECT_EQ(std::wstring(buffer), c.expected) << c.capacity;
        EXPECT_EQ(static_cast<std::size_t>(n), c.capacity - 1);
        EXPECT_EQ(buffer[c.capacity], L'#') << c.capacity;
    }
}

TEST(FormatWide, HugeWidthIsBoundedByTheBuffer) {
    wchar_t buffer[16];
    const int n = FormatWide(buffer, 16, L"%2000000000d|%.2000000000f", 1, 1.0);
    EXPECT_EQ(n, 15);
    EXPECT_EQ(std::wstring(buffer), std::wstring(15, L' '));
}

TEST(FormatWide, PrecisionBoundsWhatIsReadOfAString) {
    // Not terminated: the precision is the only bound.
    const wchar_t wide[3] = {L'a', L'b', L'c'};
    const char narrow[3] = {'d', 'e', 'f'};
    wchar_t buffer[16];
    FormatWide(buffer, 16, L"%.2s%.3S", wide, narrow);
    EXPECT_EQ(std::wstring(buffer), L"abdef");
}

TEST(FormatWide, NullFormatOrNoRoomGivesMinusOne) {
    wchar_t buffer[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(FormatWide(buffer, 4, nullptr), -1);
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(FormatWide(buffer, 0, L"abc"), -1);
    EXPECT_EQ(FormatWide(nullptr, 4, L"abc"), -1);
}

TEST(FormatWideString, GrowsToTheWholeText) {
    const std::wstring long_text(5000, L'z');
    const std::wstring text = FormatWideString(L"%s/%S/%ld", long_text.c_str(), "n", -3);
    EXPECT_EQ(text, long_text + L"/n/-3");
    EXPECT_EQ(FormatWideString(nullptr), L"");
}

TEST(Utf8, RoundTripsEveryPlaneAndReplacesBadBytes) {
    const std::wstring text = L"a\x00E9\x20AC\U0001F600";
    EXPECT_EQ(WideToUtf8(text), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    EXPECT_EQ(Utf8ToWide("x\xFFy\xE2\x82"), L"x\xFFFDy\xFFFD\xFFFD");
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), L"\xFFFD\xFFFD");  // overlong form of '/'
}

}  // namespace
