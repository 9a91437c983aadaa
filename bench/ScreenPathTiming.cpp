// oc-bench-screen: times the screen path end to end, as the user meets it.
//
//   oc-bench-screen REPS "<launch string>"
//
// Builds the program's form through the service registry, as ordenes-compra does, and REPS times
// asks it for the report on the screen (the toolbar's "PANTALLA", which F5 presses) with the form's
// default ranges; the clock runs from the request to the moment the viewer's page view has painted
// page 1. One line per repetition on standard output: "ms=<time>". Each viewer is closed before the
// next request, as a user would close it.
//
// Offscreen the report engine writes a PDF instead of opening a viewer (there is no screen to show
// it on); the engine here opens the viewer all the same, after the same check for rows the engine
// makes, so the measured path is the window program's.
#include "ModGlobal.h"
#include "PageView.h"
#include "PreparedReport.h"
#include "PurchaseOrderReportForm.h"
#include "ReportEngineImpl.h"
#include "ReportErrors.h"
#include "ReportRun.h"
#include "ReportViewer.h"
#include "Services.h"
#include "UserLocale.h"
#include "WidgetServices.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSqlQuery>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

[[noreturn]] void fail(const QString& text) {
    std::fprintf(stderr, "oc-bench-screen: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

// The registry's engine, except that a report for the screen always goes to the viewer.
class ViewerEngine : public oc::ReportEngine {
public:
    explicit ViewerEngine(oc::ReportEngineImpl::Collaborators collaborators)
        : m_viewer(collaborators.viewer), m_engine(std::move(collaborators)) {}
    void SetDestination(qint32 destination) override {
        m_destination = destination;
        m_engine.SetDestination(destination);
    }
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
    void RunReport(qint32 mode) override {
        if (m_destination != m_engine.ScreenDestination()) {
            m_engine.RunReport(mode);
            return;
        }
        // What the engine does for the screen when there is one: make sure there are rows, then
        // hand a run to the viewer.
        const auto prepared = m_engine.preparedReport();
        {
            oc::report::ReportConnection connection(*prepared);
            QSqlQuery probe(connection.database());
            oc::report::execReportQuery(probe, prepared->existsSql, prepared->existsBinds, *prepared);
            if (!probe.next())
                throw oc::report::noDataError();
        }
        m_viewer(std::make_shared<oc::report::ReportRun>(prepared));
    }

private:
    oc::ReportEngineImpl::Viewer m_viewer;
    oc::ReportEngineImpl m_engine;
    qint32 m_destination = -1;
};

// Ends the wait once the page view has painted with a page to show: page 1, at the top.
class PaintWatch : public QObject {
public:
    PaintWatch(oc::PageView* view, QEventLoop* loop) : m_view(view), m_loop(loop) {}
    bool painted() const { return m_painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_painted && m_view->pageCount() > 0) {
            m_painted = true;
            // The filter sees the paint event before the view handles it: the loop ends on the
            // next turn, once page 1 has been drawn.
            QTimer::singleShot(0, m_loop, &QEventLoop::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    oc::PageView* m_view;
    QEventLoop* m_loop;
    bool m_painted = false;
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fputs("usage: oc-bench-screen REPS \"<launch string>\"\n", stderr);
        return 2;
    }
    const int reps = QString::fromLocal8Bit(argv[1]).toInt();
    const QString launch = QString::fromLocal8Bit(argv[2]);
    if (reps < 1)
        fail(QStringLiteral("bad repetition count"));

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    oc::applyUserLocale();
    QApplication::setFont(oc::suiteFont());
    // The program folder (report files, INI) is the build's bin/, beside this program's folder,
    // unless OC_BENCH_PROGRAM_FOLDER names another.
    const QString programFolder = qEnvironmentVariable("OC_BENCH_PROGRAM_FOLDER");
    oc::Services::setProgramFolder(
        programFolder.isEmpty()
            ? QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).absolutePath()
            : programFolder);
    oc::setEndProgramHandler([](int) { fail(QStringLiteral("the session did not open")); });
    oc::modGlobal().CommandLine = launch;

    // Wired as ordenes-compra wires itself, the viewer windows included.
    oc::installWidgetServices();
    QPointer<oc::ReportViewer> viewer;
    const oc::ReportEngineImpl::Viewer windows = oc::reportViewerWindows();
    oc::Services::setReportViewer([&viewer, windows](std::shared_ptr<oc::report::ReportRun> run) {
        windows(std::move(run));
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<oc::ReportViewer*>(widget); found && found->isVisible())
                viewer = found;
    });
    oc::Services::setFactory([]() -> std::unique_ptr<oc::ReportEngine> {
        return std::make_unique<ViewerEngine>(oc::Services::reportEngineCollaborators());
    });

    {
        oc::PurchaseOrderReportForm form;
        form.load();
        form.show();
        QCoreApplication::processEvents();

        for (int rep = 0; rep < reps; ++rep) {
            QEventLoop loop;
            QElapsedTimer clock;
            clock.start();
            form.onToolbarButtonClick(QStringLiteral("PANTALLA"));
            if (!viewer)
                fail(QStringLiteral("no viewer opened (a message in the form?)"));
            PaintWatch watch(viewer->pageView(), &loop);
            viewer->pageView()->viewport()->installEventFilter(&watch);
            QTimer::singleShot(120000, &loop, &QEventLoop::quit);
            loop.exec();
            const qint64 nanoseconds = clock.nsecsElapsed();
            if (!watch.painted())
                fail(QStringLiteral("page 1 was not painted within two minutes"));
            std::printf("ms=%.3f\n", double(nanoseconds) / 1e6);
            std::fflush(stdout);
            viewer->pageView()->viewport()->removeEventFilter(&watch);
            viewer->close(); // stops the layout; the window deletes itself
            while (viewer)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }
    oc::Services::reset();
    return 0;
}
