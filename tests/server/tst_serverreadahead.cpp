// Through ODBC the rows of a long report are read on a thread and a connection of their own while
// its pages are laid out: the same file as when they are read on the laying-out thread, and the
// same refusal when the read fails part way.
#include "Doubles.h"
#include "ModGlobal.h"
#include "ReadAheadRows.h"
#include "ReportOutput.h"
#include "Services.h"
#include "StartSession.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QtTest>

#include <limits>

using namespace oc;

namespace {

// 3,000 rows, some 60 pages; with `failing`, the read stops at row 2,500 (a division by zero in a
// column the count of the rows does not compute; the rows come in the index's order, unsorted, so
// the server meets it in the second batch, after the first has been handed over).
QByteArray reportText(bool failing) {
    return QByteArray(R"({ "title": "Adelanto", "query": "SELECT FILAS.N AS N, FILAS.TEXTO AS TEXTO, )") +
           (failing ? "100 / (FILAS.N - 2500)" : "FILAS.N * 2") + R"( AS DOBLE FROM FILAS",
    "pageHeader": { "company": "Prueba", "details": [] }, "pageFooter": { "right": "Página {PageNumber} de {PageCount}" },
    "columns": [ { "field": "N", "header": "N", "width": 5, "format": "integer" },
                 { "field": "TEXTO", "header": "Texto", "width": 20 },
                 { "field": "DOBLE", "header": "Doble", "width": 8, "format": "integer" } ],
    "sort": ["N"] })";
}

} // namespace

class TestServerReadAhead : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_database;

    // The report written to PDF, reading ahead from `readAheadFrom` rows on: the file's bytes, or
    // the failure's text.
    QByteArray write(bool failing, qint64 readAheadFrom) {
        report::ReadAheadRows::setReadAheadFrom(readAheadFrom);
        const QString reportFile = m_dir.filePath(QStringLiteral("adelanto.rpt"));
        {
            QFile f(reportFile);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return "no report file";
            f.write(reportText(failing));
        }
        const QString path = m_dir.filePath(QStringLiteral("adelanto.pdf"));
        QFile::remove(path);
        try {
            report::PrepareInput in;
            in.reportFile = reportFile;
            in.session = Services::dataSession().connectionParameters();
            in.connectionText = modGlobal().ReportConnectionString;
            report::writeReportFile(*report::prepareReport(in), path);
        } catch (const ServiceError& e) {
            return e.description().toUtf8();
        }
        QFile pdf(path);
        return pdf.open(QIODevice::ReadOnly) ? pdf.readAll() : QByteArray("no PDF");
    }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("OC_PG_PORT"))
            QSKIP("no test server: ./test starts one");
        m_database = QStringLiteral("oc_adelanto_%1").arg(QCoreApplication::applicationPid());
        QString err;
        QCOMPARE(
            octest::runPsql({"-d", "postgres", "-c", QStringLiteral("CREATE DATABASE %1").arg(m_database)}),
            0);
        QVERIFY2(
            octest::runPsql({"-d", m_database, "-c",
                             "CREATE TABLE filas AS SELECT n, 'fila ' || n AS texto "
                             "FROM generate_series(1, 3000) n; CREATE INDEX ON filas (n); ANALYZE filas"},
                            &err) == 0,
            qPrintable(err));
        QFile ini(m_dir.filePath(QStringLiteral("CN000pr.INI")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[BaseDeDatos]\nMotor=ODBC\n");
        ini.close();
        QVERIFY(octest::useOdbcDataSource(m_dir.path(), QStringLiteral("adelanto_odbc"), m_database));

        Services::reset();
        resetModGlobal();
        Services::setProgramFolder(m_dir.path());
        Services::set(std::make_unique<octest::RecordingMessages>());
        setEndProgramHandler([](int) { QFAIL("the session must open"); });
        StartSession(QStringLiteral("@Server=%1:%2; @DbName=adelanto_odbc; @Usuario=%3; @Password=%4;")
                         .arg(qEnvironmentVariable("OC_PG_HOST"), qEnvironmentVariable("OC_PG_PORT"),
                              qEnvironmentVariable("OC_PG_USER"), qEnvironmentVariable("OC_PG_PASSWORD")));
        QVERIFY(Services::dataSession().IsOpen());
        report::setPdfTimeForTests(QDateTime(QDate(2026, 3, 15), QTime(10, 30)));
    }
    void cleanupTestCase() {
        report::ReadAheadRows::setReadAheadFrom(0);
        report::setPdfTimeForTests({});
        Services::reset();
        if (!m_database.isEmpty())
            octest::runPsql({"-d", "postgres", "-c",
                             QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_database)});
    }

    void sameOutcomeReadAheadOrNot_data() {
        QTest::addColumn<bool>("failing");
        QTest::newRow("every row read") << false;
        QTest::newRow("the read fails part way") << true;
    }
    void sameOutcomeReadAheadOrNot() {
        QFETCH(bool, failing);
        const QByteArray onItsThread = write(failing, std::numeric_limits<qint64>::max());
        const QByteArray ahead = write(failing, 1);
        if (failing)
            QVERIFY2(onItsThread.startsWith("La lectura de los datos del informe adelanto.rpt falló"),
                     onItsThread.constData());
        else
            QVERIFY2(onItsThread.startsWith("%PDF-"), onItsThread.left(300).constData());
        QVERIFY2(ahead == onItsThread, ahead.left(300).constData());
    }
};

OC_TEST_MAIN_WITH(QGuiApplication, TestServerReadAhead)
#include "tst_serverreadahead.moc"
