#pragma once
// The host's registry library (RegEditor). Sections that begin "USER_" and
// the terminal's section "CTerminal History" are per-user; all others are
// machine-wide. Calls may come from any thread.

#include <string>

#define REGEDITOR_API __attribute__((visibility("default")))

// Non-zero when the section exists in the store.
REGEDITOR_API int RegKeyExists(const wchar_t* section);
// Makes one key known to the host, with its type and default. No result.
REGEDITOR_API void AddRegSetting(const wchar_t* section, const wchar_t* key,
                                 const wchar_t* defaultText, int type, int regParam, bool perUser,
                                 bool regFlag, bool userFlag);
// The stored text, or defaultText (empty text for null) when the key holds
// none.
REGEDITOR_API std::wstring GetRegString(const wchar_t* section, const wchar_t* key,
                                        const wchar_t* defaultText);
// Stores the text; true when it was accepted. flag is the host's own, passed
// false by the driver.
REGEDITOR_API bool WriteRegString(const wchar_t* section, const wchar_t* key, const wchar_t* text,
                                  bool flag);
// Non-zero when the user may write the machine-wide sections.
REGEDITOR_API int IsAdmin();
// Lists the registered keys and their stored values to the host's debug log.
REGEDITOR_API void WriteRegSettingsToDebugFile();
