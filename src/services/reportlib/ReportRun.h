#pragma once

#include "OrderDetail.h"
#include "ReportOutput.h"

#include <QPageLayout>
#include <QRectF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace oc::report {

struct PreparedReport;

// One showing of a prepared report in a viewer: the pages are laid out on a worker thread of their
// own while the viewer already shows the first ones, and any finished page can be drawn again at any
// zoom into any QPainter (a widget, an image, a printer).
//
// Pages are recorded as compact drawing lists in a temporary file, so memory does not grow with the
// number of pages; the file goes away with the run.
//
// Threads: construct, start, render and destroy on one thread (the viewer's). The two callbacks run
// on the worker thread: a widget must hand them over to its own thread (QMetaObject::invokeMethod with
// Qt::QueuedConnection). renderPage() and pageText() may be called while the layout goes on, for any
// page below pagesReady().
//
// The footer's "Página N de M" shows M once the last page is laid out; until then it reads
// "Página N de …" (a viewer repaints when onFinished arrives).
class ReportRun {
public:
    // Called once per finished page, with its 0-based index, in order.
    using PageReady = std::function<void(int pageIndex)>;
    // Called once at the end: completed is false after cancel() or a failure (error holds the Spanish
    // description of the failure; empty after cancel()).
    using Finished = std::function<void(bool completed, const QString& error)>;

    explicit ReportRun(std::shared_ptr<const PreparedReport> report);
    ~ReportRun(); // cancels the layout and waits for the worker
    ReportRun(const ReportRun&) = delete;
    ReportRun& operator=(const ReportRun&) = delete;

    // The report's title, for a window caption.
    QString title() const;
    // The ranges the report was asked for, in words (empty when it selects every row).
    QString selectionDescription() const;
    // Whether the rows say which supplier they belong to (one file per supplier can be written).
    bool rowsCarrySupplier() const;
    // Paper, orientation and margins of every page.
    QPageLayout pageLayout() const;

    // Starts laying out. Call once.
    void start(PageReady onPageReady = {}, Finished onFinished = {});
    // Asks the worker to stop after the page it is on; returns at once.
    void cancel();
    // Waits until the layout has finished and onFinished has returned (or msecs have passed; -1 waits
    // for ever).
    bool waitForFinished(int msecs = -1) const;
    bool isFinished() const;

    // Pages laid out so far.
    int pagesReady() const;
    // The number of pages once the layout has completed; -1 before.
    int pageCount() const;
    // The failure that ended the layout, empty when there was none.
    QString errorText() const;

    // Draws page `index` (0-based, below pagesReady()) scaled to fill `target`, a rectangle in the
    // painter's coordinates with the page's proportions (for example a widget area at some zoom, or
    // QPrinter::paperRect(QPrinter::DevicePixel)). Out-of-range indexes draw nothing.
    void renderPage(int index, QPainter& painter, const QRectF& target) const;
    // The texts of page `index` in reading order, one line per row, for searching.
    QString pageText(int index) const;
    // Where occurrence `occurrence` (0-based, counted as in pageText(), letter case ignored) of
    // `term` is on page `index`, in points of the page: the part of the text it falls in (an
    // occurrence running on into the next text of the line is shown by its first part). Empty when
    // the page has no such occurrence.
    QRectF textHit(int index, const QString& term, int occurrence) const;

    // The row at `point` (in points of page `index`, below pagesReady()) when it opens a voucher;
    // nullopt on a heading, a band of a group, the totals or blank paper.
    std::optional<RowArea> rowAt(int index, const QPointF& point) const;
    // A new showing of the voucher a row opens: its lines, as the report file's «orderDetail» says
    // (not started). Reads the database to prepare it; throws ServiceError.
    std::shared_ptr<ReportRun> openRow(const RowArea& row) const;

    // Writes the report as one PDF per supplier into `folder` (see writePdfPerSupplier), reading the
    // database again; `onFile` hears of each file written. Runs on the calling thread; returns the
    // number of files written; throws ServiceError.
    int exportPerSupplier(const QString& folder, const std::atomic<bool>* cancel = nullptr,
                          const std::function<void(const QString& path)>& onFile = {}) const;

    // Writes the whole report to a file, PDF, Excel (laid out as `excel` says) or CSV by extension (as
    // ReportEngine::WriteReport), reading the database again. Runs on the calling thread; throws
    // ServiceError.
    void exportTo(const QString& path, ExcelLayout excel = ExcelLayout::Report) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace oc::report
