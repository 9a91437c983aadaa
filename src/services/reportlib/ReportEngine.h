#pragma once

#include "ServiceError.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace oc {

// The report engine: produces a report from a report file, a selection formula, formula assignments
// and a connection text, on the screen or on the printer.
//
// A request is: SetExtraFormulas (optional), PrepareReport, then RunReport or WriteReport. Every
// failure is a ServiceError with a Spanish description; after a failure the engine is ready for the
// next request.
class ReportEngine {
public:
    virtual ~ReportEngine() = default;

    // The next report run goes to this destination (one of the two values below).
    virtual void SetDestination(qint32 destination) = 0;
    virtual qint32 PrinterDestination() = 0;
    virtual qint32 ScreenDestination() = 0;

    virtual void setApplicationFolder(const QString& folder) = 0; // ReportEngine.ApplicationFolder
    virtual QString ApplicationFolder() = 0;

    // Prepares the report: file, a one-element text array, the selection formula, the connection
    // text, five header formula assignments and three empty texts (kept for the suite's callers).
    virtual void PrepareReport(const QString& reportFile, const QStringList& parameters,
                               const QString& selectionFormula, const QString& connectionText,
                               const QVariant& header1, const QVariant& header2, const QVariant& header3,
                               const QVariant& header4, const QVariant& header5, const QString& extra1,
                               const QString& extra2, const QString& extra3) = 0;
    // Produces the prepared report at the destination set last; returns when it has been handed over.
    virtual void RunReport(qint32 mode) = 0;
    // Keeps formula assignments for the report prepared next.
    virtual void SetExtraFormulas(const QStringList& assignments, qint32 count) = 0;

    // Writes the prepared report to a file instead of a destination: PDF for ".pdf", Excel for
    // ".xlsx", CSV for ".csv" (extension in any letter case). The file appears complete or not at
    // all. Used by the batch command. Engines that cannot write files (test doubles) refuse.
    virtual void WriteReport(const QString& path) {
        throw ServiceError(
            ServiceError::InvalidArgument,
            QStringLiteral("Este motor de informes no puede escribir el informe en %1.").arg(path),
            QStringLiteral("ReportEngine"));
    }

    // Writes the prepared report as one PDF per supplier into `folder`, made when missing; `onFile`
    // hears of each file as soon as it is complete. A report whose rows carry no supplier is
    // refused. Engines that cannot write files refuse.
    virtual void WriteReportPerSupplier(const QString& folder,
                                        const std::function<void(const QString& path)>& onFile) {
        Q_UNUSED(onFile);
        throw ServiceError(
            ServiceError::InvalidArgument,
            QStringLiteral("Este motor de informes no puede escribir el informe en %1.").arg(folder),
            QStringLiteral("ReportEngine"));
    }

    // How WriteReport lays out an Excel file from now on: the plain table (the heading and one row per
    // record) when true; otherwise, as at first, the report's shape (company header, groups with
    // subtotals, the grand total). Engines that cannot write files ignore it.
    virtual void SetExcelPlainTable(bool plainTable) { (void)plainTable; }
};

} // namespace oc
