// The driver's settings as text in the registry store: every "key=value"
// line of the input is stored in the driver's section and its per-user
// section, the settings are loaded as a start loads them (with the
// options-version rule) and saved; loading what was saved and saving again
// must store the same texts.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kovra/settings/settings.h"
#include "outside/regeditor/regeditor_control.h"
#include "platform/format.h"

namespace {

constexpr const wchar_t* kSection = L"KOVRA";
constexpr const wchar_t* kUserSection = L"USER_KOVRA";

std::wstring gListing;

void Collect(const wchar_t* line) {
    gListing += line;
}

// The store's own listing of every registered key and its stored text.
std::wstring StoredTexts() {
    gListing.clear();
    WriteRegSettingsToDebugFile();
    return gListing;
}

// An empty store: no files, nothing in memory.
void EmptyStore() {
    RegFlush();
    kovra_fuzz::RemoveFile("machine.ini");
    kovra_fuzz::RemoveFile("user.ini");
    RegReloadForTest();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("KOVRA_REGISTRY_MACHINE", (kovra_fuzz::Folder() / "machine.ini").c_str(), 1);
    setenv("KOVRA_REGISTRY_USER", (kovra_fuzz::Folder() / "user.ini").c_str(), 1);
    SetRegDebugWriter(Collect);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EmptyStore();
    std::istringstream lines{std::string(kovra_fuzz::Bytes(data, size))};
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::wstring key = Utf8ToWide(line.substr(0, equals));
        const std::wstring value = Utf8ToWide(line.substr(equals + 1));
        WriteRegString(kSection, key.c_str(), value.c_str(), false);
        WriteRegString(kUserSection, key.c_str(), value.c_str(), false);
    }

    RegisterSettings(driverSettings, kSection);
    const int loaded = LoadSettings(driverSettings, kSection);
    ApplyOptionsVersionRule(loaded, driverSettings, kSection);
    ListSettings(driverSettings, kSection);
    SaveSettings(driverSettings, kSection);
    const std::wstring saved = StoredTexts();

    KOVRA_FUZZ_CHECK(LoadSettings(driverSettings, kSection) == 1);
    SaveSettings(driverSettings, kSection);
    const std::wstring savedAgain = StoredTexts();
    if (savedAgain != saved) {
        std::fprintf(stderr, "stored first:\n%s\nstored again:\n%s\n", WideToUtf8(saved).c_str(),
                     WideToUtf8(savedAgain).c_str());
    }
    KOVRA_FUZZ_CHECK(savedAgain == saved);
    return 0;
}
