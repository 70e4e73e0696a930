/*
 * Turns text into points and numbers, and numbers back into text. Both readers cut their input
 * into tokens and pass them through ParseNumber, so they accept the same spellings of a number;
 * ParsePointLine splits at runs of white space, ParseNumbers at one given character.
 * FormatRoundTrip is the way back and shares no code with them.
 */
#include "tools/kovra-comp/point_input.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/numbers.h"

namespace {

bool IsSpace(char c) {
    // The cast keeps bytes above 127 from reaching std::isspace as negative values, for which its
    // behaviour is undefined.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A whole token as one number.
bool ParseNumber(const std::string& token, double& value) {
    return platform::ReadWholeDouble(token, value);
}

std::string Trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

bool ParseNumbers(const std::string& text, char separator, std::vector<double>& numbers) {
    numbers.clear();
    std::size_t start = 0;
    while (true) {
        // For the last part next is npos, and substr cuts the huge length next - start off at the
        // end of the text.
        const std::size_t next = text.find(separator, start);
        double value = 0.0;
        if (!ParseNumber(Trim(text.substr(start, next - start)), value)) return false;
        numbers.push_back(value);
        if (next == std::string::npos) return true;
        start = next + 1;
    }
}

LineKind ParsePointLine(const std::string& line, InputPoint& point) {
    const std::string text = Trim(line);
    if (text.empty() || text[0] == '#') return LineKind::kSkip;

    std::vector<double> numbers;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t end = position;
        while (end < text.size() && !IsSpace(text[end])) ++end;
        double value = 0.0;
        if (!ParseNumber(text.substr(position, end - position), value)) return LineKind::kBad;
        numbers.push_back(value);
        position = end;
        while (position < text.size() && IsSpace(text[position])) ++position;
    }
    if (numbers.size() != 3 && numbers.size() != 4) return LineKind::kBad;
    // Tested after the count, so "nan 1" is kBad while "nan 1 2" is kNotFinite.
    for (const double value : numbers) {
        if (!std::isfinite(value)) return LineKind::kNotFinite;
    }
    // The point is written only from here on; the other results leave the caller's values as they
    // were.
    point.x = numbers[0];
    point.y = numbers[1];
    point.z = numbers[2];
    point.hasSecond = numbers.size() == 4;
    point.second = point.hasSecond ? numbers[3] : point.x;
    return LineKind::kPoint;
}

std::string FormatRoundTrip(double value) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
    return std::string(text, result.ptr);
}
