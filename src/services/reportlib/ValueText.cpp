#include "ValueText.h"

#include "DateText.h"

#include <QDateTime>

#include <cmath>

namespace oc::report {

namespace {

// Exact reading of a decimal text: "-1234.5678", "12", "0.5", "1,5" is not a number here (database
// texts use a point). More than four decimals are rounded half away from zero.
std::optional<qint64> fixedFromText(QStringView t) {
    t = t.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (t[0] == u'-' || t[0] == u'+') {
        negative = t[0] == u'-';
        ++i;
    }
    qint64 whole = 0;
    qint64 fraction = 0;
    int fractionDigits = 0;
    bool roundUp = false;
    bool digits = false;
    bool inFraction = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == u'.' && !inFraction) {
            inFraction = true;
            continue;
        }
        if (!c.isDigit())
            return std::nullopt;
        digits = true;
        const int d = c.digitValue();
        if (!inFraction) {
            if (whole > (std::numeric_limits<qint64>::max() / FixedScale - 9) / 10)
                return std::nullopt;
            whole = whole * 10 + d;
        } else if (fractionDigits < 4) {
            fraction = fraction * 10 + d;
            ++fractionDigits;
        } else if (fractionDigits == 4) {
            roundUp = d >= 5;
            ++fractionDigits;
        }
    }
    if (!digits)
        return std::nullopt;
    for (int k = fractionDigits; k < 4; ++k)
        fraction *= 10;
    qint64 raw = whole * FixedScale + fraction + (roundUp ? 1 : 0);
    return negative ? -raw : raw;
}

} // namespace

std::optional<qint64> toFixed(const QVariant& value) {
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return value.toLongLong() * FixedScale;
    case QMetaType::Bool:
        return value.toBool() ? FixedScale : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d) || std::fabs(d) > 9e14)
            return std::nullopt;
        return qint64(std::llround(d * double(FixedScale)));
    }
    default:
        break;
    }
    const QString text = value.toString();
    if (auto exact = fixedFromText(text))
        return exact;
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::fabs(d) > 9e14)
        return std::nullopt;
    return qint64(std::llround(d * double(FixedScale)));
}

QString formatFixed(qint64 raw, int decimals, bool grouped, const QLocale& locale) {
    decimals = qBound(0, decimals, 4);
    const bool negative = raw < 0;
    quint64 magnitude = negative ? quint64(-(raw + 1)) + 1 : quint64(raw);
    quint64 unit = 1;
    for (int k = decimals; k < 4; ++k)
        unit *= 10;
    // Halves away from zero, as a person rounds an amount.
    magnitude = (magnitude + unit / 2) / unit;
    quint64 scale = 1;
    for (int k = 0; k < decimals; ++k)
        scale *= 10;
    const quint64 whole = magnitude / scale;
    const quint64 fraction = magnitude % scale;

    const QString digits = QString::number(whole);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + decimals + 2);
    if (negative && magnitude != 0)
        out += locale.negativeSign();
    const QString group = locale.groupSeparator();
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (grouped && i > 0 && (digits.size() - i) % 3 == 0)
            out += group;
        out += digits[i];
    }
    if (decimals > 0) {
        out += locale.decimalPoint();
        out += QStringLiteral("%1").arg(fraction, decimals, 10, QLatin1Char('0'));
    }
    return out;
}

QDate toDate(const QVariant& value) {
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDate)
        return value.toDate();
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().date();
    const QString text = value.toString().trimmed();
    QDate d = QDate::fromString(text.left(10), Qt::ISODate);
    return d;
}

QString formatValue(const QVariant& value, const Column& column, const QLocale& locale) {
    if (value.isNull() || !value.isValid())
        return QString();
    switch (column.format) {
    case ValueFormat::Text:
        return value.toString();
    case ValueFormat::Date: {
        const QDate d = toDate(value);
        return d.isValid() ? formatReportDate(d) : value.toString();
    }
    case ValueFormat::YesNo: {
        const auto n = toFixed(value);
        if (n)
            return *n != 0 ? QStringLiteral("Sí") : QStringLiteral("No");
        return value.toString();
    }
    case ValueFormat::Integer: {
        const auto n = toFixed(value);
        return n ? formatFixed(*n, 0, false, locale) : value.toString();
    }
    case ValueFormat::Number: {
        const auto n = toFixed(value);
        return n ? formatFixed(*n, column.decimals, true, locale) : value.toString();
    }
    case ValueFormat::Percent: {
        const auto n = toFixed(value);
        return n ? formatFixed(*n, column.decimals, true, locale) + QStringLiteral(" %") : value.toString();
    }
    }
    return value.toString();
}

QString formatTotal(qint64 raw, const Column& column, const QLocale& locale) {
    switch (column.format) {
    case ValueFormat::Integer:
        return formatFixed(raw, 0, true, locale);
    case ValueFormat::Percent:
        return formatFixed(raw, column.decimals, true, locale) + QStringLiteral(" %");
    case ValueFormat::Number:
        return formatFixed(raw, column.decimals, true, locale);
    default:
        return formatFixed(raw, 2, true, locale);
    }
}

QString formatRatio(qint64 part, qint64 whole, const Column& column, const QLocale& locale) {
    if (whole == 0)
        return QString();
    // A ratio is shown with at most four decimals: a double carries that precision for any pair of sums.
    const double percent = 100.0 * double(part) / double(whole);
    const qint64 q = qint64(std::llround(percent * double(FixedScale)));
    return formatFixed(q, column.decimals, true, locale) + QStringLiteral(" %");
}

} // namespace oc::report
