// Where pages break: the rules for group headers, footers and totals, and the same breaks from the
// counting pass as from the drawing pass.

#include "Paginator.h"
#include "TestSupport.h"

#include <QtTest>

#include <numeric>

using namespace oc::report;

namespace {

// Writes what the paginator placed as one line per band: "p<page> H<level>[c] | R | F<level> | T".
struct Log : Paginator::Sink {
    QStringList bands;
    int page = -1;
    void pageStarted(int i) override { page = i; }
    void groupHeader(int level, bool continued, qreal y) override {
        if (y >= 0)
            bands << QStringLiteral("p%1 H%2%3")
                         .arg(page)
                         .arg(level)
                         .arg(continued ? QStringLiteral("c") : QString());
    }
    void row(qreal) override { bands << QStringLiteral("p%1 R").arg(page); }
    void groupFooter(int level, qreal y) override {
        if (y >= 0)
            bands << QStringLiteral("p%1 F%2").arg(page).arg(level);
    }
    void totals(qreal) override { bands << QStringLiteral("p%1 T").arg(page); }
};

// Body of 100 points; rows 10; one level with header 15 and footer 10; totals 20.
Paginator::Geometry oneLevel() {
    Paginator::Geometry g;
    g.bodyTop = 0;
    g.bodyBottom = 100;
    g.rowHeight = 10;
    g.totalsHeight = 20;
    g.headerHeights = {15};
    g.footerHeights = {10};
    return g;
}

// Feeds groups of the given sizes, as both passes do.
void feed(Paginator& p, const QList<int>& groups) {
    for (int g = 0; g < groups.size(); ++g)
        for (int i = 0; i < groups[g]; ++i)
            p.addRow(i == 0 ? 0 : p.levels(), i == groups[g] - 1 ? 0 : p.levels(),
                     g == groups.size() - 1 && i == groups[g] - 1);
    p.finish();
}

} // namespace

class TestPaginator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void breaks_data() {
        QTest::addColumn<QList<int>>("groups");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QStringList>("expected"); // bands of interest, in order (empty: not checked)

        // 15 + 8 rows = 95 fits; the footer (10) does not, so the 8th row goes along with it.
        QTest::newRow("footer keeps the last row")
            << QList<int>{8} << 2 << QStringList{"p0 H0", "p0 R", "p0 R",   "p0 R", "p0 R",  "p0 R",
                                                 "p0 R",  "p0 R", "p1 H0c", "p1 R", "p1 F0", "p1 T"};
        // 15+10+10 = 35 for the first group, then 15+10 = 25 more... the header of the last group
        // would stand alone at the bottom, so it moves on with its row.
        QTest::newRow("header keeps its first row")
            << QList<int>{1, 1, 1} << 2 << QStringList{"p0 H0", "p0 R",  "p0 F0", "p0 H0", "p0 R",
                                                       "p0 F0", "p1 H0", "p1 R",  "p1 F0", "p1 T"};
        QTest::newRow("many groups") << QList<int>{20, 3, 1, 7, 12, 1, 1, 9} << -1 << QStringList();
    }
    void breaks() {
        QFETCH(QList<int>, groups);
        QFETCH(int, pages);
        QFETCH(QStringList, expected);
        Log log;
        Paginator p(oneLevel(), log);
        feed(p, groups);
        if (pages > 0)
            QCOMPARE(p.pageCount(), pages);
        if (!expected.isEmpty())
            QCOMPARE(log.bands, expected);

        // On every page: no header is the last band, no footer or totals the first one after the
        // continued headers; every row is placed once.
        int rows = 0;
        for (int page = 0; page < p.pageCount(); ++page) {
            QStringList onPage;
            for (const QString& b : std::as_const(log.bands))
                if (b.startsWith(QStringLiteral("p%1 ").arg(page)) && !b.endsWith(u'c'))
                    onPage << b.section(u' ', 1);
            QVERIFY(!onPage.isEmpty());
            QVERIFY2(!onPage.last().startsWith(u'H'), qPrintable(onPage.join(u',')));
            QVERIFY2(!onPage.first().startsWith(u'F') && !onPage.first().startsWith(u'T'),
                     qPrintable(onPage.join(u',')));
            rows += int(onPage.count(QStringLiteral("R")));
        }
        QCOMPARE(rows, std::accumulate(groups.begin(), groups.end(), 0));

        // The counting pass and the drawing pass feed the same sequence: the same breaks.
        Log again;
        Paginator q(oneLevel(), again);
        feed(q, groups);
        QCOMPARE(again.bands, log.bands);
    }

    void continuedHeadersOfNestedGroups() {
        Paginator::Geometry g = oneLevel();
        g.headerHeights = {15, 10};
        g.footerHeights = {10, 10};
        g.totalsHeight = 0;
        Log log;
        Paginator p(g, log);
        // One outer group holding one inner group of 12 rows: 15 + 10 + 7 rows fill page 1.
        for (int i = 0; i < 12; ++i)
            p.addRow(i == 0 ? 0 : 2, i == 11 ? 0 : 2, i == 11);
        p.finish();
        QCOMPARE(p.pageCount(), 2);
        const qsizetype firstOnPage2 = log.bands.indexOf(QStringLiteral("p1 H0c"));
        QVERIFY(firstOnPage2 > 0);
        QCOMPARE(log.bands.mid(firstOnPage2, 3), (QStringList{"p1 H0c", "p1 H1c", "p1 R"}));
        QCOMPARE(log.bands.mid(log.bands.size() - 2), (QStringList{"p1 F1", "p1 F0"}));
    }

    void noRowsNoPages() {
        Log log;
        Paginator p(oneLevel(), log);
        p.finish();
        QCOMPARE(p.pageCount(), 0);
        QVERIFY(log.bands.isEmpty());
    }
};

OC_TEST_MAIN(TestPaginator)
#include "tst_paginator.moc"
