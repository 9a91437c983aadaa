#include "SearchText.h"

#include <QRegularExpression>

namespace oc {

QString foldForSearch(const QString& text) {
    QString folded = text;
    for (QChar& c : folded) {
        if (c.unicode() < 0x80) {
            c = c.toLower();
            continue;
        }
        // A letter with marks decomposes into its base letter followed by the marks: keep the base
        // (again while the base has marks of its own, as in "ǘ"). A character outside the basic
        // plane (one of a surrogate pair) is left alone.
        while (!c.isSurrogate() && c.decompositionTag() == QChar::Canonical) {
            const QString parts = c.decomposition();
            if (parts.isEmpty() || parts.front().isSurrogate() || parts.front() == c)
                break;
            c = parts.front();
        }
        c = c.toLower();
    }
    return folded;
}

QStringList searchWords(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return foldForSearch(text).split(blanks, Qt::SkipEmptyParts);
}

} // namespace oc
