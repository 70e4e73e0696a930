// Numbers are read with the point, whatever locale the process runs in.

#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <string>

#include "tests/support/comma_locale.h"

namespace {

// One row for both ReadDouble and ReadFloat. A row with consumed 0 expects the end pointer to stay
// at the start, which is how a caller tells "no number" from a number that is zero.
struct Case {
    const char* text;
    double value;
    std::size_t consumed;  // characters read, white space in front included
};

// Two spaces and four characters make 6 for "  1.14"; "-2.5e3x" stops before the x, also after 6;
// "0x1p3" is hexadecimal 1 times 2 to the power 3, so 8.
const Case kCases[] = {
    {"0.5", 0.5, 3},         {"  1.14", 1.14, 6}, {"1,5", 1.0, 1},  // a comma ends the number
    {"-2.5e3x", -2500.0, 6}, {"0x1p3", 8.0, 5},   {".25", 0.25, 3}, {"abc", 0.0, 0}, {"", 0.0, 0},
};

// Widens character by character without decoding, which is right only while the table stays plain
// ASCII.
std::wstring Wide(const char* text) {
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

// Every form of the reader over the table, narrow and wide, double and float.
void ExpectTableReads() {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        char* end = nullptr;
        EXPECT_EQ(platform::ReadDouble(c.text, &end), c.value);
        EXPECT_EQ(static_cast<std::size_t>(end - c.text), c.consumed);

        const std::wstring wide = Wide(c.text);
        wchar_t* wideEnd = nullptr;
        EXPECT_EQ(platform::ReadDouble(wide.c_str(), &wideEnd), c.value);
        EXPECT_EQ(static_cast<std::size_t>(wideEnd - wide.c_str()), c.consumed);

        // ReadFloat has to give what the double value becomes when narrowed.
        EXPECT_EQ(platform::ReadFloat(c.text, &end), static_cast<float>(c.value));
        EXPECT_EQ(static_cast<std::size_t>(end - c.text), c.consumed);
        EXPECT_EQ(platform::ReadFloat(wide.c_str(), &wideEnd), static_cast<float>(c.value));
        EXPECT_EQ(static_cast<std::size_t>(wideEnd - wide.c_str()), c.consumed);
    }
}

TEST(Numbers, ReadWithThePoint) {
    ExpectTableReads();
}

// A reader that followed the locale would take "1,5" as 1.5 with 3 characters; the table demands
// 1.0 with 1.
TEST(Numbers, ReadWithThePointUnderALocaleThatWritesAComma) {
    const kovra_test::CommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << comma.Missing();
    ExpectTableReads();
}

// "  -42 " ends after two spaces and three characters, so 5. In base 16 "ff0000 12" stops at the
// space. 4294967296 is 2 to the power 32, one more than 32 bits can hold.
TEST(Numbers, WholeNumbersReadInTheirBaseAndSaturate) {
    wchar_t* end = nullptr;
    const std::wstring negative = L"  -42 ";
    EXPECT_EQ(platform::ReadInteger(negative.c_str(), &end), -42);
    EXPECT_EQ(end - negative.c_str(), 5);
    EXPECT_EQ(platform::ReadInteger(L"ff0000 12", nullptr, 16), 0xff0000);
    // A successful read need not clear errno, so it is cleared here to tie ERANGE to the next
    // call.
    errno = 0;
    EXPECT_EQ(platform::ReadInteger(L"99999999999999999999"), LLONG_MAX);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(platform::ReadUnsigned(L"4294967296"), 4294967296ULL);
    const std::wstring none = L"x1";
    EXPECT_EQ(platform::ReadUnsigned(none.c_str(), &end), 0U);
    EXPECT_EQ(end, none.c_str());
}

// Unlike ReadDouble, which skips white space in front, ReadWholeDouble refuses it on either side.
// Refused rows expect value to be 0.0, so the 10 at the start of "10,5" must not leak out.
TEST(Numbers, AWholeTokenIsOneNumberAndNothingElse) {
    const struct {
        const char* token;
        bool whole;
        double value;
    } cases[] = {
        {"10.5", true, 10.5}, {"-1e3", true, -1000.0}, {" 10.5", false, 0.0}, {"10.5 ", false, 0.0},
        {"10,5", false, 0.0}, {"", false, 0.0},        {"x", false, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        double value = 0.0;
        EXPECT_EQ(platform::ReadWholeDouble(c.token, value), c.whole);
        EXPECT_EQ(value, c.value);
    }
    double value = 0.0;
    // The length 3 keeps the null inside the string; a reader that stopped there would take "1"
    // for the whole token. The literal is split because \02 would be read as one octal escape.
    EXPECT_FALSE(platform::ReadWholeDouble(std::string("1\0"
                                                       "2",
                                                       3),
                                           value));
    EXPECT_TRUE(platform::ReadWholeDouble("inf", value));
    EXPECT_TRUE(std::isinf(value));
}

}  // namespace
