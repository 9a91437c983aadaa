/*
 * Holds two canvases and a player. PainterCanvas passes drawing calls to a QPainter through
 * TextPainter. PageRecorder writes them with QDataStream as one opcode byte followed by its
 * operands, with coordinates and widths as single-precision floats and colors as 32-bit values,
 * and ends each page with an EndOfPage byte. replayPage seeks to an offset taken from pageOffset()
 * and plays ops into any canvas until EndOfPage, a stream error or an unknown opcode.
 */
#include "PageCanvas.h"

#include <QIODevice>
#include <QPainter>
#include <QPen>

namespace oc::report {

namespace {
// These byte values are the recorded format: PageRecorder writes them and replayPage reads them
// back, so both must keep the same numbers.
enum Op : quint8 { EndOfPage = 0, Text = 1, Fill = 2, Line = 3, RowArea = 16 };

void writeRect(QDataStream& out, const QRectF& r) {
    // Four floats, 16 bytes per rectangle, in the same order readRect reads them.
    out << float(r.x()) << float(r.y()) << float(r.width()) << float(r.height());
}

QRectF readRect(QDataStream& in) {
    float x, y, w, h;
    in >> x >> y >> w >> h;
    return QRectF(x, y, w, h);
}
} // namespace

PainterCanvas::PainterCanvas(QPainter& painter, TextPainter& text, std::function<bool()> newPage)
    : m_painter(painter), m_text(text), m_newPage(std::move(newPage)) {}

void PainterCanvas::beginPage(int pageIndex) {
    // The first page is the one the painter already has. The value that newPage returns is not
    // checked.
    if (pageIndex > 0 && m_newPage)
        m_newPage();
}

void PainterCanvas::text(const QRectF& box, const QString& text, FontRole role, Align align, QRgb color,
                         TextFit fit) {
    m_text.draw(m_painter, role, box, text, align, color, fit);
}

void PainterCanvas::fill(const QRectF& rect, QRgb color) {
    m_painter.fillRect(rect, QColor::fromRgba(color));
}

void PainterCanvas::line(const QPointF& from, const QPointF& to, qreal width, QRgb color) {
    const QPen saved = m_painter.pen();
    QPen pen(QColor::fromRgba(color));
    pen.setWidthF(width);
    // A flat cap makes the line end exactly at its two points instead of reaching half its width
    // beyond them.
    pen.setCapStyle(Qt::FlatCap);
    m_painter.setPen(pen);
    m_painter.drawLine(from, to);
    m_painter.setPen(saved);
}

PageRecorder::PageRecorder(QIODevice& device, bool keepRowAreas)
    : m_device(device), m_out(&device), m_keepRowAreas(keepRowAreas) {
    // Single precision makes every float 4 bytes, and replayPage sets the same precision to read
    // them back.
    m_out.setFloatingPointPrecision(QDataStream::SinglePrecision);
}

void PageRecorder::beginPage(int) {
    // The position before the page's first op is recorded, so pageOffset() read after beginPage
    // points at this page.
    m_pageOffset = m_device.pos();
}

void PageRecorder::endPage(int) {
    m_out << quint8(EndOfPage);
}

void PageRecorder::text(const QRectF& box, const QString& text, FontRole role, Align align, QRgb color,
                        TextFit fit) {
    // Empty texts draw nothing, so they are not recorded.
    if (text.isEmpty())
        return;
    m_out << quint8(Text);
    writeRect(m_out, box);
    // The field order and widths here must match the reads in replayPage.
    m_out << quint8(role) << quint8(align) << quint8(fit) << quint32(color) << text;
}

void PageRecorder::fill(const QRectF& rect, QRgb color) {
    m_out << quint8(Fill);
    writeRect(m_out, rect);
    m_out << quint32(color);
}

void PageRecorder::line(const QPointF& from, const QPointF& to, qreal width, QRgb color) {
    m_out << quint8(Line) << float(from.x()) << float(from.y()) << float(to.x()) << float(to.y())
          << float(width) << quint32(color);
}

void PageRecorder::rowArea(const QRectF& area, const QVariant& key, const QString& caption) {
    if (!m_keepRowAreas)
        return;
    m_out << quint8(RowArea);
    writeRect(m_out, area);
    // QVariant streams its type together with the value, so the key plays back with its original
    // type.
    m_out << key << caption;
}

void replayPage(QIODevice& device, qint64 offset, PageCanvas& target, const QString& pageCountText) {
    if (!device.seek(offset))
        return;
    QDataStream in(&device);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    for (;;) {
        // Starting at EndOfPage, together with the status check, ends play when the device runs
        // out.
        quint8 op = EndOfPage;
        in >> op;
        if (in.status() != QDataStream::Ok || op == EndOfPage)
            return;
        switch (op) {
        case Text: {
            const QRectF box = readRect(in);
            quint8 role, align, fit;
            quint32 color;
            QString text;
            in >> role >> align >> fit >> color >> text;
            // With a count text "12", a recorded "de " followed by the marker plays as "de 12".
            if (text.contains(pageCountMarker()))
                text.replace(pageCountMarker(), pageCountText);
            // Out-of-range values are dropped after their operands have been read, so the next
            // opcode is still read in step.
            if (role < FontRoleCount && align <= quint8(Align::Right) && fit <= quint8(TextFit::Condense))
                target.text(box, text, FontRole(role), Align(align), color, TextFit(fit));
            break;
        }
        case Fill: {
            const QRectF rect = readRect(in);
            quint32 color;
            in >> color;
            target.fill(rect, color);
            break;
        }
        case Line: {
            float x1, y1, x2, y2, w;
            quint32 color;
            in >> x1 >> y1 >> x2 >> y2 >> w >> color;
            target.line(QPointF(x1, y1), QPointF(x2, y2), w, color);
            break;
        }
        case RowArea: {
            const QRectF area = readRect(in);
            QVariant key;
            QString caption;
            in >> key >> caption;
            target.rowArea(area, key, caption);
            break;
        }
        default:
            return; // not a recording this code wrote
        }
    }
}

} // namespace oc::report
