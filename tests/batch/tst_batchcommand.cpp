// reporte-oc as a scheduler runs it: the request it explains, its exit statuses, and one report
// written from the demo database and read back.
#include "FormsFixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Every explain and status test checks that this text appears in neither output stream; explain
// prints "PWD=***" in its place.
const QString Password = QStringLiteral("Zx9-secreto");
// The order-type term exactly as the command writes it, double blanks and trailing blank included;
// rows with no other filter expect this text alone.
const QString OrderType = QStringLiteral(
    "TrimLeft(TrimRight({C_MV_CPTE.TC})) >= 'OC'  AND TrimLeft(TrimRight({C_MV_CPTE.TC})) <= 'OC' ");

// A demo database made once for the tests that only read it.
QString sharedDemoDatabase() {
    // Both statics are built on the first call and kept for the whole run, so every test that
    // shares this database only reads it; the folder is removed at program exit.
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString database = folder.filePath(QStringLiteral("demo.db"));
        octest::runCommand(octest::programDir() + QStringLiteral("/generar-demo"),
                           {"--ordenes", "1000", "--salida", database});
        return database;
    }();
    return path;
}

// The command runs as a separate process, so each test sees only its exit status, its two streams
// and the files it leaves.
QString batchCommand() {
    return octest::programDir() + QStringLiteral("/reporte-oc");
}

} // namespace

// QtTest runs init before and cleanup after each test function and each data row, so every run
// gets a fresh folder and suite database.
class TestBatchCommand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void explain_data();
    void explain();
    void statuses_data();
    void statuses();
    void readThatFailsPartWay_data();
    void readThatFailsPartWay();
    void reportFromTheDemoDatabase();
    void articleRangeSelects_data();
    void articleRangeSelects();
    void articleRangeInThePageHeader_data();
    void articleRangeInThePageHeader();
    void onePdfPerSupplier();
    void excelShapeOrPlainTable();
    void killedExportLeavesNothing();
    void walDatabaseInAFolderItCannotWrite();

private:
    // Cut by the launch rules, "@Usuario=ana;" yields "=ana" up to the ';', the '=' is removed and
    // blanks trimmed, giving "ana". An empty @Server is passed on as blank, which the session
    // takes as its flag for opening with no server.
    QString launch(const QString& database) const {
        return QStringLiteral(
                   "@Server=; @DbName=%1; @Usuario=ana; @Password=%2; @UsuarioLogeado=ana; @Caja=1;")
            .arg(database, Password);
    }
    // Replaced in init, which destroys the previous folder unless cleanup turned off its removal.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_database;
};

// The suite database lands in the fixture folder, which is also where explain expects the report
// file.
void TestBatchCommand::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_database = octest::createSuiteDatabase(m_dir->path());
}

void TestBatchCommand::cleanup() {
    // A failed test keeps its folder, database and outputs on disk for inspection; a passed one is
    // removed.
    m_dir->setAutoRemove(!QTest::currentTestFailed());
}

// Each row's options follow "--explicar"; the expected report name, formula and option lines are
// compared with the command's explanation line by line.
void TestBatchCommand::explain_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QStringList>("optionLines");

    // Both options default to '-1' (yes) when not given.
    const QStringList both{"AgruparPorProveedor='-1'", "ResaltarGarantias='-1'"};
    QTest::newRow("defaults: the orders report, order type OC")
        << QStringList{} << "RP_OC" << OrderType << both;
    // The report name is matched in any case and printed in upper case; the supplier bounds lose
    // their blanks, the "--option=value" form is accepted, and the DMR report adds its own term in
    // place of the order type.
    QTest::newRow("DMR in lower case, supplier range with blanks")
        << QStringList{"--reporte", "rp_oc_dmr", "--proveedor-desde", " P001 ", "--proveedor-hasta=P003"}
        << "RP_OC_DMR"
        << "TrimLeft(TrimRight({C_MV_CPTE.Proveedor})) >= 'P001'  AND "
           "TrimLeft(TrimRight({C_MV_CPTE.Proveedor})) <= "
           "'P003'  AND  TRIM({C_MV_CPTEINSUMOS.NROFORM_DMR}) <> ''"
        << both;
    // With --detallado the fulfilment report becomes its detailed variant; this variant prints a
    // single empty option line whatever grouping is asked.
    QTest::newRow("detailed fulfilment: one empty option line")
        << QStringList{"--reporte", "RP_OC_Cumplimiento", "--detallado", "--agrupar-por-proveedor", "no"}
        << "RP_OC_Cumplimiento_Detallado" << OrderType << QStringList{""};
    // The CORE report has no formula and, asked for neither option, shows only the grouping one as
    // '0'.
    QTest::newRow("CORE invoices without grouping")
        << QStringList{"--reporte", "RP_OC_FCCore",         "--agrupar-por-proveedor",
                       "NO",        "--resaltar-garantias", "no"}
        << "RP_OC_FCCore"
        << "" << QStringList{"AgruparPorProveedor='0'"};
    // "1/2/2026" is day/month/year, so 1 February 2026; the 18-character supplier code is cut to
    // its first 15 characters, "P00000000000000", and a lower bound alone gives only a ">=" term.
    QTest::newRow("dates; a code cut at the field's fifteen characters")
        << QStringList{"--fecha-desde",     "1/2/2026",           "--fecha-hasta",        "28/02/2026",
                       "--proveedor-desde", "P00000000000000999", "--resaltar-garantias", "no"}
        << "RP_OC"
        << "{C_MV_CPTE.Fecha} >= Date(2026,02,01)  AND {C_MV_CPTE.Fecha} <= Date(2026,02,28)  AND "
           "TrimLeft(TrimRight({C_MV_CPTE.Proveedor})) >= 'P00000000000000'  AND " +
               OrderType
        << QStringList{"AgruparPorProveedor='-1'", "ResaltarGarantias='0'"};
    // "01032025" reads as 1 March 2025 and the six-digit "310325" as 31 March 2025.
    QTest::newRow("dates typed as digits only")
        << QStringList{"--fecha-desde", "01032025", "--fecha-hasta", "310325"} << "RP_OC"
        << "{C_MV_CPTE.Fecha} >= Date(2025,03,01)  AND {C_MV_CPTE.Fecha} <= Date(2025,03,31)  AND " +
               OrderType
        << both;
    // The article term ends in a blank, so joining it with " AND " yields the same double blank
    // the command writes.
    const QString articles = "TrimLeft(TrimRight({C_MV_CPTEINSUMOS.IDARTICULO})) >= 'A0001'  AND "
                             "TrimLeft(TrimRight({C_MV_CPTEINSUMOS.IDARTICULO})) <= 'A0002' ";
    QTest::newRow("article range, before the order type")
        << QStringList{"--articulo-desde", "A0001", "--articulo-hasta", "A0002"} << "RP_OC"
        << articles + " AND " + OrderType << both;
    // CORE invoices are not filtered by articles: the range reaches the report only as an option
    // naming it for the page header.
    QTest::newRow("CORE invoices: the article range named for the page header only")
        << QStringList{"--reporte", "RP_OC_FCCore", "--articulo-desde", "A0001", "--articulo-hasta", "A0002"}
        << "RP_OC_FCCore"
        << "" << QStringList{"AgruparPorProveedor='-1'", "RangoArticulos='A0001 a A0002'"};
}

// The expected lines come in a fixed order: report, its file in the database's folder, formula,
// options, the five header values the suite database holds (a quote doubled inside the literal),
// then the connection with the password masked.
void TestBatchCommand::explain() {
    QFETCH(QStringList, options);
    QFETCH(QString, report);
    QFETCH(QString, formula);
    QFETCH(QStringList, optionLines);
    QString out, err;
    const int status = octest::runCommand(
        batchCommand(), QStringList{launch(m_database), "--explicar"} + options, &out, &err);
    // On failure the command's error stream is printed with the message.
    QVERIFY2(status == 0, qPrintable(err));
    QStringList expected{"reporte: " + report, "archivo: " + m_dir->filePath(report + ".rpt"),
                         "formula: " + formula};
    for (const QString& o : optionLines)
        expected << "opcion: " + o;
    expected << "encabezado: Nombreempresa = 'Ferretería Ñandú S.A.'"
             << "encabezado: Localidad = 'Bahía Blanca'"
             << "encabezado: Direccion = 'Av. O''Higgins 1450'"
             << "encabezado: CodigoPostal = '8000'"
             << "encabezado: Telefono = ''"
             << "conexion: DSN=" + m_database + "; UID=ana; PWD=***";
    // Compared whole, trailing newline included, so any extra, missing or reordered line fails the
    // row.
    QCOMPARE(out, expected.join('\n') + '\n');
    // The standard output is already compared exactly; only the error stream still needs checking
    // for the password.
    QVERIFY(!err.contains(Password));
}

// Statuses seen here: 0 help, 1 a rejected range or date, 2 a malformed request, 3 no session, 4
// the report engine failed; each row also names a text the error stream must contain.
void TestBatchCommand::statuses_data() {
    QTest::addColumn<QStringList>("arguments"); // "LAUNCH" stands for the fixture's launch string
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stderrHolds");
    QTest::newRow("reversed suppliers")
        << QStringList{"LAUNCH", "--explicar", "--proveedor-desde", "P9", "--proveedor-hasta", "P1"} << 1
        << "Desde Mayor que Hasta, Campo : {C_MV_CPTE.Proveedor}";
    QTest::newRow("reversed articles")
        << QStringList{"LAUNCH", "--explicar", "--articulo-desde", "A0110", "--articulo-hasta", "A0100"} << 1
        << "Desde Mayor que Hasta, Campo : {C_MV_CPTEINSUMOS.IDARTICULO}";
    // The date is rejected with status 1 even when the report would be written.
    QTest::newRow("impossible date, without --explicar")
        << QStringList{"LAUNCH", "--fecha-hasta", "30/02/2026"} << 1
        << "Fecha Hasta Incorrecta , Campo : {C_MV_CPTE.Fecha}";
    QTest::newRow("unknown report") << QStringList{"LAUNCH", "--reporte", "RP_XX"} << 2
                                    << "Reporte desconocido";
    QTest::newRow("unknown option") << QStringList{"LAUNCH", "--impresora"} << 2 << "Opción desconocida";
    QTest::newRow("no launch string") << QStringList{"--explicar"} << 2 << "Falta la cadena de inicio";
    QTest::newRow("two launch strings") << QStringList{"LAUNCH", "otra"} << 2 << "Sobra el argumento";
    QTest::newRow("neither si nor no")
        << QStringList{"LAUNCH", "--agrupar-por-proveedor", "quizás"} << 2 << "quizás";
    QTest::newRow("detailed outside fulfilment")
        << QStringList{"LAUNCH", "--detallado"} << 2 << "--detallado";
    QTest::newRow("option without its value") << QStringList{"LAUNCH", "--salida"} << 2 << "Falta el valor";
    QTest::newRow("output neither PDF nor Excel")
        << QStringList{"LAUNCH", "--salida", "x.doc"} << 2 << ".pdf";
    QTest::newRow("a file and a folder per supplier")
        << QStringList{"LAUNCH", "--salida", "x.pdf", "--por-proveedor", "carpeta"} << 2 << "--por-proveedor";
    QTest::newRow("explained, per supplier")
        << QStringList{"LAUNCH", "--explicar", "--por-proveedor", "carpeta"} << 2 << "--explicar";
    // Only database and password are given, and the folder does not exist, so the session fails
    // and the command ends with 3.
    QTest::newRow("session that does not open")
        << QStringList{"@DbName=/no/such/folder/base.db; @Password=" + Password + ";", "--explicar"} << 3
        << "No se pudo abrir la base de datos";
    // The launch string parser works with 16-bit positions; every key here lies past 32,767
    // characters, so cutting it overflows and the session never opens.
    QTest::newRow("launch string past 32,767 characters")
        << QStringList{"LONG LAUNCH", "--salida", "OUT/x.pdf"} << 3
        << "reporte-oc: No se pudo abrir la sesión con la base de datos: la línea de inicio es demasiado "
           "larga";
    QTest::newRow("report the engine cannot read")
        << QStringList{"LAUNCH", "--salida", "OUT/x.pdf"} << 4 << "reporte-oc: Error";
    // Help exits 0; an empty text is contained in any error stream, so this row checks only the
    // status and the usage line.
    QTest::newRow("help") << QStringList{"--help"} << 0 << "";
}

void TestBatchCommand::statuses() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, stderrHolds);
    // Placeholders are swapped in each argument before the run; "OUT/" may sit inside any
    // argument, so every one is rewritten.
    for (QString& a : arguments) {
        if (a == QLatin1String("LAUNCH"))
            a = launch(m_database);
        else if (a == QLatin1String("LONG LAUNCH")) // every key past the first 32,767 characters
            a = QString(40000, QLatin1Char(' ')) + launch(m_database);
        a.replace(QLatin1String("OUT/"), m_dir->path() + QLatin1Char('/'));
    }
    QString out, err;
    QCOMPARE(octest::runCommand(batchCommand(), arguments, &out, &err), status);
    QVERIFY2(err.contains(stderrHolds), qPrintable(err));
    // A session failure must be reported in exactly one line, with no trace or repeat.
    if (status == 3) // why the session did not open, in one line
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
    QVERIFY(!out.contains(Password) && !err.contains(Password));
    // Only help writes to the standard output; a failing request must not leave a partial
    // explanation there.
    if (status == 0)
        QVERIFY(out.startsWith(QStringLiteral("Uso: reporte-oc")));
    else
        QCOMPARE(out, QString()); // nothing half-explained
    // A refused or failed request leaves no report behind.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("x.pdf"))));
}

// The same failing read through the CSV writer and the Excel writer.
void TestBatchCommand::readThatFailsPartWay_data() {
    QTest::addColumn<QString>("output");
    QTest::newRow("CSV") << "facturas.csv";
    QTest::newRow("Excel") << "facturas.xlsx";
}

// The database's file is damaged past its first half: start-up and the first rows read well, then
// the read fails. The command says so in one line, exits 4 and leaves nothing in the folder.
void TestBatchCommand::readThatFailsPartWay() {
    QFETCH(QString, output);
    // A table of wide rows at the end of the file, read in the order it was written.
    octest::createSqliteDatabase(
        m_database,
        {QStringLiteral("CREATE TABLE RELLENO (N INTEGER PRIMARY KEY, TEXTO TEXT)"),
         QStringLiteral("WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 6000) "
                        "INSERT INTO RELLENO SELECT n, 'fila ' || n || ' ' || substr(hex(zeroblob(500)), 1, "
                        "1000) FROM s")});
    // A report definition of its own for the CORE name, reading only that table, so start-up's
    // configuration reads stay in the undamaged front of the file.
    QFile report(m_dir->filePath(QStringLiteral("RP_OC_FCCore.rpt")));
    QVERIFY(report.open(QIODevice::WriteOnly | QIODevice::Truncate));
    report.write(
        R"({ "title": "Lectura", "query": "SELECT RELLENO.N AS N, RELLENO.TEXTO AS TEXTO FROM RELLENO",
        "formulas": { "Nombreempresa": "", "Direccion": "", "Localidad": "", "CodigoPostal": "", "Telefono": "",
                      "AgruparPorProveedor": "0" },
        "columns": [ { "field": "N", "header": "N", "width": 5, "format": "integer" },
                     { "field": "TEXTO", "header": "Texto", "width": 30 } ] })");
    report.close();
    QFile file(m_database);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Zeroes from the middle to the end: a file of 6,000,000 bytes gets 3,000,000 zero bytes from
    // offset 3,000,000.
    QVERIFY(file.seek(file.size() / 2));
    QVERIFY(file.write(QByteArray(file.size() - file.size() / 2, '\0')) > 0);
    file.close();

    // A fresh folder apart from the fixture's, so the final listing shows only what the command
    // left behind.
    QTemporaryDir folder;
    QString out, err;
    const int status = octest::runCommand(
        batchCommand(),
        {launch(m_database), "--reporte", "RP_OC_FCCore", "--salida", QDir(folder.path()).filePath(output)},
        &out, &err);
    QCOMPARE(status, 4);
    QCOMPARE(out, QString()); // never "Reporte guardado"
    QVERIFY2(err.endsWith(QStringLiteral("el informe no se generó.\n")), qPrintable(err));
    QCOMPARE(err.count(u'\n'), 1);
    // Hidden entries are listed too, so a temporary file left by either writer fails the test.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// Builds its own demo database in the fixture folder rather than using the shared one.
void TestBatchCommand::reportFromTheDemoDatabase() {
    const QString database = m_dir->filePath(QStringLiteral("demo.db"));
    QString out, err;
    QCOMPARE(octest::runCommand(octest::programDir() + QStringLiteral("/generar-demo"),
                                {"--ordenes", "1000", "--salida", database}, &out, &err),
             0);
    const QString pdf = m_dir->filePath(QStringLiteral("ordenes.pdf"));
    const int status = octest::runCommand(batchCommand(),
                                          {launch(database), "--proveedor-desde", "P001", "--proveedor-hasta",
                                           "P002", "--fecha-desde", "01/01/2026", "--salida", pdf},
                                          &out, &err);
    QVERIFY2(status == 0, qPrintable(err));
    QVERIFY(out.contains(pdf));
    QString text;
    // The PDF is turned into text with its layout kept, so header and group lines can be searched
    // as they print.
    QCOMPARE(octest::runCommand(QStringLiteral("pdftotext"), {"-layout", pdf, "-"}, &text), 0);
    // The company header as the configuration holds it (the quote came through the formula).
    QVERIFY2(text.contains(QStringLiteral("Repuestos del Sur S.R.L.")), qPrintable(text.left(400)));
    QVERIFY(text.contains(QStringLiteral("Av. O'Higgins 1450")));
    QVERIFY(text.contains(QStringLiteral("Ordenes de Compra")));
    // Only the two suppliers asked for, and only this year's orders.
    QVERIFY(text.contains(QStringLiteral("Proveedor P001")));
    QVERIFY(text.contains(QStringLiteral("Proveedor P002")));
    QVERIFY(!text.contains(QStringLiteral("P003")));
    QVERIFY(!text.contains(QStringLiteral("/2025")));

    // A range that selects nothing is an empty result, told apart from a failure by its own status,
    // and leaves no file.
    const QString empty = m_dir->filePath(QStringLiteral("vacio.pdf"));
    // Status 6 keeps an empty selection apart from the failure statuses 1 to 4.
    QCOMPARE(octest::runCommand(batchCommand(),
                                {launch(database), "--proveedor-desde", "ZZ1", "--proveedor-hasta", "ZZ9",
                                 "--salida", empty},
                                &out, &err),
             6);
    QCOMPARE(err, QStringLiteral("reporte-oc: No hay datos para los rangos indicados.\n"));
    QCOMPARE(out, QString());
    QVERIFY(!QFileInfo::exists(empty));
}

// One PDF per supplier of the selection, each listed as it is written, each holding that supplier's
// orders as the database counts them.
void TestBatchCommand::onePdfPerSupplier() {
    // The per-supplier folder is nested and does not exist yet; the command has to create both
    // levels.
    const QString database = sharedDemoDatabase();
    const QString folder = m_dir->filePath(QStringLiteral("proveedores/marzo"));
    const QStringList range{"--proveedor-desde", "P001",       "--proveedor-hasta", "P005",
                            "--fecha-desde",     "01/03/2025", "--fecha-hasta",     "30/06/2025"};
    QString out, err;
    const int status = octest::runCommand(
        batchCommand(), QStringList{launch(database), "--por-proveedor", folder} + range, &out, &err);
    QVERIFY2(status == 0, qPrintable(err));

    // The expected groups are counted independently from the same database, over the same
    // suppliers, dates and order type.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo"));
    db.setDatabaseName(database);
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec(
        QStringLiteral("SELECT Proveedor, COUNT(*) FROM C_MV_CPTE WHERE TC = 'OC' AND Proveedor BETWEEN "
                       "'P001' AND 'P005' AND Fecha BETWEEN '2025-03-01' AND '2025-06-30' GROUP BY "
                       "Proveedor ORDER BY Proveedor")));
    // The output holds one "Reporte guardado en <path>" line per file, then a summary line, which
    // is taken off the end.
    QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 2, qPrintable(out));
    const QString summary = lines.takeLast();
    int files = 0;
    while (q.next()) {
        // SQL rows and output lines are walked in step, so the files must be listed in supplier
        // order, one per supplier that has orders.
        QVERIFY2(files < lines.size(), qPrintable(out));
        const QString prefix = QStringLiteral("Reporte guardado en ");
        QVERIFY(lines[files].startsWith(prefix));
        const QString pdf = lines[files].mid(prefix.size());
        // Each file name starts with its supplier code and an underscore.
        QVERIFY2(QFileInfo(pdf).fileName().startsWith(q.value(0).toString() + u'_'), qPrintable(pdf));
        QString text;
        QCOMPARE(octest::runCommand(QStringLiteral("pdftotext"), {"-layout", pdf, "-"}, &text), 0);
        // The order count the PDF prints must equal the database's count for that supplier.
        QVERIFY2(text.contains(QStringLiteral("Total general (órdenes: %1)").arg(q.value(1).toInt())),
                 qPrintable(pdf));
        ++files;
    }
    // The query and the handle are dropped before removeDatabase, otherwise Qt warns that the
    // connection is still in use.
    q = QSqlQuery();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("demo"));
    QCOMPARE(lines.size(), files);
    QCOMPARE(summary, QStringLiteral("%1 archivos en %2").arg(files).arg(folder));
    // The folder holds exactly the files listed, nothing hidden or extra.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), files);

    // No rows: the status of an empty result, and no folder made.
    const QString empty = m_dir->filePath(QStringLiteral("vacia"));
    // An empty selection gives status 6 and the folder is never made.
    QCOMPARE(octest::runCommand(batchCommand(),
                                {launch(database), "--proveedor-desde", "ZZ1", "--proveedor-hasta", "ZZ9",
                                 "--por-proveedor", empty},
                                &out, &err),
             6);
    QVERIFY(!QFileInfo::exists(empty));
}

// countSql gives the rows the CSV must hold; when column is not blank, that column summed over the
// CSV must equal sumSql.
void TestBatchCommand::articleRangeSelects_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("countSql"); // the rows the report must hold
    QTest::addColumn<QString>("column");   // a CSV column whose sum is checked too (blank: none)
    QTest::addColumn<QString>("sumSql");

    // Lines joined to their orders, restricted to order type OC; %1 is the aggregate and %2 the
    // condition.
    const QString lines = QStringLiteral("SELECT %1 FROM C_MV_CPTEINSUMOS L JOIN C_MV_CPTE C ON C.IDCPTE = "
                                         "L.IDCPTE WHERE C.TC = 'OC' AND %2");
    const QString inRange = QStringLiteral("L.IDARTICULO BETWEEN 'A0100' AND 'A0110'");
    // Whole orders that have at least one line meeting %2.
    const QString orders = QStringLiteral(
        "SELECT %1 FROM C_MV_CPTE C WHERE C.TC = 'OC' AND EXISTS (SELECT 1 FROM C_MV_CPTEINSUMOS L WHERE "
        "L.IDCPTE = C.IDCPTE AND %2)");
    const QStringList range{"--articulo-desde", "A0100", "--articulo-hasta", "A0110"};

    // An order report keeps every order with a line in range, counted once however many lines
    // match.
    QTest::newRow("orders with a line in range")
        << QStringList{"--reporte", "RP_OC"} + range << orders.arg("count(*)", inRange) << "Total"
        << orders.arg("sum(C.TOTAL)", inRange);
    QTest::newRow("orders: supplier and article ranges together")
        << QStringList{"--reporte", "RP_OC", "--proveedor-desde", "P001", "--proveedor-hasta", "P009"} + range
        << orders.arg("count(*)", inRange + " AND C.Proveedor BETWEEN 'P001' AND 'P009'") << ""
        << "";
    QTest::newRow("detailed orders: the lines in range only")
        << QStringList{"--reporte", "RP_OC_Det"} + range << lines.arg("count(*)", inRange) << "Importe"
        << lines.arg("sum(L.IMPORTE)", inRange);
    // The pattern is taken in upper case and its '*' becomes SQL's '%': "a01*" selects articles
    // LIKE 'A01%'.
    QTest::newRow("detailed orders: a pattern, lower bound alone")
        << QStringList{"--reporte", "RP_OC_Det", "--articulo-desde", "a01*"}
        << lines.arg("count(*)", "L.IDARTICULO LIKE 'A01%'") << ""
        << "";
    QTest::newRow("detailed orders: upper bound alone")
        << QStringList{"--reporte", "RP_OC_Det", "--articulo-hasta", "A0010"}
        << lines.arg("count(*)", "L.IDARTICULO <= 'A0010'") << ""
        << "";
    // DMR lines count wherever their form number is not blank, with no order-type condition.
    QTest::newRow("DMR lines in range")
        << QStringList{"--reporte", "RP_OC_DMR"} + range
        << "SELECT count(*) FROM C_MV_CPTEINSUMOS L WHERE TRIM(L.NROFORM_DMR) <> '' AND " + inRange << ""
        << "";
    // The orders with a line in range, each with all its lines' quantities (not only those in range).
    QTest::newRow("fulfilment: whole orders that have a line in range")
        << QStringList{"--reporte", "RP_OC_Cumplimiento"} + range << orders.arg("count(*)", inRange)
        << "Pedida"
        << "SELECT sum(A.CANTIDAD) FROM C_MV_CPTEINSUMOS A WHERE A.IDCPTE IN (" +
               orders.arg("C.IDCPTE", inRange) + ")";
    // With --detallado only the lines in range are summed, not whole orders.
    QTest::newRow("detailed fulfilment: the lines in range")
        << QStringList{"--reporte", "RP_OC_Cumplimiento", "--detallado"} + range
        << lines.arg("count(*)", inRange) << "Pedida" << lines.arg("sum(L.CANTIDAD)", inRange);
    // The article range does not select CORE invoices: the expected count ignores it.
    QTest::newRow("CORE invoices: not selected by articles")
        << QStringList{"--reporte", "RP_OC_FCCore"} + range
        << "SELECT count(*) FROM C_MV_CPTE WHERE TC = 'FC' AND CORE = 1 AND IDCPTE_NC IS NULL"
        << ""
        << "";
    QTest::newRow("no article range: every order")
        << QStringList{"--reporte", "RP_OC"} << "SELECT count(*) FROM C_MV_CPTE WHERE TC = 'OC'"
        << ""
        << "";
}

// The CSV the command writes against the rows the database holds.
void TestBatchCommand::articleRangeSelects() {
    QFETCH(QStringList, options);
    QFETCH(QString, countSql);
    QFETCH(QString, column);
    QFETCH(QString, sumSql);
    // The shared database is read-only for this test; the existence check makes a failed
    // generation show here rather than as a count mismatch.
    const QString database = sharedDemoDatabase();
    QVERIFY(QFileInfo::exists(database));

    const QString csv = m_dir->filePath(QStringLiteral("informe.csv"));
    QString out, err;
    const int status = octest::runCommand(
        batchCommand(), QStringList{launch(database), "--salida", csv} + options, &out, &err);
    QVERIFY2(status == 0, qPrintable(err));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The byte-order mark is removed before splitting, otherwise the first heading would not match
    // its name.
    QStringList rows = QString::fromUtf8(file.readAll()).remove(QChar(0xFEFF)).split(QStringLiteral("\r\n"));
    // When splitting on CR LF gives a single piece, the file is split on bare LF instead.
    if (rows.size() == 1)
        rows = rows.first().split(u'\n');
    if (rows.last().isEmpty())
        rows.removeLast();
    // The heading row is removed from the data rows and split on ';', the CSV separator.
    const QStringList heading = rows.takeFirst().split(u';');

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo"));
    db.setDatabaseName(database);
    QVERIFY(db.open());
    {
        QSqlQuery q(db);
        QVERIFY2(q.exec(countSql) && q.next(), qPrintable(countSql));
        // A zero expected count would make the comparison pass on an empty file, so the selection
        // must match at least one row.
        QVERIFY(q.value(0).toInt() > 0);
        QCOMPARE(rows.size(), q.value(0).toInt());
        if (!column.isEmpty()) {
            const qsizetype at = heading.indexOf(column);
            QVERIFY(at >= 0);
            double sum = 0;
            for (const QString& row : rows)
                sum += row.split(u';').value(at).replace(u',', u'.').toDouble();
            QVERIFY2(q.exec(sumSql) && q.next(), qPrintable(sumSql));
            // Both sums are compared in whole cents, 1234.50 as 123450, so binary rounding of the
            // decimal values cannot fail the check.
            QCOMPARE(qRound64(sum * 100), qRound64(q.value(0).toDouble() * 100));
        }
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("demo"));
}

// Checks the first page's header for one text that must appear and one that must not.
void TestBatchCommand::articleRangeInThePageHeader_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("notShown");
    const QStringList range{"--articulo-desde", "A0100", "--articulo-hasta", "A0110"};
    const QString note = QStringLiteral("el rango no se aplica a las facturas");
    // For orders the range joins the selection line, and the note meant for invoices must not
    // appear.
    QTest::newRow("orders: the range among the selection")
        << range << "Selección: Artículo: A0100 a A0110 · Comprobante: OC" << note;
    QTest::newRow("CORE invoices: the range named as not applying")
        << QStringList{"--reporte", "RP_OC_FCCore"} + range << "Artículos A0100 a A0110: " + note
        << "Artículo:";
    // "Tel. " shows the header was printed; no note about articles appears without a range.
    QTest::newRow("CORE invoices without a range: no note")
        << QStringList{"--reporte", "RP_OC_FCCore"} << "Tel. "
        << "Artículos";
}

void TestBatchCommand::articleRangeInThePageHeader() {
    QFETCH(QStringList, options);
    QFETCH(QString, shown);
    QFETCH(QString, notShown);
    const QString pdf = m_dir->filePath(QStringLiteral("informe.pdf"));
    QString out, err;
    const int status = octest::runCommand(
        batchCommand(), QStringList{launch(sharedDemoDatabase()), "--salida", pdf} + options, &out, &err);
    QVERIFY2(status == 0, qPrintable(err));
    QString text;
    // Only page 1 is converted, where the page header first appears.
    QCOMPARE(octest::runCommand(QStringLiteral("pdftotext"), {"-layout", "-l", "1", pdf, "-"}, &text), 0);
    QVERIFY2(text.contains(shown), qPrintable(text.left(400)));
    QVERIFY2(!text.contains(notShown), qPrintable(text.left(400)));
}

// Excel in the report's shape by default (the company header above the table, subtotal formulas),
// and the plain table of the rows with --excel-tabla.
void TestBatchCommand::excelShapeOrPlainTable() {
    const QString database = sharedDemoDatabase();
    // Two runs over the shared database, the report shape first and then the plain table; the
    // upper date bound keeps the workbook small.
    for (const bool plain : {false, true}) {
        const QString xlsx =
            m_dir->filePath(plain ? QStringLiteral("tabla.xlsx") : QStringLiteral("forma.xlsx"));
        QStringList arguments{launch(database), "--fecha-hasta", "31/01/2025", "--salida", xlsx};
        if (plain)
            arguments << QStringLiteral("--excel-tabla");
        QString out, err, sheet;
        QCOMPARE(octest::runCommand(batchCommand(), arguments, &out, &err), 0);
        // The worksheet XML is read straight from the workbook archive without unpacking it to
        // disk.
        QCOMPARE(
            octest::runCommand(QStringLiteral("unzip"), {"-p", xlsx, "xl/worksheets/sheet1.xml"}, &sheet), 0);
        const QString firstCell =
            plain ? QStringLiteral("Número") : QStringLiteral("Repuestos del Sur S.R.L.");
        // Cell A1 must hold the expected inline string: the company name in the report shape, the
        // first column heading in the plain table.
        QVERIFY2(sheet.contains(
                     QRegularExpression(QStringLiteral("<c r=\"A1\"[^>]*><is><t>%1</t>").arg(firstCell))),
                 qPrintable(sheet.left(1000)));
        // Subtotal formulas appear in the report shape and never in the plain table.
        QCOMPARE(sheet.contains(QStringLiteral("<f>SUBTOTAL(9,")), !plain);
    }
}

// An Excel export killed while it writes leaves no file, temporary or final, in the output folder
// nor in the temporary folder.
void TestBatchCommand::killedExportLeavesNothing() {
    // 20,000 orders make the export long enough for a kill to land while it writes.
    const QString database = m_dir->filePath(QStringLiteral("demo.db"));
    QCOMPARE(octest::runCommand(octest::programDir() + QStringLiteral("/generar-demo"),
                                {"--ordenes", "20000", "--salida", database}),
             0);
    const QString folder = m_dir->filePath(QStringLiteral("salida"));
    const QString scratch = m_dir->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(scratch));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The command's temporary files go to a folder of the test's own, so any leftovers can be
    // counted.
    env.insert(QStringLiteral("TMPDIR"), scratch);
    const QString output = folder + QStringLiteral("/ordenes.xlsx");
    const QString fds = QStringLiteral("/proc/%1/fd");
    const auto everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

    // Killed while it writes the workbook itself (after the rows): then a hidden name is in the
    // folder, or the file without a name is open twice (the program's handle, and the writer's own).
    // On a busy machine the export may be done between two looks, or between the look and the kill:
    // the finished file is then removed and the export run again.
    bool killedWhileWriting = false;
    for (int attempt = 0; attempt < 5 && !killedWhileWriting; ++attempt) {
        QProcess batch;
        batch.setProcessEnvironment(env);
        batch.start(batchCommand(), {launch(database), "--reporte", "RP_OC_Det", "--salida", output});
        QVERIFY(batch.waitForStarted());
        bool writing = false;
        // Polls every millisecond until it sees writing, the process ends, or the final file
        // appears.
        while (!writing && batch.state() == QProcess::Running && !QFileInfo::exists(output)) {
            QStringList open;
            for (const QFileInfo& fd : QDir(fds.arg(batch.processId())).entryInfoList(everything))
                if (fd.symLinkTarget().startsWith(folder + u'/'))
                    open << fd.symLinkTarget();
            writing = open.removeDuplicates() > 0 || !QDir(folder).isEmpty(everything);
            if (!writing)
                QThread::msleep(1);
        }
        if (writing)
            ::kill(pid_t(batch.processId()), SIGKILL);
        QVERIFY(batch.waitForFinished());
        // The kill counts only if the final file did not appear before it landed.
        killedWhileWriting = writing && !QFileInfo::exists(output);
        if (killedWhileWriting)
            QCOMPARE(batch.exitStatus(), QProcess::CrashExit);
        else
            QFile::remove(output);
    }
    if (!killedWhileWriting)
        QSKIP("the export ended before it could be killed, five times");

    // Nothing of the report, hidden or final, may remain in the output folder.
    QCOMPARE(QDir(folder).entryList(everything), QStringList());
    // The spreadsheet library's scratch files go to the temporary folder and have a name there for
    // a moment before it removes them: a kill at that moment may leave that one file, never more,
    // and never anything of the report in the user's folder.
    const QStringList left = QDir(scratch).entryList(everything);
    QVERIFY2(left.size() <= 1, qPrintable(left.join(u' ')));
}

void TestBatchCommand::walDatabaseInAFolderItCannotWrite() {
    // The demo database (WAL mode) in a folder the command may read but not write, and a folder
    // for the report that anyone may write.
    QTemporaryDir folder, output;
    const QString database = folder.filePath(QStringLiteral("demo.db"));
    QCOMPARE(octest::runCommand(octest::programDir() + QStringLiteral("/generar-demo"),
                                {"--ordenes", "1000", "--salida", database}),
             0);
    // Read and traverse for everyone, write for no one; the database file itself stays writable by
    // its owner.
    const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                QFile::ReadOther));
    // The output folder is writable by everyone, so the command can write its report even as an
    // ordinary user.
    QVERIFY(QFile::setPermissions(output.path(),
                                  readOnly | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
    // The database folder is made read-only only for the run and given its owner write back
    // afterwards, so the test's own connection can create the database's index files and the
    // temporary folder can be removed.
    auto run = [&](QString* err) {
        const QString csv = output.filePath(QStringLiteral("ordenes.csv"));
        QStringList arguments{launch(database), "--salida", csv};
        QString program = batchCommand();
        // Root writes into any folder: the command runs as an ordinary user instead.
        if (geteuid() == 0) {
            arguments = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + arguments;
            program = QStringLiteral("setpriv");
        }
        QFile::setPermissions(folder.path(), readOnly);
        // (Qt's runtime folder of the user running the tests is not that user's.)
        const int status = octest::runCommand(program, arguments, nullptr, err, 120000,
                                              {QStringLiteral("XDG_RUNTIME_DIR=")});
        QFile::setPermissions(folder.path(), readOnly | QFile::WriteOwner);
        return status;
    };

    // Nobody has the database open: the index file it needs cannot be created.
    QString err;
    // With nobody holding the database open, the command cannot create the WAL index beside it and
    // stops with status 3, naming the mode and the folder.
    QCOMPARE(run(&err), 3);
    QVERIFY2(err.contains(QStringLiteral("usa el modo WAL")) &&
                 err.contains(QStringLiteral("no puede escribir en la carpeta ") + folder.path()),
             qPrintable(err));

    // While the suite has it open the index file is there, and the report reads through it.
    {
        // The test's own connection opens the database while the folder is writable, and its query
        // creates the shared-memory index file the command then reads through.
        QSqlDatabase suite = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("suite"));
        suite.setDatabaseName(database);
        QVERIFY(suite.open());
        QSqlQuery q(suite);
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM ta_configuracion")) && q.next());
        QVERIFY(QFileInfo::exists(database + QStringLiteral("-shm")));
        QCOMPARE(run(&err), 0);
        // The query is finished and the connection closed before the connection is removed; the
        // report must then be non-empty.
        q.finish();
        suite.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("suite"));
    QVERIFY(QFileInfo(output.filePath(QStringLiteral("ordenes.csv"))).size() > 0);
}

OC_TEST_MAIN(TestBatchCommand)
#include "tst_batchcommand.moc"
