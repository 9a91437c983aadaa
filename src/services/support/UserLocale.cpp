/*
 * Sets the default QLocale: the system's when Spanish, else Spanish (Argentina). QLocale objects
 * built earlier keep the old one.
 */
#include "UserLocale.h"

#include <QLocale>

namespace oc {

void applyUserLocale() {
    const QLocale system = QLocale::system();
    if (system.language() != QLocale::Spanish)
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Argentina));
    else
        QLocale::setDefault(system);
}

} // namespace oc
