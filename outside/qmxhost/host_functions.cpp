// The host's functions that the driver calls. Each records what it received
// in the journal; the automatic trigger and the rotary table follow the
// host's own rules (README.md).

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include "kovra/host/host.h"
#include "kovra/host/regeditor.h"
#include "outside/qmxhost/host_state.h"
#include "platform/format.h"

namespace {

// What a message box answers when no presenter shows it: the host runs
// headless, so every box is "confirmed" at once.
constexpr int IDOK = 1;

constexpr double kPi = 3.14159265358979323846;

void RecordText(qmxhost::EventKind kind, int code, std::wstring text) {
    qmxhost::JournalEvent event;
    event.kind = kind;
    event.code = code;
    event.text = std::move(text);
    qmxhost::RecordEvent(std::move(event));
}

// Journalled first, so the journal holds the box even while it is open.
int PresentMessageBox(int stringId, std::wstring text, UINT flags) {
    RecordText(qmxhost::EventKind::kMessageBox, stringId, text);
    qmxhost::MessageBoxPresenter presenter;
    {
        std::lock_guard lock(qmxhost::State().mutex);
        presenter = qmxhost::State().presenter;
    }
    // Called outside the lock: a box runs a modal loop, in which the driver's
    // timer calls the host again.
    return presenter ? presenter(stringId, text, flags) : IDOK;
}

// Distance of p from the nominal surface (host units).
double SurfaceDistance(const qmxhost::NominalFeature& nominal, const CPoint3& p) {
    if (nominal.kind == qmxhost::NominalFeature::kSphere) {
        return std::fabs((p - nominal.centre).Magnitude() - nominal.radius);
    }
    const CPoint3 d = p - nominal.centre;
    return std::fabs(d.x * nominal.normal.x + d.y * nominal.normal.y + d.z * nominal.normal.z);
}

// Whether the store holds a value (an empty text counts) for the key: the
// store answers the default only when it holds none, so two different
// defaults both coming back means nothing is stored.
bool HoldsValue(const wchar_t* section, const wchar_t* key) {
    return GetRegString(section, key, L"\x01") != L"\x01" ||
           GetRegString(section, key, L"\x02") != L"\x02";
}

bool WriteProbeFile(const std::filesystem::path& path, int index, const ProbeInfo& probe,
                    std::string& error) {
    // Written beside the final name and renamed, so a failed write never
    // leaves half a record where the old one was.
    std::filesystem::path temporary = path;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot create " + temporary.string();
            return false;
        }
        out << "# KOVRA probe " << index + 1 << "\n"
            << "Renishaw=" << static_cast<int>(probe.Renishaw) << "\n"
            << "Length=" << qmxhost::FormatFixed(probe.Length) << "\n"
            << "Radius=" << qmxhost::FormatFixed(probe.Radius) << "\n";
        out.close();
        if (!out) {
            error = "cannot write " + temporary.string();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code renameError;
    std::filesystem::rename(temporary, path, renameError);
    if (renameError) {
        error = "cannot replace " + path.string() + ": " + renameError.message();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
}

}  // namespace

int send_hit(CMachineInterface*, CPoint3& point, CPoint3& approach, CPoint3&, double, int, int) {
    qmxhost::JournalEvent event;
    event.kind = qmxhost::EventKind::kHit;
    event.hasPoint = true;
    event.point = point;
    event.hasVector = true;
    event.vector = approach;
    qmxhost::RecordEvent(std::move(event));
    return 1;
}

void update_readouts(CPoint3& point, CMachineInterface*, double, void*, int) {
    qmxhost::JournalEvent event;
    event.kind = qmxhost::EventKind::kReadout;
    event.hasPoint = true;
    event.point = point;
    qmxhost::RecordEvent(std::move(event));
}

void send_command(CMachineInterface*, int command, int, int) {
    qmxhost::JournalEvent event;
    event.kind = qmxhost::EventKind::kCommand;
    event.code = command;
    qmxhost::RecordEvent(std::move(event));
}

void rot_to_table(CMachineInterface*, int, CPoint3& point, double, CQMXtip_data*, void*) {
    std::optional<qmxhost::RotaryTable> table;
    {
        std::lock_guard lock(qmxhost::State().mutex);
        table = qmxhost::State().rotaryTable;
    }
    if (!table) return;
    // Into the table's frame: undo the table's turn about its vertical axis.
    const double a = -table->angleDeg * kPi / 180.0;
    const double dx = point.x - table->centre.x;
    const double dy = point.y - table->centre.y;
    point.x = table->centre.x + dx * std::cos(a) - dy * std::sin(a);
    point.y = table->centre.y + dx * std::sin(a) + dy * std::cos(a);
}

int AutoTrigger(CQMXpart_program* partProgram, CPoint3& point, CPoint3&, CPoint3 previous,
                int* beepInterval) {
    qmxhost::HostState& s = qmxhost::State();
    std::lock_guard lock(s.mutex);
    ++s.autoTriggerCalls;
    s.lastTriggerPoint = point;
    s.lastTriggerPrevious = previous;
    int beep = 0;
    int trigger = 0;
    if (partProgram != nullptr && s.nominal.kind != qmxhost::NominalFeature::kNone) {
        // The zone is kept in millimetres; points come in host units.
        const double unitsPerMm = partProgram->m_unitScale.load(std::memory_order_relaxed) / 25.4;
        const double touch = s.zone.touchMm * unitsPerMm;
        const double range = s.zone.rangeMm * unitsPerMm;
        const double distance = SurfaceDistance(s.nominal, point);
        const double previousDistance = SurfaceDistance(s.nominal, previous);
        if (!std::isfinite(distance)) {
            // A garbled sample is nowhere: it neither triggers nor re-arms.
        } else if (distance > touch) {
            s.triggerArmed = true;
        } else if (previousDistance > touch && s.triggerArmed) {
            trigger = 1;
            s.triggerArmed = false;  // one hit for each approach
        }
        if (std::isfinite(distance) && distance > touch && distance <= range) {
            const double share = (distance - touch) / (range - touch);
            beep = static_cast<int>(std::lround(
                s.zone.nearestBeepMs + share * (s.zone.farthestBeepMs - s.zone.nearestBeepMs)));
        }
    }
    if (beepInterval != nullptr) *beepInterval = beep;
    return trigger;
}

void send_message(CMachineInterface*, int stringId, int, int) {
    RecordText(qmxhost::EventKind::kMessage, stringId, LoadHostString(stringId));
}

int show_error(CMachineInterface*, int stringId, int, int) {
    RecordText(qmxhost::EventKind::kError, stringId, LoadHostString(stringId));
    return 0;
}

int QMXMessageBox(CQMXpart_program*, int stringId, UINT flags, CDialog*, int) {
    return PresentMessageBox(stringId, LoadHostString(stringId), flags);
}

int QMXMessageBox(CQMXpart_program*, const wchar_t* text, UINT flags, CDialog*, int) {
    return PresentMessageBox(-1, text != nullptr ? text : L"", flags);
}

void create_probe_files(CQMXpart_program*, ProbeInfo* probes) {
    qmxhost::JournalEvent event;
    event.kind = qmxhost::EventKind::kProbeFiles;
    if (probes == nullptr) {
        event.ok = false;
        event.text = L"no probe records";
        qmxhost::RecordEvent(std::move(event));
        return;
    }
    event.probes.assign(probes, probes + kProbeCount);
    const std::filesystem::path folder = qmxhost::DataDir();
    std::error_code folderError;
    std::filesystem::create_directories(folder, folderError);
    std::string error;
    if (folderError) {
        error = "cannot create " + folder.string() + ": " + folderError.message();
    } else {
        for (int i = 0; i < kProbeCount && error.empty(); ++i) {
            WriteProbeFile(qmxhost::ProbeFilePath(i), i, probes[i], error);
        }
    }
    event.ok = error.empty();
    event.text = Utf8ToWide(error);
    qmxhost::RecordEvent(std::move(event));
}

const wchar_t* QMXHOSTGetVersStr() {
    return L"QMXHOST 1.14 (stand-in host for Linux)";
}

void normalize(double* vector) {
    if (vector == nullptr) return;
    // Scaled by the largest component first, so that neither a tiny vector
    // (whose squares underflow) nor a huge one (whose squares overflow) is
    // mistaken for zero or infinity.
    const double largest =
        std::max({std::fabs(vector[0]), std::fabs(vector[1]), std::fabs(vector[2])});
    if (!(largest > 0.0) || !std::isfinite(largest)) return;  // zero (or garbage) stays as it is
    double scaled[3];
    for (int i = 0; i < 3; ++i) scaled[i] = vector[i] / largest;
    const double length =
        std::sqrt(scaled[0] * scaled[0] + scaled[1] * scaled[1] + scaled[2] * scaled[2]);
    for (int i = 0; i < 3; ++i) vector[i] = scaled[i] / length;
}

void MigrateINISetting(const wchar_t* oldSection, const wchar_t* oldKey, int, bool, bool,
                       const wchar_t* newSection, const wchar_t* newKey) {
    if (oldSection == nullptr || oldKey == nullptr || newSection == nullptr || newKey == nullptr) {
        return;
    }
    if (HoldsValue(newSection, newKey) || !HoldsValue(oldSection, oldKey)) return;
    const std::wstring value = GetRegString(oldSection, oldKey, nullptr);
    // The old value stays where it was: the store cannot remove a key, and
    // a machine-wide value may still serve other users.
    if (!WriteRegString(newSection, newKey, value.c_str(), false)) return;
    qmxhost::JournalEvent event;
    event.kind = qmxhost::EventKind::kMigrate;
    event.oldSection = oldSection;
    event.oldKey = oldKey;
    event.newSection = newSection;
    event.newKey = newKey;
    qmxhost::RecordEvent(std::move(event));
}
