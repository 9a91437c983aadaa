#pragma once

#include "ReportDefinition.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QVariant>

#include <optional>

namespace oc::report {

// Amounts and quantities are added up as fixed-point numbers with four decimals, so a column of
// amounts totals exactly what its printed values add up to. Ten-thousandths in 128 bits: 64 would
// wrap at about 922 billion of a thousand billion each, two thousand NUMERIC(14,2) orders at their
// largest; 128 bits hold more such rows than any database returns.
__extension__ typedef __int128 Fixed;
inline constexpr qint64 FixedScale = 10000;

// The largest magnitude of one value the engine reads, in units: far above any amount a report can
// meet, and low enough that sums of a great many of them still fit in a Fixed.
inline constexpr double FixedValueLimit = 1e28;

// The value in ten-thousandths: numbers, numeric texts ("1234.5600" as PostgreSQL's exact numerics
// come back) and booleans. Null, empty and unreadable values give nullopt, and so do numbers beyond
// FixedValueLimit (see isNumberBeyondFixed).
std::optional<Fixed> toFixed(const QVariant& value);

// True for a number (or numeric text) toFixed() refuses only for its size: summing it would need a
// value the engine cannot represent.
bool isNumberBeyondFixed(const QVariant& value);

// A fixed-point number rounded (halves away from zero) to `decimals` and written with the locale's
// decimal sign and its group separator every three digits: "1.234.567,50" for any Spanish locale. Qt's
// own formatting is not used: Qt 6.4's Spanish (Spain) data group large numbers wrongly.
QString formatFixed(Fixed raw, int decimals, bool grouped = true, const QLocale& locale = QLocale());

// A date column's value: ISO text (SQLite), QDate or QDateTime (PostgreSQL). Invalid for anything else.
QDate toDate(const QVariant& value);

// A number's text with the locale's decimal sign and no grouping, for a number too large for Fixed
// ("1,5e+40"); the empty text for anything else.
QString formatBeyondFixed(const QVariant& value, const QLocale& locale = QLocale());

// A cell's text in the column's format. Null gives the empty text.
QString formatValue(const QVariant& value, const Column& column, const QLocale& locale = QLocale());
// A total (fixed-point) in the column's format.
QString formatTotal(Fixed raw, const Column& column, const QLocale& locale = QLocale());
// 100 * part / whole in the column's format; the empty text when whole is zero.
QString formatRatio(Fixed part, Fixed whole, const Column& column, const QLocale& locale = QLocale());

} // namespace oc::report
