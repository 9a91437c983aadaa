/*
 * Exercises ReportViewer end to end against SQLite fixtures of purchase orders. A small report of
 * a few pages is laid out once and shared by the tests that only read it. A large one is used
 * where the layout must still be running. Tests drive the window with simulated keys and clicks
 * and read its state through named child widgets and the signals layoutFinished, searchFinished
 * and exportFinished. They wait on these because layout, search and export finish asynchronously.
 * Exported files are checked with pdfinfo and unzip, and viewers of a test's own are wrapped in
 * ViewerGuard so they are deleted even when a check fails.
 */
#include "PageSearch.h"
#include "PageView.h"
#include "PreparedReport.h"
#include "ReportRun.h"
#include "ReportViewer.h"
#include "Schema.h"
#include "SearchText.h"
#include "ServiceError.h"
#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

using oc::PageView;
using oc::ReportViewer;
using oc::report::ReportRun;

namespace {

// The shared schema, then suppliers and `orders` purchase orders, one a day, in this order: three
// of "Aceros del Sur S.A." first, the last two of "Distribuidora O'Brien S.A.", "Bulonera Ñandú"
// in between. The report sorts by date, so the first supplier is on page 1 and the last one on the
// last page only.
void createOrdersDatabase(const QString& path, int orders) {
    // The schema scripts are split at semicolons into single statements, and the blank pieces are
    // dropped, because createSqliteDatabase runs each element as one statement.
    QStringList statements;
    for (const std::string& script :
         {oc::db::createTablesSql(oc::db::Dialect::Sqlite), oc::db::createViewsSql(oc::db::Dialect::Sqlite)})
        for (const QString& s : QString::fromStdString(script).split(QLatin1Char(';')))
            if (!s.trimmed().isEmpty())
                statements << s;
    // Order i (1 to orders) gets supplier P001 for i <= 3, P003 for the last two and P002
    // otherwise, with alternating approval and a total of i * 10.25. With 150 orders, orders 1 to
    // 3 are P001 and 149 and 150 are P003. Only %1 is filled by arg: 'i % 2' has a space after the
    // sign, so it stays the modulo operator.
    statements << QStringLiteral("INSERT INTO MA_PROVEEDORES (CODIGO, RAZON_SOCIAL) VALUES "
                                 "('P001', 'Aceros del Sur S.A.'), ('P002', 'Bulonera Ñandú'), "
                                 "('P003', 'Distribuidora O''Brien S.A.')")
               << QStringLiteral(
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                      "INSERT INTO C_MV_CPTE (IDCPTE, TC, NUMERO, Fecha, Proveedor, APROBADO, TOTAL) "
                      "SELECT i, 'OC', i, date('2020-01-01', '+' || i || ' days'), "
                      "CASE WHEN i <= 3 THEN 'P001' WHEN i > %1 - 2 THEN 'P003' ELSE 'P002' END, "
                      "i % 2, i * 10.25 FROM n")
                      .arg(orders);
    octest::createSqliteDatabase(path, statements);
}

// Prepares RP_OC.rpt from the source tree, with the database file passed as the DSN. When
// preparation throws, the description is logged and null is returned, so callers check the result
// with QVERIFY. The value assigned to Nombreempresa is the text exportExcel expects in cell A1 of
// the report-shaped sheet.
std::shared_ptr<ReportRun> makeRun(const QString& database, const QString& selection = {}) {
    oc::report::PrepareInput input;
    input.reportFile = octest::sourceDir() + QStringLiteral("/report-files/RP_OC.rpt");
    input.connectionText = QStringLiteral("DSN=%1; UID=compras; PWD=secreta").arg(database);
    input.selectionFormula = selection;
    input.assignments = {QStringLiteral("Nombreempresa = 'Ferretería Ñandú'")};
    try {
        return std::make_shared<ReportRun>(oc::report::prepareReport(input));
    } catch (const oc::ServiceError& e) {
        qWarning("%s", qPrintable(e.description()));
        return nullptr;
    }
}

// Deletes the viewer at the end of a test unless it went away on its own.
struct ViewerGuard {
    // QPointer turns null when the viewer is destroyed elsewhere, for example when it closes
    // itself, and deleting null does nothing.
    QPointer<ReportViewer> viewer;
    ~ViewerGuard() { delete viewer.data(); }
    ReportViewer* operator->() const { return viewer; }
};

// A fixed size keeps the viewport, and with it the fit and scroll results, the same from run to
// run. The caller owns the returned window.
ReportViewer* openViewer(std::shared_ptr<ReportRun> run) {
    auto* viewer = new ReportViewer(std::move(run));
    viewer->resize(900, 760);
    viewer->show();
    viewer->activateWindow();
    return viewer;
}

// Reads the page count from pdfinfo's 'Pages:' line. Returns -1 when pdfinfo fails or prints no
// such line, and fills info only when pdfinfo succeeds.
int pdfPages(const QString& path, QString* info = nullptr) {
    QString out;
    if (octest::runCommand(QStringLiteral("pdfinfo"), {path}, &out) != 0)
        return -1;
    if (info)
        *info = out;
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(out);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// A recursive lookup by object name that returns null when the viewer has no such child.
QMessageBox* messageBoxOf(QWidget* viewer) {
    return viewer->findChild<QMessageBox*>(QStringLiteral("viewerMessage"));
}

} // namespace

class TestReportViewer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_small; // a few pages
    QString m_large; // hundreds of pages: laying them out takes a while
    std::shared_ptr<ReportRun> m_smallRun;
    ViewerGuard m_viewer; // on the small report, laid out; shared by the tests that only read it
    // The small report's page count, read once its layout completes in initTestCase. Later tests
    // derive 'the last page' from it.
    int m_pages = 0;

    // The page box shows 1-based numbers, while the view's pages are 0-based.
    QLineEdit* pageBox() const { return m_viewer->findChild<QLineEdit*>(QStringLiteral("pageBox")); }
    QString countLabel(QWidget* viewer) const {
        return viewer->findChild<QLabel*>(QStringLiteral("pageCountLabel"))->text();
    }
    // Keys go to the window the user has in front.
    void activate(QWidget* window) {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_small = m_dir.filePath(QStringLiteral("pocas.db"));
        m_large = m_dir.filePath(QStringLiteral("muchas.db"));
        createOrdersDatabase(m_small, 150);
        // 100000 orders make the layout slow enough that the cancel, Escape and close tests catch
        // it still running.
        createOrdersDatabase(m_large, 100000);

        m_smallRun = makeRun(m_small);
        QVERIFY(m_smallRun);
        m_viewer.viewer = openViewer(m_smallRun);
        // Until the last page is laid out, nobody knows how many there are.
        QCOMPARE(countLabel(m_viewer.viewer), QStringLiteral("de …"));
        QSignalSpy finished(m_viewer.viewer, &ReportViewer::layoutFinished);
        QVERIFY(finished.wait(60000));
        // true means the layout ran to its last page.
        QCOMPARE(finished.first().first().toBool(), true);
        m_pages = m_smallRun->pageCount();
        // At least three pages are needed by the navigation and page-box rows that use page index
        // 2.
        QVERIFY2(m_pages >= 3, "the small report should have a few pages");
    }

    // The fixture folder is kept whenever currentTestFailed() reports a failure, leaving the
    // databases and exports to inspect.
    void cleanupTestCase() { m_dir.setAutoRemove(!QTest::currentTestFailed()); }

    void showsTheReportWhenLaidOut() {
        QCOMPARE(m_viewer->windowTitle(), QStringLiteral("Ordenes de Compra - Vista previa"));
        QCOMPARE(m_viewer->pagesReady(), m_pages);
        QCOMPARE(m_viewer->pageView()->pageCount(), m_pages);
        QCOMPARE(countLabel(m_viewer.viewer), QStringLiteral("de %1").arg(m_pages));
        QCOMPARE(m_viewer->findChild<QLabel*>(QStringLiteral("statusLabel"))->text(),
                 QStringLiteral("%1 páginas").arg(m_pages));
        // With the layout done, the cancel button is hidden.
        QVERIFY(!m_viewer->findChild<QPushButton*>(QStringLiteral("cancelButton"))->isVisible());
        // The footer of a page drawn after the layout knows the count.
        QVERIFY(m_smallRun->pageText(0).contains(QStringLiteral("Página 1 de %1").arg(m_pages)));
    }

    void navigationKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("from"); // -1: the last page
        QTest::addColumn<int>("to");
        QTest::newRow("End: last page") << int(Qt::Key_End) << int(Qt::NoModifier) << 0 << -1;
        QTest::newRow("Ctrl+End: last page") << int(Qt::Key_End) << int(Qt::ControlModifier) << 0 << -1;
        QTest::newRow("Home: first page") << int(Qt::Key_Home) << int(Qt::NoModifier) << -1 << 0;
        QTest::newRow("Ctrl+Home: first page") << int(Qt::Key_Home) << int(Qt::ControlModifier) << -1 << 0;
        QTest::newRow("PageDown: next page") << int(Qt::Key_PageDown) << int(Qt::NoModifier) << 0 << 1;
        QTest::newRow("PageUp: previous page") << int(Qt::Key_PageUp) << int(Qt::NoModifier) << 2 << 1;
        QTest::newRow("PageUp on the first page stays")
            << int(Qt::Key_PageUp) << int(Qt::NoModifier) << 0 << 0;
        QTest::newRow("PageDown on the last page stays")
            << int(Qt::Key_PageDown) << int(Qt::NoModifier) << -1 << -1;
    }

    void navigationKeys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, from);
        QFETCH(int, to);
        const int last = m_pages - 1;
        activate(m_viewer.viewer);
        m_viewer->goToPage(from < 0 ? last : from);
        // Focus goes to the page view so the key reaches it rather than a tool-bar box.
        m_viewer->pageView()->setFocus();
        QTest::keyClick(m_viewer->pageView(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        const int expected = to < 0 ? last : to;
        QCOMPARE(m_viewer->pageView()->currentPage(), expected);
        QCOMPARE(pageBox()->text(), QString::number(expected + 1));
        // The page the view says it is on is the one at the top of it.
        QVERIFY(
            m_viewer->pageView()->pageRect(expected).intersects(m_viewer->pageView()->viewport()->rect()));
    }

    void pageBoxJumps_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("page");
        QTest::newRow("a page number") << "3" << 2;
        QTest::newRow("the last page") << QString::number(m_pages) << m_pages - 1;
        // goToPage(1) runs before each row, so a refused entry leaves page index 1 and the box
        // goes back to '2'.
        QTest::newRow("zero is refused") << "0" << 1;
        QTest::newRow("past the last page is refused") << QString::number(m_pages + 1) << 1;
        QTest::newRow("empty is refused") << "" << 1;
    }

    void pageBoxJumps() {
        QFETCH(QString, typed);
        QFETCH(int, page);
        activate(m_viewer.viewer);
        m_viewer->goToPage(1);
        // Ctrl+G moves focus to the page box with its number selected, and the Backspace below
        // deletes it.
        QTest::keyClick(m_viewer->pageView(), Qt::Key_G, Qt::ControlModifier);
        QVERIFY(pageBox()->hasFocus());
        QTest::keyClick(pageBox(), Qt::Key_Backspace); // the selected number goes
        QTest::keyClicks(pageBox(), typed);
        QTest::keyClick(pageBox(), Qt::Key_Return);
        QCOMPARE(m_viewer->pageView()->currentPage(), page);
        QCOMPARE(pageBox()->text(),
                 QString::number(page + 1)); // a refused number gives way to the page shown
    }

    void scrollingFollowsThePageInView() {
        activate(m_viewer.viewer);
        PageView* view = m_viewer->pageView();
        view->setFocus();
        m_viewer->goToPage(0);
        // Scroll down until page 2 fills most of the view: the page box follows.
        QScrollBar* bar = view->verticalScrollBar();
        // The code treats pageRect as viewport coordinates, as navigationKeys does. Adding page
        // 1's top brings that page to the top edge, and the extra quarter of the viewport height
        // scrolls further, so page 1 fills most of the view.
        bar->setValue(bar->value() + view->pageRect(1).top() + view->viewport()->height() / 4);
        QCOMPARE(view->currentPage(), 1);
        QCOMPARE(pageBox()->text(), QStringLiteral("2"));
    }

    void zoomAndFit() {
        activate(m_viewer.viewer);
        PageView* view = m_viewer->pageView();
        auto* zoomBox = m_viewer->findChild<QComboBox*>(QStringLiteral("zoomBox"));
        const int viewWidth = view->viewport()->width();
        const int viewHeight = view->viewport()->height();

        QTest::keyClick(view, Qt::Key_2, Qt::ControlModifier); // fit width
        QCOMPARE(view->fitMode(), PageView::FitMode::Width);
        // Fit width leaves Margin on each side, allowing one pixel of rounding.
        QVERIFY(qAbs(view->pageRect(0).width() - (viewWidth - 2 * PageView::Margin)) <= 1);

        QTest::keyClick(view, Qt::Key_0, Qt::ControlModifier); // fit page
        QCOMPARE(view->fitMode(), PageView::FitMode::Page);
        const QRect page = view->pageRect(view->currentPage());
        QVERIFY(page.height() <= viewHeight && page.width() <= viewWidth);
        // Fit page is bounded by whichever side runs out first, so only one of the two dimensions
        // needs to match.
        QVERIFY(qAbs(page.height() - (viewHeight - 2 * PageView::Margin)) <= 1 ||
                qAbs(page.width() - (viewWidth - 2 * PageView::Margin)) <= 1);
        QVERIFY(view->viewport()->rect().contains(page)); // the whole page in view

        QTest::keyClick(view, Qt::Key_1, Qt::ControlModifier); // real size
        QCOMPARE(zoomBox->currentText(), QStringLiteral("100 %"));
        // Zoom moves in steps of 25 points: 100 up to 125, then two steps down to 75. Any of these
        // turns fit mode off.
        QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(zoomBox->currentText(), QStringLiteral("125 %"));
        QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(zoomBox->currentText(), QStringLiteral("75 %"));
        QCOMPARE(view->fitMode(), PageView::FitMode::None);

        // A typed percentage; one past the limit stops at the limit.
        zoomBox->lineEdit()->setFocus();
        zoomBox->lineEdit()->selectAll();
        QTest::keyClicks(zoomBox->lineEdit(), QStringLiteral("150"));
        QTest::keyClick(zoomBox->lineEdit(), Qt::Key_Return);
        QCOMPARE(view->zoom(), 1.5);
        zoomBox->lineEdit()->selectAll();
        // The ' %' suffix is accepted, and the value clamps to MaxZoom, which the box shows as 400
        // %.
        QTest::keyClicks(zoomBox->lineEdit(), QStringLiteral("5000 %"));
        QTest::keyClick(zoomBox->lineEdit(), Qt::Key_Return);
        QCOMPARE(view->zoom(), PageView::MaxZoom);
        QCOMPARE(zoomBox->currentText(), QStringLiteral("400 %"));

        // Fitting the width follows the window's size.
        view->setFitMode(PageView::FitMode::Width);
        // The resize takes effect through events, hence QTRY. The width is restored afterwards
        // because later tests share this window.
        m_viewer->resize(m_viewer->width() - 200, m_viewer->height());
        QTRY_VERIFY(qAbs(view->pageRect(0).width() - (view->viewport()->width() - 2 * PageView::Margin)) <=
                    1);
        m_viewer->resize(m_viewer->width() + 200, m_viewer->height());
    }

    void search_data() {
        QTest::addColumn<QString>("term");
        QTest::addColumn<int>("from"); // -1: the last page
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("hit"); // -1: the last page; -2: none
        QTest::addColumn<QString>("status");
        // The last supplier appears only in the final two orders, both on the last page, so a
        // search from page 0 lands on the first of two hits there. The first supplier appears only
        // in the first three orders, so F3 from the last page wraps to page 0.
        QTest::newRow("supplier on the last page, from the first")
            << "distribuidora o'brien" << 0 << int(Qt::Key_Return) << 0 << -1 << "coincidencia 1 de 2";
        QTest::newRow("F3 from the last page goes round to the first")
            << "ACEROS DEL SUR" << -1 << int(Qt::Key_F3) << 0 << 0 << "«ACEROS DEL SUR»: página 1,";
        // Shift+F3 searches backwards: from page 0 it wraps to the last page and takes that page's
        // last hit, 2 of 2.
        QTest::newRow("Shift+F3 from the first page goes back round to the last")
            << "O'Brien" << 0 << int(Qt::Key_F3) << int(Qt::ShiftModifier) << -1 << "coincidencia 2 de 2";
        QTest::newRow("accented capitals")
            << "BULONERA ÑANDÚ" << 0 << int(Qt::Key_Return) << 0 << 0 << "página 1,";
        QTest::newRow("accents and capitals aside")
            << "bulonera nandu" << 0 << int(Qt::Key_Return) << 0 << 0 << "página 1,";
        QTest::newRow("absent") << "Zapatería" << 0 << int(Qt::Key_Return) << 0 << -2
                                << "No se encontró «Zapatería».";
    }

    void search() {
        QFETCH(QString, term);
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, hit);
        QFETCH(QString, status);
        const int last = m_pages - 1;
        activate(m_viewer.viewer);
        m_viewer->goToPage(from < 0 ? last : from);
        // Ctrl+F reaches the search box from another box of the tool bar too.
        pageBox()->setFocus();
        QTest::keyClick(pageBox(), Qt::Key_F, Qt::ControlModifier);
        auto* box = m_viewer->findChild<QLineEdit*>(QStringLiteral("searchBox"));
        QVERIFY(box->hasFocus());
        box->setText(term); // typed keys cannot carry Ñ or accents in a test
        QSignalSpy done(m_viewer.viewer, &ReportViewer::searchFinished);
        QTest::keyClick(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(done.wait(10000));
        // A hit of -1 maps to the last page, and -2 maps to the -1 that searchFinished carries
        // when nothing is found.
        const int expected = hit == -1 ? last : hit;
        QCOMPARE(done.first().first().toInt(), hit == -2 ? -1 : expected);
        QVERIFY2(m_viewer->statusBar()->currentMessage().contains(status),
                 qPrintable(m_viewer->statusBar()->currentMessage()));
        if (hit == -2) {
            QCOMPARE(m_viewer->pageView()->markedPage(), -1);
            return;
        }
        QCOMPARE(m_viewer->pageView()->currentPage(), expected);
        QCOMPARE(m_viewer->pageView()->markedPage(), expected);
        // The folded text of the found page contains the folded term, the same folding that lets
        // the accent rows match.
        QVERIFY(oc::foldForSearch(m_smallRun->pageText(expected)).contains(oc::foldForSearch(term)));
        // The hit itself is highlighted, on the page and in view.
        const QRectF place = m_viewer->pageView()->markedHit();
        const QSizeF paper = m_smallRun->pageLayout().fullRect(QPageLayout::Point).size();
        QVERIFY(!place.isEmpty());
        QVERIFY(QRectF(QPointF(0, 0), paper).contains(place));
        const QRect page = m_viewer->pageView()->pageRect(expected);
        // markedHit is measured in points on the paper, and scale converts points to view pixels.
        // A hit centred 400 pt down a page 842 pt tall, drawn 1000 px high, lands about 475 px
        // below the page's top, and that point must fall inside the viewport.
        const double scale = page.height() / paper.height();
        const QPointF centre(page.left() + place.center().x() * scale,
                             page.top() + place.center().y() * scale);
        QVERIFY(m_viewer->pageView()->viewport()->rect().contains(centre.toPoint()));
    }

    // The highlight covers the words found, not the whole text they are in.
    void textHitCoversTheWords() {
        // textHit takes a page, a term and an occurrence index, and returns the rectangle of the
        // matched words, empty when there is no such occurrence.
        const QRectF whole = m_smallRun->textHit(0, QStringLiteral("ACEROS DEL SUR"), 0);
        const QRectF first = m_smallRun->textHit(0, QStringLiteral("aceros"), 0);
        const QRectF last = m_smallRun->textHit(0, QStringLiteral("del sur"), 0);
        QVERIFY(!whole.isEmpty() && !first.isEmpty() && !last.isEmpty());
        QCOMPARE(first.left(), whole.left());
        QCOMPARE(last.right(), whole.right());
        QVERIFY(first.right() < last.left());
        QCOMPARE(first.top(), whole.top());
        QVERIFY(m_smallRun->textHit(0, QStringLiteral("Zapatería"), 0).isEmpty());
        // Accents aside, the same words in the same place.
        const QRectF accented = m_smallRun->textHit(0, QStringLiteral("Bulonera Ñandú"), 0);
        QVERIFY(!accented.isEmpty());
        QCOMPARE(m_smallRun->textHit(0, QStringLiteral("bulonera nandu"), 0), accented);
        const int hits = oc::PageSearch::countOccurrences(m_smallRun->pageText(0), QStringLiteral("aceros"));
        // Occurrences count from 0, so hits - 1 is the last valid index and hits is one past the
        // end.
        QVERIFY(!m_smallRun->textHit(0, QStringLiteral("aceros"), hits - 1).isEmpty());
        QVERIFY(m_smallRun->textHit(0, QStringLiteral("aceros"), hits).isEmpty());
    }

    // F3 walks through the hits of one page before leaving it, and comes round again.
    void searchStepsThroughHitsOnAPage() {
        activate(m_viewer.viewer);
        m_viewer->goToPage(0);
        auto* box = m_viewer->findChild<QLineEdit*>(QStringLiteral("searchBox"));
        box->setText(QStringLiteral("O'Brien"));
        // Both hits are on the last page. F3 from page 0 reaches the first, then the second, then
        // wraps through the other pages back to the first.
        const QStringList expected = {"coincidencia 1 de 2", "coincidencia 2 de 2", "coincidencia 1 de 2"};
        QList<QRectF> hits;
        for (const QString& step : expected) {
            QSignalSpy done(m_viewer.viewer, &ReportViewer::searchFinished);
            QTest::keyClick(m_viewer->pageView(), Qt::Key_F3);
            QVERIFY(done.wait(10000));
            // Every step reports the last page, so the second hit is found without leaving it.
            QCOMPARE(done.first().first().toInt(), m_pages - 1);
            QVERIFY2(m_viewer->statusBar()->currentMessage().contains(step),
                     qPrintable(m_viewer->statusBar()->currentMessage()));
            hits << m_viewer->pageView()->markedHit();
        }
        // Each hit highlighted in its own place: the second lower on the page than the first.
        QVERIFY(hits[1].top() > hits[0].bottom());
        QCOMPARE(hits[2], hits[0]);
    }

    // Excel from the viewer: in the report's shape (the company header first), or the plain table
    // of its rows (the column headings first) when that is the choice.
    void exportExcel_data() {
        QTest::addColumn<bool>("plain");
        QTest::addColumn<QString>("firstCell");
        QTest::newRow("report's shape") << false << "Ferretería Ñandú";
        QTest::newRow("plain table") << true << "Número";
    }

    void exportExcel() {
        QFETCH(bool, plain);
        QFETCH(QString, firstCell);
        const QString path = m_dir.filePath(QStringLiteral("informe.xlsx"));
        QSignalSpy finished(m_viewer.viewer, &ReportViewer::exportFinished);
        // exportFinished's second argument is the error text, empty on success.
        m_viewer->exportTo(path,
                           plain ? oc::report::ExcelLayout::PlainTable : oc::report::ExcelLayout::Report);
        QVERIFY(finished.wait(60000));
        QVERIFY2(finished.first().at(1).toString().isEmpty(), qPrintable(finished.first().at(1).toString()));
        QString sheet;
        // unzip -p writes the first worksheet's XML to standard output, which is captured as the
        // sheet text.
        QCOMPARE(octest::runCommand(QStringLiteral("unzip"),
                                    {QStringLiteral("-p"), path, QStringLiteral("xl/worksheets/sheet1.xml")},
                                    &sheet),
                 0);
        // A1 must be an inline string holding the expected first cell.
        QVERIFY2(sheet.contains(QStringLiteral("<c r=\"A1\"")) &&
                     sheet.contains(
                         QRegularExpression(QStringLiteral("<c r=\"A1\"[^>]*><is><t>%1</t>").arg(firstCell))),
                 qPrintable(sheet.left(1200)));
        // SUBTOTAL(9, …) formulas, which are sums, appear only in the report-shaped sheet.
        QCOMPARE(sheet.contains(QStringLiteral("<f>SUBTOTAL(9,")), !plain);
    }

    void exportTo_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error"); // a part of the message shown, empty when it works
        QTest::newRow("PDF") << "informe.pdf"
                             << "";
        QTest::newRow("folder that does not exist") << "no-existe/informe.pdf"
                                                    << "no existe";
    }

    void exportTo() {
        QFETCH(QString, name);
        QFETCH(QString, error);
        const QString path = m_dir.filePath(name);
        QSignalSpy finished(m_viewer.viewer, &ReportViewer::exportFinished);
        m_viewer->exportTo(path);
        // The export has started but not finished when exportTo returns.
        QVERIFY(m_viewer->isExporting());
        QVERIFY(finished.wait(60000));
        QVERIFY(!m_viewer->isExporting());
        const QString reported = finished.first().at(1).toString();
        if (error.isEmpty()) {
            QVERIFY2(reported.isEmpty(), qPrintable(reported));
            // The PDF holds every page of the small report.
            QCOMPARE(pdfPages(path), m_pages);
            QVERIFY(m_viewer->findChild<QLabel*>(QStringLiteral("statusLabel"))
                        ->text()
                        .contains(QStringLiteral("se guardó")));
            return;
        }
        QVERIFY2(reported.contains(error), qPrintable(reported));
        // A failed export leaves no file behind, and the viewer's message box shows the same text
        // the signal carried.
        QVERIFY(!QFileInfo::exists(path));
        QMessageBox* box = messageBoxOf(m_viewer.viewer);
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->text(), reported);
        box->accept();
        // The window stays and goes on working.
        QVERIFY(m_viewer->isVisible());
        m_viewer->goToPage(0);
        m_viewer->nextPage();
        QCOMPARE(m_viewer->pageView()->currentPage(), 1);
    }

    void printsPagesOnThePaper() {
        const QString path = m_dir.filePath(QStringLiteral("impreso.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        // Full-page output with the report's own page layout makes the printed paper the report's
        // own, which pdfinfo must report as A4.
        printer.setFullPage(true);
        printer.setPageLayout(m_smallRun->pageLayout());
        // Asking printPages for 1 to 2 yields two pages.
        QVERIFY(m_viewer->printPages(printer, 1, 2));
        QString info;
        QCOMPARE(pdfPages(path, &info), 2);
        QVERIFY2(info.contains(QStringLiteral("(A4)")), qPrintable(info));
    }

    // The first page is there while later ones are still being laid out; Esc or "Cancelar" stops
    // the layout, and the pages laid out stay.
    void cancelStopsTheLayout_data() {
        QTest::addColumn<bool>("byKey");
        // The first row presses Space on the focused button, and the second clicks it with the
        // mouse.
        QTest::newRow("Espacio en Cancelar") << true;
        QTest::newRow("Cancelar") << false;
    }

    void cancelStopsTheLayout() {
        QFETCH(bool, byKey);
        auto run = makeRun(m_large);
        QVERIFY(run);
        ViewerGuard viewer{openViewer(run)};
        QSignalSpy finished(viewer.viewer, &ReportViewer::layoutFinished);
        // The first page appears while layout goes on. Until then pagesReady stays 0.
        QTRY_VERIFY_WITH_TIMEOUT(viewer->pagesReady() > 0, 30000);
        QVERIFY(viewer->isLayingOut());
        QCOMPARE(viewer->pageView()->pageCount(), viewer->pagesReady());
        // The view shows exactly the ready pages, and the total is still unknown.
        QCOMPARE(countLabel(viewer.viewer), QStringLiteral("de …"));
        QVERIFY(viewer->findChild<QLabel*>(QStringLiteral("statusLabel"))
                    ->text()
                    .startsWith(QStringLiteral("Preparando página ")));

        if (byKey) {
            activate(viewer.viewer);
            auto* cancel = viewer->findChild<QPushButton*>(QStringLiteral("cancelButton"));
            cancel->setFocus(Qt::TabFocusReason);
            QTest::keyClick(cancel, Qt::Key_Space);
        } else {
            QTest::mouseClick(viewer->findChild<QPushButton*>(QStringLiteral("cancelButton")),
                              Qt::LeftButton);
        }
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(run->pageCount(), -1); // never completed
        QVERIFY(viewer.viewer);         // the pages laid out are still there to read
        QVERIFY(viewer->pagesReady() > 0);
        // After the cancel, the count shows the pages laid out as the total.
        QCOMPARE(countLabel(viewer.viewer), QStringLiteral("de %1").arg(viewer->pagesReady()));
        QVERIFY(viewer->findChild<QLabel*>(QStringLiteral("statusLabel"))
                    ->text()
                    .contains(QStringLiteral("cancelada")));
        // A cancel is reported in the status label only, with no message box.
        QVERIFY(!messageBoxOf(viewer.viewer));
    }

    // Esc in the search box clears the search, then leaves the box; neither stops the layout. Only
    // from the pages does Esc close the window.
    void escapeNeverStopsTheLayout() {
        auto run = makeRun(m_large);
        QVERIFY(run);
        ViewerGuard viewer{openViewer(run)};
        QSignalSpy finished(viewer.viewer, &ReportViewer::layoutFinished);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->pagesReady() > 0, 30000);
        activate(viewer.viewer);
        auto* search = viewer->findChild<QLineEdit*>(QStringLiteral("searchBox"));
        search->setFocus(Qt::ShortcutFocusReason);
        // The typed text gives the first Escape something to clear.
        QTest::keyClicks(search, QStringLiteral("zz"));

        QTest::keyClick(search, Qt::Key_Escape);
        QCOMPARE(search->text(), QString());
        QVERIFY(search->hasFocus());
        QTest::keyClick(search, Qt::Key_Escape);
        QVERIFY(viewer->pageView()->hasFocus());
        QVERIFY(viewer->isLayingOut());
        // No layoutFinished has arrived, so neither Escape stopped the layout.
        QVERIFY(finished.isEmpty());
        QCOMPARE(countLabel(viewer.viewer), QStringLiteral("de …"));

        QTest::keyClick(viewer->pageView(), Qt::Key_Escape);
        // Escape on the pages closes the window and destroys the viewer, which nulls the guard's
        // pointer.
        QTRY_VERIFY(viewer.viewer.isNull());
    }

    // Within the menu bar and within each menu, no two entries share an access key.
    void menuAccessKeysAreUnique() {
        // Each entry is the lower-cased letter after the first '&', a space and the full text, so
        // '&Ver' gives 'v &Ver'. Actions without '&', or with it as the last character, are
        // skipped.
        const auto letters = [](const QList<QAction*>& actions) {
            QStringList seen;
            for (const QAction* a : actions) {
                const qsizetype amp = a->text().indexOf(QLatin1Char('&'));
                if (amp >= 0 && amp + 1 < a->text().size())
                    seen << a->text().mid(amp + 1, 1).toLower() + QLatin1Char(' ') + a->text();
            }
            return seen;
        };
        // Only the first character, the access letter, is compared. The full texts serve only the
        // failure message.
        const auto unique = [](const QStringList& seen) {
            QSet<QString> keys;
            for (const QString& entry : seen) {
                if (keys.contains(entry.left(1)))
                    return false;
                keys.insert(entry.left(1));
            }
            return true;
        };
        const QList<QAction*> menus = m_viewer->menuBar()->actions();
        QVERIFY(menus.size() >= 4);
        QVERIFY2(unique(letters(menus)), qPrintable(letters(menus).join(QLatin1String(", "))));
        for (const QAction* menu : menus) {
            // Every top-level entry must open a menu.
            QVERIFY(menu->menu());
            const QStringList seen = letters(menu->menu()->actions());
            QVERIFY2(unique(seen),
                     qPrintable(menu->text() + QLatin1String(": ") + seen.join(QLatin1String(", "))));
        }
    }

    // The caption names the report and the ranges asked for, so two viewers can be told apart.
    void captionNamesTheSelection() {
        // The selection formula limits the report to supplier P001, which gives the run a
        // non-empty description for the caption.
        auto run = makeRun(m_small, QStringLiteral("{C_MV_CPTE.Proveedor} = 'P001'"));
        QVERIFY(run);
        QVERIFY(!run->selectionDescription().isEmpty());
        ViewerGuard viewer{openViewer(run)};
        QCOMPARE(viewer->windowTitle(),
                 QStringLiteral("Ordenes de Compra (%1) - Vista previa").arg(run->selectionDescription()));
        QVERIFY(viewer->windowTitle().contains(QStringLiteral("P001")));
        // The caption must differ from the shared viewer's, which was opened without a selection.
        QVERIFY(viewer->windowTitle() != m_viewer->windowTitle());
    }

    // Closing the window while pages are being laid out stops the layout and lets the run go.
    void closingStopsTheRun() {
        auto run = makeRun(m_large);
        QVERIFY(run);
        // The weak pointer watches the run without keeping it alive once ownership moves into the
        // viewer.
        std::weak_ptr<ReportRun> watch = run;
        QPointer<ReportViewer> viewer = openViewer(std::move(run));
        QTRY_VERIFY_WITH_TIMEOUT(viewer->pagesReady() > 0, 30000);
        QVERIFY(viewer->isLayingOut());
        viewer->close();
        QTRY_VERIFY(viewer.isNull());
        // Expired after the viewer's deletion, which means nothing, including the stopped layout,
        // still holds the run.
        QVERIFY(watch.expired());
    }

    // A run whose rows stop part-way (the file's second half is damaged): the pages laid out stay, a bar
    // says the report is incomplete and why, and it is neither printed nor exported.
    void runThatStopsShortKeepsItsPagesAndRefusesOutput() {
        const QString database = m_dir.filePath(QStringLiteral("cortada.db"));
        // 6000 rows, each carrying the 1000 hex digits of a 500-byte zero blob, make the file
        // large enough that its second half holds rows well past the first pages.
        octest::createSqliteDatabase(
            database,
            {QStringLiteral("CREATE TABLE RELLENO (N INTEGER PRIMARY KEY, TEXTO TEXT)"),
             QStringLiteral("WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < "
                            "6000) INSERT INTO RELLENO SELECT n, 'fila ' || n || ' ' || "
                            "substr(hex(zeroblob(500)), 1, 1000) FROM s")});
        const QString reportFile = m_dir.filePath(QStringLiteral("lectura.rpt"));
        QFile report(reportFile);
        QVERIFY(report.open(QIODevice::WriteOnly));
        // A minimal report definition: one query, a page header, a footer using PageNumber and
        // PageCount, and two columns.
        report.write(
            R"({ "title": "Lectura", "query": "SELECT RELLENO.N AS N, RELLENO.TEXTO AS TEXTO FROM RELLENO",
            "pageHeader": { "company": "Prueba", "details": [] }, "pageFooter": { "right": "Página {PageNumber} de {PageCount}" },
    "columns": [ { "field": "N", "header": "N", "width": 5, "format": "integer" },
                         { "field": "TEXTO", "header": "Texto", "width": 30 } ] })");
        report.close();
        oc::report::PrepareInput input;
        input.reportFile = reportFile;
        input.connectionText = QStringLiteral("DSN=%1; UID=compras; PWD=secreta").arg(database);
        // The report is prepared before the damage, so preparation succeeds and only reading rows
        // fails later.
        auto run = std::make_shared<ReportRun>(oc::report::prepareReport(input));
        // Its second half overwritten: the rows read well until then.
        QFile file(database);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(file.size() / 2));
        // Zeros overwrite everything from the middle to the end, so a 7 MB file keeps its first
        // 3.5 MB intact.
        QVERIFY(file.write(QByteArray(file.size() - file.size() / 2, '\0')) > 0);
        file.close();

        ViewerGuard viewer{openViewer(run)};
        QSignalSpy finished(viewer.viewer, &ReportViewer::layoutFinished);
        QVERIFY(finished.wait(60000));
        // false means the layout stopped short, yet more than ten pages were made from the intact
        // rows.
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(viewer->pagesReady() > 10);
        QVERIFY(!viewer->incompleteReason().isEmpty());
        QVERIFY2(viewer->incompleteReason().contains(QStringLiteral("el informe no se generó")),
                 qPrintable(viewer->incompleteReason()));
        QVERIFY(!messageBoxOf(viewer.viewer)); // the pages stay in front, not a message over them
        auto* bar = viewer->findChild<QLabel*>(QStringLiteral("incompleteBar"));
        QVERIFY(bar && bar->isVisible());
        QVERIFY(bar->text().contains(QStringLiteral("incompleto")));
        QVERIFY(bar->text().contains(viewer->incompleteReason()));
        int refused = 0;
        // Actions are matched by their full texts, access-key '&' and ellipsis included, and all
        // four must be found and disabled.
        for (const QString& name : {QStringLiteral("&Imprimir…"), QStringLiteral("Exportar a &PDF…"),
                                    QStringLiteral("Exportar a &Excel…"), QStringLiteral("Exportar a C&SV…")})
            for (QAction* a : viewer->actions())
                if (a->text() == name) {
                    QVERIFY2(!a->isEnabled(), qPrintable(name));
                    ++refused;
                }
        QCOMPARE(refused, 4);

        // Asked directly, both are refused and nothing is written.
        const QString pdf = m_dir.filePath(QStringLiteral("incompleto.pdf"));
        QSignalSpy exported(viewer.viewer, &ReportViewer::exportFinished);
        viewer->exportTo(pdf);
        // The export is refused at once: none starts, and a message says the report is incomplete.
        QVERIFY(!viewer->isExporting());
        QTRY_VERIFY(messageBoxOf(viewer.viewer) && messageBoxOf(viewer.viewer)->isVisible());
        QVERIFY(messageBoxOf(viewer.viewer)->text().contains(QStringLiteral("incompleto")));
        messageBoxOf(viewer.viewer)->accept();
        QTRY_VERIFY(!messageBoxOf(viewer.viewer));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFileName(m_dir.filePath(QStringLiteral("incompleto-impreso.pdf")));
        // Printing is refused too. It returns false and creates no file.
        QVERIFY(!viewer->printPages(printer, 0, 0));
        QVERIFY(!QFileInfo::exists(pdf));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("incompleto-impreso.pdf"))));
        QCOMPARE(exported.count(), 0);
        // The refused print brings up a message box of its own, which is accepted here.
        QTRY_VERIFY(messageBoxOf(viewer.viewer));
        messageBoxOf(viewer.viewer)->accept();
    }

    // A run that finds no rows before its first page: the message, as information, then the window
    // goes.
    void failedRunShowsWhyAndCloses() {
        // No supplier P999 exists, so the selection yields no rows.
        auto run = makeRun(m_small, QStringLiteral("{C_MV_CPTE.Proveedor} = 'P999'"));
        QVERIFY(run);
        ViewerGuard viewer{openViewer(run)};
        // Dropping the test's reference leaves the viewer as the only owner of the run.
        run.reset();
        QTRY_VERIFY_WITH_TIMEOUT(messageBoxOf(viewer.viewer) && messageBoxOf(viewer.viewer)->isVisible(),
                                 30000);
        QMessageBox* box = messageBoxOf(viewer.viewer);
        QCOMPARE(box->text(), QStringLiteral("No hay datos para los rangos indicados."));
        // No data is reported as information, not as an error. Accepting the box closes and
        // destroys the window.
        QCOMPARE(box->icon(), QMessageBox::Information);
        QCOMPARE(viewer->pagesReady(), 0);
        box->accept();
        QTRY_VERIFY(viewer.viewer.isNull());
    }
};

// Widget tests need QApplication rather than the QCoreApplication that OC_TEST_MAIN creates.
OC_TEST_MAIN_WITH(QApplication, TestReportViewer)
#include "tst_reportviewer.moc"
