// Each method's CompensateFromCMM, as the arm reader calls it with the log
// closed, against the same arithmetic written out plainly from its formulas
// (tests/volcomp/plain_corrections.h), which shares no code with the method:
// the whole cost of the method over the arithmetic it has to do. Before the
// timing, both are checked to give the same points bit for bit.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/support/ratio_bench.h"
#include "bench/volcomp/ept_tables.h"
#include "kovra/host/host.h"
#include "kovra/volcomp/ept/compens_tables.h"
#include "kovra/volcomp/ept/ept_volcomp.h"
#include "kovra/volcomp/qnw/qnw_volcomp.h"
#include "tests/support/temp_folder.h"
#include "tests/volcomp/plain_corrections.h"

namespace {

namespace fs = std::filesystem;

// Points along a skew line through the tables, x from -halfSpan to halfSpan
// (millimetres) in steps that never repeat a table position exactly.
class Line {
public:
    explicit Line(double halfSpan) : halfSpan_(halfSpan), x_(-halfSpan) {}
    CPoint3 Next() {
        const CPoint3 point(x_, 0.37 * x_, -0.61 * x_);
        x_ = x_ > halfSpan_ ? -halfSpan_ : x_ + 0.713;
        return point;
    }

private:
    double halfSpan_;
    double x_;
};

const CPoint3 kProbe(0.0, 0.0, 150.0);
constexpr double kQnwSpan = 550.0;
constexpr double kEptSpan = 400.0;

// Whether two corrections give the same bits over a run of the line.
template <typename First, typename Second>
bool SameAlongLine(double halfSpan, First first, Second second) {
    Line line(halfSpan);
    for (int i = 0; i < 5000; ++i) {
        CPoint3 a = line.Next();
        CPoint3 b = a;
        first(a);
        second(b);
        if (std::memcmp(&a.x, &b.x, 3 * sizeof(double)) != 0) return false;
    }
    return true;
}

template <typename Correct>
double PointsPerSecond(double seconds, double halfSpan, Correct correct) {
    return ratio_bench::ItemsPerSecond(1, seconds, [&](int, const std::atomic<bool>& stop) {
        Line line(halfSpan);
        std::uint64_t points = 0;
        double sink = 0.0;
        while (!stop.load(std::memory_order_relaxed)) {
            CPoint3 point = line.Next();
            correct(point);
            sink += point.x;
            ++points;
        }
        // Keeps the corrections from being optimised away.
        if (sink == 1.0) std::fputc(' ', stderr);
        return points;
    });
}

// A model type 3 grid map with the extended header: every table looked up.
void WriteMap(const fs::path& path) {
    std::vector<double> values = {135.0, 50.0, 0.0, -600.0, -600.0, -600.0, 0.0, 25.0,
                                  25.0,  25.0, 1.0, 1.0,    0.0,    0.0,    0.0};
    for (int t = 0; t < 23 + 6; ++t) {
        for (int i = 0; i < 50; ++i) values.push_back(1e-6 * std::sin(0.1 * i + t));
    }
    compmap_test::WriteBinary(path, values);
}

}  // namespace

int main(int argc, char** argv) {
    const ratio_bench::Options options = ratio_bench::ParseOptions(
        argc, argv,
        "Each method's CompensateFromCMM (log closed) against the same arithmetic\n"
        "called directly in a plain loop: QNW (method 14) and EPT ARM 1 (method 13).");
    const kovra_test::TempFolder folder("compensate-bench");
    fs::current_path(folder.Path());
    WriteMap(folder.File("comp.dat"));
    ept_bench::WriteCompens(folder.File("compens.dat"), 1);
    ept_bench::WriteSync(folder.File("SyncValue.dat"));
    const std::wstring mapName = folder.File("comp.dat").wstring();

    QnwVolcomp qnw;
    const CPoint3 qnwOffset(0.5, -1.0, 2.0);
    qnw.SetParameters(nullptr, nullptr, 0, 0, 0, 0, qnwOffset);
    EptVolcomp ept;
    const CPoint3 eptOffset(1.0, 2.0, 3.0);
    ept.SetParameters(nullptr, nullptr, 0, 0, 0, 0, eptOffset);
    if (qnw.LoadCompensation(mapName.c_str(), 0) != 1 ||
        ept.LoadCompensation(L"compens.dat", 0) != kCompensRead) {
        std::fprintf(stderr, "%s: the compensation data did not load\n", argv[0]);
        return 1;
    }
    // The map and the tables the anchors read: the data the methods loaded.
    const CompMap& map = *qnw.Map();
    const CompensTables& tables = ept.Tables();
    // The anchors' model types, constant, as plain arithmetic for one model
    // would be written.
    constexpr int kQnwModel = 3;
    constexpr int kEptArm = 1;
    if (map.modelType != kQnwModel) {
        std::fprintf(stderr, "%s: the map is not of model type 3\n", argv[0]);
        return 1;
    }

    auto qnwPlain = [&](CPoint3& p) {
        p = plain::QnwCorrection(map, kQnwModel, true, p, kProbe, qnwOffset);
    };
    auto eptPlain = [&](CPoint3& p) {
        p = plain::EptCorrection(tables, kEptArm, true, p, kProbe, eptOffset);
    };
    auto qnwMethod = [&](CPoint3& p) { qnw.CompensateFromCMM(kProbe, &p, &p); };
    auto eptMethod = [&](CPoint3& p) { ept.CompensateFromCMM(kProbe, &p, &p); };
    if (!SameAlongLine(kQnwSpan, qnwMethod, qnwPlain) ||
        !SameAlongLine(kEptSpan, eptMethod, eptPlain)) {
        std::fprintf(stderr, "%s: a method and its plain arithmetic differ\n", argv[0]);
        return 1;
    }

    const double s = options.seconds;
    const std::vector<ratio_bench::Case> cases = {
        {"QNW CompensateFromCMM", "points",
         [&] { return PointsPerSecond(s, kQnwSpan, qnwMethod); }},
        {"QNW model 3 written plainly", "points",
         [&] { return PointsPerSecond(s, kQnwSpan, qnwPlain); }},
        {"EPT ARM 1 CompensateFromCMM", "points",
         [&] { return PointsPerSecond(s, kEptSpan, eptMethod); }},
        {"EPT ARM 1 written plainly", "points",
         [&] { return PointsPerSecond(s, kEptSpan, eptPlain); }},
    };
    // Time per point of the method over the plain arithmetic's.
    const std::vector<ratio_bench::Ratio> ratios = {
        {"QNW: method / plain (time per point)", 1, 0, 1.15, false},
        {"EPT ARM 1: method / plain (time per point)", 3, 2, 1.15, false},
    };
    ratio_bench::Run(cases, ratios, options);
    fs::current_path(fs::temp_directory_path());
    return 0;
}
