#pragma once
// The host's dialog resources: the templates of the driver's setup pages,
// kept as Qt Designer forms inside the host library and found by number.
//
// A form becomes a platform::DialogTemplate: its windowTitle is the caption,
// its geometry the size, and each child widget one control, placed by its
// geometry (no layouts), with the dynamic property controlId as the control's
// id (none: -1). Supported widgets: QLabel, QGroupBox, QLineEdit, QCheckBox,
// QComboBox (its items are the list's entries) and QPushButton.
//
// Loading the host library installs these resources (templates here, texts
// from LoadHostString) as the process's resources, as an executable's
// resources are on Windows. User-interface thread only.

#include <string>

#include "platform/widgets/dialog_template.h"

#ifndef HOST_API
#define HOST_API __attribute__((visibility("default")))
#endif

// The template with that number; false with a reason when the host has none
// or its form does not read.
HOST_API bool LoadHostDialogTemplate(int id, platform::DialogTemplate& out, std::wstring& error);

// Reads the text of a form into a template numbered id; false with a reason
// (and the line) when the form uses what a template cannot hold.
HOST_API bool ParseDialogForm(const std::string& formText, int id, platform::DialogTemplate& out,
                              std::wstring& error);
