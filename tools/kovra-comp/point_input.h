#pragma once
// Reading and writing the points of kovra-comp. Numbers are read and written
// with a decimal point whatever the user's locale.

#include <string>
#include <vector>

struct InputPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool hasSecond = false;  // a fourth number: the second X drive position
    double second = 0.0;
};

enum class LineKind { kPoint, kSkip, kBad, kNotFinite };

// One input line: "x y z" or "x y z s", separated by white space. Blank
// lines and lines whose first character other than white space is "#" are
// kSkip; three or four numbers of which one is not finite (nan, inf, or too
// large for a double, as 1e400) are kNotFinite; anything else that is not
// three or four numbers is kBad.
LineKind ParsePointLine(const std::string& line, InputPoint& point);

// Numbers separated by one separator character (white space around them is
// allowed). False when any part is not a number.
bool ParseNumbers(const std::string& text, char separator, std::vector<double>& numbers);

// The text "%.17g" gives, whatever the locale: reads back as the same double.
std::string FormatRoundTrip(double value);
