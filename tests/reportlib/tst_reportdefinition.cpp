// Reading report files: the shipped ones load, bad ones are refused with a message that names the
// file, the line and what is wrong. And the way values are written on a report page.

#include "ReportDefinition.h"
#include "ReportTestKit.h"
#include "ServiceError.h"
#include "TestSupport.h"
#include "ValueText.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace oc::report;

// Each private slot is a test that QtTest runs in turn. A slot ending in _data only fills a table,
// and the slot of the same name without the suffix then runs once per row. m_dir is one temporary
// folder shared by every test, and it is deleted together with the object.
class TestReportDefinition : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    static QByteArray minimal(const QByteArray& extra = QByteArray()) {
        return QByteArray(R"({
    "title": "Prueba",
    "query": "SELECT C_MV_CPTE.NUMERO AS NUMERO FROM C_MV_CPTE",
    "columns": [ { "field": "NUMERO", "header": "Número" } ])") +
               extra + "\n}\n";
    }

private Q_SLOTS:
    // Each row gives the path inside the shipped reports folder (one of them is in a subfolder),
    // the expected title and the expected number of groups. The compliance report declares none.
    void shippedFilesLoad_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("groups");
        QTest::newRow("RP_OC") << "RP_OC.rpt"
                               << "Ordenes de Compra" << 1;
        QTest::newRow("RP_OC_Det") << "RP_OC_Det.rpt"
                                   << "Ordenes de Compra (Detallado)" << 2;
        QTest::newRow("RP_OC_DMR") << "informes/RP_OC_DMR.rpt"
                                   << "Reporte de DMR's" << 1;
        QTest::newRow("RP_OC_FCCore") << "RP_OC_FCCore.rpt"
                                      << "Facturas CORE pendientes de Recibir Nota de Crédito." << 1;
        QTest::newRow("RP_OC_Cumplimiento") << "RP_OC_Cumplimiento.rpt"
                                            << "Estado de Cumplimiento de OC" << 0;
        QTest::newRow("RP_OC_Cumplimiento_Detallado") << "RP_OC_Cumplimiento_Detallado.rpt"
                                                      << "Estado de Cumplimiento de OC (Detallado)" << 1;
    }
    // Checks the title and group count, then looks for each of the five header names among the
    // report's formulas. The formulas are name/value pairs, and only the name is compared,
    // case-sensitively.
    void shippedFilesLoad() {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(int, groups);
        const ReportDefinition def = loadReportDefinition(reporttest::shippedReport(file));
        QCOMPARE(def.title, title);
        QCOMPARE(def.groups.size(), groups);
        // Every report answers the form's header assignments.
        for (const char* name : {"Nombreempresa", "Direccion", "Localidad", "CodigoPostal", "Telefono"}) {
            const bool declared = std::any_of(def.formulas.begin(), def.formulas.end(),
                                              [&](const auto& f) { return f.first == QLatin1String(name); });
            QVERIFY2(declared, name);
        }
    }

    // Each row holds the file's bytes and message fragments that must all appear. Each row is
    // expected to fail on its own error.
    void badFilesRefused_data() {
        QTest::addColumn<QByteArray>("content"); // empty with `missing` set: no file at all
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QStringList>("messageParts");

        // Nothing is written for this row: the path points at nada.rpt in the shared folder, and
        // the message must name it.
        QTest::newRow("missing file") << QByteArray() << true << QStringList{"No se encontró", "nada.rpt"};
        QTest::newRow("empty") << QByteArray("  \n") << false << QStringList{"está vacío"};
        QTest::newRow("not JSON") << QByteArray("{\n  \"title\": \"x\",\n  \"query\" \"SELECT\"\n}") << false
                                  << QStringList{"no es un JSON válido", "línea 3", "falta ':'"};
        QTest::newRow("array at the top")
            << QByteArray("[1, 2]") << false << QStringList{"debe ser un objeto"};
        QTest::newRow("unknown key") << minimal(",\n    \"colums\": []") << false
                                     << QStringList{"línea 5", "«colums» no se conoce"};
        QTest::newRow("unknown key in a column") << QByteArray(R"({
    "title": "Prueba",
    "query": "SELECT 1 AS A FROM C_MV_CPTE",
    "columns": [
        { "field": "A" },
        { "field": "A", "widht": 3 }
    ]
})") << false << QStringList{"línea 6", "«widht» no se conoce en «columns[1]»"};
        QTest::newRow("no title") << QByteArray(
                                         R"({ "query": "SELECT 1 FROM T", "columns": [ { "field": "A" } ] })")
                                  << false << QStringList{"falta «title»"};
        QTest::newRow("no columns") << QByteArray(R"({ "title": "x", "query": "SELECT 1 FROM T" })") << false
                                    << QStringList{"al menos una columna"};
        // "descending" is given as text, not a JSON boolean, so it is refused even though the word
        // means yes.
        QTest::newRow("flag as text")
            << minimal(",\n    \"sort\": [ { \"field\": \"NUMERO\", \"descending\": \"sí\" } ]") << false
            << QStringList{"línea 5", "debe ser true o false"};
        QTest::newRow("unknown format")
            << QByteArray(
                   R"({ "title": "x", "query": "SELECT 1 FROM T", "columns": [ { "field": "A", "format": "money" } ] })")
            << false << QStringList{"«money» no es un formato"};
        QTest::newRow("column name that is not a name")
            << QByteArray(
                   R"({ "title": "x", "query": "SELECT 1 FROM T", "columns": [ { "field": "A; DROP" } ] })")
            << false << QStringList{"no es un nombre de columna válido"};
        // In JSON, "\n" decodes to a real line break. The name check therefore applies to the
        // decoded value, not to the source text.
        QTest::newRow("column name ending in a line break")
            << QByteArray(
                   R"({ "title": "x", "query": "SELECT 1 FROM T", "columns": [ { "field": "A\n" } ] })")
            << false << QStringList{"no es un nombre de columna válido"};
        // The formula ends in a dangling AND. The message must point to the place where reading
        // stopped.
        QTest::newRow("filter that does not parse")
            << minimal(",\n    \"filter\": \"{C_MV_CPTE.TC} = 'FC' AND\"") << false
            << QStringList{"línea 5", "la fórmula «filter» no se puede leer", "posición"};
        QTest::newRow("sum of a column that is not shown")
            << minimal(",\n    \"totals\": { \"sums\": [\"TOTAL\"] }") << false
            << QStringList{"«TOTAL»", "no está en «columns»"};
        // 33 nested arrays under the top object pass the 32-level limit however the top object
        // itself is counted.
        QTest::newRow("nesting past the limit")
            << minimal(",\n    \"formulas\": " + QByteArray(33, '[') + QByteArray(33, ']')) << false
            << QStringList{"línea 5", "más de 32 niveles anidados"};
        // "IDCPTE" has no dot, so it lacks the TABLE.COLUMN form required of the owner.
        QTest::newRow("lines owner that is no field")
            << minimal(",\n    \"lines\": { \"table\": \"C_MV_CPTEINSUMOS\", \"column\": \"IDCPTE\", "
                       "\"owner\": \"IDCPTE\" }")
            << false << QStringList{"línea 5", "«IDCPTE» debe tener la forma TABLA.COLUMNA"};
        QTest::newRow("lines table that is no name")
            << minimal(",\n    \"lines\": { \"table\": \"X; DROP\", \"column\": \"IDCPTE\", "
                       "\"owner\": \"C_MV_CPTE.IDCPTE\" }")
            << false << QStringList{"«X; DROP» debe ser un nombre de tabla"};
        QTest::newRow("supplier without its code")
            << minimal(",\n    \"supplier\": { \"name\": \"RAZON_SOCIAL\" }") << false
            << QStringList{"falta «supplier.code»"};
        // The parenthesis and spaces keep this value from having the TABLE.COLUMN form, so it is
        // refused before anything else uses it.
        QTest::newRow("order detail field that is no TABLE.COLUMN")
            << minimal(",\n    \"orderDetail\": { \"key\": \"NUMERO\", \"report\": \"RP_OC_Det.rpt\", "
                       "\"field\": \"IDCPTE) OR (1=1\" }")
            << false << QStringList{"debe tener la forma TABLA.COLUMNA"};
        QTest::newRow("order detail without its report")
            << minimal(",\n    \"orderDetail\": { \"key\": \"NUMERO\", \"field\": \"C_MV_CPTE.IDCPTE\" }")
            << false << QStringList{"falta «orderDetail.report»"};
        QTest::newRow("bad colour")
            << minimal(",\n    \"highlight\": { \"when\": \"1 = 1\", \"background\": \"amarillito\" }")
            << false << QStringList{"«amarillito» no es un color"};
        // The run date is supplied by the program, so declaring it is refused even with an empty
        // value.
        QTest::newRow("the day of the run declared")
            << minimal(",\n    \"formulas\": { \"FechaInforme\": \"\" }") << false
            << QStringList{"«FechaInforme» la da el programa"};
        QTest::newRow("summary without a key")
            << minimal(",\n    \"summary\": { \"columns\": [ { \"field\": \"N\", \"sql\": \"COUNT(*)\" } ] }")
            << false << QStringList{"falta «summary.key»"};
        QTest::newRow("summary without columns")
            << minimal(",\n    \"summary\": { \"key\": \"PROVEEDOR\" }") << false
            << QStringList{"al menos una columna en «summary.columns»"};
        // The chart may only plot a column of the summary itself. Here it names IMPORTE, which the
        // summary does not have.
        QTest::newRow("summary chart of a column it lacks")
            << minimal(",\n    \"summary\": { \"key\": \"PROVEEDOR\", \"columns\": [ { \"field\": \"N\", "
                       "\"sql\": \"COUNT(*)\", \"format\": \"integer\" } ], \"chart\": { \"value\": "
                       "\"IMPORTE\" } }")
            << false << QStringList{"línea 5", "«IMPORTE» del gráfico no está en «summary.columns»"};
        // PROVEEDOR has no "sql" and no numeric format, so it cannot be the value of a bar.
        QTest::newRow("summary chart of a text column")
            << minimal(",\n    \"summary\": { \"key\": \"PROVEEDOR\", \"columns\": [ { \"field\": "
                       "\"PROVEEDOR\" } ], "
                       "\"chart\": { \"value\": \"PROVEEDOR\" } }")
            << false << QStringList{"debe ser un número calculado con «sql»"};
        // The accepted range is 1 to 40, and 0 is below it.
        QTest::newRow("summary chart with no bars")
            << minimal(",\n    \"summary\": { \"key\": \"PROVEEDOR\", \"columns\": [ { \"field\": \"N\", "
                       "\"sql\": \"COUNT(*)\", \"format\": \"integer\" } ], \"chart\": { \"value\": \"N\", "
                       "\"bars\": 0 } }")
            << false << QStringList{"«bars» debe ser un número entero de 1 a 40"};
    }
    // The path is either the unwritten nada.rpt or a file written from the row's bytes. Loading
    // must throw ServiceError, and QFAIL catches a load that returns instead. The message must
    // hold the file name (not the full path) and every fragment, and its source must be
    // ReportEngine.
    void badFilesRefused() {
        QFETCH(QByteArray, content);
        QFETCH(bool, missing);
        QFETCH(QStringList, messageParts);
        const QString path =
            missing ? m_dir.filePath(QStringLiteral("nada.rpt"))
                    : reporttest::writeReportFile(m_dir.path(), QStringLiteral("malo.rpt"), content);
        try {
            loadReportDefinition(path);
            QFAIL("the file was accepted");
        } catch (const oc::ServiceError& e) {
            QVERIFY2(e.description().contains(QFileInfo(path).fileName()), qPrintable(e.description()));
            for (const QString& part : messageParts)
                QVERIFY2(e.description().contains(part), qPrintable(e.description()));
            QCOMPARE(e.source(), QStringLiteral("ReportEngine"));
        }
    }

    // Only a regular file is read. Anything else is refused before a byte of it is read: a FIFO
    // would wait for a writer for ever, /dev/zero never ends.
    void onlyRegularFilesRead_data() {
        // "fifo" and "folder" are created in place. Any other value is a path that informe.rpt
        // becomes a link to.
        QTest::addColumn<QString>("target"); // what "informe.rpt" is: fifo, folder, or a link to a path
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo"
                              << "una tubería (FIFO)";
        QTest::newRow("link to /dev/zero") << "/dev/zero"
                                           << "un dispositivo";
        QTest::newRow("link to /dev/null") << "/dev/null"
                                           << "un dispositivo";
        QTest::newRow("folder") << "folder"
                                << "una carpeta";
    }
    // The FIFO is made with mkfifo and mode 0600, and the folder with mkdir. The devices are
    // reached through a link, so the kind reported is that of the link's target.
    void onlyRegularFilesRead() {
        QFETCH(QString, target);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("informe.rpt"));
        if (target == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (target == u"folder")
            QVERIFY(QDir().mkdir(path));
        else
            QVERIFY(QFile::link(target, path));
        try {
            loadReportDefinition(path);
            QFAIL("the file was accepted");
        } catch (const oc::ServiceError& e) {
            // Unlike the bad-content test, this one requires the whole path in the message, not
            // just the file name.
            QVERIFY2(e.description().contains(path), qPrintable(e.description()));
            QVERIFY2(e.description().contains(QStringLiteral("no es un archivo común (es %1)").arg(kind)),
                     qPrintable(e.description()));
            // The error number sets this refusal apart from the content errors, which are only
            // checked by text.
            QCOMPARE(e.number(), int(oc::ServiceError::PathFileAccess));
        }
    }

    // The size limit is what is read, not what the file claims; a file that fills it exactly loads.
    void sizeLimit_data() {
        QTest::addColumn<qsizetype>("size"); // of the file written, when it is not a link
        QTest::addColumn<QString>("linkTo");
        QTest::addColumn<bool>("loads");
        // 4 * 1024 * 1024 = 4194304 bytes.
        constexpr qsizetype limit = 4 * 1024 * 1024;
        QTest::newRow("exactly the limit") << limit << QString() << true;
        QTest::newRow("one byte more") << limit + 1 << QString() << false;
        // A regular file of the kernel's that claims 0 bytes and reads on for gigabytes.
        QTest::newRow("claims 0 bytes, holds more") << qsizetype(0) << "/proc/self/pagemap" << false;
    }
    // A written file is minimal() padded with trailing spaces. JSON accepts whitespace after the
    // closing brace, so the row at the limit still parses and keeps the title "Prueba". If a row
    // loads when it should not, QVERIFY(loads) fails. If it throws when it should load,
    // QVERIFY2(!loads) fails.
    void sizeLimit() {
        QFETCH(qsizetype, size);
        QFETCH(QString, linkTo);
        QFETCH(bool, loads);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("grande.rpt"));
        if (linkTo.isEmpty()) {
            QByteArray content = minimal();
            // Pads to exactly `size` bytes, which must not be below minimal()'s own length. For
            // 4194304 that means appending 4194304 minus minimal()'s length in spaces.
            content.append(size - content.size(), ' ');
            reporttest::writeReportFile(dir.path(), QStringLiteral("grande.rpt"), content);
        } else {
            // isFile follows the link target's path. The row is skipped where the kernel does not
            // provide that file.
            if (!QFileInfo(linkTo).isFile())
                QSKIP("this system has no such file");
            QVERIFY(QFile::link(linkTo, path));
        }
        try {
            QCOMPARE(loadReportDefinition(path).title, QStringLiteral("Prueba"));
            QVERIFY(loads);
        } catch (const oc::ServiceError& e) {
            QVERIFY2(!loads, qPrintable(e.description()));
            QVERIFY2(e.description().contains(QStringLiteral("es demasiado grande")),
                     qPrintable(e.description()));
        }
    }

    // Long keys nested as deep as allowed: the refusal still names the line, quotes a short piece of
    // the key, and costs memory in proportion to the file (it once took gigabytes for a megabyte).
    void longNestedKeysCostTheirSize() {
        // Each key is 120 * 1024 = 122880 bytes of 'k'.
        const QByteArray key(120 * 1024, 'k');
        QByteArray content = "{\n";
        for (int level = 0; level < 31; ++level)
            content += '"' + key + QByteArray::number(level) + "\": {\n";
        // Closes the 31 inner objects and then the top one.
        content += "\"x\": 1" + QByteArray(31, '}') + "}\n";
        const QString path = reporttest::writeReportFile(m_dir.path(), QStringLiteral("claves.rpt"), content);

        // ru_maxrss is the peak of the whole process so far. The difference between two readings
        // is how far this load pushed the peak, and it reads 0 if the old peak was never passed.
        const auto peakMegabytes = [] {
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            // Linux reports kilobytes, so dividing by 1024 gives megabytes.
            return usage.ru_maxrss / 1024; // kilobytes on Linux
        };
        const long before = peakMegabytes();
        try {
            loadReportDefinition(path);
            QFAIL("the file was accepted");
        } catch (const oc::ServiceError& e) {
            QVERIFY2(e.description().contains(QStringLiteral("(línea 2)")),
                     qPrintable(e.description().left(300)));
            QVERIFY2(e.description().contains(QStringLiteral("«kkkk")),
                     qPrintable(e.description().left(300)));
            // Under 1000 characters, a 120 KiB key can only be quoted in part.
            QVERIFY2(e.description().size() < 1000, qPrintable(e.description().left(300)));
        }
        const long grown = peakMegabytes() - before;
        // Shifting the size right by 20 gives whole mebibytes: about 3.6 becomes 3.
        QVERIFY2(grown < 64,
                 qPrintable(QStringLiteral("%1 MB for a %2 MB file").arg(grown).arg(content.size() >> 20)));
    }

    // Parses bytes directly under a given file name. minimal() sets no paper, orientation,
    // alignment, totals, highlight or footer, so the values checked are the defaults. A single
    // query string is expected to serve both databases.
    void defaultsAndOptionalParts() {
        const ReportDefinition def = parseReportDefinition(minimal(), QStringLiteral("x.rpt"));
        QCOMPARE(def.paper, QPageSize::A4);
        QCOMPARE(def.orientation, QPageLayout::Portrait);
        QCOMPARE(def.columns.first().align, Align::Left);
        QVERIFY(!def.totals.present);
        QVERIFY(!def.highlight);
        QCOMPARE(def.pageFooter.right, QStringLiteral("Página {PageNumber} de {PageCount}"));
        QCOMPARE(def.query.sqlite, def.query.postgresql);
    }

    // Amounts come out the same for every Spanish locale, although Qt 6.4's own data for Spain
    // groups them wrongly.
    void amounts_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("expected");
        // Both locales get the same six rows and expected texts. addRow puts the locale into each
        // row's name.
        for (const char* loc : {"es_AR", "es_ES"}) {
            const QString l = QLatin1String(loc);
            QTest::addRow("%s millions", loc) << l << QVariant(1234567.5) << 2 << "1.234.567,50";
            QTest::addRow("%s thousands", loc) << l << QVariant(1234.5) << 2 << "1.234,50";
            QTest::addRow("%s negative", loc) << l << QVariant(-98765.432) << 2 << "-98.765,43";
            // Given as text, the value keeps every digit: 12345678901.235 to 2 decimals becomes
            // ...,24.
            QTest::addRow("%s exact text", loc)
                << l << QVariant(QStringLiteral("12345678901.235")) << 2 << "12.345.678.901,24";
            // -0.125 rounds away from zero to -0,13, not toward the even digit.
            QTest::addRow("%s half away from zero", loc)
                << l << QVariant(QStringLiteral("-0.125")) << 2 << "-0,13";
            // -0.001 rounds to 0,00, and no minus sign is written for a zero result.
            QTest::addRow("%s rounds to zero", loc) << l << QVariant(-0.001) << 2 << "0,00";
        }
    }
    void amounts() {
        QFETCH(QString, locale);
        QFETCH(QVariant, value);
        QFETCH(int, decimals);
        QFETCH(QString, expected);
        // toFixed's result is dereferenced without a check, so every row must hold a value it
        // converts.
        QCOMPARE(formatFixed(*toFixed(value), decimals, true, QLocale(locale)), expected);
    }

    // The format is stored as an int and turned back into ValueFormat in cells().
    void cells_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ISO date text")
            << int(ValueFormat::Date) << QVariant(QStringLiteral("2026-12-31")) << "31/12/2026";
        QTest::newRow("QDate") << int(ValueFormat::Date) << QVariant(QDate(2026, 2, 1)) << "01/02/2026";
        QTest::newRow("yes") << int(ValueFormat::YesNo) << QVariant(1) << "Sí";
        QTest::newRow("no") << int(ValueFormat::YesNo) << QVariant(0) << "No";
        // Integer values come out without thousands separators, unlike the amounts above.
        QTest::newRow("order number not grouped")
            << int(ValueFormat::Integer) << QVariant(123456) << "123456";
        // 66.666666 to the one decimal given to percentages becomes 66,7, written with a space
        // before the sign.
        QTest::newRow("percent") << int(ValueFormat::Percent) << QVariant(66.666666) << "66,7 %";
        // A null QVariant gives empty text, not zero.
        QTest::newRow("null") << int(ValueFormat::Number) << QVariant() << "";
    }
    // A default Column with only its format and decimals set, formatted for Spanish in Spain.
    void cells() {
        QFETCH(int, format);
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        Column c;
        c.format = ValueFormat(format);
        c.decimals = c.format == ValueFormat::Percent ? 1 : 2;
        QCOMPARE(formatValue(value, c, QLocale(QLocale::Spanish, QLocale::Spain)), expected);
    }
};

// The moc include below is needed because a Q_OBJECT class is declared in this source file.
OC_TEST_MAIN(TestReportDefinition)
#include "tst_reportdefinition.moc"
