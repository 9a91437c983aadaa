// The password of the launch string never shows: not on standard output or error, not in a file the
// program writes, whatever path the run takes.
#include "TestSupport.h"

#include <QtTest>

// The sentinel is distinct enough that any occurrence in captured streams or written files can
// only come from the launch string's password, and every check below searches for this exact text.
static const QString Sentinel = QStringLiteral("Zx9-CENTINELA-SECRETA");

class TestSecrets : public QObject {
    Q_OBJECT
private:
    // Holds the generated database, the broken report file and every output a run writes, and the
    // final scan in neverShown walks this folder, so anything a run leaves here is checked.
    QTemporaryDir m_dir;
    QString m_db;

    QString bin(const QString& name) const { return octest::programDir() + QLatin1Char('/') + name; }
    // Builds a launch string that carries the sentinel as its password; most rows pass an empty
    // server and only the connection rows give a host:port.
    QString launch(const QString& server, const QString& database) const {
        return QStringLiteral("@Server=%1; @DbName=%2; @Usuario=ana; @Password=%3; @Caja=1;")
            .arg(server, database, Sentinel);
    }

private Q_SLOTS:
    // Runs once before every row: it generates a demo database with 1000 orders, then points the
    // RP_OC_FCCore report at a file that cannot be parsed, so the "bad report file" row has a
    // failing report to hit.
    void initTestCase() {
        m_db = m_dir.filePath(QStringLiteral("secreta.db"));
        QCOMPARE(
            octest::runCommand(bin(QStringLiteral("generar-demo")), {"--ordenes", "1000", "--salida", m_db}),
            0);
        // A report registered with a file that is not a report.
        QFile broken(m_dir.filePath(QStringLiteral("roto.rpt")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The written text stops right after a key, so the file cannot parse as a report.
        broken.write("{ \"titulo\": ");
        broken.close();
        // The sqlite3 tool rewrites the report's file column, matching the report by name; a
        // nonzero exit stops the whole test case.
        QCOMPARE(
            octest::runCommand(
                QStringLiteral("sqlite3"),
                {m_db, QStringLiteral("UPDATE TA_REPORTES SET Archivo = '%1' WHERE NOMBRE = 'RP_OC_FCCore'")
                           .arg(broken.fileName())}),
            0);
    }

    // Each row names a program, its arguments with placeholders, the connection parts, the exit
    // status expected and an optional output file to inspect.
    void neverShown_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments"); // {launch} is replaced by the launch string
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output"); // a file the run writes, checked too

        // The process id keeps this path unique to the run, so that a stale file cannot make the
        // "no such database" rows open something.
        const QString db =
            QDir::temp().filePath(QStringLiteral("no-existe-%1.db").arg(QCoreApplication::applicationPid()));
        QTest::newRow("batch: no such database")
            << "reporte-oc" << QStringList{"{launch}", "--explicar"} << "" << db << 3 << "";
        QTest::newRow("batch: no server")
            << "reporte-oc" << QStringList{"{launch}", "--explicar"} << "127.0.0.1:1"
            << "suite" << 3 << "";
        // This row exists only when OC_PG_PORT is set, so a run without that server configured
        // skips it instead of failing.
        if (!qEnvironmentVariableIsEmpty("OC_PG_PORT"))
            QTest::newRow("batch: wrong password")
                << "reporte-oc" << QStringList{"{launch}", "--explicar"}
                << QStringLiteral("127.0.0.1:") + qEnvironmentVariable("OC_PG_PORT")
                << qEnvironmentVariable("OC_PG_DATABASE") << 3 << "";
        // Here the expected status is 4; the connection failures expect 3, the rejected range 1
        // and the runs that write output 0.
        QTest::newRow("batch: bad report file")
            << "reporte-oc" << QStringList{"{launch}", "--reporte", "RP_OC_FCCore", "--salida", "{out}.pdf"}
            << ""
            << "{db}" << 4 << "";
        QTest::newRow("batch: rejected range")
            << "reporte-oc"
            << QStringList{"{launch}", "--proveedor-desde", "P020", "--proveedor-hasta", "P001"} << ""
            << "{db}" << 1 << "";
        QTest::newRow("batch: explained request")
            << "reporte-oc" << QStringList{"{launch}", "--explicar"} << ""
            << "{db}" << 0 << "";
        QTest::newRow("batch: CSV written")
            << "reporte-oc" << QStringList{"{launch}", "--salida", "{out}.csv"} << ""
            << "{db}" << 0 << "{out}.csv";
        QTest::newRow("batch: PDF written")
            << "reporte-oc" << QStringList{"{launch}", "--salida", "{out}.pdf"} << ""
            << "{db}" << 0 << "{out}.pdf";
        QTest::newRow("window: no such database")
            << "ordenes-compra" << QStringList{"{launch}"} << "" << db << 1 << "";
    }
    void neverShown() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(int, status);
        QFETCH(QString, output);
        // The output base name comes from the row tag with blanks turned into underscores and
        // colons dropped, e.g. "batch: CSV written" becomes "salida-batch_CSV_written", and the
        // row's "{out}.csv" then names that path plus ".csv".
        const QString out = m_dir.filePath(QStringLiteral("salida-%1")
                                               .arg(QTest::currentDataTag())
                                               .replace(QLatin1Char(' '), QLatin1Char('_'))
                                               .remove(QLatin1Char(':')));
        // Only the database placeholder is resolved here; the "no such database" rows carry a full
        // path and pass through unchanged.
        database.replace(QStringLiteral("{db}"), m_db);
        // The launch string is built after the database substitution, so the {db} rows embed the
        // real generated file.
        for (QString& a : arguments)
            a.replace(QStringLiteral("{launch}"), launch(server, database))
                .replace(QStringLiteral("{out}"), out);
        output.replace(QStringLiteral("{out}"), out);

        QString stdOut, stdErr;
        // QT_QPA_PLATFORM=offscreen is passed so the window program can start without a display.
        QCOMPARE(octest::runCommand(bin(program), arguments, &stdOut, &stdErr, 120000,
                                    {QStringLiteral("QT_QPA_PLATFORM=offscreen")}),
                 status);
        // On failure the captured stream itself is printed, which shows where the secret appeared.
        QVERIFY2(!stdOut.contains(Sentinel), qPrintable(stdOut));
        QVERIFY2(!stdErr.contains(Sentinel), qPrintable(stdErr));
        if (!output.isEmpty()) {
            QVERIFY(QFileInfo::exists(output));
            QString text;
            // The pdftotext tool extracts the PDF's text to its standard output ("-"); any other
            // output is read as UTF-8 text.
            if (output.endsWith(QStringLiteral(".pdf")))
                QCOMPARE(
                    octest::runCommand(QStringLiteral("pdftotext"), {output, QStringLiteral("-")}, &text), 0);
            else {
                QFile f(output);
                QVERIFY(f.open(QIODevice::ReadOnly));
                text = QString::fromUtf8(f.readAll());
            }
            // More than 100 characters are required, so an empty or near-empty file cannot pass
            // the secret check by having no text.
            QVERIFY(text.size() > 100);
            QVERIFY(!text.contains(Sentinel));
        }
        // Nothing else the run left in its folder carries it either.
        for (const QFileInfo& f : QDir(m_dir.path()).entryInfoList(QDir::Files)) {
            // Files with the db suffix are left out of the scan, so the generated database is not
            // searched.
            if (f.suffix() == QLatin1String("db"))
                continue;
            QFile file(f.filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Bytes are compared against the UTF-8 form of the sentinel; outputs from earlier rows
            // still lie in the folder, so each row scans them again.
            QVERIFY2(!file.readAll().contains(Sentinel.toUtf8()), qPrintable(f.fileName()));
        }
    }
};

OC_TEST_MAIN(TestSecrets)
#include "tst_secrets.moc"
