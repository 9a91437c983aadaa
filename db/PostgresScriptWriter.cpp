/*
 * Collects generated rows per table in anonymous temporary files as COPY text lines, then on
 * finish writes one psql script: session settings and BEGIN, the CREATE TABLE statements, one COPY
 * block per table that received rows, the indexes and foreign keys, the views, then COMMIT and
 * ANALYZE. add may be called in any table order; finish must come last, since only it writes to
 * the output stream.
 */
#include "PostgresScriptWriter.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace oc::db {

namespace {

[[noreturn]] void ioFailure(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

} // namespace

// Doubling the backslash keeps escaped text from ever reading as COPY's \N null marker or as an
// escape; a tab inside "a\tb" becomes a backslash and a 't'. Other bytes, UTF-8 included, pass
// unchanged.
void appendCopyText(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

PostgresScriptWriter::PostgresScriptWriter(std::FILE* out) : m_out(out) {}

PostgresScriptWriter::~PostgresScriptWriter() {
    for (std::FILE* f : m_spill)
        if (f)
            std::fclose(f);
}

void PostgresScriptWriter::add(TableId table, std::initializer_list<Value> values) {
    std::FILE*& spill = m_spill[static_cast<std::size_t>(table)];
    if (!spill) {
        // Created on a table's first row, so a table that gets no rows has no file and finish
        // writes no COPY block for it.
        spill = std::tmpfile();
        if (!spill)
            ioFailure("no se puede crear un archivo temporal");
    }
    m_line.clear();
    bool first = true;
    for (const Value& v : values) {
        if (!first)
            m_line += '\t';
        first = false;
        switch (v.kind) {
        case Value::Kind::Null:
            m_line += "\\N";
            break;
        case Value::Kind::Integer:
            m_line += std::to_string(v.number);
            break;
        case Value::Kind::Hundredths:
            appendHundredths(m_line, v.number);
            break;
        case Value::Kind::Text:
            appendCopyText(m_line, v.text);
            break;
        case Value::Kind::Date:
            appendIsoDate(m_line, v.number);
            break;
        }
    }
    m_line += '\n';
    // A short write throws instead of leaving a truncated row in the block.
    if (std::fwrite(m_line.data(), 1, m_line.size(), spill) != m_line.size())
        ioFailure("no se puede escribir un archivo temporal");
}

void PostgresScriptWriter::write(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), m_out) != text.size())
        ioFailure("no se puede escribir el guion");
}

void PostgresScriptWriter::finish() {
    write("-- Demo database of the purchase-order report program.\n"
          "-- Load into an empty database: psql -v ON_ERROR_STOP=1 -f <this file>\n"
          "SET client_encoding = 'UTF8';\n"
          "SET standard_conforming_strings = on;\n"
          "SET datestyle = 'ISO, YMD';\n"
          "BEGIN;\n\n");
    write(createTablesSql(Dialect::PostgreSql));
    write("\n");
    std::string buffer(1 << 20, '\0');
    for (int i = 0; i < kTableCount; ++i) {
        std::FILE* spill = m_spill[static_cast<std::size_t>(i)];
        if (!spill)
            continue;
        write(copyHeaderSql(tableDef(static_cast<TableId>(i))) + "\n");
        // The spill file was written up to its end; it must be rewound before it is read back.
        std::rewind(spill);
        std::size_t n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), spill)) > 0)
            if (std::fwrite(buffer.data(), 1, n, m_out) != n)
                ioFailure("no se puede escribir el guion");
        if (std::ferror(spill))
            ioFailure("no se puede leer un archivo temporal");
        // A backslash and a period on their own line end the COPY data.
        write("\\.\n\n");
    }
    // Indexes and foreign keys come after the data, so they are built and checked once over all
    // loaded rows.
    write(createIndexesSql(Dialect::PostgreSql));
    write("\n");
    write(createViewsSql(Dialect::PostgreSql));
    write("\nCOMMIT;\n\nANALYZE;\n");
    if (std::fflush(m_out) != 0)
        ioFailure("no se puede escribir el guion");
}

} // namespace oc::db
