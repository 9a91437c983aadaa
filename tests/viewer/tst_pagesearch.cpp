/*
 * Checks PageSearch, which looks for a term through pages whose text it gets from a callback. A
 * search starts after a given page and occurrence, goes forward or backward, and wraps round the
 * ends. It answers only through its found(page, occurrence) or notFound signals, delivered later
 * from the event loop, so each case waits on spies while the loop runs. The table cases cover
 * stepping within and between pages, wrap-around, case and accent folding, non-overlapping matches
 * and empty input. The other tests cover a search long enough to span several slices, and a
 * restart while one is running.
 */
#include "PageSearch.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using oc::PageSearch;

class TestPageSearch : public QObject {
    Q_OBJECT

    // Runs one search to its end; the page and occurrence found, or (-1, -1).
    static std::pair<int, int> search(const QStringList& pages, const QString& term, int page, int occurrence,
                                      bool forward) {
        // The PageSearch lives only inside this function, so the captured list outlives every call
        // of the callback.
        PageSearch search([&](int p) { return pages.at(p); });
        QSignalSpy found(&search, &PageSearch::found);
        QSignalSpy notFound(&search, &PageSearch::notFound);
        search.start(term, int(pages.size()), page, occurrence, forward);
        // (-2, -2) marks no answer within five seconds, which fails the comparison differently
        // from a plain not-found.
        if (!QTest::qWaitFor([&] { return found.size() + notFound.size() > 0; }, 5000))
            return {-2, -2};
        if (found.isEmpty())
            return {-1, -1};
        // Only the first emission counts. Its arguments are the page index and the occurrence
        // index on that page.
        return {found.first().at(0).toInt(), found.first().at(1).toInt()};
    }

private Q_SLOTS:
    void findsTheNextPlace_data() {
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<QString>("term");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("foundPage");
        QTest::addColumn<int>("foundOccurrence");

        // The occurrence sentinels: BeforeFirst starts before a page's first hit and AfterLast
        // after its last, in either direction.
        const int first = PageSearch::BeforeFirst;
        const int last = PageSearch::AfterLast;
        QTest::newRow("from the start of the page, the page itself")
            << QStringList{"a x", "x"} << "x" << 0 << first << true << 0 << 0;
        QTest::newRow("after a hit, the next on the same page")
            << QStringList{"x  x", "x"} << "x" << 0 << 0 << true << 0 << 1;
        QTest::newRow("after the last hit of a page, the next page with one")
            << QStringList{"x", "y", "x"} << "x" << 0 << 0 << true << 2 << 0;
        QTest::newRow("past the last page, round to the first")
            << QStringList{"x", "y", "z"} << "x" << 1 << first << true << 0 << 0;
        QTest::newRow("the only hit comes round again")
            << QStringList{"y", "x"} << "x" << 1 << 0 << true << 1 << 0;
        // Page 0 'x y x', forward from occurrence 1: no hit follows on that page and there is no
        // other page, so the search wraps and returns occurrence 0 of page 0.
        QTest::newRow("hit earlier on the start page is found last")
            << QStringList{"x y x"} << "x" << 0 << 1 << true << 0 << 0;
        QTest::newRow("backwards, the hit before on the same page")
            << QStringList{"x x"} << "x" << 0 << 1 << false << 0 << 0;
        QTest::newRow("backwards from the end of a page, its last hit")
            << QStringList{"x x", "y"} << "x" << 0 << last << false << 0 << 1;
        QTest::newRow("backwards past the first page, round to the last")
            << QStringList{"y", "z", "x x"} << "x" << 0 << last << false << 2 << 1;
        QTest::newRow("letter case ignored, accented capitals too")
            << QStringList{"Bulonera ÑANDÚ"} << "ñandú" << 0 << first << true << 0 << 0;
        QTest::newRow("accents ignored: plain term, accented text")
            << QStringList{"x", "Pedro Sánchez"} << "sanchez" << 0 << first << true << 1 << 0;
        QTest::newRow("accents ignored: accented term, plain text")
            << QStringList{"Pedro Sanchez"} << "SÁNCHEZ" << 0 << first << true << 0 << 0;
        // In 'aaa' the term 'aa' counts once, at the start. Forward from occurrence 0, nothing
        // else turns up on page 0 or page 1, so the search comes round to (0, 0).
        QTest::newRow("occurrences do not overlap")
            << QStringList{"aaa", "b"} << "aa" << 0 << 0 << true << 0 << 0;
        // An absent term, an empty term and no pages all end in notFound, which the helper reports
        // as (-1, -1).
        QTest::newRow("absent") << QStringList{"a", "b"} << "zzz" << 0 << first << true << -1 << -1;
        QTest::newRow("empty term") << QStringList{"a"} << "" << 0 << first << true << -1 << -1;
        QTest::newRow("no pages") << QStringList{} << "a" << 0 << first << true << -1 << -1;
    }

    void findsTheNextPlace() {
        QFETCH(QStringList, pages);
        QFETCH(QString, term);
        QFETCH(int, page);
        QFETCH(int, occurrence);
        QFETCH(bool, forward);
        QFETCH(int, foundPage);
        QFETCH(int, foundOccurrence);
        const auto [p, o] = search(pages, term, page, occurrence, forward);
        QCOMPARE(p, foundPage);
        QCOMPARE(o, foundOccurrence);
    }

    // A search that takes longer than one slice goes on where it stopped and still finds the hit.
    void longSearchGoesOnAcrossSlices() {
        // 1500 pages at 60 µs each give at least 90 ms of sleeping, enough to span several slices.
        // The only hit is at page index 1498, reached from page 3 without wrapping.
        const int pages = 1500;
        PageSearch search([](int p) {
            QThread::usleep(60);
            return p == pages - 2 ? QStringLiteral("Distribuidora O'Brien") : QStringLiteral("Bulonera");
        });
        QSignalSpy found(&search, &PageSearch::found);
        QSignalSpy progress(&search, &PageSearch::searching);
        search.start(QStringLiteral("o'brien"), pages, 3, PageSearch::BeforeFirst, true);
        QVERIFY(found.isEmpty()); // never answers from inside start()
        QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 20000);
        // searching was emitted at least once while the search worked.
        QVERIFY(!progress.isEmpty());
        QCOMPARE(found.first().at(0).toInt(), pages - 2);
    }

    // A new search replaces the one running.
    void restartReplacesTheRunningSearch() {
        const QStringList pages = {"alfa", "beta", "gamma"};
        PageSearch search([&](int p) { return pages.at(p); });
        QSignalSpy found(&search, &PageSearch::found);
        search.start(QStringLiteral("alfa"), 3, 0, PageSearch::BeforeFirst, true);
        // The second start comes before the event loop runs, so the first search must never
        // deliver its hit on page 0.
        search.start(QStringLiteral("gamma"), 3, 0, PageSearch::BeforeFirst, true);
        QTRY_COMPARE(found.size(), 1);
        // The short wait gives any stale answer from the first search time to arrive. The count
        // must still be one, and the page must be the one holding 'gamma'.
        QTest::qWait(50);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().at(0).toInt(), 2);
    }
};

// QCoreApplication is enough here: the search needs an event loop but no widgets.
OC_TEST_MAIN(TestPageSearch)
#include "tst_pagesearch.moc"
