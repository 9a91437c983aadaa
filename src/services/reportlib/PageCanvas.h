#pragma once

#include "TextPainter.h"

#include <QDataStream>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QtGui/qrgb.h>

#include <functional>

class QIODevice;
class QPainter;

namespace oc::report {

// What a report page is drawn with: single-line texts, filled rectangles and lines, in points from
// the page's top left corner. The layout draws through this, so the same pages go to a PDF, a
// printer, or a recording a viewer plays back later.
class PageCanvas {
public:
    virtual ~PageCanvas() = default;
    virtual void beginPage(int pageIndex) = 0;
    virtual void endPage(int pageIndex) = 0;
    // A text wider than its box is cut or condensed as `fit` says (see TextPainter::layout).
    virtual void text(const QRectF& box, const QString& text, FontRole role, Align align, QRgb color,
                      TextFit fit = TextFit::Elide) = 0;
    virtual void fill(const QRectF& rect, QRgb color) = 0;
    virtual void line(const QPointF& from, const QPointF& to, qreal width, QRgb color) = 0;

    // Where a row stands on the page, with the key of the voucher it can open and the caption that
    // names it. Only a canvas that keeps them (the viewer's recording) asks for them, so the layout
    // spends nothing on them for a file or a printer.
    virtual bool keepsRowAreas() const { return false; }
    virtual void rowArea(const QRectF& /*area*/, const QVariant& /*key*/, const QString& /*caption*/) {}
};

// Draws on a painter whose coordinates are already points of the page. `newPage` is called before
// every page but the first (QPdfWriter::newPage, QPrinter::newPage).
class PainterCanvas : public PageCanvas {
public:
    PainterCanvas(QPainter& painter, TextPainter& text, std::function<bool()> newPage = {});
    void beginPage(int pageIndex) override;
    void endPage(int) override {}
    void text(const QRectF& box, const QString& text, FontRole role, Align align, QRgb color,
              TextFit fit = TextFit::Elide) override;
    void fill(const QRectF& rect, QRgb color) override;
    void line(const QPointF& from, const QPointF& to, qreal width, QRgb color) override;

private:
    QPainter& m_painter;
    TextPainter& m_text;
    std::function<bool()> m_newPage;
};

// Records pages as compact drawing lists on a device (a temporary file), one after the other.
class PageRecorder : public PageCanvas {
public:
    // `keepRowAreas`: record where the rows that open a voucher are (for a viewer).
    explicit PageRecorder(QIODevice& device, bool keepRowAreas = false);
    void beginPage(int pageIndex) override;
    void endPage(int pageIndex) override;
    void text(const QRectF& box, const QString& text, FontRole role, Align align, QRgb color,
              TextFit fit = TextFit::Elide) override;
    void fill(const QRectF& rect, QRgb color) override;
    void line(const QPointF& from, const QPointF& to, qreal width, QRgb color) override;
    bool keepsRowAreas() const override { return m_keepRowAreas; }
    void rowArea(const QRectF& area, const QVariant& key, const QString& caption) override;

    // Where the page begun last starts on the device.
    qint64 pageOffset() const { return m_pageOffset; }

private:
    QIODevice& m_device;
    QDataStream m_out;
    qint64 m_pageOffset = 0;
    bool m_keepRowAreas = false;
};

// Plays a recorded page (starting at `offset`) onto another canvas. Texts holding
// pageCountMarker() get the page count text in its place.
void replayPage(QIODevice& device, qint64 offset, PageCanvas& target, const QString& pageCountText);

// Stands for the page count in a recorded text while the count is not known yet.
inline QChar pageCountMarker() {
    return QChar(0x1);
}

} // namespace oc::report
