#pragma once

#include "ReportDefinition.h"
#include "formula/Formula.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

namespace oc::report {

// A piece of SQL with the values bound to its placeholders, in order.
struct SqlFragment {
    QString text;
    QVariantList binds;
};

// The statements a prepared report runs. They read the same inner query, so each takes the same
// binds; they are kept apart so the callers read as the statements they run.
struct ReportSql {
    QString rowSql; // every row, in report order
    QVariantList rowBinds;
    QString countSql; // rows per innermost group, in report order (pagination pass)
    QVariantList countBinds;
    QString supplierRowSql; // every row, by supplier first; empty when the rows carry no supplier
    QVariantList supplierRowBinds;
    QString existsSql; // one row or none
    QVariantList existsBinds;
    QString probeSql; // no rows: checks the SQL and names the result columns (takes rowBinds)
};

// The WHERE of a report from its compiled conditions (the selection, then the report's filter; a
// condition left out is not in the list). A condition folded to true adds nothing; one folded to
// false makes the whole WHERE "1 = 0" with no binds. Empty text: no WHERE.
SqlFragment combineWhere(const QList<formula::Sql>& conditions);

// The column expression of the highlight flag from its compiled condition: "1" when the condition
// folded to true; empty (no flag column) when it folded to false.
SqlFragment highlightFlag(const formula::Sql& condition);

// Builds a report's statements from its query for `dialect`, the switched-on groups (indexes into
// definition.groups, outermost first), the WHERE and the highlight flag (empty text: none). Needs no
// database. Throws ServiceError when the report's query cannot be read.
// Report formulas named in the query as {Name} are bound as parameters (`formulas`).
ReportSql buildReportSql(const ReportDefinition& definition, formula::Dialect dialect,
                         const QList<int>& activeGroups, const SqlFragment& where,
                         const SqlFragment& highlight, const formula::FormulaValues& formulas = {});

// Binds the report formulas an SQL text names as {Name} (outside quotes and comments): each becomes
// a parameter with the formula's value, typed for the dialect, in its place among the text's own
// '?' placeholders, whose values `binds` holds in order. Throws ServiceError naming the report file
// when a name is no report formula.
SqlFragment bindFormulaNames(const QString& sql, const QVariantList& binds,
                             const formula::FormulaValues& formulas, formula::Dialect dialect,
                             const QString& reportPath);

// The statements of a report's summary (see Summary in ReportDefinition.h). They read the same rows
// and take the same binds.
struct SummarySql {
    QString groupSql;  // one row per group, by key: the summary's columns in order
    QString totalsSql; // one row: the number of groups, then each aggregate column (blank for the others)
    QString chartSql; // one row per group, the largest chart value first: the key, then the summary's columns
    QString probeSql; // no rows: checks the statement and its columns
    QString rowsProbeSql; // no rows: the columns of the rows the summary adds up
    QVariantList binds;
};

// `where` is the WHERE of the rows the summary adds up: the report's own, or the selection compiled
// against the summary's query. With `onlyKey`, only the rows whose key has that value are added up
// (one supplier's file). Throws ServiceError when the summary's query cannot be read.
SummarySql buildSummarySql(const ReportDefinition& definition, formula::Dialect dialect,
                           const SqlFragment& where, const formula::FormulaValues& formulas,
                           const std::optional<QVariant>& onlyKey = std::nullopt);

} // namespace oc::report
