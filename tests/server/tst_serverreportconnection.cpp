// The report engine's own connections to the PostgreSQL server that ./test starts: every
// destination reads with the session's command time-out, can write nothing and has the server's
// compilation of statements to machine code (JIT) off.
#include "Doubles.h"
#include "ModGlobal.h"
#include "ReportEngineImpl.h"
#include "ReportRun.h"
#include "Services.h"
#include "StartSession.h"
#include "TestSupport.h"

#include <QtTest>

using namespace oc;

namespace {

// A report whose every row calls a function that tries to write and then fails on purpose, saying
// what the connection that ran it allowed: the failure carries the finding out of any destination.
const char* const ProbeFunction = R"(
CREATE TABLE oc_sonda_escrituras (n integer);
CREATE FUNCTION oc_sonda() RETURNS integer LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    escritura text := 'escribe';
BEGIN
    BEGIN
        INSERT INTO oc_sonda_escrituras VALUES (1);
    EXCEPTION WHEN read_only_sql_transaction THEN
        escritura := 'no escribe';
    END;
    RAISE EXCEPTION 'sonda: espera %, %, jit %', current_setting('statement_timeout'), escritura,
        current_setting('jit');
END $$;
)";

const char* const ProbeReport = R"({ "title": "Sonda",
    "query": "SELECT C_MV_CPTE.NUMERO AS NUMERO, oc_sonda() AS SONDA FROM C_MV_CPTE",
    "formulas": { "Nombreempresa": "", "Direccion": "", "Localidad": "", "CodigoPostal": "", "Telefono": "" },
    "columns": [ { "field": "NUMERO" }, { "field": "SONDA" } ] })";

} // namespace

class TestServerReportConnection : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_database;
    QString m_reportFile;

    // The session on the test server, by PostgreSQL's own driver or through the ODBC data source.
    void openSession(const QString& engine) {
        QFile ini(m_dir.filePath(QStringLiteral("CN000pr.INI")));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // "IMPRESORA" writes its PDF into this folder instead of printing.
        ini.write(QStringLiteral("[BaseDeDatos]\nMotor=%1\n[Reportes]\nCarpetaSalida=%2\n")
                      .arg(engine, m_dir.filePath(QStringLiteral("salida")))
                      .toUtf8());
        ini.close();
        const bool odbc = engine == QLatin1String("ODBC");
        StartSession(QStringLiteral("@Server=%1:%2; @DbName=%3; @Usuario=%4; @Password=%5;")
                         .arg(qEnvironmentVariable("OC_PG_HOST"), qEnvironmentVariable("OC_PG_PORT"),
                              odbc ? QStringLiteral("sonda_odbc") : m_database,
                              qEnvironmentVariable("OC_PG_USER"), qEnvironmentVariable("OC_PG_PASSWORD")));
        QVERIFY(Services::dataSession().IsOpen());
    }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("OC_PG_PORT"))
            QSKIP("no test server: ./test starts one");
        m_database = QStringLiteral("oc_conexion_%1").arg(QCoreApplication::applicationPid());
        QString err;
        QCOMPARE(octest::runPsql({QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-c"),
                                  QStringLiteral("CREATE DATABASE %1").arg(m_database)},
                                 &err),
                 0);
        QVERIFY2(octest::runPsql({QStringLiteral("-d"), m_database, QStringLiteral("-c"),
                                  QStringLiteral("CREATE TABLE C_MV_CPTE (NUMERO integer); "
                                                 "INSERT INTO C_MV_CPTE VALUES (1), (2), (3);")},
                                 &err) == 0,
                 qPrintable(err));
        QVERIFY2(octest::runPsql({QStringLiteral("-d"), m_database, QStringLiteral("-c"),
                                  QString::fromLatin1(ProbeFunction)},
                                 &err) == 0,
                 qPrintable(err));
        QFile report(m_dir.filePath(QStringLiteral("sonda.rpt")));
        QVERIFY(report.open(QIODevice::WriteOnly));
        report.write(ProbeReport);
        m_reportFile = report.fileName();
        QVERIFY(octest::useOdbcDataSource(m_dir.path(), QStringLiteral("sonda_odbc"), m_database));
    }
    void init() {
        Services::reset();
        resetModGlobal();
        Services::setProgramFolder(m_dir.path());
        Services::set(std::make_unique<octest::RecordingMessages>());
        setEndProgramHandler([](int) { QFAIL("the session did not open"); });
    }
    void cleanupTestCase() {
        Services::reset();
        if (!m_database.isEmpty())
            octest::runPsql({QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-c"),
                             QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_database)});
    }

    void everyDestinationReadsOnlyWithTheSessionsTimeOutAndNoJit_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("destination");
        for (const char* engine : {"PostgreSQL", "ODBC"}) {
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s, %s", engine, name) << engine;
            };
            row("PDF") << "informe.pdf";
            row("Excel") << "informe.xlsx";
            row("CSV") << "informe.csv";
            row("printer") << "IMPRESORA";
            row("viewer") << "PANTALLA";
        }
    }
    void everyDestinationReadsOnlyWithTheSessionsTimeOutAndNoJit() {
        QFETCH(QString, engine);
        QFETCH(QString, destination);
        openSession(engine);
        ReportEngineImpl reports(Services::reportEngineCollaborators());
        QString failure;
        try {
            reports.PrepareReport(m_reportFile, {QString()}, QString(), modGlobal().ReportConnectionString,
                                  QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                                  QString());
            if (destination == QLatin1String("IMPRESORA")) {
                reports.SetDestination(reports.PrinterDestination());
                reports.RunReport(1);
            } else if (destination == QLatin1String("PANTALLA")) {
                // The viewer lays its pages out through a run of its own (offscreen the engine
                // would write a PDF instead, so the run is started here as the viewer starts it).
                report::ReportRun run(reports.preparedReport());
                run.start();
                QVERIFY(run.waitForFinished(60000));
                failure = run.errorText();
            } else {
                reports.WriteReport(m_dir.filePath(destination));
            }
        } catch (const ServiceError& e) {
            failure = e.description();
        }
        // The session's command time-out of 360 s, the write refused, and no JIT.
        QVERIFY2(failure.contains(QStringLiteral("sonda: espera 6min, no escribe, jit off")),
                 qPrintable(failure));
    }
};

OC_TEST_MAIN_WITH(QGuiApplication, TestServerReportConnection)
#include "tst_serverreportconnection.moc"
