// reporte-oc: the purchase-order report without a window, for schedulers and scripts. It opens the
// same session and assembles the same request as the report form.
#include "BatchOptions.h"
#include "ModGlobal.h"
#include "ReportEngineImpl.h"
#include "ReportErrors.h"
#include "ReportRequest.h"
#include "Services.h"
#include "StartSession.h"
#include "UserLocale.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>

#include <unistd.h>

namespace {

enum ExitStatus {
    Produced = 0,
    Rejected = 1,
    WrongUsage = 2,
    NoSession = 3,
    Failed = 4,
    NotPrinted = 5,
    NoRows = 6, // a status of its own, so a scheduled job can tell an empty result from a failure
};

// Thrown by the end-of-program hook: the session did not open and StartSession wants to end.
struct SessionDidNotOpen {};

void printLines(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int run(const oc::BatchOptions& options) {
    oc::setEndProgramHandler([](int) { throw SessionDidNotOpen{}; });
    // The command keeps its engine at hand: where a printed report went decides its exit status.
    auto ownEngine = std::make_unique<oc::ReportEngineImpl>(oc::Services::reportEngineCollaborators());
    const oc::ReportEngineImpl& printing = *ownEngine;
    oc::Services::set(std::move(ownEngine));
    oc::modGlobal().CommandLine = options.launchString;
    try {
        oc::StartSession(options.launchString);
    } catch (const SessionDidNotOpen&) {
        // The data session has already said why on standard error.
        return NoSession;
    }
    // Start-up can also stop before the session is even asked to open (a launch string too long to
    // read): nothing has been said yet, and every step of the report would fail on its own.
    if (!oc::Services::dataSession().IsOpen()) {
        const QString why = oc::modGlobal().StartSessionFailure;
        printLines(stderr, QStringLiteral("reporte-oc: No se pudo abrir la sesión con la base de datos: %1\n")
                               .arg(why.isEmpty() ? QStringLiteral("el inicio se interrumpió.") : why));
        return NoSession;
    }

    // The form's controls, filled as the user would.
    const oc::ReportFormInputs inputs = oc::formInputsOf(options);

    try {
        QList<oc::FilterCriterion> criteria;
        if (options.explain) {
            const oc::ReportRequest request = oc::GenerateReport(inputs, criteria, nullptr);
            if (request.rejected())
                return Rejected;
            printLines(stdout, oc::explainReportRequest(request).join(QLatin1Char('\n')) + QLatin1Char('\n'));
            return Produced;
        }
        oc::ReportEngine& engine = oc::Services::reportEngine();
        // Without an output file the report goes where "IMPRESORA" sends it.
        if (options.outputPath.isEmpty() && options.supplierFolder.isEmpty())
            engine.SetDestination(engine.PrinterDestination());
        if (!options.supplierFolder.isEmpty()) {
            // One line per file as soon as it is complete: a run that fails part-way has said which
            // files it left, whole, in the folder.
            int files = 0;
            const oc::ReportRequest request = oc::GenerateReport(
                inputs, criteria, &engine, options.supplierFolder, [&files](const QString& path) {
                    ++files;
                    printLines(stdout, QStringLiteral("Reporte guardado en %1\n").arg(path));
                });
            if (request.rejected())
                return Rejected;
            printLines(stdout, QStringLiteral("%1 en %2\n")
                                   .arg(files == 1 ? QStringLiteral("1 archivo")
                                                   : QStringLiteral("%1 archivos").arg(files),
                                        options.supplierFolder));
            return Produced;
        }
        engine.SetExcelPlainTable(options.excelPlainTable);
        const oc::ReportRequest request = oc::GenerateReport(inputs, criteria, &engine, options.outputPath);
        if (request.rejected())
            return Rejected;
        if (!options.outputPath.isEmpty())
            printLines(stdout, QStringLiteral("Reporte guardado en %1\n").arg(options.outputPath));
        // The engine has said on standard error why the printer did not get the report.
        if (printing.lastPrintOutcome() == oc::ReportEngineImpl::PrintOutcome::SavedInstead)
            return NotPrinted;
        return Produced;
    } catch (const oc::ServiceError& e) {
        if (oc::report::isNoDataError(e)) {
            printLines(stderr, QStringLiteral("reporte-oc: %1\n").arg(e.description()));
            return NoRows;
        }
        printLines(stderr, QStringLiteral("reporte-oc: Error %1: %2\n").arg(e.number()).arg(e.description()));
        return Failed;
    } catch (const SessionDidNotOpen&) {
        return NoSession;
    } catch (const std::exception& e) {
        printLines(stderr, QStringLiteral("reporte-oc: Error: %1\n").arg(QString::fromLocal8Bit(e.what())));
        return Failed;
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // The arguments are read before Qt looks at them for options of its own.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QString error;
    const std::optional<oc::BatchOptions> options = oc::parseBatchArguments(arguments, error);
    if (!options) {
        printLines(
            stderr,
            QStringLiteral("reporte-oc: %1\nUse reporte-oc --help para ver las opciones.\n").arg(error));
        return WrongUsage;
    }
    if (options->help) {
        printLines(stdout, oc::batchUsage());
        return Produced;
    }

    // No window is ever opened: reports are drawn off screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder and warns on every run without one: give it the one it
    // would pick itself, so a scheduler's log holds only what concerns the report.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString folder = QDir::tempPath() + QStringLiteral("/runtime-%1").arg(getuid());
        if (QDir().mkpath(folder) &&
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    }
    QGuiApplication app(argc, argv);
    // Schedulers often run with the "C" locale: the report still speaks Spanish.
    oc::applyUserLocale();
    const int status = run(*options);
    oc::Services::reset();
    return status;
}
