#include "outside/ippd/commands.h"

#include <unordered_map>

namespace ippd {
namespace {

const std::unordered_map<std::string_view, Cmd>& Commands() {
    static const std::unordered_map<std::string_view, Cmd> commands = {
        {"StartSession", Cmd::kStartSession},
        {"EndSession", Cmd::kEndSession},
        {"StopDaemon", Cmd::kStopDaemon},
        {"StopAllDaemons", Cmd::kStopAllDaemons},
        {"AbortE", Cmd::kAbortE},
        {"ClearAllErrors", Cmd::kClearAllErrors},
        {"GetErrorInfo", Cmd::kGetErrorInfo},
        {"GetDMEVersion", Cmd::kGetDMEVersion},
        {"GetProp", Cmd::kGetProp},
        {"GetPropE", Cmd::kGetPropE},
        {"SetProp", Cmd::kSetProp},
        {"EnumProp", Cmd::kEnumProp},
        {"EnumAllProp", Cmd::kEnumAllProp},
        {"Home", Cmd::kHome},
        {"IsHomed", Cmd::kIsHomed},
        {"EnableUser", Cmd::kEnableUser},
        {"DisableUser", Cmd::kDisableUser},
        {"IsUserEnabled", Cmd::kIsUserEnabled},
        {"OnPtMeasReport", Cmd::kOnPtMeasReport},
        {"OnMoveReportE", Cmd::kOnMoveReportE},
        {"GetMachineClass", Cmd::kGetMachineClass},
        {"GetErrStatusE", Cmd::kGetErrStatusE},
        {"GetXtdErrStatus", Cmd::kGetXtdErrStatus},
        {"Get", Cmd::kGet},
        {"GoTo", Cmd::kGoTo},
        {"PtMeas", Cmd::kPtMeas},
        {"EnumTools", Cmd::kEnumTools},
        {"FindTool", Cmd::kFindTool},
        {"ChangeTool", Cmd::kChangeTool},
        {"SetTool", Cmd::kSetTool},
        {"GetChangeToolAction", Cmd::kGetChangeToolAction},
        {"SetCoordSystem", Cmd::kSetCoordSystem},
        {"GetCoordSystem", Cmd::kGetCoordSystem},
        {"GetCsyTransformation", Cmd::kGetCsyTransformation},
        {"SetCsyTransformation", Cmd::kSetCsyTransformation},
        {"OnScanReport", Cmd::kOnScanReport},
        {"ScanOnCircleHint", Cmd::kHint},
        {"ScanOnLineHint", Cmd::kHint},
        {"ScanOnCurveHint", Cmd::kHint},
        {"ScanUnknownHint", Cmd::kHint},
        {"ScanOnCurveDensity", Cmd::kHint},
        {"ScanUnknownDensity", Cmd::kHint},
        {"ScanOnCircle", Cmd::kUnsupported},
        {"ScanOnLine", Cmd::kUnsupported},
        {"ScanOnCurve", Cmd::kUnsupported},
        {"ScanInPlaneEndIsSphere", Cmd::kUnsupported},
        {"ScanInPlaneEndIsPlane", Cmd::kUnsupported},
        {"ScanInPlaneEndIsCyl", Cmd::kUnsupported},
        {"ScanInCylEndIsSphere", Cmd::kUnsupported},
        {"ScanInCylEndIsPlane", Cmd::kUnsupported},
        {"AlignTool", Cmd::kUnsupported},
        {"AlignPart", Cmd::kUnsupported},
        {"CenterPart", Cmd::kUnsupported},
        {"TiltPart", Cmd::kUnsupported},
        {"TiltCenterPart", Cmd::kUnsupported},
        {"LockAxis", Cmd::kUnsupported},
        {"LockPosition", Cmd::kUnsupported},
        {"ReQualify", Cmd::kUnsupported},
        {"X", Cmd::kArgumentOnly},
        {"Y", Cmd::kArgumentOnly},
        {"Z", Cmd::kArgumentOnly},
        {"IJK", Cmd::kArgumentOnly},
        {"R", Cmd::kArgumentOnly},
        {"Q", Cmd::kArgumentOnly},
        {"ER", Cmd::kArgumentOnly},
        {"Tool", Cmd::kArgumentOnly},
        {"FoundTool", Cmd::kArgumentOnly},
        {"GoToPar", Cmd::kArgumentOnly},
        {"PtMeasPar", Cmd::kArgumentOnly},
        {"ScanPar", Cmd::kArgumentOnly},
        {"A", Cmd::kArgumentOnly},
        {"B", Cmd::kArgumentOnly},
        {"C", Cmd::kArgumentOnly},
        {"Name", Cmd::kArgumentOnly},
        {"Id", Cmd::kArgumentOnly},
        {"Alignment", Cmd::kArgumentOnly},
        {"CollisionVolume", Cmd::kArgumentOnly},
        {"AvrRadius", Cmd::kArgumentOnly},
        {"AlignmentVolume", Cmd::kArgumentOnly},
        {"Time", Cmd::kArgumentOnly},
        {"Dis", Cmd::kArgumentOnly},
    };
    return commands;
}

}  // namespace

std::optional<Cmd> Lookup(std::string_view name) {
    const auto& commands = Commands();
    if (const auto it = commands.find(name); it != commands.end()) return it->second;
    // Tool.Name() and its like sent as a command are arguments out of place.
    const std::string_view head = name.substr(0, name.find('.'));
    if (head != name) {
        if (const auto it = commands.find(head);
            it != commands.end() && it->second == Cmd::kArgumentOnly) {
            return Cmd::kArgumentOnly;
        }
    }
    return std::nullopt;
}

bool IsFast(Cmd cmd) {
    return cmd == Cmd::kAbortE || cmd == Cmd::kGetErrStatusE || cmd == Cmd::kGetPropE ||
           cmd == Cmd::kOnMoveReportE;
}

}  // namespace ippd
