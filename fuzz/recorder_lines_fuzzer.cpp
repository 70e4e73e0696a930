// The recording arm library's round trip: every line it writes to a session
// (the header, ArmOpen, the probe records, the samples, ArmClose) is read by
// the session reader, and every sample comes back as the arm library handed
// it out: the status word, the six point values and seven angles to the bit
// (a NaN as a NaN), the arm number, and the time to the millisecond's
// thousandth. The times are the recorder's clock: never negative, never
// going back.
//
// Input: the first line is the arm library's name; after it, records of an
// 8-byte time, a 4-byte status word, thirteen 8-byte doubles and a byte of
// arm number, as many as there are.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "outside/cms-recorder/recorded_lines.h"
#include "outside/cms/session_file.h"

namespace {

constexpr std::size_t kRecordBytes = 8 + 4 + 13 * 8 + 1;

struct Handed {
    double timeMs = 0.0;
    int status = 0;
    double six[6] = {};
    double seven[7] = {};
    int arm = 0;
};

template <class T>
T Take(const char*& p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    p += sizeof value;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [library, rest] = kovra_fuzz::SplitFirstLine(kovra_fuzz::Bytes(data, size));
    std::vector<Handed> handed;
    const char* p = rest.data();
    for (std::size_t left = rest.size(); left >= kRecordBytes; left -= kRecordBytes) {
        Handed h;
        h.timeMs = Take<double>(p);
        h.status = Take<std::int32_t>(p);
        for (double& v : h.six) v = Take<double>(p);
        for (double& v : h.seven) v = Take<double>(p);
        h.arm = static_cast<unsigned char>(Take<char>(p));
        // A steady clock's milliseconds since the first ArmOpen.
        if (!std::isfinite(h.timeMs)) h.timeMs = 0.0;
        h.timeMs = std::abs(h.timeMs);
        handed.push_back(h);
    }
    std::sort(handed.begin(), handed.end(),
              [](const Handed& a, const Handed& b) { return a.timeMs < b.timeMs; });

    ProbeInfo probes[kProbeCount] = {};
    if (!handed.empty()) {
        for (int i = 0; i < kProbeCount; ++i) {
            probes[i].Renishaw = static_cast<unsigned char>(handed[0].status >> i);
            probes[i].Length = handed[0].six[i];
            probes[i].Radius = handed[0].seven[i];
        }
    }
    std::string session = cms_recorder::SessionHeader(std::string(library), "2027-01-01 12:00:00") +
                          cms_recorder::OpenLine(1, 0.0) + cms_recorder::ProbesLine(probes);
    for (const Handed& h : handed) {
        session += cms_recorder::SampleLine(h.timeMs, h.status, h.six, h.seven, h.arm);
    }
    session += cms_recorder::CloseLine(handed.empty() ? 0.0 : handed.back().timeMs);

    std::istringstream in(session);
    const cms::SessionParse parsed = cms::ParseSession(in, "recorded");
    if (handed.empty()) {
        // Nothing but comments: a session without samples, and no line the
        // reader refuses.
        KOVRA_FUZZ_CHECK(!parsed.ok && parsed.error.find("holds no samples") != std::string::npos);
        return 0;
    }
    KOVRA_FUZZ_CHECK(parsed.ok);
    KOVRA_FUZZ_CHECK(parsed.samples.size() == handed.size());
    for (std::size_t k = 0; k < handed.size(); ++k) {
        const Handed& h = handed[k];
        const cms::Sample& s = parsed.samples[k];
        KOVRA_FUZZ_CHECK(s.status == h.status);
        KOVRA_FUZZ_CHECK(s.arm == h.arm);
        for (int i = 0; i < 6; ++i) KOVRA_FUZZ_CHECK(kovra_fuzz::SameValue(s.point[i], h.six[i]));
        for (int i = 0; i < 7; ++i) {
            KOVRA_FUZZ_CHECK(kovra_fuzz::SameValue(s.angles[i], h.seven[i]));
        }
        // Three decimals: within half a thousandth, or exact where the
        // doubles are coarser than that.
        KOVRA_FUZZ_CHECK(std::abs(s.timeMs - h.timeMs) <=
                         0.0005 + 4 * std::numeric_limits<double>::epsilon() * h.timeMs);
    }
    return 0;
}
