/*
 * Turns report cell values into exact fixed-point ten-thousandths and writes cells, totals and
 * ratios as text. readFixed picks a reading by the QVariant's type: integers are scaled, booleans
 * become one unit or zero, doubles are rounded, and anything else is read as exact decimal text,
 * then as a double. Its beyond flag tells a value refused for its size from an unreadable one.
 * toFixed and isNumberBeyondFixed each run the whole reading and keep one half of that answer.
 * formatFixed writes the 128-bit digits itself, so every other formatter here goes through it.
 */
#include "ValueText.h"

#include "DateText.h"

#include <QDateTime>

#include <cmath>

namespace oc::report {

namespace {

// Ten to the n as a Fixed. It is used for WholeLimit (n = 28, which fits easily in 128 bits) and
// in formatFixed with n from 0 to 4.
constexpr Fixed pow10(int n) {
    Fixed p = 1;
    for (int k = 0; k < n; ++k)
        p *= 10;
    return p;
}

// FixedValueLimit in units, as an integer.
constexpr Fixed WholeLimit = pow10(28);

// Exact reading of a decimal text: "-1234.5678", "12", "0.5", "1,5" is not a number here (database
// texts use a point). More than four decimals are rounded half away from zero. Sets *beyond for a
// number of more whole digits than the engine reads.
std::optional<Fixed> fixedFromText(QStringView t, bool* beyond) {
    t = t.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (t[0] == u'-' || t[0] == u'+') {
        negative = t[0] == u'-';
        ++i;
    }
    Fixed whole = 0;
    Fixed fraction = 0;
    int fractionDigits = 0;
    bool roundUp = false;
    bool digits = false;
    bool inFraction = false;
    bool tooLarge = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        // Only the first point opens the fraction. A second point fails the digit test below, so
        // "1.2.3" is no number.
        if (c == u'.' && !inFraction) {
            inFraction = true;
            continue;
        }
        if (!c.isDigit())
            return std::nullopt;
        digits = true;
        const int d = c.digitValue();
        if (!inFraction) {
            // Checked before the digit is added, so whole never exceeds 10^29 + 9 and cannot
            // overflow. Any excess is caught again after the loop, so the largest whole part
            // accepted is exactly 10^28.
            if (whole > WholeLimit)
                tooLarge = true; // read on: a letter further on still makes it no number
            else
                whole = whole * 10 + d;
        } else if (fractionDigits < 4) {
            fraction = fraction * 10 + d;
            ++fractionDigits;
        } else if (fractionDigits == 4) {
            roundUp = d >= 5;
            ++fractionDigits;
        }
    }
    // A lone sign, a lone point or a text that was all blanks and a sign has no digits.
    if (!digits)
        return std::nullopt;
    if (tooLarge || whole > WholeLimit) {
        *beyond = true;
        return std::nullopt;
    }
    // Pads short fractions: "0.5" has one digit, 5, which becomes 5000.
    for (int k = fractionDigits; k < 4; ++k)
        fraction *= 10;
    // "-12.34567" gives whole 12, fraction 3456 and a round-up, so raw is 123457 and the result is
    // -123457.
    const Fixed raw = whole * FixedScale + fraction + (roundUp ? 1 : 0);
    return negative ? -raw : raw;
}

std::optional<Fixed> fixedFromDouble(double d, bool* beyond) {
    if (!std::isfinite(d) || std::fabs(d) > FixedValueLimit) {
        *beyond = true;
        return std::nullopt;
    }
    // std::round takes halves away from zero: 1.23456 gives 12345.6, which becomes 12346.
    return Fixed(std::round(d * double(FixedScale)));
}

std::optional<Fixed> readFixed(const QVariant& value, bool* beyond) {
    *beyond = false;
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        // A 64-bit integer times 10^4 always fits in 128 bits, so no signed integer is refused.
        return Fixed(value.toLongLong()) * FixedScale;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return Fixed(value.toULongLong()) * FixedScale;
    case QMetaType::Bool:
        // True counts as one whole unit (10000), which is what YesNo columns test against zero.
        return value.toBool() ? FixedScale : 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return fixedFromDouble(value.toDouble(), beyond);
    default:
        break;
    }
    const QString text = value.toString();
    if (auto exact = fixedFromText(text, beyond))
        return exact;
    // A text already refused for its size stops here and is not read a second time as a double.
    if (*beyond)
        return std::nullopt;
    bool ok = false;
    // Reads forms the exact reader refuses, such as "1.5e3", which gives 1500.0 and then 15000000.
    const double d = text.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return fixedFromDouble(d, beyond);
}

} // namespace

std::optional<Fixed> toFixed(const QVariant& value) {
    bool beyond = false;
    return readFixed(value, &beyond);
}

bool isNumberBeyondFixed(const QVariant& value) {
    bool beyond = false;
    readFixed(value, &beyond);
    return beyond;
}

// Only values that isNumberBeyondFixed flags get a text. Every other value gets the empty text.
QString formatBeyondFixed(const QVariant& value, const QLocale& locale) {
    if (!isNumberBeyondFixed(value))
        return QString();
    const double d = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float
                         ? value.toDouble()
                         : value.toString().trimmed().toDouble();
    // A text too long even for a double reads as infinite and is returned exactly as it was given.
    if (!std::isfinite(d))
        return value.toString();
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    // Seventeen significant digits are enough to give back every double exactly.
    return plain.toString(d, 'g', 17);
}

QString formatFixed(Fixed raw, int decimals, bool grouped, const QLocale& locale) {
    __extension__ typedef unsigned __int128 Magnitude;
    decimals = qBound(0, decimals, 4);
    const bool negative = raw < 0;
    // Negating raw + 1 and then adding one avoids overflow when raw is the most negative Fixed.
    Magnitude magnitude = negative ? Magnitude(-(raw + 1)) + 1 : Magnitude(raw);
    // Ten-thousandths per shown step. With 2 decimals, raw 12345 gives (12345 + 50) / 100 = 123,
    // which then splits into whole 1 and fraction 23.
    const Magnitude unit = Magnitude(pow10(4 - decimals));
    // Halves away from zero, as a person rounds an amount.
    magnitude = (magnitude + unit / 2) / unit;
    const Magnitude scale = Magnitude(pow10(decimals));
    Magnitude whole = magnitude / scale;
    const quint64 fraction = quint64(magnitude % scale);

    // QString::number stops at 64 bits.
    QString digits;
    // The do-while writes "0" for a zero whole part.
    do {
        digits.prepend(QChar(u'0' + int(whole % 10)));
        whole /= 10;
    } while (whole != 0);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + decimals + 2);
    // A negative value that rounds to zero prints as "0", never "-0". For example, -5 with 0
    // decimals gives (5 + 5000) / 10000 = 0.
    if (negative && magnitude != 0)
        out += locale.negativeSign();
    const QString group = locale.groupSeparator();
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit whose remaining count is a multiple of three:
        // "1234567" becomes 1, 234, 567.
        if (grouped && i > 0 && (digits.size() - i) % 3 == 0)
            out += group;
        out += digits[i];
    }
    if (decimals > 0) {
        out += locale.decimalPoint();
        // The fraction is zero-padded to the width decimals, so fraction 5 with 2 decimals prints
        // "05".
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
    // Only the first ten characters are read as an ISO date, so a date followed by a time still
    // gives its date. Any other text gives an invalid QDate.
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
        // An unreadable date is shown as its raw text and not left blank.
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
        // Single cells of an Integer column are not grouped, unlike the Integer total in
        // formatTotal.
        return n ? formatFixed(*n, 0, false, locale) : value.toString();
    }
    case ValueFormat::Number: {
        const auto n = toFixed(value);
        return n ? formatFixed(*n, column.decimals, true, locale) : value.toString();
    }
    case ValueFormat::Percent: {
        const auto n = toFixed(value);
        // The value is not multiplied by 100. The " %" is only appended.
        return n ? formatFixed(*n, column.decimals, true, locale) + QStringLiteral(" %") : value.toString();
    }
    }
    return value.toString();
}

QString formatTotal(Fixed raw, const Column& column, const QLocale& locale) {
    switch (column.format) {
    case ValueFormat::Integer:
        return formatFixed(raw, 0, true, locale);
    case ValueFormat::Percent:
        return formatFixed(raw, column.decimals, true, locale) + QStringLiteral(" %");
    case ValueFormat::Number:
        return formatFixed(raw, column.decimals, true, locale);
    default:
        // Totals of Text, Date and YesNo columns are written with two decimals.
        return formatFixed(raw, 2, true, locale);
    }
}

QString formatRatio(Fixed part, Fixed whole, const Column& column, const QLocale& locale) {
    if (whole == 0)
        return QString();
    // A ratio is shown with at most four decimals: a double carries that precision for any pair of sums.
    const double percent = 100.0 * double(part) / double(whole);
    if (!std::isfinite(percent) || std::fabs(percent) > FixedValueLimit)
        return QString();
    // With part 1 and whole 3, percent is 33.333…, which becomes 333333 and, with 2 decimals,
    // shows as 33.33 with the locale's decimal sign.
    const Fixed q = Fixed(std::round(percent * double(FixedScale)));
    return formatFixed(q, column.decimals, true, locale) + QStringLiteral(" %");
}

} // namespace oc::report
