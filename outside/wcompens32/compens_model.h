#pragma once
// The compensation model of the replacement wcompens32 libraries: a data file
// of linear geometry errors per arm (README.md has the format), read once by
// InitCompens and applied to positions by COMPENSA.
//
// All lengths are millimetres; scale errors are micrometres per metre (parts
// per million) and angles microradians.

#include <string>

namespace wcompens {

// Results shared by the exports (0 and above: success).
constexpr int kOk = 0;
constexpr int kCannotOpen = -1;      // no name, or the file cannot be read
constexpr int kBadFile = -2;         // not a data file of this format
constexpr int kUnknownArm = -3;      // the file has no section for the arm
constexpr int kNotInitialised = -1;  // SetCompensMode / COMPENSA before a successful InitCompens
constexpr int kUnknownMode = -2;
constexpr int kBadValues = -3;  // SetCompensMode's values not all finite
constexpr int kUnknownDirection = -2;
constexpr int kNoPosition = -3;

// Modes of SetCompensMode.
constexpr int kModeOff = 0;       // positions pass unchanged
constexpr int kModeFull = 1;      // geometry errors and the probe's tilt terms
constexpr int kModeGeometry = 2;  // geometry errors only, the probe vector is not used

// Directions of COMPENSA.
constexpr int kFromMachine = 0;
constexpr int kToMachine = 1;

// One arm's errors.
struct ArmErrors {
    double offset[3] = {0.0, 0.0, 0.0};  // mm
    double scale[3] = {0.0, 0.0, 0.0};   // um/m along X, Y, Z
    double square[3] = {0.0, 0.0, 0.0};  // urad: XY, XZ, YZ
    double tilt[3] = {0.0, 0.0, 0.0};    // urad: rotation about X, Y, Z, acting on the probe
};

// Reads the section of arm armNumber from the file. Returns kOk, kCannotOpen,
// kBadFile (with a one-line reason in error when given) or kUnknownArm.
int ReadArmErrors(const std::string& fileName, int armNumber, ArmErrors& errors,
                  std::string* error = nullptr);

// The error of a reading (machine coordinates) at position with the probe
// vector, with the extra offset of SetCompensMode, in the given mode.
void ErrorAt(const ArmErrors& errors, int mode, const double extra[3], const double position[3],
             const double probe[3], double error[3]);

// Corrects position in place: kFromMachine subtracts the error of the
// reading; kToMachine finds the reading whose correction gives position.
// Returns kOk or kUnknownDirection (position unchanged).
int Compensate(const ArmErrors& errors, int mode, const double extra[3], int direction,
               const double probe[3], double position[3]);

// The state behind the exports: what InitCompens loaded, the mode and the
// extra offset. Every call takes the state's lock, so the exports may be
// called from any thread.
int Init(const char* fileName, int armNumber);
int SetMode(int mode, const double* values);
int Apply(int direction, const double* probe, double* position);

}  // namespace wcompens
