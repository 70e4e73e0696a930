#pragma once
// One INI file of the registry store, read and written whole through
// QSettings. Only the store's file thread calls these: QSettings keeps a
// process-wide cache of parsed files, and keeping every use on one thread
// keeps that cache out of reach of the callers' threads.

#include <map>
#include <string>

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

// QSettings reads "/" and "\" in a section or key as group separators, so the
// store escapes them (and "%", to keep the escape reversible) before QSettings
// sees a name; QSettings then escapes the rest of the name in its own way.
std::wstring EscapeName(const std::wstring& name);
std::wstring UnescapeName(const std::wstring& name);

}  // namespace regeditor
