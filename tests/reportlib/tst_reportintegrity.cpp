// A report is complete and right or it is refused: reads that fail part-way, and sums and values
// beyond 64 bits.
#include "ReportOutput.h"
#include "ReportRenderer.h"
#include "ReportTestKit.h"
#include "TestSupport.h"
#include "ValueText.h"

#include <QFile>
#include <QGuiApplication>
#include <QtTest>

using namespace oc::report;

namespace {

const QString OcOnly = QStringLiteral("TrimLeft(TrimRight({C_MV_CPTE.TC})) >= 'OC'  AND "
                                      "TrimLeft(TrimRight({C_MV_CPTE.TC})) <= 'OC' ");

// A table read in the order it was written, each row wide enough that a few thousand of them fill
// megabytes: more than SQLite keeps in its cache, so most rows come from the file as they are read.
const QByteArray StreamedReport =
    R"({ "title": "Lectura", "query": "SELECT RELLENO.N AS N, RELLENO.TEXTO AS TEXTO FROM RELLENO",
    "pageHeader": { "company": "Prueba", "details": [] }, "pageFooter": { "right": "Página {PageNumber} de {PageCount}" },
    "columns": [ { "field": "N", "header": "N", "width": 5, "format": "integer" },
                 { "field": "TEXTO", "header": "Texto", "width": 30 } ] })";

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A canvas that runs `atEnd` once when its first page is finished.
class FirstPageCanvas : public reporttest::RecordingCanvas {
public:
    std::function<void()> atEnd;
    void endPage(int index) override {
        if (index == 0 && atEnd)
            atEnd();
    }
};

} // namespace

class TestReportIntegrity : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_wide;    // the streamed table, 6,000 rows of 1,000 characters
    QString m_amounts; // 2,000 orders of the largest NUMERIC(14,2) amount and one of the largest NUMERO

    // Cuts the file to its first half, under a read already going on.
    void truncate(const QString& path) {
        QFile f(path);
        QVERIFY(f.resize(QFileInfo(m_wide).size() / 2));
    }
    // Overwrites the file's second half with zeros: a read that begins now finds its first rows
    // intact (a file shorter than its header says is refused before any row) and fails half-way.
    void zeroSecondHalf(const QString& path) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(f.size() / 2));
        QVERIFY(f.write(QByteArray(f.size() - f.size() / 2, '\0')) > 0);
    }

private Q_SLOTS:
    void initTestCase() {
        m_wide = m_dir.filePath(QStringLiteral("ancha.db"));
        reporttest::createSchemaDatabase(
            m_wide,
            {QStringLiteral("CREATE TABLE RELLENO (N INTEGER PRIMARY KEY, TEXTO TEXT)"),
             QStringLiteral("WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < "
                            "6000) INSERT INTO RELLENO SELECT n, 'fila ' || n || ' ' || "
                            "substr(hex(zeroblob(500)), 1, 1000) FROM s")});

        m_amounts = m_dir.filePath(QStringLiteral("importes.db"));
        reporttest::createSchemaDatabase(
            m_amounts,
            {QStringLiteral("INSERT INTO MA_PROVEEDORES (CODIGO, RAZON_SOCIAL) VALUES ('P001', 'Alfa S.A.')"),
             QStringLiteral(
                 "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 2000) "
                 "INSERT INTO C_MV_CPTE (IDCPTE, TC, NUMERO, Fecha, Proveedor, TOTAL) SELECT n, 'OC', "
                 "n, '2026-01-15', 'P001', 999999999999.99 FROM s"),
             QStringLiteral(
                 "INSERT INTO C_MV_CPTE (IDCPTE, TC, NUMERO, Fecha, Proveedor, TOTAL) VALUES (2001, "
                 "'OC', 9223372036854775807, '2026-01-16', 'P001', 0)")});
    }

    // The file loses its second half while the pages are drawn, after the pagination pass has read
    // it whole: the drawing pass must fail, not end early with totals of half the rows.
    void sqliteFileTruncatedWhileDrawing() {
        const QString path = m_dir.filePath(QStringLiteral("cortada.db"));
        QFile::remove(path);
        QVERIFY(QFile::copy(m_wide, path));
        const auto report = reporttest::prepare(
            reporttest::writeReportFile(m_dir.path(), QStringLiteral("lectura.rpt"), StreamedReport),
            QString(), path);
        ReportConnection connection(*report);
        connection.beginSnapshot();
        ReportRenderer renderer(*report, connection.database(), QDateTime(QDate(2026, 12, 31), QTime(10, 0)));
        const int pages = renderer.countPages();
        QVERIFY(pages > 50);
        FirstPageCanvas canvas;
        canvas.atEnd = [&] { truncate(path); };
        try {
            const int drawn = renderer.drawPages(canvas, QString::number(pages));
            QFAIL(qPrintable(QStringLiteral("%1 of %2 pages drawn as a whole report").arg(drawn).arg(pages)));
        } catch (const oc::ServiceError& e) {
            QVERIFY2(e.description().contains(QStringLiteral("el informe no se generó")),
                     qPrintable(e.description()));
            QVERIFY2(e.description().contains(QStringLiteral("lectura.rpt")), qPrintable(e.description()));
        }
        QVERIFY(canvas.pages.size() < pages);
    }

    void sqliteFileDamagedBeforeExport_data() {
        QTest::addColumn<QString>("output");
        QTest::newRow("Excel") << "lectura.xlsx";
        QTest::newRow("CSV") << "lectura.csv";
    }
    // The rows stream from the file in order until the damaged half: the export has written
    // thousands of rows when the read fails, and must leave nothing behind. (A PDF counts its rows
    // first, and that count already fails; the drawing pass is shown failing above.)
    void sqliteFileDamagedBeforeExport() {
        QFETCH(QString, output);
        const QString database = m_dir.filePath(QStringLiteral("mitad.db"));
        QFile::remove(database);
        QVERIFY(QFile::copy(m_wide, database));
        const auto report = reporttest::prepare(
            reporttest::writeReportFile(m_dir.path(), QStringLiteral("lectura.rpt"), StreamedReport),
            QString(), database);
        zeroSecondHalf(database);
        QTemporaryDir out;
        try {
            writeReportFile(*report, QDir(out.path()).filePath(output));
            QFAIL("a report of half the rows was written");
        } catch (const oc::ServiceError& e) {
            QVERIFY2(e.description().contains(QStringLiteral("el informe no se generó")),
                     qPrintable(e.description()));
        }
        QCOMPARE(entries(out.path()), QStringList());
    }

    // Two thousand orders of 999.999.999.999,99 add up past what 64 bits of ten-thousandths hold.
    void largeAmountsAndNumbers() {
        const auto report =
            reporttest::prepare(reporttest::shippedReport(QStringLiteral("RP_OC.rpt")), OcOnly, m_amounts);
        // The texts the pages are drawn with.
        const auto drawn = reporttest::render(*report);
        const QStringList texts = drawn->canvas.allTexts();
        QVERIFY(texts.contains(QStringLiteral("1.999.999.999.999.980,00")));
        QVERIFY(texts.contains(QStringLiteral("9223372036854775807")));

        const QString pdf = m_dir.filePath(QStringLiteral("importes.pdf"));
        QVERIFY(writePdf(*report, pdf));
        const QString lastPage = reporttest::pdfText(pdf, reporttest::pdfPages(pdf));
        // The shipped report's columns are narrower than these numbers: drawn whole, never cut.
        QVERIFY2(lastPage.contains(QStringLiteral("1.999.999.999.999.980,00")), qPrintable(lastPage));
        QVERIFY2(lastPage.contains(QStringLiteral("9223372036854775807")), qPrintable(lastPage));
        QVERIFY(!lastPage.contains(QStringLiteral("-")));
        QVERIFY(!lastPage.contains(QStringLiteral("…")));
        const QString csv = m_dir.filePath(QStringLiteral("importes.csv"));
        QVERIFY(writeCsv(*report, csv));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1 + 2001);
        QCOMPARE(lines.filter(QStringLiteral(";999999999999,99")).size(), 2000);
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^9223372036854775807;"))).size(), 1);

        const QString xlsx = m_dir.filePath(QStringLiteral("importes.xlsx"));
        QVERIFY(writeXlsx(*report, xlsx));
        const QString sheet = reporttest::xlsxPart(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
        QVERIFY(!sheet.isEmpty());
        QCOMPARE(sheet.count(QStringLiteral("<v>999999999999.99</v>")), 2000);
        // Beyond the 15 digits a spreadsheet number keeps, the order number goes as its text.
        QVERIFY2(sheet.contains(QStringLiteral("9223372036854775807")), qPrintable(sheet.right(800)));
    }

    void totalSpillsIntoBlankCells_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("spills");
        QTest::newRow("short label: the cell beside the total is blank") << "Total" << true;
        QTest::newRow("label reaching the cell beside the total")
            << QString(QStringLiteral("Total de todas las órdenes de compra ")).repeated(4) << false;
    }
    // A total wider than its cell takes the blank cells left of it; where the label is, it is
    // condensed into its own cell instead.
    void totalSpillsIntoBlankCells() {
        QFETCH(QString, label);
        QFETCH(bool, spills);
        const QByteArray json =
            QByteArrayLiteral(
                "{ \"title\": \"Totales\", \"query\": \"SELECT NUMERO, Proveedor AS PROVEEDOR, TOTAL FROM "
                "C_MV_CPTE\", "
                "\"columns\": [ { \"field\": \"NUMERO\", \"header\": \"Número\", \"width\": 40, \"format\": "
                "\"integer\" }, "
                "{ \"field\": \"PROVEEDOR\", \"header\": \"Proveedor\", \"width\": 10 }, "
                "{ \"field\": \"TOTAL\", \"header\": \"Total\", \"width\": 10, \"format\": \"amount\" } ], "
                "\"pageHeader\": { \"company\": \"Prueba\", \"details\": [] }, "
                "\"totals\": { \"label\": \"%1\", \"sums\": [\"TOTAL\"] } }")
                .replace("%1", label.toUtf8());
        const auto report = reporttest::prepare(
            reporttest::writeReportFile(m_dir.path(), QStringLiteral("totales.rpt"), json), QString(),
            m_amounts);
        const auto drawn = reporttest::render(*report);
        const auto& texts = drawn->canvas.pages.last().texts;
        const auto total = std::find_if(texts.begin(), texts.end(), [](const auto& t) {
            return t.text == QStringLiteral("1.999.999.999.999.980,00");
        });
        QVERIFY(total != texts.end());
        QCOMPARE(total->fit, TextFit::Condense);
        const auto header = std::find_if(texts.begin(), texts.end(),
                                         [](const auto& t) { return t.text == QStringLiteral("Total"); });
        QVERIFY(header != texts.end());
        // Two cells of the same width, or the total's own.
        QVERIFY2(
            spills ? total->box.width() > 1.9 * header->box.width()
                   : qAbs(total->box.width() - header->box.width()) < 0.01,
            qPrintable(QStringLiteral("%1 against %2").arg(total->box.width()).arg(header->box.width())));
    }

    void fixedValues_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("amount"); // as an amount column prints it
        QTest::addColumn<bool>("beyond");
        QTest::newRow("largest 64-bit integer")
            << QVariant(qint64(9223372036854775807)) << "9.223.372.036.854.775.807,00" << false;
        QTest::newRow("smallest 64-bit integer")
            << QVariant(std::numeric_limits<qint64>::min()) << "-9.223.372.036.854.775.808,00" << false;
        QTest::newRow("largest unsigned")
            << QVariant(quint64(18446744073709551615ULL)) << "18.446.744.073.709.551.615,00" << false;
        QTest::newRow("REAL beyond 9e14") << QVariant(1.5e15) << "1.500.000.000.000.000,00" << false;
        QTest::newRow("numeric text of 20 digits") << QVariant(QStringLiteral("12345678901234567890.125"))
                                                   << "12.345.678.901.234.567.890,13" << false;
        QTest::newRow("REAL beyond what the engine reads") << QVariant(1e40) << "1e+40" << true;
        QTest::newRow("text of 40 digits") << QVariant(QStringLiteral("1") + QString(39, u'0'))
                                           << QStringLiteral("1") + QString(39, u'0') << true;
        QTest::newRow("not a number") << QVariant(QStringLiteral("12a")) << "12a" << false;
    }
    void fixedValues() {
        QFETCH(QVariant, value);
        QFETCH(QString, amount);
        QFETCH(bool, beyond);
        Column column;
        column.format = ValueFormat::Number;
        column.decimals = 2;
        QCOMPARE(formatValue(value, column), amount);
        QCOMPARE(isNumberBeyondFixed(value), beyond);
        if (beyond)
            QVERIFY(!toFixed(value));
    }
};

OC_TEST_MAIN_WITH(QGuiApplication, TestReportIntegrity)
#include "tst_reportintegrity.moc"
