#include "SqliteWriter.h"

#include <sqlite3.h>
#include <stdexcept>

namespace oc::db {

SqliteWriter::SqliteWriter(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        fail("no se puede crear " + path);
    // A run either completes or its file is deleted, so durability inside the run buys nothing.
    exec("PRAGMA journal_mode = OFF");
    exec("PRAGMA synchronous = OFF");
    exec("PRAGMA temp_store = MEMORY");
    exec("PRAGMA cache_size = -262144"); // 256 MB: index builds over millions of rows sort in memory
    exec(createTablesSql(Dialect::Sqlite));
    exec("BEGIN");
    for (int i = 0; i < kTableCount; ++i) {
        const std::string sql = insertSql(tableDef(static_cast<TableId>(i)));
        if (sqlite3_prepare_v3(m_db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &m_insert[i], nullptr) !=
            SQLITE_OK)
            fail("no se puede preparar " + sql);
    }
}

SqliteWriter::~SqliteWriter() {
    for (sqlite3_stmt* s : m_insert)
        sqlite3_finalize(s);
    sqlite3_close(m_db);
}

void SqliteWriter::add(TableId table, std::initializer_list<Value> values) {
    sqlite3_stmt* stmt = m_insert[static_cast<std::size_t>(table)];
    int index = 1;
    int rc = SQLITE_OK;
    for (const Value& v : values) {
        switch (v.kind) {
        case Value::Kind::Null:
            rc = sqlite3_bind_null(stmt, index);
            break;
        case Value::Kind::Integer:
            rc = sqlite3_bind_int64(stmt, index, v.number);
            break;
        case Value::Kind::Hundredths:
            // The nearest double to the decimal: the column's NUMERIC affinity keeps whole values
            // as integers and the rest as REAL, which is what SQLite does with typed-in amounts.
            rc = sqlite3_bind_double(stmt, index, static_cast<double>(v.number) / 100.0);
            break;
        case Value::Kind::Text:
            // An empty view may carry no pointer at all, which SQLite would store as NULL.
            rc = sqlite3_bind_text(stmt, index, v.text.empty() ? "" : v.text.data(),
                                   static_cast<int>(v.text.size()), SQLITE_STATIC);
            break;
        case Value::Kind::Date:
            m_scratch.clear();
            appendIsoDate(m_scratch, v.number);
            rc = sqlite3_bind_text(stmt, index, m_scratch.data(), static_cast<int>(m_scratch.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
        if (rc != SQLITE_OK)
            fail("no se puede asignar un valor");
        ++index;
    }
    if (sqlite3_step(stmt) != SQLITE_DONE)
        fail(std::string("no se puede insertar en ") + std::string(tableDef(table).name));
    sqlite3_reset(stmt);
}

void SqliteWriter::finish() {
    exec(createIndexesSql(Dialect::Sqlite));
    exec(createViewsSql(Dialect::Sqlite));
    exec("COMMIT");
    exec("ANALYZE");
    // The suite writes to its database while reports read it. In WAL mode a reader never blocks a
    // writer (nor the other way round); with a rollback journal a long report would hold the
    // suite's writers off until it ends. The mode is kept in the file. The pragma answers with the
    // mode in force, which stays the old one when the switch fails.
    sqlite3_stmt* stmt = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(m_db, "PRAGMA journal_mode = WAL", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* mode = sqlite3_column_text(stmt, 0);
        wal = mode && std::string(reinterpret_cast<const char*>(mode)) == "wal";
    }
    sqlite3_finalize(stmt);
    if (!wal)
        fail("no se puede pasar al modo WAL");
}

void SqliteWriter::exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "error desconocido";
        sqlite3_free(message);
        throw std::runtime_error("SQLite: " + text);
    }
}

void SqliteWriter::fail(const std::string& what) {
    throw std::runtime_error("SQLite: " + what + ": " + (m_db ? sqlite3_errmsg(m_db) : "sin memoria"));
}

} // namespace oc::db
