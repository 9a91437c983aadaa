#pragma once

#include "ReportDefinition.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QVariant>

#include <optional>

namespace oc::report {

// Amounts and quantities are added up as fixed-point numbers with four decimals (ten-thousandths in
// 64 bits), so a column of amounts totals exactly what its printed values add up to.
inline constexpr qint64 FixedScale = 10000;

// The value in ten-thousandths: numbers, numeric texts ("1234.5600" as PostgreSQL's exact numerics
// come back) and booleans. Null, empty and unreadable values give nullopt.
std::optional<qint64> toFixed(const QVariant& value);

// A fixed-point number rounded (halves away from zero) to `decimals` and written with the locale's
// decimal sign and its group separator every three digits: "1.234.567,50" for any Spanish locale. Qt's
// own formatting is not used: Qt 6.4's Spanish (Spain) data group large numbers wrongly.
QString formatFixed(qint64 raw, int decimals, bool grouped = true, const QLocale& locale = QLocale());

// A date column's value: ISO text (SQLite), QDate or QDateTime (PostgreSQL). Invalid for anything else.
QDate toDate(const QVariant& value);

// A cell's text in the column's format. Null gives the empty text.
QString formatValue(const QVariant& value, const Column& column, const QLocale& locale = QLocale());
// A total (fixed-point) in the column's format.
QString formatTotal(qint64 raw, const Column& column, const QLocale& locale = QLocale());
// 100 * part / whole in the column's format; the empty text when whole is zero.
QString formatRatio(qint64 part, qint64 whole, const Column& column, const QLocale& locale = QLocale());

} // namespace oc::report
