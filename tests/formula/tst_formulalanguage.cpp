// The formula language without a database: parse errors, formula assignments, the PostgreSQL SQL
// (checked as text, placeholders and binds), folding, and the selection described for page headers.

#include "Formula.h"
#include "TestSupport.h"

#include <QtTest>

using namespace oc::formula;

namespace {

// Only columns of C_MV_CPTE resolve, except NOPE, which compileErrors uses as a field missing from
// the report. The SQL name keeps the column's spelling, so {C_MV_CPTE.Fecha} becomes
// C_MV_CPTE.Fecha in the expected text.
std::optional<QString> resolveField(const QString& table, const QString& column) {
    if (table.compare(QLatin1String("C_MV_CPTE"), Qt::CaseInsensitive) != 0 ||
        column.compare(QLatin1String("NOPE"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return QStringLiteral("C_MV_CPTE.") + column;
}

// The table is ignored and the column is upper-cased, so Fecha and FECHA both give a date.
// APROBADO and TOTAL are numbers, REFERENCIA is of unknown type, and any other column is text.
FieldType typeOf(const QString&, const QString& column) {
    const QString c = column.toUpper();
    if (c == QLatin1String("FECHA"))
        return {FieldType::Date};
    if (c == QLatin1String("APROBADO") || c == QLatin1String("TOTAL"))
        return {FieldType::Number};
    if (c == QLatin1String("REFERENCIA"))
        return {FieldType::Unknown};
    return {FieldType::Text};
}

// The names are stored in upper case while formulas write AgruparPorProveedor, ResaltarGarantias
// or agruparporproveedor, so the compiler must match formula names without regard to case. "-1"
// reads as on and "0" as off in folding.
FormulaValues optionFormulas() {
    return {{QStringLiteral("AGRUPARPORPROVEEDOR"), QStringLiteral("-1")},
            {QStringLiteral("RESALTARGARANTIAS"), QStringLiteral("0")}};
}

} // namespace

// Pure tests of the formula functions: no database, no fixture. Each case builds its own input
// from the data rows and the helpers above.
class TestFormulaLanguage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // position is the 0-based index of the token the error points at, token its text, and detail
    // the reason. In "{C_MV_CPTE.TC} = 'OC" the field takes indices 0 to 13, '=' is at 15 and the
    // opening quote at 17. An unclosed group points at its opening parenthesis: 0 for a bare
    // group, 4 for "Trim(".
    void parseErrors_data() {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("detail");

        QTest::newRow("unclosed quote") << "{C_MV_CPTE.TC} = 'OC" << 17 << "'OC"
                                        << "falta cerrar la comilla";
        QTest::newRow("unclosed parenthesis") << "({C_MV_CPTE.TC} = 'OC'" << 0 << "("
                                              << "falta cerrar el paréntesis";
        QTest::newRow("unclosed function call") << "Trim({C_MV_CPTE.TC} = 'OC'" << 4 << "("
                                                << "falta cerrar el paréntesis";
        QTest::newRow("stray closing parenthesis") << "{C_MV_CPTE.TC} = 'OC')" << 21 << ")"
                                                   << "paréntesis de cierre sin abrir";
        // An unknown function is reported at its name, not at its parenthesis.
        QTest::newRow("unknown function") << "Foo({C_MV_CPTE.TC}) = 'OC'" << 0 << "Foo"
                                          << "función desconocida 'Foo'";
        QTest::newRow("trailing token") << "{C_MV_CPTE.TC} = 'OC' 'FC'" << 22 << "'FC'"
                                        << "sobra texto después de la condición";
        QTest::newRow("empty operand before AND")
            << "{C_MV_CPTE.TC} =  AND {C_MV_CPTE.TC} = 'OC'" << 18 << "AND"
            << "se esperaba un valor";
        // The formula ends right after AND, so the position equals the length, 25, and the token
        // is empty.
        QTest::newRow("empty operand at the end") << "{C_MV_CPTE.TC} = 'OC' AND" << 25 << ""
                                                  << "se esperaba un valor";
        QTest::newRow("unclosed brace") << "{C_MV_CPTE.TC = 'OC'" << 0 << "{C_MV_CPTE.TC = 'OC'"
                                        << "falta cerrar la llave";
        QTest::newRow("field without column") << "{C_MV_CPTE} = 1" << 0 << "{C_MV_CPTE}"
                                              << "campo mal escrito, se esperaba {TABLA.COLUMNA}";
        QTest::newRow("field name with SQL in it") << "{C_MV_CPTE.TC;DROP} = 1" << 0 << "{C_MV_CPTE.TC;DROP}"
                                                   << "campo mal escrito, se esperaba {TABLA.COLUMNA}";
        // Date is at 20: the field takes 17 characters, then a blank, '=', and a blank. A
        // five-digit year is refused as an invalid date, the same as 30 February.
        QTest::newRow("impossible date") << "{C_MV_CPTE.Fecha} = Date(2026,02,30)" << 20 << "Date"
                                         << "la fecha no es válida";
        QTest::newRow("five-digit year") << "{C_MV_CPTE.Fecha} = Date(20270,02,28)" << 20 << "Date"
                                         << "la fecha no es válida";
        QTest::newRow("LIKE without a quoted pattern")
            << "{C_MV_CPTE.TC} LIKE {C_MV_CPTE.Proveedor}" << 20 << "{C_MV_CPTE.Proveedor}"
            << "se esperaba un patrón entre comillas después de LIKE";
        // The comma after the first argument at index 19 is where the extra argument starts, so
        // the error points there.
        QTest::newRow("two arguments") << "Trim({C_MV_CPTE.TC}, 'x') = 'a'" << 19 << ","
                                       << "la función Trim lleva un solo argumento";
        QTest::newRow("no argument") << "Trim() = 'a'" << 5 << ")"
                                     << "se esperaba un valor";
        QTest::newRow("value where a condition goes") << "{C_MV_CPTE.TC} = 'OC' AND 'x'" << 26 << "'x'"
                                                      << "se esperaba una condición";
        QTest::newRow("condition where a value goes")
            << "({C_MV_CPTE.TC} = 'OC') = 'x'" << 1 << "{C_MV_CPTE.TC}"
            << "se esperaba un valor, no una condición";
        QTest::newRow("character outside the language") << "{C_MV_CPTE.TC} # 'x'" << 15 << "#"
                                                        << "carácter no válido";
        // Deeper than any report needs: refused before the tree overflows the stack of whatever walks it.
        QTest::newRow("parentheses nested too deep")
            << QString(5000, u'(') + "{C_MV_CPTE.TC} = 'OC'" + QString(5000, u')') << 20 << "("
            << "la fórmula tiene demasiados niveles anidados";
        // The nested row fails at the '(' at index 20, the 21st of them. Each "condition AND "
        // step of the chain is 26 characters and AND sits 22 characters into it, so 498 × 26 + 22
        // = 12970. That is the AND after the 499th condition.
        QStringList chain(5000, QStringLiteral("{C_MV_CPTE.TC} = 'OC'"));
        QTest::newRow("AND chain too long") << chain.join(QStringLiteral(" AND ")) << 12970 << "AND"
                                            << "la fórmula tiene demasiados niveles anidados";
    }

    // Each case must throw a FormulaError; a parse that succeeds fails the test.
    void parseErrors() {
        QFETCH(QString, formula);
        QFETCH(int, position);
        QFETCH(QString, token);
        QFETCH(QString, detail);
        try {
            parse(formula);
            QFAIL("no error");
        } catch (const FormulaError& e) {
            QCOMPARE(e.position, position);
            QCOMPARE(e.token, token);
            QCOMPARE(e.detail, detail);
            // The message counts positions from 1 and names the token in quotes, or "fin de la
            // fórmula" when the error is at the end. For example, position 17 with token 'OC reads
            // "posición 18 ('OC)".
            const QString where = token.isEmpty() ? QStringLiteral("fin de la fórmula") : "'" + token + "'";
            QCOMPARE(e.message, QStringLiteral("Error en la fórmula en la posición %1 (%2): %3")
                                    .arg(position + 1)
                                    .arg(where, detail));
            // what() must give the same message, as UTF-8 bytes.
            QCOMPARE(QString::fromUtf8(e.what()), e.message);
        }
    }

    // Empty or all-blank formulas parse to a null node rather than an error.
    void blankFormulaIsNoCondition() {
        QCOMPARE(parse(QString()), NodePtr());
        QCOMPARE(parse(QStringLiteral("  \t ")), NodePtr());
        // Compiling a null node gives the constant true, so a report with no selection formula
        // keeps every row.
        const Sql sql = compileCondition(nullptr, resolveField, typeOf, {}, Dialect::SQLite);
        QVERIFY(sql.isConstant);
        QCOMPARE(sql.constantValue, QVariant(true));
        // Evaluating a null node against an empty row selects it, consistent with the compiled
        // constant.
        QVERIFY(isSelected(evaluate(nullptr, RowAccessor(), {})));
    }

    // Errors only the compiler can see: they depend on the report's fields, types and formulas.
    void compileErrors_data() {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("detail");

        // The parse succeeds; only the compiler finds that resolveField refuses NOPE, at the
        // field's position, 26.
        QTest::newRow("field not in the report") << "{C_MV_CPTE.TC} = 'OC' AND {C_MV_CPTE.NOPE} = 1" << 26
                                                 << "el campo {C_MV_CPTE.NOPE} no existe en el informe";
        QTest::newRow("LIKE on a date")
            << "{C_MV_CPTE.Fecha} LIKE '2026*'" << 0 << "LIKE no se puede usar con una fecha";
        // A bare name that is not among the given formula values is an error at its position, even
        // in the first operand.
        QTest::newRow("unknown formula") << "Inexistente = '1' AND {C_MV_CPTE.TC} = 'OC'" << 0
                                         << "la fórmula 'Inexistente' no existe en el informe";
        // Both date errors point at the compared value at index 21, not at the field or the
        // operator.
        QTest::newRow("date against a text that is no date")
            << "{C_MV_CPTE.Fecha} >= '31/02/2026'" << 21 << "'31/02/2026' no es una fecha";
        QTest::newRow("date against a number")
            << "{C_MV_CPTE.Fecha} >= 20260201" << 21 << "no se puede comparar una fecha con este valor";
        QTest::newRow("field where a condition goes") << "{C_MV_CPTE.TC}" << 0 << "se esperaba una condición";
    }

    // Each case is compiled for both dialects and must fail identically, at the same position with
    // the same detail.
    void compileErrors() {
        QFETCH(QString, formula);
        QFETCH(int, position);
        QFETCH(QString, detail);
        for (const Dialect d : {Dialect::SQLite, Dialect::PostgreSQL}) {
            try {
                compileCondition(parse(formula), resolveField, typeOf, optionFormulas(), d);
                QFAIL("no error");
            } catch (const FormulaError& e) {
                QCOMPARE(e.position, position);
                QCOMPARE(e.detail, detail);
            }
        }
    }

    // Expected PostgreSQL text and bind values. Text comparisons lower both sides, and ranges on
    // text add COLLATE "C" while equality does not. TrimLeft(TrimRight(x)) maps to
    // LTRIM(RTRIM(x)), and dates are compared bare against CAST(? AS DATE).
    void postgresql_data() {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("binds");

        const QString prov = QStringLiteral("TrimLeft(TrimRight({C_MV_CPTE.Proveedor}))");
        QTest::newRow("date range stays bare")
            << "{C_MV_CPTE.Fecha} >= Date(2026,02,01)  AND {C_MV_CPTE.Fecha} <= Date(2026,02,28) "
            << "C_MV_CPTE.Fecha >= CAST(? AS DATE) AND C_MV_CPTE.Fecha <= CAST(? AS DATE)"
            << QVariantList{QDate(2026, 2, 1), QDate(2026, 2, 28)};
        QTest::newRow("trimmed text range")
            << prov + " >= 'P001'  AND " + prov + " <= 'P010' "
            << "LOWER(LTRIM(RTRIM(C_MV_CPTE.Proveedor))) >= LOWER(CAST(? AS TEXT)) COLLATE \"C\" AND "
               "LOWER(LTRIM(RTRIM(C_MV_CPTE.Proveedor))) <= LOWER(CAST(? AS TEXT)) COLLATE \"C\""
            << QVariantList{QStringLiteral("P001"), QStringLiteral("P010")};
        // A >= and a <= with the same bound on the same expression merge into one equality with
        // one bind. The range in the next row merges the same way with its bounds written the
        // other way round.
        QTest::newRow("text range from a value to itself is one equality")
            << prov + " >= 'P001'  AND " + prov + " <= 'P001' "
            << "LOWER(LTRIM(RTRIM(C_MV_CPTE.Proveedor))) = LOWER(CAST(? AS TEXT))"
            << QVariantList{QStringLiteral("P001")};
        QTest::newRow("date range from a day to itself, bounds the other way round")
            << "{C_MV_CPTE.Fecha} <= Date(2026,02,01) AND {C_MV_CPTE.Fecha} >= Date(2026,02,01)"
            << "C_MV_CPTE.Fecha = CAST(? AS DATE)" << QVariantList{QDate(2026, 2, 1)};
        // The second bound wraps the field in TrimLeft alone. That is a different expression, so
        // nothing merges and both binds stay.
        QTest::newRow("bounds on different fields stay two")
            << prov + " >= 'P001' AND TrimLeft({C_MV_CPTE.Proveedor}) <= 'P001'"
            << "LOWER(LTRIM(RTRIM(C_MV_CPTE.Proveedor))) >= LOWER(CAST(? AS TEXT)) COLLATE \"C\" AND "
               "LOWER(LTRIM(C_MV_CPTE.Proveedor)) <= LOWER(CAST(? AS TEXT)) COLLATE \"C\""
            << QVariantList{QStringLiteral("P001"), QStringLiteral("P001")};
        // Trace of 'P_1%!*?': P stays, _ becomes !_, 1 stays, % becomes !%, ! becomes !!, *
        // becomes % and ? becomes _. LIKE compiles to ILIKE with '!' as the escape character.
        QTest::newRow("LIKE escapes SQL wildcards") << "{C_MV_CPTE.Proveedor} LIKE 'P_1%!*?'"
                                                    << "C_MV_CPTE.Proveedor ILIKE CAST(? AS TEXT) ESCAPE '!'"
                                                    << QVariantList{QStringLiteral("P!_1!%!!%_")};
        QTest::newRow("LIKE on a number column")
            << "{C_MV_CPTE.APROBADO} LIKE '1*'"
            << "CAST(C_MV_CPTE.APROBADO AS TEXT) ILIKE CAST(? AS TEXT) ESCAPE '!'"
            << QVariantList{QStringLiteral("1%")};
        // 10.50 is bound as the text "10.5" and cast to NUMERIC in SQL, so the value travels as a
        // decimal string rather than a floating-point number.
        QTest::newRow("number bound as exact decimal text")
            << "{C_MV_CPTE.TOTAL} >= 10.50"
            << "C_MV_CPTE.TOTAL >= CAST(? AS NUMERIC)" << QVariantList{QStringLiteral("10.5")};
        // With the constant on the left, the operands are swapped and the operator flipped: 1 <= X
        // becomes X >= 1.
        QTest::newRow("number constant on the left is turned round")
            << "1 <= {C_MV_CPTE.APROBADO}"
            << "C_MV_CPTE.APROBADO >= CAST(? AS NUMERIC)" << QVariantList{QStringLiteral("1")};
        // The doubled quotes in the formula collapse to single quotes in the bound value, and
        // nothing of the value enters the SQL text.
        QTest::newRow("quote and SQL inside a value are only bound")
            << "{C_MV_CPTE.OBSERVACIONES} = 'O''Higgins''; DROP TABLE C_MV_CPTE; --'"
            << "LOWER(C_MV_CPTE.OBSERVACIONES) = LOWER(CAST(? AS TEXT))"
            << QVariantList{QStringLiteral("O'Higgins'; DROP TABLE C_MV_CPTE; --")};
        // A column of unknown type is cast to TEXT before lowering, since its type cannot be
        // assumed to be text.
        QTest::newRow("field of unknown type against a text")
            << "{C_MV_CPTE.REFERENCIA} = 'x'"
            << "LOWER(CAST(C_MV_CPTE.REFERENCIA AS TEXT)) = LOWER(CAST(? AS TEXT))"
            << QVariantList{QStringLiteral("x")};
        // The pattern takes the leading number of the trimmed text, '0' stands in when there is
        // none, and a NULL field stays NULL.
        QTest::newRow("tonumber on a text is a safe cast")
            << "tonumber({C_MV_CPTE.REFERENCIA}) > 9"
            << "CASE WHEN C_MV_CPTE.REFERENCIA IS NULL THEN NULL ELSE CAST(COALESCE(SUBSTRING(LTRIM(CAST("
               "C_MV_CPTE.REFERENCIA AS TEXT)) FROM "
               "'^[+-]?(?:[0-9]+(?:[.][0-9]*)?|[.][0-9]+)(?:[eE][+-]?[0-9]+)?'), "
               "'0') AS NUMERIC) END > CAST(? AS NUMERIC)"
            << QVariantList{QStringLiteral("9")};
        // AgruparPorProveedor is "-1", so the first operand folds to true and the AND reduces to
        // the OR alone. At top level the OR needs no parentheses.
        QTest::newRow("folded formula vanishes, OR keeps its parentheses")
            << "AgruparPorProveedor = '-1' AND ({C_MV_CPTE.TC} = 'OC' OR NOT {C_MV_CPTE.APROBADO} = 1)"
            << "LOWER(C_MV_CPTE.TC) = LOWER(CAST(? AS TEXT)) OR NOT C_MV_CPTE.APROBADO = CAST(? AS NUMERIC)"
            << QVariantList{QStringLiteral("OC"), QStringLiteral("1")};
        // NOT keeps the parentheses around its AND; binds follow their placeholders from left to
        // right.
        QTest::newRow("NOT over AND")
            << "NOT ({C_MV_CPTE.TC} = 'OC' AND {C_MV_CPTE.APROBADO} = 1) OR {C_MV_CPTE.TC} = 'FC'"
            << "NOT (LOWER(C_MV_CPTE.TC) = LOWER(CAST(? AS TEXT)) AND C_MV_CPTE.APROBADO = CAST(? AS "
               "NUMERIC)) OR "
               "LOWER(C_MV_CPTE.TC) = LOWER(CAST(? AS TEXT))"
            << QVariantList{QStringLiteral("OC"), QStringLiteral("1"), QStringLiteral("FC")};
        // A formula name used as a value is bound like a literal, its text "0" taken from
        // optionFormulas.
        QTest::newRow("formula value bound against a field")
            << "{C_MV_CPTE.TC} = ResaltarGarantias"
            << "LOWER(C_MV_CPTE.TC) = LOWER(CAST(? AS TEXT))" << QVariantList{QStringLiteral("0")};
    }

    // Every case here depends on a field, so the result must not be constant.
    void postgresql() {
        QFETCH(QString, formula);
        QFETCH(QString, sql);
        QFETCH(QVariantList, binds);
        const Sql out =
            compileCondition(parse(formula), resolveField, typeOf, optionFormulas(), Dialect::PostgreSQL);
        QCOMPARE(out.text, sql);
        QCOMPARE(out.binds, binds);
        QVERIFY(!out.isConstant);
    }

    // With the option values given, these conditions reduce to a constant at compile time: the
    // result is "1 = 1" or "1 = 0" with no binds, in both dialects.
    void folding_data() {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<bool>("value");
        QTest::newRow("option on") << "AgruparPorProveedor = '-1'" << true;
        QTest::newRow("option off") << "ResaltarGarantias = '-1'" << false;
        // {@Name} alone reads the formula as a switch: "-1" is on. In the next row NOT over "0" is
        // also true.
        QTest::newRow("option as a switch") << "{@AgruparPorProveedor}" << true;
        QTest::newRow("negated switch") << "NOT ResaltarGarantias" << true;
        // A false AND is false whatever the field holds, and a true OR is true. Either way the
        // field never reaches the SQL.
        QTest::newRow("false AND with a field")
            << "ResaltarGarantias = '-1' AND {C_MV_CPTE.TC} = 'OC'" << false;
        QTest::newRow("true OR with a field")
            << "{C_MV_CPTE.TC} = 'OC' OR agruparporproveedor = '-1'" << true;
        // 'abc' = 'ABC' is true, since text compares without regard to case, and 2 > 10.5 is
        // false, so the AND is false.
        QTest::newRow("literals only") << "'abc' = 'ABC' AND 2 > 10.5" << false;
    }

    void folding() {
        QFETCH(QString, formula);
        QFETCH(bool, value);
        for (const Dialect d : {Dialect::SQLite, Dialect::PostgreSQL}) {
            const Sql out = compileCondition(parse(formula), resolveField, typeOf, optionFormulas(), d);
            QVERIFY(out.isConstant);
            QCOMPARE(out.constantValue, QVariant(value));
            QVERIFY(out.binds.isEmpty());
            QCOMPARE(out.text, value ? QStringLiteral("1 = 1") : QStringLiteral("1 = 0"));
        }
    }

    // An expression built only from formula values folds to the value itself, here "sí"
    // upper-cased to "SÍ". Its text is still a single bound placeholder carrying that value.
    void expressionOverFormulasIsConstant() {
        const Sql out = compileExpression(parse("UpperCase(AgruparPorProveedor)"), resolveField, typeOf,
                                          {{QStringLiteral("AGRUPARPORPROVEEDOR"), QStringLiteral("sí")}},
                                          Dialect::PostgreSQL);
        QVERIFY(out.isConstant);
        QCOMPARE(out.constantValue, QVariant(QStringLiteral("SÍ")));
        QCOMPARE(out.text, QStringLiteral("CAST(? AS TEXT)"));
        QCOMPARE(out.binds, QVariantList{QStringLiteral("SÍ")});
    }

    // parseAssignment returns the name and a typed value. Quoted text gives a QString, a doubled
    // quote inside becomes one quote, and '' gives an empty string. Whole numbers give qlonglong,
    // decimals double, Date(...) a QDate, and {@Name} the bare name.
    void assignments_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("no blanks") << "AgruparPorProveedor='-1'"
                                   << "AgruparPorProveedor" << QVariant(QStringLiteral("-1"));
        QTest::newRow("blanks and a doubled quote")
            << "  Direccion =  'Av. O''Higgins 1200' "
            << "Direccion" << QVariant(QStringLiteral("Av. O'Higgins 1200"));
        QTest::newRow("empty text") << "Telefono = ''"
                                    << "Telefono" << QVariant(QString());
        QTest::newRow("whole number") << "Copias = -1"
                                      << "Copias" << QVariant(qlonglong(-1));
        QTest::newRow("decimal number") << "Minimo = 12.50"
                                        << "Minimo" << QVariant(12.5);
        QTest::newRow("date") << "Desde = Date(2026,02,01)"
                              << "Desde" << QVariant(QDate(2026, 2, 1));
        QTest::newRow("name in braces") << "{@Titulo} = 'x'"
                                        << "Titulo" << QVariant(QStringLiteral("x"));
    }

    // The meta type is compared as well, because QVariant comparison alone would let -1 as int or
    // 12.5 as float pass.
    void assignments() {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        const auto a = parseAssignment(text);
        QVERIFY(a);
        QCOMPARE(a->first, name);
        QCOMPARE(a->second, value);
        QCOMPARE(a->second.metaType(), value.metaType());
    }

    // The position of each refused assignment. A missing '=' is reported at 19, the end of the
    // text. A field value points at its brace at 4, anything after the value at 8, and an unclosed
    // quote where it opens, at 4.
    void badAssignments_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position");
        QTest::newRow("no value") << "AgruparPorProveedor" << 19;
        QTest::newRow("no name") << "= 'a'" << 0;
        QTest::newRow("keyword as name") << "AND = 'a'" << 0;
        QTest::newRow("field as value") << "X = {C_MV_CPTE.TC}" << 4;
        QTest::newRow("condition after the value") << "X = 'a' AND 1" << 8;
        QTest::newRow("unclosed quote") << "X = 'a" << 4;
    }

    void badAssignments() {
        QFETCH(QString, text);
        QFETCH(int, position);
        try {
            parseAssignment(text);
            QFAIL("no error");
        } catch (const FormulaError& e) {
            QCOMPARE(e.position, position);
        }
        // Blank text yields an empty optional instead of throwing.
        QVERIFY(!parseAssignment(QStringLiteral("   ")));
    }

    // Human-readable description of the selection for page headers. Both bounds give "a", a single
    // bound "desde" or "hasta", and a pattern is shown as written with its *. A pattern plus a
    // bound is joined with a comma, and fields are joined with " · ". Trim wrappers do not change
    // the label.
    void describe_data() {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QString>("text");
        const QString prov = QStringLiteral("TrimLeft(TrimRight({C_MV_CPTE.Proveedor}))");
        const QString tc = QStringLiteral("TrimLeft(TrimRight({C_MV_CPTE.TC}))");
        const QString dates =
            QStringLiteral("{C_MV_CPTE.Fecha} >= Date(2026,02,01)  AND {C_MV_CPTE.Fecha} <= "
                           "Date(2026,02,28) ");
        QTest::newRow("date range") << dates << "Fecha: 01/02/2026 a 28/02/2026";
        QTest::newRow("lower bound only") << prov + " >= 'P001' "
                                          << "Proveedor: desde P001";
        QTest::newRow("upper bound only") << "{C_MV_CPTE.Fecha} <= Date(2026,02,28) "
                                          << "Fecha: hasta 28/02/2026";
        QTest::newRow("pattern") << prov + " LIKE 'P0*' "
                                 << "Proveedor: P0*";
        QTest::newRow("pattern and upper bound") << prov + " LIKE 'AB*'  AND " + prov + " <= 'AC' "
                                                 << "Proveedor: AB*, hasta AC";
        // TC gets its label "Tipo" from the labels hash; fields without a label show their column
        // name. TC's equal bounds collapse to the single value OC.
        QTest::newRow("whole request, labels given")
            << dates + " AND " + prov + " >= 'P001'  AND " + prov + " <= 'P010'  AND " + tc +
                   " >= 'OC'  AND " + tc + " <= 'OC' "
            << "Fecha: 01/02/2026 a 28/02/2026 · Proveedor: P001 a P010 · Tipo: OC";
        QTest::newRow("constant written first") << "Date(2026,02,01) <= {C_MV_CPTE.Fecha}"
                                                << "Fecha: desde 01/02/2026";
        // 1234.50 is shown with a decimal comma and its two decimals, as 1234,50.
        QTest::newRow("number in the user's format") << "{C_MV_CPTE.TOTAL} > 1234.50"
                                                     << "TOTAL: mayor que 1234,50";
        // Switches and OR groups are left out of the description; only the <> comparison on
        // Proveedor remains, as "distinto de".
        QTest::newRow("switches and OR groups left out")
            << "AgruparPorProveedor = '-1' AND ({C_MV_CPTE.TC} = 'OC' OR {C_MV_CPTE.TC} = 'FC') AND "
               "{C_MV_CPTE.Proveedor} <> 'P001'"
            << "Proveedor: distinto de P001";
    }

    // The label keys use the TABLE.COLUMN form, matching the field as written in the formula.
    void describe() {
        QFETCH(QString, formula);
        QFETCH(QString, text);
        const QHash<QString, QString> labels = {{QStringLiteral("C_MV_CPTE.TC"), QStringLiteral("Tipo")}};
        QCOMPARE(describeSelection(parse(formula), labels), text);
    }

    // fieldsOf lists each field once, in order of first appearance, and keeps its first spelling.
    // {c_mv_cpte.tc} counts as the earlier TC, and Fecha inside Trim is included.
    void referencedNames() {
        const NodePtr node = parse("{C_MV_CPTE.TC} = 'OC' AND ({c_mv_cpte.tc} = {C_MV_CPTE.Proveedor} OR "
                                   "Trim({C_MV_CPTE.Fecha}) = {@Titulo}) AND titulo = 'x' AND Otra = '1'");
        const QList<QPair<QString, QString>> fields = {
            {QStringLiteral("C_MV_CPTE"), QStringLiteral("TC")},
            {QStringLiteral("C_MV_CPTE"), QStringLiteral("Proveedor")},
            {QStringLiteral("C_MV_CPTE"), QStringLiteral("Fecha")}};
        QCOMPARE(fieldsOf(node), fields);
        // {@Titulo} and the bare titulo count as one formula under the first spelling, then Otra.
        // The check below shows that a null node gives an empty list.
        QCOMPARE(formulasOf(node), (QStringList{QStringLiteral("Titulo"), QStringLiteral("Otra")}));
        QVERIFY(fieldsOf(nullptr).isEmpty());
    }
};

OC_TEST_MAIN(TestFormulaLanguage)
#include "tst_formulalanguage.moc"
