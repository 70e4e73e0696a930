// The host's preferences file, as the operator's window reads it at start.

#include "outside/qmxhost/host_preferences.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_folder.h"

namespace {

// A size that claims two billion tips reads the tips the file holds; before,
// the start looked each of them up and never ended.
TEST(HostPreferences, TipsAreThoseTheFileHoldsWhateverItsSizeClaims) {
    kovra_test::TempFolder folder;
    const std::string file = folder.Write("qmxhost.ini",
                                          "[host]\ntip=probe b\n\n[tips]\n"
                                          "2\\name=probe b\n2\\x=1.5\n2\\y=-2\n2\\z=100\n"
                                          "1\\name=tip1\n1\\x=0\n1\\y=0\n1\\z=150\n"
                                          "7\\name=seventh\n7\\x=0\n7\\y=0\n7\\z=0\n"
                                          "size=2000000000\n");
    const qmxhost::HostPreferences loaded = qmxhost::LoadPreferences(QString::fromStdString(file));
    ASSERT_EQ(loaded.tips.size(), 3u);
    EXPECT_EQ(loaded.tips[0].name, L"tip1");
    EXPECT_EQ(loaded.tips[0].offset.z, 150.0);
    EXPECT_EQ(loaded.tips[1].name, L"probe b");
    EXPECT_EQ(loaded.tips[1].offset.x, 1.5);
    EXPECT_EQ(loaded.tips[2].name, L"seventh");
    EXPECT_EQ(loaded.activeTip, L"probe b");

    // Within its size only: a file that says 2 holds two.
    const std::string two = folder.Write("two.ini",
                                         "[tips]\n1\\name=a\n1\\x=0\n1\\y=0\n1\\z=0\n"
                                         "3\\name=c\n3\\x=0\n3\\y=0\n3\\z=0\nsize=2\n");
    const qmxhost::HostPreferences cut = qmxhost::LoadPreferences(QString::fromStdString(two));
    ASSERT_EQ(cut.tips.size(), 2u);
    EXPECT_EQ(cut.tips[1].name, L"a");
}

}  // namespace
