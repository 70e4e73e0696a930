#include "platform/widgets/dialog_template.h"

#include <atomic>

namespace platform {

namespace {

// Constant-initialised, so an application library may install its locator
// from its own load-time constructor, before anything here has run.
std::atomic<const ResourceLocator*> installedLocator{nullptr};

}  // namespace

void InstallResourceLocator(const ResourceLocator* locator) {
    installedLocator.store(locator, std::memory_order_release);
}

const ResourceLocator* InstalledResourceLocator() {
    return installedLocator.load(std::memory_order_acquire);
}

bool FindDialogTemplate(int id, DialogTemplate& out, std::wstring& error) {
    const ResourceLocator* locator = InstalledResourceLocator();
    if (locator == nullptr) {
        error = L"no resources are installed, so dialog template " + std::to_wstring(id) +
                L" cannot be found";
        return false;
    }
    return locator->FindDialogTemplate(id, out, error);
}

std::wstring LoadResourceString(int id) {
    const ResourceLocator* locator = InstalledResourceLocator();
    return locator != nullptr ? locator->LoadString(id) : std::wstring();
}

}  // namespace platform
