// The host's string table.

#include <gtest/gtest.h>

#include <set>

#include "kovra/host/host.h"
#include "kovra/host/string_ids.h"

namespace {

// The set refuses a text it already holds and insert then gives false, which catches an entry
// copied under a second id without a change. An id without an entry gives empty text and fails the
// check before.
TEST(HostStrings, EveryIdTheDriverNamesHasItsOwnText) {
    const int ids[] = {
        IDS_KOVRA_SETUP_CAPTION,     IDS_KOVRA_INITIALIZING,     IDS_KOVRA_BAD_AXES,
        IDS_KOVRA_NO_COMPMAP,        IDS_KOVRA_VOLCOMP_FAILED,   IDS_KOVRA_OUT_OF_MEMORY,
        IDS_KOVRA_ARM_NOT_CONNECTED, IDS_KOVRA_EPT_FILE_MISSING, IDS_KOVRA_EPT_FILE_BAD,
        IDS_KOVRA_EPT_ADVICE,        IDS_KOVRA_LEVEL_0,          IDS_KOVRA_LEVEL_1,
        IDS_KOVRA_LEVEL_2,           IDS_KOVRA_LEVEL_3};
    std::set<std::wstring> texts;
    for (int id : ids) {
        const std::wstring text = LoadHostString(id);
        EXPECT_FALSE(text.empty()) << id;
        EXPECT_TRUE(texts.insert(text).second) << "text of " << id << " repeats another";
    }
}

TEST(HostStrings, CaptionOfTheSetupSheet) {
    EXPECT_EQ(LoadHostString(IDS_KOVRA_SETUP_CAPTION), L"KOVRA Arm Setup");
}

// Zero, a negative number and a number outside the table give empty text, so a caller can test for
// it and needs no other sign of failure.
TEST(HostStrings, UnknownIdGivesEmptyText) {
    EXPECT_EQ(LoadHostString(0), L"");
    EXPECT_EQ(LoadHostString(-1), L"");
    EXPECT_EQ(LoadHostString(44001), L"");
}

}  // namespace
