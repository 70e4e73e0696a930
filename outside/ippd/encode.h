#pragma once
// Encoding of the server's lines (without their CR LF). Numbers are written
// in fixed notation with five decimals, never with an exponent or a locale's
// decimal comma, and never as -0.00000.

#include <string>
#include <string_view>

namespace ippd {

// Appends value as "%.5f" would in the C locale, with negative zero as
// 0.00000, for any value below 1e11 in magnitude (all the engine lets
// through). Beyond, it keeps to the grammar's 16 digits: fewer decimals,
// and an exponent from 1e16. A value that is not finite is written as
// 0.00000, the grammar having no form for it; the engine never sends one.
void AppendNumber(std::string& out, double value);
std::string FormatNumber(double value);

std::string AckLine(std::string_view tag);                          // "00001 &"
std::string CompleteLine(std::string_view tag);                     // "00001 %"
std::string DataLine(std::string_view tag, std::string_view data);  // "00001 # data"
// "tag ! Error(sev, cccc, "f3", "text")" with the table's severity and text.
// A '"' in f3 becomes '#', so the line stays grammatical.
std::string ErrorLine(std::string_view tag, int code, std::string_view f3);

// "name(v1, v2, ...)" of numbers, the common form of a data item.
std::string NumberItem(std::string_view name, const double* values, int count);
inline std::string NumberItem(std::string_view name, double value) {
    return NumberItem(name, &value, 1);
}
// name("text")
std::string StringItem(std::string_view name, std::string_view text);

}  // namespace ippd
