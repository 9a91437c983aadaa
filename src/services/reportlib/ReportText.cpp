/*
 * Finds placeholders (an identifier in braces) in a text and fills them through a caller's lookup,
 * both functions sharing one compiled pattern. Text between matches is copied unchanged, so braces
 * around anything that is not an identifier stay as written.
 */
#include "ReportText.h"

#include <QRegularExpression>

namespace oc::report {

namespace {
const QRegularExpression& placeholderPattern() {
    // Compiled once on first use. A name must start with a letter or underscore, so "{1}" or "{ A
    // }" is plain text.
    static const QRegularExpression re(QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    return re;
}
} // namespace

QStringList placeholdersOf(const QString& text) {
    QStringList out;
    auto it = placeholderPattern().globalMatch(text);
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

QString fillPlaceholders(const QString& text, const PlaceholderLookup& lookup, bool* allBlank) {
    QString out;
    out.reserve(text.size() + 16);
    qsizetype last = 0;
    bool any = false;
    bool blank = true;
    auto it = placeholderPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const std::optional<QString> value = lookup(m.captured(1));
        any = true;
        if (value) {
            out += *value;
            if (!value->trimmed().isEmpty())
                blank = false;
        } else {
            // An unknown name keeps its braces and counts as not blank.
            out += m.captured(0);
            blank = false;
        }
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    // A text without placeholders reports false: "Total" gives false, while "{A} {B}" with both
    // values blank gives true.
    if (allBlank)
        *allBlank = any && blank;
    return out;
}

} // namespace oc::report
