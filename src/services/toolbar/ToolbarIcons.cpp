/*
 * Toolbar icons drawn in code rather than loaded from files. toolbarIcon maps a button key to a
 * drawing function and wraps it in DrawnIconEngine. The engine runs the drawing on demand at the
 * size a button asks for. It keeps one cached pixmap per side and mode. Disabled and selected
 * looks are derived by the application style from the drawn picture.
 */
#include "ToolbarIcons.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <functional>

namespace oc {

namespace {

using Drawing = std::function<void(QPainter&)>;

// Every picture is drawn on a 32 x 32 grid, at the size a button asks for, when it first asks: only
// the sizes and states actually shown are ever drawn, and none before the window needs them.
class DrawnIconEngine : public QIconEngine {
public:
    explicit DrawnIconEngine(Drawing draw) : m_draw(std::move(draw)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // The square pixmap is stretched to fill rect, so a non-square rect distorts the picture.
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        // A non-square request is drawn square at the smaller side: 24 x 18 gives an 18 x 18
        // picture.
        const int side = qMin(size.width(), size.height());
        if (side <= 0)
            return {};
        // The side goes above the low 8 bits and the mode into them: side 18, Disabled (1) gives
        // 18 << 8 | 1 = 4609. State is not part of the key, so On and Off share one picture.
        const quint64 key = (quint64(side) << 8) | quint64(mode);
        if (const auto found = m_cache.constFind(key); found != m_cache.cend())
            return *found;
        QPixmap picture(side, side);
        picture.fill(Qt::transparent);
        {
            // The painter is scoped so it ends on the pixmap before the style filter and the cache
            // use the finished picture.
            QPainter p(&picture);
            p.setRenderHint(QPainter::Antialiasing);
            // The drawings use coordinates on a 32 grid: side 18 scales by 0.5625, so the 32 x 32
            // grid covers the picture exactly.
            p.scale(side / 32.0, side / 32.0);
            m_draw(p);
        }
        // Disabled and selected looks come from the style, as for any other icon.
        if (mode != QIcon::Normal && mode != QIcon::Active) {
            if (const QStyle* style = QApplication::style()) {
                QStyleOption option;
                option.palette = QApplication::palette();
                picture = style->generatedIconPixmap(mode, picture, &option);
            }
        }
        m_cache.insert(key, picture);
        return picture;
    }

    // The clone gets the drawing but starts with an empty cache.
    QIconEngine* clone() const override { return new DrawnIconEngine(m_draw); }
    QString key() const override { return QStringLiteral("oc-drawn"); }

private:
    Drawing m_draw;
    QHash<quint64, QPixmap> m_cache;
};

// The QIcon takes ownership of the new engine.
QIcon drawnIcon(const Drawing& draw) {
    return QIcon(new DrawnIconEngine(draw));
}

// A monitor: frame, glass gradient, then a white page with three lines on it, then the neck and
// base. Each later shape paints over the earlier ones.
void drawMonitor(QPainter& p) {
    const QColor frame(0x3c, 0x46, 0x50);
    p.setPen(Qt::NoPen);
    p.setBrush(frame);
    p.drawRoundedRect(QRectF(2, 3, 28, 20), 2.5, 2.5);
    QLinearGradient glass(0, 5, 0, 21);
    glass.setColorAt(0, QColor(0x9c, 0xcf, 0xf5));
    glass.setColorAt(1, QColor(0x2f, 0x74, 0xb5));
    p.setBrush(glass);
    p.drawRect(QRectF(4.5, 5.5, 23, 15));
    // A page of rows on the screen: the report being shown.
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 7.5, 14, 11));
    p.setPen(QPen(QColor(0x6b, 0x7b, 0x8c), 1.2));
    for (const double y : {10.0, 12.5, 15.0})
        p.drawLine(QPointF(11, y), QPointF(21, y));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5a, 0x65, 0x70));
    p.drawRect(QRectF(13.5, 23, 5, 3.5));
    p.setBrush(frame);
    p.drawRoundedRect(QRectF(8, 26.5, 16, 3), 1.5, 1.5);
}

// The paper is drawn before the body, so the body hides its lower part. The output sheet comes
// after and overlaps the front of the body.
void drawPrinter(QPainter& p) {
    const QPen outline(QColor(0x55, 0x5f, 0x69), 1.2);
    p.setPen(outline);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 2.5, 14, 10));
    QLinearGradient body(0, 11, 0, 24);
    body.setColorAt(0, QColor(0x8d, 0x99, 0xa6));
    body.setColorAt(1, QColor(0x4e, 0x59, 0x64));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(2.5, 11, 27, 12.5), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4c, 0xd1, 0x64));
    p.drawEllipse(QPointF(25.5, 15), 1.6, 1.6);
    p.setPen(outline);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7.5, 18.5, 17, 11));
    p.setPen(QPen(QColor(0x6b, 0x7b, 0x8c), 1.2));
    for (const double y : {22.0, 24.5, 27.0})
        p.drawLine(QPointF(10, y), QPointF(22, y));
}

// The handle is drawn first so that the lens and its rim cover its inner end.
void drawMagnifier(QPainter& p) {
    p.setPen(QPen(QColor(0x7a, 0x4e, 0x22), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20.5, 20.5), QPointF(28, 28));
    QRadialGradient lens(QPointF(11, 11), 10);
    lens.setColorAt(0, QColor(0xe8, 0xf4, 0xff));
    lens.setColorAt(1, QColor(0x9c, 0xcf, 0xf5));
    p.setBrush(lens);
    p.setPen(QPen(QColor(0x2d, 0x3e, 0x50), 3));
    p.drawEllipse(QPointF(13, 13), 9, 9);
}

// A red disc with a white cross whose ends are rounded.
void drawClose(QPainter& p) {
    QLinearGradient disc(0, 3, 0, 29);
    disc.setColorAt(0, QColor(0xef, 0x6c, 0x5e));
    disc.setColorAt(1, QColor(0xb3, 0x26, 0x1e));
    p.setPen(QPen(QColor(0x8c, 0x1d, 0x16), 1));
    p.setBrush(disc);
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 11), QPointF(21, 21));
    p.drawLine(QPointF(21, 11), QPointF(11, 21));
}

} // namespace

// Keys must match PravikBar's button names exactly, in upper case.
QIcon toolbarIcon(const QString& key) {
    if (key == QLatin1String("PANTALLA"))
        return drawnIcon(drawMonitor);
    if (key == QLatin1String("IMPRESORA"))
        return drawnIcon(drawPrinter);
    if (key == QLatin1String("CONSULTAR"))
        return drawnIcon(drawMagnifier);
    if (key == QLatin1String("CERRAR"))
        return drawnIcon(drawClose);
    // Any other key gets a null icon, so its button shows only its caption.
    return {};
}

} // namespace oc
