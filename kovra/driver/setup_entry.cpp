// The set-up's entry points: the host opens the setup sheet, and asks for the
// axis mapping that the sheet edits.

#include <cstdint>
#include <string>

#include "kovra/driver/driver_state.h"
#include "kovra/driver/exports.h"
#include "kovra/driver/guard.h"
#include "kovra/geometry/axis_mapping.h"
#include "kovra/settings/settings.h"
#include "kovra/setup/setup_sheet.h"
#include "kovra/terminal/terminal.h"

namespace {

// The host passes its application object; the driver's own start passes
// null. A small number means "not the host", and then the sheet opens where
// the user last cancelled it.
constexpr std::intptr_t kHighestPageArgument = 2;

void OpenSetupSheet(CWinApp* app) {
    FetchPartProgram();
    debug.Print(L"CMM=%s driver_cmm_setup_dialog main_app=%Ix\n", CmmName(), Address(app));

    const auto argument = reinterpret_cast<std::intptr_t>(app);
    const int firstPage = argument >= 0 && argument <= kHighestPageArgument ? lastSetupPage : 0;
    if (!RunSetupSheet(firstPage)) return;

    debug.Print(L"saving defaults\n");
    // Without a machine there is no section to save under.
    if (driver_machine == nullptr) return;
    const std::wstring section = driver_machine->add_cmm(kDriverName);
    SaveSettings(driverSettings, section.c_str());
}

}  // namespace

extern "C" void driver_cmm_setup_dialog(CWinApp* app) noexcept {
    RunGuarded(L"driver_cmm_setup_dialog", [app] { OpenSetupSheet(app); });
}

extern "C" void GetAxisPointMapping(int* values) noexcept {
    RunGuarded(L"GetAxisPointMapping", [values] {
        if (values == nullptr) return;
        for (int i = 0; i < kAxisMappingSize; ++i) {
            values[i] = axisMapping[i].load(std::memory_order_relaxed);
        }
    });
}
