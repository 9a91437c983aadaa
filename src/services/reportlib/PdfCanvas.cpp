/*
 * Turns drawing calls into a PDF 1.4 file written front to back. Between beginPage and endPage,
 * drawing appends PDF operators to m_content, which endPage deflates and writes with its page
 * object. Objects get numbers from newObject, and beginObject records each one's byte offset in
 * m_offsets for the cross-reference table. Text registers its glyphs and their characters with a
 * Font found through fontFor, and finish writes each font as a Type0 font with a subset TrueType
 * program, then the resources, page tree, catalog, info and cross-reference table. Output passes
 * through a buffer of about a megabyte, and a failed device write is remembered until finish
 * reports it.
 */
#include "PdfCanvas.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFont>
#include <QIODevice>
#include <QRawFont>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>

#include <zlib.h>

namespace oc::report {

namespace {

// The objects every document has, at fixed numbers.
constexpr int CatalogObject = 1;
constexpr int PagesObject = 2;
constexpr int ResourcesObject = 3;
constexpr int InfoObject = 4;

// Pages are written out once this much is waiting.
constexpr qsizetype FlushSize = 1 << 20;

// Writes the decimal digits of `value` ending just before `end`; returns where they start.
char* digitsBefore(char* end, quint64 value) {
    do {
        *--end = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}

void appendInt(QByteArray& out, qint64 value) {
    char buffer[24];
    char* end = buffer + sizeof buffer;
    // Negating value + 1 before adding 1 keeps the minimum qint64 from overflowing; for example,
    // -5 gives the digits "5", and then '-' is put before them.
    char* start = digitsBefore(end, value < 0 ? quint64(-(value + 1)) + 1 : quint64(value));
    if (value < 0)
        *--start = '-';
    out.append(start, end - start);
}

// Two decimals: a hundredth of a point is far below what any printer or screen shows.
void appendNumber(QByteArray& out, double value) {
    // Rounds to hundredths and drops trailing zeros: 12.345 gives n = 1235, written as "12.35";
    // 3.1 gives 310, whose fraction 10 writes only "3.1"; 7.0 writes "7".
    qint64 n = std::llround(value * 100);
    char buffer[32];
    char* end = buffer + sizeof buffer;
    char* start = end;
    const bool negative = n < 0;
    if (negative)
        n = -n;
    const int fraction = int(n % 100);
    if (fraction != 0) {
        if (fraction % 10 != 0)
            *--start = char('0' + fraction % 10);
        *--start = char('0' + fraction / 10);
        *--start = '.';
    }
    // The integer part is always written, so 0.5 becomes "0.5" and never ".5".
    start = digitsBefore(start, quint64(n / 100));
    if (negative)
        *--start = '-';
    out.append(start, end - start);
}

void appendColor(QByteArray& out, QRgb color, const char* op) {
    for (int component : {qRed(color), qGreen(color), qBlue(color)}) {
        // Three decimals tell all 256 levels apart.
        const int thousandths = int(std::lround(component * 1000.0 / 255.0));
        // For example, component 128 gives round(501.96) = 502, written "0.502"; only 255 reaches
        // 1000 and is written as plain "1".
        if (thousandths == 1000) {
            out += '1';
        } else {
            out += "0.";
            out += char('0' + thousandths / 100);
            out += char('0' + thousandths / 10 % 10);
            out += char('0' + thousandths % 10);
        }
        out += ' ';
    }
    out += op;
    out += '\n';
}

void appendHex4(QByteArray& out, quint32 value) {
    static const char hex[] = "0123456789ABCDEF";
    out += hex[(value >> 12) & 0xF];
    out += hex[(value >> 8) & 0xF];
    out += hex[(value >> 4) & 0xF];
    out += hex[value & 0xF];
}

// A text as a PDF text string: UTF-16 with its byte order mark, in hexadecimal.
QByteArray textString(const QString& text) {
    // Each UTF-16 code unit becomes four hex digits, so a character outside the BMP stays as its
    // two surrogate units.
    QByteArray out = "<FEFF";
    for (QChar c : text)
        appendHex4(out, c.unicode());
    out += '>';
    return out;
}

QByteArray deflated(const QByteArray& data, int level) {
    // compressBound gives room for the worst case; the array is cut to the real size afterwards. A
    // failure returns a null array, which writeStream takes as "write uncompressed".
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), level) != Z_OK)
        return QByteArray();
    out.resize(qsizetype(size));
    return out;
}

// --- TrueType tables ------------------------------------------------------------------------------

quint16 u16(const QByteArray& table, qsizetype at) {
    // A read past the end of the table, including a missing table, gives 0 instead of failing, so
    // later size checks work on zeros.
    return at + 2 <= table.size() ? qFromBigEndian<quint16>(table.constData() + at) : 0;
}

qint16 i16(const QByteArray& table, qsizetype at) {
    return qint16(u16(table, at));
}

quint32 u32(const QByteArray& table, qsizetype at) {
    return at + 4 <= table.size() ? qFromBigEndian<quint32>(table.constData() + at) : 0;
}

void putU16(QByteArray& out, quint16 v) {
    out += char(v >> 8);
    out += char(v & 0xFF);
}

void putU32(QByteArray& out, quint32 v) {
    putU16(out, quint16(v >> 16));
    putU16(out, quint16(v & 0xFFFF));
}

// Sums big-endian 32-bit words with wraparound; the last word is zero-padded, so a 6-byte table
// adds its last 2 bytes as the high half of a word.
quint32 checksum(const QByteArray& data) {
    quint32 sum = 0;
    for (qsizetype i = 0; i < data.size(); i += 4) {
        quint32 word = 0;
        for (qsizetype k = 0; k < 4; ++k)
            word = word << 8 | (i + k < data.size() ? quint8(data[i + k]) : 0);
        sum += word;
    }
    return sum;
}

// The glyph offsets of the 'loca' table, numGlyphs + 1 of them.
std::vector<quint32> glyphOffsets(const QByteArray& loca, int numGlyphs, bool longOffsets) {
    std::vector<quint32> offsets(size_t(numGlyphs) + 1, 0);
    for (int g = 0; g <= numGlyphs; ++g)
        offsets[size_t(g)] = longOffsets ? u32(loca, g * 4) : quint32(u16(loca, g * 2)) * 2;
    return offsets;
}

// The glyphs a composite glyph is made of.
void addComponents(const QByteArray& glyph, std::vector<int>& out) {
    // A negative contour count (the first i16) marks a composite glyph; its 10-byte header is
    // skipped before the component records.
    if (glyph.size() < 10 || i16(glyph, 0) >= 0)
        return;
    constexpr quint16 ArgsAreWords = 0x0001, HaveScale = 0x0008, MoreComponents = 0x0020,
                      HaveXYScale = 0x0040, HaveTwoByTwo = 0x0080;
    qsizetype at = 10;
    for (;;) {
        if (at + 4 > glyph.size())
            return;
        const quint16 flags = u16(glyph, at);
        out.push_back(u16(glyph, at + 2));
        // Each record holds flags and a glyph index (4 bytes), then two arguments of one byte or
        // two bytes each, then zero, one, two or four scale values of 2 bytes, as the flags say.
        at += 4 + ((flags & ArgsAreWords) ? 4 : 2);
        if (flags & HaveScale)
            at += 2;
        else if (flags & HaveXYScale)
            at += 4;
        else if (flags & HaveTwoByTwo)
            at += 8;
        if (!(flags & MoreComponents))
            return;
    }
}

// The font program with only the glyphs in `used` (and the glyphs they are built of): the others
// keep their numbers but lose their outlines, so glyph numbers in the pages stay valid. Empty when
// the font is not a TrueType font that can be cut this way.
QByteArray subsetFont(const QRawFont& raw, std::vector<bool> used) {
    const QByteArray head = raw.fontTable("head");
    const QByteArray maxp = raw.fontTable("maxp");
    const QByteArray loca = raw.fontTable("loca");
    const QByteArray glyf = raw.fontTable("glyf");
    // head must reach byte 54, because indexToLocFormat is read and written at offset 50.
    if (head.size() < 54 || maxp.size() < 6 || loca.isEmpty() || glyf.isEmpty())
        return QByteArray();
    const int numGlyphs = u16(maxp, 4);
    const bool longOffsets = i16(head, 50) != 0;
    // Rejects a loca too short for numGlyphs + 1 offsets, so glyphOffsets never reads past it.
    if (loca.size() < (numGlyphs + 1) * (longOffsets ? 4 : 2))
        return QByteArray();
    const std::vector<quint32> offsets = glyphOffsets(loca, numGlyphs, longOffsets);
    // used may be shorter or longer than the font's glyph count; it is fitted to numGlyphs here.
    used.resize(size_t(numGlyphs), false);
    if (numGlyphs > 0)
        used[0] = true; // .notdef

    // An empty glyph (end equal to begin) or an offset past glyf gives no data, which is then kept
    // as an empty outline.
    auto glyphData = [&](int g) {
        const quint32 begin = offsets[size_t(g)], end = offsets[size_t(g) + 1];
        if (end <= begin || end > quint32(glyf.size()))
            return QByteArray();
        return glyf.mid(begin, end - begin);
    };
    // A work list closes used over composite components: each newly used component is pushed, so
    // components of components are added too, and a glyph is pushed only once.
    std::vector<int> pending;
    for (int g = 0; g < numGlyphs; ++g)
        if (used[size_t(g)])
            pending.push_back(g);
    while (!pending.empty()) {
        const int g = pending.back();
        pending.pop_back();
        std::vector<int> parts;
        addComponents(glyphData(g), parts);
        for (int part : parts)
            if (part < numGlyphs && !used[size_t(part)]) {
                used[size_t(part)] = true;
                pending.push_back(part);
            }
    }

    QByteArray newGlyf;
    QByteArray newLoca;
    // Every glyph keeps its own loca entry, and unused glyphs get an empty range; each kept
    // outline is padded to 4 bytes.
    for (int g = 0; g < numGlyphs; ++g) {
        putU32(newLoca, quint32(newGlyf.size()));
        if (used[size_t(g)]) {
            newGlyf += glyphData(g);
            while (newGlyf.size() % 4 != 0)
                newGlyf += '\0';
        }
    }
    putU32(newLoca, quint32(newGlyf.size()));

    QByteArray newHead = head;
    // checkSumAdjustment must be zero while the font checksum is taken below, and head is set to
    // long loca offsets because newLoca is written with putU32.
    qToBigEndian<quint32>(0, newHead.data() + 8); // checkSumAdjustment, set below
    qToBigEndian<qint16>(1, newHead.data() + 50); // long offsets in 'loca'

    // What a PDF reader needs of a TrueType program, in tag order.
    struct Table {
        const char* tag;
        QByteArray data;
    };
    std::vector<Table> tables;
    // Tags in ascending byte order, as the table directory needs; a table the font lacks is left
    // out.
    for (const char* tag : {"cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "prep"}) {
        QByteArray data;
        if (qstrcmp(tag, "glyf") == 0)
            data = newGlyf;
        else if (qstrcmp(tag, "loca") == 0)
            data = newLoca;
        else if (qstrcmp(tag, "head") == 0)
            data = newHead;
        else
            data = raw.fontTable(tag);
        if (!data.isEmpty())
            tables.push_back({tag, data});
    }

    // Directory search fields: with 9 tables, power = 8 and log2 = 3, so searchRange is 128 and
    // rangeShift is 144 - 128 = 16.
    const quint16 count = quint16(tables.size());
    quint16 power = 1, log2 = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }
    QByteArray font;
    putU32(font, 0x00010000);
    putU16(font, count);
    putU16(font, quint16(power * 16));
    putU16(font, log2);
    putU16(font, quint16(count * 16 - power * 16));
    // Table data starts after the 12-byte header and 16 bytes of directory per table, and each
    // table's offset is rounded up to 4, matching the padding added below.
    quint32 offset = 12 + 16 * quint32(count);
    qsizetype headAt = -1;
    for (const Table& t : tables) {
        font += QByteArray(t.tag, 4);
        putU32(font, checksum(t.data));
        putU32(font, offset);
        putU32(font, quint32(t.data.size()));
        if (qstrcmp(t.tag, "head") == 0)
            headAt = offset;
        offset += (quint32(t.data.size()) + 3) & ~3u;
    }
    for (const Table& t : tables) {
        font += t.data;
        while (font.size() % 4 != 0)
            font += '\0';
    }
    // The head table of the assembled font gets its checkSumAdjustment from the checksum of the
    // whole font, taken while that field is still zero.
    if (headAt >= 0)
        qToBigEndian<quint32>(0xB1B0AFBA - checksum(font), font.data() + headAt + 8);
    return font;
}

} // namespace

// A typeface of the document: the glyphs used so far and what they show.
struct PdfCanvas::Font {
    QRawFont raw;
    int object = 0;
    QByteArray resource; // "F1", ...
    int numGlyphs = 0;
    std::vector<bool> used;
    std::vector<float> widths;      // advance per glyph in thousandths of the em
    std::vector<char16_t> unicodes; // the character each glyph shows (0: not known)

    explicit Font(const QRawFont& font) : raw(font) {
        // With no readable maxp, numGlyphs becomes 0x10000, so any 16-bit glyph number fits the
        // arrays.
        numGlyphs = u16(raw.fontTable("maxp"), 4);
        if (numGlyphs == 0)
            numGlyphs = 0x10000;
        used.assign(size_t(numGlyphs), false);
        unicodes.assign(size_t(numGlyphs), 0);
        // The design advances of the 'hmtx' table: exact, whatever size the font is used at.
        const QByteArray head = raw.fontTable("head");
        const QByteArray hhea = raw.fontTable("hhea");
        const QByteArray hmtx = raw.fontTable("hmtx");
        const int unitsPerEm = u16(head, 18);
        const int metrics = u16(hhea, 34);
        widths.assign(size_t(numGlyphs), -1.0f);
        if (unitsPerEm > 0 && metrics > 0 && hmtx.size() >= metrics * 4) {
            for (int g = 0; g < numGlyphs; ++g)
                widths[size_t(g)] = float(u16(hmtx, std::min(g, metrics - 1) * 4) * 1000.0 / unitsPerEm);
        }
    }

    // A glyph number outside the arrays has width 0.
    float width(quint32 glyph) {
        if (glyph >= widths.size())
            return 0;
        float& w = widths[glyph];
        // -1 means hmtx gave nothing. The advance is then asked of the raw font at its pixel size,
        // scaled to thousandths of the em, and cached.
        if (w < 0) {
            const QList<QPointF> advances = raw.advancesForGlyphIndexes({glyph}, QRawFont::UseDesignMetrics);
            w = float(advances.value(0).x() * 1000.0 / raw.pixelSize());
        }
        return w;
    }
};

PdfCanvas::PdfCanvas(QIODevice& device, const QSizeF& pageSize, TextPainter& text)
    : m_device(device), m_pageSize(pageSize), m_text(text) {
    // Object 0 is the head of the free list and is never used; the four fixed objects are then
    // numbered 1 to 4 in order.
    m_offsets << 0;
    for (int fixed : {CatalogObject, PagesObject, ResourcesObject, InfoObject})
        if (newObject() != fixed)
            break;
    // The binary comment tells transfer programs the file is not plain text.
    write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // Reserved room so a page's content does not grow in many small steps.
    m_content.reserve(64 * 1024);
}

PdfCanvas::~PdfCanvas() = default;

int PdfCanvas::newObject() {
    m_offsets << 0;
    return int(m_offsets.size() - 1);
}

void PdfCanvas::beginObject(int number) {
    // The object's file offset is the bytes already sent plus those still in the buffer.
    m_offsets[number] = m_written + m_buffer.size();
    QByteArray start;
    appendInt(start, number);
    start += " 0 obj\n";
    write(start);
}

void PdfCanvas::write(const QByteArray& bytes) {
    m_buffer += bytes;
    // Bytes collect until the buffer reaches FlushSize. After a failed write, m_written still
    // advances, so later offsets stay consistent while nothing more reaches the device.
    if (m_buffer.size() < FlushSize)
        return;
    if (!m_failed && m_device.write(m_buffer) != m_buffer.size())
        m_failed = true;
    m_written += m_buffer.size();
    m_buffer.clear();
}

void PdfCanvas::writeStream(int number, const QByteArray& dictionary, const QByteArray& data, int level) {
    beginObject(number);
    const QByteArray packed = deflated(data, level);
    QByteArray head = "<< " + dictionary;
    // /Length is the byte count actually written: the compressed size, or the raw size when
    // deflating failed.
    if (!packed.isNull())
        head += " /Filter /FlateDecode";
    head += " /Length ";
    appendInt(head, packed.isNull() ? data.size() : packed.size());
    head += " >>\nstream\n";
    write(head);
    write(packed.isNull() ? data : packed);
    write("\nendstream\nendobj\n");
}

PdfCanvas::Font& PdfCanvas::fontFor(const QRawFont& raw) {
    // Cached by the QRawFont's address, so a later call with the same object skips the typeface
    // comparison.
    if (Font* known = m_fontOf.value(&raw))
        return *known;
    // Every size of one typeface is one font of the document.
    for (const auto& f : m_fonts) {
        if (f->raw.familyName() == raw.familyName() && f->raw.styleName() == raw.styleName() &&
            f->raw.weight() == raw.weight() && f->raw.style() == raw.style()) {
            m_fontOf.insert(&raw, f.get());
            return *f;
        }
    }
    auto font = std::make_unique<Font>(raw);
    font->object = newObject();
    // Resource names follow creation order, F1, F2 and so on, and finish lists them in the shared
    // resources object.
    font->resource = "F" + QByteArray::number(qsizetype(m_fonts.size()) + 1);
    m_fonts.push_back(std::move(font));
    m_fontOf.insert(&raw, m_fonts.back().get());
    return *m_fonts.back();
}

void PdfCanvas::beginPage(int) {
    // Each content stream starts from the default graphics state, so all remembered state is
    // cleared; m_lineWidth -1 makes the first line set its width.
    m_content.clear();
    m_inText = false;
    m_textFont = nullptr;
    m_textSize = 0;
    m_fillSet = false;
    m_strokeSet = false;
    m_lineWidth = -1;
}

void PdfCanvas::endPage(int) {
    endText();
    // The content stream is written before the page object that points to it, and a page keeps
    // nothing but its object number in m_pageObjects.
    const int content = newObject();
    // Level 1 for pages: most of the size saving for a small part of the time of the default level.
    writeStream(content, QByteArray(), m_content, 1);
    const int page = newObject();
    beginObject(page);
    // Every page shares the page tree (object 2) and the resources (object 3), which finish writes
    // last; the media box is the fixed page size in points.
    QByteArray dictionary = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
    appendNumber(dictionary, m_pageSize.width());
    dictionary += ' ';
    appendNumber(dictionary, m_pageSize.height());
    dictionary += "] /Resources 3 0 R /Contents ";
    appendInt(dictionary, content);
    dictionary += " 0 R >>\nendobj\n";
    write(dictionary);
    m_pageObjects << page;
}

void PdfCanvas::endText() {
    if (!m_inText)
        return;
    m_content += "ET\n";
    m_inText = false;
}

void PdfCanvas::setFillColor(QRgb color) {
    // Only RGB is compared: callers skip fully transparent colours, and other alpha values are not
    // written.
    if (m_fillSet && (m_fill & 0xFFFFFF) == (color & 0xFFFFFF))
        return;
    appendColor(m_content, color, "rg");
    m_fill = color;
    m_fillSet = true;
}

void PdfCanvas::setStrokeColor(QRgb color) {
    if (m_strokeSet && (m_stroke & 0xFFFFFF) == (color & 0xFFFFFF))
        return;
    appendColor(m_content, color, "RG");
    m_stroke = color;
    m_strokeSet = true;
}

void PdfCanvas::text(const QRectF& box, const QString& text, FontRole role, Align align, QRgb color,
                     TextFit fit) {
    // Nothing is drawn when the colour is fully transparent or the TextPainter cannot lay the text
    // out in the box.
    if (qAlpha(color) == 0)
        return;
    TextPainter::Line line;
    if (!m_text.layout(role, box, text, align, line, fit))
        return;
    Font& font = fontFor(*line.font);

    if (!m_inText) {
        m_content += "BT\n";
        m_inText = true;
        // Clearing m_textFont makes each BT ... ET block set its font again before its first text.
        m_textFont = nullptr;
    }
    setFillColor(color);
    // Tf is written only when the font or size changes within the text block.
    if (m_textFont != &font || m_textSize != line.points) {
        m_content += '/';
        m_content += font.resource;
        m_content += ' ';
        appendNumber(m_content, line.points);
        m_content += " Tf\n";
        m_textFont = &font;
        m_textSize = line.points;
    }
    if (line.scaleX == 1 && line.scaleY == 1) {
        m_content += "1 0 0 1 ";
    } else {
        // A condensed line is scaled by the text matrix, so the glyph widths and adjustments below
        // stay those of the face. Four decimals: two would miss the box by a point on a long line.
        m_content +=
            QByteArray::number(line.scaleX, 'f', 4) + " 0 0 " + QByteArray::number(line.scaleY, 'f', 4) + ' ';
    }
    // The text matrix puts the start at the first glyph's layout position, scaled like the rest of
    // the line, and y is flipped because PDF counts up from the page's bottom.
    appendNumber(m_content, line.origin.x() + line.positions[0].x() * line.scaleX);
    m_content += ' ';
    appendNumber(m_content, m_pageSize.height() - line.origin.y());
    m_content += " Tm\n";

    // Glyphs advance by their widths; kerning and the cut before an ellipsis are adjustments between
    // them, in thousandths of the em, positive to the left. The layout's positions carry rounding of
    // their own: the pen may stray from them by a fiftieth of a point before it is set right.
    // Written straight into room made for the longest form: four hex digits and an adjustment.
    static const char hex[] = "0123456789ABCDEF";
    const qsizetype start = m_content.size();
    // Room for the worst case of each glyph: four hex digits plus '>', a sign, the digits of an
    // adjustment and '<'. The array is cut back to what was written after the loop.
    m_content.resize(start + line.count * 20 + 16);
    char* out = m_content.data() + start;
    *out++ = '[';
    *out++ = '<';
    // Glyph i is known to show character i only when the layout maps one to one, and then the
    // final glyph of an elided line is the ellipsis, not text.
    const qsizetype mapped = line.oneToOne ? line.count - (line.elided ? 1 : 0) : 0;
    const qreal unit = line.points / 1000;
    qreal pen = line.positions[0].x();
    for (qsizetype i = 0; i < line.count; ++i) {
        const quint32 glyph = line.glyphs[i];
        if (glyph < font.used.size()) {
            font.used[glyph] = true;
            // The first character seen for a glyph is kept, and later ones are ignored.
            if (font.unicodes[glyph] == 0) {
                if (i < mapped)
                    font.unicodes[glyph] = text[i].unicode();
                else if (line.elided && i == line.count - 1)
                    font.unicodes[glyph] = u'…';
            }
        }
        // For example, with pen at 100, layout at 99.5 and size 10 pt (unit 0.01), shift is 0.5
        // and the adjustment is 50, which moves the next glyph 0.5 pt left and puts the pen back
        // at 99.5.
        const qreal shift = pen - line.positions[i].x();
        if (std::abs(shift) >= 0.02) {
            const long adjustment = std::lround(shift / unit);
            *out++ = '>';
            char digits[24];
            char* end = digits + sizeof digits;
            char* first = digitsBefore(end, quint64(std::labs(adjustment)));
            if (adjustment < 0)
                *out++ = '-';
            out = std::copy(first, end, out);
            *out++ = '<';
            pen -= adjustment * unit;
        }
        *out++ = hex[(glyph >> 12) & 0xF];
        *out++ = hex[(glyph >> 8) & 0xF];
        *out++ = hex[(glyph >> 4) & 0xF];
        *out++ = hex[glyph & 0xF];
        // The pen advances by the face's own width, since that is how the reader will place the
        // glyph.
        pen += font.width(glyph) * unit;
    }
    m_content.resize(out - m_content.constData());
    m_content += ">] TJ\n";
}

void PdfCanvas::fill(const QRectF& rect, QRgb color) {
    // Rectangles are given by their bottom-left corner in PDF space, so the bottom edge is
    // flipped.
    if (qAlpha(color) == 0 || rect.isEmpty())
        return;
    endText();
    setFillColor(color);
    appendNumber(m_content, rect.left());
    m_content += ' ';
    appendNumber(m_content, m_pageSize.height() - rect.bottom());
    m_content += ' ';
    appendNumber(m_content, rect.width());
    m_content += ' ';
    appendNumber(m_content, rect.height());
    m_content += " re f\n";
}

void PdfCanvas::line(const QPointF& from, const QPointF& to, qreal width, QRgb color) {
    if (qAlpha(color) == 0)
        return;
    endText();
    setStrokeColor(color);
    // m_lineWidth starts each page at -1, so the first line always writes its width.
    if (width != m_lineWidth) {
        appendNumber(m_content, width);
        m_content += " w\n";
        m_lineWidth = width;
    }
    appendNumber(m_content, from.x());
    m_content += ' ';
    appendNumber(m_content, m_pageSize.height() - from.y());
    m_content += " m ";
    appendNumber(m_content, to.x());
    m_content += ' ';
    appendNumber(m_content, m_pageSize.height() - to.y());
    m_content += " l S\n";
}

void PdfCanvas::writeFont(Font& font) {
    // Four new objects per font: the CID font, its descriptor, the font program and the ToUnicode
    // map. The Type0 font keeps the number fontFor gave it.
    const int descendant = newObject();
    const int descriptor = newObject();
    const int program = newObject();
    const int toUnicode = newObject();

    // A subset is named with a tag of six capitals made from the glyphs it holds.
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(font.resource);
    for (size_t g = 0; g < font.used.size(); ++g)
        if (font.used[g])
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(&g), sizeof g));
    const QByteArray digest = hash.result();
    QByteArray name;
    // Each of the six letters is one byte of the digest, reduced modulo 26; a different set of
    // glyphs usually gives a different tag.
    for (int i = 0; i < 6; ++i)
        name += char('A' + quint8(digest[i]) % 26);
    name += '+';
    // Only ASCII letters, digits and hyphens from "family-style" go into the name.
    for (QChar c : font.raw.familyName() + u'-' + font.raw.styleName())
        if (c.isLetterOrNumber() && c.unicode() < 128)
            name += char(c.unicode());
        else if (c == u'-')
            name += '-';

    QByteArray dictionary =
        "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts [";
    appendInt(dictionary, descendant);
    dictionary += " 0 R] /ToUnicode ";
    appendInt(dictionary, toUnicode);
    dictionary += " 0 R >>\nendobj\n";
    beginObject(font.object);
    write(dictionary);

    // Widths of the glyphs used, in runs of consecutive glyph numbers.
    QByteArray widths = "[";
    for (size_t g = 0; g < font.used.size();) {
        if (!font.used[g]) {
            ++g;
            continue;
        }
        // Each run of consecutive used glyphs is written as "first [w1 w2 ...]"; for example,
        // glyphs 3, 4 and 7 give "3 [w3 w4] 7 [w7]".
        appendInt(widths, qint64(g));
        widths += " [";
        bool first = true;
        for (; g < font.used.size() && font.used[g]; ++g) {
            if (!first)
                widths += ' ';
            appendNumber(widths, font.width(quint32(g)));
            first = false;
        }
        widths += "] ";
    }
    widths += ']';
    dictionary =
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor ";
    appendInt(dictionary, descriptor);
    dictionary += " 0 R /CIDToGIDMap /Identity /W " + widths + " >>\nendobj\n";
    beginObject(descendant);
    write(dictionary);

    const QByteArray head = font.raw.fontTable("head");
    const QByteArray hhea = font.raw.fontTable("hhea");
    const QByteArray os2 = font.raw.fontTable("OS/2");
    // Font units are scaled to thousandths of the em, with 1000 units per em assumed when head
    // gives none.
    const double unitsPerEm = u16(head, 18) > 0 ? u16(head, 18) : 1000;
    auto scaled = [&](double v) { return v * 1000.0 / unitsPerEm; };
    const double ascent = scaled(i16(hhea, 4));
    // The cap height is taken from OS/2 only when its version is 2 or more and the table reaches
    // byte 90, and otherwise is estimated as 0.7 of the ascent.
    const double capHeight = u16(os2, 0) >= 2 && os2.size() >= 90 ? scaled(i16(os2, 88)) : ascent * 0.7;
    const QByteArray subset = subsetFont(font.raw, font.used);
    dictionary = "<< /Type /FontDescriptor /FontName /" + name + " /Flags 32 /FontBBox [";
    // head offsets 36 to 42 hold xMin, yMin, xMax and yMax.
    for (qsizetype at : {36, 38, 40, 42}) {
        appendNumber(dictionary, scaled(i16(head, at)));
        dictionary += at < 42 ? " " : "";
    }
    dictionary += "] /ItalicAngle 0 /Ascent ";
    appendNumber(dictionary, ascent);
    dictionary += " /Descent ";
    appendNumber(dictionary, scaled(i16(hhea, 6)));
    dictionary += " /CapHeight ";
    appendNumber(dictionary, capHeight);
    dictionary += font.raw.weight() >= QFont::Bold ? " /StemV 120" : " /StemV 80";
    // The descriptor points to the program only when subsetFont produced one.
    if (!subset.isEmpty()) {
        dictionary += " /FontFile2 ";
        appendInt(dictionary, program);
        dictionary += " 0 R";
    }
    dictionary += " >>\nendobj\n";
    beginObject(descriptor);
    write(dictionary);
    QByteArray length = "/Length1 ";
    appendInt(length, subset.size());
    // /Length1 is the size of the font program before compression.
    writeStream(program, length, subset, Z_BEST_COMPRESSION);

    // What each glyph shows, for searching and copying.
    QList<std::pair<quint32, char16_t>> mapped;
    for (size_t g = 0; g < font.unicodes.size(); ++g)
        if (font.used[g] && font.unicodes[g] != 0)
            mapped.append({quint32(g), font.unicodes[g]});
    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // Entries go in blocks of at most 100 per beginbfchar; for example, 250 mappings make blocks
    // of 100, 100 and 50.
    for (qsizetype from = 0; from < mapped.size(); from += 100) {
        const qsizetype n = std::min<qsizetype>(100, mapped.size() - from);
        appendInt(cmap, n);
        cmap += " beginbfchar\n";
        for (qsizetype i = from; i < from + n; ++i) {
            cmap += '<';
            appendHex4(cmap, mapped[i].first);
            cmap += "> <";
            appendHex4(cmap, mapped[i].second);
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    writeStream(toUnicode, QByteArray(), cmap, Z_BEST_COMPRESSION);
}

bool PdfCanvas::finish() {
    // Fonts are written only now, when every page has marked the glyphs it used.
    for (const auto& font : m_fonts)
        writeFont(*font);

    // The one resources object shared by every page lists every font of the document.
    QByteArray resources = "<< /ProcSet [/PDF /Text] /Font <<";
    for (const auto& font : m_fonts) {
        resources += " /" + font->resource + ' ';
        appendInt(resources, font->object);
        resources += " 0 R";
    }
    resources += " >> >>\nendobj\n";
    beginObject(ResourcesObject);
    write(resources);

    QByteArray pages = "<< /Type /Pages /Count ";
    appendInt(pages, m_pageObjects.size());
    pages += " /Kids [";
    // The page references are broken onto a new line after every tenth.
    for (qsizetype i = 0; i < m_pageObjects.size(); ++i) {
        if (i > 0)
            pages += i % 10 == 0 ? '\n' : ' ';
        appendInt(pages, m_pageObjects[i]);
        pages += " 0 R";
    }
    pages += "] >>\nendobj\n";
    beginObject(PagesObject);
    write(pages);

    beginObject(CatalogObject);
    write("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");

    // One moment is used for the creation date and for the file identifier.
    const QDateTime now = m_created.isValid() ? m_created : QDateTime::currentDateTime();
    beginObject(InfoObject);
    write("<< /Title " + textString(m_title) + " /Creator " + textString(m_creator) + " /Producer " +
          textString(m_creator) + " /CreationDate (D:" +
          now.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + ") >>\nendobj\n");

    // The cross-reference table starts at the next byte to be written; startxref repeats this
    // offset.
    const qint64 xref = m_written + m_buffer.size();
    QByteArray table = "xref\n0 ";
    appendInt(table, m_offsets.size());
    // Each entry is exactly 20 bytes: a 10-digit offset, a 5-digit generation, 'n' or 'f', and a
    // space plus newline.
    table += "\n0000000000 65535 f \n";
    for (qsizetype i = 1; i < m_offsets.size(); ++i) {
        const QByteArray offset = QByteArray::number(m_offsets[i]);
        table += QByteArray(10 - offset.size(), '0') + offset + " 00000 n \n";
    }
    // The identifier is a hash of the title, the time and the xref offset, given twice as the
    // trailer's two parts.
    const QByteArray id =
        QCryptographicHash::hash(m_title.toUtf8() + now.toString(Qt::ISODateWithMs).toUtf8() +
                                     QByteArray::number(xref),
                                 QCryptographicHash::Md5)
            .toHex()
            .toUpper();
    table += "trailer\n<< /Size ";
    appendInt(table, m_offsets.size());
    table += " /Root 1 0 R /Info 4 0 R /ID [<" + id + "> <" + id + ">] >>\nstartxref\n";
    appendInt(table, xref);
    table += "\n%%EOF\n";
    write(table);

    // Sends whatever is left in the buffer; the result is false if this write or any earlier one
    // fell short.
    if (!m_failed && !m_buffer.isEmpty() && m_device.write(m_buffer) != m_buffer.size())
        m_failed = true;
    m_written += m_buffer.size();
    m_buffer.clear();
    return !m_failed;
}

} // namespace oc::report
