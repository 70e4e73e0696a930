// kovra-comp with the ORV methods: the three-record file (method 11) and the
// external compensation library (method 12), on the example data.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "kovra/volcomp/orv/orv_standard_volcomp.h"
#include "tests/tools/kovra_comp_runner.h"
#include "tests/volcomp/orv_files.h"

using kovra_comp_test::kExamples;
using kovra_comp_test::Numbers;
using kovra_comp_test::ReadWhole;
using kovra_comp_test::RunKovraComp;
using kovra_comp_test::TempFolder;

namespace {

// Checks methods 11 and 12 on the example data, from the bytes of the example file to the
// corrected points. Method 11 is compared with an OrvStandardVolcomp loaded in the test itself,
// method 12 with a hand-worked point and with its own reverse direction. Two more tests cover the
// settings used when options are left out and the messages of a failed load. The tests share this
// folder and points.txt, and build their command lines from a common list that WithOptions
// extends.
const std::filesystem::path kOrvExamples = kExamples / "comp/orv";

// The records of examples/comp/orv/orv.dat, as its README lists them.
std::vector<orv_test::Record> ExampleRecords() {
    const double pi = std::acos(-1.0);
    orv_test::Record x, y, z;
    // Start and step fix the range: 50 steps of 24 mm lead from -600 to 600 on X, and 50 of 20 mm
    // from -500 to 500 on Y. On Z, -590 + 50 * 24 gives the 610 passed to Top.
    x.Start(-600.0).Step(24.0).Top(1.0).Square(3.5);
    y.Start(-500.0).Step(20.0).Top(1.0).Square(-2.0);
    z.Start(-590.0).Step(24.0).Top(610.0).Square(1.2);
    x.spare = 1.0;
    y.spare = 2.0;
    z.spare = 3.0;
    // Columns not assigned here keep what a new Record holds. The straight ones are easy to check
    // by hand: x.samples[4] climbs from -1.5 at i = 0 to 1.5 at i = 50, while z.samples[2] falls
    // from 2.5 to 0. The divisors are doubles, so i / 50.0 is not cut to an integer.
    for (int i = 0; i < kOrvSamples; ++i) {
        x.samples[0][i] = 4.0 * std::sin(pi * i / 25.0);
        x.samples[1][i] = 1.5 * std::cos(pi * i / 50.0);
        x.samples[3][i] = 2.0;
        x.samples[4][i] = -1.5 + 0.06 * i;
        x.samples[5][i] = 0.8 * std::sin(pi * i / 50.0);
        y.samples[0][i] = -1.0 + 0.04 * i;
        y.samples[1][i] = 3.0 * std::sin(pi * i / 20.0);
        y.samples[3][i] = 0.5 * std::cos(pi * i / 25.0);
        z.samples[0][i] = 0.7 * std::sin(pi * i / 10.0);
        z.samples[2][i] = 2.5 * (1.0 - i / 50.0);
        z.samples[5][i] = -0.4;
    }
    return {x, y, z};
}

std::vector<std::string> WithOptions(std::vector<std::string> args,
                                     const std::vector<std::string>& more) {
    // args is taken by value, so the caller's common list stays unchanged and can serve for the
    // next run.
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(KovraCompOrv, ExampleFileHoldsTheValuesItsReadmeLists) {
    const std::vector<unsigned char> expected = orv_test::Bytes(ExampleRecords());
    const std::string committed = ReadWhole(kOrvExamples / "orv.dat");
    // The sizes must agree before the comparison below, because std::equal gets only the start of
    // the second range and would read past the end of a shorter file.
    ASSERT_EQ(committed.size(), expected.size());
    // The cast makes both sides unsigned. Where char is signed, a byte such as 0x80 would
    // otherwise compare as -128 against 128 and differ.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                           reinterpret_cast<const unsigned char*>(committed.data())))
        << "write orv.dat again from ExampleRecords()";
}

// The tool corrects exactly as the method does in the driver, in both
// directions, with the probe vector and the offset applied.
TEST(KovraCompOrv, Method11CorrectsTheExamplePointsAsTheMethodDoes) {
    const std::string points = ReadWhole(kOrvExamples / "points.txt");
    const std::vector<std::string> common = {
        "--method", "11",         "--dir",    kOrvExamples.string(), "--file", "orv.dat",
        "--probe",  "10,-20,150", "--offset", "0.5,-0.25,1"};
    const auto from = RunKovraComp(common, points);
    const auto to = RunKovraComp(WithOptions(common, {"--to-cmm"}), points);
    ASSERT_EQ(from.status, 0) << from.err;
    ASSERT_EQ(to.status, 0) << to.err;

    OrvStandardVolcomp method;
    // Takes the same offset as the --offset option above; the two must change together, as must
    // the probe vector below and --probe.
    method.SetParameters(nullptr, nullptr, 0, 0, 0, 1, CPoint3(0.5, -0.25, 1.0));
    const std::wstring file = (kOrvExamples / "orv.dat").wstring();
    ASSERT_EQ(method.LoadCompensation(file.c_str(), 0), 1);
    const CPoint3 probe(10.0, -20.0, 150.0);

    std::vector<std::vector<double>> inputs;
    for (const auto& line : Numbers(points)) {
        // Keeps the lines with exactly three numbers as points. The size checks below then require
        // one output line for each of them, so index i means the same point in all three lists.
        if (line.size() == 3) inputs.push_back(line);
    }
    const auto fromLines = Numbers(from.out);
    const auto toLines = Numbers(to.out);
    ASSERT_EQ(fromLines.size(), inputs.size());
    ASSERT_EQ(toLines.size(), inputs.size());
    double largest = 0.0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        CPoint3 p(inputs[i][0], inputs[i][1], inputs[i][2]);
        // q has to be copied before the next call, which writes its result over p. Both directions
        // thus start from the same input point.
        CPoint3 q = p;
        method.CompensateFromCMM(probe, &p, &p);
        method.CompensateToCMM(probe, &q, &q);
        // Compared without a tolerance: the tool must print enough digits for the text to read
        // back as the very same doubles.
        EXPECT_EQ(fromLines[i], (std::vector<double>{p.x, p.y, p.z}));
        EXPECT_EQ(toLines[i], (std::vector<double>{q.x, q.y, q.z}));
        // Puts the offset back on, so that only the correction is left. An input X of 100 that
        // came out as 99.496 would add |99.496 + 0.5 - 100| = 0.004.
        const double moved = std::fabs(p.x + 0.5 - inputs[i][0]) +
                             std::fabs(p.y - 0.25 - inputs[i][1]) +
                             std::fabs(p.z + 1.0 - inputs[i][2]);
        largest = std::max(largest, moved);
    }
    // Looks at the largest movement over all points, since a single point may hardly move. Without
    // it the test would also pass if the tool and the method both left the points uncorrected.
    EXPECT_GT(largest, 0.005) << "mm: the example file does correct";
}

TEST(KovraCompOrv, Method12ChoosesArmAndLibraryAndReturnsHome) {
    const std::string points = ReadWhole(kOrvExamples / "points.txt");
    const std::vector<std::string> common = {"--method", "12",
                                             "--dir",    kOrvExamples.string(),
                                             "--file",   "wcompens32.txt",
                                             "--wmode",  "1",
                                             "--probe",  "0,0,150"};
    // The three runs differ in one option each, so a change in the output can be put down to that
    // option: the older library form must give identical text, the other arm a different one.
    const auto newer = RunKovraComp(common, points);
    const auto older = RunKovraComp(WithOptions(common, {"--old-wcompens"}), points);
    const auto arm2 = RunKovraComp(WithOptions(common, {"--arm2"}), points);
    ASSERT_EQ(newer.status, 0) << newer.err;
    ASSERT_EQ(older.status, 0) << older.err;
    ASSERT_EQ(arm2.status, 0) << arm2.err;
    EXPECT_EQ(older.out, newer.out) << "both generations carry the same model";
    EXPECT_NE(arm2.out, newer.out);

    // The first point, (0, 0, 0) with the probe 150 mm down Z, loses arm 1's
    // offset and the tilt's moment: (5, -3, 1) urad x (0, 0, 150) mm.
    const auto corrected = Numbers(newer.out);
    ASSERT_FALSE(corrected.empty());
    ASSERT_EQ(corrected[0].size(), 3u);
    // The cross product is (-3e-6 * 150, -5e-6 * 150, 0) = (-0.00045, -0.00075, 0) mm. Added to
    // the arm's offset (0.004, -0.002, 0.001) it gives the error (0.00355, -0.00275, 0.001), and
    // the correction takes that off a point at zero.
    EXPECT_NEAR(corrected[0][0], -(0.004 - 0.00045), 1e-12);
    EXPECT_NEAR(corrected[0][1], -(-0.002 - 0.00075), 1e-12);
    EXPECT_NEAR(corrected[0][2], -0.001, 1e-12);

    // The library solves the way back exactly.
    const auto home = RunKovraComp(WithOptions(common, {"--to-cmm"}), newer.out);
    ASSERT_EQ(home.status, 0) << home.err;
    std::vector<std::vector<double>> inputs;
    for (const auto& line : Numbers(points)) {
        if (line.size() == 3) inputs.push_back(line);
    }
    const auto returned = Numbers(home.out);
    ASSERT_EQ(returned.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(returned[i][k], inputs[i][k], 1e-9) << i;
    }
}

// Without --file and --wmode the methods load as a driver with an empty
// store loads them: "compens.dat", mode 1.
TEST(KovraCompOrv, SettingsNotGivenTakeTheDriversDefaults) {
    struct Case {
        const char* method;
        const char* example;
    };
    const std::string points = ReadWhole(kOrvExamples / "points.txt");
    for (const Case& c : {Case{"11", "orv.dat"}, Case{"12", "wcompens32.txt"}}) {
        SCOPED_TRACE(c.method);
        // Made anew for each method. In a shared folder the second copy_file would fail, because
        // by default it does not overwrite an existing compens.dat.
        TempFolder dir;
        // Stores the example under the default name, so a run without --file can find it.
        std::filesystem::copy_file(kOrvExamples / c.example, dir.File("compens.dat"));
        const std::vector<std::string> common = {"--method",          c.method,  "--dir",
                                                 dir.Path().string(), "--probe", "0,0,150"};
        const auto defaults = RunKovraComp(common, points);
        // Spells out the expected defaults. Equal output from both runs shows that leaving the
        // options out selects the same file and mode.
        const auto explicitly =
            RunKovraComp(WithOptions(common, {"--file", "compens.dat", "--wmode", "1"}), points);
        ASSERT_EQ(defaults.status, 0) << defaults.err;
        ASSERT_EQ(explicitly.status, 0) << explicitly.err;
        EXPECT_EQ(defaults.out, explicitly.out);
        EXPECT_NE(Numbers(defaults.out), Numbers(points)) << "the points were corrected";
    }
}

TEST(KovraCompOrv, MissingDataFilesFailWithEachMethodsMessage) {
    TempFolder empty;
    const auto standard = RunKovraComp(
        {"--method", "11", "--dir", empty.Path().string(), "--file", "none.dat"}, "1 2 3\n");
    EXPECT_EQ(standard.status, 1);
    // The tool passes the host's message box on to standard error with its number. Standard output
    // stays empty, so the point is not echoed uncorrected.
    EXPECT_NE(standard.err.find("host message box 44342"), std::string::npos) << standard.err;
    EXPECT_EQ(standard.out, "");

    const auto library = RunKovraComp(
        {"--method", "12", "--dir", empty.Path().string(), "--file", "none.txt"}, "1 2 3\n");
    EXPECT_EQ(library.status, 1);
    // The leading line break ties the match to the start of a line, so the message must stand on a
    // line of its own after some earlier text.
    EXPECT_NE(library.err.find("\nInitCompens return=-1"), std::string::npos) << library.err;
    EXPECT_EQ(library.out, "");
}

}  // namespace
