#pragma once

#include "ReportDefinition.h"
#include "formula/Formula.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <optional>

namespace oc::report {

// What the engine needs to know of a report's SELECT: where its top-level FROM starts, where a WHERE
// goes, and the tables it reads with the names the formulas may use for them.
struct QueryShape {
    struct Table {
        QString name;  // as written after FROM or JOIN
        QString alias; // empty when the query gives none
    };
    qsizetype fromPosition = -1;  // index of the top-level FROM keyword
    qsizetype wherePosition = -1; // where the WHERE clause is inserted (before GROUP BY / HAVING, or the end)
    QList<Table> tables;
};

// Reads the shape of a report query. Throws ServiceError when it is not a single SELECT ... FROM
// without WHERE, ORDER BY, LIMIT or parameters of its own.
QueryShape scanQuery(const QString& sql, const QString& reportPath);

// The fields a report's formulas may name: the columns of the tables its query reads (checked against
// the database) and the report's computed fields.
class FieldCatalog {
public:
    FieldCatalog(QSqlDatabase db, formula::Dialect dialect, const QueryShape& shape,
                 const QList<ComputedField>& computed);

    // {TABLE.COLUMN} -> the SQL text for it in the query, or nullopt when the query lacks it.
    std::optional<QString> resolve(const QString& table, const QString& column);
    formula::FieldType type(const QString& table, const QString& column);

    formula::FieldResolver resolver();
    formula::FieldTypeResolver typeResolver();

private:
    struct TableColumns {
        bool loaded = false;
        QHash<QString, formula::FieldType> columns; // upper-case name -> type
    };
    const QueryShape::Table* tableFor(const QString& name) const;
    TableColumns& columnsOf(const QString& table);

    QSqlDatabase m_db;
    formula::Dialect m_dialect;
    QueryShape m_shape;
    QList<ComputedField> m_computed;
    QHash<QString, TableColumns> m_tables;
};

// The SQL dialect of an open connection.
formula::Dialect dialectOf(const QSqlDatabase& db);

} // namespace oc::report
