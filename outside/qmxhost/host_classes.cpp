// The host's classes that the driver calls: machine, part program, tip and
// call-back object.

#include "outside/qmxhost/host_control.h"
#include "outside/qmxhost/host_state.h"
#include "platform/text.h"

// Implements the host objects that the driver calls back into. Most calls are turned into journal
// events through RecordEvent(), while the queries return stored members. The tip's offset query
// first runs the hook set through the host control, and the chain's features count how often they
// are asked.
CMachineInterface::CMachineInterface() {
    // The object's own address serves as the window handle, so it is not null and differs between
    // live machines. The host control starts and kills its poll timer with this handle.
    m_hWnd = reinterpret_cast<HWND>(this);
}

CMachineInterface::~CMachineInterface() = default;

std::wstring CMachineInterface::add_cmm(const wchar_t* name) {
    // The driver asks for its settings section with "KOVRA" on every settings
    // operation; only the other names (compensation files, null for the
    // identity method) are news to the host.
    if (name == nullptr || !platform::EqualNoCase(name, L"KOVRA")) {
        qmxhost::JournalEvent event;
        event.kind = qmxhost::EventKind::kAddCmm;
        // Keeps a null name apart from an empty one, as both leave the text empty.
        event.hasText = name != nullptr;
        if (name != nullptr) event.text = name;
        qmxhost::RecordEvent(std::move(event));
    }
    return qmxhost::kKovraSection;
}

void CMachineInterface::MachineInitComplete() {
    qmxhost::JournalEvent event;
    event.kind = qmxhost::EventKind::kInitComplete;
    event.name = m_name;
    qmxhost::RecordEvent(std::move(event));
}

CQMXpart_program::CQMXpart_program() = default;

int CQMXpart_program::GetCurrentArmNumber() {
    return m_currentArm;
}

CPoint3 CQMXtip_data::get_meas_xyz(int, int) const {
    // Runs on the calling thread before the offset is read; if the hook throws, the caller gets no
    // offset.
    qmxhost::RunTipQueryHook(*this);
    return m_offset;
}

const wchar_t* CQMXtip_data::get_id(int) const {
    return m_id.c_str();
}

void CQMXinterface::SetStatus(int status, int value) {
    qmxhost::JournalEvent event;
    event.kind = qmxhost::EventKind::kStatus;
    event.name = qmxhost::CallBackName(this);
    event.code = status;
    event.code2 = value;
    qmxhost::RecordEvent(std::move(event));
}

void CQMXinterface::ReportResult(CPoint3* point, CPoint3* vector, double value, int a1, int a2,
                                 int a3, int a4, int a5, int a6, int a7, int a8) {
    qmxhost::JournalEvent event;
    event.kind = qmxhost::EventKind::kResult;
    event.name = qmxhost::CallBackName(this);
    // The points are optional. The flags record which were given, and the values are copied so
    // that the event does not depend on the caller's pointers.
    event.hasPoint = point != nullptr;
    if (point != nullptr) event.point = *point;
    event.hasVector = vector != nullptr;
    if (vector != nullptr) event.vector = *vector;
    event.value = value;
    event.args = {a1, a2, a3, a4, a5, a6, a7, a8};
    qmxhost::RecordEvent(std::move(event));
}

namespace qmxhost {

int CHostFeature::TypeCode() {
    // Relaxed order is enough for a plain counter: the increment is still atomic, and no other
    // data is published through it.
    typeCodeQueries_.fetch_add(1, std::memory_order_relaxed);
    return typeCode_.load(std::memory_order_relaxed);
}

int CHostFeature::QueryState() {
    stateQueries_.fetch_add(1, std::memory_order_relaxed);
    return state_.load(std::memory_order_relaxed);
}

}  // namespace qmxhost
