// The lookup dialog's search against the real PostgreSQL server that ./test starts (OC_PG_*
// variables), by its own driver and through ODBC: accents and letter case aside, every word typed.
#include "Doubles.h"
#include "LookupDialog.h"
#include "ModGlobal.h"
#include "Services.h"
#include "StartSession.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

using namespace oc;

// Each row of search_data runs the whole search once: with PostgreSQL's own driver, then through
// ODBC. Both rows use the one temporary folder and the one ODBC data source set up in
// initTestCase.
class TestServerLookup : public QObject {
    Q_OBJECT
private:
    // These are read from the OC_PG_* variables. Only an empty port skips the test case; the other
    // four may be empty.
    QString m_host, m_port, m_user, m_password, m_database;
    QTemporaryDir m_dir;
    // The statuses given to the end-program handler. Empty means StartSession did not try to end
    // the program.
    QList<int> m_ended;

private Q_SLOTS:
    void initTestCase() {
        m_host = qEnvironmentVariable("OC_PG_HOST");
        m_port = qEnvironmentVariable("OC_PG_PORT");
        m_user = qEnvironmentVariable("OC_PG_USER");
        m_password = qEnvironmentVariable("OC_PG_PASSWORD");
        m_database = qEnvironmentVariable("OC_PG_DATABASE");
        if (m_port.isEmpty())
            QSKIP("no test server: ./test starts one");
        // The ODBC row connects through this data source, suite_odbc, which names m_database.
        QVERIFY(octest::useOdbcDataSource(m_dir.path(), QStringLiteral("suite_odbc"), m_database));
    }
    // Resetting the services closes the session, and with it the row's temporary table.
    void cleanup() { Services::reset(); }

    void search_data() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("PostgreSQL") << "PostgreSQL";
        QTest::newRow("ODBC") << "ODBC";
    }
    void search() {
        QFETCH(QString, engine);
        Services::reset();
        resetModGlobal();
        Services::setProgramFolder(m_dir.path());
        Services::set(std::make_unique<octest::RecordingMessages>());
        m_ended.clear();
        // The handler records the status instead of ending the process, so a session that fails to
        // start shows up as the check below failing.
        setEndProgramHandler([this](int status) { m_ended << status; });
        // Truncate makes the second row replace the first row's Motor entry rather than keep it.
        QFile ini(m_dir.filePath(QStringLiteral("CN000pr.INI")));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[BaseDeDatos]\nMotor=%1\n").arg(engine).toUtf8());
        ini.close();
        // For ODBC the @DbName is the data source's name; for PostgreSQL it is the database
        // itself.
        const QString database = engine == QLatin1String("ODBC") ? QStringLiteral("suite_odbc") : m_database;
        StartSession(QStringLiteral("@Server=SUITE/%1:%2; @DbName=%3; @Usuario=%4; @Password=%5; @Caja=1;")
                         .arg(m_host, m_port, database, m_user, m_password));
        QVERIFY(m_ended.isEmpty());
        QVERIFY(Services::dataSession().IsOpen());

        // A table of this connection only, gone when the session closes.
        {
            // The session's own connection must be used, because a TEMP table is seen only by the
            // connection that created it. A reference dynamic_cast throws std::bad_cast if the
            // session is of another type.
            QSqlQuery q(dynamic_cast<DataSessionImpl&>(Services::dataSession()).database());
            QVERIFY(q.exec(QStringLiteral("CREATE TEMP TABLE busqueda_articulos (IDARTICULO varchar(15), "
                                          "DESCRIPCION varchar(60))")));
            QVERIFY(q.exec(QStringLiteral(
                "INSERT INTO busqueda_articulos VALUES ('A1', 'Aceite para tractor'), "
                "('A2', 'Filtro de TRACTOR, aceite'), ('A3', 'Aceite hidráulico'), ('A4', 'Casa López'), "
                "('A5', 'Tuerca 10%')")));
        }
        const LookupCatalogueEntry entry{QStringLiteral("ARTICULOS"),
                                         QStringLiteral("busqueda_articulos"),
                                         {QStringLiteral("DESCRIPCION"), QStringLiteral("IDARTICULO")}};
        // Each pair holds the typed text and the codes expected, in the order shown. "tractor
        // aceite" finds A1 and A2 whatever the order or case of the words. "hidraulico a3" finds
        // A3 because one word matches DESCRIPCION and the other IDARTICULO. "aceite camion" finds
        // nothing, since no row has "camion".
        const QList<std::pair<QString, QStringList>> searches = {
            {QStringLiteral("lopez"), {"A4"}},
            {QStringLiteral("CASA LÓPEZ"), {"A4"}},
            {QStringLiteral("tractor aceite"), {"A1", "A2"}},
            {QStringLiteral("hidraulico a3"), {"A3"}},
            {QStringLiteral("aceite camion"), {}},
            {QStringLiteral("10%"), {"A5"}},
        };
        LookupDialog dialog(entry, QStringLiteral("IDARTICULO"));
        dialog.load();
        // With the filter still empty, all five rows are listed.
        QCOMPARE(dialog.table()->rowCount(), 5);
        for (const auto& [typed, codes] : searches) {
            dialog.filterBox()->setText(typed);
            QStringList shown;
            // QTRY_VERIFY2 keeps retrying until the table matches or its time-out passes, so a
            // filter applied after setText is still caught. On failure the message gives the text
            // typed, the codes shown and the status label.
            QTRY_VERIFY2(
                [&] {
                    shown.clear();
                    // Column 1 holds IDARTICULO, the second field of the entry.
                    for (int r = 0; r < dialog.table()->rowCount(); ++r)
                        shown << dialog.table()->item(r, 1)->text();
                    return shown == codes;
                }(),
                qPrintable(typed + QStringLiteral(": ") + shown.join(QLatin1Char(',')) + QLatin1Char(' ') +
                           dialog.statusLabel()->text()));
        }
    }
};

OC_TEST_MAIN_WITH(QApplication, TestServerLookup)
#include "tst_serverlookup.moc"
