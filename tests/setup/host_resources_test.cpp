// The host's dialog resources: its two page templates, and the reading of a
// Designer form into a template.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kovra/host/host.h"
#include "outside/qmxhost/resources/host_resources.h"
#include "platform/widgets/dialog_template.h"

namespace {

using platform::DialogControl;
using platform::DialogControlKind;
using platform::DialogTemplate;

// Indexes the controls by id, so a test can find one wherever it stands in the template. Controls
// with id -1 are left out, because a control without a controlId of its own carries that value and
// several may share it. If an id occurs twice, the later control replaces the earlier, so the size
// of the map counts distinct ids and not controls.
std::map<int, DialogControl> ById(const DialogTemplate& dialog) {
    std::map<int, DialogControl> controls;
    for (const DialogControl& control : dialog.controls) {
        if (control.id != -1) controls[control.id] = control;
    }
    return controls;
}

TEST(HostResources, AxisTemplateHasThreeListsOfSixEntries) {
    DialogTemplate dialog;
    std::wstring error;
    // The error is copied character by character into a narrow string for the test output, which
    // keeps ASCII text readable.
    ASSERT_TRUE(LoadHostDialogTemplate(425, dialog, error))
        << std::string(error.begin(), error.end());
    EXPECT_EQ(dialog.id, 425);
    EXPECT_FALSE(dialog.caption.empty());
    const auto controls = ById(dialog);
    for (int id : {10718, 10719, 10720}) {
        // This has to come before at(), which throws when the id is absent.
        ASSERT_EQ(controls.count(id), 1U) << id;
        EXPECT_EQ(controls.at(id).kind, DialogControlKind::kComboBox) << id;
        EXPECT_EQ(controls.at(id).items.size(), 6U) << id;
    }
}

TEST(HostResources, DebugTemplateHasEveryControlOfThePage) {
    DialogTemplate dialog;
    std::wstring error;
    ASSERT_TRUE(LoadHostDialogTemplate(904, dialog, error));
    const std::map<int, DialogControlKind> expected = {
        {10710, DialogControlKind::kCheckBox}, {10711, DialogControlKind::kEdit},
        {10712, DialogControlKind::kEdit},     {10713, DialogControlKind::kCheckBox},
        {10721, DialogControlKind::kComboBox}, {10722, DialogControlKind::kComboBox},
        {10723, DialogControlKind::kComboBox}, {1774, DialogControlKind::kCheckBox},
        {1727, DialogControlKind::kStatic},    {1728, DialogControlKind::kStatic},
    };
    const auto controls = ById(dialog);
    // Together with the loop below this makes the two sets of ids equal: an extra id fails here, a
    // missing one there. Controls with id -1 are not counted.
    EXPECT_EQ(controls.size(), expected.size());
    for (const auto& [id, kind] : expected) {
        ASSERT_EQ(controls.count(id), 1U) << id;
        EXPECT_EQ(controls.at(id).kind, kind) << id;
        // The page fills the level lists itself.
        EXPECT_TRUE(controls.at(id).items.empty()) << id;
    }
}

TEST(HostResources, AreTheProcessResourcesOnceTheHostIsLoaded) {
    DialogTemplate dialog;
    std::wstring error;
    // Goes through the process-wide lookup, not through LoadHostDialogTemplate. The test installs
    // no locator itself, so it passes only if the host's resources are already in place.
    EXPECT_TRUE(platform::FindDialogTemplate(904, dialog, error));
    EXPECT_EQ(platform::LoadResourceString(44000), LoadHostString(44000));
    // Two empty strings would also have compared equal above.
    EXPECT_FALSE(platform::LoadResourceString(44000).empty());

    EXPECT_FALSE(platform::FindDialogTemplate(999, dialog, error));
    EXPECT_NE(error.find(L"999"), std::wstring::npos);
}

// A form around the given children of its widget.
std::string Form(const std::string& children) {
    // The children are pasted in unescaped, after the form's own geometry and title, so a test can
    // hand over markup that is broken on purpose.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Form</class>
 <widget class="QWidget" name="form">
  <property name="geometry"><rect><x>0</x><y>0</y><width>300</width><height>200</height></rect></property>
  <property name="windowTitle"><string notr="true">Sample</string></property>
)" + children +
           R"(
 </widget>
 <resources/>
 <connections/>
</ui>
)";
}

// Takes a position and a size, whereas the rect of a DialogControl holds four edges.
std::string Geometry(int x, int y, int width, int height) {
    return "<property name=\"geometry\"><rect><x>" + std::to_string(x) + "</x><y>" +
           std::to_string(y) + "</y><width>" + std::to_string(width) + "</width><height>" +
           std::to_string(height) + "</height></rect></property>";
}

// In a Designer form, stdset="0" marks a dynamic property, one set by name and not through a
// setter of the widget's class.
std::string ControlId(int id) {
    return "<property name=\"controlId\" stdset=\"0\"><number>" + std::to_string(id) +
           "</number></property>";
}

TEST(DialogForm, ReadsCaptionSizeControlsAndNestedPlaces) {
    // The list lies inside the group box and the check box beside it, so both a nested and a
    // direct child are read.
    const std::string form =
        Form("<widget class=\"QGroupBox\" name=\"frame\">" + Geometry(10, 20, 200, 100) +
             "<property name=\"title\"><string>Frame</string></property>"
             "<widget class=\"QComboBox\" name=\"list\">" +
             Geometry(5, 6, 80, 24) + ControlId(42) +
             "<property name=\"toolTip\"><string>ignored</string></property>"
             "<item><property name=\"text\"><string>one</string></property></item>"
             "<item><property name=\"text\"><string>two</string></property></item>"
             "</widget></widget>"
             "<widget class=\"QCheckBox\" name=\"check\">" +
             Geometry(10, 130, 100, 20) + ControlId(43) +
             "<property name=\"text\"><string>Check</string></property></widget>");
    DialogTemplate dialog;
    std::wstring error;
    ASSERT_TRUE(ParseDialogForm(form, 7, dialog, error)) << std::string(error.begin(), error.end());
    EXPECT_EQ(dialog.id, 7);
    EXPECT_EQ(dialog.caption, L"Sample");
    EXPECT_EQ(dialog.width, 300);
    EXPECT_EQ(dialog.height, 200);
    ASSERT_EQ(dialog.controls.size(), 3U);
    // The frame comes before what it holds, so it stays behind it.
    EXPECT_EQ(dialog.controls[0].kind, DialogControlKind::kGroupBox);
    // The group box has no controlId, which gives it -1.
    EXPECT_EQ(dialog.controls[0].id, -1);
    EXPECT_EQ(dialog.controls[0].text, L"Frame");
    const DialogControl& list = dialog.controls[1];
    EXPECT_EQ(list.id, 42);
    // A form places a child relative to its parent, the template relative to the page, so the
    // offsets add up: left 10 + 5 = 15, top 20 + 6 = 26, right 15 + 80 = 95, bottom 26 + 24 = 50.
    EXPECT_EQ(list.rect.left, 15);
    EXPECT_EQ(list.rect.top, 26);
    EXPECT_EQ(list.rect.right, 95);
    EXPECT_EQ(list.rect.bottom, 50);
    EXPECT_EQ(list.items, (std::vector<std::wstring>{L"one", L"two"}));
    EXPECT_EQ(dialog.controls[2].text, L"Check");
}

// One form that must be refused: a name for the failure trace, the whole form, and a fragment that
// the error has to contain.
struct BadForm {
    const char* what;
    std::string text;
    const wchar_t* reason;
};

TEST(DialogForm, RefusesWhatATemplateCannotHoldAndSaysWhy) {
    // The widget is left open, so each case can append its properties and must then close it with
    // </widget>.
    const std::string label = "<widget class=\"QLabel\" name=\"l\">" + Geometry(0, 0, 10, 10);
    // Of the ids used here, 5 is valid alone and refused when two labels carry it, while 70000 is
    // above 65535, the largest value of a 16-bit word.
    const BadForm cases[] = {
        {"not a form", "<html/>", L"not a Qt Designer form"},
        {"broken XML", Form("<widget class=\"QLabel\">"), L"line"},
        {"a layout", Form("<layout class=\"QVBoxLayout\" name=\"v\"/>"), L"layouts are not"},
        {"an unknown widget",
         Form("<widget class=\"QSpinBox\" name=\"s\">" + Geometry(0, 0, 10, 10) + "</widget>"),
         L"QSpinBox"},
        {"no geometry", Form("<widget class=\"QLabel\" name=\"l\"/>"), L"no geometry"},
        {"the same id twice",
         Form(label + ControlId(5) + "</widget>" + label + ControlId(5) + "</widget>"),
         L"appears twice"},
        {"an id beyond a word", Form(label + ControlId(70000) + "</widget>"), L"outside 1"},
        {"items outside a list",
         Form(label + "<item><property name=\"text\"><string>x</string></property></item>" +
              "</widget>"),
         L"not a list"},
        {"a wrong value type",
         Form(label + "<property name=\"text\"><number>3</number></property></widget>"),
         L"not a <string>"},
    };
    for (const BadForm& c : cases) {
        SCOPED_TRACE(c.what);
        DialogTemplate dialog;
        // A marker: a refused form must leave the caller's template as it was.
        dialog.caption = L"untouched";
        std::wstring error;
        EXPECT_FALSE(ParseDialogForm(c.text, 9, dialog, error));
        EXPECT_NE(error.find(c.reason), std::wstring::npos)
            << std::string(error.begin(), error.end());
        // The message also names the id passed in, which tells which template failed.
        EXPECT_NE(error.find(L"dialog template 9"), std::wstring::npos);
        EXPECT_EQ(dialog.caption, L"untouched");
    }
}

}  // namespace
