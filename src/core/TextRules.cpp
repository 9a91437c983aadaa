/*
 * Helpers for the suite's text rules: trimming that removes spaces only, doubling single quotes,
 * and checking that a name is a plain SQL identifier.
 */
#include "TextRules.h"

namespace oc {

QString trimLeftBlanks(const QString& text) {
    qsizetype begin = 0;
    while (begin < text.size() && text[begin] == QLatin1Char(' '))
        ++begin;
    return text.mid(begin);
}

QString trimRightBlanks(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.left(end);
}

QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    // Stopping at begin makes an all-blank text give an empty string.
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

QString doubledQuotes(const QString& text) {
    QString doubled = text;
    // replace changes the copy, so the caller's text stays as it was.
    return doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
}

bool isPlainIdentifier(const QString& name) {
    // Checked character by character: a pattern anchored with '$' would also pass a name that ends
    // in a line break.
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        // A digit is refused only in first place: "a9" passes, "9a" fails, and any non-ASCII
        // character fails.
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

} // namespace oc
