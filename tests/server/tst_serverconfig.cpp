// The session's own reads — configuration values, settings, report file resolution, lookups — give
// the same answers on the embedded database and on the PostgreSQL server, from the same generated
// data and the same test code.
#include "Doubles.h"
#include "ModGlobal.h"
#include "ReportFileResolution.h"
#include "Services.h"
#include "Settings.h"
#include "StartSession.h"
#include "TestSupport.h"

#include <QtTest>

using namespace oc;

// Runs the same checks once per backend. Both backends load data produced by the same generator in
// `initTestCase`.
class TestServerConfig : public QObject {
    Q_OBJECT
private:
    // Holds the SQLite file and the PostgreSQL script for the whole run.
    QTemporaryDir m_dir;
    // `m_database` stays empty unless a PostgreSQL database was created. Both the skip in
    // `sameAnswers` and the drop in `cleanupTestCase` depend on that.
    QString m_sqlite, m_database;

    // Resets services and globals so the second backend starts clean. The handler turns any
    // attempt by `StartSession` to end the program into a test failure. SQLite is chosen by an
    // empty server.
    void start(const QString& backend) {
        Services::reset();
        resetModGlobal();
        Services::setProgramFolder(octest::programDir());
        Services::set(std::make_unique<octest::RecordingMessages>());
        setEndProgramHandler([](int) { QFAIL("the session must open"); });
        if (backend == QLatin1String("SQLite"))
            StartSession(
                QStringLiteral("@Server=; @DbName=%1; @Usuario=demo; @Password=demo;").arg(m_sqlite));
        else
            StartSession(QStringLiteral("@Server=%1:%2; @DbName=%3; @Usuario=%4; @Password=%5;")
                             .arg(qEnvironmentVariable("OC_PG_HOST"), qEnvironmentVariable("OC_PG_PORT"),
                                  m_database, qEnvironmentVariable("OC_PG_USER"),
                                  qEnvironmentVariable("OC_PG_PASSWORD")));
        QVERIFY(Services::dataSession().IsOpen());
    }

private Q_SLOTS:
    // Generates the demo data, 1000 orders, into SQLite. PostgreSQL is prepared only when
    // `OC_PG_PORT` is set.
    void initTestCase() {
        m_sqlite = m_dir.filePath(QStringLiteral("config.db"));
        const QStringList common{QStringLiteral("--ordenes"), QStringLiteral("1000")};
        QCOMPARE(octest::runCommand(octest::programDir() + QStringLiteral("/generar-demo"),
                                    common + QStringList{"--salida", m_sqlite}),
                 0);
        if (qEnvironmentVariableIsEmpty("OC_PG_PORT"))
            return;
        // The process id in the database name keeps concurrent runs from using the same database.
        m_database = QStringLiteral("oc_config_%1").arg(QCoreApplication::applicationPid());
        const QString script = m_dir.filePath(QStringLiteral("config.sql"));
        QCOMPARE(octest::runCommand(octest::programDir() + QStringLiteral("/generar-demo"),
                                    common + QStringList{"--formato", "postgresql", "--salida", script}),
                 0);
        QCOMPARE(
            octest::runPsql({"-d", "postgres", "-c", QStringLiteral("CREATE DATABASE %1").arg(m_database)}),
            0);
        QCOMPARE(octest::runPsql({"-d", m_database, "-f", script}), 0);
    }
    void cleanupTestCase() {
        Services::reset();
        if (!m_database.isEmpty())
            octest::runPsql(
                {"-d", "postgres", "-c", QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_database)});
    }

    void sameAnswers_data() {
        QTest::addColumn<QString>("backend");
        QTest::newRow("SQLite") << "SQLite";
        QTest::newRow("PostgreSQL") << "PostgreSQL";
    }
    // Every answer below is compared with fixed values, so both backends must give the same
    // answers.
    void sameAnswers() {
        QFETCH(QString, backend);
        if (backend == QLatin1String("PostgreSQL") && m_database.isEmpty())
            QSKIP("no test server: ./test starts one");
        start(backend);
        const ModGlobal& g = modGlobal();
        // Settings loaded from the lower-case table, found in any letter case.
        QVERIFY(g.SettingsLoaded);
        QCOMPARE(g.ConfigTable, QStringLiteral("ta_configuracion"));
        QCOMPARE(g.BackgroundColour, 16777215);
        // Configuration values: a key with a trailing blank and in another letter case, a missing key.
        QCOMPARE(Cfg(QStringLiteral("Calle")), QStringLiteral("Av. O'Higgins"));
        QCOMPARE(Cfg(QStringLiteral("localidad ")), Cfg(QStringLiteral("Localidad")));
        QVERIFY(!Cfg(QStringLiteral("Localidad")).trimmed().isEmpty());
        // A missing key yields a single blank, not an empty string.
        QCOMPARE(Cfg(QStringLiteral("NoExisteEstaClave")), QStringLiteral(" "));
        // Report files through TA_REPORTES: a bare name, a relative folder, no row at all.
        const QString folder = Services::utilities().AsFolderPath(Services::programFolder());
        QString name = QStringLiteral("RP_OC");
        QCOMPARE(NombreReporte(name, g.StationKey), folder + QStringLiteral("RP_OC.rpt"));
        name = QStringLiteral("rp_oc_dmr");
        // A lower-case name finds its row in any letter case, and that row's relative folder is
        // joined to the program folder.
        QCOMPARE(NombreReporte(name, g.StationKey), folder + QStringLiteral("informes/RP_OC_DMR.rpt"));
        name = QStringLiteral("RP_OC_Cumplimiento_Detallado");
        QCOMPARE(NombreReporte(name, g.StationKey),
                 folder + QStringLiteral("RP_OC_Cumplimiento_Detallado.rpt"));
        // Voucher types, as the last-resort step reads them.
        QCOMPARE(Services::dataSession()
                     .LookupValue(QStringLiteral("V_TA_CPTE"), QStringLiteral("OC"),
                                  QStringLiteral("SISTEMA"), QStringLiteral("Codigo"), 8, QString())
                     .toString(),
                 QStringLiteral("Compras"));
        // The column is asked for in lower case and must still be found.
        QVERIFY(Services::dataSession().ColumnExists(QStringLiteral("C_MV_CPTE"), QStringLiteral("fecha")));
        // The session's reads must not have shown any message. If one was shown, the recorded text
        // is printed.
        auto* messages = dynamic_cast<octest::RecordingMessages*>(&Services::messages());
        QVERIFY2(messages && messages->shown.isEmpty(), qPrintable(messages->shown.join('\n')));
    }
};

OC_TEST_MAIN(TestServerConfig)
#include "tst_serverconfig.moc"
