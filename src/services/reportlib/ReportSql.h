#pragma once

#include "ReportDefinition.h"
#include "formula/Formula.h"

#include <QList>
#include <QString>
#include <QVariantList>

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
ReportSql buildReportSql(const ReportDefinition& definition, formula::Dialect dialect,
                         const QList<int>& activeGroups, const SqlFragment& where,
                         const SqlFragment& highlight);

} // namespace oc::report
