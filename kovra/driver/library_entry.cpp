// The library's attach and detach: the extension-module start and the
// binding of the host's active machine.

#include "kovra/driver/driver_state.h"
#include "kovra/driver/exports.h"
#include "platform/module.h"

namespace {

AFX_EXTENSION_MODULE kovraModule;

__attribute__((constructor)) void OnProcessAttach() {
    AfxInitExtensionModule(kovraModule, nullptr);
    driver_machine = global_machine_active;
    FetchPartProgram();
    // The class library keeps this object for the module's lifetime.
    new CDynLinkLibrary(kovraModule);
}

__attribute__((destructor)) void OnProcessDetach() {
    driver_close();
}

}  // namespace
