#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Inline on purpose: the support and report libraries link each other as a cycle of static
// libraries, and these are used on both sides of it.
namespace oc {

// A text as the searches compare it: letter case and accents ignored ("Sánchez" and "SANCHEZ" both
// become "sanchez", "Ñandú" becomes "nandu"). One character stays one character, so a place found
// in the folded text is the same place in the original.
inline QString foldForSearch(const QString& text) {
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

// The words of a search box, folded: "  Aceite  tractor " gives "aceite", "tractor".
inline QStringList searchWords(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return foldForSearch(text).split(blanks, Qt::SkipEmptyParts);
}

} // namespace oc
