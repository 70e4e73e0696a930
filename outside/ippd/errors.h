#pragma once
// The protocol's error table: code, default severity and exact text. Every
// error line the server sends takes its severity and text from here, since
// clients check both against the table.

#include <string>
#include <string_view>

namespace ippd {

struct ErrorInfo {
    int code;
    int severity;  // 0 information, 1 warning, 2 repairable, 3 operator, 9 fatal
    const char* text;
};

// Codes the server raises, by name.
inline constexpr int kIllegalTag = 1;
inline constexpr int kNoSpaceAtSix = 2;
inline constexpr int kTransactionAborted = 6;
inline constexpr int kIllegalCharacter = 7;
inline constexpr int kProtocolError = 8;
inline constexpr int kUnsupportedCommand = 501;
inline constexpr int kIncorrectArguments = 502;
inline constexpr int kControllerFailure = 503;
inline constexpr int kArgumentOutOfRange = 504;
inline constexpr int kArgumentNotSupported = 506;
inline constexpr int kIllegalCommand = 507;
inline constexpr int kBadContext = 508;
inline constexpr int kBadArgument = 509;
inline constexpr int kBadProperty = 510;
inline constexpr int kErrorProcessingMethod = 511;
inline constexpr int kNoDaemonsActive = 512;
inline constexpr int kDaemonDoesNotExist = 513;
inline constexpr int kUseClearAllErrors = 514;
inline constexpr int kDaemonAlreadyExists = 515;
inline constexpr int kErrorDuringHome = 1005;
inline constexpr int kSurfaceNotFound = 1006;
inline constexpr int kThetaOutOfRange = 1007;
inline constexpr int kOutOfMachineVolume = 1008;
inline constexpr int kVectorHasNoNorm = 1010;
inline constexpr int kToolNotFound = 1502;
inline constexpr int kToolNotDefined = 1503;
inline constexpr int kToolNotCalibrated = 2000;
inline constexpr int kScaleReadHeadFailure = 2503;

// The entry of code, or null when the table has none.
const ErrorInfo* FindError(int code);

// Severity 2 and above put the server into the error state.
inline bool IsErrorSeverity(int severity) {
    return severity >= 2;
}

}  // namespace ippd
