#include "ReportOutput.h"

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
#include <QSaveFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <xlsxwriter.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdio>

namespace oc::report {

namespace {

// Excel's last row, less the heading.
constexpr qint64 ExcelMaxRows = 1048575;

// The largest whole number a spreadsheet cell shows with every digit (15 of them), in ten-thousandths.
constexpr Fixed MaxExactInteger = Fixed(999999999999999) * FixedScale;

// The spreadsheet library, loaded the first time a report goes to Excel. Linked into the program it
// would be loaded, with the compression and cryptography libraries it needs, at every start: about
// a tenth of the time the window takes to appear, for one of the three destinations.
struct Xlsx {
#define OC_XLSX_FUNCTIONS(X)                                                                                 \
    X(workbook_new_opt)                                                                                      \
    X(workbook_close) X(workbook_add_worksheet) X(workbook_add_format) X(format_set_bold)                    \
        X(format_set_bg_color) X(format_set_bottom) X(format_set_num_format) X(format_set_align)             \
            X(worksheet_set_column) X(worksheet_write_string) X(worksheet_freeze_panes)                      \
                X(worksheet_write_number) X(worksheet_write_blank) X(worksheet_write_datetime)               \
                    X(worksheet_autofilter) X(lxw_strerror)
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
    ReportConnection connection(report.connectionText);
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

bool writePdf(const PreparedReport& report, const QString& path, const std::atomic<bool>* cancel) {
    requireWritableFolder(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        failWriting(path, file.errorString());
    ReportConnection connection(report.connectionText);
    connection.beginSnapshot();
    ReportRenderer renderer(report, connection.database(), QDateTime::currentDateTime());
    // The page count first (nothing is written when there are no rows), then the pages, drawn
    // straight into the file.
    const int pages = renderer.countPages(cancel);
    if (pages < 0) {
        file.cancelWriting();
        return false;
    }
    TextPainter text;
    PdfCanvas pdf(file, ReportRenderer::pageLayout(report.definition).fullRect(QPageLayout::Point).size(), text);
    pdf.setTitle(report.definition.title);
    pdf.setCreator(QStringLiteral("Ordenes de Compra"));
    renderer.drawPages(pdf, QString::number(pages), {}, cancel);
    if (cancel && cancel->load()) {
        file.cancelWriting();
        return false;
    }
    if (!pdf.finish() || !file.commit())
        failWriting(path, file.errorString());
    return true;
}

bool writeXlsx(const PreparedReport& report, const QString& path, const std::atomic<bool>* cancel) {
    requireWritableFolder(path);
    const Xlsx& x = xlsx();
    const QList<Column>& columns = sheetColumns(report);
    ReportConnection connection(report.connectionText);
    RowReader rows(report, connection);
    if (!rows.next())
        throw noDataError();

    const QFileInfo target(path);
    const QString temporary = target.absolutePath() + QStringLiteral("/.") + target.completeBaseName() +
                              QStringLiteral(".tmp-") + QUuid::createUuid().toString(QUuid::Id128) +
                              QStringLiteral(".xlsx");
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const QByteArray tmpdir = QFile::encodeName(target.absolutePath());
    lxw_workbook_options options{};
    // Rows go straight to disk as they are written: memory stays flat at any size.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* book = x.workbook_new_opt(temporaryName.constData(), &options);
    if (!book)
        failWriting(path, QStringLiteral("no se pudo crear el libro"));
    bool closed = false;
    auto discard = [&] {
        if (!closed)
            x.workbook_close(book);
        closed = true;
        QFile::remove(temporary);
    };

    try {
        lxw_worksheet* sheet =
            x.workbook_add_worksheet(book, sheetName(report.definition.title).toUtf8().constData());
        lxw_format* heading = x.workbook_add_format(book);
        x.format_set_bold(heading);
        x.format_set_bg_color(heading, 0xE6ECF3);
        x.format_set_bottom(heading, LXW_BORDER_THIN);

        // One format per column, and its highlighted twin.
        const bool highlight = report.highlightActive && report.definition.highlight;
        QList<lxw_format*> plain, marked;
        QList<QByteArray> formatTexts;
        for (const Column& c : columns) {
            const QByteArray numberFormat = excelNumberFormat(c).toUtf8();
            formatTexts << numberFormat;
            for (int variant = 0; variant < (highlight ? 2 : 1); ++variant) {
                // A cell of a plain text column needs no format of its own.
                if (variant == 0 && numberFormat.isEmpty() && c.align != Align::Center) {
                    plain << nullptr;
                    continue;
                }
                lxw_format* f = x.workbook_add_format(book);
                if (!numberFormat.isEmpty())
                    x.format_set_num_format(f, numberFormat.constData());
                if (c.align == Align::Center)
                    x.format_set_align(f, LXW_ALIGN_CENTER);
                if (variant == 1) {
                    x.format_set_bg_color(f, report.definition.highlight->background.rgb() & 0xFFFFFF);
                    if (report.definition.highlight->bold)
                        x.format_set_bold(f);
                }
                (variant == 0 ? plain : marked) << f;
            }
        }

        for (int c = 0; c < columns.size(); ++c) {
            const Column& col = columns[c];
            const double width = qMax<double>(col.header.size() + 2, qMin<double>(col.width, 60));
            x.worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), width, nullptr);
            x.worksheet_write_string(sheet, 0, lxw_col_t(c), col.header.toUtf8().constData(), heading);
        }
        x.worksheet_freeze_panes(sheet, 1, 0);

        QList<int> indexes;
        for (const Column& c : columns)
            indexes << report.resultColumn(c.field);
        const int highlightIndex = highlight ? report.resultColumn(highlightColumnName()) : -1;

        qint64 written = 0;
        do {
            if (written >= ExcelMaxRows)
                throw ServiceError(
                    ServiceError::Overflow,
                    QStringLiteral("El informe tiene más filas de las que admite una hoja de Excel (%1).")
                        .arg(formatFixed(ExcelMaxRows * FixedScale, 0)),
                    errorSource());
            const lxw_row_t r = lxw_row_t(written + 1);
            const bool isMarked = highlightIndex >= 0 && rows.value(highlightIndex).toInt() != 0;
            for (int c = 0; c < columns.size(); ++c) {
                const Column& col = columns[c];
                lxw_format* f = isMarked ? marked[c] : plain[c];
                const QVariant v = rows.value(indexes[c]);
                lxw_error e = LXW_NO_ERROR;
                switch (col.format) {
                case ValueFormat::Integer:
                case ValueFormat::Number:
                case ValueFormat::Percent:
                    if (const auto n = toFixed(v); n && col.format == ValueFormat::Integer &&
                                                   (*n > MaxExactInteger || *n < -MaxExactInteger))
                        // A spreadsheet keeps 15 digits of a number: a larger whole number (an order
                        // number, a code) goes as its text, every digit kept.
                        e = x.worksheet_write_string(sheet, r, lxw_col_t(c),
                                                     formatFixed(*n, 0, false).toUtf8().constData(), f);
                    else if (n)
                        e = x.worksheet_write_number(sheet, r, lxw_col_t(c), double(*n) / double(FixedScale),
                                                   f);
                    else if (isNumberBeyondFixed(v) && std::isfinite(v.toDouble()))
                        e = x.worksheet_write_number(sheet, r, lxw_col_t(c), v.toDouble(), f);
                    else if (isMarked)
                        e = x.worksheet_write_blank(sheet, r, lxw_col_t(c), f);
                    break;
                case ValueFormat::Date: {
                    const QDate d = toDate(v);
                    if (d.isValid()) {
                        lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
                        e = x.worksheet_write_datetime(sheet, r, lxw_col_t(c), &dt, f);
                    } else if (isMarked) {
                        e = x.worksheet_write_blank(sheet, r, lxw_col_t(c), f);
                    }
                    break;
                }
                case ValueFormat::YesNo:
                case ValueFormat::Text: {
                    const QString t = formatValue(v, col);
                    if (!t.isEmpty())
                        e = x.worksheet_write_string(sheet, r, lxw_col_t(c), t.toUtf8().constData(), f);
                    else if (isMarked)
                        e = x.worksheet_write_blank(sheet, r, lxw_col_t(c), f);
                    break;
                }
                }
                if (e != LXW_NO_ERROR)
                    failWriting(path, QString::fromUtf8(x.lxw_strerror(e)));
            }
            ++written;
            if (cancel && (written % 1000) == 0 && cancel->load()) {
                discard();
                return false;
            }
        } while (rows.next());
        x.worksheet_autofilter(sheet, 0, 0, lxw_row_t(written), lxw_col_t(columns.size() - 1));

        closed = true;
        const lxw_error e = x.workbook_close(book);
        if (e != LXW_NO_ERROR) {
            QFile::remove(temporary);
            failWriting(path, QString::fromUtf8(x.lxw_strerror(e)));
        }
        if (std::rename(temporaryName.constData(),
                        QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
            QFile::remove(temporary);
            failWriting(path, QStringLiteral("no se pudo dar al archivo su nombre final"));
        }
    } catch (...) {
        discard();
        throw;
    }
    return true;
}

bool writeCsv(const PreparedReport& report, const QString& path, const std::atomic<bool>* cancel) {
    requireWritableFolder(path);
    const QList<Column>& columns = sheetColumns(report);
    ReportConnection connection(report.connectionText);
    RowReader rows(report, connection);
    if (!rows.next())
        throw noDataError();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        failWriting(path, file.errorString());

    // Spreadsheets of a Spanish-speaking user read ';' between fields and a decimal comma, and take
    // the file as UTF-8 when it starts with the byte order mark.
    const QLocale locale;
    const QChar separator = locale.decimalPoint() == QLatin1String(",") ? u';' : u',';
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
        fields << quoted(c.header);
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
            default:
                t = formatValue(v, col, locale);
            }
            fields << quoted(t);
        }
        out += fields.join(separator).toUtf8() + "\r\n";
        if (out.size() > (1 << 20)) {
            if (file.write(out) != out.size())
                failWriting(path, file.errorString());
            out.clear();
        }
        ++written;
        if (cancel && (written % 1000) == 0 && cancel->load()) {
            file.cancelWriting();
            return false;
        }
    } while (rows.next());
    if (file.write(out) != out.size() || !file.commit())
        failWriting(path, file.errorString());
    return true;
}

} // namespace oc::report
