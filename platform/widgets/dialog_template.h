#pragma once
// Dialog templates and string resources, found by number.
//
// As on Windows, the driver names its dialogs and texts by resource id and
// carries none of them: the application supplies them. The application
// installs a ResourceLocator once (the host does so when its library loads);
// property pages and sheets ask it for their templates and captions.
//
// A template is the in-memory form of a dialog: a caption, a size in pixels
// and its controls, each with its id, kind, text, place and, for lists, the
// entries that come with the template. How the application stores its
// templates is its own affair (the host keeps Qt Designer files).

#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform {

enum class DialogControlKind {
    kStatic,    // a text label
    kGroupBox,  // a frame with a title
    kEdit,      // a one-line edit box
    kCheckBox,  // a check box with its text
    kComboBox,  // a drop-down list (the user picks, cannot type)
    kButton,    // a push button
};

struct DialogControl {
    DialogControlKind kind = DialogControlKind::kStatic;
    int id = -1;  // -1: a control the code never names (labels, frames)
    std::wstring text;
    RECT rect;                        // pixels, relative to the dialog's client area
    std::vector<std::wstring> items;  // list entries supplied with the template
};

struct DialogTemplate {
    int id = 0;
    std::wstring caption;  // also the tab text of a property page
    int width = 0;         // pixels
    int height = 0;        // pixels
    std::vector<DialogControl> controls;
};

// What the application supplies. Calls come from the user-interface thread.
class PLATFORM_API ResourceLocator {
public:
    virtual ~ResourceLocator() = default;
    // Fills out and returns true when the application has template id; on
    // false, error says why (unknown id, unreadable template).
    virtual bool FindDialogTemplate(int id, DialogTemplate& out, std::wstring& error) const = 0;
    // The text of string id; empty text for an unknown id.
    virtual std::wstring LoadString(int id) const = 0;
};

// Installs the application's locator (not owned; null removes it). The last
// one installed answers.
PLATFORM_API void InstallResourceLocator(const ResourceLocator* locator);
PLATFORM_API const ResourceLocator* InstalledResourceLocator();

// Looks a template up through the installed locator; false (with a reason)
// when none is installed or it has no such template.
PLATFORM_API bool FindDialogTemplate(int id, DialogTemplate& out, std::wstring& error);
// The text of a string resource; empty when no locator is installed or the id
// is unknown.
PLATFORM_API std::wstring LoadResourceString(int id);

}  // namespace platform
