#pragma once
// The check a host program makes at start: can the driver write its debug
// log where it will put it?

#include <ostream>
#include <string>

namespace qmxhost {

// The driver writes its debug log where the per-user setting DebugFile (in
// section USER_KOVRA) says, beside the program by default; an installed
// program's folder is usually not writable, and the driver then logs nothing
// at all. When the file cannot be written, writes one warning line to err
// that begins with program and names the file, and returns false. Creates
// nothing. Call once the registry store is available (after CreateHost).
bool CheckDebugLogWritable(const std::string& program, std::ostream& err);

}  // namespace qmxhost
