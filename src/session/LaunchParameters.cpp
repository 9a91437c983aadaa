#include "LaunchParameters.h"

#include "Services.h"
#include "TextRules.h"

#include <QLocale>

#include <limits>

namespace oc {

const char* const LaunchKeys[8] = {"@ParametroAdicional", "@Menu",           "@Server", "@DbName", "@Usuario",
                                   "@Password",           "@UsuarioLogeado", "@Caja"};

namespace {

// Positions and lengths are 16-bit signed integers in the suite: anything larger overflows.
qint16 toPosition(qsizetype value, const QString& launch) {
    if (value > std::numeric_limits<qint16>::max() || value < std::numeric_limits<qint16>::min())
        throw ServiceError(
            ServiceError::Overflow,
            QStringLiteral("la línea de inicio es demasiado larga (%1 caracteres): sólo se leen "
                           "claves y valores dentro de los primeros %2 caracteres.")
                .arg(QLocale().toString(qlonglong(launch.size())),
                     QLocale().toString(int(std::numeric_limits<qint16>::max()))),
            QStringLiteral("StartSession"));
    return qint16(value);
}

} // namespace

void cutLaunchValue(StepRunner& runner, const QString& launch, const QString& key, QString& value) {
    qint16 p = 0, q = 0, n = 0;
    // 1. First occurrence of the key, any letter case (1-based, 0 when missing).
    runner.step([&] { p = toPosition(launch.indexOf(key, 0, Qt::CaseInsensitive) + 1, launch); });
    // 2. A missing key gives the empty value.
    if (runner.test([&] { return p == 0; })) {
        value.clear();
        return;
    }
    // 3. The first ';' at or after the key.
    runner.step([&] { q = toPosition(launch.indexOf(QLatin1Char(';'), p - 1) + 1, launch); });
    // 4. The length between the end of the key and that ';'.
    runner.step([&] { n = toPosition(qsizetype(q) - key.size() - p, launch); });
    // 5. The value; no ';' after the key makes the length negative: an invalid argument.
    runner.step([&] {
        if (n < 0)
            throw ServiceError(ServiceError::InvalidArgument,
                               QStringLiteral("Llamada a procedimiento o argumento no válido"),
                               QStringLiteral("StartSession"));
        value = launch.mid(p - 1 + key.size(), n);
    });
    // 6. Every "=" goes.
    runner.step([&] { value = Services::utilities().RemoveText(value, QStringLiteral("=")); });
    // 7. Blanks around the value go.
    runner.step([&] { value = trimBlanks(value); });
}

bool cutLaunchValues(StepRunner& runner, const QString& launch, LaunchValues& values) {
    QString* targets[8] = {&values.extraParameter, &values.menu,        &values.server,
                           &values.database,       &values.user,        &values.password,
                           &values.loggedUser,     &values.cashRegister};
    return runner.run([&] {
        for (int i = 0; i < 8; ++i)
            cutLaunchValue(runner, launch, QString::fromLatin1(LaunchKeys[i]), *targets[i]);
    });
}

QString TextAfterSlash(const QString& text) {
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    return slash < 0 ? text : text.mid(slash + 1);
}

} // namespace oc
