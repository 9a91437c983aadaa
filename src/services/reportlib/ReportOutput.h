#pragma once

#include "PreparedReport.h"

#include <QString>

#include <atomic>
#include <optional>

class QPagedPaintDevice;

namespace oc::report {

enum class FileKind { Pdf, Xlsx, Csv };

// The kind of file a path asks for, by its extension in any letter case; nullopt for any other.
std::optional<FileKind> fileKindFor(const QString& path);

// Writes the report to a file of the kind its extension names. The file is written under a temporary
// name in the same folder and renamed at the end: it appears complete or not at all (an older file of
// that name stays until then). Returns false when cancelled (nothing written). Throws ServiceError.
bool writeReportFile(const PreparedReport& report, const QString& path,
                     const std::atomic<bool>* cancel = nullptr);

// Each kind on its own.
bool writePdf(const PreparedReport& report, const QString& path, const std::atomic<bool>* cancel = nullptr);
bool writeXlsx(const PreparedReport& report, const QString& path, const std::atomic<bool>* cancel = nullptr);
bool writeCsv(const PreparedReport& report, const QString& path, const std::atomic<bool>* cancel = nullptr);

// Draws every page of the report on a paged device (a PDF writer or a printer) whose page layout is
// already set, after a pagination pass (so nothing is drawn when there are no rows: that throws
// noDataError() before the device is touched). Returns the number of pages; -1 when cancelled.
int paintReport(const PreparedReport& report, QPagedPaintDevice& device,
                const std::atomic<bool>* cancel = nullptr);

} // namespace oc::report
