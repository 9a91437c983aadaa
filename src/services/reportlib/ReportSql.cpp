#include "ReportSql.h"

#include "PreparedReport.h"
#include "ReportErrors.h"
#include "ReportQuery.h"
#include "TextRules.h"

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

// "SELECT ... FROM (rows) R" lists of a summary: each column as it is selected when grouped by the
// key, and (for the totals) over all rows at once.
QStringList summaryColumns(const Summary& summary, bool grouped) {
    QStringList out;
    for (const SummaryColumn& c : summary.columns) {
        const QString& name = c.column.field;
        if (!c.sql.isEmpty())
            out << QStringLiteral("(%1) AS %2").arg(c.sql, name);
        else if (!grouped)
            out << QStringLiteral("NULL AS %1").arg(name);
        else if (name.compare(summary.key, Qt::CaseInsensitive) == 0)
            out << QStringLiteral("R.%1 AS %1").arg(name);
        else
            // A column that goes with the key (a supplier's name) has one value per group.
            out << QStringLiteral("MAX(R.%1) AS %1").arg(name);
    }
    return out;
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

SqlFragment bindFormulaNames(const QString& sql, const QVariantList& binds,
                             const formula::FormulaValues& formulas, formula::Dialect dialect,
                             const QString& reportPath) {
    SqlFragment out;
    qsizetype nextBind = 0;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto copyUntil = [&](qsizetype end) {
        out.text += QStringView(sql).mid(i, end - i);
        i = end;
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            qsizetype end = i + 1;
            while (end < n && !(sql[end] == c && (end + 1 >= n || sql[end + 1] != c)))
                end += sql[end] == c ? 2 : 1;
            copyUntil(qMin(end + 1, n));
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            copyUntil(end < 0 ? n : end);
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            copyUntil(end < 0 ? n : end + 2);
        } else if (c == u'?') {
            out.text += c;
            out.binds << binds.value(nextBind++);
            ++i;
        } else if (c == u'{') {
            const qsizetype close = sql.indexOf(u'}', i);
            const QString name = sql.mid(i + 1, close < 0 ? -1 : close - i - 1).trimmed();
            if (close < 0 || !isPlainIdentifier(name) || !formulas.contains(name.toUpper()))
                throw ServiceError(ServiceError::InvalidArgument,
                                   QStringLiteral("La consulta del archivo de informe %1 nombra {%2}, que no "
                                                  "es una fórmula del informe.")
                                       .arg(reportPath, name.left(60)),
                                   errorSource());
            // The formula's value as a typed parameter, never as text in the statement.
            const formula::Sql value =
                formula::compileExpression(formula::parse(name), {}, {}, formulas, dialect);
            out.text += value.text;
            out.binds += value.binds;
            i = close + 1;
        } else {
            out.text += c;
            ++i;
        }
    }
    return out;
}

SummarySql buildSummarySql(const ReportDefinition& definition, formula::Dialect dialect,
                           const SqlFragment& where, const formula::FormulaValues& formulas,
                           const std::optional<QVariant>& onlyKey) {
    const Summary& summary = definition.summary;
    const QString query = summary.query.forDialect(dialect).trimmed().isEmpty()
                              ? definition.query.forDialect(dialect)
                              : summary.query.forDialect(dialect);
    const QueryShape shape = scanQuery(query, definition.filePath);
    QString from = QStringLiteral(" FROM (%1) R").arg(innerQuery(query, shape, where, {}));
    const QString key = QStringLiteral("R.") + summary.key;
    QVariantList binds = where.binds;
    if (onlyKey) {
        // The server compares the key as text with a typed parameter, whatever the key's type.
        from += dialect == formula::Dialect::PostgreSQL
                    ? QStringLiteral(" WHERE CAST(%1 AS TEXT) = CAST(? AS TEXT)").arg(key)
                    : QStringLiteral(" WHERE %1 = ?").arg(key);
        binds << (dialect == formula::Dialect::PostgreSQL ? QVariant(onlyKey->toString()) : *onlyKey);
    }
    const QString grouped = QStringLiteral("SELECT %1%2 GROUP BY %3")
                                .arg(summaryColumns(summary, true).join(QStringLiteral(", ")), from, key);

    SummarySql sql;
    sql.groupSql = grouped + QStringLiteral(" ORDER BY ") + key;
    sql.totalsSql = QStringLiteral("SELECT COUNT(DISTINCT %1) AS OC_GRUPOS, %2%3")
                        .arg(key, summaryColumns(summary, false).join(QStringLiteral(", ")), from);
    if (summary.chart) {
        // Groups without a value go last; ties in key order, so the same data gives the same bars.
        const QString value = QStringLiteral("S.") + summary.chart->value;
        sql.chartSql = QStringLiteral("SELECT * FROM (%1) S ORDER BY CASE WHEN %2 IS NULL THEN 1 ELSE 0 END, "
                                      "%2 DESC, S.%3")
                           .arg(grouped, value, summary.key);
    }
    sql.probeSql = grouped + QStringLiteral(" LIMIT 0");
    sql.rowsProbeSql = QStringLiteral("SELECT *") + from + QStringLiteral(" LIMIT 0");
    // Every statement reads the rows once, with the same binds in the same places.
    const SqlFragment bound = bindFormulaNames(sql.probeSql, binds, formulas, dialect, definition.filePath);
    sql.binds = bound.binds;
    auto bind = [&](QString& text) {
        if (!text.isEmpty())
            text = bindFormulaNames(text, binds, formulas, dialect, definition.filePath).text;
    };
    bind(sql.groupSql);
    bind(sql.totalsSql);
    bind(sql.chartSql);
    bind(sql.rowsProbeSql);
    sql.probeSql = bound.text;
    return sql;
}

ReportSql buildReportSql(const ReportDefinition& definition, formula::Dialect dialect,
                         const QList<int>& activeGroups, const SqlFragment& where,
                         const SqlFragment& highlight, const formula::FormulaValues& formulas) {
    const QString query = definition.query.forDialect(dialect);
    const QueryShape shape = scanQuery(query, definition.filePath);
    const SqlFragment inner =
        bindFormulaNames(innerQuery(query, shape, where, highlight), highlight.binds + where.binds, formulas,
                         dialect, definition.filePath);
    const QString from = QStringLiteral(" FROM (%1) R").arg(inner.text);
    const QVariantList binds = inner.binds;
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
