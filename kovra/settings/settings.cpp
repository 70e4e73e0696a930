/*
 * Keeps the driver's options in global variables and moves them to and from the host's registry as
 * text, steered by a table that gives each option its key, type code, variable, default and scope.
 * RegisterSettings announces the keys, LoadSettings parses stored text through StoreText, and
 * SaveSettings writes it back through FormatValue; points bypass both helpers and use one key per
 * component. Load and save choose the section by the same rule, so a value is read from where it
 * was saved. ApplyOptionsVersionRule must follow a load, because it judges the loaded
 * OptionsVersion.
 */
#include "kovra/settings/settings.h"

#include <cwchar>
#include <limits>

#include "kovra/geometry/axis_mapping.h"
#include "kovra/host/host.h"
#include "kovra/host/regeditor.h"
#include "kovra/terminal/terminal.h"
#include "platform/format.h"
#include "platform/numbers.h"

// AxisX, AxisY and AxisZ are the code bytes of the axis mapping and are
// defined with it.
std::uint8_t DebugLog = 0;
std::wstring DebugFile;
// Options with type code kSettingU8 must be atomic bytes, because StoreText and FormatValue cast
// their address to that type. The kSettingBool8 options are plain bytes, so changing an option's
// type code means changing its variable too.
std::atomic<std::uint8_t> DebugPosReport{0};
std::uint8_t DebugWindow = 0;
std::wstring DebugTitle;
std::atomic<std::uint8_t> DebugCPU{0};
std::atomic<std::uint8_t> DebugCMM{0};
std::uint8_t DebugLogReset = 0;
float OptionsVersion = 0.0f;
// The initial zero lasts only until the table is loaded; the table's own default for this option
// is 3.
std::atomic<std::uint8_t> TrackingSpeed{0};
std::atomic<std::uint8_t> VolCompMethod{0};
std::wstring CompensFileName;
std::uint8_t ARM2CompMode = 0;
std::int32_t WCompensMode = 1;
std::uint8_t UsingOldWcompens32 = 0;
CPoint3 VolOffset;

// Makes the next ListSettings call also dump the registered keys. That call clears it, so later
// listings leave the dump out unless it is set again.
bool regDumpPending = true;

namespace {

constexpr bool kUser = true;
constexpr bool kMachine = false;

// Sets the last two flags to 1 for each option built here, so perUser alone decides whether it
// lives in the prefixed per-user section or in the plain one.
SettingEntry Entry(const wchar_t* name, int type, void* value, const wchar_t* def, bool perUser) {
    return SettingEntry{name, type, value, def, -1, static_cast<std::uint8_t>(perUser ? 1 : 0),
                        1,    1};
}

}  // namespace

// The last entry ends the table in two ways: its type stops the register, load, default and save
// loops, and its null name stops the listing. New options go before it. The value pointer is
// untyped, so it must address exactly the C++ type that StoreText casts to for the given code. The
// default axis codes 0, 2 and 4 are even, so no axis is negated by default.
SettingEntry driverSettings[kSettingCount + 1] = {
    Entry(L"AxisX", kSettingU8, &axisMapping[3], L"0", kMachine),
    Entry(L"AxisY", kSettingU8, &axisMapping[4], L"2", kMachine),
    Entry(L"AxisZ", kSettingU8, &axisMapping[5], L"4", kMachine),
    Entry(L"DebugLog", kSettingBool8, &DebugLog, L"FALSE", kUser),
    Entry(L"DebugFile", kSettingText, &DebugFile, L"debug.txt", kUser),
    Entry(L"DebugPosReport", kSettingU8, &DebugPosReport, L"0", kUser),
    Entry(L"DebugWindow", kSettingBool8, &DebugWindow, L"FALSE", kUser),
    Entry(L"DebugTitle", kSettingText, &DebugTitle, L"Interface", kUser),
    Entry(L"DebugCPU", kSettingU8, &DebugCPU, L"3", kUser),
    Entry(L"DebugCMM", kSettingU8, &DebugCMM, L"3", kUser),
    Entry(L"DebugLogReset", kSettingBool8, &DebugLogReset, L"FALSE", kUser),
    Entry(L"OptionsVersion", kSettingFloat, &OptionsVersion, L"0.0", kMachine),
    Entry(L"TrackingSpeed", kSettingU8, &TrackingSpeed, L"3", kMachine),
    Entry(L"VolCompMethod", kSettingU8, &VolCompMethod, L"0", kMachine),
    Entry(L"CompensFileName", kSettingText, &CompensFileName, L"compens.dat", kMachine),
    Entry(L"ARM2CompMode", kSettingBool8, &ARM2CompMode, L"FALSE", kMachine),
    Entry(L"WCompensMode", kSettingI32, &WCompensMode, L"1", kMachine),
    Entry(L"UsingOldWcompens32", kSettingBool8, &UsingOldWcompens32, L"FALSE", kMachine),
    Entry(L"VolOffset?", kSettingPoint, &VolOffset, L"0.0", kMachine),
    SettingEntry{nullptr, kSettingEnd, nullptr, nullptr, 0, 0, 0, 0},
};

namespace {

constexpr wchar_t kComponentNames[3] = {L'X', L'Y', L'Z'};

// Both flags are needed: a per-user entry whose userFlag is zero stays in the plain section, yet
// SaveSettings still writes it without administrator rights, since that test looks at perUser
// alone.
bool InUserSection(const SettingEntry& entry) {
    return entry.perUser != 0 && entry.userFlag != 0;
}

// The comparison is case-sensitive, and a section shorter than the prefix compares unequal, so it
// counts as unprefixed.
bool HasUserPrefix(const std::wstring& section) {
    return section.compare(0, std::wcslen(kUserSectionPrefix), kUserSectionPrefix) == 0;
}

// The section an entry lives in. Registration always adds the prefix;
// load and save leave a section that already carries it alone.
std::wstring TargetSection(const SettingEntry& entry, const std::wstring& section,
                           bool keepExistingPrefix) {
    if (!InUserSection(entry)) return section;
    if (keepExistingPrefix && HasUserPrefix(section)) return section;
    return kUserSectionPrefix + section;
}

// The type handed to the host's registry for each type code.
int HostType(int type) {
    // Several driver types share one host type; both signed integer widths give 5, and bytes,
    // texts and characters all give 19. The host type therefore cannot tell how to parse a stored
    // value; only the table's own type code can. An unlisted code gives 0.
    switch (type) {
        case kSettingU8:
            return 19;
        case kSettingI16:
            return 5;
        case kSettingI32:
            return 5;
        case kSettingU16:
            return 9;
        case kSettingU32:
            return 9;
        case kSettingFloat:
            return 13;
        case kSettingDouble:
            return 13;
        case kSettingBool8:
            return 15;
        case kSettingBool32:
            return 15;
        case kSettingWideBuffer:
            return 19;
        case kSettingText:
            return 19;
        case kSettingPoint:
            return 13;
        case kSettingChar:
            return 19;
        default:
            return 0;
    }
}

// "VolOffset?" with its "?" replaced by X, Y or Z.
std::wstring ComponentKey(const wchar_t* pattern, int component) {
    // Component 1 of "VolOffset?" gives "VolOffsetY". Only the first mark is replaced, and a name
    // without one comes back unchanged, which would make all three components of a point share a
    // single key.
    std::wstring key(pattern);
    const std::size_t mark = key.find(L'?');
    if (mark != std::wstring::npos) key[mark] = kComponentNames[component];
    return key;
}

// Windows' long is 32 bits, so its conversions saturate at 32 bits where
// Linux's would go on to 64.
std::int32_t ParseSigned32(const std::wstring& text) {
    const long long value = platform::ReadInteger(text.c_str());
    // The limits are tested while the value is still 64 bits wide, since a plain cast would wrap:
    // 3000000000 becomes 2147483647 here instead of a negative number.
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

std::uint32_t ParseUnsigned32(const std::wstring& text) {
    const unsigned long long value = platform::ReadUnsigned(text.c_str());
    // The sign has to be taken from the text, because the unsigned value no longer shows it.
    // Without this test "-2" would be caught by the upper limit below and give 4294967295 instead
    // of the wrapped 4294967294.
    const std::size_t first = text.find_first_not_of(L" \t\n\v\f\r");
    const bool negative = first != std::wstring::npos && text[first] == L'-';
    if (negative) {
        // "-n" wraps modulo 2^32 as the 32-bit conversion does.
        return static_cast<std::uint32_t>(value);
    }
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

// Stored decimals always carry a point; the process locale (Qt's, the
// user's) must not turn "0.5" into 0.
double ParseDouble(const std::wstring& text) {
    return platform::ReadDouble(text.c_str());
}

// Looks for the capitals TRUE anywhere in the text, so "true", "1" and empty text all give 0.
std::uint8_t ParseBool(const std::wstring& text) {
    return text.find(L"TRUE") != std::wstring::npos ? 1 : 0;
}

// Parses the text by the entry's type code and writes the result straight into the option's
// variable. Points and unknown codes fall through to the default case and change nothing, so
// callers must handle kSettingPoint themselves before they get here.
void StoreText(const SettingEntry& entry, const std::wstring& text) {
    switch (entry.type) {
        // Only the low eight bits are kept and no range is checked: "300" stores 44. The store is
        // atomic because other threads may read these options while they are being loaded.
        case kSettingU8:
            static_cast<std::atomic<std::uint8_t>*>(entry.value)
                ->store(static_cast<std::uint8_t>(ParseUnsigned32(text) & 0xFFU));
            break;
        // The value saturates at 32 bits first and is then cut to 16, so "40000" stores -25536.
        case kSettingI16:
            *static_cast<std::int16_t*>(entry.value) =
                static_cast<std::int16_t>(ParseSigned32(text) & 0xFFFF);
            break;
        case kSettingI32:
            *static_cast<std::int32_t*>(entry.value) = ParseSigned32(text);
            break;
        // Cut to the low 16 bits in the same manner: "70000" stores 4464.
        case kSettingU16:
            *static_cast<std::uint16_t*>(entry.value) =
                static_cast<std::uint16_t>(ParseUnsigned32(text) & 0xFFFFU);
            break;
        case kSettingU32:
            *static_cast<std::uint32_t*>(entry.value) = ParseUnsigned32(text);
            break;
        case kSettingFloat:
            *static_cast<float*>(entry.value) = platform::ReadFloat(text.c_str());
            break;
        case kSettingDouble:
            *static_cast<double*>(entry.value) = ParseDouble(text);
            break;
        case kSettingBool8:
            *static_cast<std::uint8_t*>(entry.value) = ParseBool(text);
            break;
        case kSettingBool32:
            *static_cast<std::int32_t*>(entry.value) = ParseBool(text);
            break;
        case kSettingWideBuffer: {
            auto* buffer = static_cast<SettingWideBuffer*>(entry.value);
            if (buffer->text == nullptr || buffer->capacity <= 0) break;
            // The capacity counts the terminator, so a buffer of 8 takes at most 7 characters and
            // longer text is cut. A capacity of 1 leaves an empty string, while a null buffer or a
            // capacity below 1 is left untouched above.
            const std::size_t room = static_cast<std::size_t>(buffer->capacity) - 1;
            const std::size_t n = text.size() < room ? text.size() : room;
            text.copy(buffer->text, n);
            buffer->text[n] = L'\0';
            break;
        }
        case kSettingText:
            *static_cast<std::wstring*>(entry.value) = text;
            break;
        // Only the first character counts; empty text stores a null character, as text[0] would.
        case kSettingChar:
            *static_cast<wchar_t*>(entry.value) = text.empty() ? L'\0' : text[0];
            break;
        default:
            break;
    }
}

// The counterpart of StoreText: it gives the text that SaveSettings stores and a later load
// parses. A new type code needs a case in both functions, in HostType and in ListEntry.
std::wstring FormatValue(const SettingEntry& entry) {
    wchar_t buffer[128];
    switch (entry.type) {
        case kSettingU8:
            FormatWide(
                buffer, std::size(buffer), L"%d",
                static_cast<int>(static_cast<std::atomic<std::uint8_t>*>(entry.value)->load()));
            return buffer;
        case kSettingI16:
            FormatWide(buffer, std::size(buffer), L"%hd",
                       static_cast<int>(*static_cast<std::int16_t*>(entry.value)));
            return buffer;
        case kSettingI32:
            FormatWide(buffer, std::size(buffer), L"%d", *static_cast<std::int32_t*>(entry.value));
            return buffer;
        case kSettingU16:
            FormatWide(buffer, std::size(buffer), L"%u",
                       static_cast<unsigned>(*static_cast<std::uint16_t*>(entry.value)));
            return buffer;
        case kSettingU32:
            FormatWide(buffer, std::size(buffer), L"%lu",
                       *static_cast<std::uint32_t*>(entry.value));
            return buffer;
        // Six decimals are written, so a float smaller than about 0.0000005 is saved as zero and
        // reads back as such. Doubles keep ten decimals.
        case kSettingFloat:
            FormatWide(buffer, std::size(buffer), L"%f",
                       static_cast<double>(*static_cast<float*>(entry.value)));
            return buffer;
        case kSettingDouble:
            // Up to 309 digits before the point: longer than the buffer.
            return FormatWideString(L"%.10lf", *static_cast<double*>(entry.value));
        case kSettingBool8:
            // These exact capitals are what ParseBool searches for; another spelling would load as
            // false.
            return *static_cast<std::uint8_t*>(entry.value) != 0 ? L"TRUE" : L"FALSE";
        case kSettingBool32:
            return *static_cast<std::int32_t*>(entry.value) != 0 ? L"TRUE" : L"FALSE";
        case kSettingWideBuffer: {
            const auto* wide = static_cast<SettingWideBuffer*>(entry.value);
            return wide->text != nullptr ? wide->text : L"";
        }
        case kSettingText:
            return *static_cast<std::wstring*>(entry.value);
        case kSettingChar:
            FormatWide(buffer, std::size(buffer), L"%c",
                       static_cast<int>(*static_cast<wchar_t*>(entry.value)));
            return buffer;
        // A point also ends here and gives empty text, which is why SaveSettings formats its
        // components itself.
        default:
            return L"";
    }
}

const wchar_t* BoolText(bool value) {
    return value ? L"TRUE" : L"FALSE";
}

// Prints the value in memory, not the stored one, so the listing shows what the driver is using
// even when the registry holds something else.
void ListEntry(const SettingEntry& entry) {
    switch (entry.type) {
        case kSettingU8:
            debug.Print(L"  %s = %u\n", entry.name,
                        static_cast<unsigned>(
                            static_cast<std::atomic<std::uint8_t>*>(entry.value)->load()));
            break;
        case kSettingI16:
            debug.Print(L"  %s = %d\n", entry.name,
                        static_cast<int>(*static_cast<std::int16_t*>(entry.value)));
            break;
        case kSettingI32:
            debug.Print(L"  %s = %ld\n", entry.name, *static_cast<std::int32_t*>(entry.value));
            break;
        case kSettingU16:
            debug.Print(L"  %s = %u\n", entry.name,
                        static_cast<unsigned>(*static_cast<std::uint16_t*>(entry.value)));
            break;
        case kSettingU32:
            debug.Print(L"  %s = %lu\n", entry.name, *static_cast<std::uint32_t*>(entry.value));
            break;
        case kSettingFloat:
            debug.Print(L"  %s = %f\n", entry.name,
                        static_cast<double>(*static_cast<float*>(entry.value)));
            break;
        case kSettingDouble:
            debug.Print(L"  %s = %lf\n", entry.name, *static_cast<double*>(entry.value));
            break;
        case kSettingBool8:
            debug.Print(L"  %s = %s\n", entry.name,
                        BoolText(*static_cast<std::uint8_t*>(entry.value) != 0));
            break;
        case kSettingBool32:
            debug.Print(L"  %s = %s\n", entry.name,
                        BoolText(*static_cast<std::int32_t*>(entry.value) != 0));
            break;
        // FormatValue turns a null wide buffer into empty text. The temporary string it returns
        // lives until the Print call has finished, so passing its c_str() is valid.
        case kSettingWideBuffer:
        case kSettingText:
            debug.Print(L"  %s = %s\n", entry.name, FormatValue(entry).c_str());
            break;
        // The three components share one line under the table's name, with the "?" still in it.
        case kSettingPoint: {
            const auto* point = static_cast<CPoint3*>(entry.value);
            debug.Print(L"  %s = {%lf, %lf, %lf}\n", entry.name, point->x, point->y, point->z);
            break;
        }
        case kSettingChar:
            debug.Print(L"  %s = %c\n", entry.name,
                        static_cast<int>(*static_cast<wchar_t*>(entry.value)));
            break;
        default:
            debug.Print(L"  %s = *** unrecognized type %u ***\n", entry.name,
                        static_cast<unsigned>(entry.type));
            break;
    }
}

}  // namespace

// Announces each key with its default and then asks the host to carry over values from the plain
// section. A null table or section does nothing.
void RegisterSettings(SettingEntry* table, const wchar_t* section) {
    if (table == nullptr || section == nullptr) return;
    const std::wstring plain(section);
    for (const SettingEntry* entry = table; entry->type != kSettingEnd; ++entry) {
        const std::wstring target = TargetSection(*entry, plain, false);
        const int hostType = HostType(entry->type);
        // A point takes three keys, X, Y and Z, all registered with the same default text.
        const int keys = entry->type == kSettingPoint ? 3 : 1;
        for (int k = 0; k < keys; ++k) {
            const std::wstring key =
                entry->type == kSettingPoint ? ComponentKey(entry->name, k) : entry->name;
            AddRegSetting(target.c_str(), key.c_str(), entry->defaultText, hostType,
                          entry->regParam, entry->perUser != 0, entry->regFlag != 0,
                          entry->userFlag != 0);
        }
        // Only these entries have a prefixed target that differs from the plain section. For the
        // others, old and new place would be the same, so nothing is migrated.
        if (InUserSection(*entry)) {
            for (int k = 0; k < keys; ++k) {
                const std::wstring key =
                    entry->type == kSettingPoint ? ComponentKey(entry->name, k) : entry->name;
                MigrateINISetting(plain.c_str(), key.c_str(), hostType, entry->perUser != 0,
                                  entry->userFlag != 0, target.c_str(), key.c_str());
            }
        }
    }
}

// Fills every variable in the table, whatever the result: a key without stored text takes its
// default. The result only tells whether a section existed, not whether any particular key was
// found.
int LoadSettings(SettingEntry* table, const wchar_t* section) {
    if (table == nullptr || section == nullptr) return 0;
    const std::wstring plain(section);
    const std::wstring user = kUserSectionPrefix + plain;
    // One existing section is enough, so a user who has only per-user values still counts as
    // having settings. ApplyOptionsVersionRule takes a zero here as a first start.
    const int found = (RegKeyExists(plain.c_str()) != 0 || RegKeyExists(user.c_str()) != 0) ? 1 : 0;

    for (const SettingEntry* entry = table; entry->type != kSettingEnd; ++entry) {
        const std::wstring target = TargetSection(*entry, plain, true);
        if (entry->type == kSettingPoint) {
            auto* point = static_cast<CPoint3*>(entry->value);
            // Pointers to the components let one loop read the three keys, each falling back to
            // the same default text.
            double* components[3] = {&point->x, &point->y, &point->z};
            for (int k = 0; k < 3; ++k) {
                const std::wstring key = ComponentKey(entry->name, k);
                *components[k] =
                    ParseDouble(GetRegString(target.c_str(), key.c_str(), entry->defaultText));
            }
        } else {
            StoreText(*entry, GetRegString(target.c_str(), entry->name, entry->defaultText));
        }
    }
    return found;
}

// Resets the variables in memory only; the registry keeps its values until SaveSettings is called.
// A point's single default text is used for all three components.
void LoadSettingDefaults(SettingEntry* table) {
    if (table == nullptr) return;
    for (const SettingEntry* entry = table; entry->type != kSettingEnd; ++entry) {
        if (entry->type == kSettingPoint) {
            const double component = ParseDouble(entry->defaultText);
            *static_cast<CPoint3*>(entry->value) = CPoint3(component, component, component);
        } else {
            StoreText(*entry, entry->defaultText);
        }
    }
}

// Writes the current variables to the registry. The results of the single writes are ignored, so
// the caller does not learn of a value that was refused.
void SaveSettings(SettingEntry* table, const wchar_t* section) {
    if (table == nullptr || section == nullptr) return;
    const std::wstring plain(section);
    const bool admin = IsAdmin() != 0;
    for (const SettingEntry* entry = table; entry->type != kSettingEnd; ++entry) {
        // Without administrator rights the machine-wide entries are skipped and only the per-user
        // ones are written, so changed machine options then last only as long as the process.
        if (entry->perUser == 0 && !admin) continue;
        const std::wstring target = TargetSection(*entry, plain, true);
        if (entry->type == kSettingPoint) {
            const auto* point = static_cast<const CPoint3*>(entry->value);
            const double components[3] = {point->x, point->y, point->z};
            for (int k = 0; k < 3; ++k) {
                // Unbounded: a bounded text would cut the digits of a large
                // value and store another number.
                const std::wstring text = FormatWideString(L"%.10lf", components[k]);
                WriteRegString(target.c_str(), ComponentKey(entry->name, k).c_str(), text.c_str(),
                               false);
            }
        } else {
            WriteRegString(target.c_str(), entry->name, FormatValue(*entry).c_str(), false);
        }
    }
}

// The two halves are independent: a null table or section skips the listing, but a pending
// registry dump is still made.
void ListSettings(SettingEntry* table, const wchar_t* section) {
    if (table != nullptr && section != nullptr) {
        debug.Print(L"BEGIN listing of INI active (in memory) values for [%s]\n", section);
        for (const SettingEntry* entry = table; entry->name != nullptr; ++entry) {
            ListEntry(*entry);
        }
        debug.Print(L"END listing of INI active (in memory) values for [%s]\n", section);
    }
    if (regDumpPending) {
        WriteRegSettingsToDebugFile();
        regDumpPending = false;
    }
}

bool ApplyOptionsVersionRule(int loadResult, SettingEntry* table, const wchar_t* section) {
    // Returns early only when a section existed and its version is not older than the current one.
    // Written as a negated less-than, the test also leaves a not-a-number version alone.
    if (loadResult != 0 && !(OptionsVersion < kCurrentOptionsVersion)) return false;
    // The version is raised before saving so that it is stored along with the other values. It is
    // a machine-wide entry, so without administrator rights the stored version stays old, and the
    // rule applies again after the next load although true is returned.
    OptionsVersion = kCurrentOptionsVersion;
    SaveSettings(table, section);
    return true;
}
