// End to end on a generated demo database: each shipped report written as a PDF and read back with
// pdftotext, its rows and totals checked against the same question asked in SQL.

#include "ReportOutput.h"
#include "ReportTestKit.h"
#include "TestSupport.h"
#include "ValueText.h"

#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace oc::report;

// Builds one demo database for the whole run in m_dir. Then, for each data row, it prepares a
// shipped report, writes it as a PDF and checks the header, title, page footers and total line
// against a query on a separate connection.
class TestReportDemo : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set once in initTestCase and shared by every data row; the file lives inside m_dir and goes
    // away with it.
    QString m_db;

    // Appended after each row's options. The check at the end of reportToPdf looks for the address
    // with a single quote, so the report must undo the doubling seen here.
    QStringList headerAssignments() const {
        // What the form sends, quotes doubled as its request assembly does.
        return {QStringLiteral("Nombreempresa = 'Repuestos del Sur S.R.L.'"),
                QStringLiteral("Localidad = 'Bahía Blanca'"),
                QStringLiteral("Direccion = 'Av. O''Higgins 1450'"), QStringLiteral("CodigoPostal = '8000'"),
                QStringLiteral("Telefono = '(0291) 455-1234'")};
    }

    // Runs on the "demo-check" connection opened in initTestCase. A query that fails or returns no
    // row stops the whole run through qFatal rather than failing one row. It reads the first three
    // values of the first row; callers use the count at index 0 and the amount at index 1.
    QVariantList sqlRow(const QString& sql) const {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("demo-check"));
        QSqlQuery q(db);
        if (!q.exec(sql) || !q.next())
            qFatal("check query failed: %s", qPrintable(sql));
        QVariantList out;
        for (int i = 0; i < 3; ++i)
            out << q.value(i);
        return out;
    }

    // Keeps a copy of each PDF where the developer asked (to make the documentation's pictures).
    void keep(const QString& pdf, const QString& name) const {
        // With the variable unset or empty nothing is kept, so ordinary runs leave only the
        // temporary folder.
        const QString folder = qEnvironmentVariable("OC_REPORT_PDF_DIR");
        if (folder.isEmpty())
            return;
        // QFile::copy does not overwrite an existing file, so a copy left by an earlier run is
        // removed first.
        QFile::remove(QDir(folder).filePath(name));
        QFile::copy(pdf, QDir(folder).filePath(name));
    }

private Q_SLOTS:
    void initTestCase() {
        m_dir.setAutoRemove(true);
        m_db = m_dir.filePath(QStringLiteral("demo.db"));
        // The generator is looked for beside the test program; the check just below turns a
        // missing binary into a readable failure instead of a failed command.
        const QString generator = QDir(octest::programDir()).filePath(QStringLiteral("generar-demo"));
        QVERIFY2(QFileInfo::exists(generator), "build generar-demo first");
        QString err;
        // Asks for 1000 orders written to m_db. Any exit code other than 0 fails initTestCase and
        // with it every row; the error text goes into err.
        QCOMPARE(octest::runCommand(
                     generator,
                     {QStringLiteral("--ordenes"), QStringLiteral("1000"), QStringLiteral("--salida"), m_db},
                     nullptr, &err),
                 0);
        // A named connection of its own, used only by sqlRow, so the checks read the same file the
        // reports read without going through the engine.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo-check"));
        db.setDatabaseName(m_db);
        QVERIFY(db.open());
    }

    void cleanupTestCase() {
        // The temporary handle returned by database() is gone before removeDatabase runs, which Qt
        // needs to drop a connection without warning that it is still in use.
        QSqlDatabase::database(QStringLiteral("demo-check")).close();
        QSqlDatabase::removeDatabase(QStringLiteral("demo-check"));
    }

    void reportToPdf_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("expectedSql");  // count, then the total the report prints
        QTest::addColumn<QString>("totalPattern"); // the total line, with %1 count and %2 amount
        QTest::addColumn<QString>("pdfName");

        // The selection pieces are spelled as the form builds them: both bounds trimmed, a double
        // blank before AND and a trailing blank. Rows join them with " AND ".
        const QString oc = QStringLiteral("TrimLeft(TrimRight({C_MV_CPTE.TC})) >= 'OC'  AND "
                                          "TrimLeft(TrimRight({C_MV_CPTE.TC})) <= 'OC' ");
        const QString february = QStringLiteral("{C_MV_CPTE.Fecha} >= Date(2026,02,01)  AND "
                                                "{C_MV_CPTE.Fecha} <= Date(2026,02,28) ");
        const QString suppliers = QStringLiteral("TrimLeft(TrimRight({C_MV_CPTE.Proveedor})) >= 'P001'  AND "
                                                 "TrimLeft(TrimRight({C_MV_CPTE.Proveedor})) <= 'P020' ");
        // The DMR clause starts with a blank and stands alone in its row, so that report reads the
        // whole database.
        const QString dmr = QStringLiteral(" TRIM({C_MV_CPTEINSUMOS.NROFORM_DMR}) <> ''");

        // Options use '-1' for on and '0' for off, as the assignments cases in
        // tst_reportengine.cpp show. This row turns on both grouping and highlighting and narrows
        // by date, supplier and order type.
        QTest::newRow("RP_OC grouped, highlighted")
            << QStringLiteral("RP_OC.rpt")
            << (february + QStringLiteral(" AND ") + suppliers + QStringLiteral(" AND ") + oc)
            << QStringList{QStringLiteral("AgruparPorProveedor='-1'"),
                           QStringLiteral("ResaltarGarantias='-1'")}
            << QStringLiteral("SELECT COUNT(*), SUM(TOTAL) FROM C_MV_CPTE WHERE TC = 'OC' AND Fecha BETWEEN "
                              "'2026-02-01' AND '2026-02-28' AND Proveedor BETWEEN 'P001' AND 'P020'")
            << QStringLiteral("Total general (órdenes: %1) %2") << QStringLiteral("RP_OC.pdf");
        // The detailed report counts lines and adds their amounts, so its SQL joins the lines to
        // their order and sums L.IMPORTE instead of the order TOTAL.
        QTest::newRow("RP_OC_Det")
            << QStringLiteral("RP_OC_Det.rpt") << (february + QStringLiteral(" AND ") + oc)
            << QStringList{QStringLiteral("AgruparPorProveedor='0'"),
                           QStringLiteral("ResaltarGarantias='-1'")}
            << QStringLiteral(
                   "SELECT COUNT(*), SUM(L.IMPORTE) FROM C_MV_CPTE C JOIN C_MV_CPTEINSUMOS L ON L.IDCPTE = "
                   "C.IDCPTE WHERE C.TC = 'OC' AND C.Fecha BETWEEN '2026-02-01' AND '2026-02-28'")
            << QStringLiteral("Total general (renglones: %1) %2") << QStringLiteral("RP_OC_Det.pdf");
        // With no range but the DMR clause, the expected count covers every line in the demo data
        // that has a DMR form number.
        QTest::newRow("RP_OC_DMR, no ranges")
            << QStringLiteral("informes/RP_OC_DMR.rpt") << dmr
            << QStringList{QStringLiteral("AgruparPorProveedor='-1'"),
                           QStringLiteral("ResaltarGarantias='0'")}
            << QStringLiteral(
                   "SELECT COUNT(*), SUM(L.CANTIDAD) FROM C_MV_CPTE C JOIN C_MV_CPTEINSUMOS L ON L.IDCPTE = "
                   "C.IDCPTE WHERE TRIM(L.NROFORM_DMR) <> ''")
            << QStringLiteral("Total (renglones con DMR: %1) %2") << QStringLiteral("RP_OC_DMR.pdf");
        // Empty selection: the report's own filter must pick the pending CORE invoices. The total
        // pattern has no %2, so only the count is compared.
        QTest::newRow("RP_OC_FCCore")
            << QStringLiteral("RP_OC_FCCore.rpt") << QString()
            << QStringList{QStringLiteral("AgruparPorProveedor='0'")}
            << QStringLiteral(
                   "SELECT COUNT(*), SUM(IMPORTE_CORE) FROM C_MV_CPTE WHERE TC = 'FC' AND CORE = 1 AND "
                   "IDCPTE_NC IS NULL")
            << QStringLiteral("Total (facturas pendientes: %1)") << QStringLiteral("RP_OC_FCCore.pdf");
        // A list holding one empty text; an empty text assigns nothing. The report counts distinct
        // orders while summing line quantities.
        QTest::newRow("RP_OC_Cumplimiento")
            << QStringLiteral("RP_OC_Cumplimiento.rpt") << (february + QStringLiteral(" AND ") + oc)
            << QStringList{QString()}
            << QStringLiteral("SELECT COUNT(DISTINCT C.IDCPTE), SUM(L.CANTIDAD) FROM C_MV_CPTE C JOIN "
                              "C_MV_CPTEINSUMOS L "
                              "ON L.IDCPTE = C.IDCPTE WHERE C.TC = 'OC' AND C.Fecha BETWEEN '2026-02-01' AND "
                              "'2026-02-28'")
            << QStringLiteral("Total (órdenes: %1) %2") << QStringLiteral("RP_OC_Cumplimiento.pdf");
        QTest::newRow("RP_OC_Cumplimiento_Detallado")
            << QStringLiteral("RP_OC_Cumplimiento_Detallado.rpt") << (february + QStringLiteral(" AND ") + oc)
            << QStringList{QString()}
            << QStringLiteral(
                   "SELECT COUNT(*), SUM(L.CANTIDAD) FROM C_MV_CPTE C JOIN C_MV_CPTEINSUMOS L ON L.IDCPTE = "
                   "C.IDCPTE WHERE C.TC = 'OC' AND C.Fecha BETWEEN '2026-02-01' AND '2026-02-28'")
            << QStringLiteral("Total (renglones: %1) %2")
            << QStringLiteral("RP_OC_Cumplimiento_Detallado.pdf");
    }

    void reportToPdf() {
        QFETCH(QString, file);
        QFETCH(QString, selection);
        QFETCH(QStringList, options);
        QFETCH(QString, expectedSql);
        QFETCH(QString, totalPattern);
        QFETCH(QString, pdfName);

        // Row options come before the header assignments. The prepared report also supplies the
        // definition whose title is checked below.
        const auto report = reporttest::prepare(reporttest::shippedReport(file), selection, m_db,
                                                options + headerAssignments());
        const QString pdf = m_dir.filePath(pdfName);
        // A false return fails the row before any text is read back.
        QVERIFY(writePdf(*report, pdf));
        keep(pdf, pdfName);

        const QVariantList expected = sqlRow(expectedSql);
        const qint64 rows = expected[0].toLongLong();
        // Guards each row against selecting nothing, where a zero count and an empty total could
        // match a report that printed no rows.
        QVERIFY(rows > 0);
        const QString text = reporttest::pdfText(pdf);
        // Collapses the line breaks and column gaps of the extracted text into single blanks, so
        // the total line can be matched as one string. The header checks below use the raw text.
        const QString simplified = text.simplified();
        QVERIFY2(text.contains(QStringLiteral("Repuestos del Sur S.R.L.")), qPrintable(text.left(400)));
        QVERIFY(text.contains(QStringLiteral("Av. O'Higgins 1450")));
        QVERIFY(text.contains(report->definition.title));
        const int pages = reporttest::pdfPages(pdf);
        QVERIFY(pages >= 1);
        // The first and last footers must both carry the real page count. On a single page both
        // checks look for the same string.
        QVERIFY(text.contains(QStringLiteral("Página 1 de %1").arg(pages)));
        QVERIFY(text.contains(QStringLiteral("Página %1 de %1").arg(pages)));

        // The row count goes through the same fixed-point formatter as amounts: scaled by
        // FixedScale, then printed with 0 decimals, so it carries the same grouping the report
        // prints.
        QString total = totalPattern.arg(formatFixed(rows * FixedScale, 0));
        // The first arg has already filled %1, so this one fills %2 with the SQL amount at 2
        // decimals. The FCCore pattern has no %2 and skips it.
        if (totalPattern.contains(QStringLiteral("%2")))
            total = total.arg(formatFixed(*toFixed(expected[1]), 2));
        QVERIFY2(simplified.contains(total),
                 qPrintable(total + QStringLiteral("\n") + simplified.right(600)));
    }
};

OC_TEST_MAIN_WITH(QGuiApplication, TestReportDemo)
#include "tst_reportdemo.moc"
