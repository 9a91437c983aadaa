#include "SelectionFormula.h"

#include "DateText.h"
#include "NumberText.h"
#include "Services.h"
#include "TextRules.h"

#include <QCollator>
#include <QLocale>

#include <cmath>
#include <limits>
#include <optional>

namespace oc {

namespace {

// ADO data type numbers that select a range check and a rendering; every other number is text.
enum DataTypeNumber : qint16 {
    AdSmallInt = 2,
    AdSingle = 4,
    AdDouble = 5,
    AdCurrency = 6,
    AdDate = 7,
    AdBigInt = 20,
};

const QString kBadOperator = QStringLiteral("Operador logico incorrecto");
const QString kBadDate = QStringLiteral("Fecha Desde Incorrecta , Campo : ");
const QString kBadUpperDate = QStringLiteral("Fecha Hasta Incorrecta , Campo : ");
const QString kReversedDates = QStringLiteral("Fecha Desde Mayor que Hasta , Campo : ");
const QString kReversed = QStringLiteral("Desde Mayor que Hasta, Campo : ");
const QString kBadNumber = QStringLiteral("Valor Numerico Incorrecto, Campo : ");
const QString kOutOfRange = QStringLiteral("Valor Fuera de Rango, Campo : ");

bool isNumericType(qint16 type) {
    return type == AdBigInt || type == AdSmallInt || type == AdCurrency || type == AdDouble ||
           type == AdSingle;
}

bool isTextType(qint16 type) {
    return type != AdDate && !isNumericType(type);
}

// Dates and doubles have no LIKE form: a "*" there is just part of the value.
bool hasLikeForm(qint16 type) {
    return type != AdDate && type != AdDouble;
}

bool holdsWildcard(const QString& bound) {
    return bound.contains(QLatin1Char('*'));
}

// The bound with the fixed-length padding character (code 0) removed, then trimmed.
QString cleaned(const QString& bound) {
    return trimBlanks(Services::utilities().RemoveText(bound, QString(QChar(0))));
}

// A bound read as a number of its data type. `message` says why it could not be, when it could not.
struct NumberReading {
    double value = 0;
    QString message;
};

NumberReading readNumber(const QString& text, qint16 type) {
    NumberReading r;
    bool overflow = false;
    const std::optional<double> value = readUserNumber(text, QLocale(), &overflow);
    if (!value) {
        r.message = overflow ? kOutOfRange : kBadNumber;
        return r;
    }
    double v = *value;
    switch (type) {
    case AdBigInt:
    case AdSmallInt:
    case AdCurrency: {
        // Conversion to an integer rounds halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
        v = std::nearbyint(v);
        const bool wide = type == AdBigInt;
        const double low = wide ? std::numeric_limits<qint32>::min() : std::numeric_limits<qint16>::min();
        const double high = wide ? std::numeric_limits<qint32>::max() : std::numeric_limits<qint16>::max();
        if (v < low || v > high)
            r.message = kOutOfRange;
        break;
    }
    case AdSingle:
        if (std::fabs(v) > double(std::numeric_limits<float>::max()))
            r.message = kOutOfRange;
        else
            v = double(float(v)); // single bounds compare at single precision
        break;
    default:
        break;
    }
    r.value = v;
    return r;
}

// The range check of a numeric criterion; an empty text when it passes.
//
// Both bounds are compared as numbers whenever the upper bound is given. A bound that will stand in
// the formula as a bare number must be one, or the report engine would be handed a formula it cannot
// read; a lower bound holding "*" alone is a LIKE pattern and needs no reading. A blank lower bound
// is no bound: the range is open below.
QString checkNumericRange(const FilterCriterion& c) {
    const qint16 type = c.DataType;
    const QString from = trimBlanks(c.FromText);
    const QString to = trimBlanks(c.ToText);
    // The big-integer check looks at the upper bound without its padding characters.
    const bool upperGiven = type == AdBigInt ? !cleaned(c.ToText).isEmpty() : !to.isEmpty();

    std::optional<double> low, high;
    const auto mustRead = [&](const QString& bound, bool compared) {
        return !bound.isEmpty() && (compared || !hasLikeForm(type) || !holdsWildcard(bound));
    };
    if (mustRead(from, upperGiven)) {
        const NumberReading r = readNumber(from, type);
        if (!r.message.isEmpty())
            return r.message;
        low = r.value;
    }
    if (mustRead(to, upperGiven)) {
        const NumberReading r = readNumber(to, type);
        if (!r.message.isEmpty())
            return r.message;
        high = r.value;
    }
    if (upperGiven && low && high && *low > *high)
        return kReversed;
    return {};
}

QString checkDateRange(const FilterCriterion& c) {
    const QString from = cleaned(c.FromText);
    const QString to = cleaned(c.ToText);
    QDate fromDate, toDate;
    if (!from.isEmpty()) {
        // A lower date given alone is checked as well: it must never reach the formula unread.
        fromDate = parseUserDate(from);
        if (!fromDate.isValid())
            return kBadDate;
    }
    if (!to.isEmpty()) {
        toDate = parseUserDate(to);
        if (!toDate.isValid())
            return kBadUpperDate;
    }
    if (fromDate.isValid() && toDate.isValid() && toDate < fromDate)
        return kReversedDates;
    return {};
}

QString checkTextRange(const FilterCriterion& c) {
    const QString from = trimBlanks(c.FromText);
    const QString to = trimBlanks(c.ToText);
    if (from.isEmpty() || to.isEmpty())
        return {};
    // The order the user's language sorts in, letter case aside; a pattern is compared as typed.
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(from, to) > 0 ? kReversed : QString();
}

QString checkRange(const FilterCriterion& c) {
    if (c.DataType == AdDate)
        return checkDateRange(c);
    if (isNumericType(c.DataType))
        return checkNumericRange(c);
    return checkTextRange(c);
}

QString quoted(const QString& value) {
    return QLatin1Char('\'') + doubledQuotes(value) + QLatin1Char('\'');
}

// A number stands bare in the formula, so it is written the way the formula language reads numbers
// (a decimal point, no grouping): "2,5" or "1.234,5" as typed would end the condition at the comma.
QString formulaNumber(const QString& bound) {
    const std::optional<double> value = readUserNumber(trimBlanks(bound));
    return value ? QLocale::c().toString(*value, 'f', QLocale::FloatingPointShortest) : bound;
}

// One bound of a piece: "<field> >= value ", "<field> <= value " or "<field> LIKE 'pattern' ".
QString renderBound(const FilterCriterion& c, const QString& field, const QString& bound,
                    const QString& comparison) {
    if (hasLikeForm(c.DataType) && holdsWildcard(bound))
        return field + QStringLiteral(" LIKE ") + quoted(bound) + QLatin1Char(' ');
    if (isBlank(bound))
        return {};
    QString value;
    if (c.DataType == AdDate)
        value = Services::utilities().FormulaDate(bound);
    else if (isTextType(c.DataType))
        value = quoted(bound);
    else
        value = formulaNumber(bound);
    return field + comparison + value + QLatin1Char(' ');
}

struct BadDateBound {
    QString message;
};

QString renderPiece(const FilterCriterion& c) {
    QString field = c.FieldRef;
    if (c.DataType == AdDouble)
        field = QStringLiteral("tonumber(") + field + QLatin1Char(')');
    else if (isTextType(c.DataType) && c.NoTrim == 0)
        field = QStringLiteral("TrimLeft(TrimRight(") + field + QStringLiteral("))");

    QString lower;
    QString upper;
    // A bound the date service cannot turn into a constant is named by which side it is on.
    try {
        lower = renderBound(c, field, c.FromText, QStringLiteral(" >= "));
    } catch (const ServiceError&) {
        throw BadDateBound{kBadDate};
    }
    try {
        upper = renderBound(c, field, c.ToText, QStringLiteral(" <= "));
    } catch (const ServiceError&) {
        throw BadDateBound{kBadUpperDate};
    }
    if (upper.isEmpty())
        return lower;
    // The inner AND is always this literal: the criterion's own operator only joins pieces.
    return isBlank(lower) ? upper : lower + QStringLiteral(" AND ") + upper;
}

} // namespace

void BuildSelectionFormula(const QList<FilterCriterion>& criteria, QString& formula, QString& message) {
    QString built;
    int pieces = 0;
    for (const FilterCriterion& c : criteria) {
        QString op = trimBlanks(c.LogicalOperator);
        if (op.isEmpty())
            op = QStringLiteral("AND");
        // Checked for every criterion, even one that adds nothing to the formula.
        if (!sameText(op, QStringLiteral("AND")) && !sameText(op, QStringLiteral("OR"))) {
            message = kBadOperator;
            return;
        }
        const QString joiner = QLatin1Char(' ') + op + QLatin1Char(' ');

        if (const QString failure = checkRange(c); !failure.isEmpty()) {
            message = failure + c.FieldRef;
            return;
        }

        QString piece;
        try {
            piece = renderPiece(c);
        } catch (const BadDateBound& bad) {
            // Only a date the date service cannot turn into a constant gets here (a bound that is
            // a date once its padding is removed, but not as typed).
            message = bad.message + c.FieldRef;
            return;
        }
        if (isBlank(piece))
            continue;
        built = ++pieces == 1 ? piece : built + joiner + piece;
    }
    formula = built;
}

} // namespace oc
