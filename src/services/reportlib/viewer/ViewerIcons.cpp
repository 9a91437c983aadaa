/*
 * Builds the icons for the report viewer's commands. viewerIcon asks the desktop theme for the
 * name themeName gives and falls back to a DrawnIcon engine. DrawnIcon strokes each command on a
 * 24 by 24 grid. pixmap and scaledPixmap both go through paint, which picks the ink, fits the grid
 * into the rect and hands off to draw. The helpers restore any brush or pen width they change, so
 * later strokes keep the 2-unit outline.
 */
#include "ViewerIcons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

namespace oc {

namespace {

// Every enumerator has a case that returns, so the final empty string is reached only by a value
// no case names.
const char* themeName(ViewerIcon which) {
    switch (which) {
    case ViewerIcon::FirstPage:
        return "go-first";
    case ViewerIcon::PreviousPage:
        return "go-previous";
    case ViewerIcon::NextPage:
        return "go-next";
    case ViewerIcon::LastPage:
        return "go-last";
    case ViewerIcon::ZoomIn:
        return "zoom-in";
    case ViewerIcon::ZoomOut:
        return "zoom-out";
    case ViewerIcon::FitWidth:
        return "zoom-fit-width";
    case ViewerIcon::FitPage:
        return "zoom-fit-best";
    case ViewerIcon::Print:
        return "document-print";
    case ViewerIcon::Export:
        return "document-save-as";
    case ViewerIcon::FindNext:
        return "go-down";
    case ViewerIcon::FindPrevious:
        return "go-up";
    }
    return "";
}

// Draws on a 24 x 24 grid, scaled to the requested size.
class DrawnIcon : public QIconEngine {
public:
    explicit DrawnIcon(ViewerIcon which) : m_which(which) {}
    // The enum value is the engine's whole state, so a clone draws the same picture.
    QIconEngine* clone() const override { return new DrawnIcon(m_which); }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // The pixmap is sized in device pixels but painted in logical units. For example, 16x16 at
        // scale 2 gives a 32x32 pixmap with ratio 2, on which the 16-unit rect fills every pixel.
        QPixmap pm((QSizeF(size) * scale).toSize());
        pm.setDevicePixelRatio(scale);
        // A new QPixmap's contents are undefined, so it is cleared before drawing.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // Only the Disabled mode changes the look. The state is ignored, so On and Off draw alike.
        const QColor ink = mode == QIcon::Disabled ? QColor(0xa8, 0xab, 0xaf) : QColor(0x3c, 0x40, 0x43);
        // save and restore keep the caller's transform, pen and brush untouched.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The grid fills the largest centred square. For example, a 32x24 rect gives side 24, a
        // 4-unit x offset and scale 1. At 48x48 the scale is 2, so the 2-unit pen covers 4 pixels.
        const qreal side = std::min(rect.width(), rect.height());
        p->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        p->scale(side / 24.0, side / 24.0);
        QPen pen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        draw(*p, ink);
        p->restore();
    }

private:
    // Fills an arrowhead 7 wide and 14 tall whose leftmost point is x; when left is true, the tip
    // is at x. The brush goes back to NoBrush so later shapes stay outlines.
    void triangle(QPainter& p, const QColor& ink, bool left, qreal x) {
        QPainterPath path;
        if (left) {
            path.moveTo(x + 7, 5);
            path.lineTo(x, 12);
            path.lineTo(x + 7, 19);
        } else {
            path.moveTo(x, 5);
            path.lineTo(x + 7, 12);
            path.lineTo(x, 19);
        }
        path.closeSubpath();
        p.setBrush(ink);
        p.drawPath(path);
        p.setBrush(Qt::NoBrush);
    }

    // The lens is centred on (9.5, 9.5), where ZoomIn and ZoomOut draw their signs. The handle
    // uses a width-3 pen, which is then reset to 2 for those signs.
    void magnifier(QPainter& p) {
        p.drawEllipse(QRectF(3, 3, 13, 13));
        QPen thick = p.pen();
        thick.setWidthF(3.0);
        p.setPen(thick);
        p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
        thick.setWidthF(2.0);
        p.setPen(thick);
    }

    void page(QPainter& p, const QRectF& r) { p.drawRect(r); }

    void draw(QPainter& p, const QColor& ink) {
        switch (m_which) {
        case ViewerIcon::FirstPage:
            p.drawLine(QPointF(6, 5), QPointF(6, 19));
            // The triangle spans 10 to 17, beside the bar at 6. LastPage mirrors this with 7 to 14
            // and a bar at 18. The 8.5 offset for a lone triangle centres it on 12.
            triangle(p, ink, true, 10);
            break;
        case ViewerIcon::PreviousPage:
            triangle(p, ink, true, 8.5);
            break;
        case ViewerIcon::NextPage:
            triangle(p, ink, false, 8.5);
            break;
        case ViewerIcon::LastPage:
            triangle(p, ink, false, 7);
            p.drawLine(QPointF(18, 5), QPointF(18, 19));
            break;
        case ViewerIcon::ZoomIn:
            magnifier(p);
            p.drawLine(QPointF(6.5, 9.5), QPointF(12.5, 9.5));
            p.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 12.5));
            break;
        case ViewerIcon::ZoomOut:
            magnifier(p);
            p.drawLine(QPointF(6.5, 9.5), QPointF(12.5, 9.5));
            break;
        case ViewerIcon::FitWidth:
            page(p, QRectF(5, 3, 14, 18));
            p.drawLine(QPointF(1.5, 12), QPointF(22.5, 12));
            p.drawLine(QPointF(1.5, 12), QPointF(4, 9.5));
            p.drawLine(QPointF(1.5, 12), QPointF(4, 14.5));
            p.drawLine(QPointF(22.5, 12), QPointF(20, 9.5));
            p.drawLine(QPointF(22.5, 12), QPointF(20, 14.5));
            break;
        case ViewerIcon::FitPage:
            page(p, QRectF(6, 5, 12, 14));
            p.drawPolyline(QList<QPointF>{{2, 6}, {2, 2}, {6, 2}});
            p.drawPolyline(QList<QPointF>{{18, 2}, {22, 2}, {22, 6}});
            p.drawPolyline(QList<QPointF>{{2, 18}, {2, 22}, {6, 22}});
            p.drawPolyline(QList<QPointF>{{18, 22}, {22, 22}, {22, 18}});
            break;
        case ViewerIcon::Print:
            p.drawRect(QRectF(7, 3, 10, 5));              // paper going in
            p.drawRoundedRect(QRectF(3, 8, 18, 9), 2, 2); // body
            // The white fill hides the body's outline where the sheet overlaps it.
            p.fillRect(QRectF(7, 14, 10, 7), Qt::white);
            p.drawRect(QRectF(7, 14, 10, 7)); // printed sheet
            p.drawLine(QPointF(9, 17), QPointF(15, 17));
            break;
        case ViewerIcon::Export:
            p.drawPolyline(QList<QPointF>{{13, 3}, {5, 3}, {5, 21}, {19, 21}, {19, 12}});
            p.drawLine(QPointF(11, 13), QPointF(21, 3));
            p.drawPolyline(QList<QPointF>{{15, 3}, {21, 3}, {21, 9}});
            break;
        case ViewerIcon::FindNext:
            p.drawPolyline(QList<QPointF>{{5, 9}, {12, 16}, {19, 9}});
            break;
        case ViewerIcon::FindPrevious:
            p.drawPolyline(QList<QPointF>{{5, 15}, {12, 8}, {19, 15}});
            break;
        }
    }

    ViewerIcon m_which;
};

} // namespace

QIcon viewerIcon(ViewerIcon which) {
    // The theme's icon wins when it has one. QIcon takes ownership of the fallback engine.
    return QIcon::fromTheme(QString::fromLatin1(themeName(which)), QIcon(new DrawnIcon(which)));
}

} // namespace oc
