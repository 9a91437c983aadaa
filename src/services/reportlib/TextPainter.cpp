/*
 * Lays out and draws single lines of report text, with one primary face, one fallback face and one
 * 1000-pixel metrics copy per font role. Each character's glyph and advance and each pair's
 * kerning are cached per face, so layout() walks the text over those caches. When a character is a
 * surrogate or missing from the primary face, the whole text is shaped again with the fallback
 * face. A too-wide line is then condensed or cut with an ellipsis, and aligned in its box. draw()
 * paints what layout() returns as a glyph run.
 */
#include "TextPainter.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPen>

namespace oc::report {

namespace {

QRawFont rawFont(const QString& family, const FontStyle& style) {
    QFont font(family);
    font.setPixelSize(48);
    font.setBold(style.bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    // Without font merging a character the family lacks maps to glyph 0 instead of another font's
    // glyph, which is how shapeFast() detects it.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::ForceOutline | QFont::NoFontMerging));
    QRawFont raw = QRawFont::fromFont(font);
    // The raw font is set to the role's size in pixels because one unit of the report's painter is
    // a point.
    if (raw.isValid())
        raw.setPixelSize(style.points);
    return raw;
}

QString primaryFamily() {
    const QStringList families = QFontDatabase::families();
    for (const char* candidate : {"Liberation Sans", "DejaVu Sans"})
        if (families.contains(QLatin1String(candidate)))
            return QLatin1String(candidate);
    // Liberation Sans first, then DejaVu Sans, else the system's general font.
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

} // namespace

FontStyle fontStyle(FontRole role) {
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
    // A value outside the enum gets the body style.
    return {8.0, false};
}

TextPainter::TextPainter() {
    const QString family = primaryFamily();
    for (int i = 0; i < FontRoleCount; ++i) {
        const FontStyle style = fontStyle(FontRole(i));
        Face& face = m_faces[size_t(i)];
        face.primary = rawFont(family, style);
        face.fallback = rawFont(QStringLiteral("DejaVu Sans"), style);
        // Without DejaVu Sans the fallback is the primary face itself.
        if (!face.fallback.isValid())
            face.fallback = face.primary;
        face.points = style.points;
        face.metrics = face.primary;
        face.metrics.setPixelSize(1000);
        // Advances come from the 1000-pixel face and are scaled to points: for Body (8 pt) an
        // advance of 556 becomes 556 × 0.008 = 4.448 points.
        face.scale = style.points / 1000;
        face.ascent = face.primary.ascent();
        face.descent = face.primary.descent();
        const QList<quint32> dots = face.primary.glyphIndexesForString(QStringLiteral("…"));
        // Glyph 0 means the face has no "…"; its width then stays 0 and layout() cuts without one.
        face.ellipsis = dots.value(0);
        if (face.ellipsis != 0) {
            face.ellipsisWidth =
                face.metrics.advancesForGlyphIndexes(dots, QRawFont::UseDesignMetrics).value(0).x() *
                face.scale;
        }
    }
}

TextPainter::Glyph TextPainter::glyph(Face& face, char16_t c) {
    // Characters below U+0250 use the fixed array and others the hash; either slot is filled once,
    // on first use.
    Glyph& slot = c < face.latin.size() ? face.latin[c] : face.others[c];
    if (!slot.known) {
        const QList<quint32> indexes = face.primary.glyphIndexesForString(QString(QChar(c)));
        slot.index = indexes.value(0);
        slot.advance =
            face.metrics.advancesForGlyphIndexes({slot.index}, QRawFont::UseDesignMetrics).value(0).x() *
            face.scale;
        slot.known = true;
    }
    return slot;
}

qreal TextPainter::kerning(Face& face, quint32 left, quint32 right) {
    const quint64 key = quint64(left) << 32 | right;
    const auto it = face.kerning.constFind(key);
    if (it != face.kerning.constEnd())
        return *it;
    const QList<QPointF> kerned = face.metrics.advancesForGlyphIndexes(
        {left, right}, QRawFont::LayoutFlags(QRawFont::KernedAdvances | QRawFont::UseDesignMetrics));
    const QList<QPointF> plain = face.metrics.advancesForGlyphIndexes({left}, QRawFont::UseDesignMetrics);
    // The pair's kerning is the change in the left glyph's advance: kerned 500 against plain 537
    // gives −37 × 0.008 = −0.296 points for Body.
    const qreal change = (kerned.value(0).x() - plain.value(0).x()) * face.scale;
    face.kerning.insert(key, change);
    return change;
}

qreal TextPainter::shapeFast(Face& face, const QString& text) {
    const qsizetype n = text.size();
    m_glyphs.resize(n);
    m_positions.resize(n);
    qreal x = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // The caches are keyed by one UTF-16 unit, so a surrogate pair needs full shaping with the
        // fallback face.
        if (QChar::isSurrogate(c))
            return -1;
        const Glyph g = glyph(face, c);
        // A character the face lacks sends the whole text to the fallback face.
        if (g.index == 0 && !QChar::isSpace(c))
            return -1;
        // Kerning moves the current glyph, applied before it is placed.
        if (i > 0)
            x += kerning(face, m_glyphs[i - 1], g.index);
        m_glyphs[i] = g.index;
        m_positions[i] = QPointF(x, 0);
        x += g.advance;
    }
    return x;
}

qreal TextPainter::shapeWith(const QRawFont& font, const QString& text) {
    // The glyph count may differ from the character count here, which makes the line not
    // one-to-one.
    m_glyphs = font.glyphIndexesForString(text);
    const QList<QPointF> advances = font.advancesForGlyphIndexes(
        m_glyphs, QRawFont::LayoutFlags(QRawFont::KernedAdvances | QRawFont::UseDesignMetrics));
    m_positions.resize(m_glyphs.size());
    qreal x = 0;
    for (qsizetype i = 0; i < advances.size(); ++i) {
        m_positions[i] = QPointF(x, 0);
        x += advances[i].x();
    }
    return x;
}

qreal TextPainter::width(FontRole role, const QString& text) {
    if (text.isEmpty())
        return 0;
    Face& face = m_faces[size_t(role)];
    const qreal width = shapeFast(face, text);
    return width >= 0 ? width : shapeWith(face.fallback, text);
}

bool TextPainter::layout(FontRole role, const QRectF& box, const QString& text, Align align, Line& line,
                         TextFit fit) {
    // Nothing is laid out for an empty text or a box without width.
    if (text.isEmpty() || box.width() <= 0)
        return false;
    Face& face = m_faces[size_t(role)];
    const QRawFont* font = &face.primary;
    qreal width = shapeFast(face, text);
    const bool fallback = width < 0;
    if (fallback) {
        font = &face.fallback;
        width = shapeWith(face.fallback, text);
    }

    const qsizetype shaped = m_glyphs.size();
    bool elided = false;
    qreal scaleX = 1;
    qreal scaleY = 1;
    // The 0.01 allowance keeps rounding from cutting a text that fits. Width 100 in a box of 70
    // gives scaleX 0.7 and scaleY 0.7 / 0.8 = 0.875; in a box of 90, scaleX 0.9 and scaleY 1.
    if (width > box.width() + 0.01 && fit == TextFit::Condense) {
        // Narrower glyphs first; past MinScaleX smaller ones too, as narrow as that.
        scaleX = box.width() / width;
        scaleY = qMin<qreal>(1, scaleX / MinScaleX);
        width = box.width();
    } else if (width > box.width() + 0.01) {
        // Keep as many glyphs as fit with the ellipsis after them, without a blank before it.
        qsizetype keep = 0;
        // Counts the glyph starts at which the ellipsis would still fit; the ellipsis takes the
        // last of them. Box 20, ellipsis 5, starts 0, 6, 12, 18: three fit, two glyphs stay and
        // the ellipsis sits at 12.
        while (keep < shaped && m_positions[keep].x() + face.ellipsisWidth <= box.width())
            ++keep;
        keep = qMax<qsizetype>(keep - 1, 0);
        // Blanks are trimmed only when glyphs and characters correspond one to one.
        while (keep > 0 && text.size() == shaped && text.at(keep - 1).isSpace())
            --keep;
        const qreal cut = keep < shaped ? m_positions[keep].x() : width;
        m_glyphs.resize(keep);
        m_positions.resize(keep);
        // The ellipsis glyph belongs to the primary face, so a fallback line is cut without it.
        if (face.ellipsis != 0 && !fallback) {
            m_glyphs.append(face.ellipsis);
            m_positions.append(QPointF(cut, 0));
            width = cut + face.ellipsisWidth;
            elided = true;
        } else {
            width = cut;
        }
    }
    // A box too narrow for even the ellipsis leaves no glyph.
    if (m_glyphs.isEmpty())
        return false;

    qreal x = box.left();
    if (align == Align::Right)
        x = box.right() - width;
    else if (align == Align::Center)
        x = box.left() + (box.width() - width) / 2;
    // Ascent plus descent, scaled like the glyphs, is centred vertically in the box.
    const qreal baseline =
        box.top() + (box.height() - (face.ascent + face.descent) * scaleY) / 2 + face.ascent * scaleY;

    line.font = font;
    // The line points into this painter's own lists, which the next layout overwrites.
    line.glyphs = m_glyphs.constData();
    line.positions = m_positions.constData();
    line.count = m_glyphs.size();
    line.origin = QPointF(x, baseline);
    line.width = width;
    line.points = face.points;
    line.scaleX = scaleX;
    line.scaleY = scaleY;
    line.oneToOne = text.size() == shaped;
    line.elided = elided;
    return true;
}

void TextPainter::draw(QPainter& painter, FontRole role, const QRectF& box, const QString& text, Align align,
                       QRgb color, TextFit fit) {
    Line line;
    if (!layout(role, box, text, align, line, fit))
        return;
    // The pen is replaced only when the painter, the colour or the painter's current pen has
    // changed.
    if (m_lastPainter != &painter || m_lastColor != color || painter.pen().color().rgba() != color) {
        painter.setPen(QPen(QColor::fromRgba(color)));
        m_lastPainter = &painter;
        m_lastColor = color;
    }
    m_run.setRawFont(*line.font);
    m_run.setRawData(line.glyphs, line.positions, int(line.count));
    if (line.scaleX == 1 && line.scaleY == 1) {
        painter.drawGlyphRun(line.origin, m_run);
        return;
    }
    // The transform is restored so the scaling reaches only this run.
    const QTransform saved = painter.transform();
    painter.translate(line.origin);
    painter.scale(line.scaleX, line.scaleY);
    painter.drawGlyphRun(QPointF(0, 0), m_run);
    painter.setTransform(saved);
}

} // namespace oc::report
