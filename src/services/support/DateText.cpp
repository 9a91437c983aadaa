#include "DateText.h"

#include <QRegularExpression>

namespace oc {

QDate parseUserDate(const QString& text, const QLocale& locale) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};

    // Day first, the order every Spanish-speaking user types: d/M/yyyy with '/', '-' or '.'.
    static const QRegularExpression dmy(QStringLiteral("^(\\d{1,2})[/.-](\\d{1,2})[/.-](\\d{4})$"));
    if (const auto m = dmy.match(t); m.hasMatch())
        return QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());

    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    if (const auto m = iso.match(t); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());

    // Two-digit years as in the locale's short form: 00-49 -> 20xx, 50-99 -> 19xx.
    static const QRegularExpression dmyShort(QStringLiteral("^(\\d{1,2})[/.-](\\d{1,2})[/.-](\\d{2})$"));
    if (const auto m = dmyShort.match(t); m.hasMatch()) {
        int year = m.captured(3).toInt();
        year += year < 50 ? 2000 : 1900;
        return QDate(year, m.captured(2).toInt(), m.captured(1).toInt());
    }

    // Digits only, the way keyboard-first users type dates: ddMMyyyy or ddMMyy ("01032025", "010325").
    static const QRegularExpression digits(QStringLiteral("^(\\d{2})(\\d{2})(\\d{2}|\\d{4})$"));
    if (const auto m = digits.match(t); m.hasMatch()) {
        int year = m.captured(3).toInt();
        if (m.capturedLength(3) == 2)
            year += year < 50 ? 2000 : 1900;
        return QDate(year, m.captured(2).toInt(), m.captured(1).toInt());
    }

    for (const auto format : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QDate d = locale.toDate(t, format);
        if (d.isValid())
            return d;
    }
    return {};
}

QString formatReportDate(QDate date) {
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace oc
