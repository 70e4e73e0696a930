// Each method's CompensateFromCMM, as the arm reader calls it with the log
// closed, against the same arithmetic called directly in a plain loop: the
// cost of the method's own layer (the virtual call, its trace lines, the
// offset and copies).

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
#include "kovra/volcomp/ept/ept_eval.h"
#include "kovra/volcomp/ept/ept_volcomp.h"
#include "kovra/volcomp/qnw/comp_map.h"
#include "kovra/volcomp/qnw/qnw_volcomp.h"
#include "tests/support/temp_folder.h"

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
    qnw.SetParameters(nullptr, nullptr, 0, 0, 0, 0, CPoint3());
    CompMap map;
    EptVolcomp ept;
    const CPoint3 eptOffset(1.0, 2.0, 3.0);
    ept.SetParameters(nullptr, nullptr, 0, 0, 0, 0, eptOffset);
    if (qnw.LoadCompensation(mapName.c_str(), 0) != 1 || map.ReadCompMap(mapName.c_str()) != 1 ||
        ept.LoadCompensation(L"compens.dat", 0) != kCompensRead) {
        std::fprintf(stderr, "%s: the compensation data did not load\n", argv[0]);
        return 1;
    }
    const std::shared_ptr<const CompensTables> tables = CurrentCompensTables();

    const double s = options.seconds;
    constexpr double kQnwSpan = 550.0;
    constexpr double kEptSpan = 400.0;
    const std::vector<ratio_bench::Case> cases = {
        {"QNW CompensateFromCMM", "points",
         [&] {
             return PointsPerSecond(s, kQnwSpan,
                                    [&](CPoint3& p) { qnw.CompensateFromCMM(kProbe, &p, &p); });
         }},
        {"QNW arithmetic in a plain loop", "points",
         [&] {
             return PointsPerSecond(s, kQnwSpan, [&](CPoint3& p) {
                 p = map.CompensatePoint(CompMap::kFromMachine, p, kProbe);
             });
         }},
        {"EPT ARM 1 CompensateFromCMM", "points",
         [&] {
             return PointsPerSecond(s, kEptSpan,
                                    [&](CPoint3& p) { ept.CompensateFromCMM(kProbe, &p, &p); });
         }},
        {"EPT ARM 1 arithmetic in a plain loop", "points",
         [&] {
             return PointsPerSecond(s, kEptSpan, [&](CPoint3& p) {
                 double values[4] = {p.x - eptOffset.x, p.y - eptOffset.y, p.z - eptOffset.z,
                                     p.x - eptOffset.x};
                 EvaluateVolComp(*tables, kProbe, values, true);
                 p = CPoint3(values[0], values[1], values[2]);
             });
         }},
    };
    // Time per point of the method over the plain loop's.
    const std::vector<ratio_bench::Ratio> ratios = {
        {"QNW: method / plain loop (time per point)", 1, 0, 1.3, false},
        {"EPT ARM 1: method / plain loop (time per point)", 3, 2, 1.3, false},
    };
    ratio_bench::Run(cases, ratios, options);
    fs::current_path(fs::temp_directory_path());
    return 0;
}
