#pragma once
// The host's own settings that the operator's window remembers between runs:
// units, device and tips. They live in the user's settings (QSettings, INI
// form, "qmxhost/qmxhost.ini" in the user's configuration folder), apart from
// the driver's registry store. The headless script runner never reads them.

#include <QString>
#include <string>
#include <vector>

#include "kovra/geometry/point3.h"

namespace qmxhost {

struct TipPreference {
    std::wstring name;
    CPoint3 offset;       // host units
    double radius = 0.0;  // the ball's, host units: taken off the measured features
};

struct HostPreferences {
    std::string units = "mm";  // mm or inch
    std::wstring device = L"KOVRA1";
    // Always holds tip1.
    std::vector<TipPreference> tips{{L"tip1", CPoint3()}};
    std::wstring activeTip = L"tip1";
};

// The user's settings file (tests point QSettings' user folder elsewhere).
QString PreferencesFile();
// Missing or unreadable entries keep their defaults; a tip with a name that
// is empty or taken, or an offset that is not three finite numbers, is left
// out.
HostPreferences LoadPreferences(const QString& file = PreferencesFile());
// False when the file could not be written.
bool SavePreferences(const HostPreferences& preferences, const QString& file = PreferencesFile());

}  // namespace qmxhost
