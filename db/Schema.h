#pragma once

#include <string>
#include <string_view>
#include <vector>

// The suite's tables and views that the program and its reports read, described once and rendered
// for each database the program runs on. The demo generator, the committed .sql files and the
// tests all take the schema from here, so the two dialects cannot drift apart.
namespace oc::db {

enum class Dialect { Sqlite, PostgreSql };

enum class ColumnType {
    Integer, // ids, numbers, 0/1 flags
    Text,
    Date,   // ISO text 'YYYY-MM-DD' in SQLite, DATE on the server
    Numeric // NUMERIC(14,2): amounts and quantities, two decimals
};

struct ColumnDef {
    std::string_view name;
    ColumnType type;
    bool primaryKey = false;
    bool notNull = false;
    std::string_view defaultValue = {}; // SQL literal, empty for none
};

struct ForeignKeyDef {
    std::string_view column;
    std::string_view refTable;
    std::string_view refColumn;
};

struct TableDef {
    std::string_view name;
    std::vector<ColumnDef> columns;
    std::vector<ForeignKeyDef> foreignKeys = {};
};

struct IndexDef {
    std::string_view name;
    std::string_view table;
    std::string_view columns; // comma-separated column list
    // Columns the server's index carries besides (PostgreSQL's INCLUDE): SQLite keeps the integer
    // primary key in every index entry already, PostgreSQL only when told.
    std::string_view serverInclude = {};
};

struct ViewDef {
    std::string_view name;
    std::string_view select; // portable SELECT text
};

// Every table in load order: a table comes after the tables its foreign keys point to. The enum
// below indexes this list.
const std::vector<TableDef>& schemaTables();
const std::vector<IndexDef>& schemaIndexes();
const std::vector<ViewDef>& schemaViews();

enum class TableId {
    Proveedores,
    Articulos,
    TiposComprobante,
    Configuracion,
    Reportes,
    Clientes,
    Contactos,
    Vendedores,
    Tecnicos,
    Mantenimientos,
    Comprobantes,
    Renglones,
};
inline constexpr int kTableCount = 12;
const TableDef& tableDef(TableId id);

// The SQL of each stage of building a database. Tables are created before loading; indexes (and,
// on the server, foreign keys) after it, because building them once over loaded rows is much
// faster than keeping them up to date row by row; views last.
std::string createTablesSql(Dialect dialect);
std::string createIndexesSql(Dialect dialect);
std::string createViewsSql(Dialect dialect);

// The whole schema as one script, as kept in db/schema-*.sql for administrators.
std::string schemaScript(Dialect dialect);

// "INSERT INTO T (a, b) VALUES (?, ?)" and "COPY T (a, b) FROM stdin;" for one table.
std::string insertSql(const TableDef& table);
std::string copyHeaderSql(const TableDef& table);

std::string_view dialectName(Dialect dialect);

} // namespace oc::db
