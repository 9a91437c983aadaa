#pragma once

#include "PreparedReport.h"

#include <QSqlQuery>
#include <QString>

// What the writers of tabular files (Excel, CSV) share.

namespace oc::report {

// Throws ServiceError when `path` cannot be written: its folder missing or read-only, or a folder.
void requireWritableFolder(const QString& path);
[[noreturn]] void failWriting(const QString& path, const QString& why);
// The columns of a tabular file: the report's own for spreadsheets, or its screen columns.
const QList<Column>& sheetColumns(const PreparedReport& report);

// The query's rows one by one, for the tabular files. next() throws when the rows end because the
// read failed: a file with part of the rows must never look like the whole report.
class RowReader {
public:
    RowReader(const PreparedReport& report, ReportConnection& connection)
        : m_report(report), m_query(connection.database()) {
        execReportQuery(m_query, report.rowSql, report.rowBinds, report);
    }
    bool next() {
        if (m_query.next())
            return true;
        requireAllRowsRead(m_query, m_report);
        return false;
    }
    QVariant value(int index) const { return index < 0 ? QVariant() : m_query.value(index); }

private:
    const PreparedReport& m_report;
    QSqlQuery m_query;
};

} // namespace oc::report
