#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

#include <optional>

namespace oc::formula::detail {

// The value rules shared by the evaluator and the SQL compiler, so that a condition checked in C++
// selects the same rows as the same condition run by the database.

enum class ValueKind { Null, Text, Number, Date, Bool };
ValueKind kindOf(const QVariant& value);

// Three-valued truth, as SQL has it: a comparison with a null is neither true nor false.
enum class Truth { False, True, Unknown };
QVariant fromTruth(Truth t);
// Truth of a condition's value, or of a report formula used as a switch: true, a number other than
// 0 ("-1" from the option check boxes), or the text "true".
Truth truthOf(const QVariant& value);

// A number written with '.' as decimal point, blanks around allowed; nothing else in the text.
std::optional<double> readNumber(const QString& text);
// A date held as text: ISO yyyy-MM-dd (a time after it is ignored) or d/M/yyyy.
QDate readDate(const QString& text);
// A value as text: numbers without trailing zeros, dates as ISO text (how the database holds them).
QString textOf(const QVariant& value);
double numberOf(const QVariant& value);
QDate dateOf(const QVariant& value);

// Compares two values: numbers as numbers, dates as dates, texts ignoring letter case. A text read
// against a number or a date is read as one when it can be. nullopt when either side is null or the
// two cannot be compared (a date against a number).
std::optional<int> compareValues(const QVariant& a, const QVariant& b);

// LIKE: '*' any run of characters, '?' exactly one; letter case ignored; the whole text must match.
bool likeMatches(const QString& text, const QString& pattern);

} // namespace oc::formula::detail
