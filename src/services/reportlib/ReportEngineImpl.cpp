#include "ReportEngineImpl.h"

#include "PreparedReport.h"
#include "ReportErrors.h"
#include "ReportOutput.h"
#include "ReportRenderer.h"
#include "ReportRun.h"
#include "Services.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSqlQuery>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace oc {

using namespace report;

namespace {

ReportEngineImpl::Viewer& viewerHook() {
    static ReportEngineImpl::Viewer hook;
    return hook;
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

// The default printer, looked up on a thread of its own: a print service that accepts connections
// but never answers would otherwise hold the caller for minutes.
struct PrinterLookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QString name;
    QPrinter::PrinterState state = QPrinter::Idle;
};

std::optional<std::pair<QString, QPrinter::PrinterState>> defaultPrinter(int timeoutMs) {
    auto lookup = std::make_shared<PrinterLookup>();
    std::thread([lookup] {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        std::lock_guard lock(lookup->mutex);
        if (!info.isNull()) {
            lookup->name = info.printerName();
            lookup->state = info.state();
        }
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return lookup->finished; }))
        return std::nullopt;
    if (lookup->name.isEmpty())
        return std::nullopt;
    return std::make_pair(lookup->name, lookup->state);
}

} // namespace

ReportEngineImpl::ReportEngineImpl() = default;
ReportEngineImpl::~ReportEngineImpl() = default;

void ReportEngineImpl::setViewer(Viewer viewer) {
    viewerHook() = std::move(viewer);
}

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
        const QString folder = m_folder.isEmpty() ? Services::programFolder() : m_folder;
        input.reportFile = QDir(folder).filePath(reportFile);
    }
    input.selectionFormula = selectionFormula;
    input.connectionText = connectionText;
    // The options kept for this report first, then the company header.
    input.assignments = m_extraFormulas;
    m_extraFormulas.clear();
    for (const QVariant* h : {&header1, &header2, &header3, &header4, &header5})
        input.assignments << h->toString();
    m_prepared = prepareReport(input);
}

void ReportEngineImpl::RunReport(qint32) {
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
    writeReportFile(*m_prepared, path);
}

QString ReportEngineImpl::outputFolder(bool* configured) const {
    const QString programFolder = m_folder.isEmpty() ? Services::programFolder() : m_folder;
    const QString value = Services::iniFile()
                              .ReadValue(QStringLiteral("CN000pr.INI"), QStringLiteral("Reportes"),
                                         QStringLiteral("CarpetaSalida"), QString())
                              .trimmed();
    *configured = !value.isEmpty();
    if (value.isEmpty())
        return QDir(programFolder).filePath(QStringLiteral("salida"));
    return QDir::isRelativePath(value) ? QDir(programFolder).filePath(value) : value;
}

QString ReportEngineImpl::writeFallbackPdf(const QString& folder) {
    requireGuiApplication();
    if (!QDir().mkpath(folder))
        throw ServiceError(
            ServiceError::PathFileAccess,
            QStringLiteral("No se pudo crear la carpeta de salida %1.").arg(QDir::toNativeSeparators(folder)),
            errorSource());
    const QString base = QFileInfo(m_prepared->definition.filePath).completeBaseName();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = QDir(folder).filePath(QStringLiteral("%1_%2.pdf").arg(base, stamp));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(QStringLiteral("%1_%2_%3.pdf").arg(base, stamp).arg(n));
    writePdf(*m_prepared, path);
    return QFileInfo(path).absoluteFilePath();
}

void ReportEngineImpl::runOnScreen() {
    Viewer& viewer = viewerHook();
    if (viewer && hasDisplay()) {
        requireGuiApplication();
        // A report without rows opens no window: the user gets the message instead.
        {
            ReportConnection connection(m_prepared->connectionText);
            QSqlQuery probe(connection.database());
            execReportQuery(probe, m_prepared->existsSql, m_prepared->existsBinds, *m_prepared);
            if (!probe.next())
                throw noDataError();
        }
        viewer(std::make_shared<ReportRun>(m_prepared));
        return;
    }
    bool configured = false;
    const QString path = writeFallbackPdf(outputFolder(&configured));
    printLine(path);
}

void ReportEngineImpl::runOnPrinter() {
    bool configured = false;
    const QString folder = outputFolder(&configured);
    QString why;
    if (!configured && hasDisplay()) {
        const auto printer = defaultPrinter(m_printerLookupTimeoutMs);
        if (printer && printer->second != QPrinter::Error && printer->second != QPrinter::Aborted) {
            requireGuiApplication();
            QPrinter device(QPrinter::HighResolution);
            device.setPrinterName(printer->first);
            device.setFullPage(true);
            device.setPageLayout(ReportRenderer::pageLayout(m_prepared->definition));
            device.setDocName(m_prepared->definition.title);
            paintReport(*m_prepared, device);
            return;
        }
        why = printer ? QStringLiteral("La impresora %1 no acepta trabajos").arg(printer->first)
                      : QStringLiteral("No hay una impresora disponible");
    }
    const QString path = writeFallbackPdf(folder);
    if (!hasDisplay())
        printLine(path);
    const QString text =
        why.isEmpty()
            ? QStringLiteral("El informe se guardó en %1").arg(QDir::toNativeSeparators(path))
            : QStringLiteral("%1: el informe se guardó en %2").arg(why, QDir::toNativeSeparators(path));
    Services::messages().showMessage(m_prepared->definition.title, text, UserMessages::Icon::Information);
}

} // namespace oc
