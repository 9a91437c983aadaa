/*
 * Draws a prepared report on a worker thread into a temporary recording file and notes where each
 * finished page begins, so a viewer can show, search and click pages while later ones are still
 * being drawn. A viewer call replays one recorded page onto a canvas: a painter for display, a
 * text collector for page text and search hits, or a row-area collector for opening order details.
 * The object and its worker share one State through a shared_ptr, whose mutex and condition
 * variable guard the page offsets, count, error and finish flags. start must run before any page
 * exists, and the destructor cancels and joins the worker. Exports write files straight from the
 * prepared report.
 */
#include "ReportRun.h"

#include "PageCanvas.h"
#include "PreparedReport.h"
#include "ReportErrors.h"
#include "ReportOutput.h"
#include "ReportRenderer.h"
#include "SearchText.h"
#include "SupplierFiles.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace oc::report {

namespace {

// Collects a page's texts with their places, to give them back in reading order.
class TextCollector : public PageCanvas {
public:
    // One drawn text, kept with its role, alignment and fit so textHit can lay it out again and
    // find glyph positions.
    struct Piece {
        QRectF box;
        QString text;
        FontRole role;
        Align align;
        TextFit fit;
        qsizetype start = 0; // where the piece begins in the page's text
    };
    QList<Piece> pieces;
    void beginPage(int) override {}
    void endPage(int) override {}
    void text(const QRectF& box, const QString& text, FontRole role, Align align, QRgb,
              TextFit fit = TextFit::Elide) override {
        // start stays 0 until readingOrder places the piece.
        pieces << Piece{box, text, role, align, fit};
    }

    // Puts the pieces in reading order (top to bottom, then left to right; texts on one band make
    // one line) and gives the page's text, each piece's place in it noted.
    QString readingOrder() {
        // Texts of one band share their vertical centre; bands are points apart.
        auto band = [](const Piece& p) { return std::lround(p.box.center().y() * 2); };
        // The band is the vertical centre in half points, rounded: centres at 100.1 and 100.2 both
        // give 200 and share a line. The sort is stable, so pieces with equal band and left edge
        // keep their drawing order.
        std::stable_sort(pieces.begin(), pieces.end(), [&](const Piece& a, const Piece& b) {
            if (band(a) != band(b))
                return band(a) < band(b);
            return a.box.left() < b.box.left();
        });
        QString out;
        // Starting below any real band makes the first piece open a line, and the empty output
        // keeps a newline from coming before it.
        long lineBand = std::numeric_limits<long>::min();
        for (Piece& p : pieces) {
            if (band(p) != lineBand) {
                if (!out.isEmpty())
                    out += u'\n';
                lineBand = band(p);
            } else {
                // textHit relies on these two blanks: a match beginning in them is given to the
                // next piece.
                out += QStringLiteral("  ");
            }
            // Recorded before appending, so start is the offset of the piece's first character.
            p.start = out.size();
            out += p.text;
        }
        return out;
    }
    void fill(const QRectF&, QRgb) override {}
    void line(const QPointF&, const QPointF&, qreal, QRgb) override {}
};

// Collects where a page's openable rows are.
class RowAreaCollector : public PageCanvas {
public:
    QList<RowArea> areas;
    void beginPage(int) override {}
    void endPage(int) override {}
    void text(const QRectF&, const QString&, FontRole, Align, QRgb, TextFit) override {}
    void fill(const QRectF&, QRgb) override {}
    void line(const QPointF&, const QPointF&, qreal, QRgb) override {}
    // Only this collector opts in to row areas, and rowAt reads only its list.
    bool keepsRowAreas() const override { return true; }
    void rowArea(const QRectF& area, const QVariant& key, const QString& caption) override {
        areas << RowArea{area, key, caption};
    }
};

} // namespace

// cancel is atomic and worker is set once by start; the other fields above the viewer block are
// read and written under mutex. changed is signalled after each page, on finish and on settle.
struct ReportRun::State {
    std::shared_ptr<const PreparedReport> report;
    QTemporaryFile recording;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // One entry per completed page; its size is pagesReady.
    QList<qint64> pageOffsets;
    bool started = false;
    bool finished = false;
    bool settled = false; // finished, and onFinished has returned
    // Stays -1 until the drawing ends without cancel.
    int pageCount = -1;
    QString error;
    std::atomic<bool> cancel{false};
    std::thread worker;

    // Used on the viewer's thread only.
    mutable QFile reader;
    mutable std::unique_ptr<TextPainter> text;
    // The openable rows of the page looked at last: the pointer moves over one page at a time.
    mutable int areasPage = -1;
    mutable QList<RowArea> areas;

    // Offset and count are copied under the lock and the file is read outside it, so the worker
    // keeps appending meanwhile. Returns false for a page not yet recorded or an unreadable file.
    // The total shows as "…" until known.
    bool replay(int index, PageCanvas& target) const {
        qint64 offset = -1;
        QString countText = QStringLiteral("…");
        {
            std::lock_guard lock(mutex);
            if (index < 0 || index >= pageOffsets.size())
                return false;
            offset = pageOffsets[index];
            if (pageCount > 0)
                countText = QString::number(pageCount);
        }
        // A handle of its own, opened once by name and left open, apart from the worker's writing
        // handle.
        if (!reader.isOpen()) {
            reader.setFileName(recording.fileName());
            if (!reader.open(QIODevice::ReadOnly))
                return false;
        }
        replayPage(reader, offset, target, countText);
        return true;
    }
};

ReportRun::ReportRun(std::shared_ptr<const PreparedReport> report) : m_state(std::make_shared<State>()) {
    m_state->report = std::move(report);
}

ReportRun::~ReportRun() {
    m_state->cancel = true;
    if (m_state->worker.joinable())
        m_state->worker.join();
}

QString ReportRun::title() const {
    return m_state->report->definition.title;
}

QString ReportRun::selectionDescription() const {
    return m_state->report->selectionDescription;
}

bool ReportRun::rowsCarrySupplier() const {
    return m_state->report->definition.supplier.has_value();
}

QPageLayout ReportRun::pageLayout() const {
    return ReportRenderer::pageLayout(m_state->report->definition);
}

// Only the first call does anything. Callbacks run on the worker thread, except onFinished when
// the temporary file cannot be created.
void ReportRun::start(PageReady onPageReady, Finished onFinished) {
    State& s = *m_state;
    {
        std::lock_guard lock(s.mutex);
        if (s.started)
            return;
        s.started = true;
    }
    // With no thread started, the run is marked finished and settled at once, so waitForFinished
    // does not block.
    if (!s.recording.open()) {
        {
            std::lock_guard lock(s.mutex);
            s.finished = true;
            s.error = QStringLiteral("No se pudo crear el archivo temporal de las páginas del informe.");
        }
        if (onFinished)
            onFinished(false, s.error);
        std::lock_guard lock(s.mutex);
        s.settled = true;
        return;
    }
    s.worker = std::thread(
        [state = m_state, onPageReady = std::move(onPageReady), onFinished = std::move(onFinished)] {
            State& st = *state;
            bool completed = false;
            QString error;
            try {
                ReportConnection connection(*st.report);
                ReportRenderer renderer(*st.report, connection.database(), QDateTime::currentDateTime());
                // rowAt looks for row areas only when orderDetail is set; the recorder gets the
                // same condition.
                PageRecorder recorder(st.recording, st.report->definition.orderDetail.has_value());
                // The marker goes into the recording, and replay puts in whatever count is known
                // at that time.
                const int pages = renderer.drawPages(
                    recorder, QString(pageCountMarker()),
                    [&](int index) {
                        // Flushed before the offset is published, so the reader handle finds the
                        // page's bytes once the viewer learns of the page.
                        st.recording.flush();
                        {
                            std::lock_guard lock(st.mutex);
                            st.pageOffsets << recorder.pageOffset();
                        }
                        st.changed.notify_all();
                        if (onPageReady)
                            onPageReady(index);
                    },
                    &st.cancel);
                // A cancel raised after the last page still counts as not completed, and pageCount
                // stays -1.
                completed = !st.cancel.load();
                if (completed) {
                    std::lock_guard lock(st.mutex);
                    st.pageCount = pages;
                }
            } catch (const ServiceError& e) {
                error = e.description();
            } catch (const std::exception& e) {
                error = QString::fromLocal8Bit(e.what());
            }
            {
                std::lock_guard lock(st.mutex);
                // finished is set before onFinished and settled after it returns, so a waiter
                // knows the callback is done.
                st.finished = true;
                st.error = error;
            }
            st.changed.notify_all();
            if (onFinished)
                onFinished(completed, error);
            {
                std::lock_guard lock(st.mutex);
                st.settled = true;
            }
            st.changed.notify_all();
        });
}

void ReportRun::cancel() {
    m_state->cancel = true;
}

// Returns false without waiting if start was never called. A negative msecs waits without limit;
// otherwise the result says whether the run settled in time.
bool ReportRun::waitForFinished(int msecs) const {
    std::unique_lock lock(m_state->mutex);
    if (!m_state->started)
        return false;
    if (msecs < 0) {
        m_state->changed.wait(lock, [&] { return m_state->settled; });
        return true;
    }
    return m_state->changed.wait_for(lock, std::chrono::milliseconds(msecs),
                                     [&] { return m_state->settled; });
}

bool ReportRun::isFinished() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->finished;
}

int ReportRun::pagesReady() const {
    std::lock_guard lock(m_state->mutex);
    return int(m_state->pageOffsets.size());
}

int ReportRun::pageCount() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->pageCount;
}

QString ReportRun::errorText() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->error;
}

// The x and y scales are separate, so a 600 by 800 page into a 300 by 400 target gives 0.5 each,
// and a target of another shape stretches the page. A page not yet recorded stays white.
void ReportRun::renderPage(int index, QPainter& painter, const QRectF& target) const {
    const QSizeF page = pageLayout().fullRect(QPageLayout::Point).size();
    if (target.isEmpty() || page.isEmpty())
        return;
    // Created lazily and reused, on the viewer's thread only.
    if (!m_state->text)
        m_state->text = std::make_unique<TextPainter>();
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / page.width(), target.height() / page.height());
    painter.fillRect(QRectF(QPointF(0, 0), page), Qt::white);
    PainterCanvas canvas(painter, *m_state->text);
    m_state->replay(index, canvas);
    painter.restore();
}

QString ReportRun::pageText(int index) const {
    TextCollector collector;
    if (!m_state->replay(index, collector))
        return QString();
    return collector.readingOrder();
}

// occurrence counts from 0; the result is empty when the term or that occurrence is not on the
// page.
QRectF ReportRun::textHit(int index, const QString& term, int occurrence) const {
    if (term.isEmpty() || occurrence < 0)
        return {};
    TextCollector collector;
    if (!m_state->replay(index, collector))
        return {};
    // Counted as the search counts them: letter case and accents ignored, not overlapping. Folding
    // keeps every character in its place, so positions hold in the original text.
    const QString text = foldForSearch(collector.readingOrder());
    const QString wanted = foldForSearch(term);
    qsizetype at = text.indexOf(wanted);
    // Each search resumes after the previous match, so "aa" occurs once in "aaa".
    for (int k = 0; k < occurrence && at >= 0; ++k)
        at = text.indexOf(wanted, at + wanted.size());
    if (at < 0)
        return {};
    // The piece the occurrence begins in (or, when it begins in the blanks between two pieces, the
    // next one), and the part of it the occurrence covers.
    const TextCollector::Piece* piece = nullptr;
    for (const TextCollector::Piece& p : std::as_const(collector.pieces)) {
        // The first piece ending past the match start; a match starting in the blanks fails the
        // previous piece and lands on the next, where from clamps to 0.
        if (p.start + p.text.size() > at) {
            piece = &p;
            break;
        }
    }
    if (!piece)
        return {};
    const qsizetype from = qMax<qsizetype>(at - piece->start, 0);
    // A match running past its piece is marked only there: piece start 10, length 5, match at 12,
    // length 6 give from 2, to 5.
    const qsizetype to = qMin<qsizetype>(at + term.size() - piece->start, piece->text.size());

    if (!m_state->text)
        m_state->text = std::make_unique<TextPainter>();
    TextPainter& painter = *m_state->text;
    TextPainter::Line line;
    if (!painter.layout(piece->role, piece->box, piece->text, piece->align, line, piece->fit))
        return piece->box;
    qreal left = 0;
    qreal right = line.width;
    // Glyph i shows character i up to the ellipsis of a cut text; a part hidden by the cut is shown
    // by the ellipsis. The positions are those before a condensed line's scaling.
    const qsizetype shown = line.oneToOne ? line.count - (line.elided ? 1 : 0) : 0;
    if (shown > 0) {
        left = line.scaleX * (from < shown ? line.positions[from].x()
                                           : line.positions[shown - 1 + (line.elided ? 1 : 0)].x());
        right = to < shown ? line.scaleX * line.positions[to].x() : line.width;
    }
    // Ascent and descent around the baseline, scaled like a condensed line.
    const qreal top = line.origin.y() - painter.ascent(piece->role) * line.scaleY;
    const qreal bottom = line.origin.y() + painter.descent(piece->role) * line.scaleY;
    return QRectF(QPointF(line.origin.x() + left, top), QPointF(line.origin.x() + right, bottom));
}

// Only one page's areas are cached; moving to another page replays it. The first area holding the
// point wins.
std::optional<RowArea> ReportRun::rowAt(int index, const QPointF& point) const {
    State& s = *m_state;
    if (!s.report->definition.orderDetail)
        return std::nullopt;
    if (s.areasPage != index) {
        RowAreaCollector collector;
        if (!s.replay(index, collector))
            return std::nullopt;
        s.areas = std::move(collector.areas);
        s.areasPage = index;
    }
    for (const RowArea& row : std::as_const(s.areas))
        if (row.area.contains(point))
            return row;
    return std::nullopt;
}

// The new run is not started; its owner calls start.
std::shared_ptr<ReportRun> ReportRun::openRow(const RowArea& row) const {
    return std::make_shared<ReportRun>(prepareOrderDetail(*m_state->report, row.key, row.caption));
}

// Returns the number of files written; onFile gets each file's path.
int ReportRun::exportPerSupplier(const QString& folder, const std::atomic<bool>* cancel,
                                 const std::function<void(const QString& path)>& onFile) const {
    const QList<SupplierFile> files =
        writePdfPerSupplier(*m_state->report, folder, cancel, [&onFile](const SupplierFile& file) {
            if (onFile)
                onFile(file.path);
        });
    return int(files.size());
}

void ReportRun::exportTo(const QString& path, ExcelLayout excel) const {
    // Runs on the caller's thread and cannot be cancelled.
    writeReportFile(*m_state->report, path, nullptr, excel);
}

} // namespace oc::report
