/*
 * Serves dialog templates and strings by number to the platform layer, through a locator that a
 * static object installs at load and withdraws at unload. A dialog request turns its id into the
 * path of a Qt Designer form among the Qt resources, and the form's XML is read in one forward
 * pass into a DialogTemplate. Every reading step has to leave the stream at the end of the element
 * it was given, because the enclosing loops continue from there. The first failure ends the pass
 * and comes back as text, and the caller's template is replaced only once the whole form has been
 * read and checked.
 */
#include "outside/qmxhost/resources/host_resources.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QXmlStreamReader>
#include <set>

#include "kovra/host/host.h"

namespace {

// Control ids travel in the low word of a command's parameter.
constexpr int kHighestControlId = 0xFFFF;

// Good for a single Read, since the stream only moves forward and the error text is kept. It
// writes straight into the caller's template, which may be left half filled on failure and must
// outlive the reader.
class FormReader {
public:
    FormReader(const std::string& text, int id, platform::DialogTemplate& out)
        : xml_(QByteArray::fromStdString(text)), id_(id), out_(out) {}

    bool Read() {
        out_ = platform::DialogTemplate();
        out_.id = id_;
        if (!xml_.readNextStartElement() || xml_.name() != QLatin1String("ui")) {
            return Fail(QStringLiteral("not a Qt Designer form (no <ui> element)"));
        }
        bool sawForm = false;
        // Visits the direct children of the root element. Those it has no use for are skipped
        // whole, so their inner elements are not mistaken for children of the root.
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("widget")) {
                if (sawForm) return Fail(QStringLiteral("more than one form widget"));
                if (!ReadForm()) return false;
                sawForm = true;
            } else if (xml_.name() == QLatin1String("customwidgets")) {
                return Fail(QStringLiteral("custom widgets are not supported"));
            } else {
                xml_.skipCurrentElement();
            }
        }
        // The loop ends in the same way at the closing tag and at malformed XML; only this test
        // tells them apart.
        if (xml_.hasError()) return Fail(xml_.errorString());
        if (!sawForm) return Fail(QStringLiteral("the form has no widget"));
        return CheckIds();
    }

    std::wstring Error() const { return error_.toStdWString(); }

private:
    bool Fail(const QString& why) {
        // Keeps the first message, which names the line where reading actually stopped. Always
        // returning false lets callers fail and return in one statement.
        if (error_.isEmpty()) {
            // The reason goes in last, so a percent sign and digit within it are not taken for a
            // placeholder by a later arg call.
            error_ = QStringLiteral("dialog template %1, line %2: %3")
                         .arg(id_)
                         .arg(xml_.lineNumber())
                         .arg(why);
        }
        return false;
    }

    bool ReadForm() {
        const QString cls = xml_.attributes().value(QLatin1String("class")).toString();
        if (cls != QLatin1String("QWidget") && cls != QLatin1String("QDialog")) {
            return Fail(QStringLiteral("the form is a %1, not a QWidget or QDialog").arg(cls));
        }
        while (xml_.readNextStartElement()) {
            const auto name = xml_.name();
            if (name == QLatin1String("property")) {
                const QString property = xml_.attributes().value(QLatin1String("name")).toString();
                if (property == QLatin1String("geometry")) {
                    RECT rect;
                    if (!ReadRectProperty(rect)) return false;
                    // Only the size is kept. The form's own x and y are dropped, since control
                    // positions are relative to the form.
                    out_.width = rect.right - rect.left;
                    out_.height = rect.bottom - rect.top;
                } else if (property == QLatin1String("windowTitle")) {
                    QString title;
                    if (!ReadStringProperty(title)) return false;
                    out_.caption = title.toStdWString();
                } else {
                    xml_.skipCurrentElement();
                }
            } else if (name == QLatin1String("widget")) {
                // Controls directly on the form start with no offset, as their geometry is already
                // in form coordinates.
                if (!ReadControl(0, 0)) return false;
            } else if (name == QLatin1String("layout")) {
                return Fail(
                    QStringLiteral("layouts are not supported; place each control by its "
                                   "geometry"));
            } else {
                xml_.skipCurrentElement();
            }
        }
        // ReadRectProperty lets a zero size pass, so it is refused here for the form. Controls are
        // not held to this and may have zero width or height.
        if (out_.width <= 0 || out_.height <= 0) {
            return Fail(QStringLiteral("the form has no size (geometry)"));
        }
        return !xml_.hasError() || Fail(xml_.errorString());
    }

    // Reads one control and, depth first, the controls placed inside it
    // (whose geometry is relative to it). The control comes before its
    // children, so a frame stays behind what it holds.
    bool ReadControl(LONG offsetX, LONG offsetY) {
        const QString cls = xml_.attributes().value(QLatin1String("class")).toString();
        const QString objectName = xml_.attributes().value(QLatin1String("name")).toString();
        platform::DialogControl control;
        if (!KindOf(cls, control.kind)) {
            return Fail(QStringLiteral("widget %1 is a %2, which a template cannot hold")
                            .arg(objectName, cls));
        }
        // Claims the place before any child is read, which puts the parent first in the list. The
        // control is built in a local and stored by index at the end, because children grow the
        // vector and would invalidate a reference into it.
        const std::size_t slot = out_.controls.size();
        out_.controls.emplace_back();
        bool placed = false;
        while (xml_.readNextStartElement()) {
            const auto name = xml_.name();
            if (name == QLatin1String("property")) {
                const QString property = xml_.attributes().value(QLatin1String("name")).toString();
                if (property == QLatin1String("geometry")) {
                    RECT rect;
                    if (!ReadRectProperty(rect)) return false;
                    // Turns parent coordinates into form coordinates. A control at (10, 20) inside
                    // a group box at (100, 50) is stored at (110, 70).
                    control.rect.left = rect.left + offsetX;
                    control.rect.top = rect.top + offsetY;
                    control.rect.right = rect.right + offsetX;
                    control.rect.bottom = rect.bottom + offsetY;
                    placed = true;
                } else if (property == QLatin1String("text") ||
                           property == QLatin1String("title")) {
                    QString text;
                    if (!ReadStringProperty(text)) return false;
                    control.text = text.toStdWString();
                } else if (property == QLatin1String("controlId")) {
                    if (!ReadNumberProperty(control.id)) return false;
                    // Applies only to an id the form states. A control without the property keeps
                    // the default id of DialogControl.
                    if (control.id < 1 || control.id > kHighestControlId) {
                        return Fail(QStringLiteral("widget %1 has control id %2, outside 1 to %3")
                                        .arg(objectName)
                                        .arg(control.id)
                                        .arg(kHighestControlId));
                    }
                } else {
                    xml_.skipCurrentElement();
                }
            } else if (name == QLatin1String("item")) {
                if (control.kind != platform::DialogControlKind::kComboBox) {
                    return Fail(
                        QStringLiteral("widget %1 is not a list but has items").arg(objectName));
                }
                QString text;
                if (!ReadItem(text)) return false;
                control.items.push_back(text.toStdWString());
            } else if (name == QLatin1String("widget")) {
                // Children need this control's position for their offset, and a single forward
                // pass cannot go back for it. The geometry property must therefore precede nested
                // widgets in the form.
                if (!placed) {
                    return Fail(QStringLiteral("widget %1 holds widgets before its geometry")
                                    .arg(objectName));
                }
                // The rectangle already includes the offsets of all outer widgets, so passing its
                // corner is enough at any depth of nesting.
                if (!ReadControl(control.rect.left, control.rect.top)) return false;
            } else if (name == QLatin1String("layout")) {
                return Fail(
                    QStringLiteral("layouts are not supported; place each control by its "
                                   "geometry"));
            } else {
                xml_.skipCurrentElement();
            }
        }
        // Tested before the geometry, so that broken XML is reported as such and not as a missing
        // position.
        if (xml_.hasError()) return Fail(xml_.errorString());
        if (!placed) return Fail(QStringLiteral("widget %1 has no geometry").arg(objectName));
        out_.controls[slot] = std::move(control);
        return true;
    }

    // Matches the exact class name; a subclass or any other widget returns false, which makes
    // ReadControl reject the form. The kind is written only on a match.
    static bool KindOf(const QString& cls, platform::DialogControlKind& kind) {
        using Kind = platform::DialogControlKind;
        static const struct {
            const char* cls;
            Kind kind;
        } kinds[] = {{"QLabel", Kind::kStatic},      {"QGroupBox", Kind::kGroupBox},
                     {"QLineEdit", Kind::kEdit},     {"QCheckBox", Kind::kCheckBox},
                     {"QComboBox", Kind::kComboBox}, {"QPushButton", Kind::kButton}};
        for (const auto& entry : kinds) {
            if (cls == QLatin1String(entry.cls)) {
                kind = entry.kind;
                return true;
            }
        }
        return false;
    }

    // The reader stands on <property>; each Read...Property leaves it on the
    // property's end.
    bool ReadRectProperty(RECT& rect) {
        if (!ValueElement(QStringLiteral("rect"))) return false;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        while (xml_.readNextStartElement()) {
            const auto name = xml_.name();
            bool ok = true;
            // Every child of the rectangle must hold an integer, even one whose name is not used
            // below. Empty text and values too large for an int clear ok too. A missing coordinate
            // stays 0.
            const int value = xml_.readElementText().trimmed().toInt(&ok);
            if (!ok) return Fail(QStringLiteral("a rectangle holds a value that is not a number"));
            if (name == QLatin1String("x")) {
                x = value;
            } else if (name == QLatin1String("y")) {
                y = value;
            } else if (name == QLatin1String("width")) {
                width = value;
            } else if (name == QLatin1String("height")) {
                height = value;
            }
        }
        if (width < 0 || height < 0) return Fail(QStringLiteral("a rectangle has a negative size"));
        rect.left = x;
        rect.top = y;
        // Right and bottom lie just past the rectangle: x 10 and width 75 give 85, and ReadForm
        // gets the width back by subtraction.
        rect.right = x + width;
        rect.bottom = y + height;
        return EndProperty();
    }

    // An empty string is accepted. Markup nested in the text makes readElementText raise a reader
    // error, which EndProperty then reports.
    bool ReadStringProperty(QString& text) {
        if (!ValueElement(QStringLiteral("string"))) return false;
        text = xml_.readElementText();
        return EndProperty();
    }

    bool ReadNumberProperty(int& number) {
        if (!ValueElement(QStringLiteral("number"))) return false;
        bool ok = false;
        number = xml_.readElementText().trimmed().toInt(&ok);
        if (!ok) return Fail(QStringLiteral("a number property holds no number"));
        return EndProperty();
    }

    // <item><property name="text"><string>...</string></property></item>
    bool ReadItem(QString& text) {
        // Tracks that a text was present, not that it has content, so an item with an empty string
        // is still valid. If the property occurs twice, the last one counts.
        bool found = false;
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("property") &&
                xml_.attributes().value(QLatin1String("name")) == QLatin1String("text")) {
                if (!ReadStringProperty(text)) return false;
                found = true;
            } else {
                xml_.skipCurrentElement();
            }
        }
        return found || Fail(QStringLiteral("a list item has no text"));
    }

    // Steps from the property onto its value element and checks the type. The property name is
    // copied first, because after the step attributes() describes the value element instead.
    bool ValueElement(const QString& expected) {
        const QString property = xml_.attributes().value(QLatin1String("name")).toString();
        if (!xml_.readNextStartElement()) {
            return Fail(QStringLiteral("property %1 has no value").arg(property));
        }
        if (xml_.name() != expected) {
            return Fail(QStringLiteral("property %1 holds a <%2>, not a <%3>")
                            .arg(property, xml_.name().toString(), expected));
        }
        return true;
    }

    // After the value: skips whatever else the property holds.
    bool EndProperty() {
        while (xml_.readNextStartElement()) xml_.skipCurrentElement();
        return !xml_.hasError() || Fail(xml_.errorString());
    }

    // Runs after the whole form is read, so it compares controls at every depth of nesting. The
    // value -1 marks a control without an id, and any number of controls may share it.
    bool CheckIds() {
        std::set<int> seen;
        for (const platform::DialogControl& control : out_.controls) {
            if (control.id == -1) continue;
            if (!seen.insert(control.id).second) {
                return Fail(QStringLiteral("control id %1 appears twice").arg(control.id));
            }
        }
        return true;
    }

    QXmlStreamReader xml_;
    int id_;
    platform::DialogTemplate& out_;
    QString error_;
};

// The process's resources while the host library is loaded.
class HostResourceLocator final : public platform::ResourceLocator {
public:
    bool FindDialogTemplate(int id, platform::DialogTemplate& out,
                            std::wstring& error) const override {
        return LoadHostDialogTemplate(id, out, error);
    }

    std::wstring LoadString(int id) const override { return LoadHostString(id); }
};

// Must stay above installAtLoad. Statics in one source file are built in order of definition and
// destroyed in reverse, so the locator exists for as long as its pointer is installed.
const HostResourceLocator hostResources;

struct InstallAtLoad {
    InstallAtLoad() { platform::InstallResourceLocator(&hostResources); }
    ~InstallAtLoad() {
        // Withdraws the pointer only if it is still this locator. One installed later by other
        // code stays in place.
        if (platform::InstalledResourceLocator() == &hostResources) {
            platform::InstallResourceLocator(nullptr);
        }
    }
};

// Defined solely for its constructor and destructor, which tie the installation to the loading and
// unloading of the library.
const InstallAtLoad installAtLoad;

}  // namespace

bool ParseDialogForm(const std::string& formText, int id, platform::DialogTemplate& out,
                     std::wstring& error) {
    // Parsing goes into a local, so on failure the caller's template keeps its former content and
    // only error is written. On success error is left as it was.
    platform::DialogTemplate parsed;
    FormReader reader(formText, id, parsed);
    if (!reader.Read()) {
        error = reader.Error();
        return false;
    }
    out = std::move(parsed);
    return true;
}

bool LoadHostDialogTemplate(int id, platform::DialogTemplate& out, std::wstring& error) {
    // The id is the file name: 101 opens :/qmxhost/dialogs/101.ui. The leading colon makes Qt look
    // among its resources instead of on disk.
    QFile form(QStringLiteral(":/qmxhost/dialogs/%1.ui").arg(id));
    // A failed open is reported as an unknown id, which sets it apart from a form that exists but
    // does not parse.
    if (!form.open(QIODevice::ReadOnly)) {
        error = L"the host has no dialog template " + std::to_wstring(id);
        return false;
    }
    const QByteArray text = form.readAll();
    return ParseDialogForm(text.toStdString(), id, out, error);
}
