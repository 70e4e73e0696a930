// The points kovra-comp reads on standard input, one a line, and the
// numbers of its options: every number read must be written so that it
// reads back as the same double, and a point is never given a number that
// is not finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/kovra-comp/point_input.h"

namespace {

// A finite number comes back as the same double; any other is refused as a
// point.
void ExpectRoundTrip(double value) {
    InputPoint point;
    const std::string text = FormatRoundTrip(value);
    const LineKind kind = ParsePointLine(text + " 0 0", point);
    if (!std::isfinite(value)) {
        KOVRA_FUZZ_CHECK(kind == LineKind::kNotFinite);
        return;
    }
    KOVRA_FUZZ_CHECK(kind == LineKind::kPoint);
    KOVRA_FUZZ_CHECK(kovra_fuzz::SameValue(point.x, value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in{std::string(kovra_fuzz::Bytes(data, size))};
    for (std::string line; std::getline(in, line);) {
        InputPoint point;
        if (ParsePointLine(line, point) == LineKind::kPoint) {
            for (double value : {point.x, point.y, point.z}) {
                KOVRA_FUZZ_CHECK(std::isfinite(value));
                ExpectRoundTrip(value);
            }
            if (point.hasSecond) ExpectRoundTrip(point.second);
        }
        // The options' lists: "x,y,z" and the like.
        std::vector<double> numbers;
        if (ParseNumbers(line, ',', numbers)) {
            for (double value : numbers) ExpectRoundTrip(value);
        }
    }
    return 0;
}
