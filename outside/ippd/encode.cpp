#include "outside/ippd/encode.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "outside/ippd/errors.h"

namespace ippd {
namespace {

constexpr int kDecimals = 5;
// The most mantissa digits the grammar allows.
constexpr int kMaxDigits = 16;

std::string TagLine(std::string_view tag, char mark) {
    std::string line;
    line.reserve(tag.size() + 2);
    line.append(tag);
    line.push_back(' ');
    line.push_back(mark);
    return line;
}

}  // namespace

void AppendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) value = 0.0;
    char buffer[64];
    // The engine refuses input that would lead beyond 1e11, where five
    // decimals no longer fit the grammar's 16 digits. Should a value get
    // there all the same, it loses decimals rather than leave the grammar,
    // and from 1e16 on it takes an exponent.
    const double magnitude = std::fabs(value);
    int decimals = kDecimals;
    for (double limit = 1e11; decimals > 0 && magnitude >= limit; limit *= 10.0) --decimals;
    const auto result = magnitude >= 1e16
                            ? std::to_chars(buffer, buffer + sizeof buffer, value,
                                            std::chars_format::scientific, kMaxDigits - 1)
                            : std::to_chars(buffer, buffer + sizeof buffer, value,
                                            std::chars_format::fixed, decimals);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // Whatever rounds to zero is written unsigned.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string_view::npos) {
        text.remove_prefix(1);
    }
    out.append(text);
}

std::string FormatNumber(double value) {
    std::string out;
    AppendNumber(out, value);
    return out;
}

std::string AckLine(std::string_view tag) {
    return TagLine(tag, '&');
}

std::string CompleteLine(std::string_view tag) {
    return TagLine(tag, '%');
}

std::string DataLine(std::string_view tag, std::string_view data) {
    std::string line = TagLine(tag, '#');
    line.push_back(' ');
    line.append(data);
    return line;
}

std::string ErrorLine(std::string_view tag, int code, std::string_view f3) {
    const ErrorInfo* info = FindError(code);
    // A code absent from the table still yields a complete line, with severity 3 and a general
    // text.
    const int severity = info != nullptr ? info->severity : 3;
    const char* text = info != nullptr ? info->text : "Error processing method";
    std::string line = TagLine(tag, '!');
    char head[32];
    // The code is padded to four digits, so 7 is written as 0007.
    std::snprintf(head, sizeof head, " Error(%d, %04d, \"", severity, code);
    line.append(head);
    for (char c : f3) line.push_back(c == '"' ? '#' : c);
    line.append("\", \"");
    line.append(text);
    line.append("\")");
    return line;
}

// Values 1 and 2.5 under the name X give X(1.00000, 2.50000); a count of 0 gives X().
std::string NumberItem(std::string_view name, const double* values, int count) {
    std::string item(name);
    item.push_back('(');
    for (int i = 0; i < count; ++i) {
        if (i > 0) item.append(", ");
        AppendNumber(item, values[i]);
    }
    item.push_back(')');
    return item;
}

std::string StringItem(std::string_view name, std::string_view text) {
    std::string item(name);
    item.append("(\"");
    item.append(text);
    item.append("\")");
    return item;
}

}  // namespace ippd
