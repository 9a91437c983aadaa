/*
 * Exercises DataSessionImpl, the real data session, against a SQLite file in the temporary program
 * folder. It covers opening by path or bare name, recordsets with bound values, column checks,
 * value lookups, and opening a second connection from "DSN=...; UID=...; PWD=..." text, also from
 * another thread. Every session gets a sentinel password so tests can check it never appears in
 * shown messages or error text. Messages are recorded in interactive mode so the failures that
 * would be shown can be counted.
 */
#include "Doubles.h"
#include "Services.h"
#include "TestSupport.h"

#include <QSqlQuery>
#include <QtTest>

#include <thread>

using namespace oc;

class TestDataSession : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_db;
    // Owned by Services after init; kept to read the messages that were shown.
    octest::RecordingMessages* m_messages = nullptr;

    // The session is handed to Services before it is set up and opened. The returned reference is
    // to the object Services now owns, and that object is the current session when Open runs.
    DataSessionImpl& openSession(const QString& name) {
        std::unique_ptr<DataSessionImpl> session = Services::newDataSession();
        DataSessionImpl& s = *session;
        Services::set(std::move(session));
        s.setDatabaseName(name);
        s.setUserName(QStringLiteral("ana"));
        // A sentinel that tests search for in messages and error text.
        s.setPassword(QStringLiteral("Zx9-CENTINELA"));
        s.Open(true, 3, QString());
        return s;
    }

private Q_SLOTS:
    void init() {
        Services::reset();
        Services::setProgramFolder(m_dir.path());
        auto messages = std::make_unique<octest::RecordingMessages>();
        messages->isInteractive = true;
        m_messages = messages.get();
        Services::set(std::move(messages));
        m_db = m_dir.filePath(QStringLiteral("prueba.db"));
        // The file is created once because m_dir outlives each test, and no test writes to it.
        if (!QFileInfo::exists(m_db))
            octest::createSqliteDatabase(
                m_db,
                {
                    QStringLiteral("CREATE TABLE ta_configuracion (CLAVE TEXT, VALOR TEXT)"),
                    QStringLiteral("INSERT INTO ta_configuracion VALUES ('NOMBRE', 'Repuestos del Sur')"),
                    QStringLiteral("INSERT INTO ta_configuracion VALUES ('Calle', 'Av. O''Higgins')"),
                    QStringLiteral("INSERT INTO ta_configuracion VALUES ('Nulo', NULL)"),
                });
    }
    void cleanupTestCase() { Services::reset(); }

    void opensAFileByPathAndByName() {
        QVERIFY(openSession(m_db).IsOpen());
        // A bare name is <program folder>/<name>.db.
        DataSessionImpl& s = openSession(QStringLiteral("prueba"));
        QVERIFY(s.IsOpen());
        // Both ways reach the same file, which ConnectionString reports by absolute path.
        QCOMPARE(s.ConnectionString(),
                 QStringLiteral("Driver=SQLite; Database=") + QFileInfo(m_db).absoluteFilePath());
        s.connection().setCommandTimeout(360);
        QCOMPARE(s.connection().commandTimeout(), 360);
        QVERIFY(m_messages->shown.isEmpty());
    }

    void missingDatabaseIsNotCreated() {
        // Opening a missing file fails rather than creating it. It shows one message naming the
        // database but not the password, and connection() on the unopened session throws.
        DataSessionImpl& s = openSession(QStringLiteral("no_existe"));
        QVERIFY(!s.IsOpen());
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("no_existe.db"))));
        QCOMPARE(m_messages->shown.size(), 1);
        QVERIFY(m_messages->shown.first().contains(QStringLiteral("no_existe")));
        QVERIFY(!m_messages->shown.first().contains(QStringLiteral("Zx9-CENTINELA")));
        QVERIFY(!s.lastOpenError().contains(QStringLiteral("Zx9-CENTINELA")));
        QVERIFY_THROWS_EXCEPTION(ServiceError, s.connection());
    }

    void recordsetWithBoundValues() {
        DataSessionImpl& s = openSession(m_db);
        Recordset rs;
        // The quote travels as a value: no need (and no way) to escape it in the query text.
        s.OpenRecordset(QStringLiteral("SELECT VALOR FROM ta_configuracion WHERE CLAVE = ?"), rs,
                        {QStringLiteral("Calle")});
        QVERIFY(!rs.BOF());
        // Field names match in any letter case, and an unknown name throws.
        QCOMPARE(rs.Fields(QStringLiteral("valor")).toString(), QStringLiteral("Av. O'Higgins"));
        QVERIFY_THROWS_EXCEPTION(ServiceError, rs.Fields(QStringLiteral("NOHAY")));
        rs.MoveNext();
        QVERIFY(rs.EndOfFile());
        // After MoveNext past the only matching row there is no current record, so Fields throws
        // NoCurrentRecord.
        try {
            rs.Fields(QStringLiteral("VALOR"));
            QFAIL("no current record must fail");
        } catch (const ServiceError& e) {
            QCOMPARE(e.number(), int(ServiceError::NoCurrentRecord));
        }
        s.CloseRecordset(rs);
        QVERIFY(!rs.isOpen());

        s.OpenRecordset(QStringLiteral("SELECT VALOR FROM ta_configuracion WHERE CLAVE = ?"), rs,
                        {QStringLiteral("x' OR '1'='1")});
        // The bound text is compared as a plain value, so nothing matches and BOF and EndOfFile
        // are both true.
        QVERIFY(rs.BOF());
        QVERIFY(rs.EndOfFile());
        // Opening an open recordset opens it anew.
        s.OpenRecordset(QStringLiteral("SELECT VALOR FROM ta_configuracion WHERE CLAVE = ?"), rs,
                        {QStringLiteral("Nulo")});
        QVERIFY(!rs.BOF());
        // A NULL in the table comes back as a null QVariant.
        QVERIFY(rs.Fields(QStringLiteral("VALOR")).isNull());
    }

    void failingQueryRaisesADatabaseError() {
        DataSessionImpl& s = openSession(m_db);
        Recordset rs;
        try {
            s.OpenRecordset(QStringLiteral("SELECT * FROM no_hay_tabla"), rs);
            QFAIL("expected an error");
        } catch (const ServiceError& e) {
            QCOMPARE(e.number(), int(ServiceError::DatabaseError));
            QVERIFY(e.description().contains(QStringLiteral("no_hay_tabla")));
        }
        // The failed open leaves the recordset closed.
        QVERIFY(!rs.isOpen());
    }

    void columnExistsAndLookupValue() {
        DataSessionImpl& s = openSession(m_db);
        // Table and column names match in any letter case. An unknown table or column, or table
        // text that is not a plain name, gives false rather than an error.
        QVERIFY(s.ColumnExists(QStringLiteral("ta_configuracion"), QStringLiteral("clave")));
        QVERIFY(s.ColumnExists(QStringLiteral("TA_CONFIGURACION"), QStringLiteral("Valor")));
        QVERIFY(!s.ColumnExists(QStringLiteral("ta_configuracion"), QStringLiteral("otra")));
        QVERIFY(!s.ColumnExists(QStringLiteral("ta_configuracion2"), QStringLiteral("clave")));
        QVERIFY(!s.ColumnExists(QStringLiteral("ta_configuracion; DROP TABLE x"), QStringLiteral("clave")));
        // Returns VALOR where CLAVE equals the key. A missing key returns the default passed last,
        // and a table name with a blank throws.
        QCOMPARE(s.LookupValue(QStringLiteral("ta_configuracion"), QStringLiteral("NOMBRE"),
                               QStringLiteral("VALOR"), QStringLiteral("CLAVE"), 8, QString())
                     .toString(),
                 QStringLiteral("Repuestos del Sur"));
        QCOMPARE(s.LookupValue(QStringLiteral("ta_configuracion"), QStringLiteral("falta"),
                               QStringLiteral("VALOR"), QStringLiteral("CLAVE"), 8, QStringLiteral("def"))
                     .toString(),
                 QStringLiteral("def"));
        QVERIFY_THROWS_EXCEPTION(ServiceError, s.LookupValue(QStringLiteral("x y"), 1, QStringLiteral("a"),
                                                             QStringLiteral("b"), 8, QString()));
    }

    void connectionTextReachesTheSameDatabase() {
        DataSessionImpl& s = openSession(m_db);
        QVERIFY(s.IsOpen());
        const QString text = QStringLiteral("DSN=%1; UID=ana; PWD=Zx9-CENTINELA").arg(m_db);
        {
            // The handle lives only in this block so no copy remains when removeDatabase runs; Qt
            // warns about removing a connection still in use.
            QSqlDatabase db =
                openConnectionFromText(text, QStringLiteral("informe"), s.connectionParameters());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM ta_configuracion")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 3);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("informe"));
        try {
            // A DSN naming no reachable database throws, and its description leaves the password
            // out.
            openConnectionFromText(QStringLiteral("DSN=otra; UID=x; PWD=Zx9-CENTINELA"),
                                   QStringLiteral("informe2"), s.connectionParameters());
            QFAIL("expected an error");
        } catch (const ServiceError& e) {
            QVERIFY(!e.description().contains(QStringLiteral("Zx9-CENTINELA")));
        }
        // maskPassword replaces only the PWD value with ***.
        QCOMPARE(maskPassword(text), QStringLiteral("DSN=%1; UID=ana; PWD=***").arg(m_db));
    }

    // Viewers lay reports out on worker threads: there the session's own parameters must still be
    // used, not a guess from the name (which here would look in the wrong folder).
    void connectionTextFromAWorkerThread() {
        DataSessionImpl& s = openSession(QStringLiteral("prueba"));
        QVERIFY(s.IsOpen());
        const ConnectionParameters session = s.connectionParameters();
        QTemporaryDir elsewhere;
        // With the folder moved, resolving prueba by folder would miss the file, so reaching it
        // shows the session's parameters were used.
        Services::setProgramFolder(elsewhere.path());
        int rows = -1;
        QString error;
        // The connection is opened, used and removed on the worker thread, since a Qt SQL
        // connection is meant to be used only on the thread that created it.
        std::thread worker([&] {
            try {
                QSqlDatabase db = openConnectionFromText(QStringLiteral("DSN=prueba; UID=ana; PWD=x"),
                                                         QStringLiteral("hilo"), session);
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT count(*) FROM ta_configuracion")) && q.next())
                    rows = q.value(0).toInt();
            } catch (const ServiceError& e) {
                error = e.description();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("hilo"));
        });
        worker.join();
        // The folder is restored before the checks, because a failing QVERIFY returns from the
        // test at once and would leave it pointing elsewhere.
        Services::setProgramFolder(m_dir.path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rows, 3);
    }
};

OC_TEST_MAIN(TestDataSession)
#include "tst_datasession.moc"
