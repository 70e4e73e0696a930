// kovra-comp --plot: the picture of a correction field, checked against maps
// whose largest correction lies at a known place.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/tools/kovra_comp_runner.h"
#include "tests/volcomp/orv_files.h"
#include "tools/kovra-comp/correction_plot.h"

using kovra_comp_test::kExamples;
using kovra_comp_test::RunKovraComp;
using kovra_comp_test::TempFolder;

namespace {

struct Area {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The plot's area as the program's summary line states it.
bool AreaOf(const std::string& summary, Area& area) {
    std::smatch m;
    const std::regex pattern("plot area left (\\d+) top (\\d+) width (\\d+) height (\\d+) px");
    if (!std::regex_search(summary, m, pattern)) return false;
    area = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    return true;
}

// The colour at the centre of cell (i, j) of an n x n grid; j counts up from
// the bottom row.
QRgb CellColour(const QImage& image, const Area& area, int n, int i, int j) {
    const double x = area.left + (i + 0.5) * area.width / n;
    const double y = area.top + area.height - (j + 0.5) * area.height / n;
    return image.pixel(static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFF;
}

// An ORV file over X 0 to 500 mm and Y, Z -100 to 100 mm, zero but for a
// plateau of 50 um at two neighbouring samples of one column of one axis.
void WriteBumpMap(const std::filesystem::path& file, int axis, int column, int sample) {
    std::vector<orv_test::Record> records(3);
    records[0].Start(0.0).Step(10.0);
    records[1].Start(-100.0).Step(4.0);
    records[2].Start(-100.0).Step(4.0).Top(120.0);
    records[static_cast<std::size_t>(axis)].samples[column][sample] = 50.0;
    records[static_cast<std::size_t>(axis)].samples[column][sample + 1] = 50.0;
    orv_test::WriteFile(file, records);
}

struct BumpCase {
    const char* name;
    int axis;      // record with the plateau
    int column;    // its error column
    int sample;    // first sample of the plateau
    bool alongU;   // the plateau's cells form a column (X) or a row (Y)
    int expected;  // the grid index of the one cell centre on the plateau
};

// Printed by its name, not as raw bytes.
void PrintTo(const BumpCase& c, std::ostream* out) {
    *out << c.name;
}

// 50 points across: cells of 10 mm along X (centres 5, 15, ... 205 on the
// plateau 200 to 210) and 4 mm along Y (centre 22 on the plateau 20 to 24).
constexpr int kGrid = 50;

class KovraCompPlotBump : public testing::TestWithParam<BumpCase> {};

TEST_P(KovraCompPlotBump, ShowsTheLargestCorrectionWhereTheMapHasIt) {
    const BumpCase& c = GetParam();
    TempFolder folder;
    WriteBumpMap(folder.File("bump.dat"), c.axis, c.column, c.sample);
    const std::string png = folder.File("bump.png").string();
    const auto run = RunKovraComp({"--method", "11", "--dir", folder.Path().string(), "--file",
                                   "bump.dat", "--plot", png, "--grid", std::to_string(kGrid)},
                                  "");
    ASSERT_EQ(run.status, 0) << run.err;
    Area area;
    ASSERT_TRUE(AreaOf(run.out, area)) << run.out;
    EXPECT_NE(run.out.find("largest correction 50 um"), std::string::npos) << run.out;

    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 960);
    EXPECT_EQ(image.height(), 780);

    // Along the line across the plateau, only its cell has the top colour;
    // the bottom row and the left column carry no arrow heads.
    std::vector<int> hottest;
    for (int k = 0; k < kGrid; ++k) {
        const QRgb colour =
            c.alongU ? CellColour(image, area, kGrid, k, 0) : CellColour(image, area, kGrid, 0, k);
        if (colour == (CorrectionColour(1.0) & 0xFFFFFF)) hottest.push_back(k);
    }
    EXPECT_EQ(hottest, std::vector<int>{c.expected});
    // Far from the plateau the map corrects nothing.
    const QRgb far =
        c.alongU ? CellColour(image, area, kGrid, 2, 0) : CellColour(image, area, kGrid, 0, 2);
    EXPECT_EQ(far, CorrectionColour(0.0) & 0xFFFFFF);
}

INSTANTIATE_TEST_SUITE_P(Planes, KovraCompPlotBump,
                         testing::Values(BumpCase{"ErrorAlongX", 0, 0, 20, true, 20},
                                         BumpCase{"ErrorAlongY", 1, 1, 30, false, 30}),
                         [](const auto& param) { return std::string(param.param.name); });

// One picture of every example set, for people to look at.
struct ExampleCase {
    const char* name;
    std::vector<std::string> args;
};

// Printed by its name, not as raw bytes.
void PrintTo(const ExampleCase& c, std::ostream* out) {
    *out << c.name;
}

class KovraCompPlotExample : public testing::TestWithParam<ExampleCase> {};

TEST_P(KovraCompPlotExample, PaintsAPictureOfTheExampleSet) {
    const ExampleCase& c = GetParam();
    std::filesystem::create_directories(KOVRA_ARTIFACTS_DIR);
    const std::string png =
        (std::filesystem::path(KOVRA_ARTIFACTS_DIR) / (std::string("comp-") + c.name + ".png"))
            .string();
    std::vector<std::string> args = c.args;
    args[3] = (kExamples / args[3]).string();
    args.insert(args.end(), {"--plot", png});
    const auto run = RunKovraComp(args, "");
    ASSERT_EQ(run.status, 0) << run.err;
    const QImage image(QString::fromStdString(png));
    EXPECT_EQ(image.size(), QSize(960, 780));
    EXPECT_EQ(run.out.find("largest correction 0 um"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, KovraCompPlotExample,
    testing::Values(
        ExampleCase{"qnw", {"--method", "14", "--dir", "comp/qnw", "--probe", "0,0,150"}},
        ExampleCase{"qnw_type3", {"--method", "14", "--dir", "comp/qnw-type3", "--plane", "xz"}},
        ExampleCase{"ept", {"--method", "13", "--dir", "comp/ept"}},
        ExampleCase{"orv", {"--method", "11", "--dir", "comp/orv", "--file", "orv.dat"}},
        ExampleCase{"wcompens32",
                    {"--method", "12", "--dir", "comp/orv", "--file", "wcompens32.txt", "--wmode",
                     "1", "--probe", "0,0,100", "--range", "-500,500"}}),
    [](const auto& param) { return std::string(param.param.name); });

// Mistakes are named and leave no picture behind.
struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
};

// Printed by its name, not as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class KovraCompPlotRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(KovraCompPlotRefusal, NamesTheMistakeAndWritesNothing) {
    const RefusalCase& c = GetParam();
    TempFolder folder;
    const std::string png = folder.File("none.png").string();
    std::vector<std::string> args = c.args;
    args[3] = (kExamples / args[3]).string();
    args.insert(args.end(), {"--plot", png});
    const auto run = RunKovraComp(args, "");
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(png));
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, KovraCompPlotRefusal,
    testing::Values(
        RefusalCase{"NoTablesNoRange",
                    {"--method", "12", "--dir", "comp/orv", "--file", "wcompens32.txt"},
                    1,
                    "--range"},
        RefusalCase{"UnknownPlane",
                    {"--method", "14", "--dir", "comp/qnw", "--plane", "xx"},
                    64,
                    "--plane"},
        RefusalCase{
            "GridOfOne", {"--method", "14", "--dir", "comp/qnw", "--grid", "1"}, 64, "--grid"},
        RefusalCase{
            "EmptyRange", {"--method", "14", "--dir", "comp/qnw", "--range", "5,5"}, 64, "--range"},
        // Ticks 5 mm apart where doubles are 16 mm apart.
        RefusalCase{"RangeFinerThanTheDoublesThere",
                    {"--method", "0", "--dir", "comp/qnw", "--range", "1e17,100000000000000032"},
                    1,
                    "closer than the spacing of doubles"},
        RefusalCase{"RangeWiderThanADouble",
                    {"--method", "0", "--dir", "comp/qnw", "--range", "-1e308,1e308"},
                    1,
                    "wider than a double holds"}),
    [](const auto& param) { return std::string(param.param.name); });

// A range as small as the smallest normal doubles is drawn at the picture's
// scale like any other.
TEST(KovraCompPlot, TinyRangeFillsThePlotArea) {
    TempFolder folder;
    const std::string png = folder.File("tiny.png").string();
    const auto run = RunKovraComp({"--method", "0", "--range", "0,2e-308", "--plot", png}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    Area area;
    ASSERT_TRUE(AreaOf(run.out, area)) << run.out;
    EXPECT_EQ(area.width, area.height);
    EXPECT_GT(area.width, 100);
}

// Maps whose correction or range cannot be drawn end with a reason; one
// whose corrections are partly not numbers is drawn without their arrows.
struct UndrawableCase {
    const char* name;
    std::string map;   // comp.dat
    int status;        // of --plot
    const char* says;  // on standard error (status 1) or standard output (0)
};

// Printed by its name, not as raw bytes.
void PrintTo(const UndrawableCase& c, std::ostream* out) {
    *out << c.name;
}

std::string BinaryMap(double typeCode, double value, int count) {
    std::string bytes(reinterpret_cast<const char*>(&typeCode), sizeof typeCode);
    for (int i = 0; i < count; ++i)
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    return bytes;
}

// Model type 8, origins, steps and references, then the tables with value
// at every entry but the last ten, which hold tail.
std::string TextMap(const char* origin, const char* step, const char* value,
                    const char* tail = nullptr) {
    std::string text = std::string("8\n") + origin + " " + origin + " " + origin + "\n" + step +
                       " " + step + " " + step + "\n0 0 0\n";
    for (int i = 0; i < 23 * 50; ++i) {
        text += std::string(tail != nullptr && i % 50 >= 40 ? tail : value);
        text += i % 10 == 9 ? "\n" : " ";
    }
    return text + "0\n";
}

class KovraCompPlotUndrawable : public testing::TestWithParam<UndrawableCase> {};

TEST_P(KovraCompPlotUndrawable, EndsWithAReason) {
    const UndrawableCase& c = GetParam();
    TempFolder folder;
    { std::ofstream(folder.File("comp.dat"), std::ios::binary) << c.map; }
    const std::string png = folder.File("plot.png").string();
    const auto run =
        RunKovraComp({"--method", "14", "--dir", folder.Path().string(), "--plot", png}, "");
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE((c.status == 0 ? run.out : run.err).find(c.says), std::string::npos)
        << run.out << run.err;
    EXPECT_EQ(std::filesystem::exists(png), c.status == 0);
    if (c.status == 0) {
        // Of the 20 x 20 arrows, those of the 16 x 16 below 390 mm have a
        // correction that is a number.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(run.out, m, std::regex(" (\\d+) arrows,"))) << run.out;
        EXPECT_GT(std::stoi(m[1]), 0);
        EXPECT_LE(std::stoi(m[1]), 16 * 16);
    }
}

INSTANTIATE_TEST_SUITE_P(Maps, KovraCompPlotUndrawable,
                         testing::Values(
                             // 1e200 everywhere: origins and steps 1e200 too, and the size of the
                             // correction overflows.
                             UndrawableCase{"CorrectionThatOverflows", BinaryMap(8.0, 1e200, 40), 1,
                                            "is too large to draw"},
                             UndrawableCase{"TablesFinerThanTheDoublesThere",
                                            TextMap("1e17", "0.66", "0.001"), 1,
                                            "closer than the spacing of doubles"},
                             // Past 390 mm along each axis the corrections are not numbers.
                             UndrawableCase{"CorrectionsThatAreNotNumbers",
                                            TextMap("0", "10", "0.001", "nan"), 0, "wrote "}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
