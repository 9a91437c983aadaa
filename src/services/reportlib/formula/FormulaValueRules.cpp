/*
 * Sorts QVariant values into null, bool, number, date and text, and converts between those kinds
 * under one set of rules. kindOf is the switch the other functions branch on. compareValues tries
 * dateOf first, then numberOf and readNumber, then falls back to textOf. The only state is the
 * per-thread cache of compiled LIKE patterns in likeMatches.
 */
#include "FormulaValueRules.h"

#include "NumberText.h"
#include "TextRules.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace oc::formula::detail {

// Null covers both an invalid QVariant and a valid one holding null. Every metatype not listed
// here counts as text, strings included.
ValueKind kindOf(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return ValueKind::Null;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return ValueKind::Bool;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return ValueKind::Number;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return ValueKind::Date;
    default:
        return ValueKind::Text;
    }
}

QVariant fromTruth(Truth t) {
    if (t == Truth::Unknown)
        return QVariant();
    return QVariant(t == Truth::True);
}

// A date is never true. Text is read as a number when readNumber accepts the whole of it, so " 0 "
// is false and "2.5" is true. Otherwise only "true", in any letter case, is true after trimBlanks,
// so "1x" is false.
Truth truthOf(const QVariant& value) {
    switch (kindOf(value)) {
    case ValueKind::Null:
        return Truth::Unknown;
    case ValueKind::Bool:
        return value.toBool() ? Truth::True : Truth::False;
    case ValueKind::Number:
        return numberOf(value) != 0 ? Truth::True : Truth::False;
    case ValueKind::Date:
        return Truth::False;
    case ValueKind::Text:
        break;
    }
    const QString text = value.toString();
    if (const auto n = readNumber(text))
        return *n != 0 ? Truth::True : Truth::False;
    return trimBlanks(text).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ? Truth::True
                                                                                     : Truth::False;
}

std::optional<double> readNumber(const QString& text) {
    // Only spaces may surround the number, so "1e3", "1,5" and tab-padded text are refused, while
    // "5." and ".5" pass.
    static const QRegularExpression re(QStringLiteral("^ *[+-]?(\\d+(\\.\\d*)?|\\.\\d+) *$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = trimBlanks(text).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

QDate readDate(const QString& text) {
    // The ISO form is tried first; anything after a blank or 'T' is ignored, so a datetime text
    // gives its date. The other form puts the day first. Out-of-range parts such as month 13 give
    // an invalid QDate, not an error.
    static const QRegularExpression iso(QStringLiteral("^ *(\\d{4})-(\\d{1,2})-(\\d{1,2})([ T].*)?$"));
    static const QRegularExpression dmy(QStringLiteral("^ *(\\d{1,2})/(\\d{1,2})/(\\d{4}) *$"));
    if (const auto m = iso.match(text); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (const auto m = dmy.match(text); m.hasMatch())
        return QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    return QDate();
}

double numberOf(const QVariant& value) {
    switch (kindOf(value)) {
    case ValueKind::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case ValueKind::Number:
        return value.toDouble();
    case ValueKind::Null:
        return 0.0;
    default:
        // Text and dates reach this branch, a date as its ISO text.
        return leadingNumber(textOf(value), LeadingSpace::BlanksTabsAndLineBreaks);
    }
}

QDate dateOf(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        return value.toDate();
    case QMetaType::QDateTime:
        return value.toDateTime().date();
    default:
        // Numbers, bools and null give an invalid date, which compareValues treats as not
        // comparable.
        return kindOf(value) == ValueKind::Text ? readDate(value.toString()) : QDate();
    }
}

QString textOf(const QVariant& value) {
    switch (kindOf(value)) {
    case ValueKind::Null:
        return QString();
    case ValueKind::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case ValueKind::Number:
        if (value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float)
            return QString::number(value.toDouble(), 'g', 15);
        return value.toString();
    case ValueKind::Date:
        return dateOf(value).toString(Qt::ISODate);
    case ValueKind::Text:
        break;
    }
    return value.toString();
}

namespace {

int sign(double d) {
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

int compareTexts(const QString& a, const QString& b) {
    // Lower case, then code points: the order the database gets from its case-folding collation.
    const int c = a.toLower().compare(b.toLower(), Qt::CaseSensitive);
    // This reduces QString::compare's result to -1, 0 or 1; "Apple" against "banana" gives -1.
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

} // namespace

// A date on either side makes both sides be read as dates, so a date against a number yields
// nullopt. With one numeric side, the text side counts as a number only if readNumber accepts it.
// 5 against " 10 " gives -1, but 5 against "10a" compares the texts "5" and "10a" and gives 1.
std::optional<int> compareValues(const QVariant& a, const QVariant& b) {
    const ValueKind ka = kindOf(a);
    const ValueKind kb = kindOf(b);
    if (ka == ValueKind::Null || kb == ValueKind::Null)
        return std::nullopt;
    if (ka == ValueKind::Date || kb == ValueKind::Date) {
        const QDate da = dateOf(a);
        const QDate db = dateOf(b);
        if (!da.isValid() || !db.isValid())
            return std::nullopt;
        return da < db ? -1 : da > db ? 1 : 0;
    }
    const bool na = ka == ValueKind::Number || ka == ValueKind::Bool;
    const bool nb = kb == ValueKind::Number || kb == ValueKind::Bool;
    if (na && nb)
        return sign(numberOf(a) - numberOf(b));
    if (na || nb) {
        const QVariant& text = na ? b : a;
        if (const auto n = readNumber(text.toString())) {
            const double x = na ? numberOf(a) : *n;
            const double y = na ? *n : numberOf(b);
            return sign(x - y);
        }
    }
    return compareTexts(textOf(a), textOf(b));
}

bool likeMatches(const QString& text, const QString& pattern) {
    // A condition is checked row after row with the same few patterns: keep them compiled.
    thread_local QHash<QString, QRegularExpression> compiled;
    auto it = compiled.constFind(pattern);
    if (it == compiled.constEnd()) {
        QString re;
        re.reserve(pattern.size() * 2 + 8);
        // The pattern is anchored at both ends and other characters are escaped, so "a*" matches
        // "ABC" but not "bab". Wildcards also span line breaks.
        re += QStringLiteral("\\A(?:");
        for (QChar c : pattern) {
            if (c == u'*')
                re += QStringLiteral(".*");
            else if (c == u'?')
                re += u'.';
            else
                re += QRegularExpression::escape(QString(c));
        }
        re += QStringLiteral(")\\z");
        // The whole cache is dropped once it holds 256 patterns, which bounds its size per thread.
        if (compiled.size() >= 256)
            compiled.clear();
        it = compiled.insert(pattern,
                             QRegularExpression(re, QRegularExpression::CaseInsensitiveOption |
                                                        QRegularExpression::DotMatchesEverythingOption));
    }
    return it->match(text).hasMatch();
}

} // namespace oc::formula::detail
