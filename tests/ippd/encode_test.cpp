// Response encoding: number formatting and the exact error lines.

#include "outside/ippd/encode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "outside/ippd/errors.h"

namespace {

// Sixteen significant digits is the limit that shapes these texts: five decimals while they fit,
// fewer once the integer part grows, exponent form when the integer part alone is too long.
// 123456789012.5 has twelve integer digits, so four decimals remain and it prints as
// 123456789012.5000.
TEST(Encode, NumbersHaveFiveDecimalsNoNegativeZeroAndAtMostSixteenDigits) {
    struct Case {
        double value;
        const char* text;
    };
    // The sign depends on the rounded value, not on the input: -0.000004 rounds to zero and loses
    // its minus, while -0.000005 becomes -0.00001 and keeps it. NaN has no text of its own and is
    // written as zero.
    const Case cases[] = {
        {75.0, "75.00000"},
        {-42.1, "-42.10000"},
        {0.0, "0.00000"},
        {-0.0, "0.00000"},
        {-0.000004, "0.00000"},
        {-0.000005, "-0.00001"},
        {150.010224, "150.01022"},
        {1e-7, "0.00000"},
        {99999999999.5, "99999999999.50000"},
        // Beyond what the engine lets through, still within 16 digits.
        {123456789012.5, "123456789012.5000"},
        {1234567890123456.0, "1234567890123456"},
        {1e20, "1.000000000000000e+20"},
        {-1.7e308, "-1.700000000000000e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "0.00000"},
    };
    for (const Case& c : cases) EXPECT_EQ(ippd::FormatNumber(c.value), c.text) << c.value;
}

TEST(Encode, NumbersIgnoreTheLocalesDecimalComma) {
    // Only takes effect where such a locale is installed; the C locale
    // otherwise, and the check still holds.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The string setlocale returns may be overwritten by the next setlocale call, so it is copied
    // before the locale changes.
    const std::string saved = old != nullptr ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(ippd::FormatNumber(3.5), "3.50000");
    // The locale belongs to the whole process, so leaving it changed would leak into the tests
    // that run after this one.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Encode, LinesOfTheWorkedSession) {
    const double ijk[] = {0.0, 0.0, 1.0};
    EXPECT_EQ(ippd::AckLine("00001"), "00001 &");
    EXPECT_EQ(ippd::CompleteLine("E0010"), "E0010 %");
    EXPECT_EQ(ippd::DataLine("00002", ippd::StringItem("DMEVersion", "1.4")),
              "00002 # DMEVersion(\"1.4\")");
    EXPECT_EQ(ippd::DataLine("00012", ippd::NumberItem("IJK", ijk, 3)),
              "00012 # IJK(0.00000, 0.00000, 1.00000)");
    // The caller passes only the tag, the error and the method name; severity and text come with
    // the error, and the number is padded to four digits.
    EXPECT_EQ(ippd::ErrorLine("00008", ippd::kArgumentOutOfRange, "SetProp"),
              "00008 ! Error(1, 0504, \"SetProp\", \"Argument out of range\")");
    EXPECT_EQ(ippd::ErrorLine("00015", ippd::kOutOfMachineVolume, "GoTo"),
              "00015 ! Error(3, 1008, \"GoTo\", \"Target position out of machine volume\")");
    EXPECT_EQ(ippd::ErrorLine("00016", ippd::kUseClearAllErrors, "Get"),
              "00016 ! Error(2, 0514, \"Get\", \"Use ClearAllErrors to continue\")");
    EXPECT_EQ(ippd::ErrorLine("00051", ippd::kTransactionAborted, "PtMeas"),
              "00051 ! Error(2, 0006, \"PtMeas\", \"Transaction aborted (Use ClearAllErrors To "
              "Continue)\")");
    EXPECT_EQ(ippd::ErrorLine("E0000", ippd::kControllerFailure, "ArmLink"),
              "E0000 ! Error(9, 0503, \"ArmLink\", \"Controller communications failure\")");
}

TEST(Encode, QuoteInTheMethodFieldIsReplaced) {
    // A raw quote would end the quoted field early and break the line for a client that parses it,
    // so a"b goes out as a#b.
    EXPECT_EQ(ippd::ErrorLine("E0000", ippd::kIllegalTag, "a\"b"),
              "E0000 ! Error(2, 0001, \"a#b\", \"Illegal tag\")");
}

TEST(ErrorTable, TextsAndSeveritiesThatClientsCheck) {
    struct Case {
        int code;
        int severity;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "Buffer full"},
        {2, 2, "No space at pos. 6"},
        {512, 1, "No daemons are active"},
        {1012, 2, "Bad lock combinations"},
        {2500, 3, "Machine limit encountered [Move Out Of Limits]"},
        {2506, 2, "Part not aligned"},
    };
    for (const Case& c : cases) {
        const ippd::ErrorInfo* info = ippd::FindError(c.code);
        // Stops here on a missing code, since the next lines dereference the pointer.
        ASSERT_NE(info, nullptr) << c.code;
        EXPECT_EQ(info->severity, c.severity) << c.code;
        EXPECT_STREQ(info->text, c.text);
    }
    // Gaps between known codes and numbers just past them must give null, not a neighbouring
    // entry: 2506 is known, 2507 is not.
    for (int unknown : {13, 499, 999, 2507, 9000}) EXPECT_EQ(ippd::FindError(unknown), nullptr);
}

}  // namespace
