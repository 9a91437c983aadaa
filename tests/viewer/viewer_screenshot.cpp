// Opens the viewer on a report of a suite database and saves a picture of the window once the
// layout has finished: for looking at the viewer without a display.
//
//   viewer-screenshot <database.db> <report.rpt> <picture.png> [width height [page]]
#include "PageView.h"
#include "PreparedReport.h"
#include "ReportRun.h"
#include "ReportViewer.h"
#include "ServiceError.h"
#include "TestSupport.h"
#include "WidgetServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <cstdio>

namespace {

// The company header as the form builds it from the configuration table, quotes doubled.
QStringList headerAssignments(const QString& databasePath) {
    // If the database does not open, the list stays empty and the report runs without header
    // assignments.
    QStringList out;
    {
        // The inner scope destroys the database handle and query before removeDatabase, which Qt
        // requires once the connection is no longer in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("screenshot"));
        db.setDatabaseName(databasePath);
        if (db.open()) {
            QHash<QString, QString> config;
            QSqlQuery q(QStringLiteral("SELECT CLAVE, VALOR FROM ta_configuracion"), db);
            while (q.next())
                config.insert(q.value(0).toString().toUpper(), q.value(1).toString().trimmed());
            // Quotes are doubled because each value lands inside a single-quoted literal: O'Brien
            // becomes O''Brien.
            auto quoted = [](QString v) { return v.replace(QLatin1Char('\''), QStringLiteral("''")); };
            out << QStringLiteral("Nombreempresa = '%1'").arg(quoted(config.value(QStringLiteral("NOMBRE"))))
                << QStringLiteral("Localidad = '%1'").arg(quoted(config.value(QStringLiteral("LOCALIDAD"))))
                << QStringLiteral("Direccion = '%1 %2'")
                       .arg(quoted(config.value(QStringLiteral("CALLE"))),
                            quoted(config.value(QStringLiteral("NUMERO"))))
                << QStringLiteral("CodigoPostal = '%1'").arg(quoted(config.value(QStringLiteral("CPOSTAL"))))
                << QStringLiteral("Telefono = '%1'").arg(quoted(config.value(QStringLiteral("TELEFONO"))));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("screenshot"));
    return out;
}

} // namespace

int main(int argc, char* argv[]) {
    octest::prepareTestEnvironment();
    QApplication app(argc, argv);
    QApplication::setFont(oc::suiteFont()); // as the program sets it
    const QStringList args = app.arguments();
    // With fewer than three arguments after the program name, it prints usage and exits with 2.
    if (args.size() < 4) {
        std::fputs("uso: viewer-screenshot <base.db> <informe.rpt> <imagen.png> [ancho alto]\n", stderr);
        return 2;
    }
    oc::report::PrepareInput input;
    input.reportFile = args[2];
    input.connectionText = QStringLiteral("DSN=%1; UID=demo; PWD=demo").arg(args[1]);
    // The selection keeps a span of Fecha and type 'OC'. The type is checked as both >= and <= on
    // the trimmed value.
    input.selectionFormula = QStringLiteral(
        "{C_MV_CPTE.Fecha} >= Date(2025,03,01) AND {C_MV_CPTE.Fecha} <= Date(2025,06,30) AND "
        "TrimLeft(TrimRight({C_MV_CPTE.TC})) >= 'OC' AND TrimLeft(TrimRight({C_MV_CPTE.TC})) <= 'OC'");
    input.assignments =
        QStringList{QStringLiteral("AgruparPorProveedor='-1'"), QStringLiteral("ResaltarGarantias='-1'")} +
        headerAssignments(args[1]);
    std::shared_ptr<oc::report::PreparedReport> prepared;
    // If preparation fails, the service error's description is printed and the program exits with
    // 1 before any window is shown.
    try {
        prepared = oc::report::prepareReport(input);
    } catch (const oc::ServiceError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.description()));
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    auto run = std::make_shared<oc::report::ReportRun>(prepared);
    // The QPointer lets the loop below notice if the viewer is destroyed and exit with 1.
    QPointer<oc::ReportViewer> viewer = new oc::ReportViewer(run);
    if (args.size() >= 6)
        viewer->resize(args[4].toInt(), args[5].toInt());
    viewer->show();
    // OC_VIEWER_EARLY=1: the picture is taken while the later pages are still being laid out.
    const bool early = qEnvironmentVariableIntValue("OC_VIEWER_EARLY") == 1;
    qint64 firstPage = -1;
    // Events are pumped in slices of up to 20 ms, and the first moment any page is ready is
    // recorded.
    while (viewer && viewer->isLayingOut()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (firstPage < 0 && viewer->pagesReady() > 0)
            firstPage = clock.elapsed();
        // In early mode the loop stops once more than three pages are ready, with a short wait so
        // they get painted.
        if (early && viewer->pagesReady() > 3) {
            QTest::qWait(100);
            break;
        }
    }
    if (!viewer)
        return 1;
    // firstPage stays -1 if the layout ended before any iteration saw a ready page.
    std::printf("first page shown after %lld ms, %d pages laid out in %lld ms\n", firstPage,
                viewer->pagesReady(), clock.elapsed());
    // The page argument is 1-based, so 1 shows the first page.
    if (args.size() >= 7)
        viewer->goToPage(args[6].toInt() - 1);
    // OC_VIEWER_SEARCH=text: the picture shows the search for that text.
    if (const QString term = qEnvironmentVariable("OC_VIEWER_SEARCH"); !term.isEmpty()) {
        viewer->findChild<QLineEdit*>(QStringLiteral("searchBox"))->setText(term);
        QSignalSpy done(viewer.data(), &oc::ReportViewer::searchFinished);
        viewer->findNext();
        // The wait's result is ignored: the picture is taken even if the search times out.
        done.wait(10000);
    }
    // A short wait lets pending paints finish before the window is grabbed.
    QTest::qWait(200);
    if (!viewer->grab().save(args[3]))
        return 1;
    std::printf("%s\n", qPrintable(args[3]));
    viewer->close();
    return 0;
}
