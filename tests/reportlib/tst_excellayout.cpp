// The Excel export in the report's shape, read back from the sheets' XML: the company header above a
// frozen heading with its filter, group headings and SUBTOTAL rows on outline levels, the grand
// total, typed cells, percent totals that divide sums, and sheets that go on; the plain table as it
// always was. Every figure is checked against SQL over the fixture.

#include "PreparedReport.h"
#include "ReportOutput.h"
#include "ReportTestKit.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace oc::report;

namespace {

// &amp; is replaced last, so an escaped entity such as &amp;lt; ends as the literal &lt; instead
// of being decoded twice into <.
QString unescapeXml(QString t) {
    t.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    return t.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

// One sheet of a workbook as its XML says it.
struct Sheet {
    // One <c> element: attributes is the raw text after its reference, such as s="3" t="str";
    // formula and text are unescaped, value is the raw <v> content.
    struct Cell {
        QString attributes;
        QString formula;
        QString value;
        QString text; // of an inline string
    };
    QString xml;
    QHash<QString, Cell> cells;        // by reference, "G12"
    QHash<int, QString> rowAttributes; // by row number
    // Highest row number of any <row> tag; 0 for a sheet with no rows.
    int lastRow = 0;

    // Parses with regular expressions, not an XML reader: first each <row> tag for its attributes
    // and the highest number, then each <c> element, self-closing or with content, taking the
    // first <f>, <v> and <t> inside it. An unreadable part leaves xml empty and so no rows or
    // cells.
    static Sheet read(const QString& xlsx, int index) {
        Sheet s;
        s.xml = reporttest::xlsxPart(xlsx, QStringLiteral("xl/worksheets/sheet%1.xml").arg(index));
        static const QRegularExpression row(QStringLiteral("<row r=\"(\\d+)\"([^>]*)>"));
        for (auto it = row.globalMatch(s.xml); it.hasNext();) {
            const auto m = it.next();
            s.rowAttributes.insert(m.captured(1).toInt(), m.captured(2));
            s.lastRow = qMax(s.lastRow, m.captured(1).toInt());
        }
        // The lazy attribute group stops before />, so for a self-closing cell the attributes are
        // just its own and the content is empty; otherwise the lazy content stops at the first
        // </c>.
        static const QRegularExpression cell(
            QStringLiteral("<c r=\"([A-Z]+\\d+)\"([^>]*?)(?:/>|>(.*?)</c>)"));
        static const QRegularExpression formula(QStringLiteral("<f>(.*?)</f>"));
        static const QRegularExpression value(QStringLiteral("<v>(.*?)</v>"));
        static const QRegularExpression text(QStringLiteral("<t[^>]*>(.*?)</t>"));
        for (auto it = cell.globalMatch(s.xml); it.hasNext();) {
            const auto m = it.next();
            const QString inner = m.captured(3);
            s.cells.insert(m.captured(1),
                           Cell{m.captured(2), unescapeXml(formula.match(inner).captured(1)),
                                value.match(inner).captured(1), unescapeXml(text.match(inner).captured(1))});
        }
        return s;
    }

    // A reference with no cell gives an empty Cell, so textAt reads an empty string and numberAt
    // reads 0.
    Cell at(const QString& column, int row) const { return cells.value(column + QString::number(row)); }
    QString textAt(const QString& column, int row) const { return at(column, row).text; }
    double numberAt(const QString& column, int row) const { return at(column, row).value.toDouble(); }
    // Only one digit is read; a row with no outlineLevel attribute, or no <row> entry, gives 0.
    int outlineLevel(int row) const {
        return QRegularExpression(QStringLiteral("outlineLevel=\"(\\d)\""))
            .match(rowAttributes.value(row))
            .captured(1)
            .toInt();
    }
    // The first row whose cell in `column` holds `text`; 0 when none does.
    int rowOf(const QString& column, const QString& t) const {
        // Only inline-string text is compared, so a numeric cell never matches.
        for (int r = 1; r <= lastRow; ++r)
            if (textAt(column, r) == t)
                return r;
        return 0;
    }
    // The column whose cell in `row` holds `text`.
    QString columnOf(int row, const QString& t) const {
        for (auto it = cells.begin(); it != cells.end(); ++it) {
            // Splits the key into letters and digits, "G12" into G and 12, and requires both the
            // row and the text to match.
            const auto m = QRegularExpression(QStringLiteral("^([A-Z]+)(\\d+)$")).match(it.key());
            if (it->text == t && m.captured(2).toInt() == row)
                return m.captured(1);
        }
        return QString();
    }
};

// The number format a cell's style gives it, from the workbook's styles.
QString formatCodeOf(const QString& xlsx, const Sheet::Cell& cell) {
    // The cell's s attribute is a zero-based index into the <xf> entries of cellXfs; that entry's
    // numFmtId is looked up among the <numFmt> declarations. For s="3" the fourth xf is taken. No
    // s means style 0, only xf tags whose first attribute is numFmtId are counted, and an id with
    // no <numFmt> declaration gives an empty string.
    const QString styles = reporttest::xlsxPart(xlsx, QStringLiteral("xl/styles.xml"));
    const int style =
        QRegularExpression(QStringLiteral("s=\"(\\d+)\"")).match(cell.attributes).captured(1).toInt();
    const QString xfs =
        QRegularExpression(QStringLiteral("<cellXfs[^>]*>(.*?)</cellXfs>")).match(styles).captured(1);
    QStringList ids;
    for (auto it = QRegularExpression(QStringLiteral("<xf numFmtId=\"(\\d+)\"")).globalMatch(xfs);
         it.hasNext();)
        ids << it.next().captured(1);
    const QString id = ids.value(style);
    return unescapeXml(
        QRegularExpression(QStringLiteral("<numFmt numFmtId=\"%1\" formatCode=\"([^\"]*)\"").arg(id))
            .match(styles)
            .captured(1));
}

// Cents, so sums read back from the sheet compare exactly with SQL's.
qint64 cents(double v) {
    // Rounding both sides to whole cents, 1400.51 to 140051, lets QCOMPARE match a sheet sum and a
    // SQL sum that differ only far below a cent.
    return qRound64(v * 100);
}

// Each doubled single quote stands for one apostrophe inside a quoted value; the header test
// expects the name and address back with single apostrophes.
const QStringList CompanyAssignments{QStringLiteral("Nombreempresa = 'Compras O''Higgins S.A.'"),
                                     QStringLiteral("Direccion = 'Av. O''Higgins 123'"),
                                     QStringLiteral("CodigoPostal = '5000'"),
                                     QStringLiteral("Localidad = 'Córdoba'"),
                                     QStringLiteral("Telefono = '555-1234'"),
                                     QStringLiteral("AgruparPorProveedor = '-1'")};

// Keeps rows whose trimmed TC is both at least and at most 'OC', that is equal to it; the header
// test expects the selection line "Comprobante: OC".
const QString OcOnly = QStringLiteral("TrimLeft(TrimRight({C_MV_CPTE.TC})) >= 'OC'  AND "
                                      "TrimLeft(TrimRight({C_MV_CPTE.TC})) <= 'OC' ");

} // namespace

class TestExcelLayout : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;

    // Runs on the "excel-check" connection opened in initTestCase, apart from the report engine's
    // own; a failing query stops the run through qFatal.
    QSqlQuery check(const QString& sql) const {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("excel-check")));
        if (!q.exec(sql))
            qFatal("check query failed: %s", qPrintable(sql));
        return q;
    }
    // First column of the first row, NaN when the query returns no row.
    double single(const QString& sql) const {
        QSqlQuery q = check(sql);
        return q.next() ? q.value(0).toDouble() : qQNaN();
    }

    // Prepares with OcOnly and, unless a test passes others, CompanyAssignments; an empty path
    // means writeXlsx reported failure.
    QString write(const QString& reportFile, const QString& name, ExcelLayout layout,
                  const QStringList& assignments = CompanyAssignments) {
        const auto report =
            reporttest::prepare(reporttest::shippedReport(reportFile), OcOnly, m_db, assignments);
        const QString xlsx = m_dir.filePath(name);
        if (!writeXlsx(*report, xlsx, nullptr, layout))
            return QString();
        return xlsx;
    }

private Q_SLOTS:
    void initTestCase() {
        m_db = m_dir.filePath(QStringLiteral("excel.db"));
        // Two suppliers; order 2 has one line received whole and one not at all (10 of 10 and 0 of
        // 90: 10 %, where averaging the lines' percentages would say 50 %), order 4 orders nothing.
        reporttest::createSchemaDatabase(
            m_db,
            {QStringLiteral("INSERT INTO MA_PROVEEDORES (CODIGO, RAZON_SOCIAL) VALUES ('P001', 'Alfa S.A.'), "
                            "('P002', 'Beta Hnos.')"),
             QStringLiteral(
                 "INSERT INTO C_MV_CPTE (IDCPTE, TC, NUMERO, Fecha, Proveedor, APROBADO, GARANTIA, TOTAL) "
                 "VALUES (1, 'OC', 101, '2026-01-05', 'P001', 1, 0, 100.5), "
                 "(2, 'OC', 102, '2026-01-06', 'P002', 1, 0, 200.25), "
                 "(3, 'OC', 103, '2026-01-07', 'P001', 0, 1, 300), "
                 "(4, 'OC', 104, '2026-01-08', 'P002', 1, 0, 50.75), "
                 "(5, 'OC', 105, '2026-01-09', 'P001', 1, 0, 1000.01)"),
             QStringLiteral(
                 "INSERT INTO C_MV_CPTEINSUMOS (IDCPTE, RENGLON, IDARTICULO, DESCRIPCION, CANTIDAD, "
                 "CANTIDAD_RECIBIDA, PRECIO, IMPORTE) VALUES "
                 "(1, 1, 'A1', 'Filtro', 10, 10, 5, 50), (1, 2, 'A2', 'Correa', 5, 0, 10.1, 50.5), "
                 "(2, 1, 'A1', 'Filtro', 10, 10, 5, 50), (2, 2, 'A3', 'Bujía', 90, 0, 1.6675, 150.25), "
                 "(3, 1, 'A3', 'Bujía', 4, 2, 75, 300), (4, 1, 'A2', 'Correa', 0, 0, 0, 50.75), "
                 "(5, 1, 'A2', 'Correa', 1, 1, 1000.01, 1000.01)")});
        // A named connection, so the check queries neither replace nor share the default one.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("excel-check"));
        db.setDatabaseName(m_db);
        QVERIFY(db.open());
    }

    void cleanupTestCase() {
        // The handle from database() is a temporary gone after this line, so removeDatabase finds
        // no copy still in use.
        QSqlDatabase::database(QStringLiteral("excel-check")).close();
        QSqlDatabase::removeDatabase(QStringLiteral("excel-check"));
    }

    // The order list grouped by supplier: company header, frozen heading with its filter, a heading,
    // the orders and a SUBTOTAL row per supplier on outline levels, the grand total over the whole
    // column; numbers and dates typed.
    void groupedReportKeepsItsShape() {
        const QString xlsx =
            write(QStringLiteral("RP_OC.rpt"), QStringLiteral("grupos.xlsx"), ExcelLayout::Report);
        QVERIFY(!xlsx.isEmpty());
        const Sheet s = Sheet::read(xlsx, 1);
        QVERIFY(!s.xml.isEmpty());

        // The heading is found by its first caption; h > 1 because the company header sits above
        // it.
        const int h = s.rowOf(QStringLiteral("A"), QStringLiteral("Número"));
        QVERIFY2(h > 1, qPrintable(s.xml.left(3000)));
        QStringList above;
        // Blank rows in the header are skipped: four fixed texts and the print line, whose time
        // varies, are expected.
        for (int r = 1; r < h; ++r)
            if (!s.textAt(QStringLiteral("A"), r).isEmpty())
                above << s.textAt(QStringLiteral("A"), r);
        QCOMPARE(above.size(), 5);
        QCOMPARE(
            above.mid(0, 4),
            (QStringList{QStringLiteral("Compras O'Higgins S.A."),
                         QStringLiteral("Av. O'Higgins 123  ·  5000 Córdoba  ·  Tel. 555-1234"),
                         QStringLiteral("Ordenes de Compra"), QStringLiteral("Selección: Comprobante: OC")}));
        QVERIFY2(above[4].startsWith(QStringLiteral("Impreso el ")), qPrintable(above[4]));
        // ySplit equal to h freezes rows 1 to h, and the scrolling pane starts at the first body
        // row h + 1.
        QVERIFY2(s.xml.contains(QStringLiteral("ySplit=\"%1\" topLeftCell=\"A%2\"").arg(h).arg(h + 1)),
                 qPrintable(s.xml.left(1500)));
        QVERIFY(s.xml.contains(QStringLiteral("state=\"frozen\"")));
        QVERIFY(s.xml.contains(QStringLiteral("outlineLevelRow=\"1\"")));

        const QString total = s.columnOf(h, QStringLiteral("Total"));
        QCOMPARE(total, QStringLiteral("G"));
        // r walks the body: per supplier one heading row, its order rows on outline level 1, then
        // its subtotal row.
        int r = h + 1;
        for (const auto& [code, name] : {std::pair{"P001", "Alfa S.A."}, std::pair{"P002", "Beta Hnos."}}) {
            QCOMPARE(s.textAt(QStringLiteral("A"), r), QStringLiteral("Proveedor %1 · %2").arg(code, name));
            QCOMPARE(s.outlineLevel(r), 0);
            // Subtracting the Julian day of the spreadsheet epoch gives the serial number the
            // sheet stores for a date; rows come in the report's order, by date and number.
            QSqlQuery orders =
                check(QStringLiteral("SELECT NUMERO, julianday(Fecha) - julianday('1899-12-30'), "
                                     "TOTAL FROM C_MV_CPTE WHERE Proveedor = '%1' ORDER BY Fecha, "
                                     "NUMERO")
                          .arg(code));
            const int first = r + 1;
            for (r = first; orders.next(); ++r) {
                QCOMPARE(s.outlineLevel(r), 1);
                QCOMPARE(s.at(QStringLiteral("A"), r).value, orders.value(0).toString());
                // No t= attribute means the order number is stored as a number, not as text.
                QVERIFY(!s.at(QStringLiteral("A"), r).attributes.contains(QStringLiteral("t=\"")));
                QCOMPARE(s.numberAt(QStringLiteral("B"), r), orders.value(1).toDouble()); // a date serial
                QCOMPARE(formatCodeOf(xlsx, s.at(QStringLiteral("B"), r)), QStringLiteral("dd/mm/yyyy"));
                QCOMPARE(cents(s.numberAt(total, r)), cents(orders.value(2).toDouble()));
            }
            QCOMPARE(s.outlineLevel(r), 0);
            // 9 selects SUM in SUBTOTAL, over exactly this supplier's order rows: with h = 6,
            // P001's heading is row 7, its orders 8 to 10, and row 11 holds SUBTOTAL(9,G8:G10).
            QCOMPARE(s.at(total, r).formula, QStringLiteral("SUBTOTAL(9,G%1:G%2)").arg(first).arg(r - 1));
            QCOMPARE(
                cents(s.numberAt(total, r)),
                cents(single(
                    QStringLiteral("SELECT SUM(TOTAL) FROM C_MV_CPTE WHERE Proveedor = '%1'").arg(code))));
            // single returns a double, and QString::arg prints 3.0 as "3", as the label does.
            QCOMPARE(
                s.textAt(QStringLiteral("A"), r),
                QStringLiteral("Subtotal %1 (órdenes: %2)")
                    .arg(code)
                    .arg(single(
                        QStringLiteral("SELECT COUNT(*) FROM C_MV_CPTE WHERE Proveedor = '%1'").arg(code))));
            ++r;
        }
        // The grand total over the whole column: SUBTOTAL leaves the subtotals inside it out.
        QCOMPARE(r, s.lastRow);
        // Continuing h = 6: P002's heading is row 12, its orders 13 and 14, its subtotal 15, so
        // row 16 holds SUBTOTAL(9,G7:G15), 1651.51.
        QCOMPARE(s.at(total, r).formula, QStringLiteral("SUBTOTAL(9,G%1:G%2)").arg(h + 1).arg(r - 1));
        QCOMPARE(cents(s.numberAt(total, r)),
                 cents(single(QStringLiteral("SELECT SUM(TOTAL) FROM C_MV_CPTE"))));
        QCOMPARE(s.textAt(QStringLiteral("A"), r), QStringLiteral("Total general (órdenes: 5)"));
        // The filter covers the heading and the rows, never the grand total.
        QVERIFY2(s.xml.contains(QStringLiteral("<autoFilter ref=\"A%1:G%2\"/>").arg(h).arg(r - 1)),
                 qPrintable(s.xml.right(400)));
    }

    // The detailed fulfilment report, grouped by order: a percent total is the ratio of the sums of
    // its columns, as a formula over them; percentages are the spreadsheet's own (a fraction).
    void percentTotalsDivideTheSums() {
        const QString xlsx = write(QStringLiteral("RP_OC_Cumplimiento_Detallado.rpt"),
                                   QStringLiteral("cumplimiento.xlsx"), ExcelLayout::Report);
        QVERIFY(!xlsx.isEmpty());
        const Sheet s = Sheet::read(xlsx, 1);
        const int h = s.rowOf(QStringLiteral("A"), QStringLiteral("Número"));
        QVERIFY(h > 0);
        const QString ordered = s.columnOf(h, QStringLiteral("Pedida"));
        const QString received = s.columnOf(h, QStringLiteral("Recibida"));
        const QString percent = s.columnOf(h, QStringLiteral("% cumplido"));
        QVERIFY(!ordered.isEmpty() && !received.isEmpty() && !percent.isEmpty());
        // Expected percent formula over rows first to last: summed received over summed ordered,
        // or an empty string when nothing was ordered; for order 102 that is 10 / 100 = 0.1.
        auto ratio = [&](int first, int last) {
            const QString o = QStringLiteral("SUBTOTAL(9,%1%2:%1%3)").arg(ordered).arg(first).arg(last);
            const QString v = QStringLiteral("SUBTOTAL(9,%1%2:%1%3)").arg(received).arg(first).arg(last);
            return QStringLiteral("IF(%1=0,\"\",%2/%1)").arg(o, v);
        };
        auto checkRatio = [&](int row, double sumReceived, double sumOrdered) {
            const Sheet::Cell c = s.at(percent, row);
            // An ordered sum of zero, as for order 104, leaves a formula string cell whose cached
            // value is empty.
            if (sumOrdered == 0) {
                QVERIFY2(c.attributes.contains(QStringLiteral("t=\"str\"")), qPrintable(c.attributes));
                QVERIFY(c.value.isEmpty());
            } else {
                QCOMPARE(c.value.toDouble(), sumReceived / sumOrdered);
            }
        };

        // One row per order with its line count and summed quantities, in the report's order; the
        // count locates the subtotal row below the lines.
        QSqlQuery orders = check(QStringLiteral(
            "SELECT C_MV_CPTE.IDCPTE, NUMERO, COUNT(*), SUM(CANTIDAD), SUM(CANTIDAD_RECIBIDA) FROM C_MV_CPTE "
            "JOIN "
            "C_MV_CPTEINSUMOS ON C_MV_CPTEINSUMOS.IDCPTE = C_MV_CPTE.IDCPTE GROUP BY C_MV_CPTE.IDCPTE, "
            "NUMERO, Fecha ORDER BY Fecha, NUMERO"));
        int r = h + 1;
        int groups = 0;
        while (orders.next()) {
            ++groups;
            QVERIFY2(s.textAt(QStringLiteral("A"), r)
                         .startsWith(QStringLiteral("Orden %1 · ").arg(orders.value(1).toString())),
                     qPrintable(s.textAt(QStringLiteral("A"), r)));
            const int first = r + 1;
            // For order 101, two lines with its heading at r: lines r + 1 and r + 2, subtotal r +
            // 3.
            const int last = first + orders.value(2).toInt() - 1;
            QSqlQuery lines =
                check(QStringLiteral("SELECT CANTIDAD, CANTIDAD_RECIBIDA FROM C_MV_CPTEINSUMOS WHERE "
                                     "IDCPTE = %1 ORDER BY RENGLON")
                          .arg(orders.value(0).toInt()));
            for (int line = first; lines.next(); ++line) {
                QCOMPARE(s.outlineLevel(line), 1);
                // Lines with nothing ordered are skipped, since their ratio would divide by zero.
                if (lines.value(0).toDouble() != 0)
                    QCOMPARE(s.numberAt(percent, line),
                             lines.value(1).toDouble() / lines.value(0).toDouble());
                // Percent cells hold a fraction, 0.5 for half, which the 0.0% format shows as
                // 50.0%.
                QCOMPARE(formatCodeOf(xlsx, s.at(percent, line)), QStringLiteral("0.0%"));
            }
            const int sub = last + 1;
            QCOMPARE(s.textAt(QStringLiteral("A"), sub),
                     QStringLiteral("Total de la orden %1").arg(orders.value(1).toString()));
            QCOMPARE(s.at(ordered, sub).formula,
                     QStringLiteral("SUBTOTAL(9,%1%2:%1%3)").arg(ordered).arg(first).arg(last));
            QCOMPARE(s.numberAt(ordered, sub), orders.value(3).toDouble());
            QCOMPARE(s.at(percent, sub).formula, ratio(first, last));
            checkRatio(sub, orders.value(4).toDouble(), orders.value(3).toDouble());
            r = sub + 1;
        }
        // Every fixture order has at least one line, so the join yields all five.
        QCOMPARE(groups, 5);
        QCOMPARE(r, s.lastRow);
        QCOMPARE(s.at(percent, r).formula, ratio(h + 1, r - 1));
        // Whole fixture: 23 received over 120 ordered, about 0.1917.
        checkRatio(r, single(QStringLiteral("SELECT SUM(CANTIDAD_RECIBIDA) FROM C_MV_CPTEINSUMOS")),
                   single(QStringLiteral("SELECT SUM(CANTIDAD) FROM C_MV_CPTEINSUMOS")));
    }

    // The plain table: the heading in the first row and one row per order, no header, no groups,
    // no formula; percentages as the report prints them.
    void plainTableKeepsTheTable() {
        const QString xlsx =
            write(QStringLiteral("RP_OC.rpt"), QStringLiteral("tabla.xlsx"), ExcelLayout::PlainTable);
        QVERIFY(!xlsx.isEmpty());
        const Sheet s = Sheet::read(xlsx, 1);
        QCOMPARE(s.textAt(QStringLiteral("A"), 1), QStringLiteral("Número"));
        // The heading row plus one row per fixture order.
        QCOMPARE(s.lastRow, 1 + 5);
        QVERIFY(!s.xml.contains(QStringLiteral("<f>")));
        QVERIFY(!s.xml.contains(QStringLiteral("outlineLevel")));
        QVERIFY(!s.xml.contains(QStringLiteral("Proveedor P001")));
        QVERIFY(s.xml.contains(QStringLiteral("ySplit=\"1\" topLeftCell=\"A2\"")));
        // Heading and five orders over seven columns, A to G.
        QVERIFY(s.xml.contains(QStringLiteral("<autoFilter ref=\"A1:G6\"/>")));

        const QString detailed = write(QStringLiteral("RP_OC_Cumplimiento_Detallado.rpt"),
                                       QStringLiteral("tabla2.xlsx"), ExcelLayout::PlainTable);
        const Sheet d = Sheet::read(detailed, 1);
        const QString percent = d.columnOf(1, QStringLiteral("% cumplido"));
        // Here the cell holds 100 rather than 1, and the format appends a literal " %", so it
        // shows 100.0 % as the report prints it.
        QCOMPARE(d.numberAt(percent, 2), 100.0); // order 101, line 1: 10 of 10
        QCOMPARE(formatCodeOf(detailed, d.at(percent, 2)), QStringLiteral("0.0\" %\""));
    }

    // A report longer than a sheet goes on in the next: header and heading on each sheet, the
    // headings of the groups that go on repeated, and subtotals and the grand total that reach back
    // into the sheets before.
    void longReportGoesOnInTheNextSheet() {
        // Four body rows per sheet; the limit goes back to 0 before any check, so a failing
        // QVERIFY cannot leave it set for later tests.
        setExcelRowsPerSheet(4);
        const QString xlsx =
            write(QStringLiteral("RP_OC.rpt"), QStringLiteral("hojas.xlsx"), ExcelLayout::Report);
        setExcelRowsPerSheet(0);
        QVERIFY(!xlsx.isEmpty());
        const QString book = reporttest::xlsxPart(xlsx, QStringLiteral("xl/workbook.xml"));
        // Exactly three sheets: Hoja 3 exists and Hoja 4 does not.
        QVERIFY2(book.contains(QStringLiteral("name=\"Hoja 3\"")) &&
                     !book.contains(QStringLiteral("name=\"Hoja 4\"")),
                 qPrintable(book));
        QList<Sheet> sheets;
        for (int i = 1; i <= 3; ++i)
            sheets << Sheet::read(xlsx, i);
        const int h = sheets[0].rowOf(QStringLiteral("A"), QStringLiteral("Número"));
        QStringList numbers;
        for (const Sheet& s : sheets) {
            QCOMPARE(s.textAt(QStringLiteral("A"), 1), QStringLiteral("Compras O'Higgins S.A."));
            QCOMPARE(s.rowOf(QStringLiteral("A"), QStringLiteral("Número")), h);
            QVERIFY(s.xml.contains(QStringLiteral("ySplit=\"%1\"").arg(h)));
            QVERIFY(s.xml.contains(QStringLiteral("<autoFilter ref=\"A%1:").arg(h)));
            QVERIFY(s.lastRow <= h + 4);
            // Order rows are the only numeric cells in column A; headings and labels are inline
            // strings and are left out.
            for (int r = h + 1; r <= s.lastRow; ++r)
                if (s.at(QStringLiteral("A"), r).text.isEmpty() &&
                    !s.at(QStringLiteral("A"), r).value.isEmpty())
                    numbers << s.at(QStringLiteral("A"), r).value;
        }
        // Supplier by supplier, each one's orders by date, across the three sheets.
        QCOMPARE(numbers, (QStringList{"101", "103", "105", "102", "104"}));

        // Sheet 1: P001's heading and its three orders; sheet 2: P001 goes on and ends, P002 begins
        // with order 102; sheet 3: P002 goes on with order 104, its subtotal and the grand total.
        QCOMPARE(sheets[1].textAt(QStringLiteral("A"), h + 1),
                 QStringLiteral("Proveedor P001 · Alfa S.A. (continuación)"));
        // Sheet 2 holds P001's continued heading at h + 1, its subtotal at h + 2, P002's heading
        // at h + 3 and order 102 at h + 4; the subtotal reaches back to rows h + 2 to h + 4 of the
        // first sheet, named 'Ordenes de Compra'.
        QCOMPARE(sheets[1].at(QStringLiteral("G"), h + 2).formula,
                 QStringLiteral("SUBTOTAL(9,'Ordenes de Compra'!G%1:G%2)").arg(h + 2).arg(h + 4));
        QCOMPARE(cents(sheets[1].numberAt(QStringLiteral("G"), h + 2)), cents(100.5 + 300 + 1000.01));
        QCOMPARE(sheets[2].textAt(QStringLiteral("A"), h + 1),
                 QStringLiteral("Proveedor P002 · Beta Hnos. (continuación)"));
        // Sheet 3: P002's continued heading at h + 1, order 104 at h + 2, subtotal at h + 3
        // joining order 102 on sheet 2 and 104 here, 200.25 + 50.75 = 251.
        QCOMPARE(sheets[2].at(QStringLiteral("G"), h + 3).formula,
                 QStringLiteral("(SUBTOTAL(9,'Hoja 2'!G%1:G%1)+SUBTOTAL(9,G%2:G%2))").arg(h + 4).arg(h + 2));
        QCOMPARE(cents(sheets[2].numberAt(QStringLiteral("G"), h + 3)), cents(200.25 + 50.75));
        QCOMPARE(sheets[2].lastRow, h + 4);
        // The grand total adds each sheet's body range, up to the row before itself on the last
        // sheet; SUBTOTAL skips the subtotals inside, giving 1651.51.
        QCOMPARE(sheets[2].at(QStringLiteral("G"), h + 4).formula,
                 QStringLiteral("(SUBTOTAL(9,'Ordenes de Compra'!G%1:G%2)+SUBTOTAL(9,'Hoja 2'!G%1:G%2)+"
                                "SUBTOTAL(9,G%1:G%3))")
                     .arg(h + 1)
                     .arg(h + 4)
                     .arg(h + 3));
        QCOMPARE(cents(sheets[2].numberAt(QStringLiteral("G"), h + 4)),
                 cents(single(QStringLiteral("SELECT SUM(TOTAL) FROM C_MV_CPTE"))));
    }
};

OC_TEST_MAIN_WITH(QGuiApplication, TestExcelLayout)
#include "tst_excellayout.moc"
