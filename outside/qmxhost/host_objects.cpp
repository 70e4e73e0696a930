// The host's objects: the main window, the application object, the empty
// dialog that parents message boxes, the debug terminal and the pointer to
// the active machine.

#include "kovra/host/host.h"
#include "kovra/terminal/terminal.h"
#include "outside/qmxhost/host_control.h"
#include "outside/regeditor/regeditor_control.h"

namespace qmxhost {

CHostMainFrame::CHostMainFrame() {
    // Handles are addresses on this platform; any non-null value names the
    // window to the arm library and to timers.
    m_hWnd = reinterpret_cast<HWND>(this);
}

LRESULT CHostMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    JournalEvent event;
    event.kind = EventKind::kWindowMessage;
    event.code = static_cast<int>(message);
    event.wParam = wParam;
    event.lParam = lParam;
    RecordEvent(std::move(event));
    return 0;
}

namespace {

class CHostDialog : public CDialog {
public:
    CHostDialog() { m_hWnd = reinterpret_cast<HWND>(this); }
};

class CHostApp : public CWinApp {
public:
    explicit CHostApp(CWnd* mainWindow) { m_pMainWnd = mainWindow; }
};

// The registry store lists its settings through the host's debug log.
void WriteRegistryLine(const wchar_t* line);

struct RegistryListingToLog {
    RegistryListingToLog() { SetRegDebugWriter(&WriteRegistryLine); }
    ~RegistryListingToLog() { SetRegDebugWriter(nullptr); }
};

}  // namespace
}  // namespace qmxhost

// Construction order matters: the application object names the main window,
// and the registry's log writer uses the terminal, so each is defined after
// what it uses (and destroyed before it).
static qmxhost::CHostMainFrame hostMainFrame;
static qmxhost::CHostDialog hostEmptyDialog;
static qmxhost::CHostApp hostApp(&hostMainFrame);

HOST_API CTerminal debug;
HOST_API CMachineInterface* global_machine_active = nullptr;
HOST_API CWnd* global_main_frame = &hostMainFrame;
HOST_API CWinApp* global_main_winapp = &hostApp;
HOST_API CDialog* global_EmptyDialog = &hostEmptyDialog;

namespace qmxhost {
namespace {

void WriteRegistryLine(const wchar_t* line) {
    if (line != nullptr) debug.Print(L"%s", line);
}

const RegistryListingToLog registryListingToLog;

}  // namespace
}  // namespace qmxhost
