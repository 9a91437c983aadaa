/*
 * Tests oc::BuildSelectionFormula, which turns a list of FilterCriterion (from, to, field, type
 * code, no-trim flag and joiner) into a selection formula or an error message. Small helpers build
 * criteria and the exact expected text pieces. build seeds the formula with a marker to prove a
 * failed build leaves it alone. The rows cover joining, day/month/year and digits-only dates,
 * numeric parsing and ranges, case-insensitive text ordering, patterns and quote doubling. Two
 * more tests pin the default locale to es_ES and es_AR, and check that a passing build keeps an
 * existing message.
 */
#include "SelectionFormula.h"

#include "Services.h"
#include "TestSupport.h"

#include <QtTest>

using oc::FilterCriterion;
using Criteria = QList<FilterCriterion>;

namespace {

const QString kFecha = QStringLiteral("{C_MV_CPTE.Fecha}");
const QString kProveedor = QStringLiteral("{C_MV_CPTE.Proveedor}");
const QString kTc = QStringLiteral("{C_MV_CPTE.TC}");
const QString kAprobado = QStringLiteral("{C_MV_CPTE.APROBADO}");
const QString kTotal = QStringLiteral("{C_MV_CPTE.TOTAL}");

// The parameter order differs from the struct's: op comes before noTrim here, while the aggregate
// takes noTrim before op.
FilterCriterion crit(const QString& from, const QString& to, const QString& field, qint16 type,
                     const QString& op = {}, qint16 noTrim = 0) {
    return FilterCriterion{from, to, field, type, noTrim, op};
}

// Date criteria use type code 7 on the Fecha field, with no joiner.
FilterCriterion dates(const QString& from, const QString& to) {
    return crit(from, to, kFecha, 7);
}
// Text criteria use type code 129 and default to the Proveedor field.
FilterCriterion text(const QString& from, const QString& to, const QString& field = kProveedor,
                     const QString& op = {}) {
    return crit(from, to, field, 129, op);
}

// A text field is compared through this wrapper unless noTrim is set.
QString trimmed(const QString& field) {
    return QStringLiteral("TrimLeft(TrimRight(") + field + QStringLiteral("))");
}

// What the formula holds for a two-sided text range.
QString textRange(const QString& field, const QString& from, const QString& to) {
    // The spacing is exact, with two spaces before AND and a trailing space: textRange(kTc, "OC",
    // "OC") compares against 'OC' on both sides.
    return trimmed(field) + " >= '" + from + "'  AND " + trimmed(field) + " <= '" + to + "' ";
}

// Used as the first piece wherever a row needs a criterion in front of the one under test.
const QString kTcPiece = textRange(kTc, "OC", "OC");
// Placed in the formula before a build; a row that expects a message checks that this marker is
// still there.
const QString kUntouched = QStringLiteral("<formula anterior>");

} // namespace

class TestSelectionFormula : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { oc::Services::reset(); }

    void build_data() {
        QTest::addColumn<Criteria>("criteria");
        QTest::addColumn<QString>("formula"); // expected when no message
        QTest::addColumn<QString>("message"); // expected message, empty when the build passes

        // Each expected message is one of these prefixes followed by the field name.
        const QString reversed = QStringLiteral("Desde Mayor que Hasta, Campo : ");
        const QString badDate = QStringLiteral("Fecha Desde Incorrecta , Campo : ");
        const QString badUpperDate = QStringLiteral("Fecha Hasta Incorrecta , Campo : ");
        const QString badNumber = QStringLiteral("Valor Numerico Incorrecto, Campo : ");
        const QString outOfRange = QStringLiteral("Valor Fuera de Rango, Campo : ");

        // Joining pieces
        QTest::newRow("no criteria") << Criteria{} << ""
                                     << "";
        // Bounds that are empty or only spaces drop the whole criterion, so the formula stays
        // empty and no message appears.
        QTest::newRow("all bounds blank") << Criteria{dates("", "  "), text(" ", "")} << ""
                                          << "";
        QTest::newRow("order type") << Criteria{text("OC", "OC", kTc)} << kTcPiece << "";
        // Pieces are joined with " AND " when no joiner is given; type 20 values are written bare,
        // with no quotes and no trim.
        QTest::newRow("text then big integer")
            << Criteria{text("OC", "OC", kTc), crit("1", "1", kAprobado, 20)}
            << kTcPiece + " AND " + kAprobado + " >= 1  AND " + kAprobado + " <= 1 "
            << "";
        // A blank criterion adds nothing, so no stray AND appears before the supplier range.
        QTest::newRow("order report: no dates, supplier range")
            << Criteria{dates("", ""), text("P001", "P050"), text("OC", "OC", kTc)}
            << textRange(kProveedor, "P001", "P050") + " AND " + kTcPiece << "";
        // The blank criterion's "OR" is dropped; the next criterion joins with the default AND.
        QTest::newRow("blank criterion's own joiner is not used")
            << Criteria{text("OC", "OC", kTc), text("", "", kProveedor, "OR"), text("A", "B", kProveedor)}
            << kTcPiece + " AND " + textRange(kProveedor, "A", "B") << "";
        // The joiner is trimmed but its case is kept: "  or " becomes " or ".
        QTest::newRow("lower-case or keeps its case")
            << Criteria{text("OC", "OC", kTc), text("A", "B", kProveedor, "  or ")}
            << kTcPiece + " or " + textRange(kProveedor, "A", "B") << "";
        // The joiner is checked even on a blank criterion; "XOR" fails the build.
        QTest::newRow("XOR on a blank criterion")
            << Criteria{text("OC", "OC", kTc), text("", "", kProveedor, "XOR")} << ""
            << "Operador logico incorrecto";

        // Dates
        QTest::newRow("dates") << Criteria{dates("01/03/2026", "31/03/2026")}
                               << kFecha + " >= Date(2026,03,01)  AND " + kFecha + " <= Date(2026,03,31) "
                               << "";
        // "5/3/2026" and "05/03/2026" read as the same day, written as Date(2026,03,05).
        QTest::newRow("equal dates") << Criteria{dates("5/3/2026", "05/03/2026")}
                                     << kFecha + " >= Date(2026,03,05)  AND " + kFecha +
                                            " <= Date(2026,03,05) "
                                     << "";
        QTest::newRow("upper date alone")
            << Criteria{dates("", "31/03/2026")} << kFecha + " <= Date(2026,03,31) "
            << "";
        QTest::newRow("lower date alone")
            << Criteria{dates("01/03/2026", "")} << kFecha + " >= Date(2026,03,01) "
            << "";
        // Reversed dates have their own message, with "Fecha" in front and a space before the
        // comma.
        QTest::newRow("dates reversed") << Criteria{dates("31/03/2026", "01/03/2026")} << ""
                                        << "Fecha Desde Mayor que Hasta , Campo : " + kFecha;
        QTest::newRow("invalid upper date alone")
            << Criteria{dates("", "31/02/2026")} << "" << badUpperDate + kFecha;
        QTest::newRow("invalid upper date")
            << Criteria{dates("01/02/2026", "mañana")} << "" << badUpperDate + kFecha;
        // When both dates are invalid, the lower one is reported.
        QTest::newRow("both dates invalid: the lower one is named")
            << Criteria{dates("32/01/2026", "31/02/2026")} << "" << badDate + kFecha;
        // Day comes before month, so "1/13/2026" is invalid.
        QTest::newRow("invalid lower date")
            << Criteria{dates("1/13/2026", "31/12/2026")} << "" << badDate + kFecha;
        QTest::newRow("invalid lower date alone")
            << Criteria{dates("01/03/2026*", "")} << "" << badDate + kFecha;
        // A trailing code-0 character makes the date unreadable, and this is not trimmed away.
        QTest::newRow("date readable only without its padding")
            << Criteria{dates(QStringLiteral("01/03/2026") + QChar(0), "")} << "" << badDate + kFecha;
        QTest::newRow("upper date readable only without its padding")
            << Criteria{dates("01/03/2026", QStringLiteral("31/03/2026") + QChar(0))} << ""
            << badUpperDate + kFecha;
        // Eight digits give day, month and four-digit year; "310326" has a two-digit year that the
        // row expects to read as 2026.
        QTest::newRow("dates typed as digits only")
            << Criteria{dates("01032026", "310326")}
            << kFecha + " >= Date(2026,03,01)  AND " + kFecha + " <= Date(2026,03,31) "
            << "";
        QTest::newRow("digits only, reversed") << Criteria{dates("31032026", "010326")} << ""
                                               << "Fecha Desde Mayor que Hasta , Campo : " + kFecha;

        // Numbers: integers round halves to even, bounds must be numbers of the type's range, and a
        // bound typed in the regional format is written with a decimal point so the engine reads it.
        QTest::newRow("small integers 2,6 and 2,5 become 3 and 2")
            << Criteria{crit("2,6", "2,5", kAprobado, 2)} << "" << reversed + kAprobado;
        // Type 2 compares rounded values, so 2,5 and 2,4 both become 2 and pass. The formula still
        // writes the values as typed, with a decimal point.
        QTest::newRow("small integers 2,5 and 2,4 both become 2")
            << Criteria{crit("2,5", "2,4", kAprobado, 2)}
            << kAprobado + " >= 2.5  AND " + kAprobado + " <= 2.4 "
            << "";
        // Type 6 is range-checked like the small integers, so 40000 is out of range.
        QTest::newRow("currency compared as small integers")
            << Criteria{crit("100", "40000", kTotal, 6)} << "" << outOfRange + kTotal;
        // 2147483648 is one past the largest 32-bit signed value, so type 20 rejects it.
        QTest::newRow("big integer beyond 32 bits")
            << Criteria{crit("1", "2147483648", kAprobado, 20)} << "" << outOfRange + kAprobado;
        // Type 5 wraps the field in tonumber(); "1.000,25" reads with grouping as 1000.25.
        QTest::newRow("doubles") << Criteria{crit("1,5", "1.000,25", kTotal, 5)}
                                 << "tonumber(" + kTotal + ") >= 1.5  AND tonumber(" + kTotal +
                                        ") <= 1000.25 "
                                 << "";
        QTest::newRow("doubles reversed")
            << Criteria{crit("10", "9,5", kTotal, 5)} << "" << reversed + kTotal;
        // Type 4 compares at single precision, so 0,1000000001 is not above 0,1; both are written
        // as typed.
        QTest::newRow("singles equal at single precision")
            << Criteria{crit("0,1000000001", "0,1", kTotal, 4)}
            << kTotal + " >= 0.1000000001  AND " + kTotal + " <= 0.1 "
            << "";
        QTest::newRow("upper number alone") << Criteria{crit("", "5", kAprobado, 20)} << kAprobado + " <= 5 "
                                            << "";
        QTest::newRow("upper bound not a number")
            << Criteria{crit("1", "cinco", kAprobado, 20)} << "" << badNumber + kAprobado;
        // Text that is not a number is rejected before it can reach the formula.
        QTest::newRow("lower bound alone not a number")
            << Criteria{crit("1 OR 1=1", "", kAprobado, 2)} << "" << badNumber + kAprobado;
        // A pattern is accepted as a number only when there is no upper bound.
        QTest::newRow("pattern with an upper bound is not a number")
            << Criteria{crit("1*", "5", kAprobado, 2)} << "" << badNumber + kAprobado;
        QTest::newRow("doubles have no pattern form")
            << Criteria{crit("1*", "", kTotal, 5)} << "" << badNumber + kTotal;

        // Text
        QTest::newRow("text B to a is reversed") << Criteria{text("B", "a")} << "" << reversed + kProveedor;
        // Text is ordered without regard to case: abc and ABC are equal, while B is above a.
        QTest::newRow("text abc to ABC is equal")
            << Criteria{text("abc", "ABC")} << textRange(kProveedor, "abc", "ABC") << "";
        QTest::newRow("pattern reversed") << Criteria{text("Z*", "A")} << "" << reversed + kProveedor;
        QTest::newRow("upper text alone") << Criteria{text("", "P050")} << trimmed(kProveedor) + " <= 'P050' "
                                          << "";
        // noTrim set to 1 compares the bare field.
        QTest::newRow("text not trimmed") << Criteria{crit("A", "B", kProveedor, 129, "", 1)}
                                          << kProveedor + " >= 'A'  AND " + kProveedor + " <= 'B' "
                                          << "";
        // An unknown type code such as -300 is handled as text.
        QTest::newRow("unknown data type is text")
            << Criteria{crit("1", "2", kAprobado, -300)} << textRange(kAprobado, "1", "2") << "";

        // Patterns
        QTest::newRow("pattern lower, plain upper")
            << Criteria{text("AB*", "AC")}
            << trimmed(kProveedor) + " LIKE 'AB*'  AND " + trimmed(kProveedor) + " <= 'AC' "
            << "";
        // A lower bound ending in '*' is written with LIKE in place of >=.
        QTest::newRow("pattern lower alone")
            << Criteria{text("P0*", "")} << trimmed(kProveedor) + " LIKE 'P0*' "
            << "";
        // On type 20 the pattern is quoted, but the field is neither trimmed nor wrapped.
        QTest::newRow("pattern on a big integer")
            << Criteria{crit("1*", "", kAprobado, 20)} << kAprobado + " LIKE '1*' "
            << "";

        // A quote in a value stays one quote for the report engine
        QTest::newRow("quote in a value") << Criteria{text("O'Higgins", "O'Higgins")}
                                          << textRange(kProveedor, "O''Higgins", "O''Higgins") << "";
        // Doubling also applies inside a pattern.
        QTest::newRow("quote in a pattern")
            << Criteria{text("O'H*", "")} << trimmed(kProveedor) + " LIKE 'O''H*' "
            << "";

        // Only the first failing criterion is reported; the bad date after it is not named.
        QTest::newRow("first failure wins")
            << Criteria{text("B", "A"), dates("", "x")} << "" << reversed + kProveedor;
    }

    void build() {
        QFETCH(Criteria, criteria);
        QFETCH(QString, formula);
        QFETCH(QString, message);

        QString builtFormula = kUntouched;
        QString builtMessage;
        oc::BuildSelectionFormula(criteria, builtFormula, builtMessage);
        QCOMPARE(builtMessage, message);
        // A failed build must leave the seeded marker in the formula.
        QCOMPARE(builtFormula, message.isEmpty() ? formula : kUntouched);
    }

    // Amounts typed the way either Spanish locale writes them, grouping included, read the same;
    // Qt's Spanish (Spain) alone does not read "1.234,56".
    void numbersInEachSpanishLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("formula");

        const QString total = QStringLiteral("tonumber(") + kTotal + QStringLiteral(")");
        // Each locale gets one grouped row and one plain row.
        for (const char* name : {"es_ES", "es_AR"}) {
            const QString locale = QString::fromLatin1(name);
            QTest::addRow("%s grouped", name)
                << locale << "1.234,56"
                << "1.234.567,5" << total + " >= 1234.56  AND " + total + " <= 1234567.5 ";
            QTest::addRow("%s plain", name) << locale << "0,5"
                                            << "1234,56" << total + " >= 0.5  AND " + total + " <= 1234.56 ";
        }
    }
    void numbersInEachSpanishLocale() {
        QFETCH(QString, locale);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, formula);
        // Holds the current default locale so the guard can restore it even when a QCOMPARE
        // returns early.
        const QLocale pinned;
        QLocale::setDefault(QLocale(locale));
        const auto restore = qScopeGuard([&] { QLocale::setDefault(pinned); });

        QString builtFormula;
        QString message;
        oc::BuildSelectionFormula({crit(from, to, kTotal, 5)}, builtFormula, message);
        QCOMPARE(message, QString());
        QCOMPARE(builtFormula, formula);
    }

    // A message already there stays when the build passes; the caller decides what blank means.
    void messageUntouchedOnSuccess() {
        QString formula;
        QString message = QStringLiteral(" ");
        oc::BuildSelectionFormula({text("A", "B")}, formula, message);
        QCOMPARE(message, QStringLiteral(" "));
        QCOMPARE(formula, textRange(kProveedor, "A", "B"));
    }
};

OC_TEST_MAIN(TestSelectionFormula)
#include "tst_selectionformula.moc"
