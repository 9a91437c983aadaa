#include "ReportSql.h"

#include "PreparedReport.h"
#include "ReportQuery.h"

namespace oc::report {

namespace {

// Report order: each switched-on group level (its own order, then its key), then the sort. A column
// already in the order is not ordered by a second time.
struct ReportOrder {
    QStringList terms;        // "R.column" or "R.column DESC"
    QStringList columns;      // the column of each term
    qsizetype groupTerms = 0; // how many of the first terms come from the groups
    QStringList keyColumns;   // "R.key" of each switched-on group, outermost first

    void add(const QString& column, bool descending) {
        if (columns.contains(column, Qt::CaseInsensitive))
            return;
        columns << column;
        terms << QStringLiteral("R.%1%2").arg(column, descending ? QStringLiteral(" DESC") : QString());
    }
};

// `first`: a column ordered by before everything else (the supplier, for one file per supplier).
ReportOrder reportOrder(const ReportDefinition& def, const QList<int>& activeGroups,
                        const QString& first = QString()) {
    ReportOrder order;
    if (!first.isEmpty())
        order.add(first, false);
    for (int level : activeGroups) {
        const Group& g = def.groups[level];
        for (const SortKey& s : g.orderBy)
            order.add(s.field, s.descending);
        order.add(g.key, false);
        order.keyColumns << QStringLiteral("R.") + g.key;
    }
    order.groupTerms = order.terms.size();
    for (const SortKey& s : def.sort)
        order.add(s.field, s.descending);
    return order;
}

// The report's query with the highlight flag added to its columns and the WHERE put in its place.
QString innerQuery(const QString& query, const QueryShape& shape, const SqlFragment& where,
                   const SqlFragment& highlight) {
    QString inner = query.left(shape.fromPosition).trimmed();
    if (!highlight.text.isEmpty())
        inner += QStringLiteral(", %1 AS %2").arg(highlight.text, highlightColumnName());
    inner += u' ' + query.mid(shape.fromPosition, shape.wherePosition - shape.fromPosition).trimmed();
    if (!where.text.isEmpty())
        inner += QStringLiteral(" WHERE ") + where.text;
    const QString rest = query.mid(shape.wherePosition).trimmed();
    if (!rest.isEmpty())
        inner += u' ' + rest;
    return inner;
}

// Rows per innermost group for the pagination pass: the keys first (the pass compares them), then
// the other group order columns; with no group, the number of rows.
QString countStatement(const QString& from, const ReportOrder& order) {
    if (order.keyColumns.isEmpty())
        return QStringLiteral("SELECT COUNT(*)") + from;
    QStringList selected = order.keyColumns;
    QStringList grouped;
    for (qsizetype i = 0; i < order.groupTerms; ++i) {
        const QString column = QStringLiteral("R.") + order.columns[i];
        grouped << column;
        if (!selected.contains(column, Qt::CaseInsensitive))
            selected << column;
    }
    return QStringLiteral("SELECT %1, COUNT(*)%2 GROUP BY %3 ORDER BY %4")
        .arg(selected.join(QStringLiteral(", ")), from, grouped.join(QStringLiteral(", ")),
             order.terms.mid(0, order.groupTerms).join(QStringLiteral(", ")));
}

bool isConstantTrue(const formula::Sql& s) {
    return s.isConstant && formula::isSelected(s.constantValue);
}

} // namespace

SqlFragment combineWhere(const QList<formula::Sql>& conditions) {
    QStringList where;
    SqlFragment out;
    for (const formula::Sql& sql : conditions) {
        if (isConstantTrue(sql))
            continue;
        if (sql.isConstant)
            return {QStringLiteral("1 = 0"), {}};
        where << u'(' + sql.text + u')';
        out.binds += sql.binds;
    }
    out.text = where.join(QStringLiteral(" AND "));
    return out;
}

SqlFragment highlightFlag(const formula::Sql& condition) {
    if (isConstantTrue(condition))
        return {QStringLiteral("1"), {}};
    if (condition.isConstant)
        return {};
    return {QStringLiteral("CASE WHEN %1 THEN 1 ELSE 0 END").arg(condition.text), condition.binds};
}

ReportSql buildReportSql(const ReportDefinition& definition, formula::Dialect dialect,
                         const QList<int>& activeGroups, const SqlFragment& where,
                         const SqlFragment& highlight) {
    const QString query = definition.query.forDialect(dialect);
    const QueryShape shape = scanQuery(query, definition.filePath);
    const QString from = QStringLiteral(" FROM (%1) R").arg(innerQuery(query, shape, where, highlight));
    const QVariantList binds = highlight.binds + where.binds;
    const ReportOrder order = reportOrder(definition, activeGroups);

    ReportSql sql;
    sql.rowSql = QStringLiteral("SELECT *") + from;
    if (!order.terms.isEmpty())
        sql.rowSql += QStringLiteral(" ORDER BY ") + order.terms.join(QStringLiteral(", "));
    sql.rowBinds = binds;
    sql.countSql = countStatement(from, order);
    sql.countBinds = binds;
    if (definition.supplier) {
        // The same rows, one supplier after another, each supplier's in the report's own order.
        const ReportOrder bySupplier = reportOrder(definition, activeGroups, definition.supplier->code);
        sql.supplierRowSql = QStringLiteral("SELECT *") + from + QStringLiteral(" ORDER BY ") +
                             bySupplier.terms.join(QStringLiteral(", "));
        sql.supplierRowBinds = binds;
    }
    sql.existsSql = QStringLiteral("SELECT 1") + from + QStringLiteral(" LIMIT 1");
    sql.existsBinds = binds;
    sql.probeSql = QStringLiteral("SELECT *") + from + QStringLiteral(" LIMIT 0");
    return sql;
}

} // namespace oc::report
