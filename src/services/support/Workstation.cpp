/*
 * Host and login names from the operating system.
 */
#include "Workstation.h"

#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace oc {

QString WorkstationImpl::PrimaryName() {
    return QSysInfo::machineHostName();
}

QString WorkstationImpl::SecondaryName() {
    // The effective user's name from the password database. When that lookup fails, USER is used,
    // which may be empty.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

void WorkstationImpl::StyleForm(QObject*) {}

} // namespace oc
