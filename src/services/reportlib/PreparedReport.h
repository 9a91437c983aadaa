#pragma once

#include "DataSession.h"
#include "ReportDefinition.h"
#include "ServiceError.h"
#include "formula/Formula.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

class QSqlQuery;

namespace oc::report {

// A report ready to run: the file as read, the report formulas with the values assigned to them, and
// the SQL it runs, all checked against the database. Immutable once prepared; runs on any thread
// open connections of their own from `connectionText`.
struct PreparedReport {
    ReportDefinition definition;
    formula::FormulaValues formulas; // upper-case name -> value
    QString connectionText;
    ConnectionParameters session; // the data session's when the report was prepared
    QString selectionFormula;
    QString selectionDescription; // the ranges in words, for the page header
    formula::Dialect dialect = formula::Dialect::SQLite;

    QList<int> activeGroups;      // indexes into definition.groups switched on by their formulas
    bool highlightActive = false; // rows carry the highlight flag column

    QString whereSql; // the compiled selection ANDed with the report's filter (empty: no WHERE)
    QVariantList whereBinds;
    QString rowSql; // every row, in report order
    QVariantList rowBinds;
    QString countSql; // rows per innermost group, in report order (pagination pass)
    QVariantList countBinds;
    QString supplierRowSql; // every row, by supplier first; empty when the rows carry no supplier
    QVariantList supplierRowBinds;
    QString existsSql; // one row or none
    QVariantList existsBinds;
    QStringList resultColumns; // the query's result columns, as the database names them

    // The summary's statements (definition.summary.present), all with summaryBinds, and the WHERE
    // of the rows it adds up.
    QString summaryGroupSql;
    QString summaryTotalsSql;
    QString summaryChartSql;
    QVariantList summaryBinds;
    QString summaryWhereSql;
    QVariantList summaryWhereBinds;

    // The text of a report formula (dates as dd/MM/yyyy), empty when it has none.
    QString formulaText(const QString& name) const;
    // Index of a result column (any letter case), -1 when missing.
    int resultColumn(const QString& name) const;
    // The names any text of the report may hold, wherever it stands: {Title}, {Selection} and
    // {PrintDate} (the day of `printedAt`). Nothing for other names.
    std::optional<QString> reportWideName(const QString& name, const QDateTime& printedAt) const;
};

// The name of the result column that carries the highlight flag.
inline QString highlightColumnName() {
    return QStringLiteral("OC_RESALTADO");
}

// Makes the report's summary add up only the rows whose summary key has `value` (the file of one
// supplier, for a summary by supplier): its table, totals and chart are that group's. The report's
// own rows are not changed. Nothing for a report without a summary.
void restrictSummary(PreparedReport& report, const QVariant& value);

// What PrepareReport receives, in the engine's terms.
struct PrepareInput {
    QString reportFile;
    QString selectionFormula;
    QString connectionText;
    ConnectionParameters session; // the open data session's (empty driver: none)
    QStringList assignments;      // "Name = 'value'" texts, applied in order over the file's defaults
};

// Reads the report file, applies the assignments, compiles the selection and checks the query on
// the database. Throws ServiceError (Spanish) for every failure.
std::shared_ptr<PreparedReport> prepareReport(const PrepareInput& input);

// A database connection of the engine's own, for the thread that creates it; removed when it goes.
// It reaches the session's database with the session's command time-out, and only reads: on a
// server every transaction it runs is read-only. beginSnapshot() makes the pagination pass and the
// drawing pass see the same rows.
class ReportConnection {
public:
    // `session`: the data session's parameters, see openConnectionFromText.
    ReportConnection(const QString& connectionText, const ConnectionParameters& session);
    explicit ReportConnection(const PreparedReport& report);
    ~ReportConnection();
    ReportConnection(const ReportConnection&) = delete;
    ReportConnection& operator=(const ReportConnection&) = delete;

    QSqlDatabase& database() { return m_db; }
    // Starts the read transaction (once).
    void beginSnapshot();

private:
    QString m_name;
    QSqlDatabase m_db;
    bool m_inTransaction = false;
};

// Runs a query forward-only with its binds; throws ServiceError naming the report when it fails.
void execReportQuery(QSqlQuery& query, const QString& sql, const QVariantList& binds,
                     const PreparedReport& report);

// Call when next() has returned false on a report query: throws ServiceError when the rows stopped
// because the read failed (a lost connection, a damaged database file) rather than because there
// were no more. Drivers end the rows the same way in both cases and only their error tells them
// apart, so a report that skipped this check would look complete with part of its rows.
void requireAllRowsRead(const QSqlQuery& query, const PreparedReport& report);

// The failure of a report whose rows did not match what its first pass counted.
ServiceError rowCountMismatchError(const PreparedReport& report, qint64 counted, qint64 read);

} // namespace oc::report
