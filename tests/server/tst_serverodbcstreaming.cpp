// Reports through an ODBC data source of PostgreSQL's driver read their rows in batches through a
// cursor, as reports through PostgreSQL's own driver do, instead of the driver reading the whole
// result into memory first; a data source that chooses for itself keeps its choice.
#include "DataSession.h"
#include "ModGlobal.h"
#include "Services.h"
#include "StartSession.h"
#include "TestSupport.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace oc;

namespace {

// Data sources of the same database that choose differently for themselves, in odbc.ini.
struct Source {
    const char* row;
    const char* name;
    const char* settings; // the data source's own, in its section of odbc.ini
    const char* added;    // what the program adds to the connection text
    int fetchSize;        // rows per batch the server is asked for; -1: no cursor
};
const Source Sources[] = {
    {"a plain data source", "flujo_simple", "", "UseDeclareFetch=1;Fetch=2000", 2000},
    {"its own batch size", "flujo_lote", "Fetch=50\n", "UseDeclareFetch=1", 50},
    {"its own batch size, another letter case", "flujo_minusculas", "fetch=70\n", "UseDeclareFetch=1", 70},
    {"whole results, by choice", "flujo_entero", "UseDeclareFetch=0\n", "Fetch=2000", -1},
    {"a cursor of the default size", "flujo_cursor", "UseDeclareFetch=1\n", "Fetch=2000", 2000},
};

} // namespace

class TestServerOdbcStreaming : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_database;

    // The batch size the server was last asked for by a connection other than the monitor's, or -1
    // when no connection reads through a cursor.
    static int fetchSizeOnServer(QSqlDatabase& monitor) {
        QSqlQuery q(monitor);
        if (!q.exec(QStringLiteral("SELECT query FROM pg_stat_activity WHERE datname = current_database() "
                                   "AND pid <> pg_backend_pid()")))
            qWarning("pg_stat_activity: %s", qPrintable(q.lastError().text()));
        static const QRegularExpression fetch(QStringLiteral("\\bfetch\\s+(\\d+)\\s+in\\s"),
                                              QRegularExpression::CaseInsensitiveOption);
        int size = -1;
        while (q.next())
            if (const QRegularExpressionMatch m = fetch.match(q.value(0).toString()); m.hasMatch())
                size = m.captured(1).toInt();
        return size;
    }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("OC_PG_PORT"))
            QSKIP("no test server: ./test starts one");
        m_database = qEnvironmentVariable("OC_PG_DATABASE");
        QFile ini(m_dir.filePath(QStringLiteral("CN000pr.INI")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[BaseDeDatos]\nMotor=ODBC\n");
        QList<std::pair<QString, QString>> sources;
        for (const Source& source : Sources)
            sources.append({QString::fromLatin1(source.name), QString::fromLatin1(source.settings)});
        QVERIFY(octest::useOdbcDataSources(m_dir.path(), m_database, sources));
    }
    void init() {
        Services::reset();
        resetModGlobal();
        Services::setProgramFolder(m_dir.path());
        setEndProgramHandler([](int) { QFAIL("the session did not open"); });
    }
    void cleanupTestCase() { Services::reset(); }

    void reportConnectionsReadInBatches_data() {
        QTest::addColumn<QString>("dataSource");
        QTest::addColumn<QString>("added");
        QTest::addColumn<int>("fetchSize");
        for (const Source& source : Sources)
            QTest::newRow(source.row) << source.name << source.added << source.fetchSize;
    }
    void reportConnectionsReadInBatches() {
        QFETCH(QString, dataSource);
        QFETCH(QString, added);
        QFETCH(int, fetchSize);
        StartSession(QStringLiteral("@Server=%1:%2; @DbName=%3; @Usuario=%4; @Password=%5;")
                         .arg(qEnvironmentVariable("OC_PG_HOST"), qEnvironmentVariable("OC_PG_PORT"),
                              dataSource, qEnvironmentVariable("OC_PG_USER"),
                              qEnvironmentVariable("OC_PG_PASSWORD")));
        QVERIFY(Services::dataSession().IsOpen());

        // The connection a report opens, as the report engine opens it.
        {
            QSqlDatabase report =
                openConnectionFromText(modGlobal().ReportConnectionString, QStringLiteral("informe"),
                                       Services::dataSession().connectionParameters());
            QCOMPARE(report.databaseName().section(QLatin1Char(';'), 3), added);

            QSqlDatabase monitor =
                QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("monitor"));
            monitor.setHostName(qEnvironmentVariable("OC_PG_HOST"));
            monitor.setPort(qEnvironmentVariable("OC_PG_PORT").toInt());
            monitor.setDatabaseName(m_database);
            monitor.setUserName(qEnvironmentVariable("OC_PG_USER"));
            monitor.setPassword(qEnvironmentVariable("OC_PG_PASSWORD"));
            QVERIFY2(monitor.open(), qPrintable(monitor.lastError().text()));
            {
                QSqlQuery rows(report);
                rows.setForwardOnly(true);
                QVERIFY(rows.prepare(QStringLiteral("SELECT n FROM generate_series(1, 100000) AS n")));
                QVERIFY2(rows.exec(), qPrintable(rows.lastError().text()));
                QVERIFY(rows.next());
                QCOMPARE(rows.value(0).toInt(), 1);
                QCOMPARE(fetchSizeOnServer(monitor), fetchSize);
                // The rows after the first batch come, in order, from the next ones.
                int last = 1;
                while (rows.next())
                    QCOMPARE(rows.value(0).toInt(), ++last);
                QCOMPARE(last, 100000);
            }
            monitor.close();
            report.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("monitor"));
        QSqlDatabase::removeDatabase(QStringLiteral("informe"));
    }
};

OC_TEST_MAIN(TestServerOdbcStreaming)
#include "tst_serverodbcstreaming.moc"
