// Creating and setting up the host's objects.

#include "outside/qmxhost/host_control.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "outside/qmxhost/host_state.h"
#include "platform/timer.h"

namespace qmxhost {
namespace {

// The host's own poll of the machine while no driver runs; it has nothing to
// do on this platform but to exist, so that the driver's start can stop it.
void HostMachinePoll(HWND, UINT, UINT_PTR, DWORD) {}

// Twice a second, the pace of the host's own poll.
constexpr UINT kHostPollMs = 500;

// Creates, replaces and deletes the host's objects and keeps the settings that its calls work
// from. Nearly everything lives in the one HostState behind State(), guarded by its mutex; owners
// sit in lists there, and callers get raw pointers that end with DestroyHost(). CreateHost() fills
// the objects before it publishes them, and most setters do nothing, or refuse, when the host or
// the values are missing. The tip query hook is kept apart with its own mutex and flag, so that
// asking a tip costs no lock while no hook is set.
bool Finite(const CPoint3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

}  // namespace

HostState& State() {
    // Built at the first call, which the language makes thread-safe.
    static HostState state;
    return state;
}

CMachineInterface* CreateHost(const HostSetup& setup) {
    // Comes before the lock below, since DestroyHost() takes the same mutex itself.
    DestroyHost();
    HostState& s = State();
    std::lock_guard lock(s.mutex);
    s.machine = std::make_unique<CMachineInterface>();
    s.partProgram = std::make_unique<CQMXpart_program>();
    s.setup = std::make_unique<CQMXsetup>();
    s.machine->m_name = setup.machineName;
    s.partProgram->m_unitScale.store(setup.unitScale, std::memory_order_relaxed);
    s.partProgram->m_setup = s.setup.get();
    // The slot and the current arm number must agree: arm 1 is the machine made here.
    s.partProgram->m_armMachines[1] = s.machine.get();
    s.partProgram->m_currentArm = 1;
    if (!setup.deviceName.empty()) {
        s.devices.push_back(std::make_unique<CQMXdevice>(setup.deviceName));
        s.setup->m_device.store(s.devices.back().get(), std::memory_order_release);
    }
    // Stored with release order after the units, set-up and arm are filled in, so a thread that
    // loads the pointer with acquire order sees them complete.
    s.machine->m_partProgram.store(s.partProgram.get(), std::memory_order_release);
    // Trigger state and the rotary table start afresh with each host. The data folder, the message
    // box presenter and the tip query hook are not touched and carry over.
    s.nominal = NominalFeature();
    s.zone = TriggerZone();
    s.triggerArmed = true;
    s.autoTriggerCalls = 0;
    s.lastTriggerPoint = CPoint3();
    s.lastTriggerPrevious = CPoint3();
    s.rotaryTable.reset();
    if (setup.hostTimer) {
        SetTimer(s.machine->m_hWnd, kHostMachineTimerId, kHostPollMs, &HostMachinePoll);
        // Tells DestroyHost() that there is a timer to kill.
        s.machine->m_hostTimerOn = 1;
    }
    global_machine_active = s.machine.get();
    return s.machine.get();
}

void DestroyHost() {
    HostState& s = State();
    std::lock_guard lock(s.mutex);
    // Cleared before the machine is deleted, so the global does not point to a dead object.
    global_machine_active = nullptr;
    // The timer is found by the machine's window handle, so it must be killed while the machine
    // still exists.
    if (s.machine != nullptr && s.machine->m_hostTimerOn != 0) {
        KillTimer(s.machine->m_hWnd, kHostMachineTimerId);
    }
    s.machine.reset();
    s.partProgram.reset();
    s.setup.reset();
    s.devices.clear();
    // The name maps hold raw pointers, so each is emptied before the list that owns its objects.
    s.tipsByName.clear();
    s.tips.clear();
    s.callBackNames.clear();
    s.callBacks.clear();
    s.features.clear();
}

// Null before CreateHost() and after DestroyHost(); the lock covers the lookup only, not the later
// use of the object.
CMachineInterface* HostMachine() {
    std::lock_guard lock(State().mutex);
    return State().machine.get();
}

CQMXpart_program* HostPartProgram() {
    std::lock_guard lock(State().mutex);
    return State().partProgram.get();
}

CQMXsetup* HostSetupObject() {
    std::lock_guard lock(State().mutex);
    return State().setup.get();
}

void SetUnits(Units units) {
    std::lock_guard lock(State().mutex);
    if (State().partProgram == nullptr) return;
    State().partProgram->m_unitScale.store(units == Units::kInches ? 1.0 : 25.4,
                                           std::memory_order_relaxed);
}

void SetDevice(const std::wstring& name) {
    HostState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.setup == nullptr) return;
    CQMXdevice* device = nullptr;
    // An empty name leaves the pointer null, which takes the device out of the set-up.
    if (!name.empty()) {
        s.devices.push_back(std::make_unique<CQMXdevice>(name));
        device = s.devices.back().get();
    }
    // The old device stays alive: the reader may be reading its name.
    s.setup->m_device.store(device, std::memory_order_release);
}

CQMXtip_data* DefineTip(const std::wstring& name, const CPoint3& offset) {
    HostState& s = State();
    std::lock_guard lock(s.mutex);
    // A known name gets a new object too, and only the map entry moves to it. Pointers handed out
    // earlier keep the old offset, so callers must look the tip up again to see the new one.
    s.tips.push_back(std::make_unique<CQMXtip_data>(name, offset));
    CQMXtip_data* tip = s.tips.back().get();
    s.tipsByName[name] = tip;
    return tip;
}

CQMXtip_data* FindTip(const std::wstring& name) {
    HostState& s = State();
    std::lock_guard lock(s.mutex);
    const auto found = s.tipsByName.find(name);
    return found != s.tipsByName.end() ? found->second : nullptr;
}

CQMXinterface* DefineCallBack(const std::wstring& name) {
    HostState& s = State();
    std::lock_guard lock(s.mutex);
    // Inserts an empty slot for an unknown name. Unlike a tip, a call-back that already exists is
    // returned as it is, with its feature chain.
    auto& slot = s.callBacks[name];
    if (slot == nullptr) {
        slot = std::make_unique<CQMXinterface>();
        // The reverse entry is what lets CallBackName() find the name from the address.
        s.callBackNames[slot.get()] = name;
    }
    return slot.get();
}

CQMXinterface* FindCallBack(const std::wstring& name) {
    HostState& s = State();
    std::lock_guard lock(s.mutex);
    const auto found = s.callBacks.find(name);
    return found != s.callBacks.end() ? found->second.get() : nullptr;
}

std::wstring CallBackName(const CQMXinterface* callBack) {
    HostState& s = State();
    {
        std::lock_guard lock(s.mutex);
        const auto found = s.callBackNames.find(callBack);
        if (found != s.callBackNames.end()) return found->second;
    }
    // A call-back the host control did not make: named by its address.
    wchar_t address[32];
    // Room is ample: "0x", at most 16 hexadecimal digits for 64 bits and the terminator make 19 of
    // the 32 characters.
    std::swprintf(address, sizeof address / sizeof address[0], L"0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(callBack)));
    return address;
}

std::vector<CHostFeature*> SetFeatureChain(CQMXinterface* callBack,
                                           const std::vector<std::pair<int, int>>& chain) {
    std::vector<CHostFeature*> made;
    if (callBack == nullptr) return made;
    HostState& s = State();
    std::lock_guard lock(s.mutex);
    for (const auto& [typeCode, state] : chain) {
        // Each feature is allocated on its own, so the raw pointers collected here stay valid
        // while the owning list grows.
        s.features.push_back(std::make_unique<CHostFeature>(typeCode, state));
        made.push_back(s.features.back().get());
    }
    // Written as i + 1 < size because size - 1 would wrap round for an empty list. Three features
    // give the links 0 to 1 and 1 to 2; the last one is not linked on.
    for (std::size_t i = 0; i + 1 < made.size(); ++i) made[i]->m_next = made[i + 1];
    callBack->m_feature = made.empty() ? nullptr : made.front();
    return made;
}

void SetTriggerFlags(int flagA, int flagB) {
    std::lock_guard lock(State().mutex);
    if (State().setup == nullptr) return;
    State().setup->m_triggerFlagA = flagA;
    State().setup->m_triggerFlagB = flagB;
}

void SetMouse(int exitOnPress, int speed) {
    std::lock_guard lock(State().mutex);
    if (State().machine == nullptr) return;
    State().machine->m_mouseExit.store(exitOnPress, std::memory_order_relaxed);
    State().machine->m_mouseSpeed.store(speed, std::memory_order_relaxed);
}

// Checks everything on a copy before taking the lock, so a refused feature leaves the stored one
// as it was. A sphere of radius 0 is accepted.
bool SetNominal(const NominalFeature& nominal) {
    NominalFeature checked = nominal;
    switch (nominal.kind) {
        case NominalFeature::kNone:
            break;
        case NominalFeature::kSphere:
            if (!Finite(nominal.centre) || !std::isfinite(nominal.radius) || nominal.radius < 0.0) {
                return false;
            }
            break;
        case NominalFeature::kPlane: {
            if (!Finite(nominal.centre) || !Finite(nominal.normal)) return false;
            const double length = nominal.normal.Magnitude();
            // Written as a negated comparison so that a NaN length fails as well. Finite
            // components can still have a length that is not finite, hence the second test.
            if (!(length > 0.0) || !std::isfinite(length)) return false;
            // The stored normal has unit length: (0, 0, 2) becomes (0, 0, 1).
            checked.normal = CPoint3(nominal.normal.x / length, nominal.normal.y / length,
                                     nominal.normal.z / length);
            break;
        }
        default:
            return false;
    }
    std::lock_guard lock(State().mutex);
    State().nominal = checked;
    // A new nominal feature arms the trigger again, whatever state the previous one left it in.
    State().triggerArmed = true;
    return true;
}

NominalFeature Nominal() {
    std::lock_guard lock(State().mutex);
    return State().nominal;
}

bool SetTriggerZone(const TriggerZone& zone) {
    // The negated comparisons also refuse NaN. The range must be strictly larger than the touch
    // distance, so 0.5 and 0.5 fail, while the two beep intervals may be equal. A finite range
    // bounds the touch distance too.
    if (!(zone.touchMm >= 0.0) || !(zone.rangeMm > zone.touchMm) || !std::isfinite(zone.rangeMm) ||
        zone.nearestBeepMs <= 0 || zone.farthestBeepMs < zone.nearestBeepMs) {
        return false;
    }
    std::lock_guard lock(State().mutex);
    // Unlike SetNominal(), this leaves the armed state as it is.
    State().zone = zone;
    return true;
}

TriggerZone CurrentTriggerZone() {
    std::lock_guard lock(State().mutex);
    return State().zone;
}

void SetRotaryTable(const RotaryTable& table) {
    std::lock_guard lock(State().mutex);
    State().rotaryTable = table;
}

void RemoveRotaryTable() {
    std::lock_guard lock(State().mutex);
    State().rotaryTable.reset();
}

void SetDataDir(const std::filesystem::path& folder) {
    std::lock_guard lock(State().mutex);
    State().dataDir = folder;
}

// Only works out the path and does not create the folder. The first source that is not empty wins:
// the folder set by SetDataDir(), then the environment, then the temporary folder.
std::filesystem::path DataDir() {
    {
        std::lock_guard lock(State().mutex);
        if (!State().dataDir.empty()) return State().dataDir;
    }
    auto variable = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        // An unset variable and an empty one count the same, so either falls through to the next
        // source.
        return value != nullptr ? value : "";
    };
    if (const std::string dir = variable("QMXHOST_DATA_DIR"); !dir.empty()) return dir;
    if (const std::string xdg = variable("XDG_DATA_HOME"); !xdg.empty()) {
        return std::filesystem::path(xdg) / "qmxhost";
    }
    if (const std::string home = variable("HOME"); !home.empty()) {
        return std::filesystem::path(home) / ".local" / "share" / "qmxhost";
    }
    std::error_code error;
    // The overload with an error code reports a failure without throwing.
    return std::filesystem::temp_directory_path(error) / "qmxhost";
}

std::filesystem::path ProbeFilePath(int index) {
    // Indexes count from 0 but file names from 1: index 0 is probe1.prb and index 4 is probe5.prb.
    return DataDir() / ("probe" + std::to_string(index + 1) + ".prb");
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    std::lock_guard lock(State().mutex);
    State().presenter = std::move(presenter);
}

namespace {

// Apart from the host's state: the reader thread asks tips on every pass,
// and needs no lock while no hook is set.
struct TipHook {
    std::mutex mutex;
    TipQueryHook hook;
    std::atomic<bool> set{false};
};

TipHook& TheTipHook() {
    static TipHook tipHook;
    return tipHook;
}

}  // namespace

void SetTipQueryHook(TipQueryHook hook) {
    TipHook& t = TheTipHook();
    std::lock_guard lock(t.mutex);
    // The flag has to be taken from the hook before the move below, which leaves the argument in
    // an unspecified state. A reader that sees the flag early waits at the mutex and then finds
    // the new hook.
    t.set.store(static_cast<bool>(hook), std::memory_order_release);
    t.hook = std::move(hook);
}

void RunTipQueryHook(const CQMXtip_data& tip) {
    TipHook& t = TheTipHook();
    if (!t.set.load(std::memory_order_acquire)) return;
    TipQueryHook hook;
    {
        std::lock_guard lock(t.mutex);
        // Copied so that the hook runs without the lock: it may itself call SetTipQueryHook(), and
        // a slow hook holds up no one. A copy already taken can still run after the hook was
        // replaced, so what it refers to must live on.
        hook = t.hook;
    }
    // The hook may have been removed between the flag test and the copy, and calling an empty
    // function would throw.
    if (hook) hook(tip);
}

TriggerCall LastTriggerCall() {
    HostState& s = State();
    std::lock_guard lock(s.mutex);
    // The count and both points are copied under one lock, so they are read together as one set.
    return TriggerCall{s.autoTriggerCalls, s.lastTriggerPoint, s.lastTriggerPrevious};
}

}  // namespace qmxhost
