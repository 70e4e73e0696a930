// Registry files: read as the registry store reads them at its start, saved
// as the store saves them and read again, which must give back every
// section, key and value unchanged.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "outside/regeditor/reg_file.h"

namespace {

// QSettings keeps the files it has parsed in a process-wide cache keyed by
// name, so every input gets names of its own.
std::string NextName(const char* stem) {
    static unsigned long counter = 0;
    return std::string(stem) + std::to_string(++counter) + ".ini";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string edited = NextName("edited");
    const std::string saved = NextName("saved");
    const regeditor::LoadResult first =
        regeditor::LoadIniFile(kovra_fuzz::WriteFile(edited, kovra_fuzz::Bytes(data, size)));
    KOVRA_FUZZ_CHECK(first.ok || !first.problem.empty());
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
