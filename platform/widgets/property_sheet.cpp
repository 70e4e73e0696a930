/*
 * Builds a Qt dialog for one modal run, drives the pages through it and tears it down again.
 * DoModal loads the templates, makes the widgets and enters exec(); the buttons, Esc and the close
 * box go through CommandFromButton to the virtual OnCommand, while tab clicks go through
 * TabChanged and SetActivePage to Activate. Impl holds the state they share: active is the index
 * of the page on top, and switching marks tab moves the code makes itself. The widget pointers are
 * null outside a run, and DestroyWidgets resets them so that DoModal can run again.
 */
#include "platform/widgets/property_sheet.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtGlobal>
#include <algorithm>
#include <vector>

#include "platform/widgets/dialog_template.h"

IMPLEMENT_DYNAMIC(CPropertySheet, CObject)

namespace {

// Space between the page frame's edge and the page, in pixels.
constexpr int kPageMargin = 6;

// One hook serves all sheets; the function-local static is constructed on first use, so it is
// ready however early SetModalHook is called.
std::function<void(CPropertySheet&)>& ModalHook() {
    static std::function<void(CPropertySheet&)> hook;
    return hook;
}

// The sheet's dialog: Esc and the close box are the Cancel command, as on
// Windows, and reach the sheet instead of closing the dialog directly.
class SheetDialog : public QDialog {
public:
    explicit SheetDialog(std::function<void()> cancel) : cancel_(std::move(cancel)) {}

    // QDialog::reject is deliberately not called: the dialog closes only through EndDialog, so a
    // page that refuses the cancel keeps it open.
    void reject() override { cancel_(); }

private:
    std::function<void()> cancel_;
};

}  // namespace

struct CPropertySheet::Impl {
    std::wstring caption;
    CWnd* parent = nullptr;
    UINT selectPage = 0;
    std::vector<CPropertyPage*> pages;
    // -1 while no page is on top; GetPage turns that into null for GetActivePage.
    int active = -1;
    bool running = false;
    bool switching = false;  // a tab change being handled or undone
    // Owns the widgets below through Qt parentage, so deleting it deletes them too.
    QDialog* dialog = nullptr;
    QTabBar* tabBar = nullptr;
    QFrame* pageArea = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* apply = nullptr;
};

CPropertySheet::CPropertySheet(UINT captionId, CWnd* parentWnd, UINT selectPage)
    : impl_(std::make_unique<Impl>()) {
    impl_->caption = platform::LoadResourceString(static_cast<int>(captionId));
    impl_->parent = parentWnd;
    impl_->selectPage = selectPage;
}

CPropertySheet::CPropertySheet(const wchar_t* caption, CWnd* parentWnd, UINT selectPage)
    : impl_(std::make_unique<Impl>()) {
    impl_->caption = caption != nullptr ? caption : L"";
    impl_->parent = parentWnd;
    impl_->selectPage = selectPage;
}

// The pages are not touched here: a derived sheet's pages are its members
// and are gone by now. They only call back while they have a window, that
// is, during a modal run.
CPropertySheet::~CPropertySheet() {
    DestroyWidgets();
}

// The order of the calls is the tab order and gives the indexes used everywhere else. DoModal
// makes the tabs from this list once, so pages are added before it.
void CPropertySheet::AddPage(CPropertyPage* page) {
    if (page == nullptr) return;
    impl_->pages.push_back(page);
    page->Attach(this);
}

int CPropertySheet::GetPageCount() const {
    return static_cast<int>(impl_->pages.size());
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    if (index < 0 || index >= GetPageCount()) return nullptr;
    return impl_->pages[static_cast<std::size_t>(index)];
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
    const auto found = std::find(impl_->pages.begin(), impl_->pages.end(), page);
    return found == impl_->pages.end() ? -1 : static_cast<int>(found - impl_->pages.begin());
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    return GetPage(impl_->active);
}

int CPropertySheet::GetActiveIndex() const {
    return impl_->active;
}

const std::wstring& CPropertySheet::Caption() const {
    return impl_->caption;
}

void CPropertySheet::SetModalHook(std::function<void(CPropertySheet&)> hook) {
    ModalHook() = std::move(hook);
}

QDialog* CPropertySheet::Dialog() const {
    return impl_->dialog;
}

QTabBar* CPropertySheet::TabBar() const {
    return impl_->tabBar;
}

QPushButton* CPropertySheet::Button(int id) const {
    switch (id) {
        case IDOK:
            return impl_->ok;
        case IDCANCEL:
            return impl_->cancel;
        case ID_APPLY_NOW:
            return impl_->apply;
        default:
            return nullptr;
    }
}

bool CPropertySheet::IsRunning() const {
    return impl_->running;
}

INT_PTR CPropertySheet::DoModal() {
    // A nested run would overwrite the widget pointers of the one under way.
    if (impl_->running || impl_->pages.empty()) return -1;
    // All templates load before any widget exists, so a failure returns with nothing to undo. The
    // sizes and captions used below come from them.
    for (CPropertyPage* page : impl_->pages) {
        std::wstring error;
        if (!page->LoadTemplate(error)) {
            qWarning("property sheet \"%ls\": %ls", impl_->caption.c_str(), error.c_str());
            return -1;
        }
    }

    Impl& d = *impl_;
    auto* dialog = new SheetDialog([this] { CommandFromButton(IDCANCEL); });
    d.dialog = dialog;
    m_hWnd = reinterpret_cast<HWND>(dialog);
    dialog->setWindowTitle(QString::fromStdWString(d.caption));

    int pageWidth = 0;
    int pageHeight = 0;
    // The frame fits the largest width and the largest height, taken separately: pages of 300x200
    // and 250x240 give 300x240, and with the margins a frame of 312x252.
    for (CPropertyPage* page : d.pages) {
        pageWidth = std::max(pageWidth, page->Template().width);
        pageHeight = std::max(pageHeight, page->Template().height);
    }

    auto* layout = new QVBoxLayout(dialog);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    d.tabBar = new QTabBar(dialog);
    d.tabBar->setObjectName(QStringLiteral("tabs"));
    d.tabBar->setExpanding(false);
    for (CPropertyPage* page : d.pages) d.tabBar->addTab(QString::fromStdWString(page->Caption()));
    layout->addWidget(d.tabBar);
    layout->setSpacing(0);

    d.pageArea = new QFrame(dialog);
    d.pageArea->setFrameShape(QFrame::StyledPanel);
    d.pageArea->setFixedSize(pageWidth + 2 * kPageMargin, pageHeight + 2 * kPageMargin);
    layout->addWidget(d.pageArea);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, kPageMargin, 0, 0);
    buttons->addStretch(1);
    d.ok = new QPushButton(QStringLiteral("OK"), dialog);
    d.cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    d.apply = new QPushButton(QStringLiteral("&Apply"), dialog);
    d.ok->setObjectName(QStringLiteral("ok"));
    d.cancel->setObjectName(QStringLiteral("cancel"));
    d.apply->setObjectName(QStringLiteral("apply"));
    d.ok->setDefault(true);
    d.apply->setEnabled(false);
    for (QPushButton* button : {d.ok, d.cancel, d.apply}) buttons->addWidget(button);
    layout->addLayout(buttons);
    QObject::connect(d.ok, &QPushButton::clicked, dialog, [this] { CommandFromButton(IDOK); });
    QObject::connect(d.cancel, &QPushButton::clicked, dialog,
                     [this] { CommandFromButton(IDCANCEL); });
    QObject::connect(d.apply, &QPushButton::clicked, dialog,
                     [this] { CommandFromButton(ID_APPLY_NOW); });

    // Set before OnInitDialog because SetActivePage refuses while it is false.
    d.running = true;
    d.active = -1;
    OnInitDialog();
    // Connected only now because adding the first tab to an empty bar already emits
    // currentChanged, which would activate page 0 ahead of the chosen start page.
    QObject::connect(d.tabBar, &QTabBar::currentChanged, dialog,
                     [this](int index) { TabChanged(index); });

    if (ModalHook()) {
        // The zero timer fires only once exec() processes events, and dialog as its context drops
        // the call if the dialog is gone by then.
        QTimer::singleShot(0, dialog, [this] {
            // Works on a copy, so the hook may replace or remove itself while it runs.
            if (const auto hook = ModalHook()) hook(*this);
        });
    }
    dialog->setModal(true);
    const int result = dialog->exec();

    DestroyWidgets();
    return result;
}

void CPropertySheet::EndDialog(int result) {
    // done() only hides the dialog and lets exec() return this result; the widgets live on until
    // DestroyWidgets, so a page or button handler can call this.
    if (impl_->dialog != nullptr) impl_->dialog->done(result);
}

BOOL CPropertySheet::OnInitDialog() {
    int start = static_cast<int>(impl_->selectPage);
    // With three pages, selectPage 5 opens page 0. A value too large for int turns negative and
    // does the same.
    if (start < 0 || start >= GetPageCount()) start = 0;
    Activate(start);
    return TRUE;
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (LOWORD(wParam)) {
        case IDOK:
            if (Apply()) EndDialog(IDOK);
            return TRUE;
        case IDCANCEL:
            // Every page is asked before any is reset, so a refusal leaves all of them untouched.
            for (CPropertyPage* page : impl_->pages) {
                if (page->IsCreated() && !page->OnQueryCancel()) return TRUE;
            }
            for (CPropertyPage* page : impl_->pages) {
                if (page->IsCreated()) page->OnReset();
            }
            EndDialog(IDCANCEL);
            return TRUE;
        case ID_APPLY_NOW:
            if (Apply() && impl_->ok != nullptr) impl_->ok->setFocus();
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL CPropertySheet::SetActivePage(int index) {
    if (!impl_->running || index < 0 || index >= GetPageCount()) return FALSE;
    // Already on top: neither OnKillActive nor OnSetActive runs.
    if (index == impl_->active) return TRUE;
    CPropertyPage* leaving = GetActivePage();
    if (leaving != nullptr && !leaving->OnKillActive()) return FALSE;
    return Activate(index) ? TRUE : FALSE;
}

void CPropertySheet::PageModifiedChanged() {
    // Outside a run there is no button to update.
    if (impl_->apply == nullptr) return;
    const bool anyModified = std::any_of(impl_->pages.begin(), impl_->pages.end(),
                                         [](CPropertyPage* page) { return page->IsModified(); });
    impl_->apply->setEnabled(anyModified);
}

// Stops at the first refusal. If the second of three pages refuses, the first has already applied,
// the third is not asked, and the modified marks stay, so Apply remains available.
bool CPropertySheet::Apply() {
    CPropertyPage* top = GetActivePage();
    if (top != nullptr && !top->OnKillActive()) return false;
    for (CPropertyPage* page : impl_->pages) {
        if (page->IsCreated() && !page->OnApply()) return false;
    }
    // Everything is applied: nothing is left to apply until a page reports a
    // change again.
    for (CPropertyPage* page : impl_->pages) page->ClearModified();
    PageModifiedChanged();
    if (top != nullptr) top->OnSetActive();
    return true;
}

bool CPropertySheet::Activate(int index) {
    CPropertyPage* next = GetPage(index);
    if (next == nullptr) return false;
    CPropertyPage* previous = GetActivePage();
    // The window must exist before OnSetActive, which may work on its controls.
    if (!next->IsCreated()) {
        next->Create(impl_->pageArea);
        next->Widget()->move(kPageMargin, kPageMargin);
    }
    if (!next->OnSetActive()) {
        // The page refused to come on top: the old one stays.
        impl_->switching = true;
        // After a click from tab 0 to tab 2 the bar already shows 2 while active is still 0, so
        // this moves it back. setCurrentIndex emits currentChanged at once, and switching makes
        // TabChanged ignore it.
        impl_->tabBar->setCurrentIndex(impl_->active);
        impl_->switching = false;
        return false;
    }
    impl_->active = index;
    impl_->switching = true;
    impl_->tabBar->setCurrentIndex(index);
    impl_->switching = false;
    if (previous != nullptr && previous != next) previous->Show(false);
    next->Show(true);
    return true;
}

// The bar has already moved when this signal arrives, so a refused change has to be undone here.
void CPropertySheet::TabChanged(int index) {
    if (impl_->switching || index == impl_->active) return;
    if (SetActivePage(index)) return;
    // The page on top refused to be left: the tab goes back to it.
    impl_->switching = true;
    impl_->tabBar->setCurrentIndex(impl_->active);
    impl_->switching = false;
}

// The command goes through the virtual OnCommand, so a derived sheet sees Esc and the close box as
// well as the buttons.
void CPropertySheet::CommandFromButton(int id) {
    QPushButton* button = Button(id);
    OnCommand(MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void CPropertySheet::DestroyWidgets() {
    Impl& d = *impl_;
    // After a finished run this returns before the page list is touched, which the destructor
    // relies on.
    if (d.dialog == nullptr) return;
    // Pages give up their windows first, while the page area those were made in still exists.
    for (CPropertyPage* page : d.pages) page->Destroy();
    delete d.dialog;
    d.dialog = nullptr;
    d.tabBar = nullptr;
    d.pageArea = nullptr;
    d.ok = d.cancel = d.apply = nullptr;
    d.active = -1;
    d.running = false;
    m_hWnd = nullptr;
}
