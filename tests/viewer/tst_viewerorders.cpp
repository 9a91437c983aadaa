// The orders of a report in the viewer: a double click, or Intro on a search hit, opens a viewer on
// that order's lines (headings and blank paper open nothing; the pointer shows where a row opens),
// and "Exportar por proveedor…" writes one PDF per supplier.
#include "OrderDetail.h"
#include "PageView.h"
#include "PreparedReport.h"
#include "ReportRun.h"
#include "ReportViewer.h"
#include "Schema.h"
#include "ServiceError.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using oc::PageView;
using oc::ReportViewer;
using oc::report::ReportRun;

namespace {

// 30 orders of three suppliers, numbered 7001 on, each with (IDCPTE % 4) + 1 lines; an invoice.
void createDatabase(const QString& path) {
    // The schema scripts are split on semicolons so that each statement runs on its own. Empty
    // pieces, such as the text after the last semicolon, are dropped.
    QStringList statements;
    for (const std::string& script :
         {oc::db::createTablesSql(oc::db::Dialect::Sqlite), oc::db::createViewsSql(oc::db::Dialect::Sqlite)})
        for (const QString& s : QString::fromStdString(script).split(QLatin1Char(';')))
            if (!s.trimmed().isEmpty())
                statements << s;
    // The supplier names carry a non-ASCII letter and a quote that is doubled for SQL.
    // exportPerSupplier later expects the stored name with a single quote in the file
    // "P003_Distribuidora O'Brien S.A.pdf".
    statements << QStringLiteral("INSERT INTO MA_PROVEEDORES (CODIGO, RAZON_SOCIAL) VALUES "
                                 "('P001', 'Aceros del Sur S.A.'), ('P002', 'Bulonera Ñandú'), "
                                 "('P003', 'Distribuidora O''Brien S.A.')");
    for (int i = 1; i <= 30; ++i) {
        // Order i gets number 7000 + i, supplier P00(i % 3 + 1) and total i * 100. For example, i
        // = 5 gives order 7005, supplier P003 and total 500.
        statements << QStringLiteral("INSERT INTO C_MV_CPTE (IDCPTE, TC, NUMERO, Fecha, Proveedor, APROBADO, "
                                     "TOTAL) VALUES (%1, 'OC', %2, '%3', 'P00%4', 1, %5)")
                          .arg(i)
                          .arg(7000 + i)
                          .arg(QDate(2026, 3, 1).addDays(i).toString(Qt::ISODate))
                          .arg(i % 3 + 1)
                          .arg(i * 100);
        // Order i has i % 4 + 1 lines, each described as "Renglón i-line", which checkOpened
        // matches. Orders 7005 and 7021 get 2 lines each, and 7010 gets 3.
        for (int line = 1; line <= i % 4 + 1; ++line)
            statements << QStringLiteral(
                              "INSERT INTO C_MV_CPTEINSUMOS (IDCPTE, RENGLON, IDARTICULO, DESCRIPCION, "
                              "CANTIDAD, PRECIO, IMPORTE) VALUES (%1, %2, 'A%1-%2', 'Renglón %1-%2', "
                              "1, 25, 25)")
                              .arg(i)
                              .arg(line);
    }
    octest::createSqliteDatabase(path, statements);
}

// The database file path goes in as the DSN, and the selection keeps only rows of type 'OC'. The
// company-name assignment is what checkOpened later expects to find in a detail viewer.
std::shared_ptr<ReportRun> makeRun(const QString& database) {
    oc::report::PrepareInput input;
    input.reportFile = octest::sourceDir() + QStringLiteral("/report-files/RP_OC.rpt");
    input.connectionText = QStringLiteral("DSN=%1; UID=compras; PWD=secreta").arg(database);
    input.selectionFormula = QStringLiteral("{C_MV_CPTE.TC} = 'OC'");
    input.assignments = {QStringLiteral("Nombreempresa = 'Ferretería Ñandú'")};
    return std::make_shared<ReportRun>(oc::report::prepareReport(input));
}

} // namespace

// One main viewer is laid out once in initTestCase and shared by every test. The detail viewers
// that tests open are collected and deleted after each test function.
class TestViewerOrders : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;
    // The QPointer lets cleanupTestCase delete the viewer without a dangling pointer if it was
    // already destroyed.
    QPointer<ReportViewer> m_viewer;
    // These are the detail viewers opened by the current test function; cleanup deletes them after
    // each one so they do not pile up.
    QList<QPointer<ReportViewer>> m_opened;

    PageView* view() const { return m_viewer->pageView(); }

    // A point of page 0, in points, as a point of the view's viewport.
    QPoint onScreen(const QPointF& point) const {
        const QRect page = view()->pageRect(0);
        // The scale is the page's width on screen in pixels divided by the paper width in points.
        // For a 595-point page drawn 476 px wide, the scale is 0.8, so (300, 108) maps to topLeft
        // + (240, 86).
        const double scale =
            page.width() / m_viewer->run()->pageLayout().fullRect(QPageLayout::Point).width();
        return page.topLeft() + (point * scale).toPoint();
    }

    // Where the row of order `number` is on page 0, in points (its middle).
    QPointF rowOf(int number) const {
        const QString caption = QStringLiteral("Orden %1 ·").arg(number);
        // The loop scans down the vertical line x = 300 in 1-point steps to 842 and returns the
        // middle of the first row whose caption starts with "Orden N ·". (-1, -1) means not found,
        // which callers detect with y() > 0.
        for (qreal y = 0; y < 842; y += 1)
            if (const auto row = m_viewer->run()->rowAt(0, QPointF(300, y));
                row && row->caption.startsWith(caption))
                return row->area.center();
        return QPointF(-1, -1);
    }

    // This uses the separate "detail-check" connection opened in initTestCase. It returns -1 when
    // the query fails or yields no row, so any comparison against it fails instead of passing.
    int sqlCount(const QString& sql) const {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("detail-check")));
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }

    // The viewer a row opened, laid out: its order's lines, counted by the database.
    void checkOpened(const QSignalSpy& spy, int number) {
        // Exactly one rowOpened emission is required, and its first argument carries the newly
        // opened viewer.
        QCOMPARE(spy.count(), 1);
        QPointer<ReportViewer> detail = spy.first().first().value<ReportViewer*>();
        QVERIFY(detail);
        m_opened << detail;
        // It waits for layoutFinished only while the detail is still laying out; a layout that is
        // already done is read straight away.
        if (detail->isLayingOut()) {
            QSignalSpy finished(detail.data(), &ReportViewer::layoutFinished);
            QVERIFY(finished.wait(30000));
        }
        QVERIFY2(detail->windowTitle().contains(QStringLiteral("Orden %1").arg(number)),
                 qPrintable(detail->windowTitle()));
        // The expected count comes from the database, not from the viewer. For order 7005 it is 2.
        const int lines =
            sqlCount(QStringLiteral("SELECT COUNT(*) FROM C_MV_CPTEINSUMOS L JOIN C_MV_CPTE C ON "
                                    "C.IDCPTE = L.IDCPTE WHERE C.NUMERO = %1")
                         .arg(number));
        QVERIFY(lines > 0);
        QString text;
        for (int page = 0; page < detail->pagesReady(); ++page)
            text += detail->run()->pageText(page);
        QVERIFY2(text.contains(QStringLiteral("renglones: %1)").arg(lines)), qPrintable(text));
        // Only that order's lines: one "Renglón n-k" per line, all of the same order.
        const auto found = QRegularExpression(QStringLiteral("Renglón (\\d+)-\\d+")).globalMatch(text);
        int shown = 0;
        // The first capture is IDCPTE; adding 7000 must give the opened order's number. For
        // example, "Renglón 5-2" gives 5 + 7000 = 7005.
        for (auto it = found; it.hasNext();) {
            const auto m = it.next();
            QCOMPARE(m.captured(1).toInt() + 7000, number);
            ++shown;
        }
        // Matching the count as well as the order means no line is missing and none is repeated.
        QCOMPARE(shown, lines);
        QVERIFY(text.contains(QStringLiteral("Ferretería Ñandú"))); // the company header came along
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_db = m_dir.filePath(QStringLiteral("ordenes.db"));
        createDatabase(m_db);
        // A separately named connection serves the test's own checks, apart from whatever
        // connection the report run opens.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("detail-check"));
        db.setDatabaseName(m_db);
        QVERIFY(db.open());

        m_viewer = new ReportViewer(makeRun(m_db));
        m_viewer->resize(900, 1000);
        QSignalSpy finished(m_viewer.data(), &ReportViewer::layoutFinished);
        m_viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_viewer));
        // layoutFinished may already have fired during show and expose, so a non-empty spy counts
        // as done before waiting.
        QVERIFY(!finished.isEmpty() || finished.wait(30000));
        view()->setFitMode(PageView::FitMode::Page);
    }

    // Qt Test calls this after each test function, so the detail viewers one test opens never
    // reach the next.
    void cleanup() {
        for (const QPointer<ReportViewer>& v : std::as_const(m_opened))
            delete v.data();
        m_opened.clear();
    }

    void cleanupTestCase() {
        delete m_viewer.data();
        // If the last test failed, the temporary directory (database and exported PDFs) is kept
        // for inspection.
        m_dir.setAutoRemove(!QTest::currentTestFailed());
    }

    void doubleClickOpensTheOrder() {
        const QPointF row = rowOf(7005);
        // rowOf returns y = -1 when no row matched, so this check fails before any click is sent.
        QVERIFY(row.y() > 0);
        QSignalSpy opened(m_viewer.data(), &ReportViewer::rowOpened);
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, onScreen(row));
        checkOpened(opened, 7005);
    }

    void headingsAndBlankPaperOpenNothing_data() {
        QTest::addColumn<QPointF>("point"); // in points of page 0
        QTest::newRow("company header") << QPointF(60, 36);
        QTest::newRow("column headings") << QPointF(300, 108);
        QTest::newRow("blank paper below the totals") << QPointF(300, 800);
        // At x = -10 the point lies left of the paper, so onScreen maps it onto the grey around
        // the page.
        QTest::newRow("grey beside the page") << QPointF(-10, 200);
    }

    void headingsAndBlankPaperOpenNothing() {
        QFETCH(QPointF, point);
        QSignalSpy opened(m_viewer.data(), &ReportViewer::rowOpened);
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, onScreen(point));
        // The short wait lets any queued opening be delivered before counting. openRowAt then
        // checks the same point directly, without going through the mouse.
        QTest::qWait(50);
        QCOMPARE(opened.count(), 0);
        QVERIFY(!m_viewer->openRowAt(0, point));
    }

    void pointerShowsWhereARowOpens() {
        const QPointF row = rowOf(7010);
        QVERIFY(row.y() > 0);
        // The move as the window system hands it over (a synthetic cursor does not move here).
        auto moveTo = [this](const QPointF& point) {
            QWidget* viewport = view()->viewport();
            const QPoint at = onScreen(point);
            // The event has no buttons pressed and is sent straight to the viewport, just as a
            // hover move arrives.
            QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
            return viewport->cursor().shape();
        };
        QCOMPARE(moveTo(row), Qt::PointingHandCursor);
        QCOMPARE(moveTo(QPointF(300, 108)), Qt::ArrowCursor); // the column headings
        // A point 2 points below the middle is still inside the row, so the whole row area shows
        // the hand, not only its centre.
        QCOMPARE(moveTo(QPointF(row.x(), row.y() + 2)), Qt::PointingHandCursor);
        QCOMPARE(moveTo(QPointF(300, 800)), Qt::ArrowCursor); // blank paper
    }

    void enterOnASearchHitOpensItsOrder() {
        auto* search = m_viewer->findChild<QLineEdit*>(QStringLiteral("searchBox"));
        QVERIFY(search);
        search->setText(QStringLiteral("7021"));
        QSignalSpy searched(m_viewer.data(), &ReportViewer::searchFinished);
        m_viewer->findNext();
        QVERIFY(searched.wait(10000));
        QCOMPARE(searched.first().first().toInt(), 0);
        QSignalSpy opened(m_viewer.data(), &ReportViewer::rowOpened);
        // Focus moves to the page view so that Return reaches it and not the search box.
        view()->setFocus();
        QTest::keyClick(view(), Qt::Key_Return);
        checkOpened(opened, 7021);
    }

    void exportPerSupplier() {
        const QString folder = m_dir.filePath(QStringLiteral("por proveedor"));
        QSignalSpy finished(m_viewer.data(), &ReportViewer::supplierExportFinished);
        m_viewer->exportPerSupplierTo(folder);
        QVERIFY(finished.wait(30000));
        // Three suppliers are used in createDatabase, so this is the expected number of files and
        // the count the finished signal reports.
        const int suppliers = sqlCount(QStringLiteral("SELECT COUNT(DISTINCT Proveedor) FROM C_MV_CPTE"));
        QCOMPARE(finished.first().at(1).toInt(), suppliers);
        // The signal's third argument must be an empty string.
        QCOMPARE(finished.first().at(2).toString(), QString());
        // Hidden files are counted too, so any extra file written into the folder fails the
        // comparison.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), suppliers);
        QVERIFY(
            QFileInfo::exists(QDir(folder).filePath(QStringLiteral("P003_Distribuidora O'Brien S.A.pdf"))));
        // The user is told how many and where.
        const auto boxes = m_viewer->findChildren<QMessageBox*>(QStringLiteral("viewerMessage"));
        QVERIFY(!boxes.isEmpty());
        QVERIFY2(boxes.last()->text().contains(QStringLiteral("Se escribieron %1 archivos").arg(suppliers)),
                 qPrintable(boxes.last()->text()));
        QVERIFY(boxes.last()->text().contains(QDir::toNativeSeparators(folder)));
        for (QMessageBox* box : boxes)
            box->close();
    }

    void oneVoucherSelection_data() {
        QTest::addColumn<QVariant>("key");
        QTest::addColumn<QString>("formula");
        // A numeric key is written bare, while a text key is quoted with its quote doubled: O'B 1
        // becomes 'O''B 1'.
        QTest::newRow("number") << QVariant(qlonglong(42)) << QStringLiteral("{C_MV_CPTE.IDCPTE} = 42");
        QTest::newRow("text with a quote")
            << QVariant(QStringLiteral("O'B 1")) << QStringLiteral("{C_MV_CPTE.IDCPTE} = 'O''B 1'");
    }

    void oneVoucherSelection() {
        QFETCH(QVariant, key);
        QFETCH(QString, formula);
        QCOMPARE(oc::report::oneVoucherSelection(QStringLiteral("C_MV_CPTE.IDCPTE"), key), formula);
    }
};

// A QApplication, not a QCoreApplication, because the tests create widgets.
OC_TEST_MAIN_WITH(QApplication, TestViewerOrders)
#include "tst_viewerorders.moc"
