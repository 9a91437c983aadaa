#include "TextPainter.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPen>

namespace oc::report {

namespace {

// Beyond this many distinct strings per face the cache starts over: a report's repeating strings
// come back at once, and memory stays bounded on a million distinct order numbers.
constexpr qsizetype CacheLimit = 20000;

QRawFont rawFont(const QString& family, const FontSpec& spec) {
    QFont font(family);
    font.setPixelSize(48);
    font.setBold(spec.bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::ForceOutline | QFont::NoFontMerging));
    QRawFont raw = QRawFont::fromFont(font);
    if (raw.isValid())
        raw.setPixelSize(spec.points);
    return raw;
}

QString primaryFamily() {
    const QStringList families = QFontDatabase::families();
    for (const char* candidate : {"Liberation Sans", "DejaVu Sans"})
        if (families.contains(QLatin1String(candidate)))
            return QLatin1String(candidate);
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

} // namespace

FontSpec fontSpec(FontRole role) {
    switch (role) {
    case FontRole::Body:
        return {8.0, false};
    case FontRole::Bold:
        return {8.0, true};
    case FontRole::Small:
        return {7.0, false};
    case FontRole::SmallBold:
        return {7.0, true};
    case FontRole::ColumnHeader:
        return {7.5, true};
    case FontRole::GroupHeader:
        return {8.5, true};
    case FontRole::Title:
        return {15.0, true};
    case FontRole::Company:
        return {10.5, true};
    }
    return {8.0, false};
}

TextPainter::TextPainter() {
    const QString family = primaryFamily();
    for (int i = 0; i < FontRoleCount; ++i) {
        const FontSpec spec = fontSpec(FontRole(i));
        Face& face = m_faces[size_t(i)];
        face.primary = rawFont(family, spec);
        face.fallback = rawFont(QStringLiteral("DejaVu Sans"), spec);
        if (!face.fallback.isValid())
            face.fallback = face.primary;
        face.ascent = face.primary.ascent();
        face.descent = face.primary.descent();
        const QList<quint32> dots = face.primary.glyphIndexesForString(QStringLiteral("…"));
        face.ellipsis = dots.value(0);
        if (face.ellipsis != 0) {
            face.ellipsisWidth =
                face.primary.advancesForGlyphIndexes(dots, QRawFont::UseDesignMetrics).value(0).x();
        }
    }
}

const TextPainter::Shaped& TextPainter::shape(FontRole role, const QString& text) {
    Face& face = m_faces[size_t(role)];
    auto it = face.cache.constFind(text);
    if (it != face.cache.constEnd())
        return *it;
    if (face.cache.size() >= CacheLimit)
        face.cache.clear();

    Shaped s;
    s.glyphs = face.primary.glyphIndexesForString(text);
    for (qsizetype i = 0; i < s.glyphs.size(); ++i) {
        if (s.glyphs[i] == 0 && !text.at(i).isSpace()) {
            s.glyphs = face.fallback.glyphIndexesForString(text);
            s.fallback = true;
            break;
        }
    }
    const QRawFont& font = s.fallback ? face.fallback : face.primary;
    const QList<QPointF> advances = font.advancesForGlyphIndexes(
        s.glyphs, QRawFont::LayoutFlags(QRawFont::KernedAdvances | QRawFont::UseDesignMetrics));
    s.positions.reserve(s.glyphs.size());
    qreal x = 0;
    for (const QPointF& a : advances) {
        s.positions.append(QPointF(x, 0));
        x += a.x();
    }
    s.width = x;
    return *face.cache.insert(text, std::move(s));
}

qreal TextPainter::width(FontRole role, const QString& text) {
    if (text.isEmpty())
        return 0;
    return shape(role, text).width;
}

void TextPainter::draw(QPainter& painter, FontRole role, const QRectF& box, const QString& text, Align align,
                       QRgb color) {
    if (text.isEmpty() || box.width() <= 0)
        return;
    const Face& face = m_faces[size_t(role)];
    const Shaped& s = shape(role, text);
    const QRawFont& font = s.fallback ? face.fallback : face.primary;

    QList<quint32> glyphs = s.glyphs;
    QList<QPointF> positions = s.positions;
    qreal width = s.width;
    if (width > box.width() + 0.01) {
        // Keep as many glyphs as fit with the ellipsis after them, without a blank before it.
        qsizetype keep = 0;
        while (keep < positions.size() && positions[keep].x() + face.ellipsisWidth <= box.width())
            ++keep;
        keep = qMax<qsizetype>(keep - 1, 0);
        while (keep > 0 && text.size() == s.glyphs.size() && text.at(keep - 1).isSpace())
            --keep;
        const qreal cut = keep < positions.size() ? positions[keep].x() : width;
        glyphs = glyphs.mid(0, keep);
        positions = positions.mid(0, keep);
        if (face.ellipsis != 0 && !s.fallback) {
            glyphs.append(face.ellipsis);
            positions.append(QPointF(cut, 0));
            width = cut + face.ellipsisWidth;
        } else {
            width = cut;
        }
    }

    qreal x = box.left();
    if (align == Align::Right)
        x = box.right() - width;
    else if (align == Align::Center)
        x = box.left() + (box.width() - width) / 2;
    const qreal baseline = box.top() + (box.height() - (face.ascent + face.descent)) / 2 + face.ascent;

    if (m_lastPainter != &painter || m_lastColor != color || painter.pen().color().rgba() != color) {
        painter.setPen(QPen(QColor::fromRgba(color)));
        m_lastPainter = &painter;
        m_lastColor = color;
    }
    m_run.setRawFont(font);
    m_run.setGlyphIndexes(glyphs);
    m_run.setPositions(positions);
    painter.drawGlyphRun(QPointF(x, baseline), m_run);
}

} // namespace oc::report
