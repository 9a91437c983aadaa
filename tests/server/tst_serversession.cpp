// The data session against the real PostgreSQL server that ./test starts (OC_PG_* variables), by
// its own driver and through ODBC.
#include "Doubles.h"
#include "ModGlobal.h"
#include "Services.h"
#include "StartSession.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QtTest>

using namespace oc;

// init() gives each row a fresh Services. The INI file written into the temporary program folder
// chooses the engine before StartSession reads the launch text.
class TestServerSession : public QObject {
    Q_OBJECT
private:
    QString m_host, m_port, m_user, m_password, m_database;
    QTemporaryDir m_dir;
    // This points into the messages object that Services owns; init() sets it again for every row.
    octest::RecordingMessages* m_messages = nullptr;
    // Collects the statuses passed to the end-program handler; an empty list means the session
    // opened without ending the program.
    QList<int> m_ended;

    // The file is truncated, so only this row's engine is in it.
    void writeIni(const QString& engine) {
        QFile f(m_dir.filePath(QStringLiteral("CN000pr.INI")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[BaseDeDatos]\nMotor=%1\n").arg(engine).toUtf8());
    }

    // The server goes after "SUITE/", and @Caja is always 1.
    QString launch(const QString& server, const QString& password, const QString& database) const {
        return QStringLiteral("@Server=SUITE/%1; @DbName=%2; @Usuario=%3; @Password=%4; @Caja=1;")
            .arg(server, database, m_user, password);
    }

private Q_SLOTS:
    void initTestCase() {
        m_host = qEnvironmentVariable("OC_PG_HOST");
        m_port = qEnvironmentVariable("OC_PG_PORT");
        m_user = qEnvironmentVariable("OC_PG_USER");
        m_password = qEnvironmentVariable("OC_PG_PASSWORD");
        m_database = qEnvironmentVariable("OC_PG_DATABASE");
        if (m_port.isEmpty())
            QSKIP("no test server: ./test starts one");
        // The ODBC data source "suite_odbc" points at the same database as the native driver, and
        // is set up in the temporary folder.
        QVERIFY(octest::useOdbcDataSource(m_dir.path(), QStringLiteral("suite_odbc"), m_database));
    }
    void init() {
        Services::reset();
        resetModGlobal();
        Services::setProgramFolder(m_dir.path());
        auto messages = std::make_unique<octest::RecordingMessages>();
        m_messages = messages.get();
        Services::set(std::move(messages));
        m_ended.clear();
        setEndProgramHandler([this](int status) { m_ended << status; });
        // Removing the INI keeps one row's engine from reaching the next.
        QFile::remove(m_dir.filePath(QStringLiteral("CN000pr.INI")));
    }
    void cleanupTestCase() { Services::reset(); }

    void opensWithItsOwnDriver_data() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("PostgreSQL") << "PostgreSQL";
        QTest::newRow("ODBC") << "ODBC";
    }
    void opensWithItsOwnDriver() {
        QFETCH(QString, engine);
        writeIni(engine);
        // ODBC is reached by its data source name, not by the database name.
        const QString database = engine == QLatin1String("ODBC") ? QStringLiteral("suite_odbc") : m_database;
        StartSession(launch(m_host + QLatin1Char(':') + m_port, m_password, database));
        QVERIFY2(m_ended.isEmpty(), qPrintable(m_messages->shown.join('\n')));
        // A dynamic_cast to a reference throws std::bad_cast if the session is not a
        // DataSessionImpl.
        auto& session = dynamic_cast<DataSessionImpl&>(Services::dataSession());
        QVERIFY(session.IsOpen());
        QCOMPARE(session.parameters().driver,
                 engine == QLatin1String("ODBC") ? QStringLiteral("QODBC") : QStringLiteral("QPSQL"));
        // The command time-out of 360 s became the server's statement timeout.
        QSqlQuery q(session.database());
        QVERIFY(q.exec(QStringLiteral("SHOW statement_timeout")));
        QVERIFY(q.next());
        // 360 seconds is 6 minutes, which PostgreSQL shows as "6min".
        QCOMPARE(q.value(0).toString(), QStringLiteral("6min"));
        // Bound values and letter case of names work the same as on the embedded database.
        Recordset rs;
        // The quote in the value checks that it travels as a bound value. It is read back as
        // "VALOR" although the query aliases it "Valor".
        session.OpenRecordset(QStringLiteral("SELECT CAST(? AS text) AS Valor"), rs,
                              {QStringLiteral("Av. O'Higgins")});
        QCOMPARE(rs.Fields(QStringLiteral("VALOR")).toString(), QStringLiteral("Av. O'Higgins"));
        // The report engine reaches the same database from the connection text.
        {
            QSqlDatabase other =
                openConnectionFromText(modGlobal().ReportConnectionString, QStringLiteral("informe"),
                                       session.connectionParameters());
            QSqlQuery r(other);
            QVERIFY(r.exec(QStringLiteral("SELECT current_database()")));
            QVERIFY(r.next());
            QCOMPARE(r.value(0).toString(), m_database);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("informe"));
    }

    void failuresSayWhyWithoutThePassword_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("database");
        // The password is a sentinel string that can be searched for in the message.
        QTest::newRow("wrong password") << "127.0.0.1:" + qEnvironmentVariable("OC_PG_PORT")
                                        << "Zx9-CENTINELA" << qEnvironmentVariable("OC_PG_DATABASE");
        QTest::newRow("missing database") << "127.0.0.1:" + qEnvironmentVariable("OC_PG_PORT")
                                          << qEnvironmentVariable("OC_PG_PASSWORD") << "no_existe_db";
        // Nothing listens on port 1, so the connection is refused.
        QTest::newRow("closed port") << "127.0.0.1:1" << qEnvironmentVariable("OC_PG_PASSWORD")
                                     << qEnvironmentVariable("OC_PG_DATABASE");
    }
    void failuresSayWhyWithoutThePassword() {
        QFETCH(QString, server);
        QFETCH(QString, password);
        QFETCH(QString, database);
        m_messages->isInteractive = true;
        QElapsedTimer timer;
        timer.start();
        StartSession(launch(server, password, database));
        // Each failure must be reported within 30 seconds rather than waiting a long time.
        QVERIFY(timer.elapsed() < 30000);
        // The program ends exactly once, with status 1, after exactly one message.
        QCOMPARE(m_ended, QList<int>{1});
        QCOMPARE(m_messages->shown.size(), 1);
        const QString message = m_messages->shown.first();
        // The message must name both the database and the server, and must never contain the
        // password.
        QVERIFY2(message.contains(database) && message.contains(server), qPrintable(message));
        QVERIFY(!message.contains(password));
    }
};

OC_TEST_MAIN(TestServerSession)
#include "tst_serversession.moc"
