// The host's preferences file ("qmxhost/qmxhost.ini"): whatever it holds,
// the host starts with units of mm or inch, tip1 among its tips, tips with
// names that are neither empty nor taken and offsets of finite numbers, and
// an active tip among them. What it then saves reads back the same.

#include <QCoreApplication>
#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz/fuzz_support.h"
#include "outside/qmxhost/host_preferences.h"

namespace {

void CheckSound(const qmxhost::HostPreferences& p) {
    KOVRA_FUZZ_CHECK(p.units == "mm" || p.units == "inch");
    KOVRA_FUZZ_CHECK(!p.tips.empty() && p.tips.front().name == L"tip1");
    std::set<std::wstring> names;
    bool activeKnown = false;
    for (const qmxhost::TipPreference& tip : p.tips) {
        KOVRA_FUZZ_CHECK(!tip.name.empty());
        KOVRA_FUZZ_CHECK(names.insert(tip.name).second);
        KOVRA_FUZZ_CHECK(std::isfinite(tip.offset.x) && std::isfinite(tip.offset.y) &&
                         std::isfinite(tip.offset.z));
        activeKnown = activeKnown || tip.name == p.activeTip;
    }
    KOVRA_FUZZ_CHECK(activeKnown);
}

bool Same(const qmxhost::HostPreferences& a, const qmxhost::HostPreferences& b) {
    if (a.units != b.units || a.device != b.device || a.activeTip != b.activeTip ||
        a.tips.size() != b.tips.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.tips.size(); ++i) {
        const auto& s = a.tips[i];
        const auto& t = b.tips[i];
        if (s.name != t.name || s.offset.x != t.offset.x || s.offset.y != t.offset.y ||
            s.offset.z != t.offset.z) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString file =
        QString::fromStdString(kovra_fuzz::WriteFile("qmxhost.ini", kovra_fuzz::Bytes(data, size)));
    const qmxhost::HostPreferences loaded = qmxhost::LoadPreferences(file);
    CheckSound(loaded);

    const QString saved = QString::fromStdString((kovra_fuzz::Folder() / "saved.ini").string());
    kovra_fuzz::RemoveFile("saved.ini");
    KOVRA_FUZZ_CHECK(qmxhost::SavePreferences(loaded, saved));
    const qmxhost::HostPreferences again = qmxhost::LoadPreferences(saved);
    CheckSound(again);
    KOVRA_FUZZ_CHECK(Same(loaded, again));
    return 0;
}
