/*
 * Table-driven Qt tests for two number readers. leadingNumber reads a number at the start of a
 * text and gives 0 when none is there. readUserNumber reads a whole text under a given locale,
 * returns an empty optional when it cannot, and sets an out flag on overflow. Each _data slot
 * builds rows that QtTest feeds, one by one, to the slot of the same name.
 */
#include "NumberText.h"
#include "TestSupport.h"

#include <QtTest>

using namespace oc;

class TestNumberText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void leadingNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("afterBlanks");     // LeadingSpace::BlanksAndTabs
        QTest::addColumn<double>("afterLineBreaks"); // LeadingSpace::BlanksTabsAndLineBreaks

        QTest::newRow("decimal then text") << " 2.5x" << 2.5 << 2.5;
        QTest::newRow("text first") << "x2" << 0.0 << 0.0;
        QTest::newRow("tab and sign") << "\t-12abc" << -12.0 << -12.0;
        QTest::newRow("exponent") << "1e3 unidades" << 1000.0 << 1000.0;
        // An exponent marker with no digits after it is dropped, so "1e" reads as 1 rather than
        // failing.
        QTest::newRow("exponent without digits") << "1e" << 1.0 << 1.0;
        QTest::newRow("point first") << ".5" << 0.5 << 0.5;
        QTest::newRow("trailing point") << "7." << 7.0 << 7.0;
        // The comma is never read as a decimal separator here, so "1,5" stops after the 1.
        QTest::newRow("comma ends the number") << "1,5" << 1.0 << 1.0;
        QTest::newRow("sign alone") << "+" << 0.0 << 0.0;
        QTest::newRow("empty") << "" << 0.0 << 0.0;
        // Line breaks stop the default mode, giving 0, while the second mode skips "\n" and reads
        // 7.
        QTest::newRow("line feed first") << "\n7" << 0.0 << 7.0;
        QTest::newRow("carriage return and line feed first") << "\r\n 8.25" << 0.0 << 8.25;
    }
    void leadingNumber() {
        QFETCH(QString, text);
        QFETCH(double, afterBlanks);
        QFETCH(double, afterLineBreaks);
        // Calling without the mode argument is checked against the blanks-and-tabs column, so that
        // mode is the default.
        QCOMPARE(oc::leadingNumber(text), afterBlanks);
        QCOMPARE(oc::leadingNumber(text, LeadingSpace::BlanksTabsAndLineBreaks), afterLineBreaks);
    }

    void readUserNumber_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("overflow");

        // Every row below runs once per locale, with the locale name put into the row name so that
        // row names stay distinct.
        for (const char* name : {"es_ES", "es_AR"}) {
            const QString locale = QString::fromLatin1(name);
            // Qt's own Spanish (Spain) reads none of the grouped forms.
            QTest::addRow("%s grouped with decimals", name)
                << locale << "1.234,56" << true << 1234.56 << false;
            QTest::addRow("%s grouped twice", name) << locale << "1.234.567,50" << true << 1234567.5 << false;
            QTest::addRow("%s negative grouped", name) << locale << "-1.234,5" << true << -1234.5 << false;
            QTest::addRow("%s grouped with a no-break space", name)
                << locale << QStringLiteral("1\u00a0234,5") << true << 1234.5 << false;
            QTest::addRow("%s regional decimal", name) << locale << "1234,56" << true << 1234.56 << false;
            QTest::addRow("%s blanks and tab around", name) << locale << " \t2,5 " << true << 2.5 << false;
            QTest::addRow("%s decimal point", name) << locale << "2.5" << true << 2.5 << false;
            QTest::addRow("%s not a number", name) << locale << "12a" << false << 0.0 << false;
            QTest::addRow("%s blanks only", name) << locale << "   " << false << 0.0 << false;
            // A word for infinity is refused as a number but does not count as an overflow.
            QTest::addRow("%s infinity", name) << locale << "inf" << false << 0.0 << false;
            // 1e999 is beyond the range of double, so nothing is read and the overflow flag is
            // set.
            QTest::addRow("%s too large", name) << locale << "1e999" << false << 0.0 << true;
        }
        // A point and three digits: grouping where the regional format reads it so, a decimal point
        // where it refuses it (Qt's Spanish (Spain)).
        QTest::newRow("es_ES point and three digits") << "es_ES"
                                                      << "1.234" << true << 1.234 << false;
        // In the Argentine format "1.234" reads as one group, giving 1234, while the Spain rows
        // above read it as 1.234.
        QTest::newRow("es_AR point and three digits") << "es_AR"
                                                      << "1.234" << true << 1234.0 << false;
    }
    void readUserNumber() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(bool, read);
        QFETCH(double, value);
        QFETCH(bool, overflow);
        // The flag starts false, so rows that expect no overflow fail only if the reader sets it.
        bool tooLarge = false;
        const std::optional<double> number = oc::readUserNumber(text, QLocale(locale), &tooLarge);
        QCOMPARE(number.has_value(), read);
        // The value is compared only when one was read, since an empty optional has nothing to
        // dereference.
        if (read)
            QCOMPARE(*number, value);
        QCOMPARE(tooLarge, overflow);
    }
};

OC_TEST_MAIN(TestNumberText)
#include "tst_numbertext.moc"
