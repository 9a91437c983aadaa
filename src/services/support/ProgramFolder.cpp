/*
 * Keeps an optional folder chosen with setProgramFolder. programFolder returns it, or the
 * application's directory while it is empty, always ending in '/'. userDataFolder appends the
 * program's own folder name to the generic data location.
 */
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace oc {

namespace {

QString& chosenFolder() {
    static QString folder;
    return folder;
}

} // namespace

QString programFolder() {
    QString folder = chosenFolder();
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

void setProgramFolder(const QString& folder) {
    chosenFolder() = folder;
}

QString userDataFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("ordenes-compra"));
}

} // namespace oc
