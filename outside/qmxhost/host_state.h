#pragma once
// The host's own state behind host_control.h: the objects it owns and the
// settings of its functions. Private to the host library.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "outside/qmxhost/host_control.h"

namespace qmxhost {

struct HostState {
    // Guards everything below: the host functions run on the user-interface
    // thread, but the journal's readers and the tests may be elsewhere.
    std::mutex mutex;

    std::unique_ptr<CMachineInterface> machine;
    std::unique_ptr<CQMXpart_program> partProgram;
    std::unique_ptr<CQMXsetup> setup;
    // Every device, tip and feature ever handed out, current or replaced.
    std::vector<std::unique_ptr<CQMXdevice>> devices;
    std::vector<std::unique_ptr<CQMXtip_data>> tips;
    std::vector<std::unique_ptr<CHostFeature>> features;
    std::map<std::wstring, CQMXtip_data*> tipsByName;
    std::map<std::wstring, std::unique_ptr<CQMXinterface>> callBacks;
    std::map<const CQMXinterface*, std::wstring> callBackNames;

    NominalFeature nominal;
    TriggerZone zone;
    // Whether the next entry into the touch zone may trigger; cleared by a
    // trigger, set again once the tip is outside the zone.
    bool triggerArmed = true;
    // What the driver last handed AutoTrigger, for tests.
    int autoTriggerCalls = 0;
    CPoint3 lastTriggerPoint;
    CPoint3 lastTriggerPrevious;
    std::optional<RotaryTable> rotaryTable;
    std::filesystem::path dataDir;  // empty: the default
    MessageBoxPresenter presenter;  // empty: boxes are answered IDOK at once
};

HostState& State();
// Runs the hook of SetTipQueryHook, if any; it may throw.
void RunTipQueryHook(const CQMXtip_data& tip);

}  // namespace qmxhost
