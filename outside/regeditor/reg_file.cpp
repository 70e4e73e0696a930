#include "outside/regeditor/reg_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>

namespace regeditor {

namespace {

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}

QString ToQt(const std::wstring& text) {
    return QString::fromStdWString(text);
}
std::wstring FromQt(const QString& text) {
    return text.toStdWString();
}

// A value as text. The store writes only strings, but a file edited by hand
// may hold an unquoted list ("a, b"), which QSettings reads as a list.
std::wstring ValueText(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList) {
        return FromQt(value.toStringList().join(QStringLiteral(", ")));
    }
    return FromQt(value.toString());
}

std::string StatusText(QSettings::Status status) {
    switch (status) {
        case QSettings::AccessError:
            return "cannot be read";
        case QSettings::FormatError:
            return "is not a valid INI file";
        default:
            return "cannot be read";
    }
}

}  // namespace

std::wstring EscapeName(const std::wstring& name) {
    std::wstring out;
    out.reserve(name.size());
    for (wchar_t c : name) {
        switch (c) {
            case L'%':
                out += L"%25";
                break;
            case L'/':
                out += L"%2F";
                break;
            case L'\\':
                out += L"%5C";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::wstring UnescapeName(const std::wstring& name) {
    std::wstring out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == L'%' && i + 2 < name.size()) {
            const int high = HexValue(name[i + 1]);
            const int low = HexValue(name[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<wchar_t>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

LoadResult LoadIniFile(const std::string& path) {
    LoadResult result;
    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    if (!info.exists()) {
        // Asking QSettings even so builds its process-wide file cache now,
        // while the store is being made: objects made before the store are
        // destroyed after it at exit, so the cache outlives the final save.
        QSettings settings(file, QSettings::IniFormat);
        settings.allKeys();
        return result;
    }
    if (!info.isFile()) {
        result.ok = false;
        result.problem = "is not a regular file";
        return result;
    }
    {
        // QSettings reports an unreadable file as an empty one on some
        // paths, so try the file first.
        QFile probe(file);
        if (!probe.open(QIODevice::ReadOnly)) {
            result.ok = false;
            result.problem = "cannot be read: " + probe.errorString().toStdString();
            return result;
        }
    }
    QSettings settings(file, QSettings::IniFormat);
    const QStringList keys = settings.allKeys();
    if (settings.status() != QSettings::NoError) {
        result.ok = false;
        result.problem = StatusText(settings.status());
        return result;
    }
    for (const QString& full : keys) {
        // Everything before the last "/" is the section (groups nested in a
        // file edited by hand keep their "/" in the section's name); keys
        // outside any section belong to the section with the empty name.
        const qsizetype slash = full.lastIndexOf(QLatin1Char('/'));
        std::wstring section;
        if (slash >= 0) {
            const QStringList parts = full.left(slash).split(QLatin1Char('/'));
            for (qsizetype i = 0; i < parts.size(); ++i) {
                if (i > 0) section += L'/';
                section += UnescapeName(FromQt(parts[i]));
            }
        }
        const std::wstring key = UnescapeName(FromQt(full.mid(slash + 1)));
        result.sections[section][key] = ValueText(settings.value(full));
    }
    return result;
}

std::string SaveIniFile(const std::string& path, const Sections& sections) {
    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    if (!QDir().mkpath(info.absolutePath())) {
        return "cannot create the folder " + info.absolutePath().toStdString();
    }
    QSettings settings(file, QSettings::IniFormat);
    // A writable file in a folder that is not writable is still saved, in
    // place, when the safe copy-and-rename cannot be made.
    settings.setAtomicSyncRequired(false);
    settings.clear();
    for (const auto& [section, keys] : sections) {
        if (!section.empty()) settings.beginGroup(ToQt(EscapeName(section)));
        for (const auto& [key, value] : keys) {
            settings.setValue(ToQt(EscapeName(key)), ToQt(value));
        }
        if (!section.empty()) settings.endGroup();
    }
    settings.sync();
    if (settings.status() != QSettings::NoError) return "cannot be written";
    return {};
}

}  // namespace regeditor
