// One PDF per supplier: the files' names, their rows against the database, and what a failure leaves.
#include "ReportErrors.h"
#include "ReportTestKit.h"
#include "ServiceError.h"
#include "SupplierFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using oc::report::SupplierFile;
using oc::report::supplierFileName;
using oc::report::writePdfPerSupplier;

namespace {

// A selection formula in the report's own field syntax that keeps only orders (TC 'OC'), leaving
// out the invoices of type 'FC' inserted below.
const QString OcOnly = QStringLiteral("{C_MV_CPTE.TC} = 'OC'");

// Every entry of a folder, hidden ones included.
QStringList entriesOf(const QString& folder) {
    // Hidden and system entries are listed so that any temporary file left behind by a write would
    // be counted. Sorting by name lets the result be compared with a literal list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The figure after "label" in a PDF's text ("órdenes: 17").
int countAfter(const QString& text, const QString& label) {
    // The label holds parentheses and a colon, so it is escaped. \s* lets the figure follow on the
    // next line of the extracted text.
    const auto match =
        QRegularExpression(QRegularExpression::escape(label) + QStringLiteral("\\s*(\\d+)")).match(text);
    // -1 on no match, so a missing label fails the comparison rather than passing as zero.
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

class TestSupplierFiles : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;

    // Counts through the "supplier-check" connection opened in initTestCase, independently of the
    // report's own reading. Returns -1 if the query fails or returns no row.
    int sqlCount(const QString& sql) const {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("supplier-check"));
        QSqlQuery q(db);
        if (!q.exec(sql) || !q.next())
            return -1;
        return q.value(0).toInt();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_db = m_dir.filePath(QStringLiteral("fixture.db"));
        // Suppliers with names that make awkward file names, and one without orders.
        QStringList rows;
        // Q''01 is the SQL literal for the code Q'01. P002 and p002 differ only in letter case,
        // and so do their names. P009 gets no orders at all.
        rows << QStringLiteral(
            "INSERT INTO MA_PROVEEDORES (CODIGO, RAZON_SOCIAL) VALUES "
            "('P001', 'Aceros/Metales \"del Sur\" S.A.'), ('P002', 'Ñandú & Cía: repuestos'), "
            "('p002', 'ñandú & cía: repuestos'), ('Q''01', 'Distribuidora O''Brien'), "
            "('P009', 'Sin órdenes')");
        // Q''01 is kept in its SQL-escaped form because the list is pasted straight into the
        // INSERT text as %4.
        const QStringList suppliers = {QStringLiteral("P001"), QStringLiteral("P002"), QStringLiteral("p002"),
                                       QStringLiteral("Q''01")};
        // 90 orders, unevenly spread (P001 gets every other one), one to three lines each.
        for (int i = 1; i <= 90; ++i) {
            // Trace: even i goes to P001, giving 45 orders. Odd i goes to index (i / 2) % 3 + 1:
            // i=1 gives 1 (P002), i=3 gives 2 (p002), i=5 gives 3 (Q'01), and i=7 wraps back to
            // P002. So each of the three gets 15.
            const QString supplier = i % 2 == 0 ? suppliers[0] : suppliers[(i / 2) % 3 + 1];
            rows << QStringLiteral("INSERT INTO C_MV_CPTE (IDCPTE, TC, NUMERO, Fecha, Proveedor, APROBADO, "
                                   "TOTAL) VALUES (%1, 'OC', %2, '%3', '%4', 1, %5)")
                        .arg(i)
                        .arg(2000 + i)
                        .arg(QDate(2026, 1, 1).addDays(i % 40).toString(Qt::ISODate), supplier)
                        .arg(i * 10);
            for (int line = 1; line <= i % 3 + 1; ++line)
                rows << QStringLiteral(
                            "INSERT INTO C_MV_CPTEINSUMOS (IDCPTE, RENGLON, IDARTICULO, DESCRIPCION, "
                            "CANTIDAD, PRECIO, IMPORTE) VALUES (%1, %2, 'A00%2', 'Filtro', 1, 5, 5)")
                            .arg(i)
                            .arg(line);
        }
        // Invoices, which the order-type selection leaves out.
        rows << QStringLiteral("INSERT INTO C_MV_CPTE (IDCPTE, TC, NUMERO, Fecha, Proveedor, TOTAL) VALUES "
                               "(900, 'FC', 1, '2026-01-05', 'P009', 100)");
        // A CORE invoice still waiting for its credit note.
        rows << QStringLiteral(
            "INSERT INTO C_MV_CPTE (IDCPTE, TC, NUMERO, Fecha, Proveedor, CORE, IMPORTE_CORE, "
            "TOTAL) VALUES (901, 'FC', 2, '2026-01-06', 'Q''01', 1, 10, 100)");
        reporttest::createSchemaDatabase(m_db, rows);
        // A separate named connection, which sqlCount and everyReportSplits use to check the files
        // against the database.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("supplier-check"));
        db.setDatabaseName(m_db);
        QVERIFY(db.open());
    }

    // The temporary folder, with its databases and PDFs, is kept when the test has failed, so it
    // can be inspected.
    void cleanupTestCase() { m_dir.setAutoRemove(!QTest::currentTestFailed()); }

    void fileNames_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "P001"
                               << "Casa López S.A." << QStringLiteral("P001_Casa López S.A.pdf");
        // Slash, backslash and colon each become '_', and '_' also joins code and name. So "A/1"
        // gives "A_1_" ahead of the name.
        QTest::newRow("slashes and colons")
            << "A/1"
            << "Metales\\Aceros: sur" << QStringLiteral("A_1_Metales_Aceros_ sur.pdf");
        // Double quotes become '_' while single quotes are kept, in the code as in the name.
        QTest::newRow("quotes") << "Q'01"
                                << "\"El Tornillo\" O'Brien"
                                << QStringLiteral("Q'01__El Tornillo_ O'Brien.pdf");
        // The control character \x01 in the code becomes '_'. Tab and newline in the name become
        // spaces.
        QTest::newRow("control characters and tabs")
            << "P\x01"
            << "Línea\tuno\nDos" << QStringLiteral("P__Línea uno Dos.pdf");
        // The same name typed with a combining accent comes out with the same bytes.
        QTest::newRow("accent composed")
            << "P2" << QStringLiteral("Mun\u0303oz") << QStringLiteral("P2_Muñoz.pdf");
        // Leading dots are stripped, so the file does not start with '.'.
        QTest::newRow("leading dots never hide the file") << "..P3"
                                                          << "x" << QStringLiteral("P3_x.pdf");
        // An empty code is replaced by "sin-codigo".
        QTest::newRow("no code") << ""
                                 << "Sin código" << QStringLiteral("sin-codigo_Sin código.pdf");
        // A name of blanks only drops the separator too, leaving the code alone before ".pdf".
        QTest::newRow("no name") << "P4"
                                 << "  " << QStringLiteral("P4.pdf");
        // Trailing blanks and then the trailing dot are trimmed, so the extension does not follow
        // a dot.
        QTest::newRow("trailing dot and blanks") << "P5"
                                                 << "Hnos.  " << QStringLiteral("P5_Hnos.pdf");
    }

    void fileNames() {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(supplierFileName(code, name), expected);
    }

    // A very long name is cut to what every file system takes, between characters, the code kept.
    void longNamesAreCut() {
        // 300 Ñ take 600 bytes in UTF-8, far over the limit, so the name must be cut while keeping
        // "P001_" and ".pdf".
        const QString name =
            supplierFileName(QStringLiteral("P001"), QString(300, QChar(0x00D1)) + QStringLiteral("😀"));
        QVERIFY(name.startsWith(QStringLiteral("P001_ÑÑ")));
        QVERIFY(name.endsWith(QStringLiteral(".pdf")));
        QVERIFY2(name.toUtf8().size() <= 154, qPrintable(name));
        // A UTF-8 round trip only gives back the same string if no multi-byte character was split.
        QCOMPARE(QString::fromUtf8(name.toUtf8()), name); // no half character

        // "P1_" plus 140 x's plus ".pdf" is 147 bytes, so the 154-byte limit falls among the
        // four-byte emoji. A cut between the two halves of a surrogate pair would show up as
        // U+FFFD.
        const QString emoji = supplierFileName(QStringLiteral("P1"), QString(200, QChar(u'x')).left(140) +
                                                                         QString::fromUtf8("😀😀😀😀"));
        QVERIFY(!emoji.contains(QChar(0xFFFD)));
        QVERIFY(emoji.toUtf8().size() <= 154);
    }

    // Each file holds its supplier's orders and no other's, counted by the database.
    void rowsPerSupplier_data() {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("countLabel");
        // %1 is the code already quoted as an SQL literal by the test body.
        QTest::addColumn<QString>("countSql"); // %1: the supplier's code, quoted
        QTest::newRow("orders") << "RP_OC.rpt"
                                << "Total general (órdenes:"
                                << "SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'OC' AND Proveedor = %1";
        QTest::newRow("order lines")
            << "RP_OC_Det.rpt"
            << "Total general (renglones:"
            << "SELECT COUNT(*) FROM C_MV_CPTEINSUMOS L JOIN C_MV_CPTE C ON C.IDCPTE = L.IDCPTE "
               "WHERE C.TC = 'OC' AND C.Proveedor = %1";
    }

    void rowsPerSupplier() {
        QFETCH(QString, report);
        QFETCH(QString, countLabel);
        QFETCH(QString, countSql);
        const auto prepared = reporttest::prepare(reporttest::shippedReport(report), OcOnly, m_db,
                                                  {QStringLiteral("AgruparPorProveedor = '-1'")});
        // One folder per data row, so the two reports' files are counted separately.
        const QString folder = m_dir.filePath(QStringLiteral("out-") + QTest::currentDataTag());
        QList<SupplierFile> told;
        // The callback collects each file as it is reported; its count must match the returned
        // list.
        const QList<SupplierFile> files =
            writePdfPerSupplier(*prepared, folder, nullptr, [&](const SupplierFile& f) { told << f; });

        // One file per supplier with orders, in code order; the supplier without orders has none.
        QCOMPARE(sqlCount(QStringLiteral("SELECT COUNT(DISTINCT Proveedor) FROM C_MV_CPTE WHERE TC = 'OC'")),
                 int(files.size()));
        QCOMPARE(told.size(), files.size());
        QCOMPARE(entriesOf(folder).size(), files.size());
        for (const SupplierFile& file : files) {
            // Single quotes are doubled inside the literal, so Q'01 becomes 'Q''01'.
            const QString quoted = u'\'' + QString(file.code).replace(u'\'', QStringLiteral("''")) + u'\'';
            const int expected = sqlCount(countSql.arg(quoted));
            QCOMPARE(file.rows, qint64(expected));
            // Files are written directly into the given folder, not into a subfolder.
            QCOMPARE(QFileInfo(file.path).absolutePath(), QFileInfo(folder).absoluteFilePath());
            const QString text = reporttest::pdfText(file.path);
            QVERIFY2(text.contains(QStringLiteral("Proveedor %1").arg(file.code)), qPrintable(file.path));
            QCOMPARE(countAfter(text, countLabel), expected);
            // Its own pages, numbered from 1.
            const int pages = reporttest::pdfPages(file.path);
            QVERIFY(pages >= 1);
            // Each file numbers its pages from 1 against its own total, not against the whole
            // report's.
            QVERIFY(text.contains(QStringLiteral("Página 1 de %1").arg(pages)));
            // The comparison is case-sensitive, so P002 and p002 count as distinct suppliers. The
            // trailing space in the searched text requires the code to end there.
            for (const SupplierFile& other : files)
                if (other.code.compare(file.code, Qt::CaseSensitive) != 0)
                    QVERIFY2(!text.contains(QStringLiteral("Proveedor %1 ").arg(other.code)),
                             qPrintable(file.path + u' ' + other.code));
        }
        // "P002" and "p002" have names that differ only in letter case: two files all the same.
        QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("P002_Ñandú & Cía_ repuestos.pdf"))));
        // Both names are equal once letter case is ignored. The second in code order ("p002" sorts
        // after "P002") takes " (2)" before the extension.
        QVERIFY(
            QFileInfo::exists(QDir(folder).filePath(QStringLiteral("p002_ñandú & cía_ repuestos (2).pdf"))));
        // The slash and the double quotes of the name appear as underscores.
        QVERIFY(QFileInfo::exists(
            QDir(folder).filePath(QStringLiteral("P001_Aceros_Metales _del Sur_ S.A.pdf"))));
    }

    // Every shipped report says which supplier its rows belong to.
    void everyReportSplits_data() {
        QTest::addColumn<QString>("report");
        // Tags and report paths are the same strings; newRow takes the char pointer as its tag.
        for (const char* r :
             {"RP_OC.rpt", "RP_OC_Det.rpt", "RP_OC_Cumplimiento.rpt", "RP_OC_Cumplimiento_Detallado.rpt",
              "informes/RP_OC_DMR.rpt", "RP_OC_FCCore.rpt"})
            QTest::newRow(r) << QString::fromLatin1(r);
    }

    void everyReportSplits() {
        QFETCH(QString, report);
        // No selection formula here, so every row the report's query returns is split.
        const auto prepared = reporttest::prepare(reporttest::shippedReport(report), QString(), m_db);
        // baseName drops the "informes/" folder and the extension, so every row gets a plain
        // folder name.
        const QString folder = m_dir.filePath(QStringLiteral("every-") + QFileInfo(report).baseName());
        const QList<SupplierFile> files = writePdfPerSupplier(*prepared, folder);
        // Not a row lost or repeated between the files.
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("supplier-check")));
        // Recounts the prepared row statement with its own binds, in order. The rows across all
        // files must add up to its count, and the number of files must equal its distinct
        // PROVEEDOR values.
        QVERIFY(q.prepare(
            QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT PROVEEDOR) FROM (%1)").arg(prepared->rowSql)));
        for (const QVariant& v : prepared->rowBinds)
            q.addBindValue(v);
        QVERIFY(q.exec() && q.next());
        qint64 rows = 0;
        for (const SupplierFile& f : files)
            rows += f.rows;
        QCOMPARE(rows, q.value(0).toLongLong());
        QCOMPARE(qint64(files.size()), q.value(1).toLongLong());
        QCOMPARE(entriesOf(folder).size(), files.size());
    }

    void refusesAReportWithoutSupplier() {
        // A report whose query has no supplier column, so there is nothing to split by.
        const QString file = reporttest::writeReportFile(m_dir.path(), QStringLiteral("sin-proveedor.rpt"),
                                                         R"({"version": 1, "title": "Artículos",
                "query": "SELECT MA_ARTICULOS.IDARTICULO AS IDARTICULO FROM MA_ARTICULOS",
                "formulas": {"Nombreempresa": ""},
                "pageHeader": {"company": "Compras", "details": []},
                "columns": [{"field": "IDARTICULO", "header": "Artículo"}]})");
        const auto prepared = reporttest::prepare(file, QString(), m_db);
        const QString folder = m_dir.filePath(QStringLiteral("refused"));
        try {
            writePdfPerSupplier(*prepared, folder);
            QFAIL("a report without supplier was split");
        } catch (const oc::ServiceError& e) {
            QVERIFY2(e.description().contains(QStringLiteral("no indica a qué proveedor")),
                     qPrintable(e.description()));
        }
        // The refusal comes before anything is written: not even the folder is created.
        QVERIFY(!QFileInfo::exists(folder));
    }

    void noRowsWritesNothing() {
        // No order has supplier code ZZZ, so the report has no rows.
        const auto prepared = reporttest::prepare(reporttest::shippedReport(QStringLiteral("RP_OC.rpt")),
                                                  QStringLiteral("{C_MV_CPTE.Proveedor} = 'ZZZ'"), m_db);
        const QString folder = m_dir.filePath(QStringLiteral("empty"));
        try {
            writePdfPerSupplier(*prepared, folder);
            QFAIL("no rows gave files");
        } catch (const oc::ServiceError& e) {
            // The failure must be the no-data kind, told apart by isNoDataError.
            QVERIFY(oc::report::isNoDataError(e));
        }
        QVERIFY(!QFileInfo::exists(folder));
    }

    // A file of the same name is replaced; a supplier whose part fails leaves no file, whole or
    // half, and nothing hidden; the suppliers before it keep their whole files and the error says so.
    void failurePartWay_data() {
        QTest::addColumn<QString>("failing"); // the supplier whose total cannot be added up
        QTest::addColumn<QStringList>("left");
        QTest::newRow("first supplier: nothing at all") << "A1" << QStringList();
        QTest::newRow("second supplier: the first one's file") << "B2" << QStringList{"A1_Alfa.pdf"};
    }

    void failurePartWay() {
        QFETCH(QString, failing);
        QFETCH(QStringList, left);
        // Each data row gets its own database, so the overflowing total sits only on the failing
        // supplier.
        const QString db = m_dir.filePath(QStringLiteral("overflow-%1.db").arg(failing));
        QStringList rows{QStringLiteral("INSERT INTO MA_PROVEEDORES (CODIGO, RAZON_SOCIAL) VALUES ('A1', "
                                        "'Alfa'), ('B2', 'Beta')")};
        // Orders 1 to 20 go to A1 and 21 to 40 to B2. The 1e30 total sits on order 20 or 40, the
        // last of the failing supplier's orders.
        for (int i = 1; i <= 40; ++i)
            rows << QStringLiteral(
                        "INSERT INTO C_MV_CPTE (IDCPTE, TC, NUMERO, Fecha, Proveedor, TOTAL) VALUES "
                        "(%1, 'OC', %1, '2026-02-01', '%2', %3)")
                        .arg(i)
                        .arg(i <= 20 ? QStringLiteral("A1") : QStringLiteral("B2"))
                        // A total no report can add up, on the failing supplier's last order.
                        .arg((i == 20 && failing == u"A1") || (i == 40 && failing == u"B2")
                                 ? QStringLiteral("1e30")
                                 : QStringLiteral("5"));
        reporttest::createSchemaDatabase(db, rows);
        const QString folder = m_dir.filePath(QStringLiteral("fails-%1").arg(failing));
        // The folder exists beforehand so the older file can be placed in it.
        QVERIFY(QDir().mkpath(folder));
        // An older file of the same name as the first supplier's, replaced only by a whole one.
        QFile old(QDir(folder).filePath(QStringLiteral("A1_Alfa.pdf")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("viejo");
        old.close();

        const auto prepared =
            reporttest::prepare(reporttest::shippedReport(QStringLiteral("RP_OC.rpt")), OcOnly, db);
        try {
            writePdfPerSupplier(*prepared, folder);
            QFAIL("the overflowing total was written");
        } catch (const oc::ServiceError& e) {
            QVERIFY2(e.description().contains(QStringLiteral("No se puede sumar")),
                     qPrintable(e.description()));
            // The note on files already written appears only when a supplier before the failing
            // one was completed.
            QCOMPARE(e.description().contains(QStringLiteral("Antes del error se escribió 1 archivo")),
                     !left.isEmpty());
        }
        // Either way the folder must hold exactly A1_Alfa.pdf: the old bytes when A1 fails, A1's
        // whole new file when B2 fails. No B2 file and no partial or temporary file may be left.
        QStringList expected = left;
        if (left.isEmpty())
            expected << QStringLiteral("A1_Alfa.pdf"); // the older file, untouched
        QCOMPARE(entriesOf(folder), expected);
        const QString text = reporttest::pdfText(QDir(folder).filePath(QStringLiteral("A1_Alfa.pdf")));
        if (left.isEmpty())
            QVERIFY(text.isEmpty()); // still the older bytes: not a PDF
        else
            QCOMPARE(countAfter(text, QStringLiteral("Total general (órdenes:")), 20);
    }
};

OC_TEST_MAIN_WITH(QGuiApplication, TestSupplierFiles)
#include "tst_supplierfiles.moc"
