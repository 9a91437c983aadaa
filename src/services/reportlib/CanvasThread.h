#pragma once

#include "PageCanvas.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace oc::report {

// With OC_PDF_THREAD_TIMES set, writes a line to standard error: the calling thread's CPU time so
// far and the time since the first such line, both in milliseconds. For timing the threads of a
// PDF: its wall time is bound below by the busiest thread's CPU time.
void traceThreadTime(const char* step);

// A canvas whose pages are drawn on a second thread: the pages drawn on it are kept as lists of
// calls, and each finished page is handed over to the thread, which makes the same calls in the same
// order on a canvas of its own. So the reading and laying out of page N+1 goes on while page N is
// shaped, encoded and written (the PDF path), and the output is that of the canvas alone.
//
// At most MaxWaiting pages wait for the thread: the producer waits when they are there, so memory
// stays flat however long the report is. Enough of them that a thread held up for a moment (a busy
// machine, a slow disk) does not hold the other one up at once.
//
// Every drawing call of PageCanvas is kept here as a Call: a call added to PageCanvas needs its kind
// of Call too, or two-thread PDFs would lack what it draws.
//
//     CanvasThread pages([&](CanvasThread& self) {
//         TextPainter text;                      // made on the thread that uses it
//         PdfCanvas pdf(file, size, text);
//         if (self.drawPages(pdf))               // false: stopped before the last page
//             pdf.finish();
//     });
//     renderer.drawPages(pages, ...);
//     pages.finish();                            // waits; rethrows what the thread threw
class CanvasThread : public PageCanvas {
public:
    using Body = std::function<void(CanvasThread& self)>;

    // Starts the thread, which runs `body`. The body makes the target canvas there (a canvas and its
    // fonts belong to the thread that draws with them) and calls drawPages() with it.
    explicit CanvasThread(Body body);
    // Without finish(): the thread is told to stop, pages not drawn yet are dropped, and it is joined
    // (a cancelled run, or an exception on the producer's side).
    ~CanvasThread() override;
    CanvasThread(const CanvasThread&) = delete;
    CanvasThread& operator=(const CanvasThread&) = delete;

    void beginPage(int pageIndex) override;
    // Hands the page over; waits while the thread is MaxWaiting pages behind. Rethrows what the
    // thread threw, so a failure there stops the producer at the next page.
    void endPage(int pageIndex) override;
    void text(const QRectF& box, const QString& text, FontRole role, Align align, QRgb color,
              TextFit fit = TextFit::Elide) override;
    void fill(const QRectF& rect, QRgb color) override;
    void line(const QPointF& from, const QPointF& to, qreal width, QRgb color) override;

    // On the thread: draws every page handed over onto `target`, in order, until finish(). False
    // when told to stop first.
    bool drawPages(PageCanvas& target);

    // No more pages: waits until the body has returned; rethrows what it threw.
    void finish();

    // Pages handed over and not drawn yet, at most.
    static constexpr size_t MaxWaiting = 32;

private:
    // One drawing call, its arguments kept as given (the texts share their data with the caller's).
    struct Call {
        enum Kind : quint8 { Text, Fill, Line } kind;
        FontRole role;
        Align align;
        TextFit fit;
        QRgb color;
        qreal a, b, c, d; // the box or rectangle (x, y, width, height), or the line's two ends
        qreal width;
        QString text;
    };
    struct Page {
        int index = 0;
        std::vector<Call> calls;
    };

    void run(const Body& body);
    void rethrowFailure();

    Page m_recording;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Page> m_waiting;
    std::vector<std::vector<Call>> m_spare; // drawn pages' lists, kept for their room
    bool m_closed = false;                  // finish(): no more pages
    bool m_stop = false;                    // drop the rest
    bool m_done = false;                    // the body returned or threw
    std::exception_ptr m_failure;
    std::thread m_thread;
};

} // namespace oc::report
