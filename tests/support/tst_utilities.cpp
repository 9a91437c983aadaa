/*
 * Exercises the shared utility services and StepRunner through table-driven rows. The rows cover
 * text-to-number conversion into a fixed-point value counted in ten-thousandths, Currency rounding
 * to 32 bits, parsing of typed dates into report formula text, and day-first report date
 * formatting. Failures are checked by their ServiceError number: Overflow for currency out of
 * range and TypeMismatch for text that is not a date. A final test drives StepRunner with one
 * policy that skips a given error number and another that retries, and checks which statements
 * after each failing step still run.
 */
#include "Currency.h"
#include "DateText.h"
#include "Services.h"
#include "StepRunner.h"
#include "TestSupport.h"

#include <QtTest>

using namespace oc;

class TestUtilities : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toNumber_data();
    void toNumber();
    void currencyToInt32_data();
    void currencyToInt32();
    void formulaDate_data();
    void formulaDate();
    void reportDate_data();
    void reportDate();
    void removeTextAndFolderPath();
    void stepRunnerPolicies();
};

void TestUtilities::toNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("raw"); // ten-thousandths
    QTest::newRow("integer") << "255" << qint64(2550000);
    // A comma is the decimal mark and a dot groups thousands, so "1.234,56" is 1234.56, or
    // 12345600 ten-thousandths.
    QTest::newRow("regional decimal") << "1234,5" << qint64(12345000);
    QTest::newRow("regional grouping") << "1.234,56" << qint64(12345600);
    QTest::newRow("negative") << "-12" << qint64(-120000);
    QTest::newRow("blanks around") << "  16777215 " << qint64(167772150000);
    // Rounding to four decimals sends ties to even: 0.00005 is half a unit and goes to 0, while
    // 0.00015 is one and a half units and goes to 2.
    QTest::newRow("four decimals, half to even") << "0,00005" << qint64(0);
    QTest::newRow("four decimals, half to even up") << "0,00015" << qint64(2);
    // Text that is not a number, and empty or blank text, give zero rather than an error.
    QTest::newRow("not a number") << "SI" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("blank") << " " << qint64(0);
}

void TestUtilities::toNumber() {
    QFETCH(QString, text);
    QFETCH(qint64, raw);
    QCOMPARE(Services::utilities().ToNumber(text).raw(), raw);
}

void TestUtilities::currencyToInt32_data() {
    QTest::addColumn<qint64>("raw");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("overflow");
    // toInt32 also sends ties to the even integer, for both signs, and rounds non-ties to the
    // nearest integer, as 2.6 to 3 shows.
    QTest::newRow("2.5 to 2") << qint64(25000) << 2 << false;
    QTest::newRow("3.5 to 4") << qint64(35000) << 4 << false;
    QTest::newRow("2.6 to 3") << qint64(26000) << 3 << false;
    QTest::newRow("-2.5 to -2") << qint64(-25000) << -2 << false;
    QTest::newRow("-3.5 to -4") << qint64(-35000) << -4 << false;
    // 2147483647 × 10000 is the largest raw value that fits; 2147483648 overflows, and so does
    // -2147483649, the first whole number below the range.
    QTest::newRow("largest") << qint64(21474836470000) << 2147483647 << false;
    QTest::newRow("past the largest") << qint64(21474836480000) << 0 << true;
    QTest::newRow("past the smallest") << qint64(-21474836490000) << 0 << true;
}

void TestUtilities::currencyToInt32() {
    QFETCH(qint64, raw);
    QFETCH(int, expected);
    QFETCH(bool, overflow);
    // A row must either return the expected value or throw ServiceError with the Overflow number;
    // the QVERIFY in each branch fails the row when the other outcome was expected.
    try {
        const qint32 v = Currency::fromRaw(raw).toInt32();
        QVERIFY(!overflow);
        QCOMPARE(v, expected);
    } catch (const ServiceError& e) {
        QVERIFY(overflow);
        QCOMPARE(e.number(), int(ServiceError::Overflow));
    }
}

void TestUtilities::formulaDate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty: not a date
    QTest::newRow("dd/MM/yyyy") << "31/12/2026"
                                << "Date(2026,12,31)";
    QTest::newRow("d/M/yyyy") << "1/2/2026"
                              << "Date(2026,02,01)";
    QTest::newRow("blanks around") << " 01/02/2026 "
                                   << "Date(2026,02,01)";
    QTest::newRow("dashes") << "01-02-2026"
                            << "Date(2026,02,01)";
    // A two-digit year 26 is read as 2026.
    QTest::newRow("two-digit year") << "01/02/26"
                                    << "Date(2026,02,01)";
    QTest::newRow("ISO") << "2026-02-01"
                         << "Date(2026,02,01)";
    QTest::newRow("digits only, ddMMyyyy") << "01032025"
                                           << "Date(2025,03,01)";
    QTest::newRow("digits only, ddMMyy") << "010325"
                                         << "Date(2025,03,01)";
    // Six digits are read as ddMMyy with a pivot: years 00–49 become 20xx and 50–99 become 19xx,
    // as the rows for 49 and 50 fix.
    QTest::newRow("digits only, ddMMyy, year 50 is 1950") << "311250"
                                                          << "Date(1950,12,31)";
    QTest::newRow("digits only, ddMMyy, year 49 is 2049") << "311249"
                                                          << "Date(2049,12,31)";
    QTest::newRow("digits only, impossible day") << "31022025"
                                                 << "";
    // Eight digits are read only day first, so 20250301 would mean day 20 of month 25 and is
    // rejected.
    QTest::newRow("digits only, year first is not read") << "20250301"
                                                         << "";
    QTest::newRow("seven digits") << "1032025"
                                  << "";
    QTest::newRow("impossible day") << "31/02/2026"
                                    << "";
    QTest::newRow("month 13") << "01/13/2026"
                              << "";
    QTest::newRow("words") << "mañana"
                           << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestUtilities::formulaDate() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // A result must come with a non-empty expectation, and a throw only with an empty one and the
    // TypeMismatch number; an unexpected throw prints its description.
    try {
        QCOMPARE(Services::utilities().FormulaDate(text), expected);
        QVERIFY(!expected.isEmpty());
    } catch (const ServiceError& e) {
        QVERIFY2(expected.isEmpty(), qPrintable(e.description()));
        QCOMPARE(e.number(), int(ServiceError::TypeMismatch));
    }
}

// Reports print dates day first, two digits for day and month, four for the year.
void TestUtilities::reportDate_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ordinary") << QDate(2026, 12, 31) << "31/12/2026";
    QTest::newRow("single-digit day and month") << QDate(2025, 3, 5) << "05/03/2025";
    QTest::newRow("first year of four digits") << QDate(1000, 1, 1) << "01/01/1000";
    QTest::newRow("last year of four digits") << QDate(9999, 12, 31) << "31/12/9999";
    // Years below 1000 are padded with zeros to four digits, and an invalid QDate gives empty
    // text.
    QTest::newRow("year of three digits") << QDate(999, 6, 15) << "15/06/0999";
    QTest::newRow("no date") << QDate() << "";
}

void TestUtilities::reportDate() {
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    QCOMPARE(formatReportDate(date), expected);
}

void TestUtilities::removeTextAndFolderPath() {
    Utilities& u = Services::utilities();
    // RemoveText drops every occurrence of the pattern, adjacent ones included, and a single NUL
    // character also works as the pattern.
    QCOMPARE(u.RemoveText(QStringLiteral("a=b==c"), QStringLiteral("=")), QStringLiteral("abc"));
    QCOMPARE(u.RemoveText(QStringLiteral("abc"), QString(QChar(0))), QStringLiteral("abc"));
    QCOMPARE(u.RemoveText(QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QString(QChar(0))),
             QStringLiteral("ab"));
    // AsFolderPath adds one trailing slash and leaves a path that already ends in one unchanged.
    QCOMPARE(u.AsFolderPath(QStringLiteral("/x/y")), QStringLiteral("/x/y/"));
    QCOMPARE(u.AsFolderPath(QStringLiteral("/x/y/")), QStringLiteral("/x/y/"));
    // An invalid variant and a null QString variant both give empty text.
    QCOMPARE(u.ValueAsText(QVariant()).toString(), QString());
    QCOMPARE(u.ValueAsText(QVariant(QMetaType::fromType<QString>())).toString(), QString());
}

void TestUtilities::stepRunnerPolicies() {
    // Invalid argument goes on; a test that fails enters its branch; anything else gives up.
    StepRunner r(StepRunner::skipInvalidArgument());
    QStringList done;
    // Trace: the step throwing 5 is skipped, so "after 5" is logged; the test throwing 5 counts as
    // failed and enters the branch; the step throwing 6 gives up, so run returns false and "never"
    // is not added.
    const bool completed = r.run([&] {
        r.step([&] { throw ServiceError(5, QStringLiteral("x")); });
        done << QStringLiteral("after 5");
        if (r.test([&]() -> bool { throw ServiceError(5, QStringLiteral("x")); }))
            done << QStringLiteral("guarded branch");
        r.step([&] { throw ServiceError(6, QStringLiteral("x")); });
        done << QStringLiteral("never");
    });
    QVERIFY(!completed);
    QCOMPARE(done, (QStringList{"after 5", "guarded branch"}));

    // Retry repeats the failing step until it passes.
    int attempts = 0;
    // A policy that answers Retry to every error runs the same step again: attempts 1 and 2 throw,
    // attempt 3 passes, so the count is 3 and run returns true.
    StepRunner retry([&](const ServiceError&) { return StepRunner::Outcome::Retry; });
    QVERIFY(retry.run([&] {
        retry.step([&] {
            if (++attempts < 3)
                throw ServiceError(3146, QStringLiteral("x"));
        });
    }));
    QCOMPARE(attempts, 3);
}

OC_TEST_MAIN(TestUtilities)
#include "tst_utilities.moc"
