/*
 * These tests write compensation files, and at times a SyncValue.dat beside them, read them with
 * ReadCompensationFile and check three results: the return code, the set that CurrentCompensTables
 * hands out and the text written to the log. The size of the file decides between a layout with
 * 251 points per component and an older one with 51. The axes are handled in the order X, Y, Z, so
 * a read that stops partway keeps the axes before the stop. The current set is shared by the whole
 * process, and a read builds on what earlier reads left in it. The last test checks that a
 * concurrent reader sees that set replaced as a whole.
 */
#include "kovra/volcomp/ept/compens_tables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/volcomp/ept_files.h"

using ept_test::CompensFile;
using ept_test::Count;
using ept_test::EptFolderTest;
using ept_test::Lines;
using ept_test::LogCapture;
using ept_test::SyncFile;
using ept_test::Write;

namespace {

class CompensTablesRead : public EptFolderTest {
protected:
    // The name is passed on without a folder, so it has to resolve to the same place that Write
    // used. The conversion is char by char and suits ASCII names only.
    static int Read(const char* name = "compens.dat") {
        const std::wstring wide(name, name + std::char_traits<char>::length(name));
        return ReadCompensationFile(wide.c_str());
    }
};

// A file whose every header field and the first and last entries of every
// component differ, so that a field read from the wrong offset shows.
CompensFile Distinct(int points) {
    // The first entry of a component is 100 * axis + 10 * component + 1 and the last one ends in
    // 2: axis 2, component 5 holds 251 and 252. The entries between are left as CompensFile made
    // them. These numbers do not depend on the number of points, so both layouts give the same
    // values.
    CompensFile file(points);
    for (int a = 0; a < 3; ++a) {
        ept_test::AxisRecord& r = file.axis[a];
        r.origin = 10.5 + a;
        r.parameters[0] = 0.25 + a;
        r.parameters[1] = 0.5 + a;
        r.parameters[2] = 1.0 + a;
        r.negativeLimit = 300.0 + a;
        r.start = -200.0 - a;
        r.squareness = 7.5 + a;
        r.step = 20.0 + a;
        for (int c = 0; c < 6; ++c) {
            file.At(a, c, 0) = 100 * a + 10 * c + 1;
            file.At(a, c, points - 1) = 100 * a + 10 * c + 2;
        }
    }
    return file;
}

void ExpectHeadersOf(const CompensTables& t, const CompensFile& file) {
    for (int a = 0; a < 3; ++a) {
        SCOPED_TRACE(a);
        const ept_test::AxisRecord& r = file.axis[a];
        EXPECT_EQ(t.axis[a].origin, r.origin);
        EXPECT_EQ(t.axis[a].parameters[0], r.parameters[0]);
        EXPECT_EQ(t.axis[a].parameters[1], r.parameters[1]);
        EXPECT_EQ(t.axis[a].parameters[2], r.parameters[2]);
        // The limit is stored with its sign turned: 300 in the file becomes -300 in the set. The
        // other header fields are copied as they are, so exact comparison is right.
        EXPECT_EQ(t.axis[a].negative, -r.negativeLimit);
        EXPECT_EQ(t.axis[a].start, r.start);
        EXPECT_EQ(t.axis[a].squareness, r.squareness);
        EXPECT_EQ(t.axis[a].step, r.step);
    }
}

TEST_F(CompensTablesRead, NewLayoutFileOf36336BytesLoadsHeadersAndAll251PointTables) {
    const CompensFile file = Distinct(251);
    // One axis record is 8 header values and 6 * 251 table values, 1514 doubles or 12112 bytes;
    // three of them make 36336.
    ASSERT_EQ(Write("compens.dat", file.Values()), 36336u);
    ASSERT_EQ(Read(), kCompensRead);

    const auto t = CurrentCompensTables();
    EXPECT_TRUE(t->newLayout);
    ExpectHeadersOf(*t, file);
    for (int a = 0; a < 3; ++a) {
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(t->newTables[a][c][0], 100 * a + 10 * c + 1);
            EXPECT_EQ(t->newTables[a][c][250], 100 * a + 10 * c + 2);
        }
    }
}

TEST_F(CompensTablesRead, OldLayoutFileOf7536BytesLoadsThe51PointTables) {
    const CompensFile file = Distinct(51);
    // Here a record is 8 + 6 * 51 = 314 doubles, or 2512 bytes, and three make 7536.
    ASSERT_EQ(Write("compens.dat", file.Values()), 7536u);
    ASSERT_EQ(Read(), kCompensRead);

    const auto t = CurrentCompensTables();
    EXPECT_FALSE(t->newLayout);
    ExpectHeadersOf(*t, file);
    for (int a = 0; a < 3; ++a) {
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(t->oldTables[a][c][0], 100 * a + 10 * c + 1);
            EXPECT_EQ(t->oldTables[a][c][50], 100 * a + 10 * c + 2);
            // An old-layout read does not touch the large tables. The zero holds only while no
            // earlier read has filled the current set.
            EXPECT_EQ(t->newTables[a][c][0], 0.0);
        }
    }
}

TEST_F(CompensTablesRead, FileShorterThanOneOldRecordGivesMinus2AndLeavesNewLayoutSet) {
    ASSERT_EQ(Write("compens.dat", Distinct(51).Values()), 7536u);
    ASSERT_EQ(Read(), kCompensRead);
    // newLayout has to be false at this point, or the check for true below would prove nothing
    // about the failed read.
    ASSERT_FALSE(CurrentCompensTables()->newLayout);

    // 2000 bytes are fewer than the 2512 of a single old-layout record, so there is not one
    // complete axis to take.
    ept_test::WriteBytes("compens.dat", std::string(2000, '\x01'));
    EXPECT_EQ(Read(), kCompensTooShort);
    const auto t = CurrentCompensTables();
    EXPECT_TRUE(t->newLayout);
    EXPECT_EQ(t->axis[0].start, -200.0);  // the headers of the earlier read stay
}

TEST_F(CompensTablesRead, MissingFileGivesMinus1AndChangesNothing) {
    const auto before = CurrentCompensTables();
    EXPECT_EQ(Read("no-such.dat"), kCompensCannotOpen);
    EXPECT_EQ(ReadCompensationFile(nullptr), kCompensCannotOpen);
    // Compares the handles and not the contents: a failed open does not even put an equal copy in
    // place of the current set.
    EXPECT_EQ(CurrentCompensTables(), before);
}

TEST_F(CompensTablesRead, YHeaderWithEqualLimitsGivesMinus3AfterXIsStoredAndListed) {
    CompensFile file = Distinct(251);
    // The limits are compared as they stand in the file, before the sign of negativeLimit is
    // turned, so 55 and 55 count as equal.
    file.axis[1].negativeLimit = 55.0;
    file.axis[1].start = 55.0;
    Write("compens.dat", file.Values());

    // The capture has to exist before the read whose lines it should hold.
    LogCapture log(Folder());
    EXPECT_EQ(Read(), kCompensEqualLimits);
    const std::string text = log.Text();

    const auto t = CurrentCompensTables();
    EXPECT_EQ(t->axis[0].start, file.axis[0].start);
    EXPECT_EQ(t->newTables[0][5][250], 52.0);
    EXPECT_EQ(t->axis[1].start, 0.0);  // Y keeps what it had
    EXPECT_EQ(t->newTables[1][0][0], 0.0);
    EXPECT_EQ(Count(text, " Parameters: "), 1u);
    EXPECT_EQ(Count(text, " ===================================================\n"), 1u);
    const std::string tail = "No. 1 Axis \n";
    ASSERT_GE(text.size(), tail.size());
    // The axis title is written before the limits are checked, so the log ends with the title of
    // the refused axis and has none for Z.
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(CompensTablesRead, NewLayoutListingShowsHeaderLinesInOrder) {
    CompensFile file(251);
    file.axis[0].parameters[0] = 0.125;
    file.axis[0].parameters[1] = -2.5;
    file.axis[0].parameters[2] = 1.0;
    file.axis[0].squareness = 12.25;
    file.axis[0].step = 20.0;
    file.axis[0].start = -100.0;
    // Start and negative are both listed as -100.0, yet the axis is accepted, because the check
    // for equal limits sees -100 and 100.
    file.axis[0].negativeLimit = 100.0;
    file.axis[0].origin = 33.0;
    file.At(0, 0, 0) = 0.0015;
    file.At(0, 3, 0) = -1.5;
    file.At(0, 0, 1) = 0.002;  // point 2 onwards repeats 0.0 twice after this
    Write("compens.dat", file.Values());

    LogCapture log(Folder());
    ASSERT_EQ(Read(), kCompensRead);
    const std::vector<std::string> lines = Lines(log.Text());
    ASSERT_GE(lines.size(), 13u);
    // The first line has no line break of its own: the missing sync file
    // writes nothing, so axis 0 follows on the same line.
    EXPECT_EQ(lines[0], "  COMPENS.DAT (251 max. for each component)No. 0 Axis ");
    EXPECT_EQ(lines[1], " Parameters:     0.1250000000    -2.5000000000       1.00000 ");
    EXPECT_EQ(lines[2], " squareness:  12.250000 (mu-rad) ");
    EXPECT_EQ(lines[3], " step      :       20.0 (mm) ");
    EXPECT_EQ(lines[4], " start     :     -100.0 (mm) ");
    EXPECT_EQ(lines[5], " negative  :     -100.0 (mm) ");
    EXPECT_EQ(lines[6], " origin    :       33.0 (mm) ");
    EXPECT_EQ(lines[7], "   0.0015   0.0000   0.0000    -1.50    0.00     0.00");
    EXPECT_EQ(lines[8], "   0.0020   0.0000   0.0000     0.00    0.00     0.00");
    EXPECT_EQ(lines[9], "   0.0000   0.0000   0.0000     0.00    0.00     0.00");
    EXPECT_EQ(lines[10], "   0.0000   0.0000   0.0000     0.00    0.00     0.00");
    EXPECT_EQ(lines[11], "   0.0000   0.0000   0.0000     0.00    0.00     0.00");
    EXPECT_EQ(lines[12], " ===================================================");
}

TEST_F(CompensTablesRead, ListingOfAnAxisStopsAfterThreeEqualValuesButTheWholeTableIsStored) {
    CompensFile file(251);
    // Component 0 rises by 0.001 up to point 99 and stays at 0.1 from point 100. Points 100, 101
    // and 102 are the first three equal ones, so the listing ends there, while the 3.5 at point
    // 200 is stored but not listed.
    for (int i = 0; i < 251; ++i) file.At(0, 0, i) = i < 100 ? 0.001 * i : 0.1;
    file.At(0, 4, 200) = 3.5;
    Write("compens.dat", file.Values());

    LogCapture log(Folder());
    ASSERT_EQ(Read(), kCompensRead);
    const std::string text = log.Text();

    // Rows of axis 0: points 0 to 102; axes 1 and 2 (all zero) list 3 rows.
    const std::string axis0 = text.substr(0, text.find("No. 1 Axis"));
    // Rows are counted by their start: a line break, three blanks and "0.". This works because
    // component 0 stays below 1 and no header line begins that way.
    EXPECT_EQ(Count(axis0, "\n   0."), 103u);
    EXPECT_EQ(Count(text, "   0.1000   0.0000"), 3u);
    EXPECT_EQ(CurrentCompensTables()->newTables[0][4][200], 3.5);
    EXPECT_EQ(CurrentCompensTables()->newTables[0][0][250], 0.1);
}

TEST_F(CompensTablesRead, OldLayoutListingHasNoParametersOriginOrSeparator) {
    Write("compens.dat", CompensFile(51).Values());
    LogCapture log(Folder());
    ASSERT_EQ(Read(), kCompensRead);
    const std::string text = log.Text();
    // rfind with position 0 can match only at the very start, so this checks how the log begins.
    // Unlike the new layout, the title here ends with its own line break.
    EXPECT_EQ(text.rfind("  COMPENS.DAT  \nNo. 0 Axis \n squareness:", 0), 0u);
    EXPECT_EQ(Count(text, "Parameters"), 0u);
    EXPECT_EQ(Count(text, "origin"), 0u);
    EXPECT_EQ(Count(text, "====="), 0u);
    EXPECT_EQ(Count(text, "No. 2 Axis \n"), 1u);
}

TEST_F(CompensTablesRead, NewLayoutWithoutSyncFileWritesNoSyncLines) {
    Write("compens.dat", CompensFile(251).Values());
    LogCapture log(Folder());
    EXPECT_EQ(Read(), kCompensRead);
    EXPECT_EQ(Count(log.Text(), "Sync"), 0u);
    EXPECT_EQ(CurrentCompensTables()->syncValid, 0);
}

TEST_F(CompensTablesRead, SyncFileOneByteShortIsReportedCorruptedAndTablesStillLoad) {
    Write("compens.dat", Distinct(251).Values());
    // The last argument drops one byte from the 12064 of a complete file, which is 1506 values and
    // two distances of 8 bytes each.
    ASSERT_EQ(Write("SyncValue.dat", SyncFile().Values(), 1), 12063u);
    LogCapture log(Folder());
    EXPECT_EQ(Read(), kCompensRead);
    const std::string text = log.Text();
    EXPECT_EQ(Count(text, "SyncValue.dat exists but was corrupted!\n"), 1u);
    EXPECT_EQ(Count(text, "SyncValue.dat OK"), 0u);
    EXPECT_EQ(Count(text, "SyncValue at"), 0u);
    const auto t = CurrentCompensTables();
    EXPECT_EQ(t->syncValid, 0);
    EXPECT_EQ(t->newTables[2][5][250], 252.0);
}

TEST_F(CompensTablesRead, SyncFileStoresTheFirst251ValuesAndBothDistances) {
    SyncFile sync;
    // 1506 is 6 * 251, but only the first 251 values are kept. With 0.5 per step the last one kept
    // is 0.5 * 250 = 125.
    for (int i = 0; i < 1506; ++i) sync.values[static_cast<std::size_t>(i)] = 0.5 * i;
    sync.s2x = 1234.5;
    sync.x2c = 678.25;
    ASSERT_EQ(Write("SyncValue.dat", sync.Values()), 12064u);
    Write("compens.dat", CompensFile(251).Values());

    LogCapture log(Folder());
    ASSERT_EQ(Read(), kCompensRead);
    const std::string text = log.Text();
    const auto t = CurrentCompensTables();
    EXPECT_EQ(t->syncValid, 1);
    EXPECT_EQ(t->syncValues[0], 0.0);
    EXPECT_EQ(t->syncValues[250], 125.0);
    EXPECT_EQ(t->SyncS2X, 1234.5);
    EXPECT_EQ(t->SyncX2C, 678.25);
    EXPECT_EQ(Count(text, "SyncValue at Data No. "), 251u);
    EXPECT_EQ(Count(text, "SyncValue at Data No. 250: 125.000000\n"), 1u);
    // The order matters as well: values, both distances and the OK line all come before the first
    // axis title, so the sync file is dealt with before any axis is listed.
    const std::string expected =
        "SyncValue at Data No. 250: 125.000000\n"
        "SyncS2X:1234.500000 mm\n"
        "SyncX2C:678.250000 mm\n"
        "SyncValue.dat OK\n"
        "No. 0 Axis \n";
    EXPECT_NE(text.find(expected), std::string::npos) << text.substr(0, 400);
}

TEST_F(CompensTablesRead, OldLayoutAfterNewBecomesCurrentAndKeepsSyncValuesAndNewTables) {
    SyncFile sync;
    sync.values[3] = 0.75;
    Write("SyncValue.dat", sync.Values());
    Write("compens.dat", Distinct(251).Values());
    ASSERT_EQ(Read(), kCompensRead);
    sync.values[3] = 9.0;  // an old-layout read must not look at it
    Write("SyncValue.dat", sync.Values());

    CompensFile old = Distinct(51);
    old.axis[0].start = -42.0;
    Write("old.dat", old.Values());
    ASSERT_EQ(Read("old.dat"), kCompensRead);

    const auto t = CurrentCompensTables();
    EXPECT_FALSE(t->newLayout);
    EXPECT_EQ(t->axis[0].start, -42.0);
    EXPECT_EQ(t->oldTables[1][2][50], 122.0);
    // The new set starts from the previous one, so the large tables and the sync data survive an
    // old-layout read. Code that uses the set has to go by newLayout and not by which tables are
    // filled.
    EXPECT_EQ(t->newTables[1][2][250], 122.0);
    EXPECT_EQ(t->syncValid, 1);
    EXPECT_EQ(t->syncValues[3], 0.75);
}

TEST_F(CompensTablesRead, FileWithTwoWholeNewRecordsStoresXAndYAndStopsAtZ) {
    CompensFile file = Distinct(251);
    const std::vector<double> values = file.Values();
    // 1514 doubles is one new-layout record, so the file ends exactly after Y, at 24224 bytes.
    const std::vector<double> two(values.begin(), values.begin() + 2 * 1514);
    ASSERT_EQ(Write("compens.dat", two), 24224u);

    LogCapture log(Folder());
    // A missing third record is reported as equal limits and not as too short; the latter is for
    // files without even one old-layout record.
    EXPECT_EQ(Read(), kCompensEqualLimits);
    const auto t = CurrentCompensTables();
    EXPECT_TRUE(t->newLayout);
    EXPECT_EQ(t->newTables[1][5][250], 152.0);
    EXPECT_EQ(t->axis[2].start, 0.0);
    const std::string text = log.Text();
    EXPECT_EQ(text.substr(text.size() - 12), "No. 2 Axis \n");
}

// A reader that takes the current set while reads replace it sees every set
// whole: all entries of one file, never a mix of two.
TEST_F(CompensTablesRead, ReaderNeverSeesAHalfReplacedSet) {
    for (int n = 1; n <= 2; ++n) {
        CompensFile file(251);
        for (int a = 0; a < 3; ++a) {
            file.axis[a].start = -10.0 * n;
            // File n holds n in all its table entries and -10 * n as each start, so a set mixed
            // from both files shows up within the tables or between table and header.
            for (double& v : file.axis[a].table) v = n;
        }
        Write("set" + std::to_string(n) + ".dat", file.Values());
    }

    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::atomic<int> seen{0};
    std::thread reader([&] {
        while (!stop.load(std::memory_order_acquire)) {
            // The handle keeps this set usable for the whole scan, even when the main thread
            // replaces the current one meanwhile.
            const auto t = CurrentCompensTables();
            const double first = t->newTables[0][0][0];
            // An empty set, seen before the first read, also passes: its entries and start are all
            // 0, and -10 * 0 equals 0.
            bool same = t->axis[2].start == -10.0 * first;
            for (const auto& axis : t->newTables) {
                for (const auto& component : axis) {
                    for (double v : component) same = same && v == first;
                }
            }
            if (!same) mixed.fetch_add(1);
            seen.fetch_add(1);
        }
    });
    // The reads must overlap the reader's work, so they start once it reads.
    while (seen.load() == 0) std::this_thread::yield();
    // The two files alternate, so each read after the first swaps in different values. EXPECT is
    // needed here and not ASSERT, which would return from the test with the thread still joinable,
    // and destroying such a std::thread ends the program.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(Read(i % 2 == 0 ? "set1.dat" : "set2.dat"), 1);
    stop.store(true, std::memory_order_release);
    // The reader uses the atomics by reference, so it has to finish before they go out of scope,
    // and its counts are final only after the join.
    reader.join();
    EXPECT_GT(seen.load(), 0);
    EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
