// Registry files: read as the registry store reads them at its start. A
// file written by hand in the plainest form (section lines and name=value
// lines of letters, digits and a few marks, nothing quoted or escaped) must
// read as it says; whatever is read, saved as the store saves it and read
// again, must give back every section, key and value unchanged.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz/fuzz_support.h"
#include "outside/regeditor/reg_file.h"

namespace {

bool PlainName(std::string_view text) {
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') return false;
    }
    return !text.empty() && text != "General";  // [General] is QSettings' root
}

// No INI reader quotes, escapes or splits these; "@" and brackets included,
// since a stored value is text whatever it begins with ("@Variant(" too).
bool PlainValue(std::string_view text) {
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '.' && c != '-' &&
            c != '@' && c != '(' && c != ')') {
            return false;
        }
    }
    return true;
}

// What a file of plain lines says, each key given once; false when any line
// is not plain (or a key is given twice), so the file says nothing certain.
bool ReadPlainly(std::string_view text, regeditor::Sections& said) {
    std::istringstream lines{std::string(text)};
    std::wstring section;
    std::map<std::pair<std::wstring, std::wstring>, int> seen;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            const std::string_view name = std::string_view(line).substr(1, line.size() - 2);
            if (!PlainName(name)) return false;
            section = kovra_fuzz::Wide(std::string(name));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) return false;
        const std::string_view name = std::string_view(line).substr(0, equals);
        const std::string_view value = std::string_view(line).substr(equals + 1);
        if (!PlainName(name) || !PlainValue(value)) return false;
        const std::wstring key = kovra_fuzz::Wide(std::string(name));
        if (++seen[{section, key}] > 1) return false;
        // A leading "@" is written doubled (the QSettings form files keep).
        const std::string_view stored = value.substr(0, 2) == "@@" ? value.substr(1) : value;
        said[section][key] = kovra_fuzz::Wide(std::string(stored));
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = kovra_fuzz::Bytes(data, size);
    const std::string edited = "edited.ini";
    const std::string saved = "saved.ini";
    const regeditor::LoadResult first = regeditor::LoadIniFile(kovra_fuzz::WriteFile(edited, text));
    KOVRA_FUZZ_CHECK(first.ok || !first.problem.empty());
    if (regeditor::Sections said; ReadPlainly(text, said)) {
        KOVRA_FUZZ_CHECK(first.ok);
        KOVRA_FUZZ_CHECK(first.sections == said);
    }
    if (first.ok) {
        const std::string savedPath = (kovra_fuzz::Folder() / saved).string();
        KOVRA_FUZZ_CHECK(regeditor::SaveIniFile(savedPath, first.sections).empty());
        const regeditor::LoadResult second = regeditor::LoadIniFile(savedPath);
        KOVRA_FUZZ_CHECK(second.ok);
        KOVRA_FUZZ_CHECK(second.sections == first.sections);
    }
    kovra_fuzz::RemoveFile(edited);
    kovra_fuzz::RemoveFile(saved);
    return 0;
}
