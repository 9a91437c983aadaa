/*
 * Reads a prepared report's summary figures from the database. loadSummaryFigures runs the totals
 * statement to get the group count and each column's total. When there is a chart, it then runs
 * the chart statement to fill up to chart.bars bars and adds the remaining positive groups into
 * one rest bar. SummaryRows steps through the per-group statement. summaryText fills a label's
 * {Title}, {Count}, {Selection}, a summary column of the current line, or a report formula.
 */
#include "ReportSummary.h"

#include "DateText.h"
#include "ReportText.h"

#include <QSqlRecord>

namespace oc::report {

SummaryFigures loadSummaryFigures(QSqlDatabase db, const PreparedReport& report, const QLocale& locale) {
    const Summary& summary = report.definition.summary;
    SummaryFigures out;
    if (!summary.present)
        return out;

    QSqlQuery totals(db);
    execReportQuery(totals, report.summaryTotalsSql, report.summaryBinds, report);
    if (!totals.next())
        requireAllRowsRead(totals, report);
    // The totals row holds COUNT(DISTINCT key) first, then one value per summary column in order,
    // so out.totals lines up with summary.columns.
    out.groups = totals.value(0).toLongLong();
    for (int c = 0; c < summary.columns.size(); ++c)
        out.totals << totals.value(c + 1);
    totals.finish();

    // With no chart, or no groups at all, the chart statement is never run.
    if (!summary.chart || out.groups == 0)
        return out;
    const SummaryChart& chart = *summary.chart;
    int valueColumn = 0;
    // chart.value must name one of the summary columns, matched ignoring case; its index picks the
    // value out of each chart row.
    while (summary.columns[valueColumn].column.field.compare(chart.value, Qt::CaseInsensitive) != 0)
        ++valueColumn;
    QSqlQuery rows(db);
    execReportQuery(rows, report.summaryChartSql, report.summaryBinds, report);
    const int columns = int(summary.columns.size());
    QVariantList line(columns);
    while (rows.next()) {
        const std::optional<Fixed> value = toFixed(rows.value(valueColumn));
        // The rows come largest first: at the first group with nothing, the rest have nothing too.
        if (!value || *value <= 0)
            break;
        // With chart.bars 5 and eight positive groups, the first five become bars and the other
        // three are added into the rest bar, leaving restGroups at 3.
        if (out.bars.size() < chart.bars) {
            for (int c = 0; c < columns; ++c)
                line[c] = rows.value(c);
            out.bars << SummaryBar{summaryText(chart.label, report, &line, out.groups, locale).simplified(),
                                   *value};
            out.largest = qMax(out.largest, *value);
            continue;
        }
        if (!out.rest)
            out.rest = SummaryBar{summaryText(chart.rest, report, nullptr, out.groups, locale), 0};
        out.rest->value += *value;
        ++out.restGroups;
    }
    requireAllRowsRead(rows, report);
    // largest also covers the rest bar, so every bar, the rest included, can be scaled against one
    // maximum.
    if (out.rest)
        out.largest = qMax(out.largest, out.rest->value);
    return out;
}

SummaryRows::SummaryRows(QSqlDatabase db, const PreparedReport& report) : m_report(report), m_query(db) {
    execReportQuery(m_query, report.summaryGroupSql, report.summaryBinds, report);
}

bool SummaryRows::next() {
    if (m_query.next())
        return true;
    requireAllRowsRead(m_query, m_report);
    return false;
}

QString summaryText(const QString& text, const PreparedReport& report, const QVariantList* line,
                    qint64 groups, const QLocale& locale) {
    if (!text.contains(u'{'))
        return text;
    const Summary& summary = report.definition.summary;
    return fillPlaceholders(text, [&](const QString& name) -> std::optional<QString> {
        if (name.compare(u"Title", Qt::CaseInsensitive) == 0)
            return report.definition.title;
        // The group count is scaled to Fixed and shown with no decimals, so 12 groups reads as 12
        // in the locale's format.
        if (name.compare(u"Count", Qt::CaseInsensitive) == 0)
            return formatFixed(groups * FixedScale, 0, true, locale);
        if (name.compare(u"Selection", Qt::CaseInsensitive) == 0)
            return report.selectionDescription;
        // Without a line, as for the rest label, column names are not looked up; only the fixed
        // names and report formulas resolve.
        if (line)
            for (int c = 0; c < summary.columns.size(); ++c)
                if (summary.columns[c].column.field.compare(name, Qt::CaseInsensitive) == 0)
                    return formatValue(line->value(c), summary.columns[c].column, locale);
        if (report.formulas.contains(name.toUpper()))
            return report.formulaText(name);
        return std::nullopt;
    });
}

} // namespace oc::report
