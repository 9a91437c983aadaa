#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace oc::report {

// `data` compressed with zlib at `level`; null when zlib fails (the caller then keeps the data as
// it is).
QByteArray deflateBytes(const QByteArray& data, int level);

// Compresses a PDF's pages on a thread of its own, in the order they are handed over.
//
// The two-thread PDF has three kinds of work: laying pages out, turning their drawing calls into
// page content, and compressing that content. The first two are one sequence each (the rows, the
// document's fonts and numbering), the third is not, so it goes on a third thread and the system
// shares the two cores among the three: neither core waits while the other has work, however the
// work of a particular report falls between layout and content. The content comes back in the same
// order, and the bytes are those compressing it where it was made would give.
//
// At most MaxWaiting pages wait to be compressed or taken back: submit() waits while they are there.
class DeflateThread {
public:
    explicit DeflateThread(int level);
    // Stops the thread; pages not taken back are dropped.
    ~DeflateThread();
    DeflateThread(const DeflateThread&) = delete;
    DeflateThread& operator=(const DeflateThread&) = delete;

    // Hands a page's content over. Rethrows what the thread threw.
    void submit(QByteArray data);
    // The oldest page handed over and not taken back yet: its content and the content compressed
    // (null: compression failed). False when there is none, or (without `wait`) it is not ready.
    bool next(QByteArray& data, QByteArray& packed, bool wait);
    // Pages handed over and not taken back.
    size_t pending() const;

    static constexpr size_t MaxWaiting = 16;

private:
    struct Job {
        QByteArray data;
        QByteArray packed;
        bool done = false;
    };
    void run();

    const int m_level;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs; // in order; the ones at the front are done
    size_t m_packing = 0;   // index of the first job not started
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

} // namespace oc::report
