/*
 * Tests Cfg, which reads one value from the configuration table named in modGlobal().ConfigTable.
 * Most tests open a real SQLite file built by openFixture. The others install a
 * RecordingDataSession scripted to fail or return rows, plus a ScriptedUtilities that answers each
 * reported error and records the report. Together they pin down how the key is trimmed, matched
 * and bound, what a missing key, a NULL value or a bad table name returns, and what each error
 * answer does.
 */
#include "Doubles.h"
#include "ModGlobal.h"
#include "Services.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QtTest>

using namespace oc;
using namespace octest;

class TestCfg : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    // The file is built only once because m_dir lives for the whole test object; later calls just
    // open a new session on it. TA_CONFIGURACION holds a different NOMBRE from ta_configuracion2,
    // so the result shows which table was read.
    void openFixture() {
        const QString path = m_dir.filePath(QStringLiteral("cfg.db"));
        if (!QFileInfo::exists(path))
            createSqliteDatabase(
                path, {
                          QStringLiteral("CREATE TABLE TA_CONFIGURACION (CLAVE TEXT, VALOR TEXT)"),
                          QStringLiteral("INSERT INTO TA_CONFIGURACION VALUES ('NOMBRE', 'Empresa Clásica')"),
                          QStringLiteral("CREATE TABLE ta_configuracion2 (CLAVE TEXT, VALOR TEXT)"),
                          QStringLiteral("INSERT INTO ta_configuracion2 VALUES ('NOMBRE', 'Empresa Dos')"),
                          QStringLiteral("INSERT INTO ta_configuracion2 VALUES ('Localidad', 'Rosario')"),
                          QStringLiteral("INSERT INTO ta_configuracion2 VALUES ('Nulo', NULL)"),
                          QStringLiteral("INSERT INTO ta_configuracion2 VALUES ('Calle', 'Av. O''Higgins')"),
                          QStringLiteral("INSERT INTO ta_configuracion2 VALUES ('Doble', 'primero')"),
                          QStringLiteral("INSERT INTO ta_configuracion2 VALUES ('Doble', 'segundo')"),
                      });
        // A real session on the file, placed in Services so Cfg uses it.
        auto session = Services::newDataSession();
        session->setDatabaseName(path);
        session->Open(true, 3, QString());
        QVERIFY(session->IsOpen());
        Services::set(std::move(session));
    }

private Q_SLOTS:
    void init() {
        Services::reset();
        resetModGlobal();
        Services::set(std::make_unique<RecordingMessages>());
    }
    void cleanupTestCase() { Services::reset(); }

    // The key is trimmed and compared in any letter case. A missing key gives one blank, while a
    // NULL value gives an empty string. Because the key is bound, quotes in it find nothing and
    // quotes in the value come back whole. Of two rows with the same key, the first inserted is
    // returned.
    void valuesFromTheTable_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("found") << "NOMBRE"
                               << "Empresa Dos";
        QTest::newRow("key with a trailing blank") << "Localidad "
                                                   << "Rosario";
        QTest::newRow("key with leading blanks") << "  Localidad"
                                                 << "Rosario";
        QTest::newRow("missing key is one blank") << "NoExiste"
                                                  << " ";
        QTest::newRow("NULL value is empty") << "Nulo"
                                             << "";
        QTest::newRow("quote in the value") << "Calle"
                                            << "Av. O'Higgins";
        QTest::newRow("quote in the key finds nothing") << "x' OR '1'='1"
                                                        << " ";
        QTest::newRow("first of two rows") << "Doble"
                                           << "primero";
        QTest::newRow("key in another letter case") << "localidad"
                                                    << "Rosario";
    }
    void valuesFromTheTable() {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        openFixture();
        modGlobal().ConfigTable = QStringLiteral("ta_configuracion2");
        QCOMPARE(Cfg(key), expected);
    }

    void blankTableNameDefaultsAndSticks() {
        openFixture();
        // A blank table name falls back to TA_CONFIGURACION and is written back to modGlobal, so
        // the second call uses it directly.
        modGlobal().ConfigTable = QStringLiteral("   ");
        QCOMPARE(Cfg(QStringLiteral("NOMBRE")), QStringLiteral("Empresa Clásica"));
        QCOMPARE(modGlobal().ConfigTable, QStringLiteral("TA_CONFIGURACION"));
        QCOMPARE(Cfg(QStringLiteral("NOMBRE")), QStringLiteral("Empresa Clásica"));
    }

    // A failing query: Ignore goes on through the remaining steps, reporting each failure again;
    // any other answer returns "" at once without closing the recordset.
    void failureAnswers_data() {
        // answers is the sequence ScriptedUtilities gives to successive error reports. reports
        // counts those reports, and closed tells whether CloseRecordset was reached.
        QTest::addColumn<QList<short>>("answers");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("reports");
        QTest::addColumn<bool>("closed");
        // Ignore: the open fails, then BOF on the unopened recordset fails (enters the reading
        // branch), the reading fails, and CloseRecordset fails: four reports, result still empty.
        QTest::newRow("ignore") << QList<short>{5} << "" << 4 << true;
        // Abort and cancel stop at the first report, so the recordset is never closed.
        QTest::newRow("abort") << QList<short>{3} << "" << 1 << false;
        QTest::newRow("cancel (2)") << QList<short>{2} << "" << 1 << false;
    }
    void failureAnswers() {
        QFETCH(QList<short>, answers);
        QFETCH(QString, expected);
        QFETCH(int, reports);
        QFETCH(bool, closed);
        auto utilities = std::make_unique<ScriptedUtilities>();
        utilities->answers = answers;
        ScriptedUtilities* u = utilities.get();
        Services::set(std::move(utilities));
        auto session = std::make_unique<RecordingDataSession>();
        RecordingDataSession* s = session.get();
        Services::set(std::move(session));
        // The only scripted result throws on open, so the first step of Cfg fails with database
        // error 3146.
        s->results <<
            [](Recordset&) { throw ServiceError(3146, QStringLiteral("Error de la base de datos")); };
        modGlobal().ConfigTable = QStringLiteral("ta_configuracion");

        QCOMPARE(Cfg(QStringLiteral("NOMBRE")), expected);
        QCOMPARE(u->reports.size(), reports);
        // Every report names Cfg after its last bar.
        for (const QString& r : u->reports)
            QVERIFY(r.endsWith(QStringLiteral("|Cfg")));
        QCOMPARE(s->log.contains(QStringLiteral("CloseRecordset")), closed);
    }

    void tableNameThatIsNotAPlainNameNeverReachesTheQuery() {
        auto utilities = std::make_unique<ScriptedUtilities>();
        ScriptedUtilities* u = utilities.get();
        Services::set(std::move(utilities));
        auto session = std::make_unique<RecordingDataSession>();
        RecordingDataSession* s = session.get();
        Services::set(std::move(session));
        // A name with blanks and a semicolon is refused before any query runs, giving one error
        // report and an empty result.
        modGlobal().ConfigTable = QStringLiteral("ta_configuracion; DROP TABLE x");
        QCOMPARE(Cfg(QStringLiteral("NOMBRE")), QString());
        QCOMPARE(u->reports.size(), 1);
        QVERIFY(s->queries.isEmpty());
    }

    void keyIsBoundNotSpliced() {
        auto session = std::make_unique<RecordingDataSession>();
        RecordingDataSession* s = session.get();
        Services::set(std::move(session));
        modGlobal().ConfigTable = QStringLiteral("ta_configuracion");
        s->results << [](Recordset& rs) {
            rs.open(std::make_unique<MemoryRecordSource>(QStringList{"VALOR"},
                                                         QList<QVariantList>{{QStringLiteral("v")}}));
        };
        // The blanks around the key are trimmed before binding, and UPPER on both sides gives the
        // case-insensitive match. Only the key is bound; the table name goes into the query text.
        QCOMPARE(Cfg(QStringLiteral(" Localidad ")), QStringLiteral("v"));
        QCOMPARE(s->queries.size(), 1);
        QCOMPARE(s->queries.first().first,
                 QStringLiteral("SELECT VALOR FROM ta_configuracion WHERE UPPER(CLAVE) = UPPER(?)"));
        QCOMPARE(s->queries.first().second, QVariantList{QStringLiteral("Localidad")});
        // One query means exactly one open and one close, with nothing else done on the session.
        QCOMPARE(s->log, (QStringList{"OpenRecordset", "CloseRecordset"}));
    }
};

OC_TEST_MAIN(TestCfg)
#include "tst_cfg.moc"
