#include "IniFile.h"

#include "Services.h"

#include <QFile>
#include <QFileInfo>

namespace oc {

std::optional<QString> IniFileImpl::lookup(const QByteArray& content, const QString& section, const QString& key) {
    const QString wantedSection = section.trimmed();
    const QString wantedKey = key.trimmed();
    bool inSection = false;
    // The suite writes its INI files in the Windows code page; Latin-1 reads every byte of it and
    // never fails on binary garbage.
    const QString text = QString::fromLatin1(content);
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            if (close < 0)
                continue;
            inSection = line.mid(1, close - 1).trimmed().compare(wantedSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (line.left(eq).trimmed().compare(wantedKey, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed().toString();
    }
    return std::nullopt;
}

QString IniFileImpl::ReadValue(const QString& fileName, const QString& section, const QString& key,
                               const QVariant& defaultValue) {
    QString path = fileName;
    if (!path.contains(QLatin1Char('/')))
        path = Services::programFolder() + fileName;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return defaultValue.toString();
    // INI files are small; a huge file is not one of ours, and reading a bounded prefix keeps a
    // corrupt one from costing memory.
    const QByteArray content = file.read(4 * 1024 * 1024);
    return lookup(content, section, key).value_or(defaultValue.toString());
}

} // namespace oc
