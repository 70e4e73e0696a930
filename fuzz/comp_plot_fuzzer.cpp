// kovra-comp --plot: the picture of a correction over a plane, for a grid
// map loaded from the input (method 14) or no compensation (method 0), over
// a range, a plane, a place along the third axis and a probe from the input.
// Every plot ends (libFuzzer's time limit catches one that does not); it is
// painted with a finite largest correction and no more arrows than grid
// points, or refused with a reason and nothing written.
//
// Input: 8-byte doubles low, high, at, probe x, y, z; a byte each for the
// plane, the grid (2 to 12 points) and the flags (1: the range is given,
// 2: the place is given, 4: method 0); then comp.dat.

#include <QGuiApplication>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kovra/volcomp/volcomp.h"
#include "outside/qmxhost/journal.h"
#include "tools/kovra-comp/correction_plot.h"
#include "tools/kovra-comp/host_session.h"

namespace {

constexpr std::size_t kHead = 6 * 8 + 3;
constexpr int kLargestGrid = 12;

HostSession* gHost = nullptr;

double DoubleAt(const std::uint8_t* data, std::size_t index) {
    double value = 0.0;
    std::memcpy(&value, data + index * 8, sizeof value);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication application(*argc, *argv);
    gHost = new HostSession(0, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The fixed names are opened in the folder the driver runs in.
    const kovra_fuzz::InFolder inFolder;
    if (size < kHead) return 0;
    const std::uint8_t flags = data[kHead - 1];
    const int number = (flags & 4) != 0 ? 0 : 14;
    kovra_fuzz::WriteFile("comp.dat", kovra_fuzz::Bytes(data + kHead, size - kHead));
    Volcomp* method = InitializeVolcomp(number, gHost->Machine(), gHost->PartProgram(), 0, 0, 0, 1,
                                        CPoint3(), L"", 0);
    if (method == nullptr) {
        qmxhost::ClearHostJournal();
        return 0;
    }

    PlotRequest request;
    request.path = (kovra_fuzz::Folder() / "plot.png").string();
    request.plane = data[6 * 8] % 3;
    request.grid = kMinGrid + data[6 * 8 + 1] % (kLargestGrid - kMinGrid + 1);
    request.low = DoubleAt(data, 0);
    request.high = DoubleAt(data, 1);
    // As the options are read: a finite range that is not empty, a finite
    // place.
    request.haveRange = (flags & 1) != 0 && std::isfinite(request.low) &&
                        std::isfinite(request.high) && request.high > request.low;
    request.at = DoubleAt(data, 2);
    request.haveAt = (flags & 2) != 0 && std::isfinite(request.at);
    CPoint3 probe(DoubleAt(data, 3), DoubleAt(data, 4), DoubleAt(data, 5));
    if (!std::isfinite(probe.x) || !std::isfinite(probe.y) || !std::isfinite(probe.z)) {
        probe = CPoint3();
    }
    request.title = "fuzz";
    std::error_code ignored;
    std::filesystem::remove(request.path, ignored);

    const PlotResult plot = PlotCorrection(*method, number, CPoint3(), probe, request);
    if (plot.ok) {
        KOVRA_FUZZ_CHECK(std::filesystem::exists(request.path));
        KOVRA_FUZZ_CHECK(std::isfinite(plot.largest));
        KOVRA_FUZZ_CHECK(plot.arrows >= 0 && plot.arrows <= request.grid * request.grid);
        KOVRA_FUZZ_CHECK(plot.area.width() > 0 && plot.area.height() > 0);
    } else {
        KOVRA_FUZZ_CHECK(!plot.error.empty());
        KOVRA_FUZZ_CHECK(!std::filesystem::exists(request.path));
    }
    CloseVolcomp(method);
    qmxhost::ClearHostJournal();
    return 0;
}
