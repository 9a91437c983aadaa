#pragma once

#include <QString>

namespace oc {

// The suite trims blanks (spaces) only; tabs and other white space stay.
QString trimBlanks(const QString& text);
inline bool isBlank(const QString& text) { return trimBlanks(text).isEmpty(); }
// Text comparisons of the program ignore letter case.
inline bool sameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
// The number a text begins with, 0 when it does not begin with one (leading blanks skipped).
double leadingNumber(const QString& text);

} // namespace oc
