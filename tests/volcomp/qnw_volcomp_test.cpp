#include "kovra/volcomp/qnw_volcomp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/volcomp/comp_map_files.h"

using compmap_test::MapFile;
using compmap_test::TempFolder;
using compmap_test::WriteBinary;
using compmap_test::WriteText;

namespace {

constexpr double kTolerance = 1e-12;  // mm; far below any table value used here

struct Corrected {
    CPoint3 fromMachine;
    CPoint3 toMachine;
};

// Writes a map file and loads it into a method, as the factory would.
class QnwMethod : public ::testing::Test {
protected:
    std::unique_ptr<QnwVolcomp> Load(const MapFile& file, CPoint3 volOffset = CPoint3(),
                                     const std::string& name = "comp.dat") {
        WriteBinary(folder.File(name), file.Values());
        auto method = std::make_unique<QnwVolcomp>();
        method->SetParameters(nullptr, nullptr, 0, 0, 0, 0, volOffset);
        const std::string path = folder.File(name).string();
        const std::wstring wide(path.begin(), path.end());
        EXPECT_EQ(method->LoadCompensation(wide.c_str(), 0), 1);
        EXPECT_EQ(method->IsValid(), 1);
        return method;
    }

    static Corrected Correct(QnwVolcomp& method, CPoint3 position, CPoint3 probe) {
        Corrected result;
        CPoint3 in = position;
        method.CompensateFromCMM(probe, &in, &result.fromMachine);
        in = position;
        method.CompensateToCMM(probe, &in, &result.toMachine);
        return result;
    }

    TempFolder folder;
};

void ExpectPoint(const CPoint3& actual, double x, double y, double z) {
    EXPECT_NEAR(actual.x, x, kTolerance);
    EXPECT_NEAR(actual.y, y, kTolerance);
    EXPECT_NEAR(actual.z, z, kTolerance);
}

MapFile Model(double typeCode) {
    MapFile file;
    file.typeCode = typeCode;
    return file;
}

TEST_F(QnwMethod, AllZeroTablesLeaveEveryPositionUnchanged) {
    const CPoint3 position(123.4, -56.7, 890.1);
    const CPoint3 probe(10.0, -20.0, 30.0);
    for (double model : {0.0, 1.0, 2.0, 3.0, 8.0, 9.0, 16.0}) {
        SCOPED_TRACE(model);
        auto method = Load(Model(model));
        const Corrected c = Correct(*method, position, probe);
        ExpectPoint(c.fromMachine, position.x, position.y, position.z);
        ExpectPoint(c.toMachine, position.x, position.y, position.z);
    }
}

TEST_F(QnwMethod, Model8PositionErrorOfXMovesXAlone) {
    auto method = Load(Model(8.0).Fill(0, 0.002));
    const Corrected c = Correct(*method, CPoint3(250.0, 120.0, -40.0), CPoint3(5.0, 6.0, 7.0));
    ExpectPoint(c.fromMachine, 250.0 - 0.002, 120.0, -40.0);
    ExpectPoint(c.toMachine, 250.0 + 0.002, 120.0, -40.0);
}

TEST_F(QnwMethod, Model8RotationAboutZGrowsWithYAndTheProbeAlongY) {
    auto method = Load(Model(8.0).Fill(5, 0.0001));
    const CPoint3 probe(0.0, 100.0, 0.0);
    for (double y : {0.0, 100.0, 300.0}) {
        SCOPED_TRACE(y);
        const Corrected c = Correct(*method, CPoint3(50.0, y, 20.0), probe);
        const double errX = y * 0.0001 + 100.0 * 0.0001;
        ExpectPoint(c.fromMachine, 50.0 - errX, y, 20.0);
        ExpectPoint(c.toMachine, 50.0 + errX, y, 20.0);
    }
}

// Every table holds its own value, so a term taken from a wrong table or
// with a wrong sign shows.
MapFile AllTables(double typeCode, bool withStraightnessTables) {
    MapFile file = Model(typeCode);
    for (int t = 0; t < 23; ++t) {
        if (t >= 18 && !withStraightnessTables) continue;
        file.Fill(t, 1e-6 * (t + 1) * (t % 2 == 0 ? 1.0 : -1.0));
    }
    return file;
}

TEST_F(QnwMethod, Model9CorrectsAsModel2WithoutTablesT18ToT22) {
    const CPoint3 position(100.0, 200.0, 300.0);
    const CPoint3 probe(1.0, 2.0, 3.0);
    const Corrected model9 =
        Correct(*Load(AllTables(9.0, true), CPoint3(), "nine.dat"), position, probe);
    const Corrected model2Without =
        Correct(*Load(AllTables(2.0, false), CPoint3(), "two.dat"), position, probe);
    const Corrected model2With =
        Correct(*Load(AllTables(2.0, true), CPoint3(), "two-all.dat"), position, probe);

    ExpectPoint(model9.fromMachine, model2Without.fromMachine.x, model2Without.fromMachine.y,
                model2Without.fromMachine.z);
    ExpectPoint(model9.toMachine, model2Without.toMachine.x, model2Without.toMachine.y,
                model2Without.toMachine.z);
    // Model 2 itself does read them.
    EXPECT_GT(std::fabs(model2With.fromMachine.z - model2Without.fromMachine.z), 1e-6);
}

TEST_F(QnwMethod, VolumetricOffsetEqualToTheProbeCancelsTheProbeTerms) {
    const CPoint3 position(100.0, 200.0, 300.0);
    const CPoint3 probe(15.0, -25.0, 35.0);
    for (double model : {1.0, 3.0, 8.0}) {
        SCOPED_TRACE(model);
        const Corrected offset = Correct(*Load(AllTables(model, true), probe), position, probe);
        const Corrected bare = Correct(*Load(AllTables(model, true)), position, CPoint3());
        ExpectPoint(offset.fromMachine, bare.fromMachine.x, bare.fromMachine.y, bare.fromMachine.z);
        ExpectPoint(offset.toMachine, bare.toMachine.x, bare.toMachine.y, bare.toMachine.z);
        EXPECT_NE(bare.fromMachine.x, position.x);
    }
}

TEST_F(QnwMethod, SamePointAsInAndOutIsCorrectedInPlace) {
    auto method = Load(AllTables(1.0, true));
    const CPoint3 position(100.0, 200.0, 300.0);
    const CPoint3 probe(1.0, 2.0, 3.0);
    const Corrected apart = Correct(*method, position, probe);

    CPoint3 point = position;
    method->CompensateFromCMM(probe, &point, &point);
    ExpectPoint(point, apart.fromMachine.x, apart.fromMachine.y, apart.fromMachine.z);
    point = position;
    method->CompensateToCMM(probe, &point, &point);
    ExpectPoint(point, apart.toMachine.x, apart.toMachine.y, apart.toMachine.z);
}

// One table at a time holds a ramp (entry i is i * 1e-6), looked up at
// X = 100, Y = 200 or Z = 300 (step 10: entries 10, 20, 30) with the probe
// vector (1, 2, 3). The errors are the table's value times the coefficients
// that the model's formulas give that table.
struct TermCase {
    const char* name;
    double typeCode;
    bool type3Table;  // G0-G5 rather than T0-T22
    int table;
    int axis;  // where the table is looked up: 0 X, 1 Y, 2 Z
    double errX, errY, errZ;
};

class QnwTerms : public QnwMethod, public ::testing::WithParamInterface<TermCase> {};

TEST_P(QnwTerms, TableEntersTheErrorsWithItsCoefficients) {
    const TermCase& c = GetParam();
    MapFile file = Model(c.typeCode);
    std::vector<double>& table = c.type3Table ? file.type3[c.table] : file.linear[c.table];
    for (int i = 0; i < 50; ++i) table.push_back(i * 1e-6);
    auto method = Load(file);

    const double value = (c.axis + 1) * 10 * 1e-6;
    const Corrected r = Correct(*method, CPoint3(100.0, 200.0, 300.0), CPoint3(1.0, 2.0, 3.0));
    ExpectPoint(r.fromMachine, 100.0 - c.errX * value, 200.0 - c.errY * value,
                300.0 - c.errZ * value);
    ExpectPoint(r.toMachine, 100.0 + c.errX * value, 200.0 + c.errY * value,
                300.0 + c.errZ * value);
}

INSTANTIATE_TEST_SUITE_P(
    Models, QnwTerms,
    ::testing::Values(
        // Model 1: T18-T22 at Y.
        TermCase{"M1_T0", 1, false, 0, 0, 1, 0, 0}, TermCase{"M1_T18", 1, false, 18, 1, -100, 0, 0},
        TermCase{"M1_T19", 1, false, 19, 1, 0, 100, 0},
        TermCase{"M1_T20", 1, false, 20, 1, 0, 0, -100},
        TermCase{"M1_T21", 1, false, 21, 1, 0, 100 * 303, -100 * 2},
        TermCase{"M1_T22", 1, false, 22, 1, -100 * 303, 0, 100 * 101},
        TermCase{"M1_T9", 1, false, 9, 1, -300 - 3, 0, 100 + 1},
        TermCase{"M1_T11", 1, false, 11, 1, 2, -100 - 1, 0},
        TermCase{"M1_T3", 1, false, 3, 0, 0, 300 + 3, -2},
        // Models 8 and 16.
        TermCase{"M8_T5", 8, false, 5, 0, 200 + 2, -1, 0},
        TermCase{"M8_T3", 8, false, 3, 0, 0, 300 + 3, -200 - 2},
        TermCase{"M8_T9", 8, false, 9, 1, -300 - 3, 0, 1},
        TermCase{"M8_T13", 8, false, 13, 2, -1, 0, 0},
        TermCase{"M8_T14", 8, false, 14, 2, 0, -1, 0}, TermCase{"M8_T8", 8, false, 8, 1, 0, 0, -1},
        TermCase{"M8_T18", 8, false, 18, 1, 0, 0, 0},
        TermCase{"M16_T9", 16, false, 9, 1, -300 - 3, 0, 1},
        // Model 2: T18-T22 at Z.
        TermCase{"M2_T4", 2, false, 4, 0, -300 - 3, 0, 1},
        TermCase{"M2_T9", 2, false, 9, 1, -3, 0, 1},
        TermCase{"M2_T15", 2, false, 15, 2, 200 + 2, -1, 0},
        TermCase{"M2_T16", 2, false, 16, 2, 0, 3, -200 - 2},
        TermCase{"M2_T6", 2, false, 6, 1, 0, 1, 0}, TermCase{"M2_T12", 2, false, 12, 2, 0, 0, 1},
        TermCase{"M2_T18", 2, false, 18, 2, -200, 0, 0},
        TermCase{"M2_T19", 2, false, 19, 2, 0, -200, 0},
        TermCase{"M2_T20", 2, false, 20, 2, 0, 0, 200},
        TermCase{"M2_T21", 2, false, 21, 2, 0, 200 * 3, -200 * 202},
        TermCase{"M2_T22", 2, false, 22, 2, -200 * 3, 0, 200},
        // Other model types: as model 2 without T18-T22.
        TermCase{"M0_T15", 0, false, 15, 2, 200 + 2, -1, 0},
        TermCase{"M9_T21", 9, false, 21, 2, 0, 0, 0},
        // Model 3: model 2 plus G0-G5 at X.
        TermCase{"M3_T22", 3, false, 22, 2, -200 * 3, 0, 200},
        TermCase{"M3_G0", 3, true, 0, 0, 200, 0, 0}, TermCase{"M3_G1", 3, true, 1, 0, 0, -200, 0},
        TermCase{"M3_G2", 3, true, 2, 0, 0, 0, -200},
        TermCase{"M3_G3", 3, true, 3, 0, 0, 200 * 303, -200 * 202},
        TermCase{"M3_G4", 3, true, 4, 0, -200 * 303, 0, 200},
        TermCase{"M3_G5", 3, true, 5, 0, 200 * 202, -200, 0}),
    [](const ::testing::TestParamInfo<TermCase>& term) { return std::string(term.param.name); });

}  // namespace
