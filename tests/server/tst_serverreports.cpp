// The same reports on the embedded database and on the PostgreSQL server that ./test starts: the
// same generated data, the same report files, the same rows and totals.
#include "TestSupport.h"

#include <QtTest>

// Each test runs the same programs twice with the same options, once with the embedded launch text
// and once with the server's, and compares what comes out. initTestCase must already have built
// both databases from the same seed.
class TestServerReports : public QObject {
    Q_OBJECT
private:
    // Holds the SQLite file, the SQL script and every report output; QTemporaryDir removes it all
    // when the test object goes.
    QTemporaryDir m_dir;
    // The launch texts are passed as the first argument of reporte-oc. m_database stays empty
    // unless initTestCase got as far as naming the database, and cleanupTestCase relies on that.
    QString m_sqliteLaunch, m_serverLaunch, m_database;

    // The programs under test are looked up beside the test binary.
    QString bin(const QString& name) const { return octest::programDir() + QLatin1Char('/') + name; }

    // The report as CSV: one line per row, typed values, nothing that depends on the backend.
    QString csv(const QString& launch, const QStringList& options) {
        // A random number in the name makes each call write a fresh file, so a run that leaves no
        // file can't read one left by the other backend or by an earlier row.
        const QString out =
            m_dir.filePath(QStringLiteral("r%1.csv").arg(QRandomGenerator::global()->generate()));
        QString stdOut, stdErr;
        const int status =
            octest::runCommand(bin(QStringLiteral("reporte-oc")),
                               QStringList{launch} + options + QStringList{QStringLiteral("--salida"), out},
                               &stdOut, &stdErr, 300000);
        // A failure comes back as text instead of failing here. Two runs that fail the same way
        // would compare equal, so the caller also checks that the embedded output has more than
        // one line.
        if (status != 0)
            return QStringLiteral("estado %1: %2").arg(status).arg(stdErr);
        QFile f(out);
        // A run that exits with 0 but writes no file also comes back as text.
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("sin archivo");
        return QString::fromUtf8(f.readAll());
    }

private Q_SLOTS:
    // Without OC_PG_PORT the whole class is skipped, so the other slots never run with empty
    // launch texts.
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("OC_PG_PORT"))
            QSKIP("no test server: ./test starts one");
        // The process id in the name keeps two runs against the same server from sharing a
        // database.
        m_database = QStringLiteral("oc_reportes_%1").arg(QCoreApplication::applicationPid());
        const QString sqlite = m_dir.filePath(QStringLiteral("igual.db"));
        const QString script = m_dir.filePath(QStringLiteral("igual.sql"));
        // The same order count and seed for both outputs, so the SQLite file and the SQL script
        // hold the same generated data.
        const QStringList common{QStringLiteral("--ordenes"), QStringLiteral("1000"),
                                 QStringLiteral("--semilla"), QStringLiteral("77")};
        QCOMPARE(
            octest::runCommand(bin(QStringLiteral("generar-demo")), common + QStringList{"--salida", sqlite}),
            0);
        // Same generator and options; only the output format differs.
        QCOMPARE(octest::runCommand(bin(QStringLiteral("generar-demo")),
                                    common + QStringList{"--formato", "postgresql", "--salida", script}),
                 0);
        QString err;
        // This connects to the "postgres" database because the new one doesn't exist yet. The name
        // goes into the statement unquoted, and it is built only from letters, digits and
        // underscores.
        QCOMPARE(octest::runPsql({QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-c"),
                                  QStringLiteral("CREATE DATABASE %1").arg(m_database)},
                                 &err),
                 0);
        // psql's output collected in err is printed if loading the script fails.
        QVERIFY2(octest::runPsql({QStringLiteral("-d"), m_database, QStringLiteral("-f"), script}, &err) == 0,
                 qPrintable(err));
        // A server whose literals still take backslash escapes: the values written into statements as
        // the driver's literals must still be read as they were typed (the row with a backslash in a
        // code ends its literal with one).
        QCOMPARE(
            octest::runPsql(
                {QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-c"),
                 QStringLiteral("ALTER DATABASE %1 SET standard_conforming_strings = off").arg(m_database)},
                &err),
            0);
        // The embedded launch leaves @Server empty and names the SQLite file as @DbName. The
        // server launch puts host:port in @Server.
        m_sqliteLaunch = QStringLiteral("@Server=; @DbName=%1; @Usuario=demo; @Password=demo;").arg(sqlite);
        m_serverLaunch =
            QStringLiteral("@Server=%1:%2; @DbName=%3; @Usuario=%4; @Password=%5;")
                .arg(qEnvironmentVariable("OC_PG_HOST"), qEnvironmentVariable("OC_PG_PORT"), m_database,
                     qEnvironmentVariable("OC_PG_USER"), qEnvironmentVariable("OC_PG_PASSWORD"));
    }
    // Nothing is dropped if initTestCase skipped before naming the database. The result is
    // ignored, so a failed drop doesn't fail the run.
    void cleanupTestCase() {
        if (!m_database.isEmpty())
            octest::runPsql({QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-c"),
                             QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_database)});
    }

    // Each row's list goes after the launch text and before --salida, on both backends alike.
    void sameRowsAndTotals_data() {
        QTest::addColumn<QStringList>("options");
        // No options: the default report with every row.
        QTest::newRow("RP_OC, all") << QStringList{};
        QTest::newRow("RP_OC, a date and supplier range")
            << QStringList{"--fecha-desde",     "01/03/2025", "--fecha-hasta",     "30/06/2025",
                           "--proveedor-desde", "P005",       "--proveedor-hasta", "P020"};
        // Lower-case codes must select the same rows on both backends.
        QTest::newRow("RP_OC, supplier codes in lower case")
            << QStringList{"--proveedor-desde", "p005", "--proveedor-hasta", "p009"};
        // Only a lower bound, written as a prefix with a trailing *.
        QTest::newRow("RP_OC, supplier pattern") << QStringList{"--proveedor-desde", "P01*"};
        // On the server the values travel inside the statement's text, as the driver's literals.
        QTest::newRow("RP_OC, a quote, a question mark and a backslash in supplier codes")
            << QStringList{"--proveedor-desde", "P00'5", "--proveedor-hasta", "P02?\\"};
        // The two bounds differ in case: a0100 is in lower case, A0110 in capitals.
        QTest::newRow("RP_OC, orders with a line in an article range")
            << QStringList{"--articulo-desde", "a0100", "--articulo-hasta", "A0110"};
        QTest::newRow("RP_OC_Cumplimiento, whole orders with an article of a pattern")
            << QStringList{"--reporte", "RP_OC_Cumplimiento", "--articulo-desde", "A02*"};
        QTest::newRow("RP_OC_Det, lines of an article range") << QStringList{
            "--reporte", "RP_OC_Det", "--articulo-desde", "A0100", "--articulo-hasta", "A0110"};
        // Dates are written day/month/year.
        QTest::newRow("RP_OC_Det") << QStringList{"--reporte",  "RP_OC_Det",     "--fecha-desde",
                                                  "01/01/2026", "--fecha-hasta", "31/01/2026"};
        QTest::newRow("RP_OC_DMR") << QStringList{"--reporte", "RP_OC_DMR"};
        QTest::newRow("RP_OC_FCCore")
            << QStringList{"--reporte", "RP_OC_FCCore", "--agrupar-por-proveedor", "no"};
        QTest::newRow("RP_OC_Cumplimiento") << QStringList{"--reporte", "RP_OC_Cumplimiento"};
        // A detailed run with only a lower date bound.
        QTest::newRow("RP_OC_Cumplimiento_Detallado")
            << QStringList{"--reporte", "RP_OC_Cumplimiento", "--detallado", "--fecha-desde", "01/06/2026"};
    }
    void sameRowsAndTotals() {
        QFETCH(QStringList, options);
        const QString embedded = csv(m_sqliteLaunch, options);
        const QString server = csv(m_serverLaunch, options);
        // Guards against both sides being the same error or an empty report. For example "estado
        // 1: ..." has no newline at all, so it fails here before any comparison.
        QVERIFY2(embedded.count(QLatin1Char('\n')) > 1, qPrintable(embedded.left(400)));
        // Lines are compared one by one only when the texts differ, so the failure names the first
        // differing line, counted from 1, rather than dumping both reports.
        if (embedded != server) {
            const QStringList a = embedded.split(QLatin1Char('\n'));
            const QStringList b = server.split(QLatin1Char('\n'));
            // QStringList::value returns an empty string past the end, so when one report is
            // longer its extra line shows against an empty one. QFAIL stops at the first
            // difference.
            for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i)
                if (a.value(i) != b.value(i))
                    QFAIL(qPrintable(QStringLiteral("line %1 differs:\n  SQLite:     %2\n  PostgreSQL: %3")
                                         .arg(i + 1)
                                         .arg(a.value(i), b.value(i))));
        }
    }

    // The summary per supplier (its own grouped statements, the days late counted by each database's
    // date arithmetic) comes out the same: the Excel summary sheet, cell for cell.
    void sameSummary_data() {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("RP_OC_Cumplimiento") << QStringList{"--reporte", "RP_OC_Cumplimiento"};
        QTest::newRow("RP_OC_Cumplimiento_Detallado, an article range")
            << QStringList{"--reporte", "RP_OC_Cumplimiento", "--detallado", "--articulo-desde",
                           "A0100",     "--articulo-hasta",   "A0200"};
    }
    void sameSummary() {
        QFETCH(QStringList, options);
        // The lambda returns the error output if the run fails. Otherwise it returns the XML of
        // the second worksheet, which unzip -p writes to standard output.
        auto summarySheet = [&](const QString& launch) {
            const QString out =
                m_dir.filePath(QStringLiteral("r%1.xlsx").arg(QRandomGenerator::global()->generate()));
            QString stdOut, stdErr;
            if (octest::runCommand(bin(QStringLiteral("reporte-oc")),
                                   QStringList{launch} + options +
                                       QStringList{QStringLiteral("--salida"), out},
                                   &stdOut, &stdErr, 300000) != 0)
                return stdErr;
            QString sheet;
            // An .xlsx file is a zip archive, and sheet2.xml is its second worksheet. The heading
            // check below confirms it is the summary.
            octest::runCommand(QStringLiteral("unzip"),
                               {QStringLiteral("-p"), out, QStringLiteral("xl/worksheets/sheet2.xml")},
                               &sheet);
            return sheet;
        };
        const QString embedded = summarySheet(m_sqliteLaunch);
        // Checking the embedded sheet for its heading first keeps two empty or error results from
        // passing the comparison.
        QVERIFY2(embedded.contains(QStringLiteral("Resumen por proveedor")), qPrintable(embedded.left(400)));
        // The whole XML text is compared, so every cell must match, not only the totals.
        QCOMPARE(summarySheet(m_serverLaunch), embedded);
    }

    // One PDF per supplier from the server: one query read forward, the same files with the same
    // pages as from the embedded database.
    // The fulfilment report's files end with their own supplier's summary, read on a connection of
    // its own while the rows of the next suppliers stream.
    void sameFilesPerSupplier_data() {
        QTest::addColumn<QString>("report");
        QTest::newRow("order lines") << "RP_OC_Det";
        QTest::newRow("fulfilment, each file with its summary") << "RP_OC_Cumplimiento";
    }
    void sameFilesPerSupplier() {
        QFETCH(QString, report);
        // Both backends get the same bounds: January 2026 and suppliers up to P010.
        const QStringList options{"--reporte",     report,       "--fecha-desde",     "01/01/2026",
                                  "--fecha-hasta", "31/01/2026", "--proveedor-hasta", "P010"};
        // The lambda maps each file name to the text of its PDF. If the run fails, the map holds
        // only an "estado" entry with the error output, so the two sides' key lists differ.
        auto texts = [&](const QString& launch, const QString& folder) {
            QString out, err;
            const int status = octest::runCommand(bin(QStringLiteral("reporte-oc")),
                                                  QStringList{launch} + options +
                                                      QStringList{QStringLiteral("--por-proveedor"), folder},
                                                  &out, &err, 300000);
            QMap<QString, QString> byName;
            if (status != 0) {
                byName.insert(QStringLiteral("estado"), err);
                return byName;
            }
            for (const QString& name : QDir(folder).entryList(QDir::Files)) {
                QString text;
                // pdftotext -layout keeps the page layout, and "-" sends the text to standard
                // output.
                octest::runCommand(QStringLiteral("pdftotext"), {"-layout", QDir(folder).filePath(name), "-"},
                                   &text);
                // The time printed is the run's own.
                text.remove(QRegularExpression(QStringLiteral("Impreso el [0-9/]+ [0-9:]+")));
                byName.insert(name, text);
            }
            return byName;
        };
        // Separate folders per backend and per report keep each side's files apart.
        const auto embedded =
            texts(m_sqliteLaunch, m_dir.filePath(QStringLiteral("por-proveedor-sqlite-") + report));
        const auto server =
            texts(m_serverLaunch, m_dir.filePath(QStringLiteral("por-proveedor-pg-") + report));
        // More than one file is required, so neither a lone "estado" entry nor a single supplier
        // passes.
        QVERIFY2(embedded.size() > 1, qPrintable(embedded.keys().join(u' ')));
        if (report == u"RP_OC_Cumplimiento") {
            // Each file's summary names its own supplier's code, and only that one.
            for (auto it = embedded.cbegin(); it != embedded.cend(); ++it) {
                // The supplier code is the file name up to its first underscore; for example
                // "P003_x.pdf" gives "P003".
                const QString code = it.key().section(u'_', 0, 0);
                // Takes everything after the first "Resumen por proveedor"; the result is empty if
                // the heading is missing.
                const QString summary = it.value().section(QStringLiteral("Resumen por proveedor"), 1);
                QVERIFY2(!summary.isEmpty(), qPrintable(it.key()));
                // Every word made of P and three digits in the summary must equal the file's code.
                // At least one match is required, so a summary with no code can't pass.
                QRegularExpressionMatchIterator m =
                    QRegularExpression(QStringLiteral("\\b(P\\d{3})\\b")).globalMatch(summary);
                QVERIFY2(m.hasNext(), qPrintable(it.key()));
                while (m.hasNext())
                    QCOMPARE(m.next().captured(1), code);
            }
        }
        // QMap keys come out sorted, so the two name lists compare in order.
        QCOMPARE(server.keys(), embedded.keys());
        // Each file's text is compared on its own, and a failure names the file.
        for (const QString& name : embedded.keys())
            QVERIFY2(server.value(name) == embedded.value(name), qPrintable(name));
    }
};

OC_TEST_MAIN(TestServerReports)
#include "tst_serverreports.moc"
