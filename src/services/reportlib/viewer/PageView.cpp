/*
 * Shows the pages of a report run as one column on a scrollable grey background, with zoom, fit to
 * width or page, a marked search hit and double-click reporting. Each page is pagePixels() in
 * size: the paper size in points times zoom times logical DPI / 72. Page i starts at Margin + i *
 * (page height + Gap), and pageRect, pageAt, painting and the current-page logic all work from
 * this one layout. A change of zoom or paper is followed by updateScrollBars and clears the cache
 * of drawn pages. While the view scrolls itself, m_scrollingToPage keeps scrollContentsBy from
 * choosing the current page by scroll position.
 */
#include "PageView.h"

#include "ReportRun.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace oc {

namespace {

const QColor Background(0x5f, 0x63, 0x68);
const QColor PlaceholderColour(0xe8, 0xea, 0xed);
const QColor MarkColour(0xf2, 0x99, 0x00);

// zoomIn and zoomOut step to the next value strictly above or below the current zoom, so the list
// has to stay in ascending order; past either end they go to MaxZoom or MinZoom.
constexpr std::array<double, 10> ZoomSteps = {0.1, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};

// At most this many drawn pages are kept, and never more than this many bytes: at 400 % on a
// high-density screen one A4 page alone is over 200 MB, and such a page is drawn straight onto the
// screen instead.
constexpr int MaxCachedPages = 4;
constexpr qint64 CacheBudgetBytes = 128ll * 1024 * 1024;

// Clamps to half the int range, so a qint64 document position (many pages at a large zoom) fits an
// int scroll value, and adding a viewport offset to it cannot overflow.
int clampToInt(qint64 v) {
    return int(
        std::clamp<qint64>(v, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
}

} // namespace

PageView::PageView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // Always there, so fitting the width does not make the bar come and go and the zoom with it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // paintEvent fills the background itself.
    viewport()->setAutoFillBackground(false);
    // The pointer shows where a row opens something, without a button held.
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
}

PageView::~PageView() = default;

void PageView::setRun(std::shared_ptr<const report::ReportRun> run) {
    m_run = std::move(run);
    // Without a run the paper size is empty, so applyFit does nothing and pagePixels falls back to
    // 1 x 1. applyFit runs before updateScrollBars because the zoom it picks sets the document
    // size.
    m_paperPoints = m_run ? m_run->pageLayout().fullRect(QPageLayout::Point).size() : QSizeF();
    m_cache.clear();
    applyFit();
    updateScrollBars();
    viewport()->update();
}

void PageView::setPageCount(int count) {
    // Negative counts count as zero, and the current page is pulled back so it stays a valid
    // index.
    count = std::max(0, count);
    if (count == m_pageCount)
        return;
    m_pageCount = count;
    if (m_current >= m_pageCount)
        m_current = std::max(0, m_pageCount - 1);
    updateScrollBars();
    viewport()->update();
}

void PageView::setPlaceholderText(const QString& text) {
    m_placeholder = text;
    // Repaints only while the page count is zero.
    if (m_pageCount == 0)
        viewport()->update();
}

double PageView::scale() const {
    return m_zoom * logicalDpiY() / 72.0;
}

// Example: a 612 x 792 pt page at zoom 1.0 and 96 dpi has a scale of 4/3, giving 816 x 1056
// pixels.
QSize PageView::pagePixels() const {
    const double s = scale();
    return QSize(std::max(1, int(std::lround(m_paperPoints.width() * s))),
                 std::max(1, int(std::lround(m_paperPoints.height() * s))));
}

// An index equal to the page count gives the end of the last page plus one Gap; documentHeight
// relies on that.
qint64 PageView::pageTop(int index) const {
    return Margin + qint64(index) * (pagePixels().height() + Gap);
}

qint64 PageView::documentHeight() const {
    if (m_pageCount == 0)
        return 0;
    return pageTop(m_pageCount) - Gap + Margin;
}

int PageView::documentWidth() const {
    return pagePixels().width() + 2 * Margin;
}

// The page is centred when the view is wider than the document. Otherwise it follows the
// horizontal scroll bar. y is negative or past the viewport for pages out of view.
QRect PageView::pageRect(int index) const {
    const QSize size = pagePixels();
    const int viewWidth = viewport()->width();
    const int x = viewWidth >= documentWidth() ? (viewWidth - size.width()) / 2
                                               : Margin - horizontalScrollBar()->value();
    const int y = clampToInt(pageTop(index) - verticalScrollBar()->value());
    return QRect(QPoint(x, y), size);
}

// Returns the page index and the point in paper points from the page's top-left corner, the same
// units setMarkedPage takes. A point in the Gap below a page divides to that page's index but then
// fails rect.contains.
std::optional<std::pair<int, QPointF>> PageView::pageAt(const QPoint& viewportPoint) const {
    if (m_pageCount <= 0)
        return std::nullopt;
    const QSize size = pagePixels();
    const qint64 y = qint64(viewportPoint.y()) + verticalScrollBar()->value() - Margin;
    if (y < 0)
        return std::nullopt;
    const int index = int(y / (size.height() + Gap));
    if (index >= m_pageCount)
        return std::nullopt;
    const QRect rect = pageRect(index);
    if (!rect.contains(viewportPoint))
        return std::nullopt;
    const double s = scale();
    return std::make_pair(
        index, QPointF((viewportPoint.x() - rect.left()) / s, (viewportPoint.y() - rect.top()) / s));
}

void PageView::setOpenableTest(std::function<bool(int page, const QPointF& point)> test) {
    m_openable = std::move(test);
}

void PageView::mouseMoveEvent(QMouseEvent* event) {
    // Only runs with a test installed; it relies on the mouse tracking turned on in the
    // constructor.
    const auto at = m_openable ? pageAt(event->position().toPoint()) : std::nullopt;
    if (at && m_openable(at->first, at->second))
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    QAbstractScrollArea::mouseMoveEvent(event);
}

void PageView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (const auto at = pageAt(event->position().toPoint())) {
            Q_EMIT pageDoubleClicked(at->first, at->second);
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void PageView::updateScrollBars() {
    const QSize view = viewport()->size();
    const int height = clampToInt(documentHeight());
    // A range of zero when the content fits, so the bar cannot move.
    verticalScrollBar()->setRange(0, std::max(0, height - view.height()));
    verticalScrollBar()->setPageStep(std::max(1, view.height()));
    horizontalScrollBar()->setRange(0, std::max(0, documentWidth() - view.width()));
    horizontalScrollBar()->setPageStep(std::max(1, view.width()));
}

void PageView::applyFit() {
    // Calls setZoomKeepingPlace directly, not setZoom, because setZoom would switch the fit mode
    // off.
    if (m_fitMode == FitMode::None || m_paperPoints.isEmpty())
        return;
    const double pointsToPixels = logicalDpiY() / 72.0;
    const double byWidth = (viewport()->width() - 2.0 * Margin) / (m_paperPoints.width() * pointsToPixels);
    double zoom = byWidth;
    if (m_fitMode == FitMode::Page) {
        const double byHeight =
            (viewport()->height() - 2.0 * Margin) / (m_paperPoints.height() * pointsToPixels);
        zoom = std::min(byWidth, byHeight);
    }
    setZoomKeepingPlace(std::clamp(zoom, MinZoom, MaxZoom));
}

void PageView::setZoom(double zoom) {
    // An explicit zoom ends any fit mode, so later resizes keep it.
    m_fitMode = FitMode::None;
    setZoomKeepingPlace(std::clamp(zoom, MinZoom, MaxZoom));
}

void PageView::setFitMode(FitMode mode) {
    m_fitMode = mode;
    applyFit();
    if (mode == FitMode::Page)
        goToPage(m_current); // the whole page in view, not half of two
}

void PageView::zoomIn() {
    // The 1e-3 tolerance makes a zoom equal to a step move to the next step, not to itself. At 1.0
    // this gives 1.25; a fitted 0.8 gives 1.0 here and 0.75 in zoomOut.
    const auto next =
        std::find_if(ZoomSteps.begin(), ZoomSteps.end(), [&](double z) { return z > m_zoom + 1e-3; });
    setZoom(next == ZoomSteps.end() ? MaxZoom : *next);
}

void PageView::zoomOut() {
    const auto prev =
        std::find_if(ZoomSteps.rbegin(), ZoomSteps.rend(), [&](double z) { return z < m_zoom - 1e-3; });
    setZoom(prev == ZoomSteps.rend() ? MinZoom : *prev);
}

void PageView::setZoomKeepingPlace(double zoom) {
    // A change too small to see returns early and emits no zoomChanged.
    if (std::abs(zoom - m_zoom) < 1e-6) {
        return;
    }
    // The place being read, in pages (2.25 = a quarter down the third page), stays where it was.
    const double stride = pagePixels().height() + Gap;
    // Example: with stride 1000 and value Margin - Gap/2 + 2250, place is 2.25. At a new stride of
    // 2000 the value becomes 4500 + Margin - Gap/2. The horizontal position is kept as a fraction
    // of its range.
    const double place = (verticalScrollBar()->value() - Margin + Gap / 2.0) / stride;
    const double hRange = std::max(1, horizontalScrollBar()->maximum());
    const double hPlace = horizontalScrollBar()->value() / hRange;

    m_zoom = zoom;
    m_cache.clear();
    updateScrollBars();
    // The current page stays as it was and is not picked again from the new scroll position.
    m_scrollingToPage = true;
    const double newStride = pagePixels().height() + Gap;
    verticalScrollBar()->setValue(clampToInt(std::llround(place * newStride + Margin - Gap / 2.0)));
    horizontalScrollBar()->setValue(int(std::lround(hPlace * horizontalScrollBar()->maximum())));
    m_scrollingToPage = false;
    viewport()->update();
    Q_EMIT zoomChanged(m_zoom);
}

void PageView::goToPage(int index) {
    if (m_pageCount == 0)
        return;
    index = std::clamp(index, 0, m_pageCount - 1);
    m_scrollingToPage = true;
    // Puts the page Margin pixels below the top of the view. The current page is set directly
    // because the flag keeps scrollContentsBy from deriving it.
    verticalScrollBar()->setValue(clampToInt(pageTop(index) - Margin));
    m_scrollingToPage = false;
    viewport()->update();
    if (index != m_current) {
        m_current = index;
        Q_EMIT currentPageChanged(m_current);
    }
}

void PageView::setMarkedPage(int index, const QRectF& hit) {
    if (index == m_marked && hit == m_markedHit)
        return;
    m_marked = index;
    // hit is in page points. A negative index clears both the mark and the hit.
    m_markedHit = index >= 0 ? hit : QRectF();
    if (index >= 0 && !m_markedHit.isEmpty()) {
        // A hit out of view (lower down a page, or to the side at a large zoom) is brought a third
        // of the way down and into the middle.
        const double s = scale();
        const QRect page = pageRect(index);
        const QRect place = QRectF(page.left() + m_markedHit.left() * s, page.top() + m_markedHit.top() * s,
                                   m_markedHit.width() * s, m_markedHit.height() * s)
                                .toAlignedRect();
        if (!viewport()->rect().contains(place)) {
            // This scroll is not flagged, so the current page follows it through scrollContentsBy.
            verticalScrollBar()->setValue(
                clampToInt(verticalScrollBar()->value() + place.top() - viewport()->height() / 3));
            if (place.left() < 0 || place.right() > viewport()->width())
                horizontalScrollBar()->setValue(horizontalScrollBar()->value() + place.center().x() -
                                                viewport()->width() / 2);
        }
    }
    viewport()->update();
}

// For page content that changed while the layout did not.
void PageView::invalidatePages() {
    m_cache.clear();
    viewport()->update();
}

void PageView::updateCurrentFromScroll() {
    if (m_pageCount == 0)
        return;
    // The page that takes up most of the view; among pages wholly in view, the first.
    const qint64 top = verticalScrollBar()->value();
    const qint64 bottom = top + viewport()->height();
    const qint64 stride = pagePixels().height() + Gap;
    // Starts at the page at the top of the view. A page is chosen only if it shows strictly more
    // pixels, so on a tie the earlier page wins. Example: 300 px of page 3 against 600 px of page
    // 4 gives page 4.
    int best = std::clamp(int((top - Margin) / stride), 0, m_pageCount - 1);
    qint64 bestVisible = -1;
    for (int i = best; i < m_pageCount; ++i) {
        const qint64 pageTopY = pageTop(i);
        // Later pages begin below the view, so none of them can show.
        if (pageTopY >= bottom)
            break;
        const qint64 visible = std::min(bottom, pageTopY + pagePixels().height()) - std::max(top, pageTopY);
        if (visible > bestVisible) {
            bestVisible = visible;
            best = i;
        }
    }
    if (best != m_current) {
        m_current = best;
        Q_EMIT currentPageChanged(m_current);
    }
}

void PageView::scrollContentsBy(int, int) {
    // The whole viewport is repainted instead of shifting the drawn pixels.
    viewport()->update();
    if (!m_scrollingToPage)
        updateCurrentFromScroll();
}

void PageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The fit zoom is worked out again for the new size before the ranges are set.
    applyFit();
    updateScrollBars();
}

void PageView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // One zoom step per wheel event, whatever the size of the delta; a zero delta only accepts
        // the event.
        if (event->angleDelta().y() > 0)
            zoomIn();
        else if (event->angleDelta().y() < 0)
            zoomOut();
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

// The cache keeps the most recently used page first. Entries are not keyed by size, which is safe
// only because every zoom change clears the cache. The returned pointer is valid until m_cache
// next changes.
const QPixmap* PageView::cachedPage(int index, const QSize& size, qreal dpr) {
    for (qsizetype i = 0; i < m_cache.size(); ++i) {
        if (m_cache[i].index != index)
            continue;
        // Moved to a screen of another pixel density: draw it again.
        if (m_cache[i].pixmap.devicePixelRatio() != dpr) {
            m_cache.removeAt(i);
            break;
        }
        if (i > 0)
            m_cache.move(i, 0);
        return &m_cache.first().pixmap;
    }
    const QSize device = (QSizeF(size) * dpr).toSize();
    // Four bytes per pixel. Example: a 612 x 792 pt page at 400 % and 96 dpi on a 2x screen is
    // 6528 x 8448 pixels, about 220 million bytes. That is over budget, so the caller draws it
    // straight on screen.
    const qint64 bytes = qint64(device.width()) * device.height() * 4;
    if (bytes > CacheBudgetBytes)
        return nullptr;
    QPixmap pixmap(device);
    // The page is rendered in logical units onto a pixmap at device resolution, on white.
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::white);
    {
        QPainter painter(&pixmap);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                               QPainter::SmoothPixmapTransform);
        m_run->renderPage(index, painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    m_cache.prepend(CachedPage{index, pixmap});
    qint64 total = 0;
    // Trims to MaxCachedPages, and from the second entry on, to the byte budget. The newest entry
    // always stays.
    for (qsizetype i = 0; i < m_cache.size(); ++i) {
        const QSize s = m_cache[i].pixmap.size();
        total += qint64(s.width()) * s.height() * 4;
        if (i >= MaxCachedPages || (i > 0 && total > CacheBudgetBytes)) {
            m_cache.resize(i);
            break;
        }
    }
    return &m_cache.first().pixmap;
}

void PageView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), Background);
    if (!m_run || m_pageCount == 0) {
        if (!m_placeholder.isEmpty()) {
            painter.setPen(PlaceholderColour);
            painter.drawText(viewport()->rect(), Qt::AlignCenter, m_placeholder);
        }
        return;
    }

    const QSize size = pagePixels();
    const qreal dpr = viewport()->devicePixelRatioF();
    const qint64 stride = size.height() + Gap;
    // The first page that can reach the top of the view. The loop stops at a page that starts
    // below the dirty area.
    const int first = std::clamp(int((verticalScrollBar()->value() - Margin) / stride), 0, m_pageCount - 1);
    for (int index = first; index < m_pageCount; ++index) {
        const QRect page = pageRect(index);
        if (page.top() > event->rect().bottom())
            break;
        // A soft shadow below and to the right: a few translucent layers, darker close to the page.
        const QRect shadowArea = page.adjusted(-2, -2, 6, 6);
        if (!shadowArea.intersects(event->rect()))
            continue;
        // Alpha goes from 18 at offset 4 to 36 at offset 1. Nearer layers stack darker, and the
        // page drawn next covers their overlap.
        for (int k = 4; k >= 1; --k)
            painter.fillRect(page.translated(k, k + 1), QColor(0, 0, 0, 18 + 6 * (4 - k)));

        if (const QPixmap* pixmap = cachedPage(index, size, dpr)) {
            painter.drawPixmap(page.topLeft(), *pixmap);
        } else {
            painter.save();
            // The clip limits a direct render to the dirty part of the page. save and restore keep
            // the clip and hints from reaching later pages.
            painter.setClipRect(page.intersected(event->rect()));
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            m_run->renderPage(index, painter, QRectF(page));
            painter.restore();
        }
        if (index == m_marked) {
            painter.save();
            painter.setPen(QPen(MarkColour, 3));
            painter.setBrush(Qt::NoBrush);
            // A frame 2 pixels outside the page edge.
            painter.drawRect(page.adjusted(-2, -2, 1, 1));
            if (!m_markedHit.isEmpty()) {
                // A highlighter's stroke over the hit: the text stays readable under it.
                const double s = scale();
                const QRectF hit(page.left() + m_markedHit.left() * s, page.top() + m_markedHit.top() * s,
                                 m_markedHit.width() * s, m_markedHit.height() * s);
                painter.setPen(QPen(MarkColour, 1));
                painter.setBrush(QColor(0xff, 0xd2, 0x00, 110));
                painter.drawRect(hit.adjusted(-1.5, -1, 1.5, 1));
            }
            painter.restore();
        }
    }
}

} // namespace oc
