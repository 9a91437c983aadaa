// Formulas run against a small SQLite table: the compiled WHERE clause and the C++ evaluator must
// both select exactly the expected rows, with and without knowledge of the column types.

#include "Formula.h"
#include "TestSupport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace oc::formula;

namespace {

// Checks that a parsed formula picks the same rows of a six-row in-memory SQLite table in three
// ways: by evaluating it in C++ row by row, by running the WHERE clause compiled with column
// types, and by the clause compiled without them. resolveField and typeOf are what the compiler
// sees of the table, and m_formulas holds the named formula values that some rows refer to.
// initTestCase must run first, since every other slot reads the connection, rows and formulas it
// sets up. kColumns keeps each column in its stored spelling.
const QStringList kColumns = {QStringLiteral("IDCPTE"),        QStringLiteral("TC"),
                              QStringLiteral("Fecha"),         QStringLiteral("Proveedor"),
                              QStringLiteral("APROBADO"),      QStringLiteral("TOTAL"),
                              QStringLiteral("OBSERVACIONES"), QStringLiteral("REFERENCIA")};

// Any other table, or any column not in kColumns, gives nothing. The match ignores case, but the
// result uses kColumns' spelling, so "PROVEEDOR" becomes "C_MV_CPTE.Proveedor".
std::optional<QString> resolveField(const QString& table, const QString& column) {
    if (table.compare(QLatin1String("C_MV_CPTE"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    for (const QString& c : kColumns)
        if (c.compare(column, Qt::CaseInsensitive) == 0)
            return QStringLiteral("C_MV_CPTE.") + c;
    return std::nullopt;
}

// The table argument is ignored. Every column other than Fecha, IDCPTE, APROBADO and TOTAL counts
// as Text, even a name the table lacks.
FieldType typeOf(const QString&, const QString& column) {
    const QString c = column.toUpper();
    if (c == QLatin1String("FECHA"))
        return {FieldType::Date};
    if (c == QLatin1String("IDCPTE") || c == QLatin1String("APROBADO") || c == QLatin1String("TOTAL"))
        return {FieldType::Number};
    return {FieldType::Text};
}

using Ids = QList<int>;

} // namespace

class TestFormulaSelection : public QObject {
    Q_OBJECT

    QSqlDatabase m_db;
    FormulaValues m_formulas;

    // The clause text is spliced into the statement and its binds are added by position in list
    // order. A failed prepare or exec stops the whole run with qFatal instead of failing one data
    // row.
    Ids selectBySql(const Sql& where) {
        QSqlQuery q(m_db);
        if (!q.prepare(
                QStringLiteral("SELECT IDCPTE FROM C_MV_CPTE WHERE %1 ORDER BY IDCPTE").arg(where.text)))
            qFatal("prepare failed: %s: %s", qPrintable(where.text), qPrintable(q.lastError().text()));
        for (const QVariant& v : where.binds)
            q.addBindValue(v);
        if (!q.exec())
            qFatal("exec failed: %s: %s", qPrintable(where.text), qPrintable(q.lastError().text()));
        Ids ids;
        while (q.next())
            ids << q.value(0).toInt();
        return ids;
    }

    // Rows come in IDCPTE order, the same as selectBySql, so both lists compare directly with the
    // expected ones.
    Ids selectByEvaluation(const NodePtr& node) {
        QSqlQuery q(QStringLiteral("SELECT * FROM C_MV_CPTE ORDER BY IDCPTE"), m_db);
        Ids ids;
        while (q.next()) {
            const QSqlRecord rec = q.record();
            // The accessor ignores the table name and looks the column up by name in this row's
            // record. It captures rec by reference, so it is valid only within this iteration.
            const RowAccessor row = [&](const QString&, const QString& column) { return rec.value(column); };
            if (isSelected(evaluate(node, row, m_formulas)))
                ids << rec.value(QStringLiteral("IDCPTE")).toInt();
        }
        return ids;
    }

private Q_SLOTS:
    void initTestCase() {
        // A named connection leaves the default connection alone. The ":memory:" database exists
        // only while this connection stays open.
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("formula-selection"));
        m_db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(m_db.open());
        // Each row covers an edge case: row 3 has lower-case 'oc' and a padded ' P010 ', row 6 a
        // NULL supplier, rows 1 and 5 a doubled quote stored as O'Higgins, rows 4 and 6 a literal
        // % and _, and rows 3 and 4 NULL text.
        const QStringList statements = {
            QStringLiteral(
                "CREATE TABLE C_MV_CPTE (IDCPTE INTEGER PRIMARY KEY, TC TEXT, Fecha DATE, Proveedor TEXT, "
                "APROBADO INTEGER, TOTAL NUMERIC, OBSERVACIONES TEXT, REFERENCIA TEXT)"),
            QStringLiteral("CREATE INDEX IX_FECHA ON C_MV_CPTE (Fecha)"),
            QStringLiteral("INSERT INTO C_MV_CPTE VALUES (1, 'OC', '2026-01-31', 'P001', 1, 100.50, "
                           "'Av. O''Higgins', '10')"),
            QStringLiteral(
                "INSERT INTO C_MV_CPTE VALUES (2, 'OC', '2026-02-01', 'P002', 0, 2500, 'axb', '9')"),
            QStringLiteral(
                "INSERT INTO C_MV_CPTE VALUES (3, 'oc', '2026-02-15', ' P010 ', 1, 99.99, NULL, 'abc')"),
            QStringLiteral(
                "INSERT INTO C_MV_CPTE VALUES (4, 'FC', '2026-02-28', 'P100', 1, 1234.56, '50%', NULL)"),
            QStringLiteral(
                "INSERT INTO C_MV_CPTE VALUES (5, 'OC', '2026-03-01', 'Q001', 0, 0, 'O''Higgins', '  7')"),
            QStringLiteral("INSERT INTO C_MV_CPTE VALUES (6, 'OC', '2026-02-10', NULL, 1, 10, 'a_b', '100')"),
        };
        QSqlQuery q(m_db);
        for (const QString& s : statements)
            QVERIFY2(q.exec(s), qPrintable(q.lastError().text()));
        // The values are held as text; AGRUPARPORPROVEEDOR = '-1' makes the formulas that test it
        // for '-1' true, and RESALTARGARANTIAS = '0' makes them false.
        m_formulas.insert(QStringLiteral("AGRUPARPORPROVEEDOR"), QStringLiteral("-1"));
        m_formulas.insert(QStringLiteral("RESALTARGARANTIAS"), QStringLiteral("0"));
    }

    void selects_data() {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<Ids>("expected");

        const QString tc = QStringLiteral("TrimLeft(TrimRight({C_MV_CPTE.TC}))");
        const QString prov = QStringLiteral("TrimLeft(TrimRight({C_MV_CPTE.Proveedor}))");
        // What the selection builder writes: two blanks before every AND, one blank at the end.
        QTest::newRow("empty text literal (the DMR clause)")
            << " TRIM({C_MV_CPTE.REFERENCIA}) <> ''" << Ids{1, 2, 3, 5, 6};
        QTest::newRow("order type piece") << tc + " >= 'OC'  AND " + tc + " <= 'OC' " << Ids{1, 2, 3, 5, 6};
        // The trimmed suppliers P001, P002 and ' P010 ' fall in range, while P100 sorts after P010
        // and row 6 is NULL. Row 3's 'oc' still passes, so the text bounds ignore case.
        QTest::newRow("supplier range and order type")
            << prov + " >= 'P001'  AND " + prov + " <= 'P010'  AND " + tc + " >= 'OC'  AND " + tc +
                   " <= 'OC' "
            << Ids{1, 2, 3};
        // Rows 2, 4, 3 and 6 carry 02-01, 02-28, 02-15 and 02-10: both ends are inclusive.
        QTest::newRow("date bounds inclusive")
            << "{C_MV_CPTE.Fecha} >= Date(2026,02,01)  AND {C_MV_CPTE.Fecha} <= Date(2026,02,28) "
            << Ids{2, 3, 4, 6};
        QTest::newRow("numeric piece")
            << "{C_MV_CPTE.APROBADO} >= 1  AND {C_MV_CPTE.APROBADO} <= 1 " << Ids{1, 3, 4, 6};
        // After trimming, ' P010 ' matches too; the next row has no trim, so row 3 fails '*01'.
        QTest::newRow("LIKE star at end") << prov + " LIKE 'P0*' " << Ids{1, 2, 3};
        QTest::newRow("LIKE star at start") << "{C_MV_CPTE.Proveedor} LIKE '*01'" << Ids{1, 5};
        QTest::newRow("LIKE star in middle, case ignored")
            << "{C_MV_CPTE.OBSERVACIONES} LIKE 'av*higgins'" << Ids{1};
        QTest::newRow("LIKE question mark") << "{C_MV_CPTE.Proveedor} LIKE 'P00?'" << Ids{1, 2};
        QTest::newRow("LIKE lower bound with upper bound")
            << prov + " LIKE 'P0*'  AND " + prov + " <= 'P002' " << Ids{1, 2};
        QTest::newRow("LIKE percent is literal") << "{C_MV_CPTE.OBSERVACIONES} LIKE '*%'" << Ids{4};
        QTest::newRow("LIKE underscore is literal") << "{C_MV_CPTE.OBSERVACIONES} LIKE 'a_b'" << Ids{6};
        // TOTAL is read as text: 100.50, 1234.56 and 10 start with 1, while 99.99, 2500 and 0 do
        // not.
        QTest::newRow("LIKE on a number") << "{C_MV_CPTE.TOTAL} LIKE '1*'" << Ids{1, 4, 6};
        // AND binds first: 'FC' gives row 4, and APROBADO = 1 with Q001 gives nothing because row
        // 5 has 0. Grouping the OR first would select no rows.
        QTest::newRow("AND before OR")
            << "{C_MV_CPTE.TC} = 'FC' OR {C_MV_CPTE.APROBADO} = 1 AND {C_MV_CPTE.Proveedor} = 'Q001'"
            << Ids{4};
        QTest::newRow("parentheses")
            << "({C_MV_CPTE.TC} = 'FC' OR {C_MV_CPTE.APROBADO} = 1) AND {C_MV_CPTE.Proveedor} LIKE 'P*'"
            << Ids{1, 4};
        QTest::newRow("NOT before AND")
            << "NOT {C_MV_CPTE.TC} = 'FC' AND {C_MV_CPTE.APROBADO} = 0" << Ids{2, 5};
        QTest::newRow("NOT over a group")
            << "NOT ({C_MV_CPTE.TC} = 'OC' AND {C_MV_CPTE.APROBADO} = 1)" << Ids{2, 4, 5};
        QTest::newRow("NOT over LIKE") << "NOT {C_MV_CPTE.Proveedor} LIKE 'P*'" << Ids{3, 5};
        // Row 6's NULL supplier makes the comparison unknown, and NOT keeps it unknown, so row 6
        // stays out along with row 1.
        QTest::newRow("NOT of a null is not selected")
            << "NOT {C_MV_CPTE.Proveedor} = 'P001'" << Ids{2, 3, 4, 5};
        QTest::newRow("quote in a value") << "{C_MV_CPTE.OBSERVACIONES} = 'O''Higgins'" << Ids{5};
        QTest::newRow("letter case ignored everywhere")
            << "trimleft(TRIMRIGHT({c_mv_cpte.tc})) = 'oc' and {C_MV_CPTE.PROVEEDOR} = 'p001'" << Ids{1};
        QTest::newRow("text range ignores case")
            << "{C_MV_CPTE.Proveedor} >= 'p002' AND {C_MV_CPTE.Proveedor} <= 'p100'" << Ids{2, 4};
        // A numeric compare selects 100.5, 2500 and 1234.56; row 3's 99.99 is equal, so it is not
        // above.
        QTest::newRow("numbers compare as numbers") << "{C_MV_CPTE.TOTAL} > 99.99" << Ids{1, 2, 4};
        // The references '10', '9' and '100' reach 9; '  7' is below, and the 'abc' and NULL rows
        // are not selected.
        QTest::newRow("tonumber on a text column") << "tonumber({C_MV_CPTE.REFERENCIA}) >= 9" << Ids{1, 2, 6};
        QTest::newRow("date constant on the left")
            << "Date(2026,02,28) >= {C_MV_CPTE.Fecha}" << Ids{1, 2, 3, 4, 6};
        QTest::newRow("date field against ISO text") << "{C_MV_CPTE.Fecha} = '2026-02-15'" << Ids{3};
        // Formula comparisons are decided from m_formulas alone, so they reach neither the
        // database nor a row.
        QTest::newRow("true formula vanishes from AND")
            << "AgruparPorProveedor = '-1'  AND {C_MV_CPTE.TC} = 'FC'" << Ids{4};
        QTest::newRow("false formula empties AND")
            << "ResaltarGarantias = '-1' AND {C_MV_CPTE.TC} = 'FC'" << Ids{};
        QTest::newRow("true formula fills OR")
            << "AgruparPorProveedor = '-1' OR {C_MV_CPTE.TC} = 'FC'" << Ids{1, 2, 3, 4, 5, 6};
        QTest::newRow("formula in braces")
            << "{@AgruparPorProveedor} = '-1' AND {C_MV_CPTE.APROBADO} = 0" << Ids{2, 5};
        QTest::newRow("blanks, tabs and new lines") << "  {C_MV_CPTE.TC}\n=\t'FC'  " << Ids{4};
    }

    void selects() {
        QFETCH(QString, formula);
        QFETCH(Ids, expected);
        // A formula that does not parse fails here before any query runs.
        const NodePtr node = parse(formula);
        QVERIFY(node);

        QCOMPARE(selectByEvaluation(node), expected);

        const Sql typed = compileCondition(node, resolveField, typeOf, m_formulas, Dialect::SQLite);
        // Each '?' placeholder in the typed text must have exactly one bind value.
        QCOMPARE(typed.binds.size(), typed.text.count(u'?'));
        QCOMPARE(selectBySql(typed), expected);

        // A default FieldTypeResolver gives the compiler no column types, yet the clause must
        // still select the same rows.
        const Sql untyped =
            compileCondition(node, resolveField, FieldTypeResolver(), m_formulas, Dialect::SQLite);
        QCOMPARE(selectBySql(untyped), expected);
    }

    // A bare date column compared with a date keeps its index usable.
    void dateRangeUsesIndex() {
        const Sql sql = compileCondition(parse("{C_MV_CPTE.Fecha} >= Date(2026,02,01)  AND "
                                               "{C_MV_CPTE.Fecha} <= Date(2026,02,28) "),
                                         resolveField, typeOf, m_formulas, Dialect::SQLite);
        QSqlQuery q(m_db);
        // EXPLAIN QUERY PLAN returns SQLite's plan steps; the fourth column, read below, is each
        // step's detail text.
        QVERIFY(q.prepare("EXPLAIN QUERY PLAN SELECT IDCPTE FROM C_MV_CPTE WHERE " + sql.text));
        for (const QVariant& v : sql.binds)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QString plan;
        while (q.next())
            plan += q.value(3).toString() + u'\n';
        // The plan must name the Fecha index, which SQLite can use only on a bare column
        // comparison.
        QVERIFY2(plan.contains(QLatin1String("IX_FECHA")), qPrintable(plan));
    }

    // Computed values: the database and the evaluator give the same value for every row.
    void expressions_data() {
        QTest::addColumn<QString>("formula");
        QTest::newRow("trimmed upper case") << "UpperCase(Trim({C_MV_CPTE.Proveedor}))";
        QTest::newRow("trim left and right") << "TrimRight(TrimLeft({C_MV_CPTE.REFERENCIA}))";
        QTest::newRow("lower case") << "LowerCase({C_MV_CPTE.OBSERVACIONES})";
        QTest::newRow("text read as number") << "tonumber({C_MV_CPTE.REFERENCIA})";
    }

    void expressions() {
        QFETCH(QString, formula);
        const NodePtr node = parse(formula);
        // Each expression reads a column, so the compiler must not fold it to a constant.
        const Sql sql = compileExpression(node, resolveField, typeOf, m_formulas, Dialect::SQLite);
        QVERIFY(!sql.isConstant);
        QSqlQuery q(m_db);
        // The computed value is column 0, and the row's own columns follow by name for the
        // evaluator's accessor.
        QVERIFY(q.prepare(QStringLiteral("SELECT %1, * FROM C_MV_CPTE ORDER BY IDCPTE").arg(sql.text)));
        for (const QVariant& v : sql.binds)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        int rows = 0;
        while (q.next()) {
            ++rows;
            const QSqlRecord rec = q.record();
            const QVariant fromDb = rec.value(0);
            const QVariant fromEval = evaluate(
                node, [&](const QString&, const QString& c) { return rec.value(c); }, m_formulas);
            // Null must agree first. If either side is a Double, both compare as numbers, so 10
            // and 10.0 agree; otherwise they compare as text.
            QCOMPARE(fromEval.isNull(), fromDb.isNull());
            if (fromDb.metaType().id() == QMetaType::Double || fromEval.metaType().id() == QMetaType::Double)
                QCOMPARE(fromEval.toDouble(), fromDb.toDouble());
            else
                QCOMPARE(fromEval.toString(), fromDb.toString());
        }
        // The loop must have seen all six inserted rows.
        QCOMPARE(rows, 6);
    }
};

OC_TEST_MAIN(TestFormulaSelection)
#include "tst_formulaselection.moc"
