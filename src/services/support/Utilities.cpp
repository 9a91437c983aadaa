#include "Utilities.h"

#include "DateText.h"
#include "NumberText.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace oc {

namespace {

// Exact conversion of a plain decimal text ("-1234.56789") to ten-thousandths, halves to even, so
// "0,00015" becomes 0.0002 as the currency type would store it (a double would say 0.0001).
std::optional<qint64> exactTenThousandths(const QString& plain) {
    static const QRegularExpression re(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?$"));
    const auto m = re.match(plain);
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        return std::nullopt;
    const QString whole = m.captured(2);
    const QString frac = m.captured(3);
    if (whole.size() > 14)
        return std::nullopt; // beyond the currency range: let the caller decide
    qint64 value = whole.isEmpty() ? 0 : whole.toLongLong();
    const QString four = frac.left(4).leftJustified(4, QLatin1Char('0'));
    value = value * 10000 + four.toLongLong();
    const QString rest = frac.mid(4);
    if (!rest.isEmpty()) {
        const bool aboveHalf =
            rest[0] > QLatin1Char('5') || (rest[0] == QLatin1Char('5') &&
                                           rest.mid(1).contains(QRegularExpression(QStringLiteral("[1-9]"))));
        const bool exactlyHalf = rest[0] == QLatin1Char('5') && !aboveHalf;
        if (aboveHalf || (exactlyHalf && value % 2 != 0))
            ++value;
    }
    return m.captured(1) == QLatin1String("-") ? -value : value;
}

// The text as a plain C-locale decimal when it is written in the user's format or in C's.
QString plainDecimal(const QString& input, const QLocale& locale) {
    QString t = input.trimmed();
    const QString dec = locale.decimalPoint();
    const QString grp = locale.groupSeparator();
    if (dec == QLatin1String(",")) {
        // "1.234,56": dots group, the comma is the decimal point. A text with a dot and no comma
        // ("1234.56") is read the C way.
        if (t.contains(QLatin1Char(','))) {
            t.remove(QLatin1Char('.'));
            t.remove(grp);
            t.replace(QLatin1Char(','), QLatin1Char('.'));
        }
    } else {
        t.remove(grp);
    }
    t.remove(QChar(0xa0));
    return t;
}

} // namespace

Currency UtilitiesImpl::ToNumber(const QString& text) {
    if (const auto exact = exactTenThousandths(plainDecimal(text, QLocale())))
        return Currency::fromRaw(*exact);
    const auto value = readUserNumber(text);
    if (!value)
        return {};
    const long double scaled = *value * 10000.0L;
    // The currency range: about +-922 trillion.
    if (scaled >= 9.2233720368547758e18L || scaled <= -9.2233720368547758e18L)
        throw ServiceError(ServiceError::Overflow, QStringLiteral("Desbordamiento"),
                           QStringLiteral("Utilities.ToNumber"));
    return Currency::fromRaw(qint64(std::nearbyint(double(scaled)))); // default rounding: half to even
}

QString UtilitiesImpl::FormulaDate(const QString& dateText) {
    const QDate d = parseUserDate(dateText);
    if (!d.isValid())
        throw ServiceError(ServiceError::TypeMismatch,
                           QStringLiteral("No coinciden los tipos: '%1' no es una fecha").arg(dateText),
                           QStringLiteral("Utilities.FormulaDate"));
    return QStringLiteral("Date(%1,%2,%3)")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

QVariant UtilitiesImpl::ValueAsText(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QString();
    return value.toString();
}

QString UtilitiesImpl::RemoveText(const QString& text, const QVariant& toRemove) {
    const QString what = toRemove.toString();
    if (what.isEmpty())
        return text;
    QString result = text;
    result.remove(what);
    return result;
}

void UtilitiesImpl::PickDate(QString&) {
    throw ServiceError(ServiceError::InvalidArgument, QStringLiteral("No hay ventana para elegir una fecha"),
                       QStringLiteral("Utilities.PickDate"));
}

void UtilitiesImpl::SetUpForm(QObject*, const QVariant&) {}

short UtilitiesImpl::ReportError(const ServiceError& error, const QVariant& context) {
    return messagesFrom(m_messages).askAboutError(error, context.toString());
}

QString UtilitiesImpl::AsFolderPath(const QString& folder) {
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

} // namespace oc
