/*
 * Builds a property page from a dialog template as a tree of Qt widgets and moves values between
 * those controls and the page's members. LoadTemplate must come before Create, which makes the
 * widgets, wraps each in a control object and ends with OnInitDialog. User actions arrive as Qt
 * signals and go through Notify to OnCommand, except while UpdateData is exchanging data. The DDX
 * functions at the end do the copying for a page's DoDataExchange, in the direction set by
 * m_bSaveAndValidate. Destroy undoes Create, after which the page can be created again.
 */
#include "platform/widgets/property_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <QtGlobal>
#include <vector>

#include "platform/widgets/dialog_template.h"
#include "platform/widgets/message_box.h"
#include "platform/widgets/property_sheet.h"

// CWnd and CDialog carry no run-time class of their own on this platform, so
// a page's chain goes straight to CObject.
IMPLEMENT_DYNAMIC(CPropertyPage, CObject)

struct CPropertyPage::Impl {
    UINT templateId;
    UINT captionId;
    platform::DialogTemplate dialogTemplate;
    std::wstring caption;
    // Not owned; set by Attach, and null for a page without a sheet.
    CPropertySheet* sheet = nullptr;
    QWidget* widget = nullptr;  // owned; deleted by Destroy
    // Wrappers around child widgets of the page widget, in template order. The widgets themselves
    // belong to Qt's parent-child tree.
    std::vector<std::unique_ptr<CDialogControl>> controls;
    // True from Create until the first OnSetActive.
    bool firstSetActive = true;
    bool modified = false;
    // Control notifications are held back while the page exchanges data
    // with its controls, so a handler never sees a half-filled page.
    bool inDataExchange = false;
};

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : impl_(std::make_unique<Impl>()) {
    impl_->templateId = templateId;
    impl_->captionId = captionId;
}

// The derived part is already gone here, so no override in a derived page can run from this call.
// A page that needs its own clean-up must be destroyed earlier.
CPropertyPage::~CPropertyPage() {
    Destroy();
}

void CPropertyPage::DoDataExchange(CDataExchange* pDX) {
    (void)pDX;
}

// Runs at the end of Create, when the controls exist, and fills them from the page's members.
BOOL CPropertyPage::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

BOOL CPropertyPage::OnSetActive() {
    // OnInitDialog has just filled the controls, so the first activation skips the exchange. Later
    // ones refresh the controls, as members may have changed meanwhile.
    if (impl_->firstSetActive) {
        impl_->firstSetActive = false;
    } else {
        UpdateData(FALSE);
    }
    return TRUE;
}

BOOL CPropertyPage::OnKillActive() {
    // Saves the controls into the members. FALSE, for a failed exchange or a page without a
    // widget, is the page's refusal to be left.
    return UpdateData(TRUE);
}

BOOL CPropertyPage::OnApply() {
    OnOK();
    return TRUE;
}

void CPropertyPage::OnReset() {
    OnCancel();
}

BOOL CPropertyPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    (void)wParam;
    (void)lParam;
    return FALSE;
}

void CPropertyPage::OnShowWindow(BOOL bShow, UINT nStatus) {
    (void)bShow;
    (void)nStatus;
}

BOOL CPropertyPage::UpdateData(BOOL bSaveAndValidate) {
    if (impl_->widget == nullptr) return FALSE;
    // An exchange may start another from within DoDataExchange. Only the outermost call clears the
    // flag; if the inner one did, the rest of the outer exchange would send notifications.
    const bool outer = !impl_->inDataExchange;
    impl_->inDataExchange = true;
    CDataExchange exchange(this, bSaveAndValidate);
    DoDataExchange(&exchange);
    if (outer) impl_->inDataExchange = false;
    return exchange.Failed() ? FALSE : TRUE;
}

void CPropertyPage::SetModified(BOOL bChanged) {
    // The flag is kept even without a window, but Create resets it, so a change marked before
    // Create is lost.
    impl_->modified = bChanged != FALSE;
    // As on Windows, a page tells its sheet only while it has a window.
    if (impl_->sheet != nullptr && impl_->widget != nullptr) impl_->sheet->PageModifiedChanged();
}

BOOL CPropertyPage::IsModified() const {
    return impl_->modified ? TRUE : FALSE;
}

// The first match in template order wins, so among controls sharing an id, such as -1, only the
// first can be reached.
CDialogControl* CPropertyPage::GetDlgItem(int id) const {
    for (const auto& control : impl_->controls) {
        if (control->GetDlgCtrlID() == id) return control.get();
    }
    return nullptr;
}

// Null both when the id is missing and when the control is of another kind; the same holds for
// GetButton and GetEdit.
CComboBox* CPropertyPage::GetComboBox(int id) const {
    return dynamic_cast<CComboBox*>(GetDlgItem(id));
}

CButton* CPropertyPage::GetButton(int id) const {
    return dynamic_cast<CButton*>(GetDlgItem(id));
}

CEdit* CPropertyPage::GetEdit(int id) const {
    return dynamic_cast<CEdit*>(GetDlgItem(id));
}

int CPropertyPage::MessageBox(const wchar_t* text, const wchar_t* caption, UINT type) {
    return platform::ShowMessageBox(impl_->widget, m_hWnd, text, caption, type);
}

UINT CPropertyPage::TemplateId() const {
    return impl_->templateId;
}

const std::wstring& CPropertyPage::Caption() const {
    return impl_->caption;
}

CPropertySheet* CPropertyPage::GetParentSheet() const {
    return impl_->sheet;
}

QWidget* CPropertyPage::Widget() const {
    return impl_->widget;
}

BOOL CPropertyPage::IsShown() const {
    // isHidden tells whether the page itself was hidden, not whether it is on screen: a shown page
    // counts as shown even while its parent is not visible.
    return impl_->widget != nullptr && !impl_->widget->isHidden() ? TRUE : FALSE;
}

bool CPropertyPage::LoadTemplate(std::wstring& error) {
    // Loaded into a local first, so a failure leaves the page's present template and caption
    // untouched.
    platform::DialogTemplate found;
    if (!platform::FindDialogTemplate(static_cast<int>(impl_->templateId), found, error)) {
        return false;
    }
    impl_->dialogTemplate = std::move(found);
    // A caption id of 0 means the template's own caption is used, so the template has to be stored
    // before this.
    impl_->caption = impl_->captionId != 0
                         ? platform::LoadResourceString(static_cast<int>(impl_->captionId))
                         : impl_->dialogTemplate.caption;
    return true;
}

const platform::DialogTemplate& CPropertyPage::Template() const {
    return impl_->dialogTemplate;
}

void CPropertyPage::Attach(CPropertySheet* sheet) {
    impl_->sheet = sheet;
}

namespace {

QString ToQString(const std::wstring& text) {
    return QString::fromStdWString(text);
}

}  // namespace

// Does nothing when the page already has a widget. The template is read as LoadTemplate left it.
void CPropertyPage::Create(QWidget* parent) {
    if (impl_->widget != nullptr) return;
    const platform::DialogTemplate& dialog = impl_->dialogTemplate;
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("page%1").arg(dialog.id));
    page->resize(dialog.width, dialog.height);
    // An explicitly hidden child stays hidden when its parent is shown, so the page appears only
    // through Show.
    page->hide();
    // Set before the controls are built, because UpdateData, called from OnInitDialog, refuses to
    // run without a widget.
    impl_->widget = page;
    // The handle is the widget's address, good for identity only; it is not a native window
    // handle.
    m_hWnd = reinterpret_cast<HWND>(page);
    impl_->firstSetActive = true;
    impl_->modified = false;

    for (const platform::DialogControl& control : dialog.controls) {
        const int id = control.id;
        QWidget* widget = nullptr;
        std::unique_ptr<CDialogControl> wrapper;
        switch (control.kind) {
            case platform::DialogControlKind::kStatic: {
                auto* label = new QLabel(ToQString(control.text), page);
                widget = label;
                wrapper = std::make_unique<CStatic>(widget, id);
                break;
            }
            case platform::DialogControlKind::kGroupBox: {
                widget = new QGroupBox(ToQString(control.text), page);
                wrapper = std::make_unique<CStatic>(widget, id);
                break;
            }
            case platform::DialogControlKind::kEdit: {
                auto* edit = new QLineEdit(ToQString(control.text), page);
                // Connected after the constructor has set the initial text, so that text notifies
                // nothing. Unlike the click signals, textChanged also fires when code sets the
                // text; during UpdateData, Notify drops it. The edit is the context object, so the
                // connection ends with it.
                QObject::connect(edit, &QLineEdit::textChanged, edit, [this, id] {
                    Notify(id, EN_UPDATE);
                    Notify(id, EN_CHANGE);
                });
                widget = edit;
                wrapper = std::make_unique<CEdit>(widget, id);
                break;
            }
            case platform::DialogControlKind::kCheckBox: {
                auto* check = new QCheckBox(ToQString(control.text), page);
                // clicked, unlike toggled, is not emitted when code sets the check state.
                QObject::connect(check, &QCheckBox::clicked, check,
                                 [this, id] { Notify(id, BN_CLICKED); });
                widget = check;
                wrapper = std::make_unique<CButton>(widget, id);
                break;
            }
            case platform::DialogControlKind::kComboBox: {
                auto* combo = new QComboBox(page);
                combo->setEditable(false);
                for (const std::wstring& item : control.items) combo->addItem(ToQString(item));
                // A Windows list starts with nothing selected.
                combo->setCurrentIndex(-1);
                // activated is the user's choice only; selecting from code
                // sends nothing, as CB_SETCURSEL does not.
                QObject::connect(combo, &QComboBox::activated, combo,
                                 [this, id] { Notify(id, CBN_SELCHANGE); });
                widget = combo;
                wrapper = std::make_unique<CComboBox>(widget, id);
                break;
            }
            case platform::DialogControlKind::kButton: {
                auto* button = new QPushButton(ToQString(control.text), page);
                // Enter belongs to the sheet's OK button.
                button->setAutoDefault(false);
                QObject::connect(button, &QPushButton::clicked, button,
                                 [this, id] { Notify(id, BN_CLICKED); });
                widget = button;
                wrapper = std::make_unique<CButton>(widget, id);
                break;
            }
        }
        // right and bottom are exclusive: left 10 and right 60 give a width of 50.
        widget->setGeometry(control.rect.left, control.rect.top,
                            control.rect.right - control.rect.left,
                            control.rect.bottom - control.rect.top);
        // Controls with id -1 get no object name, as the id does not single one out.
        if (id != -1) widget->setObjectName(QStringLiteral("control%1").arg(id));
        impl_->controls.push_back(std::move(wrapper));
    }

    OnInitDialog();
}

void CPropertyPage::Destroy() {
    if (impl_->widget == nullptr) return;
    // The order matters: OnDestroy can still read the controls, the wrappers go before the widgets
    // they refer to, and deleting the page widget deletes its children. The null pointer then
    // makes a second Destroy do nothing.
    OnDestroy();
    impl_->controls.clear();
    delete impl_->widget;
    impl_->widget = nullptr;
    m_hWnd = nullptr;
    impl_->modified = false;
}

bool CPropertyPage::IsCreated() const {
    return impl_->widget != nullptr;
}

void CPropertyPage::Show(bool show) {
    if (impl_->widget == nullptr) return;
    impl_->widget->setVisible(show);
    // Called on each Show, even when the visibility did not change.
    OnShowWindow(show ? TRUE : FALSE, 0);
}

void CPropertyPage::ClearModified() {
    // Unlike SetModified(FALSE), this does not tell the sheet.
    impl_->modified = false;
}

void CPropertyPage::Notify(int controlId, UINT code) {
    // Notifications during an exchange are dropped, not queued for later.
    if (impl_->inDataExchange) return;
    CDialogControl* control = GetDlgItem(controlId);
    // Packs the id in the low word and the code in the high word: id 1001 with code 1 gives
    // 0x103E9. The result of OnCommand is ignored.
    OnCommand(MAKEWPARAM(controlId, code),
              reinterpret_cast<LPARAM>(control != nullptr ? control->m_hWnd : nullptr));
}

namespace {

// Gives null for a missing exchange, page or control. A dynamic_cast of null is null too, so
// callers need a single check.
CDialogControl* ExchangeControl(CDataExchange* pDX, int nIDC) {
    if (pDX == nullptr || pDX->m_pDlgWnd == nullptr) return nullptr;
    return pDX->m_pDlgWnd->GetDlgItem(nIDC);
}

}  // namespace

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    auto* combo = dynamic_cast<CComboBox*>(ExchangeControl(pDX, nIDC));
    // A missing control or one of another kind leaves index unchanged and does not mark the
    // exchange as failed.
    if (combo == nullptr) return;
    if (pDX->m_bSaveAndValidate) {
        index = combo->GetCurSel();
    } else {
        combo->SetCurSel(index);
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, std::wstring& value) {
    // No cast to CEdit, so this works with the text of whatever control has the id, labels
    // included.
    CDialogControl* control = ExchangeControl(pDX, nIDC);
    if (control == nullptr) return;
    if (pDX->m_bSaveAndValidate) {
        value = control->GetWindowTextW();
    } else {
        control->SetWindowTextW(value.c_str());
    }
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    auto* button = dynamic_cast<CButton*>(ExchangeControl(pDX, nIDC));
    if (button == nullptr) return;
    if (pDX->m_bSaveAndValidate) {
        value = button->GetCheck();
    } else {
        // Any nonzero value checks the box, so 5 shows the same as 1.
        button->SetCheck(value != 0 ? BST_CHECKED : BST_UNCHECKED);
    }
}
