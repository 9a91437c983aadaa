/*
 * Blank trimming and reading the number a text begins with.
 */
#include "TextRules.h"

#include <QRegularExpression>

namespace oc {

QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

double leadingNumber(const QString& text) {
    // A dot is the only decimal point: "1,5" matches just "1" and gives 1. "2e" gives 2, because
    // an exponent without digits is left out of the match.
    static const QRegularExpression re(QStringLiteral("^[ \\t]*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return 0.0;
    bool ok = false;
    const double v = m.captured(1).toDouble(&ok);
    return ok ? v : 0.0;
}

} // namespace oc
