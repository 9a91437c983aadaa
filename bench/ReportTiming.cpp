// oc-bench-report: times one report request inside one process, the way the program makes it.
//
//   oc-bench-report first-page REPS "<launch string>" [reporte-oc options]
//       from the request to page 1 being ready in a viewer (the run's page-ready callback)
//   oc-bench-report file REPS "<launch string>" [reporte-oc options, with --salida FILE]
//       from the request to the file written
//
// The request is assembled by the same code as the form and reporte-oc (GenerateReport), from the
// same options as reporte-oc. One line per repetition on standard output: "ms=<time>".
// Start-up (Qt, fonts, the session) happens once before the first repetition and is not timed.
#include "BatchOptions.h"
#include "FormFields.h"
#include "ModGlobal.h"
#include "PreparedReport.h"
#include "ReportEngineImpl.h"
#include "ReportErrors.h"
#include "ReportRequest.h"
#include "ReportRun.h"
#include "Services.h"
#include "StartSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSqlQuery>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

void fail(const QString& text) {
    std::fprintf(stderr, "oc-bench-report: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
    std::_Exit(1); // no static destructors: a failure may come while Qt and the session are still up
}

// Stands where the viewer window stands: the screen destination hands the prepared report to a
// run that lays pages out on its worker thread; the clock stops when page 1 is ready.
class FirstPageEngine : public oc::ReportEngine {
public:
    void SetDestination(qint32 destination) override { m_engine.SetDestination(destination); }
    qint32 PrinterDestination() override { return m_engine.PrinterDestination(); }
    qint32 ScreenDestination() override { return m_engine.ScreenDestination(); }
    void setApplicationFolder(const QString& folder) override { m_engine.setApplicationFolder(folder); }
    QString ApplicationFolder() override { return m_engine.ApplicationFolder(); }
    void PrepareReport(const QString& reportFile, const QStringList& parameters, const QString& formula,
                       const QString& connection, const QVariant& h1, const QVariant& h2, const QVariant& h3,
                       const QVariant& h4, const QVariant& h5, const QString& e1, const QString& e2,
                       const QString& e3) override {
        m_engine.PrepareReport(reportFile, parameters, formula, connection, h1, h2, h3, h4, h5, e1, e2, e3);
    }
    void SetExtraFormulas(const QStringList& assignments, qint32 count) override {
        m_engine.SetExtraFormulas(assignments, count);
    }

    // What the engine does for the screen before it hands the run over: make sure there are rows.
    void RunReport(qint32) override {
        const auto prepared = m_engine.preparedReport();
        {
            oc::report::ReportConnection connection(*prepared);
            QSqlQuery probe(connection.database());
            oc::report::execReportQuery(probe, prepared->existsSql, prepared->existsBinds, *prepared);
            if (!probe.next())
                throw oc::report::noDataError();
        }
        m_pageReady = false;
        m_run = std::make_shared<oc::report::ReportRun>(prepared);
        m_run->start(
            [this](int index) {
                if (index != 0)
                    return;
                std::lock_guard lock(m_mutex);
                m_pageReady = true;
                m_elapsedAtPage = m_clock->nsecsElapsed();
                m_changed.notify_all();
            },
            [this](bool, const QString& error) {
                std::lock_guard lock(m_mutex);
                m_error = error;
                m_finished = true;
                m_changed.notify_all();
            });
    }

    // Times one request; returns nanoseconds to page 1.
    qint64 time(const oc::ReportFormInputs& inputs) {
        QElapsedTimer clock;
        m_clock = &clock;
        m_finished = false;
        m_error.clear();
        clock.start();
        QList<oc::FilterCriterion> criteria;
        const oc::ReportRequest request = oc::GenerateReport(inputs, criteria, this);
        if (request.rejected())
            fail(QStringLiteral("the ranges were refused: ") + request.rejection);
        qint64 elapsed = 0;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_pageReady || m_finished; });
            if (!m_pageReady)
                fail(QStringLiteral("no page was laid out: ") + m_error);
            elapsed = m_elapsedAtPage;
        }
        m_run.reset(); // cancels the rest of the layout, as closing the viewer does
        m_clock = nullptr;
        return elapsed;
    }

private:
    // Made as the registry makes its own, so it reads the session the benchmark opened.
    oc::ReportEngineImpl m_engine{oc::Services::reportEngineCollaborators()};
    std::shared_ptr<oc::report::ReportRun> m_run;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_pageReady = false;
    bool m_finished = false;
    QString m_error;
    qint64 m_elapsedAtPage = 0;
    QElapsedTimer* m_clock = nullptr;
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fputs("usage: oc-bench-report first-page|file REPS \"<launch string>\" [reporte-oc options]\n",
                   stderr);
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const int reps = QString::fromLocal8Bit(argv[2]).toInt();
    QStringList arguments;
    for (int i = 3; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if ((mode != u"first-page" && mode != u"file") || reps < 1)
        fail(QStringLiteral("bad mode or repetition count"));

    QString error;
    const std::optional<oc::BatchOptions> options = oc::parseBatchArguments(arguments, error);
    if (!options)
        fail(error);
    if ((mode == u"file") == options->outputPath.isEmpty())
        fail(QStringLiteral("--salida goes with file, and only with it"));

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    // The program folder (report files, INI) is the build's bin/, beside this program's folder,
    // unless OC_BENCH_PROGRAM_FOLDER names another (bench/run's, whose INI chooses ODBC).
    const QString programFolder = qEnvironmentVariable("OC_BENCH_PROGRAM_FOLDER");
    oc::Services::setProgramFolder(
        programFolder.isEmpty()
            ? QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).absolutePath()
            : programFolder);

    oc::setEndProgramHandler([](int) { fail(QStringLiteral("the session did not open")); });
    oc::modGlobal().CommandLine = options->launchString;
    oc::StartSession(options->launchString);

    // The form's controls, filled as reporte-oc fills them.
    const oc::ReportFormInputs inputs = oc::formInputsOf(*options);

    try {
        FirstPageEngine firstPage;
        firstPage.SetDestination(firstPage.ScreenDestination());
        for (int rep = 0; rep < reps; ++rep) {
            qint64 nanoseconds = 0;
            if (mode == u"first-page") {
                nanoseconds = firstPage.time(inputs);
            } else {
                oc::ReportEngineImpl engine(oc::Services::reportEngineCollaborators());
                QElapsedTimer clock;
                clock.start();
                QList<oc::FilterCriterion> criteria;
                const oc::ReportRequest request =
                    oc::GenerateReport(inputs, criteria, &engine, options->outputPath);
                nanoseconds = clock.nsecsElapsed();
                if (request.rejected())
                    fail(QStringLiteral("the ranges were refused: ") + request.rejection);
            }
            std::printf("ms=%.3f\n", double(nanoseconds) / 1e6);
            std::fflush(stdout);
        }
    } catch (const oc::ServiceError& e) {
        fail(QStringLiteral("Error %1: %2").arg(e.number()).arg(e.description()));
    }
    oc::Services::reset();
    return 0;
}
