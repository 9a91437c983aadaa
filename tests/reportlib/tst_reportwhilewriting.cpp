// The suite goes on writing to its SQLite database while a long report reads it: on the demo
// database (WAL journal mode) a writer that waits at most a second commits in the middle of a full
// report of 100,000 orders, and the report still ends complete.
#include "PreparedReport.h"
#include "ReportRenderer.h"
#include "ReportTestKit.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace oc::report;

namespace {

// Pages go nowhere: only the reading matters here.
class NullCanvas : public PageCanvas {
public:
    void beginPage(int) override {}
    void endPage(int) override {}
    void text(const QRectF&, const QString&, FontRole, Align, QRgb, TextFit) override {}
    void fill(const QRectF&, QRgb) override {}
    void line(const QPointF&, const QPointF&, qreal, QRgb) override {}
};

} // namespace

class TestReportWhileWriting : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;

private Q_SLOTS:
    void initTestCase() {
        m_db = m_dir.filePath(QStringLiteral("grande.db"));
        QString err;
        QCOMPARE(octest::runCommand(QDir(octest::programDir()).filePath(QStringLiteral("generar-demo")),
                                    {QStringLiteral("--ordenes"), QStringLiteral("100000"),
                                     QStringLiteral("--salida"), m_db},
                                    nullptr, &err),
                 0);
    }

    void writerCommitsWhileAFullReportReads() {
        const auto report =
            reporttest::prepare(reporttest::shippedReport(QStringLiteral("RP_OC.rpt")), QString(), m_db);

        // The suite's writer, as the suite opens it: waiting at most a second for a lock.
        QSqlDatabase writer =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("escritor"));
        writer.setDatabaseName(m_db);
        writer.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
        QVERIFY(writer.open());
        bool wrote = false;
        QString writeError;
        int pages = 0, drawn = 0;
        {
            // The report's own connection opens the file read-only, as every report does.
            ReportConnection connection(*report);
            connection.beginSnapshot();
            ReportRenderer renderer(*report, connection.database(), QDateTime::currentDateTime());
            pages = renderer.countPages();
            NullCanvas canvas;
            drawn = renderer.drawPages(canvas, QString::number(pages), [&](int page) {
                // The write lands while the report's read is open, between two pages.
                if (page != 0)
                    return;
                QSqlQuery q(writer);
                wrote = writer.transaction() &&
                        q.exec(QStringLiteral("UPDATE ta_configuracion SET VALOR = 'Escrito durante el "
                                              "informe' WHERE CLAVE = 'NOMBRE'")) &&
                        writer.commit();
                if (!wrote) {
                    writeError = (q.lastError().isValid() ? q.lastError() : writer.lastError()).text();
                    writer.rollback();
                }
            });
        }
        QVERIFY2(wrote, qPrintable(writeError));
        QVERIFY2(pages > 1000, qPrintable(QString::number(pages)));
        QCOMPARE(drawn, pages);
        {
            QSqlQuery q(writer);
            QVERIFY(q.exec(QStringLiteral("SELECT VALOR FROM ta_configuracion WHERE CLAVE = 'NOMBRE'")) &&
                    q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("Escrito durante el informe"));
        }
        // The demo database is in WAL journal mode: what lets the two go on side by side.
        {
            QSqlQuery mode(writer);
            QVERIFY(mode.exec(QStringLiteral("PRAGMA journal_mode")) && mode.next());
            QCOMPARE(mode.value(0).toString(), QStringLiteral("wal"));
        }
        writer.close();
        writer = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("escritor"));
    }
};

OC_TEST_MAIN_WITH(QGuiApplication, TestReportWhileWriting)
#include "tst_reportwhilewriting.moc"
