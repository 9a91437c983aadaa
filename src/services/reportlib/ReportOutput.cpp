#include "ReportOutput.h"

#include "CanvasThread.h"
#include "OutputFile.h"
#include "PdfCanvas.h"
#include "ReportErrors.h"
#include "ReportRenderer.h"
#include "TabularOutput.h"
#include "ValueText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QSqlQuery>

#include <functional>
#include <thread>

namespace oc::report {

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

bool writeReportFile(const PreparedReport& report, const QString& path, const std::atomic<bool>* cancel,
                     ExcelLayout excel) {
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
        return writeXlsx(report, path, cancel, excel);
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
    traceThreadTime("start");
    ReportConnection connection(report);
    connection.beginSnapshot();
    // One time for the date printed on the pages and the document's own.
    const QDateTime now = pdfTimeForTests.isValid() ? pdfTimeForTests : QDateTime::currentDateTime();
    ReportRenderer renderer(report, connection.database(), now);
    // The page count first (nothing is written when there are no rows), then the pages, drawn
    // straight into the file.
    const int pages = renderer.countPages(cancel);
    traceThreadTime("pages counted");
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
        traceThreadTime("pages written");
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
        traceThreadTime("pages laid out");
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
