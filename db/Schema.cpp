#include "Schema.h"

#include <cassert>

namespace oc::db {

namespace {

ColumnDef key(std::string_view name, ColumnType type) {
    return {name, type, true, true, {}};
}
ColumnDef column(std::string_view name, ColumnType type) {
    return {name, type, false, false, {}};
}
ColumnDef required(std::string_view name, ColumnType type, std::string_view defaultValue = {}) {
    return {name, type, false, true, defaultValue};
}

constexpr auto Int = ColumnType::Integer;
constexpr auto Txt = ColumnType::Text;
constexpr auto Dat = ColumnType::Date;
constexpr auto Num = ColumnType::Numeric;

std::vector<TableDef> buildTables() {
    std::vector<TableDef> t;
    t.push_back({"MA_PROVEEDORES",
                 {key("CODIGO", Txt), required("RAZON_SOCIAL", Txt), column("CUIT", Txt),
                  column("DOMICILIO", Txt), column("LOCALIDAD", Txt), column("TELEFONO", Txt)}});
    t.push_back({"MA_ARTICULOS",
                 {key("IDARTICULO", Txt), required("DESCRIPCION", Txt), column("UNIDAD", Txt),
                  required("PRECIO", Num, "0")}});
    t.push_back({"TA_CPTE", {key("Codigo", Txt), column("DESCRIPCION", Txt), column("SISTEMA", Txt)}});
    // The suite looks keys up by exact text; one row per key.
    t.push_back({"ta_configuracion", {key("CLAVE", Txt), column("VALOR", Txt)}});
    t.push_back({"TA_REPORTES", {key("NOMBRE", Txt), column("Archivo", Txt), column("DESCRIPCION", Txt)}});
    t.push_back(
        {"MA_CLIENTES", {key("CODIGO", Txt), required("RAZON_SOCIAL", Txt), column("CONTACTO", Txt)}});
    t.push_back({"MA_CONTACTOS",
                 {required("Nombre_y_Apellido", Txt), column("Domicilio", Txt), column("Localidad", Txt),
                  column("Telefono", Txt)}});
    t.push_back({"TA_VENDEDORES", {key("IDVENDEDOR", Txt), required("NOMBRE", Txt)}});
    t.push_back({"TA_TECNICOS", {key("IDTECNICO", Txt), required("NOMBRE", Txt)}});
    t.push_back({"MA_MANTENIMIENTOS", {key("CODIGO", Txt), required("DESCRIPCION", Txt)}});
    t.push_back(
        {"C_MV_CPTE",
         {key("IDCPTE", Int), required("TC", Txt), required("SUCURSAL", Int, "1"), required("NUMERO", Int),
          required("Fecha", Dat), required("Proveedor", Txt), required("APROBADO", Int, "0"),
          required("GARANTIA", Int, "0"), required("CORE", Int, "0"), required("IMPORTE_CORE", Num, "0"),
          // NULL while a CORE invoice still waits for its credit note.
          column("IDCPTE_NC", Int), required("TOTAL", Num, "0"), column("FECHA_ENTREGA", Dat),
          column("OBSERVACIONES", Txt)}});
    t.push_back(
        {"C_MV_CPTEINSUMOS",
         {key("IDLINEA", Int), required("IDCPTE", Int), required("RENGLON", Int), required("IDARTICULO", Txt),
          column("DESCRIPCION", Txt), required("CANTIDAD", Num, "0"), required("CANTIDAD_RECIBIDA", Num, "0"),
          required("PRECIO", Num, "0"), required("IMPORTE", Num, "0"),
          // '' rather than NULL when a line has no form, so TRIM(...) <> '' reads plainly.
          required("NROFORM_DMR", Txt, "''")},
         {{"IDCPTE", "C_MV_CPTE", "IDCPTE"}}});
    assert(static_cast<int>(t.size()) == kTableCount);
    return t;
}

std::vector<IndexDef> buildIndexes() {
    // The reports filter orders by date, supplier and voucher type, and usually by type and date
    // together; the detailed and DMR reports reach the lines by voucher and by form number.
    // The supplier index is ordered by supplier, date and number, the order of the order list grouped
    // by supplier, and also holds the other columns that list shows: the list is read from the index
    // alone, in its own order, so its first page needs no sort of every order and a full list reads
    // the index front to back instead of jumping about the table for every order.
    return {
        {"IX_C_MV_CPTE_Fecha", "C_MV_CPTE", "Fecha"},
        {"IX_C_MV_CPTE_Proveedor", "C_MV_CPTE", "Proveedor, Fecha, NUMERO, TC, APROBADO, GARANTIA, TOTAL",
         "IDCPTE"},
        {"IX_C_MV_CPTE_TC", "C_MV_CPTE", "TC"},
        {"IX_C_MV_CPTE_TC_Fecha", "C_MV_CPTE", "TC, Fecha"},
        {"IX_C_MV_CPTEINSUMOS_IDCPTE", "C_MV_CPTEINSUMOS", "IDCPTE"},
        {"IX_C_MV_CPTEINSUMOS_NROFORM_DMR", "C_MV_CPTEINSUMOS", "NROFORM_DMR"},
    };
}

std::vector<ViewDef> buildViews() {
    return {
        {"VT_PROVEEDORES",
         "SELECT CODIGO, RAZON_SOCIAL, CUIT, DOMICILIO, LOCALIDAD, TELEFONO FROM MA_PROVEEDORES"},
        {"V_MA_ARTICULOS", "SELECT IDARTICULO, DESCRIPCION, UNIDAD, PRECIO FROM MA_ARTICULOS"},
        {"V_TA_CPTE", "SELECT Codigo, DESCRIPCION, SISTEMA FROM TA_CPTE"},
        {"VT_CLIENTES", "SELECT RAZON_SOCIAL, CODIGO, CONTACTO FROM MA_CLIENTES"},
        {"V_TA_VENDEDORES", "SELECT NOMBRE, IDVENDEDOR FROM TA_VENDEDORES"},
        {"V_TA_TECNICOS", "SELECT NOMBRE, IDTECNICO FROM TA_TECNICOS"},
        {"V_MA_MANTENIMIENTOS", "SELECT DESCRIPCION, CODIGO FROM MA_MANTENIMIENTOS"},
    };
}

std::string_view typeName(ColumnType type) {
    switch (type) {
    case ColumnType::Integer:
        return "INTEGER";
    case ColumnType::Text:
        return "TEXT";
    case ColumnType::Date:
        // SQLite keeps the ISO text; the declared type still tells readers the column is a date.
        return "DATE";
    case ColumnType::Numeric:
        return "NUMERIC(14,2)";
    }
    return "TEXT";
}

const ForeignKeyDef* foreignKeyOf(const TableDef& table, std::string_view column) {
    for (const ForeignKeyDef& fk : table.foreignKeys)
        if (fk.column == column)
            return &fk;
    return nullptr;
}

std::string columnList(const TableDef& table) {
    std::string s;
    for (const ColumnDef& c : table.columns) {
        if (!s.empty())
            s += ", ";
        s += c.name;
    }
    return s;
}

} // namespace

const std::vector<TableDef>& schemaTables() {
    static const std::vector<TableDef> tables = buildTables();
    return tables;
}

const std::vector<IndexDef>& schemaIndexes() {
    static const std::vector<IndexDef> indexes = buildIndexes();
    return indexes;
}

const std::vector<ViewDef>& schemaViews() {
    static const std::vector<ViewDef> views = buildViews();
    return views;
}

const TableDef& tableDef(TableId id) {
    return schemaTables()[static_cast<std::size_t>(id)];
}

std::string_view dialectName(Dialect dialect) {
    return dialect == Dialect::Sqlite ? "sqlite" : "postgresql";
}

std::string createTablesSql(Dialect dialect) {
    std::string sql;
    for (const TableDef& table : schemaTables()) {
        sql += "CREATE TABLE ";
        sql += table.name;
        sql += " (\n";
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const ColumnDef& c = table.columns[i];
            sql += "    ";
            sql += c.name;
            sql += ' ';
            sql += typeName(c.type);
            if (c.notNull)
                sql += " NOT NULL";
            if (!c.defaultValue.empty()) {
                sql += " DEFAULT ";
                sql += c.defaultValue;
            }
            if (c.primaryKey)
                sql += " PRIMARY KEY";
            // SQLite cannot add a foreign key to an existing table, so it is declared here; the
            // server gets it after the load (see createIndexesSql), where it is checked once.
            if (const ForeignKeyDef* fk = foreignKeyOf(table, c.name); fk && dialect == Dialect::Sqlite) {
                sql += " REFERENCES ";
                sql += fk->refTable;
                sql += " (";
                sql += fk->refColumn;
                sql += ')';
            }
            sql += i + 1 < table.columns.size() ? ",\n" : "\n";
        }
        sql += ");\n";
    }
    return sql;
}

std::string createIndexesSql(Dialect dialect) {
    std::string sql;
    for (const IndexDef& index : schemaIndexes()) {
        sql += "CREATE INDEX ";
        sql += index.name;
        sql += " ON ";
        sql += index.table;
        sql += " (";
        sql += index.columns;
        sql += ')';
        if (dialect == Dialect::PostgreSql && !index.serverInclude.empty()) {
            sql += " INCLUDE (";
            sql += index.serverInclude;
            sql += ')';
        }
        sql += ";\n";
    }
    if (dialect == Dialect::PostgreSql) {
        // Reports compare voucher types as the formula language does, blanks trimmed and letter case
        // ignored: LOWER(LTRIM(RTRIM(TC))). Without statistics on that expression the planner guesses
        // a few hundred orders where there are a million, and sorts them all before handing over the
        // first row, so the viewer waits for the whole sort; with them it reads the supplier index in
        // report order and page 1 comes as soon on a million orders as on a thousand. (SQLite's
        // planner takes the index for the order on its own.) Statistics on an expression need
        // PostgreSQL 14 or later.
        sql += "CREATE STATISTICS ST_C_MV_CPTE_TC ON (LOWER(LTRIM(RTRIM(TC)))) FROM C_MV_CPTE;\n";
        for (const TableDef& table : schemaTables()) {
            for (const ForeignKeyDef& fk : table.foreignKeys) {
                sql += "ALTER TABLE ";
                sql += table.name;
                sql += " ADD CONSTRAINT FK_";
                sql += table.name;
                sql += '_';
                sql += fk.column;
                sql += " FOREIGN KEY (";
                sql += fk.column;
                sql += ") REFERENCES ";
                sql += fk.refTable;
                sql += " (";
                sql += fk.refColumn;
                sql += ");\n";
            }
        }
    }
    return sql;
}

std::string createViewsSql(Dialect) {
    std::string sql;
    for (const ViewDef& view : schemaViews()) {
        sql += "CREATE VIEW ";
        sql += view.name;
        sql += " AS ";
        sql += view.select;
        sql += ";\n";
    }
    return sql;
}

std::string schemaScript(Dialect dialect) {
    std::string sql;
    sql += "-- Tables and views of the suite's database read by the purchase-order report program (";
    sql += dialectName(dialect);
    sql += ").\n";
    sql += "-- Written by `generar-demo --esquema ";
    sql += dialectName(dialect);
    sql += "`: change db/Schema.cpp and regenerate, never edit by hand.\n";
    if (dialect == Dialect::PostgreSql)
        sql += "-- Names are unquoted, so the server folds them to lower case; unquoted queries find them.\n";
    sql += "\n";
    sql += createTablesSql(dialect);
    sql += "\n";
    sql += createIndexesSql(dialect);
    sql += "\n";
    sql += createViewsSql(dialect);
    return sql;
}

std::string insertSql(const TableDef& table) {
    std::string sql = "INSERT INTO ";
    sql += table.name;
    sql += " (";
    sql += columnList(table);
    sql += ") VALUES (";
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        sql += i == 0 ? "?" : ", ?";
    sql += ')';
    return sql;
}

std::string copyHeaderSql(const TableDef& table) {
    std::string sql = "COPY ";
    sql += table.name;
    sql += " (";
    sql += columnList(table);
    sql += ") FROM stdin;";
    return sql;
}

} // namespace oc::db
