#include "tools/kovra-comp/host_session.h"

#include <string>

#include "outside/qmxhost/host_control.h"
#include "outside/qmxhost/journal.h"
#include "platform/format.h"

HostSession::HostSession(int rotabPresent, int rotabFlag2) {
    machine_ = qmxhost::CreateHost();
    if (machine_ != nullptr) {
        machine_->m_rotabPresent = rotabPresent;
        machine_->m_rotabFlag2 = rotabFlag2;
    }
    // Only what the method says from here on is its own.
    for (const qmxhost::JournalEvent& event : qmxhost::HostJournal()) {
        if (event.sequence > reported_) reported_ = event.sequence;
    }
}

HostSession::~HostSession() {
    qmxhost::DestroyHost();
}

CQMXpart_program* HostSession::PartProgram() const {
    return qmxhost::HostPartProgram();
}

void HostSession::ReportMessages(std::FILE* out) {
    for (const std::string& line : TakeMessages())
        std::fprintf(out, "kovra-comp: %s\n", line.c_str());
}

std::vector<std::string> HostSession::TakeMessages() {
    std::vector<std::string> lines;
    for (const qmxhost::JournalEvent& event : qmxhost::HostJournalSince(reported_)) {
        // Moved on before the kind is looked at, so that skipped events also count as dealt with.
        reported_ = event.sequence;
        const char* what = nullptr;
        switch (event.kind) {
            case qmxhost::EventKind::kMessage:
                what = "message";
                break;
            case qmxhost::EventKind::kError:
                what = "error";
                break;
            case qmxhost::EventKind::kMessageBox:
                what = "message box";
                break;
            default:
                continue;
        }
        std::string line = std::string("host ") + what;
        // A negative code is left out of the line.
        if (event.code >= 0) line += " " + std::to_string(event.code);
        lines.push_back(line + ": " + WideToUtf8(event.text));
    }
    return lines;
}
