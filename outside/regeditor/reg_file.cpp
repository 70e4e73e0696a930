/*
 * Reads INI text into a map of sections and keys, writes such a map back, and does the file work
 * around both. On loading, LoadIniFile collects the bytes, ParseIniText has LineReader cut them
 * into lines, and the unescape helpers turn names and values into wide text. Saving runs the other
 * way: FormatIniText sorts and escapes everything into one string, and SaveIniFile puts it on
 * disk. Names pass through two layers of escaping, EscapeName inside and the file's own outside,
 * so that a "/" within a name is not taken for the one between section and key.
 */
#include "outside/regeditor/reg_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace regeditor {

namespace {

// The file is the QSettings IniFormat: names and values are escaped as
// QSettings escapes them, in UTF-16 units, so names are kept as UTF-16
// until they are read or written.

constexpr char16_t kReplacement = 0xFFFD;

// Takes char32_t so that UTF-16 units and wide characters arrive whole and cannot be cut down to
// something that looks like a digit. Callers holding a plain char go through unsigned char first.
// Anything that is no hex digit gives -1.
int HexValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return -1;
}

int OctalValue(char c) {
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// Masks the value to its low four bits, so callers can pass a shifted number without masking it
// themselves.
char HexDigit(unsigned value, bool upper) {
    return (upper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 0xF];
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The result is a view into the same characters, valid as long as they are; text of blanks alone
// becomes empty.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The second argument must already be in lower case, since just the first is folded, and that for
// A to Z alone.
bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// One Unicode character in UTF-16: a surrogate pair above the basic plane.
void AppendUtf16(char32_t c, std::u16string& out) {
    // U+1F600 less 0x10000 is 0xF600: its upper bits give 0xD800 + 0x3D = 0xD83D, its low ten bits
    // 0xDC00 + 0x200 = 0xDE00.
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

// UTF-8 to UTF-16; each byte that starts no valid sequence is one U+FFFD.
void AppendUtf8AsUtf16(std::string_view bytes, std::u16string& out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        // A length left at 0 marks a byte that cannot lead a sequence: a stray continuation byte,
        // 0xC0 and 0xC1, or anything above 0xF4. The least value is the smallest character that
        // needs that many bytes.
        int length = 0;
        char32_t c = 0;
        char32_t least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
            least = 0x10000;
        }
        // The length is checked against the end first, so the loop below cannot read past the
        // text.
        bool valid = length > 0 && i + length <= bytes.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Refuses characters written in more bytes than they need, surrogates, and values beyond
        // U+10FFFF. The bytes E2 82 AC pass: 0x02, then 0x82, then 0x20AC, which is not below
        // 0x800.
        valid = valid && c >= least && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        if (!valid) {
            out += kReplacement;
            // Steps over the lead byte alone, so the bytes after it are judged afresh: E2 82 41
            // gives two U+FFFD and then "A".
            ++i;
            continue;
        }
        AppendUtf16(c, out);
        i += length;
    }
}

// Does no checking of its own: c must be a Unicode character, which callers ensure through
// Character() or by passing ASCII. U+20AC becomes E2 82 AC.
void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A wide character that is no Unicode character (a surrogate, beyond
// U+10FFFF) is written as U+FFFD.
char32_t Character(wchar_t c) {
    const auto u = static_cast<char32_t>(c);
    return u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u;
}

// The reserve counts one unit for each character; text with characters above U+FFFF needs two for
// those, and the string grows by itself.
std::u16string ToUtf16(const std::wstring& text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t wide : text) AppendUtf16(Character(wide), out);
    return out;
}

// UTF-16 to wide text; a surrogate without its partner becomes U+FFFD.
std::wstring ToWide(const std::u16string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Undoes AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The partner
            // was looked at in the condition, so it is skipped here.
            out += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out += static_cast<wchar_t>(kReplacement);
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

// A section or key name as the file holds it: "\" is "/", %XX and %UXXXX
// are UTF-16 units.
std::u16string UnescapeFileName(std::string_view raw) {
    std::u16string decoded;
    AppendUtf8AsUtf16(raw, decoded);
    std::u16string out;
    out.reserve(decoded.size());
    std::size_t i = 0;
    while (i < decoded.size()) {
        const char16_t c = decoded[i];
        if (c == u'\\') {
            out += u'/';
            ++i;
            continue;
        }
        // A "%" at the very end has nothing after it to decode and stays as it is; the test also
        // keeps the look at the next unit in range.
        if (c != u'%' || i + 1 == decoded.size()) {
            out += c;
            ++i;
            continue;
        }
        std::size_t first = i + 1;
        std::size_t digits = 2;
        if (decoded[first] == u'U') {
            ++first;
            digits = 4;
        }
        unsigned value = 0;
        // Both forms need their full number of digits: "%E9" is U+00E9 and "%U20AC" is U+20AC. The
        // digit -1 spoils the value, but then ok is false and the value is not used.
        bool ok = first + digits <= decoded.size();
        for (std::size_t k = 0; ok && k < digits; ++k) {
            const int digit = HexValue(decoded[first + k]);
            ok = digit >= 0;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        if (!ok) {
            // A "%" without proper digits stands for itself, and reading goes on right after it,
            // so "%zz" comes out unchanged.
            out += u'%';
            ++i;
            continue;
        }
        out += static_cast<char16_t>(value);
        i = first + digits;
    }
    return out;
}

// Writes pure ASCII whatever the name holds: a space becomes "%20", U+00E9 "%E9", U+20AC "%U20AC".
// A character above U+FFFF goes out as its two surrogates, "%UD83D%UDE00", which UnescapeFileName
// returns as two units and ToWide joins again.
void AppendFileName(const std::u16string& name, std::string& out) {
    for (const char16_t c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' || c == u'.';
        if (c == u'/') {
            out += '\\';
        } else if (plain) {
            out += static_cast<char>(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += HexDigit(c >> 4, true);
            out += HexDigit(c, true);
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) out += HexDigit(c >> shift, true);
        }
    }
}

// A value as the file holds it: blanks around it dropped unless quoted,
// backslash escapes, and "," outside quotes separating the items of a list.
std::vector<std::u16string> UnescapeValue(std::string_view text) {
    // There is one item more than there are separating commas, so empty text gives a single empty
    // item and not an empty list.
    std::vector<std::u16string> items;
    std::u16string current;
    bool inQuotes = false;
    bool quoted = false;  // the current item had quotes: its blanks are kept
    bool chopAtEnd = true;
    std::size_t chopLimit = 0;  // escaped characters are never chopped
    std::size_t i = 0;
    // Besides skipping, it moves the chop limit to what has been gathered so far. At the start of
    // an item that is 0, which clears the limit left by the item before; after a closing quote it
    // protects the quoted part.
    auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        chopLimit = current.size();
    };
    // Removes blanks from the end down to the limit. In "x\t " (with the tab written as an escape)
    // the last space goes, but the tab stays because the limit was set behind it.
    auto chop = [&] {
        while (current.size() > chopLimit && (current.back() == u' ' || current.back() == u'\t')) {
            current.pop_back();
        }
    };
    skipBlanks();
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
            if (i >= text.size()) {
                // A lone backslash at the end of the text turns off the final chop, so blanks
                // before it are kept.
                chopAtEnd = false;
                break;
            }
            const char escaped = text[i++];
            static constexpr std::pair<char, char16_t> kEscapes[] = {
                {'a', u'\a'}, {'b', u'\b'},  {'f', u'\f'},  {'n', u'\n'},
                {'r', u'\r'}, {'t', u'\t'},  {'v', u'\v'},  {'"', u'"'},
                {'?', u'?'},  {'\'', u'\''}, {'\\', u'\\'},
            };
            const auto* simple = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                              [&](const auto& e) { return e.first == escaped; });
            if (simple != std::end(kEscapes)) {
                current += simple->second;
            } else if (escaped == 'x') {
                if (i >= text.size()) {
                    chopAtEnd = false;
                    break;
                }
                if (HexValue(static_cast<unsigned char>(text[i])) >= 0) {
                    // Takes as many hex digits as follow and keeps the low 16 bits: "\x41" is "A",
                    // while "\x12345" ends as 0x2345. With no fixed length, a digit meant as text
                    // must not follow directly; AppendValue sees to that when writing.
                    char16_t value = 0;
                    for (int digit = 0;
                         i < text.size() &&
                         (digit = HexValue(static_cast<unsigned char>(text[i]))) >= 0;
                         ++i) {
                        value = static_cast<char16_t>(value * 16 + digit);
                    }
                    current += value;
                }
            } else if (OctalValue(escaped) >= 0) {
                // Octal digits are also read for as long as they last: "\101" runs through 1, 8
                // and 65, which is "A".
                auto value = static_cast<char16_t>(OctalValue(escaped));
                for (; i < text.size() && OctalValue(text[i]) >= 0; ++i) {
                    value = static_cast<char16_t>(value * 8 + OctalValue(text[i]));
                }
                current += value;
            } else if (escaped == '\n' || escaped == '\r') {
                // A line continued on the next one.
                if (i < text.size() && (text[i] == '\n' || text[i] == '\r') && text[i] != escaped) {
                    ++i;
                }
            }  // any other escaped character is dropped
            chopLimit = current.size();
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) skipBlanks();
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!quoted) chop();
            items.push_back(std::move(current));
            current.clear();
            quoted = false;
            ++i;
            skipBlanks();
            continue;
        }
        // Starts one past i because the character there may be a comma inside quotes, which has to
        // be taken as text for the loop to move on. The run is decoded in one piece so that a
        // UTF-8 sequence is not split; the stop characters are ASCII and cannot occur inside one.
        std::size_t end = i + 1;
        while (end < text.size() && text[end] != '\\' && text[end] != '"' && text[end] != ',')
            ++end;
        AppendUtf8AsUtf16(text.substr(i, end - i), current);
        i = end;
    }
    if (chopAtEnd && !quoted) chop();
    items.push_back(std::move(current));
    return items;
}

// The value's text. A leading "@" is doubled in the file; every other value
// is the text as written, "@Variant(...)" and its kind included. A list
// written by hand ("a, b") reads as its items joined by ", ".
std::wstring ValueText(std::string_view raw) {
    std::wstring text;
    bool first = true;
    for (std::u16string& item : UnescapeValue(raw)) {
        // Works on each item by itself, so "@@a, @@b" reads as "@a, @b".
        if (item.size() >= 2 && item[0] == u'@' && item[1] == u'@') item.erase(0, 1);
        if (!first) text += L", ";
        text += ToWide(item);
        first = false;
    }
    return text;
}

// Appends to what is already in out, so the start is remembered: the test for quotes and the place
// of the opening quote concern this value and not the key before it.
void AppendValue(const std::wstring& value, std::string& out) {
    const std::size_t start = out.size();
    bool needsQuotes = false;
    bool escapeHexDigit = false;  // after \0 and \xHH a hex digit would join the escape
    auto append = [&](char32_t c) {
        if (c == ';' || c == ',' || c == '=') needsQuotes = true;
        // Leaves the flag set, so a whole run of hex digits is escaped: U+0001 followed by "ab"
        // becomes "\x1\x61\x62". Written plainly, "\x1ab" would read back as the one unit 0x1AB.
        // The first character that is no hex digit ends the run.
        if (escapeHexDigit && HexValue(c) >= 0) {
            out += "\\x";
            out += HexDigit(c >> 4, false);
            out += HexDigit(c, false);
            return;
        }
        escapeHexDigit = false;
        switch (c) {
            case 0:
                out += "\\0";
                escapeHexDigit = true;
                break;
            case '\a':
                out += "\\a";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\v':
                out += "\\v";
                break;
            case '"':
            case '\\':
                out += '\\';
                out += static_cast<char>(c);
                break;
            default:
                if (c <= 0x1F) {
                    out += "\\x";
                    if (c >= 0x10) out += HexDigit(c >> 4, false);
                    out += HexDigit(c, false);
                    escapeHexDigit = true;
                } else {
                    AppendUtf8(c, out);
                }
        }
    };
    // Doubles a leading "@", which ValueText takes back to one.
    if (!value.empty() && value.front() == L'@') append('@');
    for (const wchar_t c : value) append(Character(c));
    // Outside quotes a ";" would end the line, a "," would split the value into a list, and spaces
    // at either end would be dropped on reading. A tab needs no such check because it was written
    // as an escape. An empty value stays empty, without quotes.
    if (needsQuotes || (out.size() > start && (out[start] == ' ' || out.back() == ' '))) {
        out.insert(start, 1, '"');
        out += '"';
    }
}

// Lines as QSettings reads them: blanks before a line are skipped, ";"
// starts a comment (outside quotes, it also ends the line before it), a
// quoted part may span line ends, and a backslash keeps the next character
// from ending the line.
class LineReader {
public:
    // Keeps a view and hands out lines that are views into the same text, so the text must outlive
    // both the reader and the lines.
    explicit LineReader(std::string_view text) : text_(text) {}

    // The next line; equals is the place of its first "=" outside quotes, or
    // npos. False at the end of the text.
    bool Next(std::string_view& line, std::size_t& equals) {
        for (;;) {
            while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
            // Past this test and the next one the line starts with a character that is neither
            // blank nor ";", so a line returned is at least one character long.
            if (pos_ >= text_.size()) return false;
            if (text_[pos_] != ';') break;
            while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
        }
        const std::size_t start = pos_;
        std::size_t i = pos_;
        bool inQuotes = false;
        equals = std::string_view::npos;
        while (i < text_.size()) {
            const char c = text_[i];
            // The ending character is left unread: the next call skips a line end as a blank and a
            // ";" as a comment.
            if ((c == '\n' || c == '\r' || c == ';') && !inQuotes) break;
            ++i;
            if (c == '=' && !inQuotes && equals == std::string_view::npos) {
                // The place counts from the start of the line, and i is already one past the "=":
                // for "a=b=c" the result is 1, and the second "=" belongs to the value.
                equals = i - 1 - start;
            } else if (c == '"') {
                inQuotes = !inQuotes;
            } else if (c == '\\' && i < text_.size()) {
                // Passes over the escaped character unseen, so an escaped quote does not open or
                // close a quoted part. A two-character line end is passed over whole, as
                // UnescapeValue does for a continued line.
                const char escaped = text_[i++];
                if (i < text_.size() && ((escaped == '\n' && text_[i] == '\r') ||
                                         (escaped == '\r' && text_[i] == '\n'))) {
                    ++i;
                }
            }
        }
        pos_ = i;
        line = text_.substr(start, i - start);
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Goes through unsigned char so that a byte from 0x80 up becomes the unit of the same number and
// is not sign-extended.
std::u16string Latin1(std::string_view text) {
    std::u16string out;
    for (const char c : text) out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

// A write may take just part of the text, so it goes on from where the last one stopped; a call
// interrupted by a signal before writing anything is repeated.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Opening empties an existing file before the first byte is written, which is why SaveIniFile
// turns to this for a new file or when no temporary file can be made.
bool WriteInPlace(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, text);
    // The close comes first in the condition, so the descriptor is released after a failed write
    // too, and an error reported at closing counts as a failure.
    return close(fd) == 0 && written;
}

}  // namespace

// The "%" must be escaped along with the two separators: a name that really contains "%2F" becomes
// "%252F" and so does not come back as "/".
std::wstring EscapeName(const std::wstring& name) {
    std::wstring out;
    out.reserve(name.size());
    for (wchar_t c : name) {
        switch (c) {
            case L'%':
                out += L"%25";
                break;
            case L'/':
                out += L"%2F";
                break;
            case L'\\':
                out += L"%5C";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Decodes any "%" with two hex digits, in either case, and not just the three that EscapeName
// produces. A "%" without two digits after it is kept as text.
std::wstring UnescapeName(const std::wstring& name) {
    std::wstring out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == L'%' && i + 2 < name.size()) {
            const int high = HexValue(static_cast<char32_t>(name[i + 1]));
            const int low = HexValue(static_cast<char32_t>(name[i + 2]));
            if (high >= 0 && low >= 0) {
                out += static_cast<wchar_t>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

// Adds to the given sections. Bad lines make the result false but do not stop the reading, so the
// good lines are stored even then; LoadIniFile throws them away in that case.
bool ParseIniText(std::string_view text, Sections& sections) {
    // A UTF-8 byte order mark would otherwise become part of the first name.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    bool ok = true;
    std::u16string section;  // as the file names it; empty: outside any section
    LineReader reader(text);
    std::string_view line;
    std::size_t equals = 0;
    while (reader.Next(line, equals)) {
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            if (close == std::string_view::npos) {
                ok = false;
                // Without a closing bracket the rest of the line is taken as the name: "[abc" has
                // size 4, so the view below is the three characters "abc".
                close = line.size();
            }
            const std::string_view name = Trimmed(line.substr(1, close - 1));
            if (EqualsIgnoringCase(name, "general")) {
                section.clear();
            } else if (EqualsIgnoringCase(name, "%general")) {
                // This is how FormatIniText marks a real section called "general" in any case.
                // Just the "%" is dropped, so "[%General]" gives the section "General" in its own
                // spelling.
                section = Latin1(name.substr(1));
            } else {
                section = UnescapeFileName(name);
            }
            continue;
        }
        if (equals == std::string_view::npos) {
            ok = false;
            continue;
        }
        // A "/" left in a name (a group nested by hand) belongs to the
        // section; the name after the last one is the key, empty included.
        std::u16string full = UnescapeFileName(Trimmed(line.substr(0, equals)));
        // Joins section and name before splitting at the last "/": under [a], the line "b\c=1"
        // becomes "a/b/c", that is key "c" in section "a/b". UnescapeName runs after the split, so
        // a "/" it brings back does not divide anything.
        if (!section.empty()) full.insert(0, section + u'/');
        const std::size_t slash = full.rfind(u'/');
        const std::wstring sectionName = slash == std::u16string::npos
                                             ? std::wstring()
                                             : UnescapeName(ToWide(full.substr(0, slash)));
        const std::wstring key =
            UnescapeName(ToWide(slash == std::u16string::npos ? full : full.substr(slash + 1)));
        // The entry comes into being with its first key, so a header with no keys leaves no trace.
        // When a key appears twice, the later value replaces the earlier one.
        sections[sectionName][key] = ValueText(line.substr(equals + 1));
    }
    return ok;
}

// Sections without keys are left out, so a map with no keys at all gives empty text.
std::string FormatIniText(const Sections& sections) {
    // Sections and keys in the order QSettings writes them: by their names
    // in UTF-16, so keys outside any section come first, under [General].
    std::vector<std::pair<std::u16string, const Sections::value_type*>> order;
    // The list holds pointers into the caller's map, which is not changed while they are in use.
    // Sorting by UTF-16 units can differ from sorting the wide text: U+1F600 starts with 0xD83D
    // and so comes before U+FF01.
    for (const auto& entry : sections) {
        if (!entry.second.empty()) order.emplace_back(ToUtf16(EscapeName(entry.first)), &entry);
    }
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [sortKey, entry] : order) {
        const auto& [name, keys] = *entry;
        if (!out.empty()) out += '\n';
        if (name.empty()) {
            out += "[General]\n";
        } else {
            std::string header;
            AppendFileName(ToUtf16(EscapeName(name)), header);
            // A section of that name would read as the keys outside any.
            out += EqualsIgnoringCase(header, "general") ? "[%" : "[";
            out += header;
            out += "]\n";
        }
        std::vector<std::pair<std::u16string, const Section::value_type*>> sorted;
        sorted.reserve(keys.size());
        for (const auto& key : keys) sorted.emplace_back(ToUtf16(EscapeName(key.first)), &key);
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [escaped, key] : sorted) {
            AppendFileName(escaped, out);
            out += '=';
            AppendValue(key->second, out);
            out += '\n';
        }
    }
    return out;
}

// A path where nothing exists returns the result as constructed, with no problem set. On failure
// the problem is a phrase meant to follow the file's name.
LoadResult LoadIniFile(const std::string& path) {
    LoadResult result;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return result;
    // Checked before opening, because opening a FIFO for reading can wait for a writer.
    if (!std::filesystem::is_regular_file(status)) {
        result.ok = false;
        result.problem = "is not a regular file";
        return result;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.ok = false;
        result.problem = std::string("cannot be read: ") + std::strerror(errno);
        return result;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result.ok = false;
            // The message is built before the close, which may change errno.
            result.problem = std::string("cannot be read: ") + std::strerror(errno);
            close(fd);
            return result;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    if (!ParseIniText(text, result.sections)) {
        result.ok = false;
        result.problem = "is not a valid INI file";
        // What was read from the good lines is dropped, so a caller cannot take a part of the file
        // for the whole.
        result.sections.clear();
    }
    return result;
}

// Returns an empty string on success, otherwise what went wrong. An existing file is replaced
// through a temporary one in the same folder, which keeps the rename within one file system.
std::string SaveIniFile(const std::string& path, const Sections& sections) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path target(path);
    // A link is followed: the file it names is the one rewritten.
    if (fs::is_symlink(target, error)) {
        const fs::path resolved = fs::weakly_canonical(target, error);
        if (!error) target = resolved;
    }
    const fs::path folder = target.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, error)) {
        fs::create_directories(folder, error);
        // Looks for the folder itself instead of trusting the error code, so a folder that someone
        // else made in the meantime is accepted.
        if (!fs::is_directory(folder, error)) return "cannot create the folder " + folder.string();
    }
    const std::string text = FormatIniText(sections);
    const std::string file = target.string();

    struct stat existing {};
    if (stat(file.c_str(), &existing) != 0) {
        // A new file: nothing to keep whole while it is written.
        return WriteInPlace(file, text) ? std::string() : "cannot be written";
    }
    // A file the user may not write is not replaced either.
    if (access(file.c_str(), W_OK) != 0) return "cannot be written";
    // Written beside the file and renamed over it, so the file is never
    // seen half written; a folder that refuses the new file still has the
    // file rewritten in place.
    std::string temporary = file + ".XXXXXX";
    // Fills in the six X characters in the string itself, so from here on it names the file that
    // was created.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return WriteInPlace(file, text) ? std::string() : "cannot be written";
    // mkostemp creates the file for its owner alone, so the mode of the old file is copied first.
    // The fsync comes before the rename, so the data has been handed to the disk before the name
    // points to it.
    bool written =
        fchmod(fd, existing.st_mode & 07777) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written || rename(temporary.c_str(), file.c_str()) != 0) {
        // Also runs when the rename failed, so no temporary file is left beside the target, which
        // still has its old content.
        unlink(temporary.c_str());
        return "cannot be written";
    }
    return {};
}

// Surrogates and values that are no character come out as U+FFFD, so the result is valid UTF-8 for
// any input.
std::string ToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) AppendUtf8(Character(c), out);
    return out;
}

}  // namespace regeditor
