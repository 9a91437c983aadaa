#pragma once

#include "RowWriter.h"

#include <array>
#include <cstdio>
#include <string>

namespace oc::db {

// Writes one script for psql: the tables, the rows as COPY blocks, then indexes, foreign keys,
// views and ANALYZE, all inside one transaction so a failed load leaves nothing behind.
// The generator emits orders and their lines interleaved, while COPY needs each table's rows
// together, so every table's rows wait in an anonymous temporary file until finish().
class PostgresScriptWriter : public RowWriter {
public:
    // `out` stays owned by the caller; it is flushed, not closed.
    explicit PostgresScriptWriter(std::FILE* out);
    ~PostgresScriptWriter() override;
    PostgresScriptWriter(const PostgresScriptWriter&) = delete;
    PostgresScriptWriter& operator=(const PostgresScriptWriter&) = delete;

    void add(TableId table, std::initializer_list<Value> values) override;
    void finish() override;

private:
    void write(const std::string& text);

    std::FILE* m_out;
    std::array<std::FILE*, kTableCount> m_spill{};
    std::string m_line;
};

// Appends a value in COPY's text format: backslash, tab, line feed and carriage return escaped.
void appendCopyText(std::string& out, std::string_view text);

} // namespace oc::db
