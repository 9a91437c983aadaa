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

// Lays out and draws single lines of text on a painter whose unit is the typographic point.
//
// A report repeats the same strings over and over (dates, supplier names, "Sí"/"No"): each distinct
// string is turned into glyphs once and kept, and drawing is then a glyph run, with no text shaping
// per cell. Text is laid out with the fonts' design advances (kerned), so widths are the same on
// every device and at every zoom. One instance per thread.
class TextPainter {
public:
    TextPainter();

    qreal width(FontRole role, const QString& text);
    qreal ascent(FontRole role) const { return m_faces[size_t(role)].ascent; }
    qreal descent(FontRole role) const { return m_faces[size_t(role)].descent; }
    // The family the report text is set in (Liberation Sans, or DejaVu Sans without it).
    QString family() const { return m_faces[0].primary.familyName(); }

    // Draws `text` on one line inside `box`, centred vertically and aligned horizontally; a text
    // wider than the box is cut and ends in "…".
    void draw(QPainter& painter, FontRole role, const QRectF& box, const QString& text, Align align,
              QRgb color);

private:
    struct Shaped {
        QList<quint32> glyphs;
        QList<QPointF> positions; // pen position of each glyph, baseline at y = 0
        qreal width = 0;
        bool fallback = false; // set in the fallback face: the primary one lacks a character
    };
    struct Face {
        QRawFont primary;
        QRawFont fallback;
        qreal ascent = 0;
        qreal descent = 0;
        quint32 ellipsis = 0;
        qreal ellipsisWidth = 0;
        QHash<QString, Shaped> cache;
    };
    const Shaped& shape(FontRole role, const QString& text);

    std::array<Face, FontRoleCount> m_faces;
    QGlyphRun m_run;
    QRgb m_lastColor = 0;
    const QPainter* m_lastPainter = nullptr;
};

// The point size and weight of each role.
struct FontSpec {
    qreal points;
    bool bold;
};
FontSpec fontSpec(FontRole role);

} // namespace oc::report
