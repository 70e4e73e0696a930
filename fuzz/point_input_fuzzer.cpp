// The points kovra-comp reads on standard input, one a line, and the
// numbers of its options: every number read must be written so that it
// reads back as the same double.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/kovra-comp/point_input.h"

namespace {

void ExpectRoundTrip(double value) {
    double again = 0.0;
    InputPoint point;
    const std::string text = FormatRoundTrip(value);
    KOVRA_FUZZ_CHECK(ParsePointLine(text + " 0 0", point) == LineKind::kPoint);
    again = point.x;
    KOVRA_FUZZ_CHECK(kovra_fuzz::SameValue(again, value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in{std::string(kovra_fuzz::Bytes(data, size))};
    for (std::string line; std::getline(in, line);) {
        InputPoint point;
        if (ParsePointLine(line, point) == LineKind::kPoint) {
            for (double value : {point.x, point.y, point.z}) ExpectRoundTrip(value);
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
