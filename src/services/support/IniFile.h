#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace oc {

// Reads values from the suite's INI files.
class IniFile {
public:
    virtual ~IniFile() = default;
    // The text stored under section/key of the file, or the default when the file, the section or
    // the key is missing. A bare file name is looked up in the program folder.
    virtual QString ReadValue(const QString& fileName, const QString& section, const QString& key,
                              const QVariant& defaultValue) = 0;
};

// The suite's INI rules: sections and keys match in any letter case, a line starting with ';' is a
// comment, blanks around names and values are dropped, the first occurrence of a key counts.
class IniFileImpl : public IniFile {
public:
    QString ReadValue(const QString& fileName, const QString& section, const QString& key,
                      const QVariant& defaultValue) override;

    // The same rules over INI text already in memory; std::nullopt when the key is not there.
    // A UTF-8 byte order mark at the start is skipped; each line is read as UTF-8 when it is valid
    // UTF-8 and as Windows-1252 otherwise.
    static std::optional<QString> lookup(const QByteArray& content, const QString& section,
                                         const QString& key);
    // One line of an INI file as text, by the rule above.
    static QString decodeLine(QByteArrayView bytes);
};

// Where an object of a lower layer finds the INI reader: asked at each use, like the message service.
// Empty: the real files.
using IniFileSource = std::function<IniFile&()>;
IniFile& iniFileFrom(const IniFileSource& source);

} // namespace oc
