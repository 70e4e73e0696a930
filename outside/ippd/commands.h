#pragma once
// The command table: every method name a client may send, the queue it
// belongs to, and the names that are only valid as arguments.

#include <optional>
#include <string_view>

namespace ippd {

enum class Cmd {
    kStartSession,
    kEndSession,
    kStopDaemon,
    kStopAllDaemons,
    kAbortE,
    kClearAllErrors,
    kGetErrorInfo,
    kGetDMEVersion,
    kGetProp,
    kGetPropE,
    kSetProp,
    kEnumProp,
    kEnumAllProp,
    kHome,
    kIsHomed,
    kEnableUser,
    kDisableUser,
    kIsUserEnabled,
    kOnPtMeasReport,
    kOnMoveReportE,
    kGetMachineClass,
    kGetErrStatusE,
    kGetXtdErrStatus,
    kGet,
    kGoTo,
    kPtMeas,
    kEnumTools,
    kFindTool,
    kChangeTool,
    kSetTool,
    kGetChangeToolAction,
    kSetCoordSystem,
    kGetCoordSystem,
    kGetCsyTransformation,
    kSetCsyTransformation,
    kOnScanReport,
    kHint,          // accepted and ignored
    kUnsupported,   // known, but not on this arm: 0501
    kArgumentOnly,  // valid only as an argument: 0508
};

// The command a method name is; nothing for a name in no table (0501).
std::optional<Cmd> Lookup(std::string_view name);
// Whether cmd belongs to the fast queue (and takes an EventTag).
bool IsFast(Cmd cmd);

}  // namespace ippd
