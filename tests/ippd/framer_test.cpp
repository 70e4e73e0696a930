// Line framing: lines split and merged by TCP, line ends, illegal bytes and
// the length limit.

#include "outside/ippd/framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ippd::FramedLine;
using ippd::kMaxLineLength;
using ippd::LineFramer;

// The chunks go to one framer in order, so a line left open by one chunk is finished by a later
// one. The sink copies each line as the framer hands it out, which keeps the result in order of
// completion.
std::vector<FramedLine> FeedAll(LineFramer& framer, const std::vector<std::string>& chunks) {
    std::vector<FramedLine> lines;
    for (const std::string& chunk : chunks) {
        framer.Feed(chunk, [&](const FramedLine& line) { lines.push_back(line); });
    }
    return lines;
}

TEST(LineFramer, LinesSplitOrMergedBySegmentsComeOutOneByOne) {
    // The three rows carry the same bytes. The second cuts inside a method name and between CR and
    // LF; the third sends the CR and the LF as chunks of their own.
    const std::vector<std::vector<std::string>> splits = {
        {"00001 StartSession()\r\n00002 GetDMEVersion()\r\n"},
        {"00001 Start", "Session()\r", "\n00002 GetDMEVersion", "()\r\n"},
        {"00001 StartSession()", "\r", "\n", "00002 GetDMEVersion()\r\n"},
    };
    for (const auto& chunks : splits) {
        LineFramer framer;
        const auto lines = FeedAll(framer, chunks);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].text, "00001 StartSession()");
        EXPECT_EQ(lines[1].text, "00002 GetDMEVersion()");
        EXPECT_FALSE(lines[0].illegalByte || lines[1].illegalByte);
        // Once the last LF is in, nothing may stay buffered, or it would be put before the next
        // line.
        EXPECT_EQ(framer.Buffered(), 0u);
    }
}

TEST(LineFramer, IllegalBytesAndStrayLineEndsMarkTheLine) {
    struct Case {
        std::string bytes;
        bool illegal;
    };
    // The case with a NUL gives its length, 15, because a string built from the bare literal would
    // end at the NUL and lose the line end.
    const Case cases[] = {
        {"00001 Home()\r\n", false},
        {"00001 Home()\n", true},        // a lone LF still ends the line
        {"00001 Ho\rme()\r\n", true},    // a stray CR inside
        {"00001 Home()\r\r\n", true},    // CR CR LF
        {"00001 Home(\x80)\r\n", true},  // high bit set
        {"00001 Home(\t)\r\n", true},    // a control character
        {std::string("00001 Ho\0me()\r\n", 15), true},
        {"00001 ChangeTool(\"~ !\")\r\n", false},  // 32 and 126 are allowed
    };
    for (const Case& c : cases) {
        LineFramer framer;
        const auto lines = FeedAll(framer, {c.bytes});
        ASSERT_EQ(lines.size(), 1u) << c.bytes;
        EXPECT_EQ(lines[0].illegalByte, c.illegal) << c.bytes;
    }
}

TEST(LineFramer, LineLimitCountsTheLineEnd) {
    // With CR LF the three totals are the limit, one over and two over, so only the first line
    // fits.
    for (const std::size_t content : {kMaxLineLength - 2, kMaxLineLength - 1, kMaxLineLength}) {
        LineFramer framer;
        const std::string line = "00001 " + std::string(content - 6, 'A') + "\r\n";
        const auto lines = FeedAll(framer, {line});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].tooLong, content + 2 > kMaxLineLength) << content;
    }
}

TEST(LineFramer, OverlongLineKeepsOnlyItsStartAndTheNextLineIsWhole) {
    LineFramer framer;
    std::vector<FramedLine> lines;
    auto sink = [&](const FramedLine& line) { lines.push_back(line); };
    framer.Feed("00007 GoTo(X(", sink);
    // Each pass adds 1,048,576 bytes without a line end, yet the buffer must stay within the limit
    // after each of them.
    const std::string flood(1 << 20, '1');
    for (int i = 0; i < 8; ++i) {
        framer.Feed(flood, sink);
        EXPECT_LE(framer.Buffered(), kMaxLineLength);
    }
    framer.Feed("))\r\n00008 Home()\r\n", sink);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].tooLong);
    EXPECT_EQ(lines[0].text.substr(0, 12), "00007 GoTo(X");
    EXPECT_LE(lines[0].text.size(), LineFramer::kKeptOfLongLine);
    EXPECT_FALSE(lines[1].tooLong);
    EXPECT_EQ(lines[1].text, "00008 Home()");
}

TEST(LineFramer, IllegalByteInTheDiscardedTailOfALongLineIsSeen) {
    LineFramer framer;
    // The bad byte follows six bytes of tag and kMaxLineLength letters, so it lies past the limit.
    // Bytes that are not kept must still be checked.
    const std::string line = "00001 " + std::string(kMaxLineLength, 'A') + "\x90\r\n";
    const auto lines = FeedAll(framer, {line});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].tooLong);
    EXPECT_TRUE(lines[0].illegalByte);
}

}  // namespace
