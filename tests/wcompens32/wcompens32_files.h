#pragma once
// Data files of the replacement compensation libraries for the tests: a
// folder of its own per test and a writer of the text format.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include "tests/support/temp_folder.h"

namespace wcompens_test {

// A folder of the test's own, removed at the end.
struct TempFolder : kovra_test::TempFolder {
    TempFolder() : kovra_test::TempFolder("wcompens") {}
};

// Two arms with different errors, so a test sees which one was loaded.
inline const char* kTwoArms =
    "WCOMPENS32 1\n"
    "ARM 1\n"
    "OFFSET 0.010 0.020 0.030\n"
    "ARM 2\n"
    "OFFSET -0.100 -0.200 -0.300\n";

}  // namespace wcompens_test
