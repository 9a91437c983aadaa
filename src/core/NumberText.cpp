/*
 * Reads numbers out of text in two ways. leadingNumber matches a number at the start of the text,
 * after the allowed leading space, and converts only the matched part with '.' as decimal point.
 * readUserNumber tries up to three readings in turn: the given locale, then the C locale, then the
 * C locale on a copy with the grouping taken out by ungrouped.
 */
#include "NumberText.h"

#include <QRegularExpression>

#include <cmath>

namespace oc {

double leadingNumber(const QString& text, LeadingSpace skipped) {
    // Accepts "12", "12.", ".5" and "-1.5e3", but not a sign followed by a space; anything after
    // the match is ignored.
    static const QString number = QStringLiteral("([+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?)");
    static const QRegularExpression afterBlanks(QStringLiteral("^[ \\t]*") + number);
    static const QRegularExpression afterLineBreaks(QStringLiteral("^[ \\t\\r\\n]*") + number);
    const auto m = (skipped == LeadingSpace::BlanksAndTabs ? afterBlanks : afterLineBreaks).match(text);
    if (!m.hasMatch())
        return 0.0;
    bool ok = false;
    const double v = m.captured(1).toDouble(&ok);
    return ok ? v : 0.0;
}

namespace {

// "1.234,56" with the grouping taken out, as C reads it ("1234.56"); empty when the text is not
// grouped in threes.
QString ungrouped(const QString& text, const QLocale& locale) {
    // "1.234,56" matches as "1", then ".234", then ",56"; under a comma-decimal locale it becomes
    // "1234,56" and then "1234.56".
    static const QRegularExpression grouped(QStringLiteral("^[+-]?\\d{1,3}([.\\x{a0} ]\\d{3})+([.,]\\d+)?$"));
    if (!grouped.match(text).hasMatch())
        return QString();
    QString s = text;
    s.remove(locale.groupSeparator());
    s.remove(QChar(0xa0));
    s.remove(QLatin1Char(' '));
    if (locale.decimalPoint() == QLatin1String(","))
        s.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
    return s;
}

} // namespace

std::optional<double> readUserNumber(const QString& text, const QLocale& locale, bool* overflow) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const auto read = [&](const QLocale& reader, const QString& s) -> std::optional<double> {
        bool ok = false;
        const double v = reader.toDouble(s, &ok);
        if (ok && std::isfinite(v))
            return v;
        // Qt refuses a number too large for a double but still says which way it went.
        if (overflow && !ok && std::isinf(v))
            *overflow = true;
        return std::nullopt;
    };
    // The regional reading comes first, so "1,5" under a comma-decimal locale is 1.5; "1234.56" is
    // read only on the C attempt.
    if (const auto v = read(locale, t))
        return v;
    if (const auto v = read(QLocale::c(), t))
        return v;
    const QString plain = ungrouped(t, locale);
    // Only a text grouped in threes reaches this last attempt, and its answer is final.
    if (!plain.isEmpty())
        return read(QLocale::c(), plain);
    return std::nullopt;
}

} // namespace oc
