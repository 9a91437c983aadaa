#pragma once

#include "ReportDefinition.h"

#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QString>
#include <QtGui/qrgb.h>

#include <array>

class QPainter;

namespace oc::report {

// The type faces of a report page, by what they are used for.
enum class FontRole : quint8 { Body, Bold, Small, SmallBold, ColumnHeader, GroupHeader, Title, Company };
inline constexpr int FontRoleCount = 8;

// What a text wider than its box becomes: cut, ending in "…", or condensed to fit whole. A number
// cut short reads as a different number, so numbers are condensed.
enum class TextFit : quint8 { Elide, Condense };

// Lays out and draws single lines of text on a painter whose unit is the typographic point.
//
// A report repeats the same few characters over and over in strings that are mostly distinct (order
// numbers, amounts, dates): each character's glyph and advance, and each pair's kerning, is looked
// up once and kept, so laying out a cell is a walk over its characters with no text shaping. Text is
// laid out with the fonts' design advances (kerned), so widths are the same on every device and at
// every zoom. One instance per thread.
class TextPainter {
public:
    // One line laid out: `count` glyphs of `font` at pen positions relative to `origin`, the left end
    // of the baseline, in points. When `oneToOne` is set glyph i shows text[i]; when `elided` is set
    // the last glyph is the ellipsis. A condensed line is drawn scaled by `scaleX` and `scaleY` about
    // `origin` (positions and `points` are before the scaling; `width` is after it). Valid until the
    // next call of layout() or draw().
    struct Line {
        const QRawFont* font = nullptr;
        const quint32* glyphs = nullptr;
        const QPointF* positions = nullptr;
        qsizetype count = 0;
        QPointF origin;
        qreal width = 0;
        qreal points = 0; // the font's size
        qreal scaleX = 1;
        qreal scaleY = 1;
        bool oneToOne = false;
        bool elided = false;
    };

    TextPainter();

    qreal width(FontRole role, const QString& text);
    qreal ascent(FontRole role) const { return m_faces[size_t(role)].ascent; }
    qreal descent(FontRole role) const { return m_faces[size_t(role)].descent; }
    // The family the report text is set in (Liberation Sans, or DejaVu Sans without it).
    QString family() const { return m_faces[0].primary.familyName(); }

    // Lays `text` out on one line inside `box`, centred vertically and aligned horizontally; a text
    // wider than the box is cut and ends in "…", or with TextFit::Condense drawn narrower: its glyphs
    // first narrowed down to MinScaleX of their width, then made smaller as well. False when there is
    // nothing to draw.
    bool layout(FontRole role, const QRectF& box, const QString& text, Align align, Line& line,
                TextFit fit = TextFit::Elide);

    // Draws what layout() lays out.
    void draw(QPainter& painter, FontRole role, const QRectF& box, const QString& text, Align align,
              QRgb color, TextFit fit = TextFit::Elide);

    // How far glyphs are narrowed before a condensed text is made smaller: narrower still and the
    // figures begin to run together.
    static constexpr qreal MinScaleX = 0.8;

private:
    struct Glyph {
        quint32 index = 0;
        qreal advance = 0;
        bool known = false;
    };
    struct Face {
        QRawFont primary;
        QRawFont fallback;
        // The primary face at 1000 pixels, for advances and kerning: a font engine rounds them to
        // a 64th of a pixel, which at report sizes would put every glyph a little off its design.
        QRawFont metrics;
        qreal scale = 0; // from `metrics` pixels to points
        qreal points = 0;
        qreal ascent = 0;
        qreal descent = 0;
        quint32 ellipsis = 0;
        qreal ellipsisWidth = 0;
        std::array<Glyph, 0x250> latin; // Basic Latin to Latin Extended-B, looked up on first use
        QHash<char16_t, Glyph> others;
        QHash<quint64, qreal> kerning; // (left glyph << 32 | right glyph) -> change of the left advance
    };
    Glyph glyph(Face& face, char16_t c);
    qreal kerning(Face& face, quint32 left, quint32 right);
    // Fills m_glyphs and m_positions; returns the width, or -1 when the text needs the fallback face.
    qreal shapeFast(Face& face, const QString& text);
    qreal shapeWith(const QRawFont& font, const QString& text);

    std::array<Face, FontRoleCount> m_faces;
    QList<quint32> m_glyphs;
    QList<QPointF> m_positions;
    QGlyphRun m_run;
    QRgb m_lastColor = 0;
    const QPainter* m_lastPainter = nullptr;
};

// The point size and weight of each role.
struct FontStyle {
    qreal points;
    bool bold;
};
FontStyle fontStyle(FontRole role);

} // namespace oc::report
