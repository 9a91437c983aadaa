/*
 * Rows of a report are read on a worker thread that the constructor starts, packed in batches of
 * up to 256, and queued at most 8 ahead for next() to hand out one at a time. The reader (read,
 * hand) and the consumer (next) share the queue, the done and stop flags and the caught exception
 * under one mutex, and wake each other through one condition variable. The destructor sets stop
 * and joins, so it waits out whatever query step the reader is in.
 */
#include "ReadAheadRows.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace oc::report {

namespace {

// Rows per batch handed over, and batches held ahead: a few hundred kilobytes at most.
constexpr size_t BatchRows = 256;
constexpr size_t BatchesAhead = 8;
constexpr qint64 DefaultReadAheadFrom = 5000;

// Shared by every instance and atomic, so a test may lower it while other threads call pays().
std::atomic<qint64> readAheadFrom{DefaultReadAheadFrom};

} // namespace

ReadAheadRows::ReadAheadRows(const PreparedReport& report) : m_report(report) {
    m_thread = std::thread([this] { read(); });
}

ReadAheadRows::~ReadAheadRows() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

bool ReadAheadRows::pays(const QSqlDatabase& db, qint64 rows) {
    return db.driverName() == QLatin1String("QODBC") && rows >= readAheadFrom.load();
}

void ReadAheadRows::setReadAheadFrom(qint64 rows) {
    // Zero or a negative count restores the default of 5000.
    readAheadFrom = rows > 0 ? rows : DefaultReadAheadFrom;
}

bool ReadAheadRows::next(QVariantList& values) {
    if (m_position == m_batch.size()) {
        std::unique_lock lock(m_mutex);
        // Reached only when the current batch is spent. An empty queue with done set is the end,
        // and a caught failure is rethrown then rather than ending quietly.
        m_changed.wait(lock, [&] { return !m_ready.empty() || m_done; });
        if (m_ready.empty()) {
            if (m_error)
                std::rethrow_exception(m_error);
            return false;
        }
        m_batch = std::move(m_ready.front());
        m_ready.pop_front();
        m_position = 0;
        lock.unlock();
        m_changed.notify_all();
    }
    values = std::move(m_batch[m_position++]);
    return true;
}

bool ReadAheadRows::hand(Batch&& batch) {
    std::unique_lock lock(m_mutex);
    // Holds the reader while 8 batches wait. Stop releases it, so the destructor's join does not
    // wait on a consumer that has gone.
    m_changed.wait(lock, [&] { return m_ready.size() < BatchesAhead || m_stop; });
    if (m_stop)
        return false;
    m_ready.push_back(std::move(batch));
    lock.unlock();
    m_changed.notify_all();
    return true;
}

void ReadAheadRows::read() {
    try {
        // Qt uses a connection only on the thread that opened it.
        ReportConnection connection(m_report);
        QSqlQuery query(connection.database());
        execReportQuery(query, m_report.rowSql, m_report.rowBinds, m_report);
        Batch batch;
        batch.reserve(BatchRows);
        int columns = -1;
        for (;;) {
            if (!query.next()) {
                // A failed read throws here; the catch below keeps the exception for next() to
                // rethrow.
                requireAllRowsRead(query, m_report);
                break;
            }
            if (columns < 0)
                columns = query.record().count();
            QVariantList& values = batch.emplace_back();
            values.resize(columns);
            for (int i = 0; i < columns; ++i)
                values[i] = query.value(i);
            if (batch.size() == BatchRows) {
                if (!hand(std::move(batch)))
                    return;
                batch = Batch();
                batch.reserve(BatchRows);
            }
        }
        if (!batch.empty() && !hand(std::move(batch)))
            return;
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_error = std::current_exception();
    }
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
}

} // namespace oc::report
