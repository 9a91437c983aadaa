#include "ReportOutput.h"

#include "DateText.h"
#include "ExcelSummary.h"
#include "OutputFile.h"
#include "ReportErrors.h"
#include "ReportText.h"
#include "TabularOutput.h"
#include "ValueText.h"
#include "XlsxLibrary.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>

namespace oc::report {

namespace {

qint64 rowsPerSheet = ExcelRowsPerSheet;

// The most characters a cell of a workbook holds; a longer text is cut and ends with this mark.
constexpr qsizetype ExcelCellMaxChars = 32767;
const QString CutMark = QStringLiteral("… [texto recortado]");

// The largest whole number a spreadsheet cell shows with every digit (15 of them), in ten-thousandths.
constexpr Fixed MaxExactInteger = Fixed(999999999999999) * FixedScale;

} // namespace

QString sheetName(const QString& title) {
    // Excel refuses these characters in a sheet name, and more than 31 of them.
    QString name = title;
    for (QChar c : QStringLiteral("[]:*?/\\"))
        name.remove(c);
    name = name.trimmed().left(31);
    return name.isEmpty() ? QStringLiteral("Informe") : name;
}

// A text as a cell holds it. Longer than a cell admits, it is cut and ends with a visible mark
// (the export goes on). A text that looks like the format's escape of a character (_x0041_ stands
// for "A") has its underscore escaped, so the cell shows it as it was stored.
QByteArray excelText(const QString& text) {
    QString t = text;
    static const QRegularExpression escapeLike(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
    if (t.contains(QLatin1String("_x")))
        t.replace(escapeLike, QStringLiteral("_x005F_\\1"));
    if (t.size() > ExcelCellMaxChars) {
        qsizetype keep = ExcelCellMaxChars - CutMark.size();
        // Never half a character, nor half of an escape.
        if (t.at(keep - 1).isHighSurrogate())
            --keep;
        const qsizetype escape = t.lastIndexOf(QLatin1String("_x"), keep - 1);
        if (escape >= 0 && escape + 7 > keep && escapeLike.match(t, escape).capturedStart() == escape)
            keep = escape;
        t = t.left(keep) + CutMark;
    }
    return t.toUtf8();
}

namespace {

// How a percent column goes into a sheet. The plain table keeps the report's figure (85.3, shown
// "85.3 %"), as it always has; the report's shape writes the spreadsheet's own percentage (0.853,
// shown "85.3%"), which a formula over the sheet uses as it stands, like its subtotals do.
enum class PercentCells { AsShown, AsFraction };

QString excelNumberFormat(const Column& c, PercentCells percent) {
    const QString decimals = c.decimals > 0 ? QStringLiteral(".") + QString(c.decimals, u'0') : QString();
    switch (c.format) {
    case ValueFormat::Integer:
        return QStringLiteral("0");
    case ValueFormat::Number:
        return QStringLiteral("#,##0") + decimals;
    case ValueFormat::Percent:
        if (percent == PercentCells::AsFraction)
            return QStringLiteral("0") + decimals + QStringLiteral("%");
        return QStringLiteral("0") + decimals + QStringLiteral("\" %\"");
    case ValueFormat::Date:
        return QStringLiteral("dd/mm/yyyy");
    default:
        return QString();
    }
}

} // namespace

void setExcelRowsPerSheet(qint64 rows) {
    rowsPerSheet = rows > 0 ? qMin(rows, ExcelRowsPerSheet) : ExcelRowsPerSheet;
}

namespace {

// The file a workbook is written to and the folder of its temporary files. The library is handed
// pointers into these texts: they are kept for as long as the book is open.
struct WorkbookPaths {
    QByteArray file;
    QByteArray tmpdir;
};

// A new workbook, with the settings every report uses.
lxw_workbook* newWorkbook(const Xlsx& x, const WorkbookPaths& paths, const QString& path) {
    lxw_workbook_options options{};
    // Rows go straight to disk as they are written: memory stays flat at any size.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(paths.tmpdir.constData());
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* book = x.workbook_new_opt(paths.file.constData(), &options);
    if (!book)
        failWriting(path, QStringLiteral("no se pudo crear el libro"));
    return book;
}

// The cell formats of a workbook: the heading's, and for each sheet column one for its plain rows
// (null where a plain cell needs none) and one for its highlighted rows.
struct SheetFormats {
    lxw_format* heading = nullptr;
    QList<lxw_format*> plain;
    QList<lxw_format*> marked;
    QList<QByteArray> numberFormats; // the texts the formats were given, kept while the book is open
};

SheetFormats addFormats(const Xlsx& x, lxw_workbook* book, const QList<Column>& columns,
                        const std::optional<Highlight>& highlight, PercentCells percent) {
    SheetFormats out;
    out.heading = x.workbook_add_format(book);
    x.format_set_bold(out.heading);
    x.format_set_bg_color(out.heading, 0xE6ECF3);
    x.format_set_bottom(out.heading, LXW_BORDER_THIN);

    for (const Column& c : columns) {
        const QByteArray numberFormat = excelNumberFormat(c, percent).toUtf8();
        out.numberFormats << numberFormat;
        for (int variant = 0; variant < (highlight ? 2 : 1); ++variant) {
            // A cell of a plain text column needs no format of its own.
            if (variant == 0 && numberFormat.isEmpty() && c.align != Align::Center) {
                out.plain << nullptr;
                continue;
            }
            lxw_format* f = x.workbook_add_format(book);
            if (!numberFormat.isEmpty())
                x.format_set_num_format(f, numberFormat.constData());
            if (c.align == Align::Center)
                x.format_set_align(f, LXW_ALIGN_CENTER);
            if (variant == 1) {
                x.format_set_bg_color(f, highlight->background.rgb() & 0xFFFFFF);
                if (highlight->bold)
                    x.format_set_bold(f);
            }
            (variant == 0 ? out.plain : out.marked) << f;
        }
    }
    return out;
}

// A line above the table, and how it looks.
struct TopLine {
    QByteArray text;
    lxw_format* format;
    double height;
};

// The sheets of a workbook, each with its lines above the table (none in the plain table), the
// heading row frozen and an autofilter over the rows below it. A report longer than a sheet goes on
// in the next one, lines, heading and all: decided here, not discovered after a million rows.
class Sheets {
public:
    Sheets(const Xlsx& x, lxw_workbook* book, const QList<Column>& columns, lxw_format* heading,
           const QList<TopLine>& top, const QString& title, qint64 rowsBelowHeading, const QString& path)
        : m_x(x), m_book(book), m_columns(columns), m_heading(heading), m_top(top),
          m_firstName(sheetName(title)), m_rowsBelowHeading(rowsBelowHeading), m_path(path) {
        start();
    }

    // Called when a sheet is full and the next one has its heading, with the last row of the full one.
    std::function<void(lxw_row_t previousLast)> onNextSheet;

    lxw_worksheet* sheet() const { return m_sheet; }
    const QString& name() const { return m_name; }
    lxw_row_t headingRow() const { return m_headingRow; }
    lxw_row_t lastRow() const { return m_row; }

    // The row the next report row goes to, on a new sheet when this one is full.
    lxw_row_t nextRow() {
        if (qint64(m_row) - qint64(m_headingRow) >= m_rowsBelowHeading) {
            const lxw_row_t last = m_row;
            close();
            start();
            if (onNextSheet)
                onNextSheet(last);
        }
        return ++m_row;
    }
    // The next row on this sheet, full or not: for the few rows that repeat what a new sheet goes on
    // with.
    lxw_row_t rowHere() { return ++m_row; }

    // The autofilter covers the heading and the rows below it. It is set when its last row is the
    // row being written (the library holds no earlier one): on closing the sheet, or, for a filter
    // that ends above the grand total (which a filter should never hide), before anything of the
    // next row is written.
    void filterUpTo(lxw_row_t last) {
        m_x.worksheet_autofilter(m_sheet, m_headingRow, 0, last, lxw_col_t(m_columns.size() - 1));
        m_filtered = true;
    }
    void close() {
        if (!m_filtered)
            filterUpTo(m_row);
    }

private:
    void start() {
        ++m_sheets;
        m_name = m_sheets == 1 ? m_firstName : QStringLiteral("Hoja %1").arg(m_sheets);
        if (m_sheets > 1 && m_name.compare(m_firstName, Qt::CaseInsensitive) == 0)
            m_name += QStringLiteral(" (cont.)");
        m_sheet = m_x.workbook_add_worksheet(m_book, m_name.toUtf8().constData());
        if (!m_sheet)
            failWriting(m_path, QStringLiteral("no se pudo agregar la hoja %1").arg(m_name));
        // Rows are written in order (the library keeps one row in memory): the lines above first.
        lxw_row_t r = 0;
        for (const TopLine& line : m_top) {
            lxw_row_col_options options{};
            m_x.worksheet_set_row_opt(m_sheet, r, line.height, nullptr, &options);
            m_x.worksheet_write_string(m_sheet, r, 0, line.text.constData(), line.format);
            ++r;
        }
        m_headingRow = m_top.isEmpty() ? 0 : r + 1; // a blank row between them and the table
        for (int c = 0; c < m_columns.size(); ++c) {
            const Column& col = m_columns[c];
            const double width = qMax<double>(col.header.size() + 2, qMin<double>(col.width, 60));
            m_x.worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), width, nullptr);
            m_x.worksheet_write_string(m_sheet, m_headingRow, lxw_col_t(c), excelText(col.header).constData(),
                                       m_heading);
        }
        m_x.worksheet_freeze_panes(m_sheet, m_headingRow + 1, 0);
        m_row = m_headingRow;
        m_filtered = false;
    }

    const Xlsx& m_x;
    lxw_workbook* m_book;
    const QList<Column>& m_columns;
    lxw_format* m_heading;
    QList<TopLine> m_top;
    QString m_firstName;
    qint64 m_rowsBelowHeading;
    QString m_path;
    lxw_worksheet* m_sheet = nullptr;
    QString m_name;
    int m_sheets = 0;
    lxw_row_t m_headingRow = 0;
    lxw_row_t m_row = 0;
    bool m_filtered = false;
};

// Where a cell goes and how it looks. In a highlighted row even an empty cell is written, so the
// row's colour has no gaps.
struct Cell {
    lxw_worksheet* sheet;
    lxw_row_t row;
    lxw_col_t column;
    lxw_format* format;
    bool marked;
};

lxw_error writeBlank(const Xlsx& x, const Cell& cell) {
    return cell.marked ? x.worksheet_write_blank(cell.sheet, cell.row, cell.column, cell.format)
                       : LXW_NO_ERROR;
}

// Written as a string, whatever it starts with: a cell never becomes a formula.
lxw_error writeText(const Xlsx& x, const Cell& cell, const QString& t) {
    if (t.isEmpty())
        return writeBlank(x, cell);
    return x.worksheet_write_string(cell.sheet, cell.row, cell.column, excelText(t).constData(), cell.format);
}

lxw_error writeNumber(const Xlsx& x, const Cell& cell, const QVariant& v, const Column& col,
                      PercentCells percent) {
    const double scale = col.format == ValueFormat::Percent && percent == PercentCells::AsFraction ? 100 : 1;
    const auto n = toFixed(v);
    if (n && col.format == ValueFormat::Integer && (*n > MaxExactInteger || *n < -MaxExactInteger))
        // A spreadsheet keeps 15 digits of a number: a larger whole number (an order number, a
        // code) goes as its text, every digit kept.
        return x.worksheet_write_string(cell.sheet, cell.row, cell.column,
                                        formatFixed(*n, 0, false).toUtf8().constData(), cell.format);
    if (n)
        return x.worksheet_write_number(cell.sheet, cell.row, cell.column,
                                        double(*n) / double(FixedScale) / scale, cell.format);
    if (isNumberBeyondFixed(v) && std::isfinite(v.toDouble()))
        return x.worksheet_write_number(cell.sheet, cell.row, cell.column, v.toDouble() / scale, cell.format);
    return writeBlank(x, cell);
}

lxw_error writeDate(const Xlsx& x, const Cell& cell, const QVariant& v, const Column& col) {
    const QDate d = toDate(v);
    // Excel's dates begin in 1900; anything else stored there is shown as it is.
    if (!d.isValid() || d.year() < 1900 || d.year() > 9999)
        return writeText(x, cell, formatValue(v, col));
    lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
    return x.worksheet_write_datetime(cell.sheet, cell.row, cell.column, &dt, cell.format);
}

lxw_error writeCell(const Xlsx& x, const Cell& cell, const QVariant& v, const Column& col,
                    PercentCells percent) {
    switch (col.format) {
    case ValueFormat::Integer:
    case ValueFormat::Number:
    case ValueFormat::Percent:
        return writeNumber(x, cell, v, col, percent);
    case ValueFormat::Date:
        return writeDate(x, cell, v, col);
    case ValueFormat::YesNo:
    case ValueFormat::Text:
        break;
    }
    return writeText(x, cell, formatValue(v, col));
}

// The outline has eight levels at most in a spreadsheet: 0 and seven below it.
constexpr int MaxOutlineLevel = 7;

void setOutlineLevel(const Xlsx& x, lxw_worksheet* sheet, lxw_row_t row, int level) {
    if (level <= 0)
        return;
    lxw_row_col_options options{0, uint8_t(qMin(level, MaxOutlineLevel)), 0};
    x.worksheet_set_row_opt(sheet, row, LXW_DEF_ROW_HEIGHT, nullptr, &options);
}

// "A", "B", ... "Z", "AA" ...: a column as a formula names it.
QString columnLetters(int column) {
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

// Rows of one sheet that a subtotal adds up (zero-based, both ends included).
struct Span {
    QString sheet;
    lxw_row_t first = 0;
    lxw_row_t last = 0;
};

// The sum of a column over some spans, as a formula: one SUBTOTAL per sheet. SUBTOTAL leaves out the
// subtotals inside its range, so a total over a whole column counts each row once, and the rows a
// filter hides.
QString sumFormula(int column, const QList<Span>& spans, const QString& currentSheet) {
    QStringList terms;
    const QString letters = columnLetters(column);
    for (const Span& s : spans) {
        if (s.last < s.first)
            continue;
        QString sheet;
        if (s.sheet != currentSheet)
            sheet = u'\'' + QString(s.sheet).replace(u'\'', QStringLiteral("''")) + QStringLiteral("'!");
        terms
            << QStringLiteral("SUBTOTAL(9,%1%2%3:%2%4)").arg(sheet, letters).arg(s.first + 1).arg(s.last + 1);
    }
    if (terms.isEmpty())
        return QStringLiteral("0");
    return terms.size() == 1 ? terms.first() : u'(' + terms.join(u'+') + u')';
}

// Counts and sums of a stretch of rows, for the values the formulas are written with (a reader
// that does not calculate shows them) and for {Count} in the labels.
struct Accumulator {
    qint64 count = 0;
    QList<Fixed> sums;
};

// The report's shape in a sheet: the company header above the table, a heading row and a subtotal
// row for each group (outline levels so the groups fold), and the grand total.
class ShapedSheet {
public:
    ShapedSheet(const Xlsx& x, lxw_workbook* book, const PreparedReport& report, const QList<Column>& columns,
                const QString& path)
        : m_x(x), m_report(report), m_def(report.definition), m_columns(columns), m_path(path), m_book(book) {
        addShapeFormats(book);
        const std::optional<Highlight> highlight = report.highlightActive ? m_def.highlight : std::nullopt;
        m_formats = addFormats(x, book, columns, highlight, PercentCells::AsFraction);
        if (highlight)
            m_highlightIndex = report.resultColumn(highlightColumnName());
        for (const Column& c : columns)
            m_indexes << report.resultColumn(c.field);

        m_levels = int(report.activeGroups.size());
        for (int level = 0; level < m_levels; ++level) {
            const Group& g = m_def.groups[report.activeGroups[level]];
            m_keyIndex << report.resultColumn(g.key);
            addSums(g.sums);
        }
        if (m_def.totals.present)
            addSums(m_def.totals.sums);
        m_open.resize(m_levels);
        m_total.sums.resize(m_summed.size());

        buildTopLines();
        // The rows a sheet holds below its heading (fewer in tests), never so few that the headings
        // of the groups a new sheet repeats leave no room for a row of the report.
        const qint64 room = qMin<qint64>(rowsPerSheet, LXW_ROW_MAX - 1 - (m_top.size() + 1));
        m_sheets = std::make_unique<Sheets>(x, book, columns, m_formats.heading, m_top, m_def.title,
                                            qMax<qint64>(room, m_levels + 2), path);
        m_sheets->onNextSheet = [this](lxw_row_t last) { nextSheet(last); };
        startSheet();
    }

    // One row of the query: the groups it closes and opens, then its cells.
    void add(const RowReader& rows) {
        m_current.resize(m_report.resultColumns.size());
        for (int i = 0; i < m_current.size(); ++i)
            m_current[i] = rows.value(i);
        int opens = 0;
        if (m_first)
            m_first = false;
        else {
            while (opens < m_levels &&
                   sameValue(m_previous.value(m_keyIndex[opens]), m_current.value(m_keyIndex[opens])))
                ++opens;
            for (int level = m_levels - 1; level >= opens; --level)
                closeGroup(level, m_previous);
        }
        for (int level = opens; level < m_levels; ++level)
            openGroup(level);
        writeRow();
        std::swap(m_previous, m_current);
    }

    // After the last row: the open groups' subtotals and the grand total.
    void finish() {
        for (int level = m_levels - 1; level >= 0; --level)
            closeGroup(level, m_previous);
        if (m_def.totals.present)
            writeTotal();
        else
            m_sheets->close();
    }

private:
    struct OpenGroup {
        QList<Span> spans; // its rows on each sheet it reached, this sheet's last
        Accumulator acc;
        QString heading;
    };

    static bool sameValue(const QVariant& a, const QVariant& b) {
        if (a.isNull() || b.isNull())
            return a.isNull() == b.isNull();
        return a == b;
    }

    void addSums(const QStringList& sums) {
        auto add = [&](const QString& field) {
            if (!m_summed.contains(field, Qt::CaseInsensitive)) {
                m_summed << field;
                m_summedIndex << m_report.resultColumn(field);
            }
        };
        for (const QString& s : sums) {
            add(s);
            for (const QString& part : ratioOf(s))
                add(part);
        }
    }

    // The two columns a percent column is the ratio of. A spreadsheet column may leave it out where
    // the report's own column of that field says it.
    QStringList ratioOf(const QString& field) const {
        for (const Column& c : m_columns)
            if (c.field.compare(field, Qt::CaseInsensitive) == 0 && c.ratioOf.size() == 2)
                return c.ratioOf;
        if (const Column* c = m_def.column(field); c && c->ratioOf.size() == 2)
            return c->ratioOf;
        return {};
    }

    qsizetype slotOf(const QString& field) const {
        for (qsizetype i = 0; i < m_summed.size(); ++i)
            if (m_summed[i].compare(field, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    int sheetColumnOf(const QString& field) const {
        for (int c = 0; c < m_columns.size(); ++c)
            if (m_columns[c].field.compare(field, Qt::CaseInsensitive) == 0)
                return c;
        return -1;
    }

    void addShapeFormats(lxw_workbook* book) {
        m_company = m_x.workbook_add_format(book);
        m_x.format_set_bold(m_company);
        m_x.format_set_font_size(m_company, 13);
        m_title = m_x.workbook_add_format(book);
        m_x.format_set_bold(m_title);
        m_x.format_set_font_size(m_title, 14);
        m_x.format_set_font_color(m_title, 0x17324F);
        m_muted = m_x.workbook_add_format(book);
        m_x.format_set_font_color(m_muted, 0x5B6B7D);
        for (const lxw_color_t band : {0xDCE6F2u, 0xEEF3F8u}) {
            lxw_format* f = m_x.workbook_add_format(book);
            m_x.format_set_bold(f);
            m_x.format_set_bg_color(f, band);
            m_x.format_set_font_color(f, 0x17324F);
            m_groupHeading << f;
        }
    }

    lxw_format* sumFormat(int column, bool total) {
        QList<lxw_format*>& list = total ? m_totalFormats : m_subtotalFormats;
        if (list.isEmpty())
            list.resize(m_columns.size() + 1, nullptr);
        lxw_format*& f = list[column];
        if (!f) {
            f = m_x.workbook_add_format(m_book);
            m_x.format_set_bold(f);
            m_x.format_set_top(f, total ? LXW_BORDER_DOUBLE : LXW_BORDER_THIN);
            if (column < m_columns.size() && !m_formats.numberFormats[column].isEmpty())
                m_x.format_set_num_format(f, m_formats.numberFormats[column].constData());
        }
        return f;
    }

    // Fills a text's placeholders as the pages do: the report's formulas, the title, the selection
    // and the date, and with a row its columns. A sheet has no pages: their numbers are blank.
    QString fill(const QString& text, const QVariantList* values, const Accumulator* counted = nullptr,
                 bool* allBlank = nullptr) const {
        if (!text.contains(u'{'))
            return text;
        return fillPlaceholders(
            text,
            [&](const QString& name) -> std::optional<QString> {
                if (auto wide = m_report.reportWideName(name, m_printedAt))
                    return wide;
                if (name.compare(u"PageNumber", Qt::CaseInsensitive) == 0 ||
                    name.compare(u"PageCount", Qt::CaseInsensitive) == 0)
                    return QString();
                if (name.compare(u"Count", Qt::CaseInsensitive) == 0)
                    return counted ? formatFixed(counted->count * FixedScale, 0, true, m_locale) : QString();
                if (m_report.formulas.contains(name.toUpper()))
                    return m_report.formulaText(name);
                if (const int index = m_report.resultColumn(name); values && index >= 0)
                    return valueText(name, values->value(index));
                return std::nullopt;
            },
            allBlank);
    }

    QString valueText(const QString& field, const QVariant& v) const {
        if (const Column* c = m_def.column(field))
            return formatValue(v, *c, m_locale);
        for (const Column& c : m_def.excelColumns)
            if (c.field.compare(field, Qt::CaseInsensitive) == 0)
                return formatValue(v, c, m_locale);
        if (v.typeId() == QMetaType::QDate)
            return formatReportDate(v.toDate());
        return v.toString();
    }

    // The lines of the page header, as the first page shows them.
    void buildTopLines() {
        const PageHeader& h = m_def.pageHeader;
        auto line = [&](const QString& text, lxw_format* format, double height = LXW_DEF_ROW_HEIGHT) {
            if (!text.trimmed().isEmpty())
                m_top << TopLine{excelText(text.trimmed()), format, height};
        };
        line(fill(h.company, nullptr), m_company, 18);
        QStringList details;
        for (const QString& d : h.details) {
            bool blank = false;
            const QString t = fill(d, nullptr, nullptr, &blank);
            if (!blank && !t.trimmed().isEmpty())
                details << t.trimmed();
        }
        line(details.join(QStringLiteral("  ·  ")), m_muted);
        line(m_def.title, m_title, 20);
        if (h.showSelection && !m_report.selectionDescription.isEmpty())
            line(QStringLiteral("Selección: ") + m_report.selectionDescription, m_muted);
        if (h.showPrintDate)
            line(QStringLiteral("Impreso el %1 %2")
                     .arg(formatReportDate(m_printedAt.date()),
                          m_printedAt.time().toString(QStringLiteral("HH:mm"))),
                 m_muted);
    }

    void startSheet() {
        // The subtotal rows are below their groups' rows, which fold into them.
        m_x.worksheet_outline_settings(m_sheets->sheet(), LXW_TRUE, LXW_TRUE, LXW_TRUE, LXW_FALSE);
        m_dataSpans << Span{m_sheets->name(), m_sheets->headingRow() + 1, 0};
    }

    // A sheet is full: the groups still open go on in the next one, their headings repeated.
    void nextSheet(lxw_row_t last) {
        m_dataSpans.last().last = last;
        startSheet();
        for (int level = 0; level < m_openCount; ++level) {
            OpenGroup& g = m_open[level];
            g.spans.last().last = last;
            if (!g.heading.isEmpty())
                writeHeading(level, m_sheets->rowHere(), g.heading + QStringLiteral(" (continuación)"));
            g.spans << Span{m_sheets->name(), m_sheets->lastRow() + 1, 0};
        }
    }

    void check(lxw_error e) const {
        if (e != LXW_NO_ERROR)
            failWriting(m_path, QString::fromUtf8(m_x.lxw_strerror(e)));
    }

    void writeHeading(int level, lxw_row_t r, const QString& text) {
        lxw_worksheet* sheet = m_sheets->sheet();
        setOutlineLevel(m_x, sheet, r, level);
        lxw_format* f = m_groupHeading[qMin(level, 1)];
        check(m_x.worksheet_write_string(sheet, r, 0, excelText(text).constData(), f));
        for (int c = 1; c < m_columns.size(); ++c)
            check(m_x.worksheet_write_blank(sheet, r, lxw_col_t(c), f));
    }

    void openGroup(int level) {
        const Group& g = m_def.groups[m_report.activeGroups[level]];
        OpenGroup& open = m_open[level];
        open.acc = Accumulator{0, QList<Fixed>(m_summed.size(), 0)};
        open.spans.clear();
        open.heading = fill(g.header, &m_current).trimmed();
        if (!open.heading.isEmpty())
            writeHeading(level, m_sheets->nextRow(), open.heading);
        open.spans << Span{m_sheets->name(), m_sheets->lastRow() + 1, 0};
        m_openCount = level + 1;
    }

    void closeGroup(int level, const QVariantList& lastRow) {
        const Group& g = m_def.groups[m_report.activeGroups[level]];
        OpenGroup& open = m_open[level];
        if (!g.footer.isEmpty() || !g.sums.isEmpty()) {
            // Still open while its row is placed: on a new sheet its heading goes above it again.
            const lxw_row_t r = m_sheets->nextRow();
            open.spans.last().last = r - 1;
            setOutlineLevel(m_x, m_sheets->sheet(), r, level);
            writeSums(r, g.sums, open.spans, open.acc, fill(g.footer, &lastRow, &open.acc), false);
        }
        m_openCount = level;
    }

    void writeTotal() {
        const lxw_row_t r = m_sheets->nextRow();
        m_sheets->filterUpTo(r - 1);
        m_dataSpans.last().last = r - 1;
        writeSums(r, m_def.totals.sums, m_dataSpans, m_total, fill(m_def.totals.label, nullptr, &m_total),
                  true);
        m_sheets->close();
    }

    // A subtotal or total row: the label in the first column (unless that one is summed), and for
    // each summed column a formula over the spans, with the value it comes to.
    void writeSums(lxw_row_t r, const QStringList& sums, const QList<Span>& spans, const Accumulator& acc,
                   const QString& label, bool total) {
        lxw_worksheet* sheet = m_sheets->sheet();
        const QString here = m_sheets->name();
        for (int c = 0; c < m_columns.size(); ++c) {
            const Column& col = m_columns[c];
            lxw_format* f = sumFormat(c, total);
            if (!sums.contains(col.field, Qt::CaseInsensitive)) {
                if (c == 0 && !label.isEmpty())
                    check(m_x.worksheet_write_string(sheet, r, 0, excelText(label).constData(), f));
                else
                    check(m_x.worksheet_write_blank(sheet, r, lxw_col_t(c), f));
                continue;
            }
            const QStringList parts = col.format == ValueFormat::Percent ? ratioOf(col.field) : QStringList();
            if (parts.size() == 2) {
                writeRatio(r, c, parts, spans, acc, f);
                continue;
            }
            const qsizetype slot = slotOf(col.field);
            const double value = slot < 0 ? 0 : double(acc.sums[slot]) / double(FixedScale);
            const double scale = col.format == ValueFormat::Percent ? 100 : 1;
            check(m_x.worksheet_write_formula_num(
                sheet, r, lxw_col_t(c), sumFormula(c, spans, here).toUtf8().constData(), f, value / scale));
        }
    }

    // A percent column's total is the ratio of the sums of its two columns, not a sum of
    // percentages: 10 of 10 and 0 of 90 make 10%, not 50%. Blank when there is nothing to divide by.
    void writeRatio(lxw_row_t r, int c, const QStringList& parts, const QList<Span>& spans,
                    const Accumulator& acc, lxw_format* f) {
        lxw_worksheet* sheet = m_sheets->sheet();
        const qsizetype partSlot = slotOf(parts[0]);
        const qsizetype wholeSlot = slotOf(parts[1]);
        const Fixed part = partSlot < 0 ? 0 : acc.sums[partSlot];
        const Fixed whole = wholeSlot < 0 ? 0 : acc.sums[wholeSlot];
        const int partColumn = sheetColumnOf(parts[0]);
        const int wholeColumn = sheetColumnOf(parts[1]);
        if (partColumn < 0 || wholeColumn < 0) {
            // The sheet lacks a column to divide: the figure as the report has it.
            if (whole != 0)
                check(m_x.worksheet_write_number(sheet, r, lxw_col_t(c), double(part) / double(whole), f));
            else
                check(m_x.worksheet_write_blank(sheet, r, lxw_col_t(c), f));
            return;
        }
        const QString here = m_sheets->name();
        const QString p = sumFormula(partColumn, spans, here);
        const QString w = sumFormula(wholeColumn, spans, here);
        const QByteArray formula = QStringLiteral("IF(%2=0,\"\",%1/%2)").arg(p, w).toUtf8();
        if (whole == 0)
            check(m_x.worksheet_write_formula_str(sheet, r, lxw_col_t(c), formula.constData(), f, ""));
        else
            check(m_x.worksheet_write_formula_num(sheet, r, lxw_col_t(c), formula.constData(), f,
                                                  double(part) / double(whole)));
    }

    void writeRow() {
        const lxw_row_t r = m_sheets->nextRow();
        lxw_worksheet* sheet = m_sheets->sheet();
        setOutlineLevel(m_x, sheet, r, m_levels);
        const bool isMarked = m_highlightIndex >= 0 && m_current.value(m_highlightIndex).toInt() != 0;
        for (int c = 0; c < m_columns.size(); ++c) {
            const Cell cell{sheet, r, lxw_col_t(c), isMarked ? m_formats.marked[c] : m_formats.plain[c],
                            isMarked};
            check(
                writeCell(m_x, cell, m_current.value(m_indexes[c]), m_columns[c], PercentCells::AsFraction));
        }
        // Added up as the pages add it: exactly, and a sum too large for that stops the export.
        auto add = [&](Accumulator& acc) {
            ++acc.count;
            for (qsizetype i = 0; i < m_summed.size(); ++i) {
                const QVariant v = m_current.value(m_summedIndex[i]);
                const auto n = toFixed(v);
                if ((!n && isNumberBeyondFixed(v)) ||
                    (n && __builtin_add_overflow(acc.sums[i], *n, &acc.sums[i])))
                    throw ServiceError(
                        ServiceError::Overflow,
                        QStringLiteral("No se puede sumar la columna %1 del informe %2: la suma es "
                                       "demasiado grande para representarla; el informe no se "
                                       "generó.")
                            .arg(m_summed[i], m_def.title),
                        errorSource());
            }
        };
        for (int level = 0; level < m_levels; ++level)
            add(m_open[level].acc);
        add(m_total);
    }

    const Xlsx& m_x;
    const PreparedReport& m_report;
    const ReportDefinition& m_def;
    const QList<Column>& m_columns;
    QString m_path;
    lxw_workbook* m_book;
    const QLocale m_locale;
    const QDateTime m_printedAt = QDateTime::currentDateTime();

    SheetFormats m_formats;
    lxw_format* m_company = nullptr;
    lxw_format* m_title = nullptr;
    lxw_format* m_muted = nullptr;
    QList<lxw_format*> m_groupHeading;
    QList<lxw_format*> m_subtotalFormats;
    QList<lxw_format*> m_totalFormats;
    QList<TopLine> m_top;
    std::unique_ptr<Sheets> m_sheets;

    QList<int> m_indexes; // result column of each sheet column
    int m_highlightIndex = -1;
    int m_levels = 0;
    QList<int> m_keyIndex;
    QStringList m_summed; // fields added up
    QList<int> m_summedIndex;
    QList<OpenGroup> m_open; // per level
    int m_openCount = 0;     // levels whose heading is written and whose subtotal is not
    Accumulator m_total;
    QList<Span> m_dataSpans; // the rows below the heading of each sheet
    QVariantList m_previous, m_current;
    bool m_first = true;
};

// The plain table: the heading and one row per record of the query, nothing else, for sorting,
// filtering and pivot tables.
void writePlainRows(const Xlsx& x, lxw_workbook* book, const PreparedReport& report,
                    const QList<Column>& columns, RowReader& rows, const QString& path,
                    const std::function<bool(qint64)>& cancelled) {
    const std::optional<Highlight> highlight =
        report.highlightActive ? report.definition.highlight : std::nullopt;
    const SheetFormats formats = addFormats(x, book, columns, highlight, PercentCells::AsShown);
    Sheets sheets(x, book, columns, formats.heading, {}, report.definition.title, rowsPerSheet, path);

    QList<int> indexes;
    for (const Column& c : columns)
        indexes << report.resultColumn(c.field);
    const int highlightIndex = highlight ? report.resultColumn(highlightColumnName()) : -1;

    qint64 written = 0;
    do {
        const lxw_row_t r = sheets.nextRow();
        const bool isMarked = highlightIndex >= 0 && rows.value(highlightIndex).toInt() != 0;
        for (int c = 0; c < columns.size(); ++c) {
            const Cell cell{sheets.sheet(), r, lxw_col_t(c), isMarked ? formats.marked[c] : formats.plain[c],
                            isMarked};
            if (const lxw_error e =
                    writeCell(x, cell, rows.value(indexes[c]), columns[c], PercentCells::AsShown);
                e != LXW_NO_ERROR)
                failWriting(path, QString::fromUtf8(x.lxw_strerror(e)));
        }
        if (cancelled(++written))
            return;
    } while (rows.next());
    sheets.close();
}

} // namespace

bool writeXlsx(const PreparedReport& report, const QString& path, const std::atomic<bool>* cancel,
               ExcelLayout layout) {
    requireWritableFolder(path);
    const Xlsx& x = xlsx();
    const QList<Column>& columns = sheetColumns(report);
    ReportConnection connection(report);
    RowReader rows(report, connection);
    if (!rows.next())
        throw noDataError();

    OutputFile file(path);
    file.create();
    // The library's scratch files (one per sheet, one per part of the book as it is packed) have a
    // name for a moment before it removes them: they go to the system's temporary folder, so a run
    // killed at that moment leaves nothing in the user's folder.
    const WorkbookPaths paths{QFile::encodeName(file.pathForWriters()), QFile::encodeName(QDir::tempPath())};
    lxw_workbook* book = newWorkbook(x, paths, path);
    bool closed = false;
    auto discard = [&] {
        if (!closed)
            x.workbook_close(book);
        closed = true;
        file.discard();
    };

    try {
        bool stopped = false;
        auto cancelled = [&](qint64 written) {
            stopped = cancel && (written % 1000) == 0 && cancel->load();
            return stopped;
        };
        if (layout == ExcelLayout::PlainTable) {
            writePlainRows(x, book, report, columns, rows, path, cancelled);
        } else {
            ShapedSheet sheet(x, book, report, columns, path);
            qint64 written = 0;
            do {
                sheet.add(rows);
            } while (!cancelled(++written) && rows.next());
            if (!stopped)
                sheet.finish();
        }
        if (stopped) {
            discard();
            return false;
        }
        writeExcelSummary(x, book, report, connection.database(), path);

        closed = true;
        const lxw_error e = x.workbook_close(book);
        const int closeErrno = errno;
        if (e != LXW_NO_ERROR) {
            file.discard();
            file.failedWriting(closeErrno, QString::fromUtf8(x.lxw_strerror(e)));
        }
        file.commitReplacing();
    } catch (...) {
        discard();
        throw;
    }
    return true;
}

} // namespace oc::report
