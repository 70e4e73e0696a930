// The registry files' format on its own: texts that are not INI files, and
// values that QSettings would have decoded.

#include "outside/regeditor/reg_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using regeditor::ParseIniText;
using regeditor::Sections;

// A serialized QVariant claiming a list of four thousand million entries:
// once decoded it made QSettings try to allocate many gigabytes. Here it is
// a value like any other, and it is saved and read back the same.
TEST(RegistryFile, ValueShapedLikeASerializedQtVariantIsText) {
    Sections sections;
    ASSERT_TRUE(ParseIniText("k=@Variant(\\0\\0\\0\\t\\xff\\xff\\xff\\xff)\n", sections));
    const std::wstring expected(L"@Variant(\0\0\0\t\xff\xff\xff\xff)", 18);
    EXPECT_EQ(sections[L""][L"k"], expected);

    Sections again;
    ASSERT_TRUE(ParseIniText(regeditor::FormatIniText(sections), again));
    EXPECT_EQ(again, sections);
}

TEST(RegistryFile, TextThatIsNotAnIniFileIsRefused) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"[KOVRA]\nAxisX=1\n", true},
        {"; a comment\n\n[KOVRA] ; another\nAxisX=1 ; and one more\n", true},
        {"[KOVRA\nAxisX=1\n", false},
        {"[KOVRA]\nAxisX\n", false},
        {"[KOVRA]\n\"AxisX=1\n", false},  // the quote runs to the end: no "=" outside it
    };
    for (const auto& c : cases) {
        Sections sections;
        EXPECT_EQ(ParseIniText(c.text, sections), c.ok) << c.text;
    }
}

}  // namespace
