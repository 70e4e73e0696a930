// The process's application object.

#include "platform/window.h"

#include <atomic>

namespace {

// Set by the first application object's constructor, cleared by its
// destructor; read from any thread.
std::atomic<CWinApp*> application{nullptr};

}  // namespace

CWinApp::CWinApp() {
    CWinApp* none = nullptr;
    application.compare_exchange_strong(none, this, std::memory_order_acq_rel);
}

CWinApp::~CWinApp() {
    CWinApp* self = this;
    application.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

CWinApp* AfxGetApp() {
    return application.load(std::memory_order_acquire);
}

CWnd* AfxGetMainWnd() {
    CWinApp* app = AfxGetApp();
    return app != nullptr ? app->m_pMainWnd : nullptr;
}
