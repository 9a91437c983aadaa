#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QPixmap>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace oc::report {
class ReportRun;
}

namespace oc {

// The pages of a report run, one below the other, white on grey with a shadow, centred and
// scrollable. Pages are drawn at the screen's device pixel ratio, so text stays sharp at any zoom;
// a few drawn pages are kept to make scrolling cheap, never more than a small memory budget.
//
// The view shows the pages it is told are ready (setPageCount) and draws them through the run; it
// never waits for the layout.
class PageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class FitMode { None, Width, Page };

    // Zoom 1.0 shows the paper at its real size on the screen.
    static constexpr double MinZoom = 0.1;
    static constexpr double MaxZoom = 4.0;
    // Grey around the pages and between them, in pixels.
    static constexpr int Margin = 18;
    static constexpr int Gap = 18;

    explicit PageView(QWidget* parent = nullptr);
    ~PageView() override;

    void setRun(std::shared_ptr<const report::ReportRun> run);

    // Pages that can be shown (0 to n-1).
    void setPageCount(int count);
    int pageCount() const { return m_pageCount; }

    // The page being read: the one navigation last went to, or the one most in view after scrolling.
    int currentPage() const { return m_current; }
    // Brings page `index` to the top of the view (clamped to the pages there are).
    void goToPage(int index);

    double zoom() const { return m_zoom; }
    FitMode fitMode() const { return m_fitMode; }
    // A fixed zoom (clamped to MinZoom..MaxZoom); leaves the fit modes.
    void setZoom(double zoom);
    void setFitMode(FitMode mode);
    // The next larger or smaller of the usual zoom steps.
    void zoomIn();
    void zoomOut();

    // Frames page `index` (a search hit); -1 for none. `hit`, in points of the page, is the place
    // of the hit on it: shown highlighted, and brought into view when it is not.
    void setMarkedPage(int index, const QRectF& hit = QRectF());
    int markedPage() const { return m_marked; }
    QRectF markedHit() const { return m_markedHit; }

    // Forgets the drawn pages, for example when the page footers learn the page count.
    void invalidatePages();

    // Where page `index` is, in viewport coordinates (it may lie outside the viewport).
    QRect pageRect(int index) const;

    // Shown in the middle of the view while there is no page yet.
    void setPlaceholderText(const QString& text);

    // The page under a point of the viewport and the point on it, in points of the page; nullopt
    // on the grey around the pages and on pages not shown yet.
    std::optional<std::pair<int, QPointF>> pageAt(const QPoint& viewportPoint) const;
    // Whether a point of a page opens something: the pointer becomes a pointing hand there.
    void setOpenableTest(std::function<bool(int page, const QPointF& point)> test);

Q_SIGNALS:
    void currentPageChanged(int index);
    void zoomChanged(double zoom);
    // A double click on a page, at `point` in points of the page.
    void pageDoubleClicked(int page, const QPointF& point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct CachedPage {
        int index;
        QPixmap pixmap;
    };

    // Device-independent pixels per point at the current zoom.
    double scale() const;
    QSize pagePixels() const;
    qint64 pageTop(int index) const; // in document pixels
    qint64 documentHeight() const;
    int documentWidth() const;
    void applyFit();
    void updateScrollBars();
    void setZoomKeepingPlace(double zoom);
    void updateCurrentFromScroll();
    const QPixmap* cachedPage(int index, const QSize& size, qreal dpr);

    std::shared_ptr<const report::ReportRun> m_run;
    QSizeF m_paperPoints;
    int m_pageCount = 0;
    int m_current = 0;
    int m_marked = -1;
    QRectF m_markedHit;
    double m_zoom = 1.0;
    FitMode m_fitMode = FitMode::Width;
    bool m_scrollingToPage = false;
    QList<CachedPage> m_cache; // most recently used first
    QString m_placeholder;
    std::function<bool(int, const QPointF&)> m_openable;
};

} // namespace oc
