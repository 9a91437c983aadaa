/*
 * Records the producer's drawing calls page by page and replays them on a drawing thread, with one
 * mutex and one condition variable coordinating both sides. endPage moves the recorded page into a
 * bounded queue; drawPages on the thread pops it, replays it onto the target and returns the
 * emptied call list to a spare pool, so list capacity is reused rather than grown again. The
 * destructor and finish both end drawPages' loop: m_stop drops what remains, while m_closed lets
 * the queue drain first. run stores whatever the body threw and marks it done, and endPage and
 * finish turn that back into an exception on the producer's side.
 */
#include "CanvasThread.h"

#include <QtGlobal>

#include <chrono>
#include <cstdio>
#include <pthread.h>
#include <stdexcept>
#include <sys/resource.h>

namespace oc::report {

void traceThreadTime(const char* step) {
    // The environment is read once, on the first call in the process; setting it later has no
    // effect.
    static const bool on = qEnvironmentVariableIsSet("OC_PDF_THREAD_TIMES");
    if (!on)
        return;
    using Clock = std::chrono::steady_clock;
    // Fixed by the first call on any thread, so every thread's lines share one starting point.
    static const Clock::time_point start = Clock::now();
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    // The modulo only shortens the id for reading; two threads may print the same number.
    std::fprintf(stderr, "pdf thread %lu: %s: %.1f ms since start, %.1f ms of CPU\n",
                 static_cast<unsigned long>(pthread_self()) % 100000, step, elapsed,
                 ms(usage.ru_utime) + ms(usage.ru_stime));
}

CanvasThread::CanvasThread(Body body) {
    // Room for a page of a long report, so recording seldom grows a list.
    m_recording.calls.reserve(1024);
    // m_thread is the last member declared, so every member the thread touches is already
    // constructed when it starts.
    m_thread = std::thread([this, body = std::move(body)] { run(body); });
}

CanvasThread::~CanvasThread() {
    // After finish() the thread is already joined and there is nothing to stop.
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void CanvasThread::run(const Body& body) {
    std::exception_ptr failure;
    try {
        body(*this);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(m_mutex);
        m_failure = failure;
        m_done = true;
    }
    // Wakes an endPage waiting for room, which the ended thread would otherwise never free.
    m_changed.notify_all();
}

void CanvasThread::rethrowFailure() {
    std::exception_ptr failure;
    {
        std::lock_guard lock(m_mutex);
        failure = m_failure;
    }
    if (failure)
        std::rethrow_exception(failure);
}

void CanvasThread::beginPage(int pageIndex) {
    m_recording.index = pageIndex;
    m_recording.calls.clear();
}

void CanvasThread::endPage(int) {
    std::unique_lock lock(m_mutex);
    // With MaxWaiting at 32, the 33rd finished page waits here until the thread takes the oldest
    // one off the queue.
    m_changed.wait(lock, [this] { return m_done || m_waiting.size() < MaxWaiting; });
    if (m_done) {
        // The thread ended before the last page: it threw, or its body did not draw.
        if (m_failure)
            std::rethrow_exception(m_failure);
        throw std::logic_error("CanvasThread: the drawing thread ended before the last page");
    }
    m_waiting.push_back(std::move(m_recording));
    // The moved-from page is reset, then given a spare list when there is one, so the next page
    // starts with the room a drawn page had.
    m_recording = Page();
    if (!m_spare.empty()) {
        m_recording.calls = std::move(m_spare.back());
        m_spare.pop_back();
    }
    // Notified after unlocking, so the woken thread does not block at once on the mutex.
    lock.unlock();
    m_changed.notify_all();
}

void CanvasThread::text(const QRectF& box, const QString& text, FontRole role, Align align, QRgb color,
                        TextFit fit) {
    m_recording.calls.push_back(
        {Call::Text, role, align, fit, color, box.x(), box.y(), box.width(), box.height(), 0, text});
}

void CanvasThread::fill(const QRectF& rect, QRgb color) {
    m_recording.calls.push_back({Call::Fill, FontRole::Body, Align::Left, TextFit::Elide, color, rect.x(),
                                 rect.y(), rect.width(), rect.height(), 0, QString()});
}

void CanvasThread::line(const QPointF& from, const QPointF& to, qreal width, QRgb color) {
    m_recording.calls.push_back({Call::Line, FontRole::Body, Align::Left, TextFit::Elide, color, from.x(),
                                 from.y(), to.x(), to.y(), width, QString()});
}

bool CanvasThread::drawPages(PageCanvas& target) {
    std::vector<Call> drawn;
    for (;;) {
        Page page;
        {
            std::unique_lock lock(m_mutex);
            // The list of the page just drawn returns to the pool under the lock; on the first
            // pass it has no capacity and is not kept.
            if (drawn.capacity() > 0)
                m_spare.push_back(std::move(drawn));
            m_changed.wait(lock, [this] { return m_stop || m_closed || !m_waiting.empty(); });
            // Checked before the queue, so a destructor drops pages still waiting instead of
            // drawing them.
            if (m_stop)
                return false;
            if (m_waiting.empty())
                return true; // closed, and every page drawn
            page = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        m_changed.notify_all(); // room for the next page
        target.beginPage(page.index);
        for (const Call& c : page.calls) {
            switch (c.kind) {
            case Call::Text:
                target.text(QRectF(c.a, c.b, c.c, c.d), c.text, c.role, c.align, c.color, c.fit);
                break;
            case Call::Fill:
                target.fill(QRectF(c.a, c.b, c.c, c.d), c.color);
                break;
            case Call::Line:
                target.line(QPointF(c.a, c.b), QPointF(c.c, c.d), c.width, c.color);
                break;
            }
        }
        target.endPage(page.index);
        // clear() keeps the list's capacity, which is what the spare pool is for.
        page.calls.clear();
        drawn = std::move(page.calls);
    }
}

void CanvasThread::finish() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // Only after the join, so m_failure is final when it is read.
    rethrowFailure();
}

} // namespace oc::report
