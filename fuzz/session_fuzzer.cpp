// Recorded arm sessions: read as the virtual arm reads them, written back
// as kovra-make-session writes them and read again, then replayed through
// the virtual arm, at once and at the recorded pace.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kovra/host/cms.h"
#include "outside/cms/cms_control.h"
#include "outside/cms/session_file.h"

namespace {

// A sample due this far after the start is surely not due yet when it is
// read; nearer ones are left alone, so the run never waits on the clock.
constexpr double kSurelyLaterMs = 1e7;

cms::SessionParse Parse(const std::string& text) {
    std::istringstream in(text);
    return cms::ParseSession(in, "fuzz.session");
}

std::string Written(const std::vector<cms::Sample>& samples) {
    std::string text;
    for (const cms::Sample& sample : samples) text += cms::FormatSample(sample) + "\n";
    return text;
}

// What ArmRead hands out for a sample, or for none (status 0 and zeros).
void ExpectRead(int status, const double (&six)[6], const double (&seven)[7],
                const cms::Sample& sample) {
    KOVRA_FUZZ_CHECK(status == sample.status);
    for (std::size_t i = 0; i < 6; ++i)
        KOVRA_FUZZ_CHECK(kovra_fuzz::SameValue(six[i], sample.point[i]));
    for (std::size_t i = 0; i < 7; ++i) {
        KOVRA_FUZZ_CHECK(kovra_fuzz::SameValue(seven[i], sample.angles[i]));
    }
}

std::vector<cms::Sample> ForFirstArm(const std::vector<cms::Sample>& samples) {
    std::vector<cms::Sample> mine;
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(mine),
                 [](const cms::Sample& s) { return s.arm == 0 || s.arm == 1; });
    return mine;
}

void ReplayAtOnce(const std::string& path, const std::vector<cms::Sample>& mine) {
    cms_set_session(path.c_str(), 0.0, 0);
    KOVRA_FUZZ_CHECK(ArmOpen(nullptr) == 1);
    for (const cms::Sample& sample : mine) {
        double six[6];
        double seven[7];
        const int status = ArmRead(six, seven);
        ExpectRead(status, six, seven, sample);
    }
    ArmClose(nullptr);
}

// At speed 1: the samples of the first moment are read at once; a sample far
// later is waited for until a release ends the wait.
void ReplayAtPace(const std::string& path, const std::vector<cms::Sample>& mine,
                  double firstTimeMs) {
    cms_set_session(path.c_str(), 1.0, 0);
    if (ArmOpen(nullptr) != 1) return;  // a session the arm cannot pace
    for (const cms::Sample& sample : mine) {
        double six[6];
        double seven[7];
        const double dueMs = sample.timeMs - firstTimeMs;
        if (dueMs == 0.0) {
            const int status = ArmRead(six, seven);
            ExpectRead(status, six, seven, sample);
            continue;
        }
        if (dueMs >= kSurelyLaterMs) {
            std::atomic<bool> done{false};
            std::thread releaser([&done] {
                while (!done.load()) {
                    if (cms_wait_blocked_readers(1, 100) == 1) {
                        cms_release_readers();
                        return;
                    }
                }
            });
            const int status = ArmRead(six, seven);
            done.store(true);
            releaser.join();
            ExpectRead(status, six, seven, cms::Sample{});
        }
        break;
    }
    ArmClose(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cms_reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(kovra_fuzz::Bytes(data, size));
    const cms::SessionParse parsed = Parse(text);
    KOVRA_FUZZ_CHECK(parsed.ok == !parsed.samples.empty());
    KOVRA_FUZZ_CHECK(parsed.ok || !parsed.error.empty());
    if (!parsed.ok) return 0;
    for (std::size_t i = 1; i < parsed.samples.size(); ++i) {
        KOVRA_FUZZ_CHECK(parsed.samples[i - 1].timeMs <= parsed.samples[i].timeMs);
    }

    // What the writer makes of a session reads back, and settles after one
    // round (times and points are written rounded).
    const std::string once = Written(parsed.samples);
    const cms::SessionParse reread = Parse(once);
    KOVRA_FUZZ_CHECK(reread.ok);
    KOVRA_FUZZ_CHECK(reread.samples.size() == parsed.samples.size());
    const std::string twice = Written(reread.samples);
    const cms::SessionParse again = Parse(twice);
    KOVRA_FUZZ_CHECK(again.ok);
    KOVRA_FUZZ_CHECK(Written(again.samples) == twice);

    const std::string path = kovra_fuzz::WriteFile("fuzz.session", text);
    const std::vector<cms::Sample> mine = ForFirstArm(parsed.samples);
    ReplayAtOnce(path, mine);
    ReplayAtPace(path, mine, parsed.samples.front().timeMs);
    return 0;
}
