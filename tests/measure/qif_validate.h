#pragma once
// xmllint's verdict on a QIF document against the schema's copy in the
// source tree (KOVRA_QIF_SCHEMA). For the tests of the writer and its users.

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/run_program.h"

namespace kovra_test {

inline std::filesystem::path Xmllint() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / "xmllint";
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return {};
}

// Empty when the file validates; else what xmllint said. A missing xmllint
// is a failure too (scripts/install-deps.sh installs libxml2-utils).
inline std::string ValidateQif(const std::string& file) {
    const std::filesystem::path xmllint = Xmllint();
    if (xmllint.empty()) return "no xmllint on the PATH (Debian's libxml2-utils)";
    const ProgramRun run =
        RunProgram(xmllint, {"--noout", "--nonet", "--schema", KOVRA_QIF_SCHEMA, file}, "");
    if (run.status == 0 && run.err.find(file + " validates") != std::string::npos) return {};
    return "status " + std::to_string(run.status) + ": " + run.err;
}

}  // namespace kovra_test
