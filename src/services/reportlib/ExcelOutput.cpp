#include "ReportOutput.h"

#include "ExcelSummary.h"
#include "OutputFile.h"
#include "ReportErrors.h"
#include "TabularOutput.h"
#include "ValueText.h"
#include "XlsxLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cmath>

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

QString excelNumberFormat(const Column& c) {
    const QString decimals = c.decimals > 0 ? QStringLiteral(".") + QString(c.decimals, u'0') : QString();
    switch (c.format) {
    case ValueFormat::Integer:
        return QStringLiteral("0");
    case ValueFormat::Number:
        return QStringLiteral("#,##0") + decimals;
    case ValueFormat::Percent:
        return QStringLiteral("0") + decimals + QStringLiteral("\" %\"");
    case ValueFormat::Date:
        return QStringLiteral("dd/mm/yyyy");
    default:
        return QString();
    }
}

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
                        const std::optional<Highlight>& highlight) {
    SheetFormats out;
    out.heading = x.workbook_add_format(book);
    x.format_set_bold(out.heading);
    x.format_set_bg_color(out.heading, 0xE6ECF3);
    x.format_set_bottom(out.heading, LXW_BORDER_THIN);

    for (const Column& c : columns) {
        const QByteArray numberFormat = excelNumberFormat(c).toUtf8();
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

// The sheets of a workbook, each with the heading row frozen and an autofilter over its rows. A
// report longer than a sheet goes on in the next one, heading and all: decided here, not discovered
// after a million rows.
class Sheets {
public:
    Sheets(const Xlsx& x, lxw_workbook* book, const QList<Column>& columns, lxw_format* heading,
           const QString& title, const QString& path)
        : m_x(x), m_book(book), m_columns(columns), m_heading(heading), m_firstName(sheetName(title)),
          m_path(path) {
        start();
    }

    lxw_worksheet* sheet() const { return m_sheet; }

    // The row the next report row goes to, on a new sheet when this one is full.
    lxw_row_t nextRow() {
        if (m_onSheet >= rowsPerSheet) {
            close();
            start();
        }
        return lxw_row_t(++m_onSheet);
    }

    void close() {
        m_x.worksheet_autofilter(m_sheet, 0, 0, lxw_row_t(m_onSheet), lxw_col_t(m_columns.size() - 1));
    }

private:
    void start() {
        ++m_sheets;
        QString name = m_sheets == 1 ? m_firstName : QStringLiteral("Hoja %1").arg(m_sheets);
        if (m_sheets > 1 && name.compare(m_firstName, Qt::CaseInsensitive) == 0)
            name += QStringLiteral(" (cont.)");
        m_sheet = m_x.workbook_add_worksheet(m_book, name.toUtf8().constData());
        if (!m_sheet)
            failWriting(m_path, QStringLiteral("no se pudo agregar la hoja %1").arg(name));
        for (int c = 0; c < m_columns.size(); ++c) {
            const Column& col = m_columns[c];
            const double width = qMax<double>(col.header.size() + 2, qMin<double>(col.width, 60));
            m_x.worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), width, nullptr);
            m_x.worksheet_write_string(m_sheet, 0, lxw_col_t(c), excelText(col.header).constData(),
                                       m_heading);
        }
        m_x.worksheet_freeze_panes(m_sheet, 1, 0);
        m_onSheet = 0;
    }

    const Xlsx& m_x;
    lxw_workbook* m_book;
    const QList<Column>& m_columns;
    lxw_format* m_heading;
    QString m_firstName;
    QString m_path;
    lxw_worksheet* m_sheet = nullptr;
    int m_sheets = 0;
    qint64 m_onSheet = 0;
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

lxw_error writeNumber(const Xlsx& x, const Cell& cell, const QVariant& v, const Column& col) {
    const auto n = toFixed(v);
    if (n && col.format == ValueFormat::Integer && (*n > MaxExactInteger || *n < -MaxExactInteger))
        // A spreadsheet keeps 15 digits of a number: a larger whole number (an order number, a
        // code) goes as its text, every digit kept.
        return x.worksheet_write_string(cell.sheet, cell.row, cell.column,
                                        formatFixed(*n, 0, false).toUtf8().constData(), cell.format);
    if (n)
        return x.worksheet_write_number(cell.sheet, cell.row, cell.column, double(*n) / double(FixedScale),
                                        cell.format);
    if (isNumberBeyondFixed(v) && std::isfinite(v.toDouble()))
        return x.worksheet_write_number(cell.sheet, cell.row, cell.column, v.toDouble(), cell.format);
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

lxw_error writeCell(const Xlsx& x, const Cell& cell, const QVariant& v, const Column& col) {
    switch (col.format) {
    case ValueFormat::Integer:
    case ValueFormat::Number:
    case ValueFormat::Percent:
        return writeNumber(x, cell, v, col);
    case ValueFormat::Date:
        return writeDate(x, cell, v, col);
    case ValueFormat::YesNo:
    case ValueFormat::Text:
        break;
    }
    return writeText(x, cell, formatValue(v, col));
}

} // namespace

bool writeXlsx(const PreparedReport& report, const QString& path, const std::atomic<bool>* cancel) {
    requireWritableFolder(path);
    const Xlsx& x = xlsx();
    const QList<Column>& columns = sheetColumns(report);
    ReportConnection connection(report);
    RowReader rows(report, connection);
    if (!rows.next())
        throw noDataError();

    OutputFile file(path);
    file.create();
    const WorkbookPaths paths{QFile::encodeName(file.pathForWriters()),
                              QFile::encodeName(QFileInfo(path).absolutePath())};
    lxw_workbook* book = newWorkbook(x, paths, path);
    bool closed = false;
    auto discard = [&] {
        if (!closed)
            x.workbook_close(book);
        closed = true;
        file.discard();
    };

    try {
        const std::optional<Highlight> highlight =
            report.highlightActive ? report.definition.highlight : std::nullopt;
        const SheetFormats formats = addFormats(x, book, columns, highlight);
        Sheets sheets(x, book, columns, formats.heading, report.definition.title, path);

        QList<int> indexes;
        for (const Column& c : columns)
            indexes << report.resultColumn(c.field);
        const int highlightIndex = highlight ? report.resultColumn(highlightColumnName()) : -1;

        qint64 written = 0;
        do {
            const lxw_row_t r = sheets.nextRow();
            const bool isMarked = highlightIndex >= 0 && rows.value(highlightIndex).toInt() != 0;
            for (int c = 0; c < columns.size(); ++c) {
                const Cell cell{sheets.sheet(), r, lxw_col_t(c),
                                isMarked ? formats.marked[c] : formats.plain[c], isMarked};
                if (const lxw_error e = writeCell(x, cell, rows.value(indexes[c]), columns[c]);
                    e != LXW_NO_ERROR)
                    failWriting(path, QString::fromUtf8(x.lxw_strerror(e)));
            }
            ++written;
            if (cancel && (written % 1000) == 0 && cancel->load()) {
                discard();
                return false;
            }
        } while (rows.next());
        sheets.close();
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
