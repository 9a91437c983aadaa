#include "ReportEngineImpl.h"

#include "OutputFile.h"
#include "PreparedReport.h"
#include "PrinterDestination.h"
#include "ProgramFolder.h"
#include "ReportErrors.h"
#include "ReportOutput.h"
#include "ReportRenderer.h"
#include "ReportRun.h"
#include "SupplierFiles.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

namespace oc {

using namespace report;

namespace {

// Whether this process may make files in `folder`: tried rather than read from the permission bits,
// which say nothing of read-only mounts, access lists or a process with root's powers.
bool canCreateFilesIn(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".prueba-XXXXXX")));
    return probe.open();
}

// A window system to show things on: not the offscreen or minimal platforms of tests and servers.
bool hasDisplay() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Drawing a report needs fonts, and fonts need a QGuiApplication: without one Qt would abort.
void requireGuiApplication() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw ServiceError(
            ServiceError::InvalidArgument,
            QStringLiteral("El informe no se puede dibujar: el programa no inició su parte gráfica."),
            errorSource());
}

void printLine(const QString& text) {
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// Why the report cannot go to the default printer, in the user's words.
QString printerProblem(const DefaultPrinter& printer) {
    switch (printer.state) {
    case DefaultPrinter::State::Rejecting:
        return QStringLiteral("La impresora %1 no acepta trabajos").arg(printer.name);
    case DefaultPrinter::State::NoPrinter:
        return QStringLiteral("No hay una impresora predeterminada");
    case DefaultPrinter::State::NoService:
        return QStringLiteral("No hay un servicio de impresión disponible");
    case DefaultPrinter::State::NoAnswer:
        return QStringLiteral("El servicio de impresión no responde");
    case DefaultPrinter::State::NoLibrary:
        // The package only recommends the library: say which one an administrator must install.
        return QStringLiteral("No se puede imprimir: falta la biblioteca del servicio de impresión "
                              "(libcups.so.2, del paquete libcups2)");
    case DefaultPrinter::State::Ready:
    case DefaultPrinter::State::Paused:
        break;
    }
    return QString();
}

// Waits for a print without a window: on the main thread of a running Qt program the events keep
// turning (paints and timers, not the user's input); elsewhere the thread just waits.
void waitWithoutWindow(const PrintProgress& progress) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || !QAbstractEventDispatcher::instance()) {
        progress.waitUntilFinished();
        return;
    }
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (progress.finished())
            loop.quit();
    });
    poll.start();
    if (!progress.finished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

ReportEngineImpl::ReportEngineImpl(Collaborators collaborators) : m_collaborators(std::move(collaborators)) {}
ReportEngineImpl::~ReportEngineImpl() = default;

void ReportEngineImpl::SetDestination(qint32 destination) {
    m_destination = destination;
}

void ReportEngineImpl::SetExtraFormulas(const QStringList& assignments, qint32 count) {
    // The suite passes the array with a count: never read past either.
    m_extraFormulas = count >= 0 ? assignments.mid(0, count) : assignments;
}

void ReportEngineImpl::PrepareReport(const QString& reportFile, const QStringList&,
                                     const QString& selectionFormula, const QString& connectionText,
                                     const QVariant& header1, const QVariant& header2,
                                     const QVariant& header3, const QVariant& header4,
                                     const QVariant& header5, const QString&, const QString&,
                                     const QString&) {
    m_prepared.reset();
    PrepareInput input;
    input.reportFile = reportFile;
    // A bare name is looked for in the program folder, where the report files are installed.
    if (!reportFile.isEmpty() && QFileInfo(reportFile).isRelative() && !QFileInfo::exists(reportFile)) {
        const QString folder = m_folder.isEmpty() ? programFolder() : m_folder;
        input.reportFile = QDir(folder).filePath(reportFile);
    }
    input.selectionFormula = selectionFormula;
    input.connectionText = connectionText;
    if (m_collaborators.sessionParameters)
        input.session = m_collaborators.sessionParameters();
    // The options kept for this report first, then the company header.
    input.assignments = m_extraFormulas;
    m_extraFormulas.clear();
    for (const QVariant* h : {&header1, &header2, &header3, &header4, &header5})
        input.assignments << h->toString();
    m_prepared = prepareReport(input);
}

void ReportEngineImpl::RunReport(qint32) {
    m_printOutcome = PrintOutcome::None;
    if (!m_prepared)
        throw ServiceError(ServiceError::InvalidArgument, QStringLiteral("No hay ningún informe preparado."),
                           errorSource());
    if (m_destination == ScreenDestination())
        runOnScreen();
    else if (m_destination == PrinterDestination())
        runOnPrinter();
    else
        throw ServiceError(ServiceError::InvalidArgument,
                           QStringLiteral("El destino %1 no es un destino de informes.").arg(m_destination),
                           errorSource());
}

void ReportEngineImpl::WriteReport(const QString& path) {
    if (!m_prepared)
        throw ServiceError(ServiceError::InvalidArgument, QStringLiteral("No hay ningún informe preparado."),
                           errorSource());
    if (fileKindFor(path) == FileKind::Pdf)
        requireGuiApplication();
    writeReportFile(*m_prepared, path, nullptr,
                    m_excelPlainTable ? ExcelLayout::PlainTable : ExcelLayout::Report);
}

void ReportEngineImpl::WriteReportPerSupplier(const QString& folder,
                                              const std::function<void(const QString& path)>& onFile) {
    if (!m_prepared)
        throw ServiceError(ServiceError::InvalidArgument, QStringLiteral("No hay ningún informe preparado."),
                           errorSource());
    requireGuiApplication();
    report::writePdfPerSupplier(*m_prepared, folder, nullptr, [&onFile](const report::SupplierFile& file) {
        if (onFile)
            onFile(file.path);
    });
}

QString ReportEngineImpl::outputFolder(bool* configured) const {
    const QString programFolder = m_folder.isEmpty() ? oc::programFolder() : m_folder;
    const QString value = iniFileFrom(m_collaborators.iniFile)
                              .ReadValue(QStringLiteral("CN000pr.INI"), QStringLiteral("Reportes"),
                                         QStringLiteral("CarpetaSalida"), QString())
                              .trimmed();
    *configured = !value.isEmpty();
    if (value.isEmpty())
        return QDir(programFolder).filePath(QStringLiteral("salida"));
    return QDir::isRelativePath(value) ? QDir(programFolder).filePath(value) : value;
}

QString ReportEngineImpl::requireOutputFolder(const QString& folder, bool configured) const {
    if (!configured && !(QDir().mkpath(folder) && canCreateFilesIn(folder))) {
        // An installed program folder belongs to the administrator: the user's own data folder
        // takes the PDFs instead. The messages that follow name the file, so the user learns where.
        const QString own = QDir(userDataFolder()).filePath(QStringLiteral("salida"));
        if (!QDir().mkpath(own) || !canCreateFilesIn(own))
            throw ServiceError(ServiceError::PathFileAccess,
                               QStringLiteral("No se puede escribir en la carpeta de salida %1 ni en %2.")
                                   .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(own)),
                               errorSource());
        return own;
    }
    if (!QDir().mkpath(folder))
        throw ServiceError(
            ServiceError::PathFileAccess,
            QStringLiteral("No se pudo crear la carpeta de salida %1.").arg(QDir::toNativeSeparators(folder)),
            errorSource());
    return folder;
}

QString ReportEngineImpl::writeFallbackPdf(const QString& folder, bool configured) {
    requireGuiApplication();
    const QString usable = requireOutputFolder(folder, configured);
    // Named after the report and the time; a second report of the same second gets a name of its own.
    return writePdfUnderNewName(*m_prepared, usable,
                                QFileInfo(m_prepared->definition.filePath).completeBaseName(),
                                QDateTime::currentDateTime());
}

void ReportEngineImpl::runOnScreen() {
    const Viewer& viewer = m_collaborators.viewer;
    if (viewer && hasDisplay()) {
        requireGuiApplication();
        // A report without rows opens no window: the user gets the message instead.
        {
            ReportConnection connection(*m_prepared);
            QSqlQuery probe(connection.database());
            execReportQuery(probe, m_prepared->existsSql, m_prepared->existsBinds, *m_prepared);
            if (!probe.next()) {
                requireAllRowsRead(probe, *m_prepared);
                throw noDataError();
            }
        }
        viewer(std::make_shared<ReportRun>(m_prepared));
        return;
    }
    bool configured = false;
    const QString folder = outputFolder(&configured);
    const QString path = writeFallbackPdf(folder, configured);
    printLine(path);
}

namespace {

// What the print worker did, for the thread that asked for the print to tell the user.
struct PrinterRun {
    bool cancelled = false;
    QString savedPath;                 // the configured output folder took the report
    DefaultPrinter printer;            // the queue, when the folder did not take it
    std::unique_ptr<OutputFile> spool; // the laid-out pages (on the printer's paper when it takes jobs)
    PrintJob job;                      // the print service's answer, when the pages were sent
    std::exception_ptr error;
};

} // namespace

void ReportEngineImpl::runOnPrinter() {
    // The print window lets nothing reach the form meanwhile; this is for any other way in.
    if (m_printing)
        return;
    m_printing = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_printing};

    bool configured = false;
    const QString folder = outputFolder(&configured);
    if (configured)
        requireOutputFolder(folder, true);
    requireGuiApplication();

    // The slow part (the printer lookup, the layout, the hand-over) runs on a thread of its own while
    // this one shows how it goes: the window keeps painting, and the user can stop the layout.
    auto progress = std::make_shared<PrintProgress>();
    auto run = std::make_shared<PrinterRun>();
    const std::shared_ptr<const PreparedReport> prepared = m_prepared;
    const int lookupTimeout = m_printerLookupTimeoutMs;
    const int jobTimeout = m_printJobTimeoutMs;
    std::thread worker([=] {
        const std::atomic<bool>* cancel = progress->cancelFlag();
        const PageProgress onPage = [&progress](int done, int pages) { progress->setPages(done, pages); };
        try {
            if (configured) {
                // An output folder named in the INI file takes the printer's place.
                progress->setStage(PrintProgress::Stage::LayingOut);
                run->savedPath = writePdfUnderNewName(
                    *prepared, folder, QFileInfo(prepared->definition.filePath).completeBaseName(),
                    QDateTime::currentDateTime(), cancel, onPage);
                run->cancelled = run->savedPath.isEmpty();
                progress->setFinished();
                return;
            }
            // The queue's state is asked for before anything is sent: a queue that rejects jobs, or one
            // that is paused, would otherwise swallow the report without a word.
            run->printer = findDefaultPrinter(lookupTimeout);
            progress->setStage(PrintProgress::Stage::LayingOut);
            // The pages are laid out on the printer's own paper, so the sheet shows what an export on
            // that paper shows, and they travel as that same PDF: the print service turns it into what
            // the printer needs, and its answer says whether the job was taken. A report that cannot
            // be printed keeps its own paper: it goes to a file.
            PreparedReport onPaper = *prepared;
            if (run->printer.takesJobs() && run->printer.paper)
                onPaper.definition.paper = *run->printer.paper;
            // The job's PDF has no name: a run killed while printing leaves nothing in the temporary
            // folder.
            run->spool = writeUnnamedPdf(onPaper, QDir::tempPath(), cancel, onPage);
            run->cancelled = !run->spool;
            if (run->cancelled || !run->printer.takesJobs()) {
                progress->setFinished();
                return;
            }
            // A printer that cannot print as near the edge as the report's margins gets the pages
            // scaled into the part it can print, instead of losing the outer columns.
            const QMarginsF margins = ReportRenderer::contentMargins();
            const QMarginsF& hard = run->printer.hardMargins;
            const bool fitToPage =
                std::max({hard.left(), hard.top(), hard.right(), hard.bottom()}) >
                std::min({margins.left(), margins.top(), margins.right(), margins.bottom()});
            progress->setStage(PrintProgress::Stage::Sending);
            run->job = sendPdfToPrinter(run->printer.name, run->spool->pathForWriters(),
                                        prepared->definition.title, fitToPage, jobTimeout);
        } catch (...) {
            run->error = std::current_exception();
        }
        progress->setFinished();
    });
    if (m_collaborators.printProgress)
        m_collaborators.printProgress(m_prepared->definition.title, *progress);
    else
        waitWithoutWindow(*progress);
    // A progress window that returned early would leave the worker running: wait for it all the same.
    if (!progress->finished())
        waitWithoutWindow(*progress);
    worker.join();

    if (run->error)
        std::rethrow_exception(run->error);
    if (run->cancelled) {
        m_printOutcome = PrintOutcome::Cancelled;
        return;
    }
    if (configured) {
        if (!hasDisplay())
            printLine(run->savedPath);
        m_printOutcome = PrintOutcome::SavedToFolder;
        messages().showMessage(
            m_prepared->definition.title,
            QStringLiteral("El informe se guardó en %1").arg(QDir::toNativeSeparators(run->savedPath)),
            UserMessages::Icon::Information);
        return;
    }
    const DefaultPrinter& printer = run->printer;
    const QString pdf = run->spool->pathForWriters();
    if (!printer.takesJobs()) {
        saveInsteadOfPrinting(folder, printerProblem(printer), pdf);
        return;
    }
    const PrintJob& job = run->job;
    if (!job.answered) {
        saveInsteadOfPrinting(
            folder, QStringLiteral("El servicio de impresión no respondió al recibir el trabajo"), pdf);
        return;
    }
    if (job.id == 0) {
        saveInsteadOfPrinting(folder, QStringLiteral("La impresora %1 rechazó el trabajo").arg(printer.name),
                              pdf);
        return;
    }
    if (!hasDisplay())
        printLine(QStringLiteral("El informe se envió a la impresora %1 (trabajo %2)")
                      .arg(printer.name)
                      .arg(job.id));
    if (printer.state == DefaultPrinter::State::Paused) {
        m_printOutcome = PrintOutcome::Queued;
        messages().showMessage(
            QStringLiteral("Aviso al Operador"),
            QStringLiteral("La impresora %1 está en pausa: el trabajo queda en espera").arg(printer.name),
            UserMessages::Icon::Warning);
        return;
    }
    m_printOutcome = PrintOutcome::Printed;
    // Said once, where the user looks: a print that goes without a word gets sent again. The batch
    // command (no progress window) has said it on standard output above.
    if (m_collaborators.printProgress)
        messages().showMessage(
            m_prepared->definition.title,
            QStringLiteral("Enviado a la impresora %1 (trabajo %2)").arg(printer.name).arg(job.id),
            UserMessages::Icon::Information);
}

void ReportEngineImpl::saveInsteadOfPrinting(const QString& folder, const QString& why,
                                             const QString& writtenPdf) {
    // Only the default output folder gets here: a folder the INI file names takes the report before
    // any printer is asked.
    constexpr bool configured = false;
    QString path;
    if (writtenPdf.isEmpty()) {
        path = writeFallbackPdf(folder, configured);
    } else {
        const QString usable = requireOutputFolder(folder, configured);
        try {
            path = copyUnderNewName(writtenPdf, usable,
                                    QFileInfo(m_prepared->definition.filePath).completeBaseName(),
                                    QDateTime::currentDateTime());
        } catch (const ServiceError& e) {
            throw ServiceError(
                ServiceError::PathFileAccess,
                QStringLiteral("%1 y el informe no se pudo guardar: %2").arg(why, e.description()),
                errorSource());
        }
    }
    if (!hasDisplay())
        printLine(path);
    m_printOutcome = PrintOutcome::SavedInstead;
    messages().showMessage(
        QStringLiteral("Aviso al Operador"),
        QStringLiteral("%1: el informe se guardó en %2").arg(why, QDir::toNativeSeparators(path)),
        UserMessages::Icon::Warning);
}

} // namespace oc
