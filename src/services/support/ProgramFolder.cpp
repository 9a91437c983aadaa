#include "ProgramFolder.h"

#include <QCoreApplication>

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

} // namespace oc
