#include "IniFile.h"

#include "ProgramFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace oc {

namespace {

// Windows-1252 for the bytes 0x80 to 0x9F, where it differs from Latin-1. The five bytes the code
// page leaves undefined keep their Latin-1 meaning, as Windows itself reads them.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString fromWindows1252(QByteArrayView bytes) {
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* to = out.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *to++ = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return out;
}

} // namespace

QString IniFileImpl::decodeLine(QByteArrayView bytes) {
    // The suite's INI files come from Windows editors: older ones write the Windows code page, newer
    // ones UTF-8. A line that is valid UTF-8 is read as such (plain ASCII reads the same either way);
    // any other line is in the code page, which reads every byte.
    // A byte order mark is skipped only where the file starts (see lookup); inside a line it stays.
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return fromWindows1252(bytes);
    return text;
}

std::optional<QString> IniFileImpl::lookup(const QByteArray& content, const QString& section,
                                           const QString& key) {
    const QString wantedSection = section.trimmed();
    const QString wantedKey = key.trimmed();
    bool inSection = false;
    QByteArrayView rest(content);
    // Editors that save UTF-8 may put a byte order mark first; it belongs to no line.
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    // Lines are cut on bytes: a line feed is never part of a UTF-8 sequence nor a code page letter.
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView raw = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        const QString text = decodeLine(raw);
        const QStringView line = QStringView(text).trimmed();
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
        path = programFolder() + fileName;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return defaultValue.toString();
    // INI files are small; a huge file is not one of ours, and reading a bounded prefix keeps a
    // corrupt one from costing memory.
    const QByteArray content = file.read(4 * 1024 * 1024);
    return lookup(content, section, key).value_or(defaultValue.toString());
}

IniFile& iniFileFrom(const IniFileSource& source) {
    if (source)
        return source();
    static IniFileImpl files;
    return files;
}

} // namespace oc
