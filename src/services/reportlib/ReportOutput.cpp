#include "ReportOutput.h"

#include "CanvasThread.h"
#include "OutputFile.h"
#include "PdfCanvas.h"
#include "ReportErrors.h"
#include "ReportRenderer.h"
#include "ValueText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

#include <xlsxwriter.h>

#include <dlfcn.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <thread>

namespace oc::report {

namespace {

qint64 rowsPerSheet = ExcelRowsPerSheet;

// The most characters a cell of a workbook holds; a longer text is cut and ends with this mark.
constexpr qsizetype ExcelCellMaxChars = 32767;
const QString CutMark = QStringLiteral("… [texto recortado]");

// The largest whole number a spreadsheet cell shows with every digit (15 of them), in ten-thousandths.
constexpr Fixed MaxExactInteger = Fixed(999999999999999) * FixedScale;

// The spreadsheet library, loaded the first time a report goes to Excel. Linked into the program it
// would be loaded, with the compression and cryptography libraries it needs, at every start: about
// a tenth of the time the window takes to appear, for one of the three destinations.
struct Xlsx {
// clang-format off
#define OC_XLSX_FUNCTIONS(X) \
    X(workbook_new_opt) \
    X(workbook_close) \
    X(workbook_add_worksheet) \
    X(workbook_add_format) \
    X(format_set_bold) \
    X(format_set_bg_color) \
    X(format_set_bottom) \
    X(format_set_num_format) \
    X(format_set_align) \
    X(worksheet_set_column) \
    X(worksheet_write_string) \
    X(worksheet_freeze_panes) \
    X(worksheet_write_number) \
    X(worksheet_write_blank) \
    X(worksheet_write_datetime) \
    X(worksheet_autofilter) \
    X(lxw_strerror)
// clang-format on
#define OC_XLSX_MEMBER(name) decltype(&::name) name = nullptr;
    OC_XLSX_FUNCTIONS(OC_XLSX_MEMBER)
#undef OC_XLSX_MEMBER
    bool loaded = false;
};

// The library of the version the program was built against (same major version: same calls).
const Xlsx& xlsx() {
    static const Xlsx api = [] {
        Xlsx x;
        void* library = dlopen("libxlsxwriter.so." LXW_SOVERSION, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return x;
        bool all = true;
#define OC_XLSX_RESOLVE(name)                                                                                \
    x.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                     \
    all = all && x.name;
        OC_XLSX_FUNCTIONS(OC_XLSX_RESOLVE)
#undef OC_XLSX_RESOLVE
        x.loaded = all; // the library stays loaded for the rest of the run
        return x;
    }();
    if (!api.loaded)
        throw ServiceError(ServiceError::PathFileAccess,
                           QStringLiteral("No se puede escribir el archivo de Excel: falta la biblioteca "
                                          "libxlsxwriter.so.%1 o no es la versión esperada.")
                               .arg(QLatin1String(LXW_SOVERSION)),
                           errorSource());
    return api;
}

void requireWritableFolder(const QString& path) {
    const QFileInfo info(path);
    // A terminal or a pipe named by the user is written straight into, wherever it lives.
    if (info.exists() && !info.isFile() && !info.isDir())
        return;
    const QFileInfo folder(info.absolutePath());
    if (!folder.exists() || !folder.isDir())
        throw ServiceError(
            ServiceError::PathFileAccess,
            QStringLiteral("No se puede escribir %1: la carpeta %2 no existe.")
                .arg(info.absoluteFilePath(), QDir::toNativeSeparators(folder.absoluteFilePath())),
            errorSource());
    if (!folder.isWritable())
        throw ServiceError(
            ServiceError::PathFileAccess,
            QStringLiteral("No se puede escribir %1: no hay permiso para escribir en la carpeta %2.")
                .arg(info.absoluteFilePath(), QDir::toNativeSeparators(folder.absoluteFilePath())),
            errorSource());
    if (info.isDir())
        throw ServiceError(
            ServiceError::PathFileAccess,
            QStringLiteral("No se puede escribir %1: es una carpeta.").arg(info.absoluteFilePath()),
            errorSource());
}

[[noreturn]] void failWriting(const QString& path, const QString& why) {
    throw ServiceError(ServiceError::PathFileAccess,
                       QStringLiteral("No se pudo escribir el archivo %1: %2").arg(path, why), errorSource());
}

const QList<Column>& sheetColumns(const PreparedReport& report) {
    return report.definition.excelColumns.isEmpty() ? report.definition.columns
                                                    : report.definition.excelColumns;
}

// The query's rows one by one, for the tabular files. next() throws when the rows end because the
// read failed: a file with part of the rows must never look like the whole report.
class RowReader {
public:
    RowReader(const PreparedReport& report, ReportConnection& connection)
        : m_report(report), m_query(connection.database()) {
        execReportQuery(m_query, report.rowSql, report.rowBinds, report);
    }
    bool next() {
        if (m_query.next())
            return true;
        requireAllRowsRead(m_query, m_report);
        return false;
    }
    QVariant value(int index) const { return index < 0 ? QVariant() : m_query.value(index); }

private:
    const PreparedReport& m_report;
    QSqlQuery m_query;
};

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

} // namespace

void setExcelRowsPerSheet(qint64 rows) {
    rowsPerSheet = rows > 0 ? qMin(rows, ExcelRowsPerSheet) : ExcelRowsPerSheet;
}

std::optional<FileKind> fileKindFor(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"pdf")
        return FileKind::Pdf;
    if (suffix == u"xlsx")
        return FileKind::Xlsx;
    if (suffix == u"csv")
        return FileKind::Csv;
    return std::nullopt;
}

bool writeReportFile(const PreparedReport& report, const QString& path, const std::atomic<bool>* cancel) {
    const auto kind = fileKindFor(path);
    if (!kind)
        throw ServiceError(
            ServiceError::BadFileName,
            QStringLiteral("No se puede escribir el informe en %1: la extensión debe ser .pdf, .xlsx o "
                           ".csv.")
                .arg(path),
            errorSource());
    switch (*kind) {
    case FileKind::Pdf:
        return writePdf(report, path, cancel);
    case FileKind::Xlsx:
        return writeXlsx(report, path, cancel);
    case FileKind::Csv:
        return writeCsv(report, path, cancel);
    }
    return false;
}

int paintReport(const PreparedReport& report, QPagedPaintDevice& device, const std::atomic<bool>* cancel) {
    ReportConnection connection(report);
    connection.beginSnapshot();
    ReportRenderer renderer(report, connection.database(), QDateTime::currentDateTime());
    const int pages = renderer.countPages(cancel);
    if (pages < 0)
        return -1;

    QPainter painter;
    // begin() fails quietly (a PDF in a folder that went away, a printer that refuses): say so.
    if (!painter.begin(&device))
        throw ServiceError(
            ServiceError::PathFileAccess,
            QStringLiteral("No se pudo empezar a dibujar el informe %1.").arg(report.definition.title),
            errorSource());
    painter.setRenderHint(QPainter::Antialiasing, false);
    const qreal scale = device.logicalDpiX() / 72.0;
    painter.scale(scale, device.logicalDpiY() / 72.0);
    TextPainter text;
    PainterCanvas canvas(painter, text, [&device] { return device.newPage(); });
    int drawn = 0;
    try {
        drawn = renderer.drawPages(canvas, QString::number(pages), {}, cancel);
    } catch (...) {
        // Ending the painter would send the pages drawn so far to the printer as if they were the
        // report.
        if (auto* printer = dynamic_cast<QPrinter*>(&device))
            printer->abort();
        painter.end();
        throw;
    }
    painter.end();
    if (cancel && cancel->load())
        return -1;
    return drawn;
}

namespace {

// <base>_<yyyyMMdd-HHmmss>.pdf, then <base>_<yyyyMMdd-HHmmss>_2.pdf, _3 ...
std::function<QString(int)> stampedNames(const QString& folder, const QString& baseName,
                                         const QDateTime& stamp) {
    const QString prefix =
        QDir(folder).absoluteFilePath(baseName + u'_' + stamp.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    return [prefix](int attempt) {
        return attempt == 1 ? prefix + QStringLiteral(".pdf")
                            : QStringLiteral("%1_%2.pdf").arg(prefix).arg(attempt);
    };
}

// The PDF threads asked for by setPdfThreads(), or by OC_PDF_THREADS in the environment (1 or 2).
PdfThreads pdfThreads = PdfThreads::Automatic;
QDateTime pdfTimeForTests;

// From this many pages on, a PDF is drawn on two threads. The second thread, with its own copy of
// the fonts (Qt keeps them per thread), costs about 1.5 ms of CPU more in all (measured on a report
// of ten pages), what shaping and compressing some seven pages take. A shorter report gains a
// millisecond or two at best, and on a busy machine loses them: it stays on one thread and costs
// what it always did.
constexpr int TwoThreadPages = 16;

bool drawOnTwoThreads(int pages) {
    PdfThreads threads = pdfThreads;
    if (threads == PdfThreads::Automatic) {
        const int fromEnvironment = qEnvironmentVariableIntValue("OC_PDF_THREADS");
        threads = fromEnvironment == 1   ? PdfThreads::One
                  : fromEnvironment == 2 ? PdfThreads::Two
                                         : PdfThreads::Automatic;
    }
    switch (threads) {
    case PdfThreads::One:
        return false;
    case PdfThreads::Two:
        return true;
    case PdfThreads::Automatic:
        break;
    }
    return pages >= TwoThreadPages && std::thread::hardware_concurrency() > 1;
}

// The pages drawn into a file that is not named yet; false when cancelled.
bool drawPdf(const PreparedReport& report, OutputFile& file, const QString& path,
             const std::atomic<bool>* cancel, const PageProgress& onPage = {}) {
    ReportConnection connection(report);
    connection.beginSnapshot();
    // One time for the date printed on the pages and the document's own.
    const QDateTime now = pdfTimeForTests.isValid() ? pdfTimeForTests : QDateTime::currentDateTime();
    ReportRenderer renderer(report, connection.database(), now);
    // The page count first (nothing is written when there are no rows), then the pages, drawn
    // straight into the file.
    const int pages = renderer.countPages(cancel);
    if (pages < 0)
        return false;
    const QSizeF pageSize = ReportRenderer::pageLayout(report.definition).fullRect(QPageLayout::Point).size();
    const QString pageCountText = QString::number(pages);
    auto cancelled = [cancel] { return cancel && cancel->load(); };
    // The PDF around the pages: made, given its pages by `drawAll` (false when it stopped short), and
    // finished. Made on the thread that shapes the texts, whose fonts belong to it.
    bool finished = false;
    auto writePdf = [&](const std::function<bool(PageCanvas&)>& drawAll) {
        TextPainter text;
        PdfCanvas pdf(file, pageSize, text);
        pdf.setTitle(report.definition.title);
        pdf.setCreator(QStringLiteral("Ordenes de Compra"));
        pdf.setCreationDate(now);
        if (drawAll(pdf))
            finished = pdf.finish();
    };
    if (onPage)
        onPage(0, pages);
    std::function<void(int)> pageDone;
    if (onPage)
        pageDone = [&onPage, pages](int index) { onPage(index + 1, pages); };
    if (drawOnTwoThreads(pages)) {
        // This thread reads the rows and lays the pages out; the other shapes the texts, compresses
        // the pages and writes them, a few pages behind. An exception there stops this side at the
        // next page; a cancelled run or an exception here stops that side. A write that fails is
        // noted by the file and told below, as on one thread.
        CanvasThread pipeline(
            [&](CanvasThread& self) { writePdf([&](PageCanvas& pdf) { return self.drawPages(pdf); }); });
        renderer.drawPages(pipeline, pageCountText, pageDone, cancel);
        if (cancelled())
            return false;
        pipeline.finish();
    } else {
        writePdf([&](PageCanvas& pdf) {
            renderer.drawPages(pdf, pageCountText, pageDone, cancel);
            return !cancelled();
        });
        if (cancelled())
            return false;
    }
    file.throwIfFailed();
    if (!finished)
        failWriting(path, QStringLiteral("no se pudo terminar el PDF"));
    return true;
}

} // namespace

void setPdfThreads(PdfThreads threads) {
    pdfThreads = threads;
}

void setPdfTimeForTests(const QDateTime& at) {
    pdfTimeForTests = at;
}

bool writePdf(const PreparedReport& report, const QString& path, const std::atomic<bool>* cancel) {
    requireWritableFolder(path);
    OutputFile file(path);
    file.create();
    if (!drawPdf(report, file, path, cancel)) {
        file.discard();
        return false;
    }
    file.commitReplacing();
    return true;
}

QString writePdfUnderNewName(const PreparedReport& report, const QString& folder, const QString& baseName,
                             const QDateTime& stamp, const std::atomic<bool>* cancel,
                             const PageProgress& onPage) {
    const auto nameFor = stampedNames(folder, baseName, stamp);
    OutputFile file(nameFor(1));
    file.create();
    if (!drawPdf(report, file, nameFor(1), cancel, onPage)) {
        file.discard();
        return QString();
    }
    return file.commitAsNew(nameFor);
}

std::unique_ptr<OutputFile> writeUnnamedPdf(const PreparedReport& report, const QString& folder,
                                            const std::atomic<bool>* cancel, const PageProgress& onPage) {
    const QString path = QDir(folder).absoluteFilePath(QStringLiteral("informe.pdf"));
    auto file = std::make_unique<OutputFile>(path);
    file->create();
    if (!drawPdf(report, *file, path, cancel, onPage))
        return nullptr;
    file->flushToFile();
    return file;
}

QString copyUnderNewName(const QString& source, const QString& folder, const QString& baseName,
                         const QDateTime& stamp) {
    const auto nameFor = stampedNames(folder, baseName, stamp);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        failWriting(nameFor(1), in.errorString());
    OutputFile file(nameFor(1));
    file.create();
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            failWriting(nameFor(1), in.errorString());
        file.write(chunk);
        file.throwIfFailed();
    }
    return file.commitAsNew(nameFor);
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

bool writeCsv(const PreparedReport& report, const QString& path, const std::atomic<bool>* cancel) {
    requireWritableFolder(path);
    const QList<Column>& columns = sheetColumns(report);
    ReportConnection connection(report);
    RowReader rows(report, connection);
    if (!rows.next())
        throw noDataError();
    OutputFile file(path);
    file.create();

    // Spreadsheets of a Spanish-speaking user read ';' between fields and a decimal comma, and take
    // the file as UTF-8 when it starts with the byte order mark.
    const QLocale locale;
    const QChar separator = locale.decimalPoint() == QLatin1String(",") ? u';' : u',';
    // A text that starts like a formula would run as one when the file is opened (a supplier's name
    // typed as "=HYPERLINK(...)"): a leading apostrophe makes the spreadsheet take it as text.
    // Numbers and dates are the program's own writing and stay as they are (a negative amount is a
    // number).
    auto asText = [](const QString& text) {
        if (!text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front()))
            return u'\'' + text;
        return text;
    };
    auto quoted = [&](const QString& text) {
        if (!text.contains(separator) && !text.contains(u'"') && !text.contains(u'\n') &&
            !text.contains(u'\r'))
            return text;
        QString t = text;
        t.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + t + u'"';
    };
    QByteArray out = "\xEF\xBB\xBF";
    QStringList fields;
    for (const Column& c : columns)
        fields << quoted(asText(c.header));
    out += fields.join(separator).toUtf8() + "\r\n";

    QList<int> indexes;
    for (const Column& c : columns)
        indexes << report.resultColumn(c.field);
    qint64 written = 0;
    do {
        fields.clear();
        for (int c = 0; c < columns.size(); ++c) {
            const Column& col = columns[c];
            const QVariant v = rows.value(indexes[c]);
            QString t;
            switch (col.format) {
            case ValueFormat::Integer:
            case ValueFormat::Number:
            case ValueFormat::Percent:
                // Plain numbers, no grouping: the spreadsheet reads them as numbers.
                if (const auto n = toFixed(v))
                    t = formatFixed(*n, col.format == ValueFormat::Integer ? 0 : col.decimals, false, locale);
                else
                    t = formatBeyondFixed(v, locale);
                break;
            case ValueFormat::Date:
                // A value that is not a date is shown as stored: text like any other.
                t = toDate(v).isValid() ? formatValue(v, col, locale) : asText(formatValue(v, col, locale));
                break;
            case ValueFormat::YesNo:
            case ValueFormat::Text:
                t = asText(formatValue(v, col, locale));
            }
            fields << quoted(t);
        }
        out += fields.join(separator).toUtf8() + "\r\n";
        if (out.size() > (1 << 20)) {
            file.write(out);
            file.throwIfFailed();
            out.clear();
        }
        ++written;
        if (cancel && (written % 1000) == 0 && cancel->load()) {
            file.discard();
            return false;
        }
    } while (rows.next());
    file.write(out);
    file.commitReplacing();
    return true;
}

} // namespace oc::report
