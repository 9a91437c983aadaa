#pragma once

#include "PreparedReport.h"
#include "ReportRenderer.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace oc::report {

// The report's rows read on a thread and a connection of their own while the pages are laid out.
// Through ODBC reading a value costs about as much as laying it out (the driver manager converts
// every text, the driver and Qt's driver copy it), and the driver asks the server for the next
// batch only when the last one is used up: on the laying-out thread the two follow one another.
// A few batches are held ahead, whatever the report's size; a failure of the read (the query, a
// lost connection) is thrown by next() on the reading side's behalf, as the report's own read
// would throw it. Destroying the source stops the read.
class ReadAheadRows : public RowSource {
public:
    explicit ReadAheadRows(const PreparedReport& report);
    ~ReadAheadRows() override;
    ReadAheadRows(const ReadAheadRows&) = delete;
    ReadAheadRows& operator=(const ReadAheadRows&) = delete;

    bool next(QVariantList& values) override;

    // Whether a report of `rows` rows (counted; -1 when not counted) on this connection reads ahead:
    // ODBC only, and from `readAheadFrom()` rows on (a connection of its own costs some 10 ms).
    static bool pays(const QSqlDatabase& db, qint64 rows);
    // Tests lower the threshold to read small fixtures ahead; 0 restores the default.
    static void setReadAheadFrom(qint64 rows);

private:
    using Batch = std::vector<QVariantList>;
    void read();
    bool hand(Batch&& batch);

    const PreparedReport& m_report;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_ready;
    bool m_done = false;
    bool m_stop = false;
    std::exception_ptr m_error;
    Batch m_batch;
    size_t m_position = 0;
    std::thread m_thread;
};

} // namespace oc::report
