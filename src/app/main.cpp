// The purchase-order report program: started by the suite with its launch string.
#include "ModGlobal.h"
#include "Services.h"
#include "StartSession.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // The launch string is everything after the program's name, as one text.
    QStringList rest;
    for (int i = 1; i < argc; ++i)
        rest << QString::fromLocal8Bit(argv[i]);
    oc::modGlobal().CommandLine = rest.join(QLatin1Char(' '));

    oc::StartSession(QString());
    const QByteArray line = QStringLiteral("Sesión abierta en la base de datos '%1' (%2).\n")
                                .arg(oc::Services::dataSession().DatabaseName(),
                                     oc::maskPassword(oc::modGlobal().ReportConnectionString))
                                .toUtf8();
    std::fputs(line.constData(), stdout);
    oc::Services::reset();
    return 0;
}
