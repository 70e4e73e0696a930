#pragma once
// One INI file of the registry store, read and written whole. Only the
// store's file thread calls LoadIniFile and SaveIniFile.
//
// The format is the one QSettings (IniFormat) writes, so files written by
// earlier versions read unchanged, but every value is plain text: a value
// that begins "@Variant(" or "@ByteArray(" is that text, never decoded as a
// serialized Qt value, and a key with an empty name is kept.

#include <map>
#include <string>
#include <string_view>

namespace regeditor {

using Section = std::map<std::wstring, std::wstring>;  // key -> value
using Sections = std::map<std::wstring, Section>;      // section -> keys

struct LoadResult {
    bool ok = true;       // false: the file exists but is unreadable or corrupt
    std::string problem;  // why, when not ok
    Sections sections;
};

// Reads the whole file. A missing file is an empty store, not a failure.
LoadResult LoadIniFile(const std::string& path);

// Replaces the file's content with these sections, creating its folder when
// needed. Empty text on success, else the reason.
std::string SaveIniFile(const std::string& path, const Sections& sections);

// The content of a file, UTF-8. False for text that is not an INI file (a
// line that is neither a section, a key nor a comment; a section without
// its "]"); sections then holds what was read before the fault.
bool ParseIniText(std::string_view text, Sections& sections);
std::string FormatIniText(const Sections& sections);

// "/" and "\" in a section or key name would read as nested groups in the
// QSettings form, so names are escaped (and "%", to keep the escape
// reversible) before the file's own escaping of names.
std::wstring EscapeName(const std::wstring& name);
std::wstring UnescapeName(const std::wstring& name);

// Wide text as UTF-8, by hand so that no locale takes part; a wide character
// that is no Unicode character (a surrogate, beyond U+10FFFF) is U+FFFD.
std::string ToUtf8(const std::wstring& text);

}  // namespace regeditor
