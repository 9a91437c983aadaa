#pragma once

#include <QLocale>
#include <QString>

#include <optional>

namespace oc {

// What may stand before the number that leadingNumber reads.
enum class LeadingSpace {
    // Blanks and tabs: how the suite reads a number at the start of a value it was given (the
    // launch string's toolbar style, for one).
    BlanksAndTabs,
    // Line breaks as well: the formula language's tonumber must give what the database's own
    // text-to-number conversion gives for the same column, and that conversion skips them too.
    BlanksTabsAndLineBreaks,
};

// The number a text begins with ('.' as decimal point, an exponent allowed), 0 when it does not
// begin with one. Whatever follows the number is ignored.
double leadingNumber(const QString& text, LeadingSpace skipped = LeadingSpace::BlanksAndTabs);

// Reads a number the way the user writes it: in the regional format ("1.234,56", "1234,56", "-12"),
// else with a decimal point ("1234.56"), else with the regional grouping done by hand, because Qt's
// Spanish (Spain) refuses "1.234,56". White space around the number is ignored. nullopt when the
// text is no finite number; `overflow` is set when it is one too large for a double.
std::optional<double> readUserNumber(const QString& text, const QLocale& locale = QLocale(),
                                     bool* overflow = nullptr);

} // namespace oc
