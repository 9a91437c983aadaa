// The batch command's arguments as a table of calls: what each set of arguments asks for, and the
// Spanish sentence that refuses a wrong one.
#include "BatchOptions.h"
#include "TestSupport.h"

#include <QDir>
#include <QtTest>

using namespace oc;

// Each `_data` slot fills a table whose rows run once through the slot of the same name without
// the suffix. Each row calls `parseBatchArguments` once, so rows share no parser state.
class TestBatchOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void formInputsAsTheFormHoldsThem();
};

// Rows here must parse. The expected values are what the resulting `BatchOptions` holds, column by
// column.
void TestBatchOptions::accepted_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("option");
    QTest::addColumn<QStringList>("fieldTexts"); // by txtfields index
    QTest::addColumn<QList<int>>("flags"); // grouping, highlighting, detailed, explain, help, plain Excel
    QTest::addColumn<QString>("output");   // relative to the current folder

    // Six empty strings, one per range field, are what `fieldTexts` holds when no range option is
    // given.
    const QStringList none{{}, {}, {}, {}, {}, {}};
    QTest::newRow("launch string alone: the defaults")
        << QStringList{"@DbName=x;"} << 0 << none << QList<int>{1, 1, 0, 0, 0, 0} << QString();
    // An empty first argument still fills the launch-string place, so the following `--explicar`
    // is read as an option and sets the explain flag.
    QTest::newRow("an empty launch string is still one")
        << QStringList{"", "--explicar"} << 0 << none << QList<int>{1, 1, 0, 1, 0, 0} << QString();
    // The tag "rp_oc_det" matches `RP_OC_Det` as option 3. The expected `fieldTexts` follow
    // txtfields order, so supplier "to" (P9) comes before supplier "from" (P1). "1/2/2026" after
    // '=' is kept exactly as typed.
    QTest::newRow("report in any letter case, ranges by name, value after '='")
        << QStringList{"L",
                       "--reporte",
                       "rp_oc_det",
                       "--fecha-desde=1/2/2026",
                       "--fecha-hasta",
                       "28/02/2026",
                       "--proveedor-desde",
                       "P1",
                       "--proveedor-hasta",
                       "P9",
                       "--articulo-desde",
                       "A1",
                       "--articulo-hasta",
                       "A9"}
        << 3 << QStringList{"1/2/2026", "28/02/2026", "P9", "P1", "A1", "A9"} << QList<int>{1, 1, 0, 0, 0, 0}
        << QString();
    // "NO" clears grouping to 0, and "Sí", with its accent, sets highlighting to 1. All other
    // flags keep their defaults.
    QTest::newRow("yes and no in any letter case, with an accent")
        << QStringList{"L", "--agrupar-por-proveedor", "NO", "--resaltar-garantias", "Sí"} << 0 << none
        << QList<int>{0, 1, 0, 0, 0, 0} << QString();
    // The fulfilment tag selects option 4 and allows `--detallado`. The output name keeps its
    // upper-case extension.
    QTest::newRow("detailed fulfilment to Excel")
        << QStringList{"L", "--reporte", "RP_OC_Cumplimiento", "--detallado", "--salida", "x.XLSX"} << 4
        << none << QList<int>{1, 1, 1, 0, 0, 0} << "x.XLSX";
    QTest::newRow("Excel as the plain table") << QStringList{"L", "--excel-tabla", "--salida", "x.xlsx"} << 0
                                              << none << QList<int>{1, 1, 0, 0, 0, 1} << "x.xlsx";
    // `--ayuda` is accepted with no launch string at all, unlike `--explicar` in the first refused
    // row.
    QTest::newRow("help needs no launch string")
        << QStringList{"--ayuda"} << 0 << none << QList<int>{1, 1, 0, 0, 1, 0} << QString();
}

// `QVERIFY2` prints the parser's own error text when a row that should parse is refused.
void TestBatchOptions::accepted() {
    QFETCH(QStringList, arguments);
    QFETCH(int, option);
    QFETCH(QStringList, fieldTexts);
    QFETCH(QList<int>, flags);
    QFETCH(QString, output);
    QString error;
    const std::optional<BatchOptions> options = parseBatchArguments(arguments, error);
    QVERIFY2(options, qPrintable(error));
    QCOMPARE(options->option, option);
    QCOMPARE(options->fieldTexts, fieldTexts);
    // Grouping and highlighting are compared as the ints the options hold. The bool flags are cast
    // so that all six fit in one list.
    QCOMPARE((QList<int>{options->groupBySupplier, options->highlightWarranty, int(options->detailed),
                         int(options->explain), int(options->help), int(options->excelPlainTable)}),
             flags);
    // An empty expected output means the parser leaves `outputPath` null. Otherwise it must hold
    // the name resolved against the current folder: "x.xlsx" run from /w is expected as /w/x.xlsx.
    QCOMPARE(options->outputPath, output.isEmpty() ? QString() : QDir::current().absoluteFilePath(output));
}

// Each row pairs refused arguments with the exact Spanish sentence the parser must write into its
// error argument.
void TestBatchOptions::refused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    // An option in the first place is not taken as the launch string, so `--explicar` alone leaves
    // it missing.
    QTest::newRow("no launch string")
        << QStringList{"--explicar"} << "Falta la cadena de inicio (el primer argumento).";
    // Only one positional argument is allowed. The second one is named, quoted, in the error.
    QTest::newRow("two launch strings")
        << QStringList{"L", "otra"} << "Sobra el argumento \"otra\": la cadena de inicio ya se indicó.";
    QTest::newRow("unknown option") << QStringList{"L", "--impresora"} << "Opción desconocida: --impresora";
    // An option that needs a value, given last, is refused rather than read as empty.
    QTest::newRow("value missing at the end")
        << QStringList{"L", "--salida"} << "Falta el valor de la opción --salida.";
    QTest::newRow("a flag with a value")
        << QStringList{"L", "--explicar=si"} << "La opción --explicar no lleva valor.";
    QTest::newRow("unknown report") << QStringList{"L", "--reporte", "RP_XX"}
                                    << "Reporte desconocido: \"RP_XX\". Use RP_OC, RP_OC_Det, RP_OC_DMR, "
                                       "RP_OC_FCCore o RP_OC_Cumplimiento.";
    QTest::newRow("neither si nor no")
        << QStringList{"L", "--resaltar-garantias", "quizás"}
        << "La opción --resaltar-garantias acepta \"si\" o \"no\", no \"quizás\".";
    QTest::newRow("output of another kind")
        << QStringList{"L", "--salida", "x.doc"}
        << "El archivo de salida \"x.doc\" debe terminar en .pdf, .xlsx o .csv.";
    // A blank output name is refused by the same extension check and is quoted as given, blank
    // included.
    QTest::newRow("blank output") << QStringList{"L", "--salida", " "}
                                  << "El archivo de salida \" \" debe terminar en .pdf, .xlsx o .csv.";
    // `--detallado` is checked against the chosen report. The default report is not fulfilment, so
    // it is refused.
    QTest::newRow("detailed outside fulfilment")
        << QStringList{"L", "--detallado"}
        << "La opción --detallado solo vale con --reporte RP_OC_Cumplimiento.";
    QTest::newRow("explain and output together")
        << QStringList{"L", "--explicar", "--salida", "x.pdf"}
        << "Las opciones --explicar y --salida no van juntas: --explicar no produce el reporte.";
    // `--excel-tabla` needs an .xlsx output: a .pdf output is refused even when it is otherwise
    // valid.
    QTest::newRow("plain Excel table without an Excel output")
        << QStringList{"L", "--excel-tabla", "--salida", "x.pdf"}
        << "La opción --excel-tabla solo vale con --salida ARCHIVO.xlsx.";
    QTest::newRow("plain Excel table with a value")
        << QStringList{"L", "--excel-tabla=si", "--salida", "x.xlsx"}
        << "La opción --excel-tabla no lleva valor.";
}

// The refused slot checks both that no options are returned and that the message matches character
// for character.
void TestBatchOptions::refused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QString said;
    QVERIFY(!parseBatchArguments(arguments, said));
    QCOMPARE(said, error);
}

// `formInputsOf` turns parsed options into the inputs the form would hold. That means one
// selection state per report option, the range texts by field name, and the checkbox values.
void TestBatchOptions::formInputsAsTheFormHoldsThem() {
    QString error;
    const auto options =
        parseBatchArguments({"L", "--reporte", "RP_OC_Cumplimiento", "--detallado", "--agrupar-por-proveedor",
                             "no", "--proveedor-desde", "P00000000000000999"},
                            error);
    QVERIFY2(options, qPrintable(error));
    const ReportFormInputs inputs = formInputsOf(*options);
    QList<bool> selected;
    for (const ReportOptionState& o : inputs.options)
        selected << o.selected;
    // Only the fifth option state, the fulfilment report, is selected.
    QCOMPARE(selected, (QList<bool>{false, false, false, false, true}));
    QCOMPARE(inputs.options[4].tag, QStringLiteral("RP_OC_Cumplimiento"));
    // Found by field name; cut at the field's fifteen characters as the form's box cuts typing.
    const auto supplierFrom =
        std::find_if(inputs.txtfields.begin(), inputs.txtfields.end(),
                     [](const auto& f) { return f.fieldName == QLatin1String("Proveedor_Desde"); });
    QVERIFY(supplierFrom != inputs.txtfields.end());
    // "P00000000000000999" has 18 characters and is cut to its first 15, "P00000000000000".
    QCOMPARE(supplierFrom->text, QStringLiteral("P00000000000000"));
    // "no" gives grouping 0. Highlighting keeps its default of 1, and `--detallado` gives 1.
    QCOMPARE(
        (QList<int>{inputs.ChkAgrupaProveedor, inputs.ChkResaltaGarantias, inputs.ChkCumplimientoDetallado}),
        (QList<int>{0, 1, 1}));
    QCOMPARE(inputs.TableAlias, QStringLiteral("C_MV_CPTE"));
}

OC_TEST_MAIN(TestBatchOptions)
#include "tst_batchoptions.moc"
