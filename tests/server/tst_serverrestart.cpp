// A server stopped between two reports: the next report fails with a clear message, the program
// stays usable, and once the server is back the next report works without restarting anything.
#include "Doubles.h"
#include "ModGlobal.h"
#include "ReportEngineImpl.h"
#include "Services.h"
#include "Settings.h"
#include "StartSession.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QtTest>

using namespace oc;

// Both tests share the one session opened in initTestCase. The second test runs after the first
// has stopped and restarted the server, so it also checks that the session still works after the
// restart.
class TestServerRestart : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_database;

    // Runs the command through bash -c, so an environment variable holding a full command with
    // arguments works. The output is discarded.
    static int shell(const QString& command) {
        return octest::runCommand(QStringLiteral("bash"), {QStringLiteral("-c"), command}, nullptr, nullptr,
                                  120000);
    }
    // One report, as the form would ask for it, written to a file.
    void report(const QString& path) {
        // The formulas and the selection are set again on every call, so the request is identical
        // before, during and after the outage.
        ReportEngine& engine = Services::reportEngine();
        engine.SetExtraFormulas(
            {QStringLiteral("AgruparPorProveedor='-1'"), QStringLiteral("ResaltarGarantias='-1'")}, 5);
        const QString name = Cfg(QStringLiteral("NOMBRE"));
        // RP_OC.rpt from the program folder, for March 2025, reached through the connection string
        // kept in modGlobal.
        engine.PrepareReport(
            octest::programDir() + QStringLiteral("/RP_OC.rpt"), {QString()},
            QStringLiteral(
                "{C_MV_CPTE.Fecha} >= Date(2025,03,01)  AND {C_MV_CPTE.Fecha} <= Date(2025,03,31) "),
            modGlobal().ReportConnectionString, QStringLiteral("Nombreempresa = '%1'").arg(name), QString(),
            QString(), QString(), QString(), QString(), QString(), QString());
        engine.WriteReport(path);
    }

private Q_SLOTS:
    // The test has to restart the server, so without a start command the whole class is skipped.
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("OC_PG_START_COMMAND"))
            QSKIP("no test server: ./test starts one");
        m_database = QStringLiteral("oc_reinicio_%1").arg(QCoreApplication::applicationPid());
        const QString script = m_dir.filePath(QStringLiteral("demo.sql"));
        QCOMPARE(octest::runCommand(octest::programDir() + QStringLiteral("/generar-demo"),
                                    {"--ordenes", "1000", "--formato", "postgresql", "--salida", script}),
                 0);
        QCOMPARE(
            octest::runPsql({"-d", "postgres", "-c", QStringLiteral("CREATE DATABASE %1").arg(m_database)}),
            0);
        QCOMPARE(octest::runPsql({"-d", m_database, "-f", script}), 0);
        // Services and the global state are reset before the session opens, so nothing from an
        // earlier state stays. Messages are recorded instead of shown.
        Services::reset();
        resetModGlobal();
        Services::setProgramFolder(octest::programDir());
        Services::set(std::make_unique<octest::RecordingMessages>());
        // A session that fails to open ends the program through this handler, which here fails the
        // test instead.
        setEndProgramHandler([](int) { QFAIL("the session must open"); });
        StartSession(QStringLiteral("@Server=%1:%2; @DbName=%3; @Usuario=%4; @Password=%5;")
                         .arg(qEnvironmentVariable("OC_PG_HOST"), qEnvironmentVariable("OC_PG_PORT"),
                              m_database, qEnvironmentVariable("OC_PG_USER"),
                              qEnvironmentVariable("OC_PG_PASSWORD")));
        QVERIFY(Services::dataSession().IsOpen());
    }
    void cleanupTestCase() {
        if (!m_database.isEmpty()) {
            // The server is started again whatever the test left behind; "|| true" lets a server
            // that is already running pass. Services is reset before the drop, because PostgreSQL
            // refuses to drop a database while a connection to it is open.
            shell(qEnvironmentVariable("OC_PG_START_COMMAND") + QStringLiteral(" >/dev/null 2>&1 || true"));
            Services::reset();
            octest::runPsql(
                {"-d", "postgres", "-c", QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_database)});
        }
    }

    // The order matters: a report before the stop, a failing one while the server is down, then
    // one after the start.
    void reportsAcrossAServerRestart() {
        const QString before = m_dir.filePath(QStringLiteral("antes.pdf"));
        report(before);
        QVERIFY(QFileInfo(before).size() > 0);

        QCOMPARE(shell(qEnvironmentVariable("OC_PG_STOP_COMMAND")), 0);
        const QString during = m_dir.filePath(QStringLiteral("durante.pdf"));
        try {
            report(during);
            QFAIL("a report without a server must fail");
        } catch (const ServiceError& e) {
            // The message must name the database and must not contain the password.
            QVERIFY2(e.description().contains(m_database), qPrintable(e.description()));
            QVERIFY(!e.description().contains(qEnvironmentVariable("OC_PG_PASSWORD")));
        }
        // The file must be missing after the failure; an empty or partial file under this name
        // would fail the test.
        QVERIFY(!QFileInfo::exists(during)); // nothing half-written under the final name

        QCOMPARE(shell(qEnvironmentVariable("OC_PG_START_COMMAND") + QStringLiteral(" >/dev/null")), 0);
        const QString after = m_dir.filePath(QStringLiteral("despues.pdf"));
        report(after);
        QVERIFY(QFileInfo(after).size() > 0);
        // The session itself reconnected: configuration values read again.
        QVERIFY(Cfg(QStringLiteral("NOMBRE")).contains(QStringLiteral("Repuestos")));
    }

    // Qt runs slots in declaration order, so this test runs after the restart test. The 1-second
    // limit is shorter than the 3-second sleep.
    void statementPastTheTimeOutEndsWithAClearMessage() {
        DataSession& session = Services::dataSession();
        session.connection().setCommandTimeout(1);
        Recordset rs;
        try {
            session.OpenRecordset(QStringLiteral("SELECT pg_sleep(3)"), rs);
            QFAIL("the statement must be cancelled");
        } catch (const ServiceError& e) {
            QVERIFY2(e.description().contains(QStringLiteral("tiempo máximo de 1 segundos")),
                     qPrintable(e.description()));
        }
        // 360 is the value the session test finds as "6min" on the server. The query after it
        // shows that the connection still works after the cancelled statement.
        session.connection().setCommandTimeout(360);
        session.OpenRecordset(QStringLiteral("SELECT 1 AS uno"), rs);
        QCOMPARE(rs.Fields(QStringLiteral("uno")).toInt(), 1);
    }
};

OC_TEST_MAIN_WITH(QGuiApplication, TestServerRestart)
#include "tst_serverrestart.moc"
