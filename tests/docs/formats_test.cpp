// docs/formats.md against examples/: every example file the page lists
// loads through its real reader, and every data file of examples/ is listed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kovra/volcomp/ept/compens_tables.h"
#include "kovra/volcomp/orv/orv_store.h"
#include "kovra/volcomp/qnw/comp_map.h"
#include "outside/cms/session_file.h"
#include "outside/ippd/framer.h"
#include "outside/ippd/syntax.h"
#include "outside/qmxhost/script.h"
#include "outside/wcompens32/compens_model.h"
#include "tools/kovra-comp/point_input.h"

namespace {

namespace fs = std::filesystem;

// Checks the format page and the example tree against each other in both directions. ExampleTable
// turns the page's Markdown table into rows of file and reader name, and Load sends a row's file
// through that reader and reduces the outcome to a string that is empty on success. The second
// test walks the examples folder and looks up what it finds in the same rows. Paths start from the
// source folder that the build passes in, so the tests do not depend on the folder they are
// started from.
const fs::path kSource = KOVRA_SOURCE_DIR;

// A file that cannot be opened gives an empty string, not an error. A missing page therefore
// becomes an empty table, which the first test reports.
std::string ReadWhole(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct ExampleRow {
    std::string file;    // relative to the repository
    std::string reader;  // the reader's name as the page gives it
};

// The rows of the table under "## Example files".
std::vector<ExampleRow> ExampleTable() {
    const std::string page = ReadWhole(kSource / "docs/formats.md");
    std::vector<ExampleRow> rows;
    const std::size_t section = page.find("\n## Example files\n");
    if (section == std::string::npos) return rows;
    // The search starts one past the heading's own newline, which would otherwise match at once.
    // If no heading follows, end is npos and the length below exceeds what is left, so substr runs
    // to the end of the page.
    const std::size_t end = page.find("\n## ", section + 1);
    std::istringstream lines(page.substr(section, end - section));
    // A row has three columns with the first and last in backquotes: "| `a/b.dat` | text |
    // `ReadArmErrors` |" gives a/b.dat and ReadArmErrors. Heading and separator rows have no
    // backquotes and drop out without a message.
    const std::regex row(R"(^\| `([^`]+)` \|[^|]*\| `([^`]+)` \|$)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row)) rows.push_back({m[1], m[2]});
    }
    return rows;
}

// Runs in the file's folder, as the driver runs in the one that holds its
// fixed-name data.
class InFolder {
public:
    // The old folder is saved before the change, and the destructor puts it back on each early
    // return of Load. The current folder belongs to the whole process, so the object should live
    // no longer than the read. Copies are deleted because each would restore the folder once more.
    explicit InFolder(const fs::path& folder) : before_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~InFolder() { fs::current_path(before_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path before_;
};

// Loads one file through the reader the page names; empty when it loaded,
// otherwise what went wrong.
std::string Load(const ExampleRow& row) {
    const fs::path file = kSource / row.file;
    if (row.reader == "CompMap::ReadCompMap") {
        CompMap map;
        const int rc = map.ReadCompMap(file.wstring().c_str());
        // The return code alone is not enough: the map's own loaded flag has to agree.
        return rc == CompMap::kRead && map.loaded == 1 ? ""
                                                       : "ReadCompMap gave " + std::to_string(rc);
    }
    if (row.reader == "ReadCompensationFile") {
        // SyncValue.dat is read with the tables beside it.
        InFolder folder(file.parent_path());
        std::shared_ptr<const CompensTables> tables;
        // The name is fixed, so a row for SyncValue.dat also starts from compens.dat in the same
        // folder, and syncValid then tells whether the sync values came along.
        const int rc = ReadCompensationFile(L"compens.dat", &tables);
        if (rc != kCompensRead) return "ReadCompensationFile gave " + std::to_string(rc);
        if (file.filename() == "SyncValue.dat" && tables->syncValid != 1) return "no sync values";
        return "";
    }
    if (row.reader == "OrvReadCompFile") {
        const int rc = OrvReadCompFile(file.wstring().c_str());
        return rc == kOrvLoaded ? "" : "OrvReadCompFile gave " + std::to_string(rc);
    }
    if (row.reader == "ReadArmErrors") {
        wcompens::ArmErrors errors;
        std::string why;
        const int rc = wcompens::ReadArmErrors(file.string(), 1, errors, &why);
        return rc == wcompens::kOk ? "" : "ReadArmErrors gave " + std::to_string(rc) + " " + why;
    }
    if (row.reader == "ReadSessionFile") {
        const cms::SessionParse parsed = cms::ReadSessionFile(file.string());
        if (!parsed.ok) return parsed.error;
        // A file that parses but holds nothing counts as a failure, or an emptied example would
        // pass unnoticed.
        return parsed.samples.empty() ? "no samples" : "";
    }
    if (row.reader == "ParseScript") {
        std::ifstream in(file);
        const qmxhost::ScriptParse parsed = qmxhost::ParseScript(in);
        if (!parsed.ok) return parsed.error;
        return parsed.commands.empty() ? "no commands" : "";
    }
    if (row.reader == "ippd::ParseLine") {
        std::ifstream in(file);
        int commands = 0;
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            // getline leaves the carriage return of a CRLF line. It goes before the blank check,
            // so a line holding just "\r" counts as blank.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line.front() == '#') continue;
            ippd::FramedLine framed;
            framed.text = line;
            ippd::ParsedLine parsed;
            ippd::ParseLine(framed, parsed);
            if (parsed.error != 0) {
                return "line " + std::to_string(number) + " earns error " +
                       std::to_string(parsed.error);
            }
            ++commands;
        }
        return commands > 0 ? "" : "no commands";
    }
    if (row.reader == "ParsePointLine") {
        std::ifstream in(file);
        int points = 0;
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            InputPoint point;
            const LineKind kind = ParsePointLine(line, point);
            if (kind == LineKind::kBad) return "line " + std::to_string(number) + " is no point";
            // Lines that are neither bad nor a point are passed over, but they still advance
            // number, so a message names the real line of the file.
            points += kind == LineKind::kPoint ? 1 : 0;
        }
        return points > 0 ? "" : "no points";
    }
    // A new reader name on the page fails here until it gets a branch above.
    return "the page names a reader the test does not know: " + row.reader;
}

TEST(FormatsPage, EveryExampleFileItListsLoadsThroughItsReader) {
    const std::vector<ExampleRow> rows = ExampleTable();
    // With no rows the loop below would check nothing and pass.
    ASSERT_FALSE(rows.empty()) << "no example table in docs/formats.md";
    for (const ExampleRow& row : rows) {
        SCOPED_TRACE(row.file);
        // A missing file ends the test at once, while a file that fails to load lets the remaining
        // rows run.
        ASSERT_TRUE(fs::is_regular_file(kSource / row.file)) << "listed but missing";
        EXPECT_EQ(Load(row), "");
    }
}

TEST(FormatsPage, ListsEveryDataFileOfTheExamples) {
    std::set<std::string> listed;
    for (const ExampleRow& row : ExampleTable()) listed.insert(row.file);
    for (const auto& entry : fs::recursive_directory_iterator(kSource / "examples")) {
        if (!entry.is_regular_file()) continue;
        const fs::path name = entry.path().filename();
        // What describes or writes the data is not data.
        if (name == "README.md" || name.extension() == ".py") continue;
        // The path is made relative to the repository and written with forward slashes to compare
        // equal to the page's spelling, as in examples/a/b.dat.
        const std::string relative = fs::relative(entry.path(), kSource).generic_string();
        EXPECT_EQ(listed.count(relative), 1u) << relative << " is not in docs/formats.md";
    }
}

}  // namespace
