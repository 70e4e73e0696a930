#pragma once
// The driver's settings: one table of named entries, each with a
// process-wide variable that the rest of the driver reads directly, and a
// stored copy in the host's registry store.
//
// Registration, load, save and listing run on the host's user-interface
// thread. The byte-sized settings (type 1) are atomics, because the arm
// reader thread reads the axis codes and the tracking speed while the setup
// pages may change them.

#include <atomic>
#include <cstdint>
#include <string>

#include "kovra/geometry/axis_mapping.h"
#include "kovra/geometry/point3.h"

// Type codes of SettingEntry::type.
enum SettingType : int {
    kSettingEnd = 0,
    kSettingU8 = 1,           // std::atomic<std::uint8_t>
    kSettingI16 = 3,          // std::int16_t
    kSettingI32 = 5,          // std::int32_t
    kSettingU16 = 7,          // std::uint16_t
    kSettingU32 = 9,          // std::uint32_t
    kSettingFloat = 11,       // float
    kSettingDouble = 13,      // double
    kSettingBool8 = 15,       // std::uint8_t, 0 or 1
    kSettingBool32 = 17,      // std::int32_t, 0 or 1
    kSettingWideBuffer = 19,  // SettingWideBuffer
    kSettingText = 21,        // std::wstring
    kSettingPoint = 23,       // CPoint3, three keys: the "?" of the name is X, Y, Z
    kSettingChar = 25,        // wchar_t
};

// A fixed buffer of wide characters (type 19): the copy is bounded by its
// capacity.
struct SettingWideBuffer {
    wchar_t* text;
    int capacity;  // characters, terminator included
};

struct SettingEntry {
    const wchar_t* name;         // registry key; for type 23 a pattern with one "?"
    int type;                    // SettingType; 0 ends the table
    void* value;                 // the process-wide variable
    const wchar_t* defaultText;  // default, as text
    int regParam;                // handed to AddRegSetting
    std::uint8_t perUser;        // lives in the per-user section
    std::uint8_t regFlag;        // handed to AddRegSetting
    std::uint8_t userFlag;       // with perUser, selects the per-user section
};

constexpr int kSettingCount = 19;
extern SettingEntry driverSettings[kSettingCount + 1];

// The settings' variables, under their registry names. The axis codes
// AxisX, AxisY and AxisZ are the code bytes of the axis mapping itself.
extern std::uint8_t DebugLog;
extern std::wstring DebugFile;
extern std::atomic<std::uint8_t> DebugPosReport;
extern std::uint8_t DebugWindow;
extern std::wstring DebugTitle;
extern std::atomic<std::uint8_t> DebugCPU;
extern std::atomic<std::uint8_t> DebugCMM;
extern std::uint8_t DebugLogReset;
extern float OptionsVersion;
extern std::atomic<std::uint8_t> TrackingSpeed;  // mouse speed used when the host's is out of range
extern std::atomic<std::uint8_t> VolCompMethod;
extern std::wstring CompensFileName;
extern std::uint8_t ARM2CompMode;
extern std::int32_t WCompensMode;
extern std::uint8_t UsingOldWcompens32;
extern CPoint3 VolOffset;  // millimetres; keys VolOffsetX, VolOffsetY, VolOffsetZ

// The current options version, and the text of the prefix of per-user sections.
constexpr float kCurrentOptionsVersion = 1.14f;
constexpr const wchar_t* kUserSectionPrefix = L"USER_";

void RegisterSettings(SettingEntry* table, const wchar_t* section);
// 1 when the store held the section or its per-user section before the load.
int LoadSettings(SettingEntry* table, const wchar_t* section);
// Every variable as a load from an empty store leaves it: its default.
void LoadSettingDefaults(SettingEntry* table);
void SaveSettings(SettingEntry* table, const wchar_t* section);
void ListSettings(SettingEntry* table, const wchar_t* section);
// The options-version rule: writes the table back when the store is new or
// older than the current version. Returns whether it saved.
bool ApplyOptionsVersionRule(int loadResult, SettingEntry* table, const wchar_t* section);

// Set at load, cleared once the host has listed its registry.
extern bool regDumpPending;
