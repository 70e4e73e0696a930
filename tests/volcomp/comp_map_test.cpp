/*
 * These tests write small map files into a temporary folder, read them with ReadCompMap and check
 * the fields the map ends up with. The first part covers both file forms, text and binary: how the
 * type code is split into flags and a model type, which counts are accepted, and what remains when
 * a file is empty, short or absent. The second part covers lookups, where LocateAxis stores an
 * index and a fraction in the map and InterpolateTable then applies them to whichever table it is
 * given. LocateAxis therefore has to run first, and one call serves several tables of the same
 * axis.
 */
#include "kovra/volcomp/qnw/comp_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/comma_locale.h"
#include "tests/volcomp/comp_map_files.h"

using compmap_test::MapFile;
using compmap_test::TempFolder;
using compmap_test::WriteBinary;
using compmap_test::WriteRaw;
using compmap_test::WriteText;

namespace {

// Maps are large (the fixed tables take some 45 KB), so they live on the heap.
class CompMapFile : public ::testing::Test {
protected:
    int Read(const std::string& name) { return map->ReadCompMap(Wide(name).c_str()); }
    // Widens the path one char at a time without decoding it, so the name and the folder path have
    // to be plain ASCII to arrive unchanged.
    std::wstring Wide(const std::string& name) {
        const std::string path = folder.File(name).string();
        return std::wstring(path.begin(), path.end());
    }
    // Looks at the linear and rotary tables but not at type3Tables, whose size varies. Tests that
    // care about those check them separately. A NaN entry counts as not zero, since NaN != 0.0 is
    // true.
    bool AllTablesZero() const {
        for (const auto& table : map->linearTables) {
            for (double value : table) {
                if (value != 0.0) return false;
            }
        }
        for (const auto& table : map->rotaryTables) {
            for (double value : table) {
                if (value != 0.0) return false;
            }
        }
        return true;
    }

    TempFolder folder;
    // GoogleTest builds a new fixture for each test, so a test starts with a map still at its
    // defaults. A test that reads a second file makes a map of its own, because values left by the
    // first read could hide a failure.
    std::unique_ptr<CompMap> map = std::make_unique<CompMap>();
};

// Table t holds 1000 * t + i at entry i, so each value shows where it was read.
MapFile Numbered(double typeCode, double linearCount = 50.0, double rotaryCount = 0.0) {
    // The three families of tables get separate number ranges: linear values are whole and not
    // negative, type-3 values are negative, and rotary values end in .5. For example linear[6][3]
    // is 6003, type3[1][4] is -2004 and rotary[5][11] is 511.5, so a value that lands in the wrong
    // family is noticed too.
    MapFile file;
    file.typeCode = typeCode;
    file.linearCount = linearCount;
    file.rotaryCount = rotaryCount;
    for (int t = 0; t < 23; ++t) {
        for (int i = 0; i < file.Entries(); ++i) file.linear[t].push_back(1000.0 * t + i);
    }
    for (int t = 0; t < 6; ++t) {
        for (int i = 0; i < file.Entries(); ++i) file.type3[t].push_back(-1000.0 * (t + 1) - i);
        // All 180 rotary values are filled in whatever rotaryCount says; 180 is also the largest
        // rotary count the Limits cases accept.
        for (int i = 0; i < 180; ++i) file.rotary[t].push_back(0.5 + 100.0 * t + i);
    }
    return file;
}

TEST_F(CompMapFile, TextFileWithModelType8InFreeLayoutLoads) {
    MapFile file = Numbered(8.0);
    file.origin[0] = -250.5;
    file.step[2] = 12.25;
    file.reference[1] = 3.5;
    file.mapTag = 42.0;
    // Mixed separators and line lengths: the layout carries no meaning.
    WriteText(folder.File("comp.dat"), file.Values(), 5, "\t \t");

    ASSERT_EQ(Read("comp.dat"), CompMap::kRead);
    EXPECT_EQ(map->loaded, 1);
    EXPECT_EQ(map->typeCode, 8.0);
    EXPECT_EQ(map->modelType, 8);
    EXPECT_EQ(map->extendedHeader, 0);
    EXPECT_EQ(map->hasRotaryData, 0);
    // The type code 8 has no 0x80 bit, so the 50 here is the map's default and not a count from
    // the file; an empty file gives the same number.
    EXPECT_EQ(map->linearEntries, 50);
    EXPECT_EQ(map->rotaryEntries, 0);
    EXPECT_EQ(map->origin[0], -250.5);
    EXPECT_EQ(map->step[2], 12.25);
    EXPECT_EQ(map->reference[1], 3.5);
    EXPECT_EQ(map->linearTables[0][0], 0.0);
    EXPECT_EQ(map->linearTables[6][3], 6003.0);
    EXPECT_EQ(map->linearTables[22][49], 22049.0);
    EXPECT_EQ(map->linearTables[22][50], 0.0);  // beyond linearCount: untouched
    EXPECT_EQ(map->mapTag, 42.0);               // the last value without the extended header
    EXPECT_EQ(map->mapTagWhole, 42);
    EXPECT_TRUE(map->type3Tables[0].empty());
}

TEST_F(CompMapFile, TextAfterTheFirstNumberIsIgnoredUnlessTheLineIsLong) {
    // A short first line: what follows the number is dropped.
    WriteRaw(folder.File("short.dat"), "8 99 99 99 trailing words\n1 2 3\n");
    // Had the rest of the first line been read, origin[0] would be 99. The values start on the
    // second line instead.
    ASSERT_EQ(Read("short.dat"), CompMap::kRead);
    EXPECT_EQ(map->origin[0], 1.0);
    EXPECT_EQ(map->origin[2], 3.0);

    // A first line longer than 79 characters: the rest is read as values.
    const std::string longLine = "8" + std::string(78, ' ') + "4 5 6\n7\n";
    // The 8 and 78 blanks fill exactly 79 characters, so the first line is cut right before "4 5
    // 6". These become the origin, and the 7 on the next line becomes step[0].
    WriteRaw(folder.File("long.dat"), longLine);
    auto second = std::make_unique<CompMap>();
    const std::wstring name = Wide("long.dat");
    ASSERT_EQ(second->ReadCompMap(name.c_str()), CompMap::kRead);
    EXPECT_EQ(second->modelType, 8);
    EXPECT_EQ(second->origin[0], 4.0);
    EXPECT_EQ(second->origin[2], 6.0);
    EXPECT_EQ(second->step[0], 7.0);
}

TEST_F(CompMapFile, TextFirstValueIsTakenWithSinglePrecision) {
    WriteRaw(folder.File("comp.dat"), "8.1\n");
    ASSERT_EQ(Read("comp.dat"), CompMap::kRead);
    // The nearest float to 8.1 is about 8.1000004. Widening it to double keeps that error, so the
    // expected value has to pass through float as well.
    EXPECT_EQ(map->typeCode, static_cast<double>(8.1f));
    // Shows that the check above can tell the two precisions apart; with a value such as 8.5,
    // which a float holds exactly, both would agree.
    EXPECT_NE(map->typeCode, 8.1);
}

TEST_F(CompMapFile, TextNumbersReadWithThePointUnderACommaLocale) {
    const kovra_test::CommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << comma.Missing();
    // A reader that followed the locale would stop at the point and take 8 from "8.5". The numbers
    // chosen are exact in binary, so plain equality works even for the single-precision first
    // value.
    WriteRaw(folder.File("comp.dat"), "8.5\n-250.5 0.25 1.75\n");
    ASSERT_EQ(Read("comp.dat"), CompMap::kRead);
    EXPECT_EQ(map->typeCode, 8.5);
    EXPECT_EQ(map->origin[0], -250.5);
    EXPECT_EQ(map->origin[1], 0.25);
    EXPECT_EQ(map->origin[2], 1.75);
}

TEST_F(CompMapFile, TypeCodeBitsComeFromTheLow16BitsOfItsWholePart) {
    struct Case {
        double typeCode;
        int modelType;
        int extended;
    };
    // Worked through: 8.9 is cut to 8. 65552 is 0x10010, whose low 16 bits are 0x0010, or 16. -8
    // ends in 0xFFF8; its low byte 0xF8 splits into the 0x80 flag and model type 0x78, and the
    // upper byte is dropped. 1e300 and NaN have no usable whole part and give 0.
    for (const Case& c :
         {Case{8.9, 8, 0}, Case{65536.0 + 16.0, 16, 0}, Case{-8.0, 0x78, 0x80}, Case{1e300, 0, 0},
          Case{std::numeric_limits<double>::quiet_NaN(), 0, 0}}) {
        SCOPED_TRACE(c.typeCode);
        // The file holds the type code alone. For -8.0 the extended-header flag is set yet no
        // counts follow, and the read still succeeds.
        WriteBinary(folder.File("comp.dat"), {c.typeCode});
        auto fresh = std::make_unique<CompMap>();
        ASSERT_EQ(fresh->ReadCompMap(Wide("comp.dat").c_str()), CompMap::kRead);
        EXPECT_EQ(fresh->modelType, c.modelType);
        EXPECT_EQ(fresh->extendedHeader, c.extended);
    }
}

TEST_F(CompMapFile, FirstValue14GivesModelType10WithRotaryFlagCleared) {
    WriteText(folder.File("comp.dat"), Numbered(14.0).Values());

    ASSERT_EQ(Read("comp.dat"), CompMap::kRead);
    // 14 is 8 + 4 + 2. Bit 2, worth 4, is the rotary flag and is taken out of the model type,
    // which leaves 10.
    EXPECT_EQ(map->modelType, 10);
    EXPECT_EQ(map->hasRotaryData, 0);  // bit 2 was set, but no rotary count follows
    EXPECT_EQ(map->extendedHeader, 0);
    EXPECT_EQ(map->rotaryEntries, 0);
    EXPECT_EQ(map->linearTables[22][49], 22049.0);
}

TEST_F(CompMapFile, BinaryFileWithExtendedHeaderLoadsCountsRotaryFieldsAndType3Tables) {
    // 135 = 0x87: extended header, rotary data, model type 3.
    MapFile file = Numbered(135.0, 20.0, 12.0);
    file.origin[3] = -90.0;
    file.step[3] = 15.0;
    file.mapTag = 9.75;
    WriteBinary(folder.File("comp.dat"), file.Values());

    ASSERT_EQ(Read("comp.dat"), CompMap::kRead);
    EXPECT_EQ(map->extendedHeader, 0x80);
    EXPECT_EQ(map->modelType, 3);
    EXPECT_EQ(map->hasRotaryData, 1);
    EXPECT_EQ(map->linearCount, 20.0);
    EXPECT_EQ(map->linearEntries, 20);
    EXPECT_EQ(map->rotaryCount, 12.0);
    EXPECT_EQ(map->rotaryEntries, 12);
    EXPECT_EQ(map->origin[3], -90.0);
    EXPECT_EQ(map->step[3], 15.0);
    EXPECT_EQ(map->mapTag, 9.75);
    // The whole part is cut and not rounded: 9.75 gives 9.
    EXPECT_EQ(map->mapTagWhole, 9);
    EXPECT_EQ(map->linearTables[0][19], 19.0);
    EXPECT_EQ(map->linearTables[22][19], 22019.0);
    EXPECT_EQ(map->linearTables[22][20], 0.0);
    for (int t = 0; t < 6; ++t) {
        // Unlike the linear tables, whose unused tail stays zero, the type-3 tables are sized to
        // the linear entry count, here 20.
        ASSERT_EQ(map->type3Tables[t].size(), 20u) << "G" << t;
        EXPECT_EQ(map->type3Tables[t][0], -1000.0 * (t + 1)) << "G" << t;
        EXPECT_EQ(map->type3Tables[t][19], -1000.0 * (t + 1) - 19) << "G" << t;
    }
    EXPECT_EQ(map->rotaryTables[0][0], 0.5);
    EXPECT_EQ(map->rotaryTables[5][11], 511.5);
    EXPECT_EQ(map->rotaryTables[5][12], 0.0);
}

TEST_F(CompMapFile, FractionalRotaryCountTakesValuesUpToTheNextWholeNumber) {
    // The code is 8 + 128 + 4 = 140: model type 8 with extended header and rotary data. With a
    // count of 3.5 each rotary table takes four values from the file although rotaryEntries is 3.
    MapFile file = Numbered(8.0 + 0x80 + 0x04, 10.0, 3.5);
    WriteBinary(folder.File("comp.dat"), file.Values());

    ASSERT_EQ(Read("comp.dat"), CompMap::kRead);
    EXPECT_EQ(map->rotaryEntries, 3);
    EXPECT_EQ(map->rotaryTables[0][3], 3.5);  // fourth value of R0
    // If only three values were taken per table, the fourth value of R0, 3.5, would land here and
    // the later tables would shift further.
    EXPECT_EQ(map->rotaryTables[1][0], 100.5);
    EXPECT_EQ(map->rotaryTables[5][3], 503.5);
}

TEST_F(CompMapFile, FirstLineThatIsNotANumberIsReadAsBinaryFromByteZero) {
    const std::string header = "COMPMAP\n";  // 8 bytes: one double of the binary form
    // Six values follow the header: three for the origin and three for the step. They can only
    // fall into place if the eight header bytes are consumed as the type code and not skipped.
    WriteBinary(folder.File("values.bin"), {-12.5, 1.0, 2.0, 10.0, 20.0, 30.0});
    std::string bytes = header;
    {
        std::ifstream in(folder.File("values.bin"), std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    WriteRaw(folder.File("comp.dat"), bytes);

    ASSERT_EQ(Read("comp.dat"), CompMap::kRead);
    double expected = 0.0;
    // The expected type code is built from the same eight bytes and compared bit by bit, so the
    // check does not depend on what number they form.
    std::memcpy(&expected, header.data(), sizeof expected);
    EXPECT_EQ(std::memcmp(&map->typeCode, &expected, sizeof expected), 0);
    EXPECT_EQ(map->origin[0], -12.5);
    EXPECT_EQ(map->step[2], 30.0);
}

TEST_F(CompMapFile, EmptyFileLoadsAsModelType0WithDefaultCountsAndZeroTables) {
    WriteRaw(folder.File("comp.dat"), "");

    ASSERT_EQ(Read("comp.dat"), CompMap::kRead);
    EXPECT_EQ(map->loaded, 1);
    EXPECT_EQ(map->typeCode, 0.0);
    EXPECT_EQ(map->modelType, 0);
    EXPECT_EQ(map->linearEntries, 50);
    EXPECT_EQ(map->rotaryEntries, 0);
    EXPECT_TRUE(AllTablesZero());
}

TEST_F(CompMapFile, MissingFileIsNotLoaded) {
    EXPECT_EQ(Read("absent.dat"), CompMap::kCannotOpen);
    EXPECT_EQ(map->loaded, 0);
}

TEST_F(CompMapFile, FileThatEndsEarlyKeepsWhatItDidNotSupply) {
    // Text: type, the origin and one step, then a value that is no number.
    WriteRaw(folder.File("text.dat"), "16\n1 2 3\n4 five 6\n");
    // Reading stops at "five". The 6 after it is not moved up into step[1], which is why both
    // remaining steps stay zero.
    ASSERT_EQ(Read("text.dat"), CompMap::kRead);
    EXPECT_EQ(map->modelType, 16);
    EXPECT_EQ(map->origin[2], 3.0);
    EXPECT_EQ(map->step[0], 4.0);
    EXPECT_EQ(map->step[1], 0.0);
    EXPECT_EQ(map->step[2], 0.0);
    EXPECT_EQ(map->linearEntries, 50);
    EXPECT_TRUE(AllTablesZero());

    // Binary: the last value is cut short, and a type-3 map still gets its
    // six tables (zero) so the model can use them.
    std::vector<double> values = {131.0, 10.0, 0.0, 5.0};
    WriteBinary(folder.File("short.bin"), values);
    // Four doubles take 32 bytes; dropping three leaves 29, so three whole values and five stray
    // bytes remain. The code 131 is 128 + 3: extended header and model type 3, without the rotary
    // flag.
    WriteRaw(folder.File("cut.bin"), [&] {
        std::ifstream in(folder.File("short.bin"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return bytes.substr(0, bytes.size() - 3);
    }());
    auto second = std::make_unique<CompMap>();
    const std::wstring name = Wide("cut.bin");
    ASSERT_EQ(second->ReadCompMap(name.c_str()), CompMap::kRead);
    EXPECT_EQ(second->modelType, 3);
    EXPECT_EQ(second->linearEntries, 10);
    EXPECT_EQ(second->origin[0], 0.0);  // the cut value is not taken
    ASSERT_EQ(second->type3Tables[5].size(), 10u);
    EXPECT_EQ(second->type3Tables[5][9], 0.0);
}

struct CountCase {
    double linearCount;
    double rotaryCount;
    int result;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the failing case;
// otherwise it would print the raw bytes of the struct.
void PrintTo(const CountCase& c, std::ostream* os) {
    *os << "linear " << c.linearCount << ", rotary " << c.rotaryCount;
}

class CompMapCounts : public CompMapFile, public ::testing::WithParamInterface<CountCase> {};

// Counts outside what the tables hold or a lookup needs are refused before
// anything is read into the tables; the edges are read in full.
TEST_P(CompMapCounts, CountsAreCheckedAgainstTheTables) {
    const CountCase& c = GetParam();
    MapFile file = Numbered(0x80 + 0x04 + 3.0, c.linearCount, c.rotaryCount);
    // The file always carries enough values for the largest tables.
    std::vector<double> values = file.Values();
    // The padding makes sure a refusal comes from the counts and not from the file running out. It
    // is 1.0 and not zero, so a value stored despite a refusal would make AllTablesZero fail.
    values.resize(values.size() + 30 * 200 + 6 * 181, 1.0);
    WriteBinary(folder.File("comp.dat"), values);

    ASSERT_EQ(Read("comp.dat"), c.result);
    // A refused file leaves the defaults in place. Even the model type stays 0, although the type
    // code precedes the counts in the file.
    if (c.result == CompMap::kBadCounts) {
        EXPECT_EQ(map->loaded, 0);
        EXPECT_EQ(map->modelType, 0);
        EXPECT_EQ(map->linearEntries, 50);
        EXPECT_EQ(map->rotaryEntries, 0);
        EXPECT_TRUE(AllTablesZero());
        EXPECT_TRUE(map->type3Tables[0].empty());
    } else {
        const int n = static_cast<int>(c.linearCount);
        EXPECT_EQ(map->loaded, 1);
        EXPECT_EQ(map->linearTables[22][n - 1], 22000.0 + n - 1);
        // back() checks the size as well as the value: a longer table would end in some other
        // number. With 200 entries the last value is -6199.
        EXPECT_EQ(map->type3Tables[5].back(), -6000.0 - (n - 1));
        if (c.rotaryCount > 0) {
            const int r = static_cast<int>(c.rotaryCount);
            EXPECT_EQ(map->rotaryTables[5][r - 1], 500.5 + r - 1);
        }
    }
    // Every lookup stays inside the tables, whatever was read.
    for (double coordinate : {-1e9, 0.0, 1e9}) {
        // This also runs after a refused read, so it covers lookups on a map that still has its
        // defaults. Axis 3 is the rotary one and is paired with a rotary table.
        for (int axis = 0; axis < 4; ++axis) {
            map->LocateAxis(coordinate, axis);
            const double* table = axis == 3 ? map->rotaryTables[0] : map->linearTables[0];
            EXPECT_FALSE(std::isnan(map->InterpolateTable(table)));
        }
    }
}

// NaN compares false with every number, so a range check that only asks whether a count is too
// small or too large would let it pass.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Accepted linear counts run from 2 to 200, because interpolation needs two neighbouring entries.
// Rotary counts may be 0, for no rotary tables, or 2 to 180. 180.5 is refused because a fractional
// count takes values up to the next whole number, which would be 181 per table.
INSTANTIATE_TEST_SUITE_P(
    Limits, CompMapCounts,
    ::testing::Values(
        CountCase{201.0, 0.0, CompMap::kBadCounts}, CountCase{1000.0, 0.0, CompMap::kBadCounts},
        CountCase{1.0, 0.0, CompMap::kBadCounts}, CountCase{0.0, 0.0, CompMap::kBadCounts},
        CountCase{-5.0, 0.0, CompMap::kBadCounts}, CountCase{kNaN, 0.0, CompMap::kBadCounts},
        CountCase{50.0, 181.0, CompMap::kBadCounts}, CountCase{50.0, 180.5, CompMap::kBadCounts},
        CountCase{50.0, 1.0, CompMap::kBadCounts}, CountCase{50.0, -1.0, CompMap::kBadCounts},
        CountCase{50.0, kNaN, CompMap::kBadCounts}, CountCase{200.0, 180.0, CompMap::kRead},
        CountCase{2.0, 2.0, CompMap::kRead}, CountCase{2.0, 0.0, CompMap::kRead}));

TEST(CompMapNames, EmptyNameReadsCompDatInTheCurrentFolder) {
    TempFolder folder;
    MapFile file;
    file.typeCode = 9.0;
    WriteText(folder.File("comp.dat"), file.Values());
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    auto map = std::make_unique<CompMap>();
    const int rc = map->ReadCompMap(L"");
    // The current folder belongs to the whole process, so it is put back right after the read,
    // before the checks and before later tests that use relative names.
    std::filesystem::current_path(before);

    EXPECT_EQ(rc, CompMap::kRead);
    EXPECT_EQ(map->modelType, 9);
    // The default name is used for this read only and is not stored in the map.
    EXPECT_EQ(map->fileName, L"");
}

struct LocateCase {
    double coordinate;
    int index;
    double fraction;
};

void PrintTo(const LocateCase& c, std::ostream* os) {
    *os << "coordinate " << c.coordinate;
}

class CompMapLocate : public ::testing::TestWithParam<LocateCase> {};

// Origin 0, step 10, 50 entries; table entry i holds i.
TEST_P(CompMapLocate, CoordinateFindsItsEntry) {
    auto map = std::make_unique<CompMap>();
    map->step[CompMap::kAxisY] = 10.0;
    for (int i = 0; i < 50; ++i) map->linearTables[7][i] = i;
    const LocateCase& c = GetParam();

    map->LocateAxis(c.coordinate, CompMap::kAxisY);
    EXPECT_EQ(map->lookupIndex, c.index);
    EXPECT_NEAR(map->lookupFraction, c.fraction, 1e-12);
    // Since entry i holds i, the interpolated value has to equal index plus fraction: 123 / 10 =
    // 12.3 gives index 12, fraction 0.3 and value 12.3.
    EXPECT_NEAR(map->InterpolateTable(map->linearTables[7]), c.index + c.fraction, 1e-12);
}

// The index stops at 48, two below the count of 50, because interpolation also needs entry index +
// 1. At 490 and beyond the fraction is 0, so the result is entry 48 and not entry 49. Before the
// table the fraction is 0.00001, not exactly 0.
INSTANTIATE_TEST_SUITE_P(
    EndRules, CompMapLocate,
    ::testing::Values(LocateCase{-5.0, 0, 0.00001},  // before the table
                      LocateCase{kNaN, 0, 0.00001},  // not a number: as before the table
                      LocateCase{0.0, 0, 0.0},       // on entry 0
                      LocateCase{123.0, 12, 0.3},    // inside
                      LocateCase{485.0, 48, 0.5},    // between the last two entries
                      LocateCase{490.0, 48, 0.0},    // on the last entry: the one before
                      LocateCase{1e6, 48, 0.0}));    // beyond the table

TEST(CompMapLookup, RotaryAxisUsesItsOwnOriginStepAndCount) {
    auto map = std::make_unique<CompMap>();
    map->rotaryEntries = 4;
    map->origin[CompMap::kAxisRotary] = -90.0;
    map->step[CompMap::kAxisRotary] = 60.0;

    map->LocateAxis(0.0, CompMap::kAxisRotary);
    // (0 + 90) / 60 = 1.5, hence index 1 and fraction 0.5. The 500 below would give about 9.8 and
    // is held at index 2, two below the count of 4.
    EXPECT_EQ(map->lookupIndex, 1);
    EXPECT_NEAR(map->lookupFraction, 0.5, 1e-12);
    map->LocateAxis(500.0, CompMap::kAxisRotary);
    EXPECT_EQ(map->lookupIndex, 2);
    EXPECT_EQ(map->lookupFraction, 0.0);

    // Without rotary tables a lookup takes entry 0 rather than reading
    // before the table.
    map->rotaryEntries = 0;
    map->rotaryTables[2][0] = 0.25;
    map->LocateAxis(30.0, CompMap::kAxisRotary);
    EXPECT_EQ(map->lookupIndex, 0);
    // Entry 1 of this table is zero, so an exact 0.25 also shows that the fraction is 0; a
    // fraction of 0.00001 would give 0.2499975.
    EXPECT_EQ(map->InterpolateTable(map->rotaryTables[2]), 0.25);
}

TEST(CompMapLookup, ValuesBelow1e15AreExactlyZero) {
    auto map = std::make_unique<CompMap>();
    map->step[CompMap::kAxisX] = 1.0;
    // Both neighbours are equal, so the interpolated value is the entry itself whatever the
    // fraction, and only the cut-off decides the result.
    map->linearTables[0][0] = 1e-16;
    map->linearTables[0][1] = 1e-16;
    map->linearTables[1][0] = -2e-15;
    map->linearTables[1][1] = -2e-15;
    map->LocateAxis(0.5, CompMap::kAxisX);

    const double tiny = map->InterpolateTable(map->linearTables[0]);
    EXPECT_EQ(tiny, 0.0);
    EXPECT_FALSE(std::signbit(tiny));
    // The cut-off works on the magnitude. A signed comparison with 1e-15 would turn this negative
    // value into zero too.
    EXPECT_DOUBLE_EQ(map->InterpolateTable(map->linearTables[1]), -2e-15);
}

}  // namespace
