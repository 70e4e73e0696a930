#pragma once
// Calls of the registry store that only the host and the tests make; the
// driver sees the store through kovra/host/regeditor.h alone.

#include <string>

#include "kovra/host/regeditor.h"

// Where WriteRegSettingsToDebugFile sends its lines: one call per line, each
// ending in "\n". Null (the start) drops them. Any thread; the writer is
// called on the thread that asks for the listing, with no lock of the store
// held, so it may call the store itself.
REGEDITOR_API void SetRegDebugWriter(void (*writer)(const wchar_t* line));

// Blocks until every write made before the call is in its file (or has
// failed with a message on standard error). The host calls it on exit; the
// store also flushes when the process ends normally.
REGEDITOR_API void RegFlush();

// Flushes, forgets everything held in memory (values and registrations) and
// reads the file locations from the environment and the files again, as at
// the first use of the store. For tests that point the store at a
// temporary folder after it has been used.
REGEDITOR_API void RegReloadForTest();

// The files in use, as absolute paths in UTF-8; empty when there is none
// (no home folder for the per-user file).
REGEDITOR_API std::string RegMachineFilePath();
REGEDITOR_API std::string RegUserFilePath();
