#pragma once

#include "PreparedReport.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QPagedPaintDevice;

namespace oc::report {

class OutputFile;

enum class FileKind { Pdf, Xlsx, Csv };

// The kind of file a path asks for, by its extension in any letter case; nullopt for any other.
std::optional<FileKind> fileKindFor(const QString& path);

// How a workbook lays the report out.
enum class ExcelLayout {
    // As the report reads: the company header above the table, a heading and a subtotal row for each
    // group (SUBTOTAL formulas, outline levels so the groups fold), the grand total.
    Report,
    // The heading and one row per record, nothing else: for sorting, filtering and pivot tables.
    PlainTable,
};

// Writes the report to a file of the kind its extension names. The file is written without a name in
// the same folder and named at the end (see OutputFile): it appears complete or not at all (an older
// file of that name stays until then), and a killed run leaves nothing behind. Returns false when cancelled
// (nothing written). Throws ServiceError.
bool writeReportFile(const PreparedReport& report, const QString& path,
                     const std::atomic<bool>* cancel = nullptr, ExcelLayout excel = ExcelLayout::Report);

// Each kind on its own.
bool writePdf(const PreparedReport& report, const QString& path, const std::atomic<bool>* cancel = nullptr);
bool writeXlsx(const PreparedReport& report, const QString& path, const std::atomic<bool>* cancel = nullptr,
               ExcelLayout layout = ExcelLayout::Report);
bool writeCsv(const PreparedReport& report, const QString& path, const std::atomic<bool>* cancel = nullptr);

// How many threads draw a PDF. Automatically, a report of 16 pages or more is read and laid out
// on one thread while a second shapes, compresses and writes its pages, a few pages behind; the file
// is the same byte for byte either way. With Automatic, the environment variable OC_PDF_THREADS set
// to 1 or 2 chooses (for timing the program from outside: bench/run).
enum class PdfThreads { Automatic, One, Two };
void setPdfThreads(PdfThreads threads);
// For tests only: the time PDFs say they were printed and made at, in place of the clock's; an
// invalid time restores the clock.
void setPdfTimeForTests(const QDateTime& at);

// Told after the pagination pass (done 0) and after each page drawn: pages done, pages in all.
using PageProgress = std::function<void(int done, int pages)>;

// Writes the report as a PDF into `folder` under a name of its own: <baseName>_<yyyyMMdd-HHmmss>.pdf
// after `stamp`, or the same with _2, _3 ... when that name is taken. The name is taken only when the
// file is complete, and never replaces a file or follows a link already there, so reports started
// in the same second each keep their own file. Returns the path taken; empty when cancelled (nothing
// written). Throws ServiceError.
QString writePdfUnderNewName(const PreparedReport& report, const QString& folder, const QString& baseName,
                             const QDateTime& stamp, const std::atomic<bool>* cancel = nullptr,
                             const PageProgress& onPage = {});
// The same for a PDF written already (a print job that did not go through).
QString copyUnderNewName(const QString& source, const QString& folder, const QString& baseName,
                         const QDateTime& stamp);

// The report as a PDF without a name in `folder`, for readers in this process (the print service's
// client reads it by OutputFile::pathForWriters()); gone when the result is destroyed, or when the
// run is killed. Null when cancelled. Throws ServiceError.
std::unique_ptr<OutputFile> writeUnnamedPdf(const PreparedReport& report, const QString& folder,
                                            const std::atomic<bool>* cancel = nullptr,
                                            const PageProgress& onPage = {});

// The rows one sheet of a workbook holds below its heading: Excel's 1,048,576 less the heading (and,
// in the report's shape, less the lines above it). A longer report goes on in the next sheet ("Hoja
// 2", the heading repeated, and the headings of the groups that go on).
inline constexpr qint64 ExcelRowsPerSheet = 1048575;
// For tests only: a smaller figure, so the next sheet shows without a million rows. 0 restores
// ExcelRowsPerSheet.
void setExcelRowsPerSheet(qint64 rows);

// Draws every page of the report on a paged device (a PDF writer or a printer) whose page layout is
// already set, after a pagination pass (so nothing is drawn when there are no rows: that throws
// noDataError() before the device is touched). Returns the number of pages; -1 when cancelled.
int paintReport(const PreparedReport& report, QPagedPaintDevice& device,
                const std::atomic<bool>* cancel = nullptr);

} // namespace oc::report
