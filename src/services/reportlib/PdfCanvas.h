#pragma once

#include "PageCanvas.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

class QIODevice;
class QRawFont;

namespace oc::report {

// Writes report pages straight into a PDF file, page after page, as they are drawn.
//
// A report page is thousands of short texts. A general-purpose PDF painter positions every glyph
// on its own and spends most of a report's time doing so; here a text is one glyph string with
// kerning adjustments, each page's content is compressed and written as soon as the page ends, and
// nothing of a page is kept but its object number. The fonts are embedded at the end as subsets of
// the glyphs used, with a map back to Unicode so the text can be searched and copied.
//
// Coordinates are points from the page's top left corner, as for every PageCanvas.
class PdfCanvas : public PageCanvas {
public:
    PdfCanvas(QIODevice& device, const QSizeF& pageSize, TextPainter& text);
    ~PdfCanvas() override;
    PdfCanvas(const PdfCanvas&) = delete;
    PdfCanvas& operator=(const PdfCanvas&) = delete;

    // The document's title and creating program (its properties); set before finish().
    void setTitle(const QString& title) { m_title = title; }
    void setCreator(const QString& creator) { m_creator = creator; }
    // When the document was made (its properties, and its identifier); the clock at finish() if unset.
    void setCreationDate(const QDateTime& at) { m_created = at; }

    void beginPage(int pageIndex) override;
    void endPage(int pageIndex) override;
    void text(const QRectF& box, const QString& text, FontRole role, Align align, QRgb color,
              TextFit fit = TextFit::Elide) override;
    void fill(const QRectF& rect, QRgb color) override;
    void line(const QPointF& from, const QPointF& to, qreal width, QRgb color) override;

    // Writes the fonts, the page tree and the cross-reference table. False when the device refused
    // to write (its errorString() says why).
    bool finish();

private:
    struct Font;
    Font& fontFor(const QRawFont& raw);
    int newObject();
    void beginObject(int number);
    void write(const QByteArray& bytes);
    void writeStream(int number, const QByteArray& dictionary, const QByteArray& data, int level);
    void writeFont(Font& font);
    void endText();
    void setFillColor(QRgb color);
    void setStrokeColor(QRgb color);

    QIODevice& m_device;
    QSizeF m_pageSize;
    TextPainter& m_text;
    QString m_title;
    QString m_creator;
    QDateTime m_created;
    bool m_failed = false;

    QByteArray m_buffer; // bytes waiting to go to the device
    qint64 m_written = 0;
    QList<qint64> m_offsets; // per object number: where it starts in the file (0: unused)
    QList<int> m_pageObjects;
    std::vector<std::unique_ptr<Font>> m_fonts;
    QHash<const QRawFont*, Font*> m_fontOf;

    // The page being drawn and the graphics state of its content.
    QByteArray m_content;
    bool m_inText = false;
    const Font* m_textFont = nullptr;
    qreal m_textSize = 0;
    QRgb m_fill = 0;
    QRgb m_stroke = 0;
    qreal m_lineWidth = -1;
    bool m_fillSet = false;
    bool m_strokeSet = false;
};

} // namespace oc::report
