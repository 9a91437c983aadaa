// The SQL a prepared report runs, built from its query, the switched-on groups, the compiled WHERE
// and the highlight flag: where each piece lands, the report order, the counting statement of the
// pagination pass, and the binds in the order of their placeholders. No database.

#include "ReportSql.h"
#include "ServiceError.h"
#include "TestSupport.h"

#include <QtTest>

using namespace oc::report;

namespace {

// Two groups (suppliers by name, descending, then orders) and a sort whose first key repeats the
// outer group's key in another letter case.
ReportDefinition fixture(const QString& query) {
    ReportDefinition def;
    def.filePath = QStringLiteral("prueba.rpt");
    def.query.sqlite = query;
    def.query.postgresql =
        QString(query).replace(QStringLiteral("T.A || T.B"), QStringLiteral("CONCAT(T.A, T.B)"));
    Group suppliers;
    suppliers.key = QStringLiteral("PROVEEDOR");
    suppliers.orderBy = {SortKey{QStringLiteral("RAZON"), true}};
    Group orders;
    orders.key = QStringLiteral("NUMERO");
    def.groups = {suppliers, orders};
    def.sort = {SortKey{QStringLiteral("proveedor"), false}, SortKey{QStringLiteral("FECHA"), true}};
    return def;
}

// Compiled conditions from text: "true" and "false" stand for conditions folded to that constant;
// any other text is SQL that takes as many of `binds`, in order, as it has placeholders.
QList<oc::formula::Sql> conditions(const QStringList& texts, QVariantList binds) {
    QList<oc::formula::Sql> out;
    for (const QString& text : texts) {
        oc::formula::Sql sql;
        if (text == QLatin1String("true") || text == QLatin1String("false")) {
            sql.isConstant = true;
            sql.constantValue = text == QLatin1String("true");
        } else {
            sql.text = text;
            for (qsizetype i = 0; i < text.count(u'?'); ++i)
                sql.binds << binds.takeFirst();
        }
        out << sql;
    }
    return out;
}

const QString groupedQuery =
    QStringLiteral("SELECT T.A, SUM(T.B) AS S FROM T JOIN U ON U.A = T.A GROUP BY T.A");

} // namespace

class TestReportSql : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the inputs of buildReportSql (the query, the dialect, the indices of the
    // switched-on groups into the fixture's groups, the WHERE and highlight fragments with their
    // binds) and the statements and binds it must produce.
    void statements_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("postgres");
        // Indices into def.groups: 0 is the suppliers group and 1 the orders group; their order in
        // this list is the order the test expects in the output.
        QTest::addColumn<QList<int>>("active");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QVariantList>("whereBinds");
        QTest::addColumn<QString>("highlight");
        QTest::addColumn<QVariantList>("highlightBinds");
        QTest::addColumn<QString>("inner");    // what the statements read FROM (...) R
        QTest::addColumn<QString>("rowOrder"); // the row statement's ORDER BY, empty: none
        QTest::addColumn<QString>("countSql"); // {from} stands for " FROM (inner) R"
        // One list expected for the row, count and exists statements alike, since they all read
        // the same inner query.
        QTest::addColumn<QVariantList>("binds");

        const QString plain = QStringLiteral("SELECT T.A, T.B FROM T");
        // No group switched on, so the row order is just the sort: the false flag of proveedor
        // gives no DESC and the true flag of FECHA gives DESC. The count needs no GROUP BY.
        QTest::newRow("no group: the sort alone, rows counted")
            << plain << false << QList<int>{} << QString() << QVariantList{} << QString() << QVariantList{}
            << plain << "R.proveedor, R.FECHA DESC"
            << "SELECT COUNT(*){from}" << QVariantList{};
        // Trace for group 0: its orderBy gives R.RAZON DESC, then its key R.PROVEEDOR, then the
        // sort. The sort's own "proveedor" is dropped because it matches the key once letter case
        // is ignored. The count selects the key, then the order column, and groups and orders by
        // order column then key.
        QTest::newRow("outer group: its order, its key, then the sort without the repeated key")
            << plain << false << QList<int>{0} << QString() << QVariantList{} << QString() << QVariantList{}
            << plain << "R.RAZON DESC, R.PROVEEDOR, R.FECHA DESC"
            << "SELECT R.PROVEEDOR, R.RAZON, COUNT(*){from} GROUP BY R.RAZON, R.PROVEEDOR "
               "ORDER BY R.RAZON DESC, R.PROVEEDOR"
            << QVariantList{};
        // With both groups, the count's select list puts every key (PROVEEDOR, then NUMERO) before
        // the order column RAZON. Its ORDER BY is the row order up to the innermost key, without
        // the sort's FECHA.
        QTest::newRow("both groups: keys first in the count, outermost first")
            << plain << false << QList<int>{0, 1} << QString() << QVariantList{} << QString()
            << QVariantList{} << plain << "R.RAZON DESC, R.PROVEEDOR, R.NUMERO, R.FECHA DESC"
            << "SELECT R.PROVEEDOR, R.NUMERO, R.RAZON, COUNT(*){from} GROUP BY R.RAZON, R.PROVEEDOR, "
               "R.NUMERO "
               "ORDER BY R.RAZON DESC, R.PROVEEDOR, R.NUMERO"
            << QVariantList{};
        // With only the orders group on, NUMERO leads. The sort's "proveedor" stays because no
        // active group has that key.
        QTest::newRow("inner group only")
            << plain << false << QList<int>{1} << QString() << QVariantList{} << QString() << QVariantList{}
            << plain << "R.NUMERO, R.proveedor, R.FECHA DESC"
            << "SELECT R.NUMERO, COUNT(*){from} GROUP BY R.NUMERO ORDER BY R.NUMERO" << QVariantList{};
        // The query has its own GROUP BY, so the WHERE has to be spliced in ahead of it; appending
        // it at the end would give invalid SQL. Its binds 1 and 9 reach every statement unchanged.
        QTest::newRow("WHERE goes before the query's GROUP BY")
            << groupedQuery << false << QList<int>{} << "(T.A >= ?) AND (T.A <= ?)" << QVariantList{1, 9}
            << QString() << QVariantList{}
            << "SELECT T.A, SUM(T.B) AS S FROM T JOIN U ON U.A = T.A WHERE (T.A >= ?) AND (T.A <= ?) GROUP "
               "BY T.A"
            << "R.proveedor, R.FECHA DESC"
            << "SELECT COUNT(*){from}" << QVariantList{1, 9};
        // The flag is added to the select list as OC_RESALTADO, which puts its placeholder before
        // the WHERE's in the text. So the bind list is 5 (the highlight's) followed by "P001" (the
        // WHERE's).
        QTest::newRow("highlight flag is a column; its binds come before the WHERE's")
            << plain << false << QList<int>{} << "(T.A = ?)" << QVariantList{QStringLiteral("P001")}
            << "CASE WHEN T.B > ? THEN 1 ELSE 0 END" << QVariantList{5}
            << "SELECT T.A, T.B, CASE WHEN T.B > ? THEN 1 ELSE 0 END AS OC_RESALTADO FROM T WHERE (T.A = ?)"
            << "R.proveedor, R.FECHA DESC"
            << "SELECT COUNT(*){from}" << QVariantList{5, QStringLiteral("P001")};
        // The query holds %1%2 literally; the builder must not treat them as QString::arg markers.
        // The highlight "1" shows a constant flag becoming "1 AS OC_RESALTADO" with no binds.
        QTest::newRow("percent signs of the query are kept as written")
            << "SELECT T.A, T.B || '%1%2' AS C FROM T" << false << QList<int>{0} << "(T.A = ?)"
            << QVariantList{1} << "1" << QVariantList{}
            << "SELECT T.A, T.B || '%1%2' AS C, 1 AS OC_RESALTADO FROM T WHERE (T.A = ?)"
            << "R.RAZON DESC, R.PROVEEDOR, R.FECHA DESC"
            << "SELECT R.PROVEEDOR, R.RAZON, COUNT(*){from} GROUP BY R.RAZON, R.PROVEEDOR "
               "ORDER BY R.RAZON DESC, R.PROVEEDOR"
            << QVariantList{1};
        // The PostgreSQL dialect picks query.postgresql, which the fixture built with CONCAT. The
        // SQLite text with || must not leak through.
        QTest::newRow("a server reads its own text of the query")
            << "SELECT T.A || T.B AS AB FROM T" << true << QList<int>{} << QString() << QVariantList{}
            << QString() << QVariantList{} << "SELECT CONCAT(T.A, T.B) AS AB FROM T"
            << "R.proveedor, R.FECHA DESC"
            << "SELECT COUNT(*){from}" << QVariantList{};
    }
    void statements() {
        QFETCH(QString, query);
        QFETCH(bool, postgres);
        QFETCH(QList<int>, active);
        QFETCH(QString, where);
        QFETCH(QVariantList, whereBinds);
        QFETCH(QString, highlight);
        QFETCH(QVariantList, highlightBinds);
        QFETCH(QString, inner);
        QFETCH(QString, rowOrder);
        QFETCH(QString, countSql);
        QFETCH(QVariantList, binds);

        // The WHERE and highlight arrive here already compiled as text plus binds, as SqlFragment.
        // The test does not build them from conditions.
        const ReportSql sql = buildReportSql(
            fixture(query), postgres ? oc::formula::Dialect::PostgreSQL : oc::formula::Dialect::SQLite,
            active, SqlFragment{where, whereBinds}, SqlFragment{highlight, highlightBinds});

        // Every statement reads the report query as a derived table aliased R, which is why all
        // orderings and count columns are written R.<column>.
        const QString from = QStringLiteral(" FROM (%1) R").arg(inner);
        // The row statement only adds an ORDER BY clause when one is expected, never an empty one.
        QCOMPARE(sql.rowSql, QStringLiteral("SELECT *") + from +
                                 (rowOrder.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + rowOrder));
        QCOMPARE(sql.countSql, QString(countSql).replace(QStringLiteral("{from}"), from));
        QCOMPARE(sql.existsSql, QStringLiteral("SELECT 1") + from + QStringLiteral(" LIMIT 1"));
        // LIMIT 0 makes the probe statement return no rows at all.
        QCOMPARE(sql.probeSql, QStringLiteral("SELECT *") + from + QStringLiteral(" LIMIT 0"));
        // All three statements share one bind list, because their only placeholders come from the
        // inner query.
        QCOMPARE(sql.rowBinds, binds);
        QCOMPARE(sql.countBinds, binds);
        QCOMPARE(sql.existsBinds, binds);
    }

    // Report formulas named in a query become typed parameters in their place among the text's own
    // '?', never text; quotes and comments are left alone.
    void formulaNamesBound_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantList>("binds");
        // On SQLite the date formula is bound as ISO text. The name matches the key FECHAINFORME
        // although written in mixed case.
        QTest::newRow("date, SQLite") << "SELECT A FROM T WHERE X < {FechaInforme}" << false
                                      << "SELECT A FROM T WHERE X < ?" << QVariantList{"2026-03-15"};
        // On PostgreSQL the same formula is bound as a QDate and the placeholder is wrapped in
        // CAST(? AS DATE), so the server types it.
        QTest::newRow("date, PostgreSQL")
            << "SELECT A FROM T WHERE X < {fechainforme}" << true
            << "SELECT A FROM T WHERE X < CAST(? AS DATE)" << QVariantList{QDate(2026, 3, 15)};
        // The binds follow placeholder order in the final text: "Sur" for {Nombre}, then the
        // text's own 1 and 2, then the date.
        QTest::newRow("among the text's own placeholders")
            << "SELECT {Nombre}, ? FROM T WHERE A = ? AND B < {FechaInforme}" << false
            << "SELECT ?, ? FROM T WHERE A = ? AND B < ?" << QVariantList{"Sur", 1, 2, "2026-03-15"};
        // Braces inside single or double quotes and inside both comment styles are left untouched.
        // The unknown name {x} inside quotes is therefore not refused.
        QTest::newRow("inside quotes and comments")
            << "SELECT '{Nombre}', \"{x}\" FROM T -- {Nombre}\n/* {Nombre} */ WHERE A = ?" << false
            << "SELECT '{Nombre}', \"{x}\" FROM T -- {Nombre}\n/* {Nombre} */ WHERE A = ?" << QVariantList{1};
    }
    void formulaNamesBound() {
        QFETCH(QString, sql);
        QFETCH(bool, postgres);
        QFETCH(QString, text);
        QFETCH(QVariantList, binds);
        // Formula names are keyed in upper case; the rows write them in other cases.
        const oc::formula::FormulaValues formulas{{QStringLiteral("FECHAINFORME"), QDate(2026, 3, 15)},
                                                  {QStringLiteral("NOMBRE"), QStringLiteral("Sur")}};
        // {1, 2} are the binds for the text's own '?'. The expected lists keep only as many of
        // them as the text has placeholders: none in the date rows, and only 1 in the quotes row.
        const SqlFragment bound = bindFormulaNames(
            sql, {1, 2}, formulas, postgres ? oc::formula::Dialect::PostgreSQL : oc::formula::Dialect::SQLite,
            QStringLiteral("x.rpt"));
        QCOMPARE(bound.text, text);
        QCOMPARE(bound.binds, binds);
    }

    // A braced name with no formula behind it throws ServiceError instead of passing through as
    // text. The formula map is empty here.
    void unknownFormulaNameRefused() {
        try {
            bindFormulaNames(QStringLiteral("SELECT {Mañana} FROM T"), {}, {}, oc::formula::Dialect::SQLite,
                             QStringLiteral("x.rpt"));
            // Reached only if no exception was thrown.
            QFAIL("accepted");
        } catch (const oc::ServiceError& e) {
            QVERIFY2(e.description().contains(QStringLiteral("nombra {Mañana}, que no es una fórmula")),
                     qPrintable(e.description()));
        }
    }

    void noSortNoOrderBy() {
        ReportDefinition def = fixture(QStringLiteral("SELECT T.A FROM T"));
        def.sort.clear();
        // Empty active list and default fragments: no group, no WHERE, no flag column.
        const ReportSql sql = buildReportSql(def, oc::formula::Dialect::SQLite, {}, {}, {});
        // With the sort cleared and no group, the row statement has no ORDER BY clause at all.
        QCOMPARE(sql.rowSql, QStringLiteral("SELECT * FROM (SELECT T.A FROM T) R"));
    }

    void where_data() {
        QTest::addColumn<QStringList>("conditions");
        QTest::addColumn<QVariantList>("binds");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QVariantList>("whereBinds");

        QTest::newRow("no condition: no WHERE")
            << QStringList{} << QVariantList{} << QString() << QVariantList{};
        // Each condition is wrapped in parentheses and joined with AND, so the OR inside the first
        // cannot bind across. The binds are concatenated in condition order.
        QTest::newRow("selection and filter, each in parentheses")
            << QStringList{"T.A >= ? OR T.A = ?", "T.B LIKE ?"} << QVariantList{1, 2, "x%"}
            << "(T.A >= ? OR T.A = ?) AND (T.B LIKE ?)" << QVariantList{1, 2, "x%"};
        // A condition folded to true contributes neither text nor binds.
        QTest::newRow("a condition folded to true adds nothing")
            << QStringList{"true", "T.B = ?"} << QVariantList{3} << "(T.B = ?)" << QVariantList{3};
        QTest::newRow("only true conditions: no WHERE")
            << QStringList{"true", "true"} << QVariantList{} << QString() << QVariantList{};
        // A false constant turns the whole WHERE into "1 = 0" and drops the binds of every other
        // condition too.
        QTest::newRow("a condition folded to false selects nothing, whatever else")
            << QStringList{"T.A = ?", "false"} << QVariantList{1} << "1 = 0" << QVariantList{};
        // The result does not depend on where the false constant stands in the list.
        QTest::newRow("false first") << QStringList{"false", "T.A = ?"} << QVariantList{1} << "1 = 0"
                                     << QVariantList{};
    }
    void where() {
        QFETCH(QStringList, conditions);
        QFETCH(QVariantList, binds);
        QFETCH(QString, where);
        QFETCH(QVariantList, whereBinds);
        // The QFETCH variable named conditions hides the namespace helper, hence the ::
        // qualification.
        const SqlFragment combined = combineWhere(::conditions(conditions, binds));
        QCOMPARE(combined.text, where);
        QCOMPARE(combined.binds, whereBinds);
    }

    void highlight_data() {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QVariantList>("binds");
        QTest::addColumn<QString>("column");

        // A condition that is always true becomes the constant column "1", with no CASE.
        QTest::newRow("always") << "true" << QVariantList{} << "1";
        // An empty text means no OC_RESALTADO column is added at all.
        QTest::newRow("never: no flag column") << "false" << QVariantList{} << QString();
        // A per-row condition is wrapped as CASE WHEN ... THEN 1 ELSE 0 END, keeping its binds in
        // order.
        QTest::newRow("per row") << "T.B > ? AND T.C = ?" << QVariantList{5, "S"}
                                 << "CASE WHEN T.B > ? AND T.C = ? THEN 1 ELSE 0 END";
    }
    void highlight() {
        QFETCH(QString, condition);
        QFETCH(QVariantList, binds);
        QFETCH(QString, column);
        // The helper returns one compiled condition per text, so constFirst is the only entry.
        const SqlFragment flag = highlightFlag(conditions({condition}, binds).constFirst());
        QCOMPARE(flag.text, column);
        QCOMPARE(flag.binds, binds);
    }
};

OC_TEST_MAIN(TestReportSql)
#include "tst_reportsql.moc"
