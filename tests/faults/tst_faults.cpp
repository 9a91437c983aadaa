/*
 * Puts the report path through faults and checks that each surfaces as a ServiceError, leaves no
 * output file and lets the next report succeed. initTestCase generates a 1,000-order demo
 * database, switches it to a rollback journal and opens a session on it through StartSession. Each
 * slot then calls report(), which configures the shared engine from Services and writes RP_OC for
 * March 2025, or failure(), which returns the error text. All slots share one database file, so
 * each fault is undone before the next report.
 */
#include "Doubles.h"
#include "ModGlobal.h"
#include "ReportEngineImpl.h"
#include "Services.h"
#include "StartSession.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <sys/mount.h>

using namespace oc;

class TestFaults : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_db;

    // RP_OC for March 2025, written to `path`; throws ServiceError like the form's request would.
    void report(const QString& path, const QString& reportFile = QString()) {
        ReportEngine& engine = Services::reportEngine();
        engine.SetExtraFormulas(
            {QStringLiteral("AgruparPorProveedor='-1'"), QStringLiteral("ResaltarGarantias='-1'")}, 5);
        engine.PrepareReport(
            reportFile.isEmpty() ? octest::programDir() + QStringLiteral("/RP_OC.rpt") : reportFile,
            {QString()},
            QStringLiteral(
                "{C_MV_CPTE.Fecha} >= Date(2025,03,01)  AND {C_MV_CPTE.Fecha} <= Date(2025,03,31) "),
            modGlobal().ReportConnectionString, QString(), QString(), QString(), QString(), QString(),
            QString(), QString(), QString());
        engine.WriteReport(path);
    }
    // An empty result means no ServiceError was thrown. Any other exception escapes and fails the
    // test.
    QString failure(const QString& path, const QString& reportFile = QString()) {
        try {
            report(path, reportFile);
        } catch (const ServiceError& e) {
            return e.description();
        }
        return QString();
    }

private Q_SLOTS:
    void initTestCase() {
        m_db = m_dir.filePath(QStringLiteral("faltas.db"));
        QCOMPARE(octest::runCommand(octest::programDir() + QStringLiteral("/generar-demo"),
                                    {"--ordenes", "1000", "--salida", m_db}),
                 0);
        // A writer locks readers out only with a rollback journal (the demo database is in WAL
        // mode, where it never does): the locked-database fault needs one.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("diario"));
            db.setDatabaseName(m_db);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode = DELETE")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("delete"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("diario"));
        Services::reset();
        resetModGlobal();
        Services::setProgramFolder(octest::programDir());
        Services::set(std::make_unique<octest::RecordingMessages>());
        // The session is opened on the demo file with the demo credentials. Later reports reach it
        // through modGlobal().ReportConnectionString.
        StartSession(QStringLiteral("@Server=; @DbName=%1; @Usuario=demo; @Password=demo;").arg(m_db));
        QVERIFY(Services::dataSession().IsOpen());
    }
    void cleanupTestCase() { Services::reset(); }

    // The file is renamed back before any check runs, so a failing check cannot leave later slots
    // without their database. Report 3 shows the engine reconnects once the file is back.
    void databaseRemovedBetweenTwoReports() {
        report(m_dir.filePath(QStringLiteral("1.pdf")));
        const QString away = m_db + QStringLiteral(".fuera");
        QVERIFY(QFile::rename(m_db, away));
        const QString message = failure(m_dir.filePath(QStringLiteral("2.pdf")));
        QFile::rename(away, m_db);
        QVERIFY2(message.contains(QStringLiteral("No se pudo abrir la base de datos")), qPrintable(message));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("2.pdf"))));
        report(m_dir.filePath(QStringLiteral("3.pdf")));
        QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("3.pdf"))).size() > 0);
    }

    void databaseLockedBetweenTwoReports() {
        {
            QSqlDatabase locker =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cerrojo"));
            locker.setDatabaseName(m_db);
            QVERIFY(locker.open());
            QSqlQuery q(locker);
            // With a rollback journal, an exclusive transaction keeps every other connection from
            // reading until ROLLBACK.
            QVERIFY2(q.exec(QStringLiteral("BEGIN EXCLUSIVE")), qPrintable(q.lastError().text()));
            const QString message = failure(m_dir.filePath(QStringLiteral("4.pdf")));
            QVERIFY2(!message.isEmpty(), "a locked database must fail the report");
            QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("4.pdf"))));
            q.exec(QStringLiteral("ROLLBACK"));
            locker.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("cerrojo"));
        report(m_dir.filePath(QStringLiteral("5.pdf")));
        QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("5.pdf"))).size() > 0);
    }

    void outputThatCannotBeWritten() {
        // /proc takes no new files, even from root.
        const QString message = failure(QStringLiteral("/proc/no-hay-carpeta/informe.pdf"));
        QVERIFY2(message.contains(QStringLiteral("/proc/no-hay-carpeta")), qPrintable(message));
        report(m_dir.filePath(QStringLiteral("6.pdf"))); // still usable
    }

    void fullDiskLeavesNoFileUnderTheFinalName() {
        const QString disk = m_dir.filePath(QStringLiteral("disco"));
        QVERIFY(QDir().mkpath(disk));
        // A 16 KiB tmpfs fills up before the PDF is complete. Results are gathered and the mount
        // removed before any check, so a failing check cannot leave it mounted. leftovers also
        // catches a temporary file.
        if (mount("tmpfs", disk.toLocal8Bit().constData(), "tmpfs", 0, "size=16k") != 0)
            QSKIP("a small tmpfs cannot be mounted here (needs root)");
        const QString target = disk + QStringLiteral("/lleno.pdf");
        const QString message = failure(target);
        const bool left = QFileInfo::exists(target);
        const QStringList leftovers = QDir(disk).entryList(QDir::Files);
        umount(disk.toLocal8Bit().constData());
        QVERIFY2(!message.isEmpty(), "a full disk must fail the report");
        QVERIFY(!left);
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(',')));
    }

    void brokenReportFiles_data() {
        // A null QByteArray means no file is written, which stands for a missing report. Each
        // failure message must name the report file, or, for the failing query, the column it
        // cannot find.
        QTest::addColumn<QByteArray>("content"); // empty QByteArray(): the file is missing
        QTest::addColumn<QString>("expected");
        QFile good(octest::programDir() + QStringLiteral("/RP_OC.rpt"));
        QVERIFY(good.open(QIODevice::ReadOnly));
        const QByteArray whole = good.readAll();
        QTest::newRow("missing") << QByteArray() << "roto.rpt";
        QTest::newRow("truncated") << whole.left(whole.size() / 2) << "roto.rpt";
        QTest::newRow("not JSON") << QByteArray("esto no es un informe\n") << "roto.rpt";
        QByteArray badQuery = whole;
        badQuery.replace("MA_PROVEEDORES.RAZON_SOCIAL AS", "MA_PROVEEDORES.NO_EXISTE_COLUMNA AS");
        QTest::newRow("query that fails") << badQuery << "NO_EXISTE_COLUMNA";
    }
    void brokenReportFiles() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        const QString file = m_dir.filePath(QStringLiteral("roto.rpt"));
        // The previous row's file is removed first, so the "missing" row really has no file.
        QFile::remove(file);
        if (!content.isNull()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const QString out = m_dir.filePath(QStringLiteral("roto.pdf"));
        const QString message = failure(out, file);
        QVERIFY2(message.contains(expected), qPrintable(message));
        QVERIFY(!QFileInfo::exists(out));
        report(m_dir.filePath(QStringLiteral("7.pdf"))); // the next report works
    }
};

OC_TEST_MAIN_WITH(QGuiApplication, TestFaults)
#include "tst_faults.moc"
