// The host's remembered settings, over QSettings.

#include "outside/qmxhost/host_preferences.h"

#include <QSettings>
#include <algorithm>
#include <cmath>
#include <vector>

namespace qmxhost {
namespace {

bool Finite(const CPoint3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

}  // namespace

// The QSettings object lives only for this expression: it is built to work out the path, and
// nothing is read from it or set in it.
QString PreferencesFile() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("qmxhost"),
                     QStringLiteral("qmxhost"))
        .fileName();
}

// Starts from the defaults and replaces a field only when its entry passes its check, so there is
// no failure to report: a missing file yields mm, KOVRA1 and tip1 with a zero offset.
HostPreferences LoadPreferences(const QString& file) {
    HostPreferences preferences;
    QSettings settings(file, QSettings::IniFormat);
    const QString units = settings.value(QStringLiteral("host/units")).toString();
    // The match is exact: "Inch" or "MM" leaves the default.
    if (units == QLatin1String("mm") || units == QLatin1String("inch")) {
        preferences.units = units.toStdString();
    }
    // Asking whether the key exists keeps a stored empty device apart from a missing one; only the
    // missing one falls back to the default.
    if (settings.contains(QStringLiteral("host/device"))) {
        preferences.device =
            settings.value(QStringLiteral("host/device")).toString().toStdWString();
    }
    // Also enters the "tips" group, so the keys below are relative to it until endArray. Without a
    // stored size the count is 0 and no entry gets through.
    const int count = settings.beginReadArray(QStringLiteral("tips"));
    // The entries the file holds, in order: its size alone may claim
    // billions of them.
    std::vector<int> entries;
    for (const QString& group : settings.childGroups()) {
        bool number = false;
        const int entry = group.toInt(&number);
        if (number && entry >= 1 && entry <= count) entries.push_back(entry);
    }
    // Group names are text, where "10" sorts before "2". Numeric order matters because tips are
    // appended as they are met and, tip1 aside, the first of two equal names wins.
    std::sort(entries.begin(), entries.end());
    for (const int entry : entries) {
        // Groups count from 1, array indexes from 0: group "3" is index 2.
        settings.setArrayIndex(entry - 1);
        TipPreference tip;
        tip.name = settings.value(QStringLiteral("name")).toString().trimmed().toStdWString();
        bool okX = false, okY = false, okZ = false;
        tip.offset = CPoint3(settings.value(QStringLiteral("x")).toDouble(&okX),
                             settings.value(QStringLiteral("y")).toDouble(&okY),
                             settings.value(QStringLiteral("z")).toDouble(&okZ));
        if (tip.name.empty() || !(okX && okY && okZ) || !Finite(tip.offset)) continue;
        // A ball radius that does not read is none, not a reason to lose the tip.
        bool okRadius = false;
        tip.radius = settings.value(QStringLiteral("radius"), 0.0).toDouble(&okRadius);
        if (!okRadius || !std::isfinite(tip.radius) || tip.radius < 0) tip.radius = 0.0;
        bool taken = false;
        for (TipPreference& known : preferences.tips) {
            if (known.name != tip.name) continue;
            // tip1 is always there; a remembered offset of it replaces zero.
            if (known.name == L"tip1") {
                // Unlike other names, a repeated tip1 overwrites the one before, so its last valid
                // entry wins.
                known.offset = tip.offset;
                known.radius = tip.radius;
            }
            taken = true;
        }
        if (!taken) preferences.tips.push_back(tip);
    }
    settings.endArray();
    const std::wstring active =
        settings.value(QStringLiteral("host/tip")).toString().toStdWString();
    // Checked only once the list is complete; a remembered name whose tip was dropped leaves tip1
    // active.
    for (const TipPreference& tip : preferences.tips) {
        if (tip.name == active) preferences.activeTip = active;
    }
    return preferences;
}

bool SavePreferences(const HostPreferences& preferences, const QString& file) {
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(QStringLiteral("host/units"), QString::fromStdString(preferences.units));
    settings.setValue(QStringLiteral("host/device"), QString::fromStdWString(preferences.device));
    settings.setValue(QStringLiteral("host/tip"), QString::fromStdWString(preferences.activeTip));
    // Clears the old array first: going from five tips to three would otherwise leave groups 4 and
    // 5 in the file.
    settings.remove(QStringLiteral("tips"));
    settings.beginWriteArray(QStringLiteral("tips"), static_cast<int>(preferences.tips.size()));
    for (std::size_t i = 0; i < preferences.tips.size(); ++i) {
        const TipPreference& tip = preferences.tips[i];
        settings.setArrayIndex(static_cast<int>(i));
        settings.setValue(QStringLiteral("name"), QString::fromStdWString(tip.name));
        settings.setValue(QStringLiteral("x"), tip.offset.x);
        settings.setValue(QStringLiteral("y"), tip.offset.y);
        settings.setValue(QStringLiteral("z"), tip.offset.z);
        settings.setValue(QStringLiteral("radius"), tip.radius);
    }
    settings.endArray();
    // setValue may only buffer a change; status can tell of a failed write only after sync has
    // tried it.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

}  // namespace qmxhost
