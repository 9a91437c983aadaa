#pragma once

#include "PreparedReport.h"
#include "ValueText.h"

#include <QList>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <optional>

namespace oc::report {

// One bar of a summary's chart.
struct SummaryBar {
    QString label;
    Fixed value = 0;
};

// The figures of a report's summary that are read before its lines: how many groups there are, the
// totals line and the chart's bars. Everything is computed by the database over the report's rows
// (the statements PreparedReport holds, with the report's selection), so one supplier's report gets
// that supplier's summary from the same code. The groups' own lines are read as they are drawn
// (SummaryRows), never held.
struct SummaryFigures {
    qint64 groups = 0;
    QVariantList totals;            // per summary column; null for the columns that are no aggregate
    QList<SummaryBar> bars;         // the largest first, only groups whose value is above zero
    std::optional<SummaryBar> rest; // the other groups with a value, added up
    qint64 restGroups = 0;
    Fixed largest = 0; // the largest bar's value (the rest's included)
};

// Reads the summary's figures. Throws ServiceError when a statement fails.
SummaryFigures loadSummaryFigures(QSqlDatabase db, const PreparedReport& report,
                                  const QLocale& locale = QLocale());

// The lines of a summary, one group at a time, in key order.
class SummaryRows {
public:
    SummaryRows(QSqlDatabase db, const PreparedReport& report);
    // False after the last line; throws ServiceError when the read failed.
    bool next();
    // The value of summary column `column` on the current line.
    QVariant value(int column) const { return m_query.value(column); }

private:
    const PreparedReport& m_report;
    QSqlQuery m_query;
};

// A summary text with its placeholders filled: report formulas, {Count} (the groups), {Title}, and
// with a line of the summary its columns in their format.
QString summaryText(const QString& text, const PreparedReport& report, const QVariantList* line,
                    qint64 groups, const QLocale& locale = QLocale());

} // namespace oc::report
