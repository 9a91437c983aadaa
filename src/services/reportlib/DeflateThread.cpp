/*
 * Keeps a queue of jobs under one mutex and condition variable: submit appends at the back, the
 * thread compresses jobs in order using m_packing as its cursor, and next takes finished jobs off
 * the front, decrementing the cursor so it still points at the same job. A failure on the thread
 * is stored and rethrown by the next submit or next call.
 */
#include "DeflateThread.h"

#include "CanvasThread.h"

#include <zlib.h>

namespace oc::report {

QByteArray deflateBytes(const QByteArray& data, int level) {
    // compressBound is the largest size the output can reach, so compress2 always has room; the
    // array is then shrunk to the size it reports.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), level) != Z_OK)
        return QByteArray();
    out.resize(qsizetype(size));
    return out;
}

DeflateThread::DeflateThread(int level) : m_level(level) {
    m_thread = std::thread([this] { run(); });
}

DeflateThread::~DeflateThread() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void DeflateThread::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || m_packing < m_jobs.size(); });
        if (m_stop) {
            traceThreadTime("pages compressed");
            return;
        }
        // The job stays where it is while it is compressed: the other side only removes jobs that
        // are done, and only adds at the back.
        Job& job = m_jobs[m_packing++];
        // Compression runs unlocked, so submit and next go on meanwhile.
        lock.unlock();
        QByteArray packed;
        std::exception_ptr failure;
        try {
            packed = deflateBytes(job.data, m_level);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        // The thread ends here; with m_failure set, every later wait in submit and next returns
        // and rethrows.
        if (failure) {
            m_failure = failure;
            m_changed.notify_all();
            return;
        }
        job.packed = std::move(packed);
        job.done = true;
        m_changed.notify_all();
    }
}

void DeflateThread::submit(QByteArray data) {
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_failure || m_jobs.size() < MaxWaiting; });
        if (m_failure)
            std::rethrow_exception(m_failure);
        m_jobs.push_back(Job{std::move(data), QByteArray(), false});
    }
    m_changed.notify_all();
}

bool DeflateThread::next(QByteArray& data, QByteArray& packed, bool wait) {
    {
        std::unique_lock lock(m_mutex);
        if (wait)
            m_changed.wait(lock, [this] { return m_failure || m_jobs.empty() || m_jobs.front().done; });
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (m_jobs.empty() || !m_jobs.front().done)
            return false;
        data = std::move(m_jobs.front().data);
        packed = std::move(m_jobs.front().packed);
        m_jobs.pop_front();
        // The front job was done, so it lay before the cursor; the decrement keeps m_packing on
        // the same job.
        --m_packing;
    }
    m_changed.notify_all(); // room for the next page
    return true;
}

size_t DeflateThread::pending() const {
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

} // namespace oc::report
