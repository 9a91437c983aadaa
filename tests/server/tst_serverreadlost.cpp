// The server ends a report's connection while its rows are arriving: the report is refused with a
// message that says so, in every kind of file, and nothing is left under the name asked for.
#include "Doubles.h"
#include "ModGlobal.h"
#include "ReportOutput.h"
#include "Services.h"
#include "StartSession.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace oc;

namespace {

// A lock only the watching connection of the test takes: the report's read waits on it half-way.
constexpr int PauseLock = 4242;

// 20,000 rows of about 1 kB, read in the order they were written.
const QByteArray WideReport =
    R"({ "title": "Lectura", "query": "SELECT RELLENO.N AS N, RELLENO.TEXTO AS TEXTO FROM RELLENO",
    "pageHeader": { "company": "Prueba", "details": [] }, "pageFooter": { "right": "Página {PageNumber} de {PageCount}" },
    "columns": [ { "field": "N", "header": "N", "width": 5, "format": "integer" },
                 { "field": "TEXTO", "header": "Texto", "width": 30 } ] })";

// The view RELLENO passes each text through oc_pausa, which waits for the lock when row 3,000 is
// read for the `pass`-th time on its connection (a PDF reads the rows twice: to count the pages,
// then to draw them). By then the server has sent 2,999 rows; a driver that gathers the whole result
// before its exec() returns meets the loss there, one that streams meets it after those rows.
QString pauseFunction(int pass) {
    // The 'oc.vistas' setting is set with is_local false, so it counts row-3,000 reads for the
    // whole connection. The second argument to current_setting makes an unset value null, and
    // nullif/coalesce turn null or '' into 0. With pass 2 (PDF), the first read stores 1 and goes
    // on; the second stores 2 and waits. The lock is released at once, so the wait lasts only as
    // long as the watching connection holds it.
    return QStringLiteral(
               "CREATE OR REPLACE FUNCTION oc_pausa(fila integer, texto text) RETURNS text VOLATILE "
               "LANGUAGE plpgsql AS $$ DECLARE vistas integer; BEGIN IF fila = 3000 THEN vistas := "
               "coalesce(nullif(current_setting('oc.vistas', true), ''), '0')::integer + 1; PERFORM "
               "set_config('oc.vistas', vistas::text, false); IF vistas = %1 THEN PERFORM "
               "pg_advisory_lock(%2); PERFORM pg_advisory_unlock(%2); END IF; END IF; RETURN texto; END $$")
        .arg(pass)
        .arg(PauseLock);
}

// Hidden and system entries are listed too, so any leftover or temporary file shows up.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestServerReadLost : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // The name carries the process id, so runs at the same time do not share a database.
    QString m_database;
    // The "vigia" connection holds the pause lock, finds the waiting backend and ends it.
    // pg_backend_pid() keeps its own backend out of every search.
    QSqlDatabase m_watch;

    QString launch() const {
        return QStringLiteral("@Server=%1:%2; @DbName=%3; @Usuario=%4; @Password=%5;")
            .arg(qEnvironmentVariable("OC_PG_HOST"), qEnvironmentVariable("OC_PG_PORT"), m_database,
                 qEnvironmentVariable("OC_PG_USER"), qEnvironmentVariable("OC_PG_PASSWORD"));
    }
    // The process id of the one backend of the test database, other than the watching one, whose
    // state matches `condition`; 0 once `finished` is true and none was found.
    int waitForBackend(const QString& condition, const std::function<bool()>& finished) {
        QSqlQuery q(m_watch);
        for (;;) {
            // finished() is read before the query. If the worker ended just before, one more query
            // still runs, so 0 is returned only when a search made after the end found nothing.
            const bool last = finished();
            if (!q.exec(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
                                       "AND pid <> pg_backend_pid() AND ") +
                        condition))
                qFatal("%s", qPrintable(q.lastError().text()));
            if (q.next())
                return q.value(0).toInt();
            if (last)
                return 0;
            QThread::yieldCurrentThread();
        }
    }
    // True only when the query runs and pg_terminate_backend reports that it signalled the
    // backend.
    bool terminate(int pid) {
        QSqlQuery q(m_watch);
        return q.exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)) && q.next() &&
               q.value(0).toBool();
    }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("OC_PG_PORT"))
            QSKIP("no test server: ./test starts one");
        m_database = QStringLiteral("oc_lectura_%1").arg(QCoreApplication::applicationPid());
        const QString script = m_dir.filePath(QStringLiteral("demo.sql"));
        QCOMPARE(octest::runCommand(octest::programDir() + QStringLiteral("/generar-demo"),
                                    {"--ordenes", "20000", "--formato", "postgresql", "--salida", script}),
                 0);
        QString err;
        QCOMPARE(
            octest::runPsql({"-d", "postgres", "-c", QStringLiteral("CREATE DATABASE %1").arg(m_database)}),
            0);
        QVERIFY2(octest::runPsql({"-d", m_database, "-f", script}, &err) == 0, qPrintable(err));
        QVERIFY2(octest::runPsql(
                     {"-d", m_database, "-c",
                      "CREATE TABLE relleno_datos AS SELECT n, 'fila ' || n || ' ' || repeat('x', 1000) "
                      "AS texto FROM generate_series(1, 20000) n"},
                     &err) == 0,
                 qPrintable(err));
        // The function is created here with pass 1 because the view below needs it. Each test row
        // replaces it with its own pass.
        QVERIFY2(octest::runPsql({"-d", m_database, "-c", pauseFunction(1)}, &err) == 0, qPrintable(err));
        QVERIFY2(octest::runPsql(
                     {"-d", m_database, "-c",
                      "CREATE VIEW relleno AS SELECT n, oc_pausa(n, texto) AS texto FROM relleno_datos"},
                     &err) == 0,
                 qPrintable(err));

        m_watch = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("vigia"));
        m_watch.setHostName(qEnvironmentVariable("OC_PG_HOST"));
        m_watch.setPort(qEnvironmentVariable("OC_PG_PORT").toInt());
        m_watch.setDatabaseName(m_database);
        m_watch.setUserName(qEnvironmentVariable("OC_PG_USER"));
        m_watch.setPassword(qEnvironmentVariable("OC_PG_PASSWORD"));
        QVERIFY2(m_watch.open(), qPrintable(m_watch.lastError().text()));

        Services::reset();
        resetModGlobal();
        // The program folder here is the program directory, not m_dir.
        Services::setProgramFolder(octest::programDir());
        Services::set(std::make_unique<octest::RecordingMessages>());
        setEndProgramHandler([](int) { QFAIL("the session must open"); });
        StartSession(launch());
        QVERIFY(Services::dataSession().IsOpen());
    }
    void cleanupTestCase() {
        Services::reset();
        if (m_watch.isValid()) {
            m_watch.close();
            // Dropping this copy before removeDatabase leaves no QSqlDatabase still referring to
            // the "vigia" connection.
            m_watch = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("vigia"));
        }
        // WITH (FORCE) also ends any backend still connected, such as the report's.
        if (!m_database.isEmpty())
            octest::runPsql({"-d", "postgres", "-c",
                             QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_database)});
    }

    void connectionEndedWhileReading_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("pass");
        // A PDF reads the rows twice, so the pause waits for the second pass; CSV and Excel read
        // them once.
        QTest::newRow("PDF, while the pages are drawn") << "lectura.pdf" << 2;
        QTest::newRow("CSV") << "lectura.csv" << 1;
        QTest::newRow("Excel") << "lectura.xlsx" << 1;
    }
    void connectionEndedWhileReading() {
        QFETCH(QString, output);
        QFETCH(int, pass);
        QString err;
        QVERIFY2(octest::runPsql({"-d", m_database, "-c", pauseFunction(pass)}, &err) == 0, qPrintable(err));
        const QString reportFile = m_dir.filePath(QStringLiteral("lectura.rpt"));
        {
            QFile f(reportFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(WideReport);
        }
        // A fresh folder for each row, so the check at the end sees only what this report left.
        QTemporaryDir out;
        const QString path = QDir(out.path()).filePath(output);

        // The lock is taken before the worker starts, so the report's backend is sure to block at
        // row 3,000.
        QSqlQuery lock(m_watch);
        QVERIFY(lock.exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(PauseLock)));
        // The worker writes failure; it is read only after join(), which orders the two threads.
        std::atomic<bool> finished = false;
        QString failure = QStringLiteral("(sin error)");
        // The parameters are read on this thread before the worker starts.
        const ConnectionParameters session = Services::dataSession().connectionParameters();
        std::thread worker([&] {
            try {
                report::PrepareInput in;
                in.reportFile = reportFile;
                in.session = session;
                in.connectionText = QStringLiteral("DSN=%1; UID=%2; PWD=%3")
                                        .arg(m_database, qEnvironmentVariable("OC_PG_USER"),
                                             qEnvironmentVariable("OC_PG_PASSWORD"));
                const auto prepared = report::prepareReport(in);
                report::writeReportFile(*prepared, path);
            } catch (const ServiceError& e) {
                failure = e.description();
            }
            finished = true;
        });
        // If the worker ends without ever waiting on the lock, finished lets the search stop and
        // return 0.
        const int pid = waitForBackend(QStringLiteral("wait_event_type = 'Lock' AND wait_event = 'advisory'"),
                                       [&] { return finished.load(); });
        const bool ended = pid > 0 && terminate(pid);
        // Unlocking also lets a backend that could not be ended carry on, so join() returns.
        lock.exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(PauseLock));
        // The join comes before every check: a failed QVERIFY returns early, and a joinable
        // std::thread being destroyed calls std::terminate.
        worker.join();
        QVERIFY2(pid > 0, qPrintable(QStringLiteral("the report never reached row 3,000: ") + failure));
        QVERIFY(ended);

        QVERIFY2(failure.startsWith(
                     QStringLiteral("Se perdió la conexión con la base de datos mientras se leía el "
                                    "informe")),
                 qPrintable(failure));
        QVERIFY2(failure.endsWith(QStringLiteral("el informe no se generó.")), qPrintable(failure));
        // Nothing is left under the name asked for, not even a partial or temporary file.
        QCOMPARE(entries(out.path()), QStringList());
    }
};

OC_TEST_MAIN_WITH(QGuiApplication, TestServerReadLost)
#include "tst_serverreadlost.moc"
