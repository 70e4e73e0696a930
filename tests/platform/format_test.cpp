// The wide formatter reads each conversion as the Windows C library does.

#include "platform/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/textfile.h"
#include "tests/support/allocated_bytes.h"

namespace {

// The terminal's buffer, terminator included.
constexpr std::size_t kLogBufferSize = 5000;

// Runs a conversion through a 128-character buffer and returns the text up to its terminator, so
// what the tests expect of it must stay below 128 characters. Use FormatWide directly where the
// returned count or the room matters.
template <typename... Args>
std::wstring Format(const wchar_t* format, Args... args) {
    wchar_t buffer[128];
    FormatWide(buffer, 128, format, args...);
    return buffer;
}

TEST(FormatWide, PercentSReadsAWideStringAndCapitalSANarrowOne) {
    wchar_t buffer[64];
    // The size prefix decides over the letter's case: h reads a narrow string, l and w a wide one.
    // The count leaves out the terminator: 13 letters, 4 bars and 2 brackets make 19.
    const int n =
        FormatWide(buffer, 64, L"[%s|%S|%hs|%ls|%ws]", L"wide", "narrow", "h", L"l", L"w");
    EXPECT_EQ(std::wstring(buffer), L"[wide|narrow|h|l|w]");
    EXPECT_EQ(n, 19);
}

TEST(FormatWide, PercentCReadsAWideCharacterAndHcANarrowOne) {
    wchar_t buffer[32];
    FormatWide(buffer, 32, L"%c%C%hc%lc", L'\x20AC', 'A', 'b', L'\x00E9');
    // Split in two because a hex escape takes in every hex digit that follows it; in one literal
    // the A and b would become part of \x20AC.
    EXPECT_EQ(std::wstring(buffer),
              L"\x20AC"
              L"Ab\x00E9");
}

TEST(FormatWide, NarrowStringsAreReadAsUtf8) {
    wchar_t buffer[32];
    // Nine bytes in, five characters out: width is counted after decoding.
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
    // On 64-bit Linux a long has 64 bits, but these arguments are passed with 32. Read at the
    // right size, -1 in %lx gives eight f's and not sixteen, and 4000000000, beyond a signed
    // 32-bit value, stays positive in %lu.
    FormatWide(buffer, 64, L"%ld %ld %lu %lx", static_cast<std::int32_t>(-5),
               static_cast<std::int32_t>(INT32_MIN), static_cast<std::uint32_t>(4000000000u),
               static_cast<std::int32_t>(-1));
    EXPECT_EQ(std::wstring(buffer), L"-5 -2147483648 4000000000 ffffffff");
}

TEST(FormatWide, PointerWidthPrefixPrintsTheFullAddress) {
    // Needs 47 bits, so a conversion that read only 32 of them would print 34abcdef. The leading
    // zeros are not printed.
    const std::uintptr_t address = 0x00007f1234abcdefULL;
    EXPECT_EQ(Format(L"%Ix %IX %zx %I64d %lld %I32x", address, address, address,
                     static_cast<long long>(-9000000000LL), static_cast<long long>(1LL << 40),
                     static_cast<std::uint32_t>(0xdeadbeef)),
              L"7f1234abcdef 7F1234ABCDEF 7f1234abcdef -9000000000 1099511627776 deadbeef");
}

TEST(FormatWide, ShortPrefixesCutTheValue) {
    wchar_t buffer[32];
    // Each value is cut to its low bits and then read with the conversion's sign: 70000 - 65536 =
    // 4464, -1 becomes 65535 in 16 bits, 200 - 256 = -56, and 0x1ff keeps ff.
    FormatWide(buffer, 32, L"%hd %hu %hhd %hhx", 70000, -1, 200, 0x1ff);
    EXPECT_EQ(std::wstring(buffer), L"4464 65535 -56 ff");
}

TEST(FormatWide, StarsTakeWidthAndPrecisionFromTheArguments) {
    // The stars take their arguments first, width before precision, and the value comes last.
    // Precision 3 makes 007, and width 6 puts three spaces before it.
    EXPECT_EQ(Format(L"[%*.*d]", 6, 3, 7), L"[   007]");
    EXPECT_EQ(Format(L"[%*d]", -4, 7), L"[7   ]");  // a negative width left-justifies
    EXPECT_EQ(Format(L"[%.*d]", -1, 7), L"[7]");    // a negative precision is none
    EXPECT_EQ(Format(L"[%*s]", 4, L"ab"), L"[  ab]");
}

TEST(FormatWide, FlagsApplyToNumbersAndText) {
    // The sign and the prefix count as part of the width, so %05d of -42 has two zeros and not
    // three. In %6.2s the precision cuts xyz to xy first, and the width then pads it with four
    // spaces.
    EXPECT_EQ(
        Format(L"[%+d|% d|%05d|%#x|%#o|%-6s|%6.2s|%-3c]", 3, 3, -42, 255, 8, L"ab", L"xyz", L'q'),
        L"[+3| 3|-0042|0xff|010|ab    |    xy|q  ]");
}

TEST(FormatWide, LongFloatConversionsAreDoubles) {
    wchar_t buffer[64];
    // A long double is an ordinary double in the Windows C library, so %Lf must read one here too.
    // The Linux long double is a larger type and is passed in another way.
    FormatWide(buffer, 64, L"%lf %Lf %.3f %e %g", 1.5, 2.25, 3.14159, 1234.5, 0.0001);
    EXPECT_EQ(std::wstring(buffer), L"1.500000 2.250000 3.142 1.234500e+03 0.0001");
}

TEST(FormatWide, NumbersUseThePointWhateverTheProcessLocale) {
    // Qt sets the process locale from the environment; Windows' C library
    // keeps the "C" locale, so a log never shows a decimal comma.
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        // Takes the first of these locales that is installed; setlocale answers null for the
        // others and changes nothing.
        if ((comma = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
    }
    if (comma == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
    wchar_t buffer[32];
    FormatWide(buffer, 32, L"%.2lf", 1.5);
    // Put back before anything else runs, because the tests that compare with snprintf need its
    // decimal point.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(std::wstring(buffer), L"1.50");
}

TEST(FormatWide, PointerPrintsEveryDigitUpperCase) {
    wchar_t buffer[32];
    // All 16 digits of a 64-bit pointer, with no 0x in front, where the Linux C library would
    // print 0xabc.
    FormatWide(buffer, 32, L"%p", reinterpret_cast<void*>(std::uintptr_t{0xabc}));
    EXPECT_EQ(std::wstring(buffer), L"0000000000000ABC");
}

TEST(FormatWide, PercentSignsAndUnknownConversionsStandAsWritten) {
    wchar_t buffer[32];
    int count = 0;
    // %y stays as two characters and takes no argument; if it took one, %d would print something
    // other than the 5. A lone percent sign at the end stands for itself.
    FormatWide(buffer, 32, L"100%% %y %d%n%", 5, &count);
    EXPECT_EQ(std::wstring(buffer), L"100% %y 5%");
    EXPECT_EQ(count, 0);  // %n writes nothing
}

TEST(FormatWide, TextLongerThanTheBufferIsCutWithATerminator) {
    wchar_t buffer[8];
    for (wchar_t& c : buffer) c = L'#';
    // The stated capacity of 6 is less than the array's 8, so the last two elements show any write
    // beyond it. The result is the number of characters written, 5, and not the 14 of the full
    // text as snprintf would answer.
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
    // The full text is an x, four spaces and six digits. A capacity of 1 leaves room for the
    // terminator alone, 4 cuts inside the padding, and 9 keeps eight characters and cuts inside
    // the number.
    const Case cases[] = {{1, L""}, {2, L"x"}, {4, L"x  "}, {9, L"x    123"}};
    for (const Case& c : cases) {
        wchar_t buffer[16];
        for (wchar_t& w : buffer) w = L'#';
        const int n = FormatWide(buffer, c.capacity, L"x%10d", 123456);
        EXPECT_EQ(std::wstring(buffer), c.expected) << c.capacity;
        EXPECT_EQ(static_cast<std::size_t>(n), c.capacity - 1);
        // The first element past the capacity must keep its mark.
        EXPECT_EQ(buffer[c.capacity], L'#') << c.capacity;
    }
}

TEST(FormatWide, HugeWidthIsBoundedByTheBuffer) {
    wchar_t buffer[16];
    // The text would run to thousands of millions of characters, of which only the first 15, all
    // padding, have room. The second conversion gets none, and its precision must do no harm
    // either.
    const int n = FormatWide(buffer, 16, L"%2000000000d|%.2000000000f", 1, 1.0);
    EXPECT_EQ(n, 15);
    EXPECT_EQ(std::wstring(buffer), std::wstring(15, L' '));
}

// The full text of one conversion as the C library writes it, in the "C"
// locale (the process never leaves it in these tests).
template <typename Value>
std::wstring Reference(const char* format, int width, int precision, Value value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The first call only measures. The string is made one larger for the terminator that the
    // second call writes, and the resize below drops it again. Copying byte by byte into wide
    // characters is enough, as numbers print in ASCII.
    const int length = std::snprintf(nullptr, 0, format, width, precision, value);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, width, precision, value);
#pragma GCC diagnostic pop
    text.resize(static_cast<std::size_t>(length));
    return std::wstring(text.begin(), text.end());
}

TEST(FormatWide, BoundedTextIsTheStartOfTheFullTextForEveryWidthAndPrecision) {
    // Each conversion in both spellings: the C library's for the reference
    // (64-bit integers there), the driver's for the formatter.
    struct Conversion {
        // The two spellings differ for the integers only: lld for the C library reads the long
        // long that the test passes it, and plain d reads an int. -42 prints the same at both
        // sizes in decimal, but in octal a negative value would not, so the octal case uses 42.
        const char* narrow;
        const wchar_t* wide;
        bool integer;
        int whole = 0;  // the integer conversions' value
    };
    const Conversion conversions[] = {
        {"%*.*f", L"%*.*f", false},        {"%-*.*f", L"%-*.*f", false},
        {"%0*.*f", L"%0*.*f", false},      {"%+*.*e", L"%+*.*e", false},
        {"%#*.*g", L"%#*.*g", false},      {"%*.*g", L"%*.*g", false},
        {"%*.*a", L"%*.*a", false},        {"%*.*lld", L"%*.*d", true, -42},
        {"%#*.*llo", L"%#*.*o", true, 42},
    };
    // Both lists step over 1200 one at a time, so a mistake by one at that length shows. With the
    // nine conversions and five capacities this makes 1890 comparisons.
    const int widths[] = {0, 5, 1199, 1200, 1201, 1500, 4000};
    const int precisions[] = {0, 6, 1199, 1200, 1201, 2500};
    const std::size_t capacities[] = {1, 2, 16, 1300, 3000};
    const double real = -1.0 / 3.0;
    for (const Conversion& c : conversions) {
        for (const int width : widths) {
            for (const int precision : precisions) {
                const std::wstring full = c.integer ? Reference(c.narrow, width, precision,
                                                                static_cast<long long>(c.whole))
                                                    : Reference(c.narrow, width, precision, real);
                for (const std::size_t capacity : capacities) {
                    // One element more than the formatter is told of, to hold the mark that it
                    // must not touch.
                    std::vector<wchar_t> buffer(capacity + 1, L'#');
                    const int n =
                        c.integer
                            ? FormatWide(buffer.data(), capacity, c.wide, width, precision, c.whole)
                            : FormatWide(buffer.data(), capacity, c.wide, width, precision, real);
                    // What fits beside the terminator. substr takes the whole text when it is
                    // shorter than that, and nothing at capacity 1.
                    const std::wstring start = full.substr(0, capacity - 1);
                    ASSERT_EQ(std::wstring(buffer.data()), start)
                        << c.narrow << " width " << width << " precision " << precision
                        << " capacity " << capacity;
                    EXPECT_EQ(static_cast<std::size_t>(n), start.size());
                    EXPECT_EQ(buffer[capacity], L'#');
                }
            }
        }
    }
}

TEST(FormatWide, DoublesGiveTheCLibrarysDigits) {
    struct Case {
        const wchar_t* format;
        double value;
        const wchar_t* expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A NaN carries a sign bit, which the minus in -nan flips, so the sign shows in the text as
    // for any other value.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Ties are judged on the stored binary value: 0.125 is exact and goes to the even 0.12, while
    // 0.0000015 is stored just above the tie and goes up. For %g the exponent chooses the form:
    // 0.0001 has exponent -4 and stays plain, 123456789 has 8, beyond the default precision of 6,
    // and gets an exponent. In %.0g the precision counts as 1, so 25 becomes 2e+01.
    const Case cases[] = {
        {L"%lf", 0.0, L"0.000000"},
        {L"%lf", -0.0, L"-0.000000"},
        {L"%lf", 0.0000005, L"0.000000"},  // just below the tie in binary
        {L"%lf", 0.0000015, L"0.000002"},
        {L"%.2f", 0.125, L"0.12"},  // an exact tie goes to the even digit
        {L"%.2f", 0.375, L"0.38"},
        {L"%.0f", 2.5, L"2"},
        {L"%.0f", 3.5, L"4"},
        {L"%#.0f", 3.0, L"3."},
        {L"%f", 1e22, L"10000000000000000000000.000000"},
        {L"%f", 5e-324, L"0.000000"},
        {L"%.3e", 5e-324, L"4.941e-324"},
        {L"%e", 1.7976931348623157e308, L"1.797693e+308"},
        {L"%#.0e", 1.0, L"1.e+00"},
        {L"%g", 0.0001, L"0.0001"},
        {L"%g", 123456789.0, L"1.23457e+08"},
        {L"%G", 1e-10, L"1E-10"},
        {L"%.0g", 25.0, L"2e+01"},
        {L"%#g", 1.0, L"1.00000"},
        {L"%a", 1.0, L"0x1p+0"},
        {L"%A", -0.75, L"-0X1.8P-1"},
        {L"%+010.2f", 3.14159, L"+000003.14"},
        {L"% -9.1f|", 2.25, L" 2.2     |"},
        {L"%08.3e", -1.5, L"-1.500e+00"},
        {L"%f", inf, L"inf"},
        {L"%F", -inf, L"-INF"},
        {L"%+f", nan, L"+nan"},
        {L"%f", -nan, L"-nan"},
        {L"%08f", inf, L"     inf"},  // no zero padding for infinity
        {L"%-6E|", nan, L"NAN   |"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format(c.format, c.value), c.expected) << c.format << " " << c.value;
    }
}

// The file's form of a text: FormatEncodedV's bytes must be EncodeText's
// bytes of FormatWideV's characters, with the same count and the same cut.
template <typename... Args>
void ExpectEncodedAsWide(std::size_t capacity, const wchar_t* format, Args... args) {
    std::vector<wchar_t> wide(capacity);
    const int length = FormatWide(wide.data(), capacity, format, args...);
    std::vector<char> expected(platform::kEncodedBytesPerCharacter * capacity);
    const std::size_t expectedSize =
        platform::EncodeText(wide.data(), static_cast<std::size_t>(length), expected.data());
    std::vector<char> bytes(platform::kEncodedBytesPerCharacter * capacity + 1, '#');
    std::size_t size = 99;
    ASSERT_EQ(FormatEncoded(bytes.data(), capacity, &size, format, args...), length)
        << format << " capacity " << capacity;
    ASSERT_EQ(std::string(bytes.data(), size), std::string(expected.data(), expectedSize))
        << format << " capacity " << capacity;
    EXPECT_EQ(bytes[size], '#');
}

TEST(FormatEncoded, IsTheFilesBytesOfTheWideTextWithTheSameCut) {
    const wchar_t* const formats[] = {
        L"button=%d pnt=%lf,%lf angs=%f clock=%d\n",
        L"line\none\r\n\u00e9\u20ac\U0001F600 %s|%S|%c|%hc|%-6s|%6S\n",
        L"%5.2f|%-9d|%+f|%08.3lf|%x|%Ix|%e|%g|%a|%%|%y|%p\n",
    };
    const double real = -1234.5678;
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{2}, std::size_t{7},
                                       std::size_t{13}, std::size_t{40}, kLogBufferSize}) {
        ExpectEncodedAsWide(capacity, formats[0], 3, real, 0.125, 1e300, 42);
        ExpectEncodedAsWide(capacity, formats[1], L"w\u00fc\nx", "n\xc3\xbc\n", L'\u00e9', 0xe9,
                            L"ab", "cd");
        ExpectEncodedAsWide(capacity, formats[2], real, -7, real, real, 255,
                            static_cast<std::uintptr_t>(0xc0ffee), real, real, real,
                            static_cast<void*>(nullptr));
    }
    std::size_t size = 5;
    char bytes[8];
    EXPECT_EQ(FormatEncoded(bytes, 0, &size, L"x"), -1);
    EXPECT_EQ(size, 0U);
    EXPECT_EQ(FormatEncoded(bytes, 8, &size, nullptr), -1);
}

// The log's own numbers, a plain %lf written for the file, drawn densely
// where its digits are worked out differently: around each power of ten and
// of two up to 10^9, at exact ties of the sixth decimal (binary fractions
// such as 1/128), and from just below half a millionth, each against the C
// library, in a line with text around it.
TEST(FormatEncoded, PlainFixedMatchesTheCLibraryAcrossItsRange) {
    std::mt19937_64 random(20270101);
    std::vector<double> values;
    for (int e = -30; e <= 30; ++e) {
        const double power = std::ldexp(1.0, e);
        values.push_back(power);
        values.push_back(std::nextafter(power, 0.0));
        values.push_back(std::nextafter(power, 2 * power));
    }
    for (double power = 1e-7; power < 1e10; power *= 10) {
        values.push_back(power);
        values.push_back(std::nextafter(power, 0.0));
        values.push_back(std::nextafter(power, 2 * power));
        values.push_back(power - 0.0000005);
        values.push_back(power - 0.0000004999999);
    }
    for (int i = 0; i < 200000; ++i) {
        double value = 0;
        switch (i % 4) {
            case 0:  // a binary fraction: often an exact tie at six decimals
                value = std::ldexp(static_cast<double>(random() % (1ULL << 40)),
                                   -static_cast<int>(random() % 48));
                break;
            case 1:  // evenly over the magnitudes a log meets
                value = std::pow(10.0, -9.0 + 18.0 * static_cast<double>(random() >> 11) * 0x1p-53);
                break;
            case 2:  // millionths and a little to either side
                value = static_cast<double>(random() % 100000000000ULL) / 1e6 +
                        static_cast<double>(static_cast<int>(random() % 3) - 1) * 5e-7;
                break;
            default: {  // any bits
                const std::uint64_t bits = random();
                std::memcpy(&value, &bits, sizeof value);
                break;
            }
        }
        values.push_back(random() % 2 == 0 ? value : -value);
    }
    char expected[400];
    std::vector<char> bytes(platform::kEncodedBytesPerCharacter * kLogBufferSize);
    for (const double value : values) {
        std::snprintf(expected, sizeof expected, "x=%f,", value);
        std::size_t size = 0;
        const int length = FormatEncoded(bytes.data(), kLogBufferSize, &size, L"x=%lf,", value);
        ASSERT_EQ(std::string(bytes.data(), size), expected) << std::hexfloat << value;
        ASSERT_EQ(static_cast<std::size_t>(length), size);
    }
}

// A format is read once per thread and its reading kept for its address:
// a buffer rewritten with another format, of the same length or not, or
// cut short, is read again, whatever output the call has.
TEST(FormatWide, AFormatRewrittenInPlaceIsReadAgain) {
    struct Case {
        const wchar_t* format;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"a=%d b=%lf\n", L"a=7 b=2.500000\n"},
        {L"a=%x b=%lf\n", L"a=7 b=2.500000\n"},  // same length, one letter changed
        {L"a=%d", L"a=7"},                       // cut short in place
        {L"%d%%d", L"7%d"},
        {L"a=%d b=%lf\n", L"a=7 b=2.500000\n"},
        {L"a=%5d b=%.1lf and more text after it\n", L"a=    7 b=2.5 and more text after it\n"},
    };
    wchar_t format[64] = {};
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            std::wcsncpy(format, c.format, std::size(format) - 1);
            EXPECT_EQ(Format(format, 7, 2.5), c.expected) << c.format;
            std::vector<char> bytes(platform::kEncodedBytesPerCharacter * kLogBufferSize);
            std::size_t size = 0;
            FormatEncoded(bytes.data(), kLogBufferSize, &size, format, 7, 2.5);
            std::string expected = WideToUtf8(c.expected);
            if (!expected.empty() && expected.back() == '\n')
                expected.insert(expected.size() - 1, "\r");
            EXPECT_EQ(std::string(bytes.data(), size), expected) << c.format;
        }
    }
}

// Each thread keeps its own readings, and gives them back when it ends: a
// host that starts a thread per command holds no more for it.
TEST(FormatWide, ThreadsThatFormatAndEndHoldNoMemory) {
    std::vector<std::wstring> formats;
    for (int i = 0; i < 100; ++i) {
        formats.push_back(L"step " + std::to_wstring(i) + L" x=%lf y=%lf z=%lf n=%d\n");
    }
    const auto formatAll = [&formats] {
        std::vector<char> bytes(platform::kEncodedBytesPerCharacter * kLogBufferSize);
        std::size_t size = 0;
        for (const std::wstring& format : formats) {
            FormatEncoded(bytes.data(), kLogBufferSize, &size, format.c_str(), 1.0, 2.0, 3.0, 4);
        }
    };
    std::thread(formatAll).join();  // the first thread's own costs
    const long long before = kovra_test::AllocatedBytes();
    constexpr int kThreads = 100;
    for (int i = 0; i < kThreads; ++i) std::thread(formatAll).join();
    EXPECT_LT((kovra_test::AllocatedBytes() - before) / kThreads, 256);
}

// What a thread's last object formats as the thread ends.
std::wstring lastWords;

// A host's thread_local that logs from its destructor, made before the
// thread's first format, so it is destroyed after the formatter's own
// objects of that thread.
struct LogsAtThreadEnd {
    ~LogsAtThreadEnd() {
        wchar_t text[64];
        FormatWide(text, std::size(text), L"bye %d %lf", 7, 2.5);
        lastWords = text;
    }
};

TEST(FormatWide, ADestructorRunAtTheThreadsEndStillFormats) {
    const auto run = [] {
        thread_local LogsAtThreadEnd logger;
        (void)&logger;
        EXPECT_EQ(Format(L"hello %d %lf", 7, 2.5), L"hello 7 2.500000");
    };
    std::thread(run).join();
    const long long before = kovra_test::AllocatedBytes();
    for (int i = 0; i < 50; ++i) {
        lastWords.clear();
        std::thread(run).join();
        ASSERT_EQ(lastWords, L"bye 7 2.500000");
    }
    EXPECT_LT((kovra_test::AllocatedBytes() - before) / 50, 256);
}

// Formats and values drawn at random, each compared with the C library's
// text for the same conversion: every flag, width and precision the driver's
// formatter reads, and doubles from every bit pattern (NaN, infinities,
// negative zero, denormals, the largest values).
TEST(FormatWide, RandomConversionsMatchTheCLibraryByteForByte) {
    std::mt19937_64 random(20261224);
    const auto pick = [&](std::uint64_t n) { return random() % n; };
    struct Conversion {
        const wchar_t* wide;  // the driver's length prefix and letter
        const char* narrow;   // the C library's for the same argument
        int kind;             // 0 double, 1 32-bit int, 2 64-bit int
    };
    const Conversion conversions[] = {
        {L"f", "f", 0},     {L"lf", "f", 0},   {L"F", "F", 0},      {L"e", "e", 0},
        {L"E", "E", 0},     {L"g", "g", 0},    {L"G", "G", 0},      {L"a", "a", 0},
        {L"d", "d", 1},     {L"i", "i", 1},    {L"u", "u", 1},      {L"x", "x", 1},
        {L"X", "X", 1},     {L"o", "o", 1},    {L"ld", "d", 1},     {L"lx", "x", 1},
        {L"Ix", "llx", 2},  {L"IX", "llX", 2}, {L"I64d", "lld", 2}, {L"lld", "lld", 2},
        {L"llu", "llu", 2},
    };
    const double specials[] = {0.0,
                               -0.0,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::max(),
                               -std::numeric_limits<double>::max(),
                               0.5,
                               1.0 / 3.0,
                               999999.9999995};
    constexpr int kCases = 300000;
    for (int i = 0; i < kCases; ++i) {
        const Conversion& c = conversions[pick(std::size(conversions))];
        std::string flags;
        for (const char flag : {'-', '+', ' ', '#', '0'}) {
            if (pick(4) == 0) flags.push_back(flag);
        }
        // Mostly small numbers, now and then one far beyond the buffer.
        const auto number = [&] { return static_cast<int>(pick(8) == 0 ? pick(6000) : pick(30)); };
        std::string fields = flags;
        if (pick(2) == 0) fields += std::to_string(number());
        if (pick(2) == 0) fields += "." + std::to_string(number());
        const std::string narrow = "<%" + fields + c.narrow + ">";
        const std::wstring wide =
            L"<%" + std::wstring(fields.begin(), fields.end()) + c.wide + L">";

        std::vector<char> expected(20000);
        std::wstring actual(kLogBufferSize, L'\0');
        int length = 0;
        // The file's form of the same text, from the same call.
        std::vector<char> encoded(platform::kEncodedBytesPerCharacter * kLogBufferSize);
        std::size_t encodedSize = 0;
        int encodedLength = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        if (c.kind == 0) {
            double value = 0;
            const std::uint64_t draw = pick(4);
            if (draw == 0) {
                value = specials[pick(std::size(specials))];
            } else if (draw == 1) {
                // Sizes a log line meets, and binary fractions that are exact
                // ties at some precision (0.125 at two decimals).
                value = std::ldexp(static_cast<double>(random() >> pick(64)),
                                   -static_cast<int>(pick(80))) *
                        (pick(2) == 0 ? 1.0 : -1.0);
            } else {
                const std::uint64_t bits = random();
                std::memcpy(&value, &bits, sizeof value);
            }
            std::snprintf(expected.data(), expected.size(), narrow.c_str(), value);
            length = FormatWide(actual.data(), actual.size(), wide.c_str(), value);
            encodedLength =
                FormatEncoded(encoded.data(), actual.size(), &encodedSize, wide.c_str(), value);
        } else if (c.kind == 1) {
            const auto value = static_cast<int>(static_cast<std::uint32_t>(random()));
            std::snprintf(expected.data(), expected.size(), narrow.c_str(), value);
            length = FormatWide(actual.data(), actual.size(), wide.c_str(), value);
            encodedLength =
                FormatEncoded(encoded.data(), actual.size(), &encodedSize, wide.c_str(), value);
        } else {
            const auto value = static_cast<long long>(random() >> pick(64));
            std::snprintf(expected.data(), expected.size(), narrow.c_str(), value);
            length = FormatWide(actual.data(), actual.size(), wide.c_str(), value);
            encodedLength =
                FormatEncoded(encoded.data(), actual.size(), &encodedSize, wide.c_str(), value);
        }
#pragma GCC diagnostic pop
        std::string text(expected.data());
        text.resize(std::min(text.size(), actual.size() - 1));
        actual.resize(static_cast<std::size_t>(length));
        ASSERT_EQ(actual, std::wstring(text.begin(), text.end())) << narrow;
        ASSERT_EQ(encodedLength, length) << narrow;
        ASSERT_EQ(std::string(encoded.data(), encodedSize), text) << narrow;
    }
}

TEST(FormatWide, WideStringPaddedBeyondTheBufferStartsWithItsPadding) {
    const std::wstring text(3000, L's');
    wchar_t buffer[16];
    // Width 5000 less 3000 characters leaves 2000 spaces of padding, far more than the 15 that
    // fit, so no letter of the string may show. The padding has to be worked out from the full
    // length of the string, not from the part that has room.
    FormatWide(buffer, 16, L"%5000s", text.c_str());
    EXPECT_EQ(std::wstring(buffer), std::wstring(15, L' '));
    FormatWide(buffer, 16, L"%5000S", std::string(3000, 'n').c_str());
    EXPECT_EQ(std::wstring(buffer), std::wstring(15, L' '));
}

TEST(FormatWide, PrecisionBoundsWhatIsReadOfAString) {
    // Not terminated: the precision is the only bound.
    const wchar_t wide[3] = {L'a', L'b', L'c'};
    const char narrow[3] = {'d', 'e', 'f'};
    wchar_t buffer[16];
    // A formatter that first looked for the terminator would read past the end of both arrays. The
    // first conversion stops after two of its three characters, the second takes all three bytes.
    FormatWide(buffer, 16, L"%.2s%.3S", wide, narrow);
    EXPECT_EQ(std::wstring(buffer), L"abdef");
}

TEST(FormatWide, NullFormatOrNoRoomGivesMinusOne) {
    wchar_t buffer[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(FormatWide(buffer, 4, nullptr), -1);
    // Even without a format the buffer is left as an empty string, so a caller who ignores the -1
    // does not read old text. With a capacity of 0 there is no room for even the terminator.
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(FormatWide(buffer, 0, L"abc"), -1);
    EXPECT_EQ(FormatWide(nullptr, 4, L"abc"), -1);
}

TEST(FormatWideString, GrowsToTheWholeText) {
    // The string alone is 5000 characters, and the rest adds five more, all of which must come
    // back uncut.
    const std::wstring long_text(5000, L'z');
    const std::wstring text = FormatWideString(L"%s/%S/%ld", long_text.c_str(), "n", -3);
    EXPECT_EQ(text, long_text + L"/n/-3");
    // A null format gives an empty string here, where FormatWide answers -1.
    EXPECT_EQ(FormatWideString(nullptr), L"");
}

TEST(Utf8, RoundTripsEveryPlaneAndReplacesBadBytes) {
    // One character for each UTF-8 length, from one byte to four.
    const std::wstring text = L"a\x00E9\x20AC\U0001F600";
    EXPECT_EQ(WideToUtf8(text), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    // Each bad byte gets a replacement of its own: one for FF, which no UTF-8 text contains, and
    // two for E2 82, the start of a three-byte character that breaks off. The good letters between
    // them stay.
    EXPECT_EQ(Utf8ToWide("x\xFFy\xE2\x82"), L"x\xFFFDy\xFFFD\xFFFD");
    // Decoded without a check, C0 AF would give 0x2F, the slash, from bytes that a search for '/'
    // does not find. It is refused and becomes two replacements.
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), L"\xFFFD\xFFFD");  // overlong form of '/'
}

}  // namespace
