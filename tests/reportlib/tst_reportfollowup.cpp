// Following up suppliers in the fulfilment reports: the promised date, the days late and the value
// still to receive of each order (and line), the late rows marked, and the summary per supplier with
// its chart, on the page and in the Excel file. The figures are counted again here with SQL of our
// own over a small table of orders whose promised dates lie around the day of the run.
#include "ReportOutput.h"
#include "ReportSummary.h"
#include "ReportTestKit.h"
#include "TestSupport.h"
#include "ValueText.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using namespace oc::report;

namespace {

const QString OcOnly = QStringLiteral("{C_MV_CPTE.TC} = 'OC'");
// The day of the run, as the program would assign it.
const QString RunDay = QStringLiteral("FechaInforme = Date(2026,3,15)");
const QString RunDayIso = QStringLiteral("2026-03-15");

// Orders around 15/03/2026 (IDCPTE = NUMERO; articles named after order and line):
//   1 P001 promised 01/03, nothing received                  -> 14 days late, 1.000,00 pending
//   2 P001 promised 10/03, one line whole, one in part        ->  5 days late,    37,50
//   3 P001 promised 20/03, nothing received (not due yet)     ->  not late,       600,00
//   4 P002 promised 14/03, all received                        ->  not late,         0,00
//   5 P002 promised 15/03 (the day itself), part received     ->  not late,        40,00
//   6 P002 no promised date                                     ->  not late,        99,99
//   7 P003 promised 13/02, a line received beyond its quantity ->  30 days late,    10,00
//     and a line with nothing received
//   8 FC   (an invoice of P003: not an order, never counted)
const QStringList Orders = QStringList{
    "INSERT INTO MA_PROVEEDORES (CODIGO, RAZON_SOCIAL) VALUES ('P001', 'Uno S.A.'), ('P002', 'Dos "
    "S.R.L.'), ('P003', 'Tres Hnos.')",
    "INSERT INTO C_MV_CPTE (IDCPTE, TC, NUMERO, Fecha, Proveedor, FECHA_ENTREGA) VALUES "
    "(1, 'OC', 1, '2026-02-20', 'P001', '2026-03-01'), (2, 'OC', 2, '2026-02-21', 'P001', '2026-03-10'), "
    "(3, 'OC', 3, '2026-02-22', 'P001', '2026-03-20'), (4, 'OC', 4, '2026-02-23', 'P002', '2026-03-14'), "
    "(5, 'OC', 5, '2026-02-24', 'P002', '2026-03-15'), (6, 'OC', 6, '2026-02-25', 'P002', NULL), "
    "(7, 'OC', 7, '2026-01-30', 'P003', '2026-02-13'), (8, 'FC', 8, '2026-02-01', 'P003', '2026-01-01')",
    "INSERT INTO C_MV_CPTEINSUMOS (IDLINEA, IDCPTE, RENGLON, IDARTICULO, DESCRIPCION, CANTIDAD, "
    "CANTIDAD_RECIBIDA, PRECIO) VALUES "
    "(1, 1, 1, 'A11', 'x', 10, 0, 100), (2, 2, 1, 'A21', 'x', 5, 5, 20), (3, 2, 2, 'A22', 'x', 4, 1, 12.5), "
    "(4, 3, 1, 'A31', 'x', 2, 0, 300), (5, 4, 1, 'A41', 'x', 3, 3, 50), (6, 5, 1, 'A51', 'x', 6, 2, 10), "
    "(7, 6, 1, 'A61', 'x', 1, 0, 99.99), (8, 7, 1, 'A71', 'x', 7, 8, 10), (9, 7, 2, 'A72', 'x', 2, 0, 5), "
    "(10, 8, 1, 'A81', 'x', 9, 0, 1000)"};

// The figures of one supplier (or of all, for a blank code), counted straight from the tables: an
// order is late when one of its lines still waits and its promised date is before the run day.
struct Expected {
    QString orders, fulfilled, pending, late, averageLate;
};

Expected countedWithSql(const QString& supplier) {
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("followup-check")));
    const QString late = QStringLiteral("EXISTS (SELECT 1 FROM C_MV_CPTEINSUMOS L WHERE L.IDCPTE = O.IDCPTE "
                                        "AND L.CANTIDAD > L.CANTIDAD_RECIBIDA) "
                                        "AND O.FECHA_ENTREGA < :day");
    const QString sql =
        QStringLiteral(
            "SELECT (SELECT COUNT(*) FROM C_MV_CPTE O WHERE O.TC = 'OC' AND O.Proveedor LIKE :p), "
            "(SELECT 100.0 * SUM(L.CANTIDAD_RECIBIDA) / SUM(L.CANTIDAD) FROM C_MV_CPTEINSUMOS L JOIN "
            "C_MV_CPTE O "
            "   ON O.IDCPTE = L.IDCPTE WHERE O.TC = 'OC' AND O.Proveedor LIKE :p), "
            "(SELECT SUM(MAX(L.CANTIDAD - L.CANTIDAD_RECIBIDA, 0) * L.PRECIO) FROM C_MV_CPTEINSUMOS L JOIN "
            "   C_MV_CPTE O ON O.IDCPTE = L.IDCPTE WHERE O.TC = 'OC' AND O.Proveedor LIKE :p), "
            "(SELECT COUNT(*) FROM C_MV_CPTE O WHERE O.TC = 'OC' AND O.Proveedor LIKE :p AND %1), "
            "(SELECT AVG(julianday(:day) - julianday(O.FECHA_ENTREGA)) FROM C_MV_CPTE O WHERE O.TC = 'OC' "
            "   AND O.Proveedor LIKE :p AND %1)")
            .arg(late);
    if (!q.prepare(sql))
        return {};
    q.bindValue(QStringLiteral(":p"), supplier.isEmpty() ? QStringLiteral("%") : supplier);
    q.bindValue(QStringLiteral(":day"), RunDayIso);
    if (!q.exec() || !q.next())
        return {};
    const QLocale locale;
    auto number = [&](int i, int decimals) {
        return q.value(i).isNull() ? QString() : formatFixed(*toFixed(q.value(i)), decimals, true, locale);
    };
    return {number(0, 0), number(1, 1) + QStringLiteral(" %"), number(2, 2), number(3, 0), number(4, 1)};
}

// The line of the report whose first cell is `first`, on any page, with the colour of its band
// (0 when it has none).
struct Line {
    QStringList texts;
    QRgb band = 0;
};

Line lineStarting(const reporttest::RecordingCanvas& canvas, const QString& first) {
    for (int p = 0; p < canvas.pages.size(); ++p)
        for (const auto& line : canvas.lines(p)) {
            if (line.isEmpty() || line.first().text != first)
                continue;
            Line out;
            for (const auto& t : line)
                out.texts << t.text;
            const QPointF at(line.first().box.center());
            for (const auto& [rect, color] : canvas.pages[p].fills)
                if (rect.contains(at))
                    out.band = color;
            return out;
        }
    return {};
}

} // namespace

class TestReportFollowUp : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;

    std::shared_ptr<PreparedReport> prepare(const QString& file) {
        return reporttest::prepare(reporttest::shippedReport(file), OcOnly, m_db, {RunDay});
    }

private Q_SLOTS:
    void initTestCase() {
        m_db = m_dir.filePath(QStringLiteral("seguimiento.db"));
        reporttest::createSchemaDatabase(m_db, Orders);
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("followup-check"));
        db.setDatabaseName(m_db);
        QVERIFY(db.open());
    }

    // Days late and value pending of each order, and of each line in the detailed report; the late
    // rows with something pending are marked.
    void lateAndPending_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("first"); // the row's first cell: order number or article
        QTest::addColumn<QString>("promised");
        QTest::addColumn<QString>("late");
        QTest::addColumn<QString>("pending");

        const QString orders = QStringLiteral("RP_OC_Cumplimiento.rpt");
        QTest::newRow("nothing received, 14 days past") << orders << "1"
                                                        << "01/03/2026"
                                                        << "14"
                                                        << "1.000,00";
        QTest::newRow("a line in part, 5 days past") << orders << "2"
                                                     << "10/03/2026"
                                                     << "5"
                                                     << "37,50";
        QTest::newRow("not due yet") << orders << "3"
                                     << "20/03/2026"
                                     << ""
                                     << "600,00";
        QTest::newRow("all received, date past") << orders << "4"
                                                 << "14/03/2026"
                                                 << ""
                                                 << "0,00";
        QTest::newRow("due on the day of the run") << orders << "5"
                                                   << "15/03/2026"
                                                   << ""
                                                   << "40,00";
        QTest::newRow("no promised date") << orders << "6"
                                          << ""
                                          << ""
                                          << "99,99";
        QTest::newRow("one line over-received, one waiting") << orders << "7"
                                                             << "13/02/2026"
                                                             << "30"
                                                             << "10,00";

        const QString lines = QStringLiteral("RP_OC_Cumplimiento_Detallado.rpt");
        QTest::newRow("line received whole in a late order") << lines << "A21"
                                                             << ""
                                                             << ""
                                                             << "0,00";
        QTest::newRow("line received in part") << lines << "A22"
                                               << ""
                                               << "5"
                                               << "37,50";
        QTest::newRow("line received beyond its quantity") << lines << "A71"
                                                           << ""
                                                           << ""
                                                           << "0,00";
        QTest::newRow("line waiting, 30 days past") << lines << "A72"
                                                    << ""
                                                    << "30"
                                                    << "10,00";
        QTest::newRow("line not due yet") << lines << "A31"
                                          << ""
                                          << ""
                                          << "600,00";
    }
    void lateAndPending() {
        QFETCH(QString, file);
        QFETCH(QString, first);
        QFETCH(QString, promised);
        QFETCH(QString, late);
        QFETCH(QString, pending);
        const auto report = prepare(file);
        const auto result = reporttest::render(*report);
        QCOMPARE(result->drawnPages, result->countedPages);

        const Line line = lineStarting(result->canvas, first);
        const QStringList& row = line.texts;
        QVERIFY2(!row.isEmpty(), qPrintable(first));
        QCOMPARE(row.size(), report->definition.columns.size());
        auto cell = [&](const char* field) {
            for (int c = 0; c < report->definition.columns.size(); ++c)
                if (report->definition.columns[c].field == QLatin1String(field))
                    return row[c];
            return QStringLiteral("(no column)");
        };
        if (report->definition.column(QStringLiteral("ENTREGA")))
            QCOMPARE(cell("ENTREGA"), promised);
        QCOMPARE(cell("ATRASO"), late);
        QCOMPARE(cell("IMPORTE_PENDIENTE"), pending);
        QCOMPARE(line.band == report->definition.highlight->background.rgba(), !late.isEmpty());
    }

    // The summary page of both reports against the same figures counted from the tables, supplier
    // by supplier and for all of them; both reports sum up orders, whether their rows are orders or
    // lines.
    void summaryPerSupplier_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("orders") << "RP_OC_Cumplimiento.rpt";
        QTest::newRow("lines") << "RP_OC_Cumplimiento_Detallado.rpt";
    }
    void summaryPerSupplier() {
        QFETCH(QString, file);
        const auto report = prepare(file);
        const auto result = reporttest::render(*report);
        QCOMPARE(result->drawnPages, result->countedPages);
        const int summaryPage = int(result->canvas.pages.size()) - 1;
        QVERIFY(result->canvas.allTexts().contains(QStringLiteral("Resumen por proveedor")));

        // The rows of the summary page only: the report's own pages hold supplier codes too.
        reporttest::RecordingCanvas last;
        last.pages << result->canvas.pages[summaryPage];
        // Proveedor, Razón social, Órdenes, % cumplido, Importe pendiente, Atrasadas, Atraso promedio.
        for (const QString& supplier :
             {QStringLiteral("P001"), QStringLiteral("P002"), QStringLiteral("P003")}) {
            const QStringList row = lineStarting(last, supplier).texts;
            const Expected e = countedWithSql(supplier);
            QVERIFY2(row.size() == 7, qPrintable(row.join(u'|')));
            QCOMPARE(row.mid(2), (QStringList{e.orders, e.fulfilled, e.pending, e.late, e.averageLate}));
        }
        const QStringList totals = lineStarting(last, QStringLiteral("Total (proveedores: 3)")).texts;
        const Expected all = countedWithSql(QString());
        QCOMPARE(totals.mid(1),
                 (QStringList{all.orders, all.fulfilled, all.pending, all.late, all.averageLate}));
        // The figures the comment at the top works out by hand.
        QCOMPARE(all.pending, QStringLiteral("1.787,49"));
        QCOMPARE(all.late, QStringLiteral("3"));
        // No receipt date in the data: the summary says it cannot tell what arrived on time.
        QVERIFY(last.allTexts().join(u'\n').contains(QStringLiteral("los datos no registran la fecha")));
    }

    // The chart's bars: the largest values first, the rest added up in one bar, groups with nothing
    // pending left out.
    void chartBars() {
        auto report = prepare(QStringLiteral("RP_OC_Cumplimiento.rpt"));
        report->definition.summary.chart->bars = 1;
        oc::report::ReportConnection connection(*report);
        const SummaryFigures figures = loadSummaryFigures(connection.database(), *report);
        QCOMPARE(figures.groups, 3);
        QCOMPARE(figures.bars.size(), 1);
        QCOMPARE(figures.bars[0].label, QStringLiteral("P001 Uno S.A."));
        QCOMPARE(formatFixed(figures.bars[0].value, 2), countedWithSql(QStringLiteral("P001")).pending);
        QVERIFY(figures.rest);
        QCOMPARE(figures.rest->label, QStringLiteral("Otros"));
        QCOMPARE(figures.restGroups, 2);
        const Fixed rest = *toFixed(QLocale().toDouble(countedWithSql(QStringLiteral("P002")).pending)) +
                           *toFixed(QLocale().toDouble(countedWithSql(QStringLiteral("P003")).pending));
        QCOMPARE(figures.rest->value, rest);

        // On the page: a label and a value per bar, the rest's with its number of suppliers.
        const auto result = reporttest::render(*report);
        const QStringList texts = result->canvas.allTexts();
        QVERIFY(texts.contains(QStringLiteral("P001 Uno S.A.")));
        QVERIFY(texts.contains(QStringLiteral("Otros (2)")));
        QVERIFY(texts.contains(formatFixed(rest, 2)));
    }

    // One supplier's file carries that supplier's summary: the same statements, on its rows only.
    void summaryOfOneSupplier() {
        auto report = prepare(QStringLiteral("RP_OC_Cumplimiento_Detallado.rpt"));
        restrictSummary(*report, QStringLiteral("P002"));
        oc::report::ReportConnection connection(*report);
        const SummaryFigures figures = loadSummaryFigures(connection.database(), *report);
        QCOMPARE(figures.groups, 1);
        const Expected e = countedWithSql(QStringLiteral("P002"));
        const QStringList totals{
            formatValue(figures.totals.value(2), report->definition.summary.columns[2].column),
            formatValue(figures.totals.value(4), report->definition.summary.columns[4].column)};
        QCOMPARE(totals, (QStringList{e.orders, e.pending}));

        const auto result = reporttest::render(*report);
        reporttest::RecordingCanvas last;
        last.pages << result->canvas.pages.last();
        QCOMPARE(lineStarting(last, QStringLiteral("P002")).texts.mid(2, 3),
                 (QStringList{e.orders, e.fulfilled, e.pending}));
        QVERIFY(lineStarting(last, QStringLiteral("P001")).texts.isEmpty());
        QVERIFY(!lineStarting(last, QStringLiteral("Total (proveedores: 1)")).texts.isEmpty());
        // One bar says nothing: no chart.
        QVERIFY(!last.allTexts().contains(QStringLiteral("P002 Dos S.R.L.")));
    }

    // A summary that names what its rows lack is refused when the report is prepared, in Spanish.
    void summaryOfMissingColumnsRefused_data() {
        QTest::addColumn<QByteArray>("summary");
        QTest::addColumn<QString>("message");
        QTest::newRow("key")
            << QByteArray("{ \"key\": \"PROV\", \"columns\": [ {\"field\": \"N\", \"sql\": \"COUNT(*)\"} ] }")
            << "La columna PROV (summary) no está en el resultado";
        QTest::newRow("column taken as it is")
            << QByteArray("{ \"key\": \"PROVEEDOR\", \"columns\": [ {\"field\": \"NOMBRE\"} ] }")
            << "La columna NOMBRE (summary) no está en el resultado";
        QTest::newRow("aggregate the database cannot read")
            << QByteArray(
                   "{ \"key\": \"PROVEEDOR\", \"columns\": [ {\"field\": \"N\", \"sql\": \"SUM(NADA)\"} ] }")
            << "falló";
        QTest::newRow("text naming what is no formula")
            << QByteArray(
                   R"j({ "key": "PROVEEDOR", "columns": [ {"field": "PROVEEDOR"} ], "notes": "{Hoy}" })j")
            << "nombra {Hoy}, que no es una fórmula";
    }
    void summaryOfMissingColumnsRefused() {
        QFETCH(QByteArray, summary);
        QFETCH(QString, message);
        const QByteArray json = "{ \"title\": \"Resumen\", \"query\": \"SELECT C_MV_CPTE.NUMERO AS NUMERO, "
                                "C_MV_CPTE.Proveedor AS PROVEEDOR FROM C_MV_CPTE\", "
                                "\"pageHeader\": { \"company\": \"Prueba\", \"details\": [] }, "
                                "\"columns\": [ { \"field\": \"NUMERO\" } ], \"summary\": " +
                                summary + "}";
        try {
            reporttest::prepare(
                reporttest::writeReportFile(m_dir.path(), QStringLiteral("resumen.rpt"), json), OcOnly, m_db);
            QFAIL("accepted");
        } catch (const oc::ServiceError& e) {
            QVERIFY2(e.description().contains(message), qPrintable(e.description()));
        }
    }

    // The day of the run reaches the database as a value: a day that is no date is refused.
    void runDayMustBeADate() {
        try {
            reporttest::prepare(reporttest::shippedReport(QStringLiteral("RP_OC_Cumplimiento.rpt")), OcOnly,
                                m_db, {QStringLiteral("FechaInforme = 'mañana'")});
            QFAIL("accepted");
        } catch (const oc::ServiceError& e) {
            QVERIFY2(e.description().contains(QStringLiteral("«FechaInforme» debe ser una fecha")),
                     qPrintable(e.description()));
        }
        // A date in words the user types is read as one.
        const auto report =
            reporttest::prepare(reporttest::shippedReport(QStringLiteral("RP_OC_Cumplimiento.rpt")), OcOnly,
                                m_db, {QStringLiteral("FechaInforme = '01/03/2026'")});
        QCOMPARE(report->formulas.value(QStringLiteral("FECHAINFORME")).toDate(), QDate(2026, 3, 1));
    }

    // Excel: the summary on a sheet of its own, typed, and a bar chart over the cells of its bars.
    void excelSummarySheet() {
        const auto report = prepare(QStringLiteral("RP_OC_Cumplimiento.rpt"));
        const QString xlsx = m_dir.filePath(QStringLiteral("seguimiento.xlsx"));
        QVERIFY(writeXlsx(*report, xlsx));
        const QString workbook = reporttest::xlsxPart(xlsx, QStringLiteral("xl/workbook.xml"));
        QVERIFY2(workbook.contains(QStringLiteral("name=\"Resumen por proveedor\"")), qPrintable(workbook));
        const QString sheet = reporttest::xlsxPart(xlsx, QStringLiteral("xl/worksheets/sheet2.xml"));
        const QString chart = reporttest::xlsxPart(xlsx, QStringLiteral("xl/charts/chart1.xml"));
        QVERIFY2(!sheet.isEmpty() && !chart.isEmpty(), "no summary sheet or no chart");
        QVERIFY(chart.contains(QStringLiteral("<c:barDir val=\"bar\"/>")));

        // The series' ranges name the cells that hold the bars: labels in A, values in B.
        const QRegularExpression ranges(
            QStringLiteral("<c:cat>.*?'Resumen por proveedor'!\\$A\\$(\\d+):\\$A\\$(\\d+).*?<c:val>.*?"
                           "'Resumen por proveedor'!\\$B\\$(\\d+):\\$B\\$(\\d+)"));
        const QRegularExpressionMatch m = ranges.match(chart);
        QVERIFY2(m.hasMatch(), qPrintable(chart));
        QCOMPARE(m.captured(1), m.captured(3));
        QCOMPARE(m.captured(2), m.captured(4));
        const int first = m.captured(1).toInt();
        QCOMPARE(m.captured(2).toInt(), first + 2); // three suppliers with something pending
        auto cell = [&](const QString& ref) {
            const QRegularExpression re(QStringLiteral("<c r=\"%1\"[^>]*>(.*?)</c>").arg(ref));
            return re.match(sheet).captured(1);
        };
        // Largest first: P001, then P002 (P003 has less pending); values as numbers.
        QVERIFY2(cell(QStringLiteral("A%1").arg(first)).contains(QStringLiteral("P001 Uno S.A.")),
                 qPrintable(sheet));
        QCOMPARE(cell(QStringLiteral("B%1").arg(first)), QStringLiteral("<v>1637.5</v>"));
        QVERIFY(cell(QStringLiteral("A%1").arg(first + 1)).contains(QStringLiteral("P002")));
        QCOMPARE(cell(QStringLiteral("B%1").arg(first + 1)), QStringLiteral("<v>139.99</v>"));
        QVERIFY(cell(QStringLiteral("A%1").arg(first + 2)).contains(QStringLiteral("P003")));
    }
};

OC_TEST_MAIN_WITH(QGuiApplication, TestReportFollowUp)
#include "tst_reportfollowup.moc"
