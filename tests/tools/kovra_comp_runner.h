#pragma once
// Runs kovra-comp as its users do: options, points on standard input, and
// what it writes to standard output and standard error. For the tool's tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace kovra_comp_test {

inline const std::filesystem::path kProgram = KOVRA_COMP_PROGRAM;
inline const std::filesystem::path kExamples = KOVRA_EXAMPLES_DIR;

// A folder of the test's own, removed at the end.
struct TempFolder : kovra_test::TempFolder {
    TempFolder() : kovra_test::TempFolder("tool") {}
};

using Run = kovra_test::ProgramRun;
using kovra_test::ReadWhole;

// Runs kovra-comp with args and input on standard input, in the folder
// workDir (the caller's folder when empty).
inline Run RunKovraComp(const std::vector<std::string>& args, const std::string& input,
                        const std::filesystem::path& workDir = {}) {
    return kovra_test::RunProgram(kProgram, args, input, workDir);
}

// The numbers of each output line.
inline std::vector<std::vector<double>> Numbers(const std::string& text) {
    std::vector<std::vector<double>> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        std::istringstream fields(line);
        std::vector<double> values;
        double value = 0.0;
        while (fields >> value) values.push_back(value);
        lines.push_back(values);
    }
    return lines;
}

}  // namespace kovra_comp_test
