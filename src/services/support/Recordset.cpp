/*
 * Walks a RecordSource forward one row at a time. open takes ownership of the source and reads its
 * first row at once, so BOF and EndOfFile are known before any MoveNext. Close and the destructor
 * close the source. Every accessor throws ServiceError while the recordset is closed, and Fields
 * and MoveNext also throw at the end.
 */
#include "Recordset.h"

#include "ServiceError.h"

namespace oc {

Recordset::Recordset() = default;
Recordset::~Recordset() {
    if (m_source)
        m_source->close();
}

// A source held before is closed first. On an empty result both BOF and EndOfFile come back true;
// otherwise both are false and the first row is current.
void Recordset::open(std::unique_ptr<RecordSource> source) {
    if (m_source)
        m_source->close();
    m_source = std::move(source);
    const bool any = m_source->next();
    m_bof = !any;
    m_eof = !any;
}

void Recordset::requireOpen() const {
    if (!m_source)
        throw ServiceError(ServiceError::ObjectClosed,
                           QStringLiteral("La operación no está permitida si el objeto está cerrado"),
                           QStringLiteral("Recordset"));
}

bool Recordset::BOF() const {
    requireOpen();
    return m_bof;
}

bool Recordset::EndOfFile() const {
    requireOpen();
    return m_eof;
}

QVariant Recordset::Fields(const QString& name) const {
    requireOpen();
    if (m_eof)
        throw ServiceError(ServiceError::NoCurrentRecord, QStringLiteral("No hay un registro actual"),
                           QStringLiteral("Recordset"));
    const int column = m_source->indexOf(name);
    if (column < 0)
        throw ServiceError(ServiceError::ItemNotFound,
                           QStringLiteral("No se encuentra el campo %1").arg(name),
                           QStringLiteral("Recordset"));
    return m_source->value(column);
}

void Recordset::MoveNext() {
    requireOpen();
    if (m_eof)
        throw ServiceError(ServiceError::NoCurrentRecord, QStringLiteral("No hay un registro actual"),
                           QStringLiteral("Recordset"));
    // After any move BOF stays false; EndOfFile turns true when the source has no further row.
    m_bof = false;
    m_eof = !m_source->next();
}

void Recordset::Close() {
    requireOpen();
    m_source->close();
    m_source.reset();
}

MemoryRecordSource::MemoryRecordSource(QStringList columns, QList<QVariantList> rows)
    : m_columns(std::move(columns)), m_rows(std::move(rows)) {}

bool MemoryRecordSource::next() {
    return ++m_current < m_rows.size();
}

int MemoryRecordSource::indexOf(const QString& name) const {
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QVariant MemoryRecordSource::value(int column) const {
    // QList::value yields an invalid QVariant for a row or column out of range instead of failing.
    return m_rows.value(m_current).value(column);
}

} // namespace oc
