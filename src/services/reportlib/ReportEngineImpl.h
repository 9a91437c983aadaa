#pragma once

#include "DataSession.h"
#include "IniFile.h"
#include "PrintProgress.h"
#include "ReportEngine.h"
#include "UserMessages.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace oc {

namespace report {
struct PreparedReport;
class ReportRun;
} // namespace report

// The real report engine.
//
// PrepareReport reads the report file, applies the formula assignments (the extra formulas kept by
// SetExtraFormulas, then the five header assignments), compiles the selection formula into the
// query's WHERE and checks it against the database. RunReport then produces it:
//  - ScreenDestination (1): hands a ReportRun to the viewer when the engine was given one and there is
//    a display; otherwise writes a PDF (see below) and prints its path on standard output.
//  - PrinterDestination (0): prints on the system's default printer, with or without a display. The
//    pages are laid out on the printer's default paper (A4, Letter or Legal; otherwise the report's
//    own) and sent to the queue as a PDF. When the INI file CN000pr.INI names an output folder
//    (section "Reportes", key "CarpetaSalida"), writes a PDF named after the report and the time into
//    that folder instead (a name is taken only when the file is complete, and never one taken
//    already: reports of the same second each get their own). When the report cannot be printed
//    (no print service, no default printer, a queue that rejects jobs, a service that does not
//    answer in time) writes that PDF into the output folder (default: "salida" under the program
//    folder, or under the user's data folder, $XDG_DATA_HOME/ordenes-compra, when the program
//    folder cannot be written) and tells the user why and where.
//    A paused queue takes the job and keeps it: the user is told it waits there.
//    The lookup, the layout and the hand-over run on a worker thread; RunReport waits for them
//    behind the progress window it was given (the user may stop the layout: nothing is printed or
//    saved) and still returns only when the report has been handed over. With a progress window,
//    a job the queue took is told once through the message service ("Enviado a la impresora X
//    (trabajo N)").
//    Without a display every file path, and the job number of a print, go to standard output.
// WriteReport writes the prepared report to a given file instead (PDF, Excel or CSV by extension);
// an Excel file in the report's shape unless SetExcelPlainTable asked for the plain table.
// WriteReportPerSupplier writes one PDF per supplier into a folder (see SupplierFiles.h).
//
// The number given to RunReport and the count given to SetExtraFormulas are the suite's calling
// conventions: RunReport accepts any number; SetExtraFormulas reads at most `count` assignments.
// The one-element text array and the three trailing texts of PrepareReport carry nothing in this
// program and are not read.
class ReportEngineImpl : public ReportEngine {
public:
    // Receives every report sent to the screen, prepared and checked (it has rows). Runs on the
    // thread that called RunReport; the viewer starts the run and owns it from then on.
    using Viewer = std::function<void(std::shared_ptr<report::ReportRun>)>;

    // What the engine needs from the program around it. The sources are asked at each use, so a
    // collaborator put in place after the engine was made (tests do) is the one used.
    struct Collaborators {
        // The open data session's parameters, read when a report is prepared: its connections reach
        // the session's database with them. Empty: reports name their embedded database themselves.
        std::function<ConnectionParameters()> sessionParameters;
        MessagesSource messages; // where a printed report went, or why it did not print
        IniFileSource iniFile;   // CN000pr.INI may name an output folder for the printer's reports
        Viewer viewer;           // reports sent to the screen; none: they are written as PDF
        // Shows a print while it is laid out and sent, with a way to cancel; none: the engine waits
        // without a window (the batch command). With one, a job the printer took is also told
        // through the message service.
        PrintProgressWindow printProgress;
    };

    explicit ReportEngineImpl(Collaborators collaborators = {});
    ~ReportEngineImpl() override;

    void SetDestination(qint32 destination) override;
    qint32 PrinterDestination() override { return 0; }
    qint32 ScreenDestination() override { return 1; }
    void setApplicationFolder(const QString& folder) override { m_folder = folder; }
    QString ApplicationFolder() override { return m_folder; }
    void PrepareReport(const QString& reportFile, const QStringList& parameters,
                       const QString& selectionFormula, const QString& connectionText,
                       const QVariant& header1, const QVariant& header2, const QVariant& header3,
                       const QVariant& header4, const QVariant& header5, const QString& extra1,
                       const QString& extra2, const QString& extra3) override;
    void RunReport(qint32 mode) override;
    void SetExtraFormulas(const QStringList& assignments, qint32 count) override;
    void WriteReport(const QString& path) override;
    void WriteReportPerSupplier(const QString& folder,
                                const std::function<void(const QString& path)>& onFile) override;
    void SetExcelPlainTable(bool plainTable) override { m_excelPlainTable = plainTable; }

    // The report prepared last, or null (for tests and tools).
    std::shared_ptr<const report::PreparedReport> preparedReport() const { return m_prepared; }

    // How long the printer lookup may take before the engine gives up on it and writes a PDF.
    void setPrinterLookupTimeout(int msecs) { m_printerLookupTimeoutMs = msecs; }

    // Where the last report sent to the printer went: the batch command tells a scheduler by its
    // exit status whether the report really reached a printer.
    enum class PrintOutcome {
        None,          // the last run was not a printer run
        Printed,       // the queue took the job
        Queued,        // a paused queue took the job; it waits there
        SavedToFolder, // the INI file names an output folder: the PDF went there, as configured
        SavedInstead,  // the report could not be printed; a PDF went to the output folder instead
        Cancelled,     // the user stopped the layout: nothing was printed or saved
    };
    PrintOutcome lastPrintOutcome() const { return m_printOutcome; }

private:
    UserMessages& messages() const { return messagesFrom(m_collaborators.messages); }
    void runOnPrinter();
    void runOnScreen();
    QString writeFallbackPdf(const QString& folder, bool configured);
    // The folder the engine's own PDFs go to: `folder`, made when missing. A folder the INI file
    // names is used or fails; the default one in the program folder gives way to the user's data
    // folder when the program folder cannot be written (an installed program).
    QString requireOutputFolder(const QString& folder, bool configured) const;
    void saveInsteadOfPrinting(const QString& folder, const QString& why, const QString& writtenPdf);
    QString outputFolder(bool* configured) const;

    Collaborators m_collaborators;
    qint32 m_destination = 1;
    QString m_folder;
    QStringList m_extraFormulas;
    bool m_excelPlainTable = false;
    std::shared_ptr<const report::PreparedReport> m_prepared;
    int m_printerLookupTimeoutMs = 5000;
    // Handing a long report to a busy service takes a while; a service that takes longer is stuck.
    int m_printJobTimeoutMs = 60000;
    PrintOutcome m_printOutcome = PrintOutcome::None;
    bool m_printing = false;
};

} // namespace oc
