/*
 * Tests the session text format in both directions: text goes through an in-memory stream and
 * comes out as samples or an error, and samples written by FormatSample are parsed again to show
 * what survives. One good line is the base of several tests. The rejected lines share a
 * parameterised test that puts each one after that good line, so position, message and the
 * discarding of earlier samples are checked together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include "outside/cms/session_file.h"

namespace {

// The second argument stands in for a file name; errors begin with it, which is what the bad-line
// test looks for.
cms::SessionParse Parse(const std::string& text) {
    std::istringstream in(text);
    return cms::ParseSession(in, "test.session");
}

// Fifteen columns: time, status, six point values and seven angles, with the optional arm column
// left out. The time also matters to the bad lines placed after it: 20 is later than 12.5 and
// passes, 5 is refused as earlier.
const char kGood[] = "12.5 0x0A 1 2 3 4 5 6 10 20 30 40 50 60 70";

TEST(SessionFile, LineReadsTimeHexStatusPointsAndAngles) {
    // The carriage return must neither spoil the last angle nor count as a column.
    const cms::SessionParse parsed = Parse(std::string(kGood) + "\r\n");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_EQ(parsed.samples.size(), 1u);
    const cms::Sample& sample = parsed.samples[0];
    EXPECT_DOUBLE_EQ(sample.timeMs, 12.5);
    EXPECT_EQ(sample.status, 0x0A);
    EXPECT_DOUBLE_EQ(sample.point[0], 1.0);
    EXPECT_DOUBLE_EQ(sample.point[5], 6.0);
    EXPECT_DOUBLE_EQ(sample.angles[0], 10.0);
    EXPECT_DOUBLE_EQ(sample.angles[6], 70.0);
    EXPECT_EQ(sample.arm, 0);
}

// A status word is 32 bits: one with the top bit set is written in full and
// reads back as the same int.
TEST(SessionFile, StatusWordWithTheTopBitSetReadsBack) {
    // -1 sets all 32 bits, 0x80000001 just the highest and the lowest, and 0x7fffffff all but the
    // top one.
    for (const int status : {-1, static_cast<int>(0x80000001u), 0x7fffffff, 0}) {
        cms::Sample sample;
        sample.status = status;
        const cms::SessionParse parsed = Parse(cms::FormatSample(sample) + "\n");
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.samples[0].status, status);
    }
    // Literal text, so a mistake shared by FormatSample and the parser cannot hide here. at(0)
    // throws if the line was refused, where [0] would read past the end.
    EXPECT_EQ(Parse("0 0xffffffff 1 2 3 4 5 6 1 2 3 4 5 6 7\n").samples.at(0).status, -1);
}

TEST(SessionFile, CommentsBlankLinesAndTheArmColumnAreRead) {
    // The first three lines give no sample. The fourth has 16 columns, so the 2 before the
    // trailing comment is the arm; its status is decimal, and the signs and the exponent in +2 and
    // 3e1 are accepted.
    const cms::SessionParse parsed =
        Parse("# a session\n\n   \n0 1 -1 +2 3e1 4 5 6 0 0 0 0 -90 45 0 2  # arm 2\n" +
              std::string(kGood) + "\n");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_EQ(parsed.samples.size(), 2u);
    EXPECT_EQ(parsed.samples[0].status, 1);
    EXPECT_DOUBLE_EQ(parsed.samples[0].point[0], -1.0);
    EXPECT_DOUBLE_EQ(parsed.samples[0].point[1], 2.0);
    EXPECT_DOUBLE_EQ(parsed.samples[0].point[2], 30.0);
    EXPECT_DOUBLE_EQ(parsed.samples[0].angles[4], -90.0);
    EXPECT_EQ(parsed.samples[0].arm, 2);
    // The arm number is not carried over from the line before: a line without the column gets 0.
    EXPECT_EQ(parsed.samples[1].arm, 0);
}

TEST(SessionFile, NanValuesAreKeptAsRecorded) {
    const cms::SessionParse parsed = Parse("0 1 nan 2 3 4 5 6 0 0 0 0 0 0 nan\n");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // NaN is unequal even to itself, so an equality check could not pass.
    EXPECT_TRUE(std::isnan(parsed.samples[0].point[0]));
    EXPECT_TRUE(std::isnan(parsed.samples[0].angles[6]));
}

// A line to be refused, and a piece of the error it must give.
struct BadLine {
    const char* text;
    const char* message;
};

// GoogleTest finds this through the type's namespace and shows the line's text when a case fails.
void PrintTo(const BadLine& line, std::ostream* out) {
    *out << '"' << line.text << '"';
}

class SessionFileBadLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(SessionFileBadLine, NamesFileAndLine) {
    const cms::SessionParse parsed =
        Parse("# header\n" + std::string(kGood) + "\n" + GetParam().text + "\n");
    EXPECT_FALSE(parsed.ok);
    EXPECT_TRUE(parsed.samples.empty());
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(parsed.error.rfind("test.session:3: ", 0), 0u) << parsed.error;
    EXPECT_NE(parsed.error.find(GetParam().message), std::string::npos) << parsed.error;
}

// The count takes in time and status: 14 is one column short, 17 one more than the arm column
// allows. A status of -1 is refused as text although 0xffffffff reads back as -1, and 0x100000000
// needs a 33rd bit.
INSTANTIATE_TEST_SUITE_P(
    Lines, SessionFileBadLine,
    ::testing::Values(BadLine{"20 1 1 2 3 4 5 6 1 2 3 4 5 6", "found 14"},
                      BadLine{"20 1 1 2 3 4 5 6 1 2 3 4 5 6 7 1 9", "found 17"},
                      BadLine{"soon 1 1 2 3 4 5 6 1 2 3 4 5 6 7", "bad time"},
                      BadLine{"-1 1 1 2 3 4 5 6 1 2 3 4 5 6 7", "bad time"},
                      BadLine{"inf 1 1 2 3 4 5 6 1 2 3 4 5 6 7", "bad time"},
                      BadLine{"5 1 1 2 3 4 5 6 1 2 3 4 5 6 7", "earlier"},
                      BadLine{"20 0xZZ 1 2 3 4 5 6 1 2 3 4 5 6 7", "bad status"},
                      BadLine{"20 -1 1 2 3 4 5 6 1 2 3 4 5 6 7", "bad status"},
                      BadLine{"20 0x100000000 1 2 3 4 5 6 1 2 3 4 5 6 7", "bad status"},
                      BadLine{"20 1.5 1 2 3 4 5 6 1 2 3 4 5 6 7", "bad status"},
                      BadLine{"20 1 1 2 3,5 4 5 6 1 2 3 4 5 6 7", "bad point"},
                      BadLine{"20 1 1 2 3 4 5 6 1 2 3 4 5 6 x7", "bad angle"},
                      BadLine{"20 1 1 2 3 4 5 6 1 2 3 4 5 6 7 one", "bad arm"}));

TEST(SessionFile, FileWithoutSamplesIsRefused) {
    const cms::SessionParse parsed = Parse("# nothing here\n\n");
    EXPECT_FALSE(parsed.ok);
    EXPECT_NE(parsed.error.find("no samples"), std::string::npos);
}

TEST(SessionFile, MissingFileAndFolderCannotBeOpened) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    // The folder does exist, and some systems let a stream open one, so it is tried beside a path
    // that is missing.
    for (const std::string& path : {folder, folder + "/no-such-file.session"}) {
        const cms::SessionParse parsed = cms::ReadSessionFile(path);
        EXPECT_FALSE(parsed.ok) << path;
        EXPECT_EQ(parsed.error, path + ": cannot be opened");
    }
}

TEST(SessionFile, FormattedSampleReadsBackTheSame) {
    cms::Sample sample;
    sample.timeMs = 1230;
    sample.status = 0x09;
    sample.point = {100.1234, -50.5, 0.0001, 1e4, -2.25, 3};
    sample.angles = {1.5, -179.999999, 0, 90, 45.123456, 12.000001, -0.5};
    sample.arm = 2;
    const std::string line = cms::FormatSample(sample);
    // The time is written without decimals and the status with at least two hex digits.
    EXPECT_EQ(line.substr(0, 10), "1230 0x09 ");
    const cms::SessionParse parsed = Parse(line + "\n");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const cms::Sample& back = parsed.samples[0];
    EXPECT_EQ(back.timeMs, sample.timeMs);
    EXPECT_EQ(back.status, sample.status);
    EXPECT_EQ(back.arm, 2);
    // The tolerances are half a unit of the fourth decimal for the point and of the sixth for the
    // angles, so a point value of 0.0001 may not vanish.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back.point[i], sample.point[i], 5e-5);
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(back.angles[i], sample.angles[i], 5e-7);
}

TEST(SessionFile, HugeFiniteValuesAreWrittenInFullAndReadBack) {
    cms::Sample sample;
    sample.timeMs = 5e77;
    // Written out in full, the largest double has 309 digits before the decimal point. Doubles of
    // this size are whole numbers, so rounding the decimals loses nothing and the comparison can
    // be exact.
    sample.point = {1e300, -1e41, std::numeric_limits<double>::max(), 0, 0, 0};
    sample.angles = {-std::numeric_limits<double>::max(), 0, 0, 0, 0, 0, 0};
    const cms::SessionParse parsed = Parse(cms::FormatSample(sample) + "\n");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const cms::Sample& back = parsed.samples[0];
    EXPECT_EQ(back.timeMs, sample.timeMs);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(back.point[i], sample.point[i]);
    EXPECT_EQ(back.angles[0], sample.angles[0]);
}

}  // namespace
