/*
 * Checks probing sessions of a sphere and of a part, both built in memory and written to files by
 * the tool. Samples from the generator or the session parser go through shared helpers that group
 * status bits into presses and compare positions and directions with the expected geometry. The
 * shank formula is computed here independently, so a mistake in the generator's angles cannot
 * cancel itself out. The committed examples must match a fresh run of the tool byte for byte, so a
 * change to its output needs both example files regenerated.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "outside/cms/session_file.h"
#include "tools/make-session/part_session.h"
#include "tools/make-session/sphere_session.h"

namespace {

using make_session::SphereOptions;
using make_session::Vec3;

// The driver's shank from angles 5 and 6, written out again here.
Vec3 ShankOf(const cms::Sample& sample) {
    // The array counts from 0, so index 5 is angle 6 and index 4 is angle 5; the divisor turns
    // degrees into radians. With angle 6 at 90 and angle 5 at 0 the shank is (1, 0, 0); with angle
    // 6 at 0 it is (0, 0, -1) whatever angle 5 holds.
    const double a = sample.angles[5] / 57.29577951308232;
    const double b = sample.angles[4] / 57.29577951308232;
    return {std::cos(b) * std::sin(a), -std::sin(b) * std::sin(a), -std::cos(a)};
}

// Unit vector from the sample's point, in entries 0 to 2, to its point_EXT, in entries 3 to 5. The
// two must differ: equal points give a length of 0 and NaN components, which fail the near
// comparisons.
Vec3 CaptureDirection(const cms::Sample& sample) {
    const Vec3 d{sample.point[3] - sample.point[0], sample.point[4] - sample.point[1],
                 sample.point[5] - sample.point[2]};
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / length, d.y / length, d.z / length};
}

double DistanceFromCentre(const cms::Sample& sample, const Vec3& centre) {
    return std::hypot(sample.point[0] - centre.x, sample.point[1] - centre.y,
                      sample.point[2] - centre.z);
}

// Runs of samples with the given status bit: their first samples' indexes
// and lengths in ms (to the first sample without the bit).
struct Press {
    std::size_t first;
    double durationMs;
};
// A press starts at a sample that has the bit while the one before it does not; the first sample
// counts as a start if it has the bit. With samples every 10 ms and the bit set at indexes 3, 4
// and 5, the result is {3, 30}: the run ends at index 6, and 60 - 30 = 30.
std::vector<Press> Presses(const std::vector<cms::Sample>& samples, int bit) {
    std::vector<Press> presses;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if ((samples[i].status & bit) == 0 || (i > 0 && (samples[i - 1].status & bit) != 0)) {
            continue;
        }
        std::size_t end = i;
        while (end < samples.size() && (samples[end].status & bit) != 0) ++end;
        // A press still held when the samples run out has no releasing sample, so its time runs to
        // the last sample. If it began on that very sample, its length is 0.
        const double endTime = end < samples.size() ? samples[end].timeMs : samples.back().timeMs;
        presses.push_back({i, endTime - samples[i].timeMs});
    }
    return presses;
}

// Every capture lies on the sphere, its direction (point_EXT minus point)
// is the shank of its angles 5 and 6 and points into the sphere.
void ExpectHitsOnSphere(const std::vector<cms::Sample>& samples, const SphereOptions& options,
                        double tolerance) {
    int captures = 0;
    for (const cms::Sample& sample : samples) {
        const Vec3 shank = ShankOf(sample);
        const Vec3 direction = CaptureDirection(sample);
        // Every sample, not only captures, keeps point_EXT along the shank.
        ASSERT_NEAR(direction.x, shank.x, 1e-4) << "at " << sample.timeMs << " ms";
        ASSERT_NEAR(direction.y, shank.y, 1e-4) << "at " << sample.timeMs << " ms";
        ASSERT_NEAR(direction.z, shank.z, 1e-4) << "at " << sample.timeMs << " ms";
        if ((sample.status & 0x02) == 0) {
            // Between hits the probe stays clear of the sphere.
            EXPECT_GE(DistanceFromCentre(sample, options.centre), options.radius - tolerance);
            continue;
        }
        ++captures;
        EXPECT_NEAR(DistanceFromCentre(sample, options.centre), options.radius, tolerance)
            << "capture at " << sample.timeMs << " ms";
        // Dividing by the nominal radius gives a unit vector only for a point on the sphere, which
        // the check just above establishes within the tolerance.
        const Vec3 inward{(options.centre.x - sample.point[0]) / options.radius,
                          (options.centre.y - sample.point[1]) / options.radius,
                          (options.centre.z - sample.point[2]) / options.radius};
        EXPECT_NEAR(direction.x, inward.x, 1e-3);
        EXPECT_NEAR(direction.y, inward.y, 1e-3);
        EXPECT_NEAR(direction.z, inward.z, 1e-3);
    }
    // Without this count, a session with no captures at all would pass every check in the loop.
    EXPECT_GT(captures, 0);
}

// Binary mode keeps line endings as they are, so comparing two results compares the files' exact
// bytes. A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program named by args[0], which must be a path because posix_spawn does not search
// PATH, and waits for it to end. Returns its exit status, or -1 if it could not be started or was
// ended by a signal. The argument pointers refer to the strings of args, taken by value so that
// they are writable and outlive the call.
int RunTool(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the committed sphere session afresh for each test. A file that does not parse is a fatal
// failure in SetUp, so the test body does not run on empty samples.
class ExampleSession : public ::testing::Test {
protected:
    void SetUp() override {
        const cms::SessionParse parsed = cms::ReadSessionFile(KOVRA_EXAMPLE_SESSION);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        samples_ = parsed.samples;
    }
    std::vector<cms::Sample> samples_;
};

TEST_F(ExampleSession, CapturesLieOnTheSphereAlongTheShankOfAngles5And6) {
    // The default options must describe the sphere the committed file was made with. The tolerance
    // is wider than the 1e-9 used for samples taken straight from the generator.
    ExpectHitsOnSphere(samples_, SphereOptions{}, 1e-3);
}

TEST_F(ExampleSession, HoldsTenHitsThenAShortAndALongCommandPress) {
    const std::vector<Press> hits = Presses(samples_, 0x02);
    // Fatal, because hits.back() below needs at least one hit.
    ASSERT_EQ(hits.size(), 10u);
    for (const Press& hit : hits) {
        // The arm reports a capture press in one sample, so that the driver
        // hands the host exactly one hit for it.
        ASSERT_LT(hit.first + 1, samples_.size());
        EXPECT_EQ(samples_[hit.first + 1].status & 0x02, 0);
    }
    const std::vector<Press> commands = Presses(samples_, 0x08);
    ASSERT_EQ(commands.size(), 2u);
    // Presses come in time order, so if the first command follows the last hit, the second does
    // too.
    EXPECT_GT(commands[0].first, hits.back().first);
    EXPECT_LT(commands[0].durationMs, 1000.0);
    EXPECT_GT(commands[1].durationMs, 1000.0);
    for (const cms::Sample& sample : samples_) {
        EXPECT_NE(sample.status & 0x01, 0);  // a position with every sample
        EXPECT_FALSE((sample.status & 0x02) != 0 && (sample.status & 0x08) != 0);
    }
}

TEST_F(ExampleSession, SamplesComeEveryTenMilliseconds) {
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        // Times are counted from 0, so the sample at index i is also checked for its absolute
        // time, and a missing or doubled sample shows up at once.
        ASSERT_DOUBLE_EQ(samples_[i].timeMs, 10.0 * i);
    }
}

TEST_F(ExampleSession, IsWhatTheToolWritesToday) {
    // The process id in the name keeps test processes running at the same time from writing to the
    // same file.
    const std::string regenerated =
        (std::filesystem::temp_directory_path() / ("make-session-" + std::to_string(getpid())))
            .string();
    ASSERT_EQ(RunTool({KOVRA_MAKE_SESSION, regenerated}), 0);
    const std::string text = ReadAll(regenerated);
    std::filesystem::remove(regenerated);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole files; only the hint
    // below is shown.
    EXPECT_TRUE(text == ReadAll(KOVRA_EXAMPLE_SESSION))
        << "examples/sessions/sphere_hits.session is stale; regenerate it (examples/README.md)";
}

// The part's session: every capture a ball centre one radius off the
// surface, its direction from the centre into the material, in the order
// and counts of the features; the committed file is what the tool writes.
TEST(PartSession, CapturesAreBallCentresOffTheSurfaceAlongTheNormal) {
    make_session::PartOptions options;
    options.ballRadius = 2.0;
    std::vector<cms::Sample> captures;
    for (const cms::Sample& s : make_session::MakePartSession(options)) {
        if ((s.status & 0x02) != 0) captures.push_back(s);
    }
    // 5 on the top face, 8 in the hole, 8 on the boss and 9 on the cone make 30. The index ranges
    // below rely on this count and order, so a feature added or moved in the generator shifts
    // them.
    ASSERT_EQ(captures.size(), 30u);
    for (std::size_t i = 0; i < captures.size(); ++i) {
        const auto& p = captures[i].point;
        const double ix = p[3] - p[0], iy = p[4] - p[1], iz = p[5] - p[2];
        const double length = std::sqrt(ix * ix + iy * iy + iz * iz);
        // The surface point the ball touched: the centre plus R along the approach.
        const double sx = p[0] + 2.0 * ix / length, sy = p[1] + 2.0 * iy / length,
                     sz = p[2] + 2.0 * iz / length;
        if (i < 5) {
            EXPECT_NEAR(sz, 0.0, 1e-9) << i;  // the top face
            EXPECT_NEAR(p[2], 2.0, 1e-9) << i;
        } else if (i < 13) {
            // The hole's axis passes through (40, 0) and its wall has radius 10. The ball sits
            // inside, so its centre is 10 - 2 = 8 from the axis.
            EXPECT_NEAR(std::hypot(sx - 40, sy), 10.0, 1e-9) << i;  // the hole's wall
            EXPECT_NEAR(std::hypot(p[0] - 40, p[1]), 8.0, 1e-9) << i;
        } else if (i < 21) {
            // The boss has radius 8 around (-40, 0) and is touched from outside, so the ball's
            // centre is 8 + 2 = 10 from the axis.
            EXPECT_NEAR(std::hypot(sx + 40, sy), 8.0, 1e-9) << i;  // the boss
            EXPECT_NEAR(std::hypot(p[0] + 40, p[1]), 10.0, 1e-9) << i;
        } else {
            // The cone: 30 degrees off its axis, seen from the apex.
            const double t = 30.0 - sz;
            // The apex is at (0, 40, 30), and t is the depth below it. The distance from the axis
            // divided by the depth must be tan 30 degrees, about 0.577: at a depth of 10, the
            // surface is about 5.77 from the axis.
            EXPECT_NEAR(std::hypot(sx, sy - 40) / t, std::tan(M_PI / 6), 1e-9) << i;
        }
    }
}

TEST(PartSession, TheExampleIsWhatTheToolWritesToday) {
    const std::string regenerated =
        (std::filesystem::temp_directory_path() / ("make-part-" + std::to_string(getpid())))
            .string();
    ASSERT_EQ(RunTool({KOVRA_MAKE_SESSION, "--part", regenerated}), 0);
    const std::string text = ReadAll(regenerated);
    std::filesystem::remove(regenerated);
    EXPECT_TRUE(text == ReadAll(KOVRA_PART_SESSION))
        << "examples/sessions/part_hits.session is stale; regenerate it (examples/README.md)";
}

TEST(SphereSession, OtherSpheresAndHitCountsKeepTheGeometry) {
    SphereOptions options;
    options.centre = {-300.0, 0.0, 25.4};
    options.radius = 50.0;
    options.hits = 25;
    options.intervalMs = 8.0;
    const std::vector<cms::Sample> samples = make_session::MakeSphereSession(options);
    // Unrounded samples: the geometry holds to rounding error.
    ExpectHitsOnSphere(samples, options, 1e-9);
    EXPECT_EQ(Presses(samples, 0x02).size(), 25u);
}

// With one hit there is no spread over the sphere to check, so the test pins the exact place: the
// top, one radius above the centre.
TEST(SphereSession, SingleHitGoesToThePole) {
    SphereOptions options;
    options.hits = 1;
    const std::vector<cms::Sample> samples = make_session::MakeSphereSession(options);
    const std::vector<Press> hits = Presses(samples, 0x02);
    ASSERT_EQ(hits.size(), 1u);
    const cms::Sample& hit = samples[hits[0].first];
    EXPECT_NEAR(hit.point[2], options.centre.z + options.radius, 1e-9);
    EXPECT_NEAR(hit.angles[5], 0.0, 1e-9);  // shank straight down: (0, 0, -1)
}

TEST(SphereSession, ShankAnglesInvertTheDriversFormula) {
    // All the directions have length 1, which the comparison needs because ShankOf yields unit
    // vectors. The first two are the poles, where the sine of angle 6 vanishes and angle 5 has no
    // influence; the others cover the horizontal axes and slanted directions of mixed sign.
    const Vec3 cases[] = {{0, 0, -1},    {0, 0, 1},           {1, 0, 0},
                          {0, -1, 0},    {0, 1, 0},           {-1, 0, 0},
                          {0.6, 0.8, 0}, {0.48, -0.6, -0.64}, {-0.36, 0.48, 0.8}};
    for (const Vec3& shank : cases) {
        cms::Sample sample;
        make_session::ShankAngles(shank, sample.angles[4], sample.angles[5]);
        const Vec3 back = ShankOf(sample);
        EXPECT_NEAR(back.x, shank.x, 1e-12) << shank.x << "," << shank.y << "," << shank.z;
        EXPECT_NEAR(back.y, shank.y, 1e-12) << shank.x << "," << shank.y << "," << shank.z;
        EXPECT_NEAR(back.z, shank.z, 1e-12) << shank.x << "," << shank.y << "," << shank.z;
    }
}

TEST(MakeSessionTool, BadOptionFailsAndLeavesTheOutputFileAsItWas) {
    const std::string output =
        (std::filesystem::temp_directory_path() / ("make-session-bad-" + std::to_string(getpid())))
            .string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool starts. Finding it unchanged at the end shows that no refused run truncated or replaced
    // the file.
    std::ofstream(output) << "keep me\n";
    EXPECT_EQ(RunTool({KOVRA_MAKE_SESSION, "--radius", "-1", output}), 64);
    EXPECT_EQ(RunTool({KOVRA_MAKE_SESSION, "--centre", "1,2", output}), 64);
    EXPECT_EQ(RunTool({KOVRA_MAKE_SESSION, "--hits", "2.5", output}), 64);
    EXPECT_EQ(RunTool({KOVRA_MAKE_SESSION, "--frobnicate", output}), 64);
    EXPECT_EQ(RunTool({KOVRA_MAKE_SESSION, "--ball", "1", output}), 64);  // without --part
    EXPECT_EQ(RunTool({KOVRA_MAKE_SESSION, "--part", "--ball", "-1", output}), 64);
    // The reverse of the --ball case: --radius describes the sphere and is refused together with
    // --part, although 5 is a valid radius.
    EXPECT_EQ(RunTool({KOVRA_MAKE_SESSION, "--part", "--radius", "5", output}), 64);
    EXPECT_EQ(ReadAll(output), "keep me\n");
    std::filesystem::remove(output);
}

TEST(MakeSessionTool, OptionsReachTheWrittenSession) {
    const std::string output =
        (std::filesystem::temp_directory_path() / ("make-session-opt-" + std::to_string(getpid())))
            .string();
    // The American spelling --center is used on purpose here, while the test above uses --centre;
    // the tool takes both.
    ASSERT_EQ(RunTool({KOVRA_MAKE_SESSION, "--center", "0,0,0", "--radius", "25", "--hits", "4",
                       "--interval", "5", output}),
              0);
    const cms::SessionParse parsed = cms::ReadSessionFile(output);
    std::filesystem::remove(output);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    SphereOptions options;
    options.centre = {0, 0, 0};
    options.radius = 25;
    // The hits fit a sphere of radius 25 around the origin only if both options took effect. The
    // hit count and the second sample's time then confirm --hits and --interval.
    ExpectHitsOnSphere(parsed.samples, options, 1e-3);
    EXPECT_EQ(Presses(parsed.samples, 0x02).size(), 4u);
    EXPECT_DOUBLE_EQ(parsed.samples[1].timeMs, 5.0);
}

}  // namespace
