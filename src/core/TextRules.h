#pragma once

#include <QString>

namespace oc {

// The suite trims blanks (spaces) only; tabs and other white space stay.
QString trimBlanks(const QString& text);
QString trimLeftBlanks(const QString& text);
QString trimRightBlanks(const QString& text);
inline bool isBlank(const QString& text) {
    return trimBlanks(text).isEmpty();
}
// Text comparisons of the program ignore letter case.
inline bool sameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A text with every single quote written twice: how a quote stands inside a quoted formula literal,
// so a value such as "Av. O'Higgins" stays one literal and the formula means what the user typed.
QString doubledQuotes(const QString& text);

// True for a plain SQL identifier, [A-Za-z_][A-Za-z0-9_]* and nothing more: the only table and
// column names that may be put into query text.
bool isPlainIdentifier(const QString& name);

} // namespace oc
