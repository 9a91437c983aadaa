#pragma once

#include "RowWriter.h"

#include <array>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace oc::db {

// Writes the rows into a new SQLite file through prepared statements inside one transaction.
// The file is built for speed (no journal: a failed run leaves a file the caller throws away),
// then indexed and analysed so the planner knows the indexes are worth using, and left in WAL
// journal mode so the suite's writers and the reports never wait for each other.
class SqliteWriter : public RowWriter {
public:
    explicit SqliteWriter(const std::string& path);
    ~SqliteWriter() override;
    SqliteWriter(const SqliteWriter&) = delete;
    SqliteWriter& operator=(const SqliteWriter&) = delete;

    void add(TableId table, std::initializer_list<Value> values) override;
    void finish() override;

private:
    void exec(const std::string& sql);
    [[noreturn]] void fail(const std::string& what);

    sqlite3* m_db = nullptr;
    std::array<sqlite3_stmt*, kTableCount> m_insert{};
    std::string m_scratch;
};

} // namespace oc::db
