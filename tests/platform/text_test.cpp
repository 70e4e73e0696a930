// Wide text compared ignoring case, the same under every locale.

#include "platform/text.h"

#include <gtest/gtest.h>

#include "tests/support/comma_locale.h"

namespace {

// Checks platform::EqualNoCase against one table of string pairs, once under the current locale
// and once while a comma locale object is alive, so an answer that depended on the locale would
// differ in the second test.
void ExpectTable() {
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool equal;
    } cases[] = {
        {L"debug.txt", L"DEBUG.TXT", true},
        {L"Controller Terminal", L"controller terminal", true},
        {L"Ärmel.log", L"äRMEL.LOG", true},  // beyond ASCII too
        {L"Σίσυφος", L"ΣΊΣΥΦΟΣ", true},
        {L"debug.txt", L"debug.txt ", false},
        {L"debug.txt", L"debug.tx", false},
        {L"Straße", L"STRASSE", false},  // one character never folds into two
        {L"", L"", true},
        {L"a", L"b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::EqualNoCase(c.a, c.b), c.equal) << testing::PrintToString(c.a);
        // Swapped arguments must give the same answer, so the shorter of "debug.txt" and
        // "debug.tx" is tried on either side.
        EXPECT_EQ(platform::EqualNoCase(c.b, c.a), c.equal) << testing::PrintToString(c.b);
    }
}

TEST(EqualNoCase, IgnoresCaseOfEveryLetter) {
    ExpectTable();
}

TEST(EqualNoCase, AnswersTheSameUnderAnotherLocale) {
    const kovra_test::CommaLocale german;
    if (!german.Active()) GTEST_SKIP() << german.Missing();
    ExpectTable();
}

}  // namespace
