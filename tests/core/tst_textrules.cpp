/*
 * Table-driven Qt tests for text helpers: trimming blanks, comparing without case, doubling single
 * quotes, checking plain identifiers, folding for search and splitting into search words. The trim
 * rows treat only the space as a blank, so a tab or line break at an end stops trimming. The fold
 * rows also check that folding keeps the UTF-16 length. Each _data slot builds rows that QtTest
 * runs through the slot of the same name.
 */
#include "SearchText.h"
#include "TestSupport.h"
#include "TextRules.h"

#include <QtTest>

using namespace oc;

class TestTextRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void blanks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("both");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");

        QTest::newRow("blanks around") << "  a b  "
                                       << "a b"
                                       << "a b  "
                                       << "  a b";
        // The tab is not trimmed, so trimming from the right stops at it and keeps the space
        // before it.
        QTest::newRow("tabs stay") << "  a b \t "
                                   << "a b \t"
                                   << "a b \t "
                                   << "  a b \t";
        // A tab first and a line feed last leave nothing to trim, so all three results equal the
        // input.
        QTest::newRow("tab outside the blanks") << "\t a \n"
                                                << "\t a \n"
                                                << "\t a \n"
                                                << "\t a \n";
        QTest::newRow("blanks only") << "   "
                                     << ""
                                     << ""
                                     << "";
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << "";
    }
    void blanks() {
        QFETCH(QString, text);
        QFETCH(QString, both);
        QFETCH(QString, left);
        QFETCH(QString, right);
        QCOMPARE(trimBlanks(text), both);
        QCOMPARE(trimLeftBlanks(text), left);
        QCOMPARE(trimRightBlanks(text), right);
        // Blankness is checked against the trimmed result being empty, so "" and "   " are blank
        // but "\t a \n" is not.
        QCOMPARE(isBlank(text), both.isEmpty());
    }

    void sameTextIgnoresCaseOnly() {
        QVERIFY(sameText(QStringLiteral("Rp_Oc_Det"), QStringLiteral("RP_OC_DET")));
        QVERIFY(sameText(QStringLiteral("año"), QStringLiteral("AÑO")));
        // A trailing space makes the texts differ, so sameText does no trimming of its own.
        QVERIFY(!sameText(QStringLiteral("RP_OC "), QStringLiteral("RP_OC")));
    }

    void doubledQuotes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("doubled");

        QTest::newRow("no quote") << "Av. Corrientes 1234"
                                  << "Av. Corrientes 1234";
        QTest::newRow("one quote") << "Av. O'Higgins"
                                   << "Av. O''Higgins";
        // Doubling is not idempotent: text that is already doubled gets doubled again, so it must
        // be applied only once.
        QTest::newRow("already doubled is doubled again") << "O''H"
                                                          << "O''''H";
        QTest::newRow("quote at both ends") << "'x'"
                                            << "''x''";
        // Only single quotes are doubled; double quotes pass through unchanged.
        QTest::newRow("double quotes stay") << "\"x\""
                                            << "\"x\"";
        QTest::newRow("empty") << ""
                               << "";
    }
    void doubledQuotes() {
        QFETCH(QString, text);
        QFETCH(QString, doubled);
        QCOMPARE(oc::doubledQuotes(text), doubled);
    }

    // The accepted rows start with an ASCII letter or underscore and then hold only ASCII letters,
    // digits and underscores; every rejected row breaks that pattern somewhere.
    void plainIdentifier_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");

        QTest::newRow("table") << "C_MV_CPTE" << true;
        QTest::newRow("underscore first") << "_x1" << true;
        QTest::newRow("one letter") << "a" << true;
        QTest::newRow("digit first") << "1abc" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank inside") << "a b" << false;
        // A name followed by a statement separator is rejected, as is any text with a blank
        // inside.
        QTest::newRow("statement after it") << "A; DROP" << false;
        QTest::newRow("qualified") << "T.C" << false;
        QTest::newRow("quoted") << "\"T\"" << false;
        QTest::newRow("accented letter") << "año" << false;
        // Non-ASCII letters and digits are rejected even where Unicode counts them as letters or
        // digits.
        QTest::newRow("full-width letter") << QString(QChar(0xff21)) << false;
        QTest::newRow("arabic-indic digit after a letter") << QStringLiteral("a") + QChar(0x0661) << false;
        // A trailing line feed alone is enough to reject the name.
        QTest::newRow("line break at the end") << "PROVEEDOR\n" << false;
        QTest::newRow("line break and more") << "A\nB" << false;
    }
    void plainIdentifier() {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(isPlainIdentifier(name), plain);
    }

    // Searches compare folded texts; a place found in one is the same place in the original, so
    // the fold never changes the length.
    void foldForSearch_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("capitals") << "ACEROS del Sur"
                                  << "aceros del sur";
        QTest::newRow("Spanish accents, both cases") << "Sánchez ÁÉÍÓÚ üÜ"
                                                     << "sanchez aeiou uu";
        QTest::newRow("ñ is searched as n") << "Ñandú"
                                            << "nandu";
        // One precomposed letter carrying two marks folds to one plain letter, so the length stays
        // one.
        QTest::newRow("two marks on one letter") << "ǘ"
                                                 << "u";
        // Letters with no separable mark, such as ß and Ø, are only lowercased.
        QTest::newRow("letters without marks stay") << "ß Ø"
                                                    << "ß ø";
        // The emoji is a surrogate pair of two UTF-16 units and is kept as it is, so "a😀Á" stays
        // at size 4.
        QTest::newRow("outside the basic plane") << "a😀Á"
                                                 << "a😀a";
    }
    void foldForSearch() {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(oc::foldForSearch(text), folded);
        // The size check guards the rule that positions found in folded text map back to the
        // original.
        QCOMPARE(oc::foldForSearch(text).size(), text.size());
    }

    void searchWords() {
        // Words are split on spaces and tabs, empty pieces are dropped, and each word is folded,
        // so "López" becomes "lopez".
        QCOMPARE(oc::searchWords(QStringLiteral("  Aceite\tTRACTOR  López ")),
                 (QStringList{"aceite", "tractor", "lopez"}));
        // A text of blanks alone yields an empty list rather than a list holding one empty word.
        QCOMPARE(oc::searchWords(QStringLiteral("   ")), QStringList{});
    }
};

OC_TEST_MAIN(TestTextRules)
#include "tst_textrules.moc"
