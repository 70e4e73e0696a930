#pragma once
// The host's objects for one run of kovra-comp: the machine and part program
// that the driver would be given, made by the host stand-in, and the
// messages the method sent to the host.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kovra/host/host.h"

class HostSession {
public:
    // rotabPresent and rotabFlag2 are the machine's rotary-table flags.
    HostSession(int rotabPresent, int rotabFlag2);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    bool Ready() const { return machine_ != nullptr; }
    CMachineInterface* Machine() const { return machine_; }
    CQMXpart_program* PartProgram() const;

    // Writes the host messages, errors and message boxes recorded since the
    // last call, one a line.
    void ReportMessages(std::FILE* out);
    // The same lines ("host message 44163: TEXT"), taken instead of written.
    std::vector<std::string> TakeMessages();

private:
    CMachineInterface* machine_ = nullptr;
    std::uint64_t reported_ = 0;
};
