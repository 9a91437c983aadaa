// reporte-oc without --salida sends the report to the system's default printer: here the cups-pdf
// queue of the private print service that ./test starts. What the queue writes is compared with the
// same report exported to PDF on the same paper; each fault of the queue or of the service gives one
// message, the report in the output folder and an exit status a scheduler can act on.
#include "PrintingFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

QString batchCommand() {
    return octest::programDir() + QStringLiteral("/reporte-oc");
}

// Orders of four suppliers: a report of a few pages.
const QStringList Request = {"--proveedor-desde", "P001", "--proveedor-hasta", "P004"};

int jobCount(const QString& queue) {
    QString out;
    octest::runCommand(QStringLiteral("lpstat"), {"-W", "all", "-o", queue}, &out);
    return int(out.split(u'\n', Qt::SkipEmptyParts).size());
}

} // namespace

class TestPrintBatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void printsOnThePrintersPaper_data();
    void printsOnThePrintersPaper();
    void faults_data();
    void faults();

private:
    QString launch(const QString& database) const {
        return QStringLiteral(
                   "@Server=; @DbName=%1; @Usuario=demo; @Password=demo; @UsuarioLogeado=demo; @Caja=1;")
            .arg(database);
    }
    // The same request written to a PDF by --salida, with the report laid out on `paper`.
    QString exportOn(const QString& paper);

    QString m_queue;
    QString m_outputFolder;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_database;
    QStringList m_made; // files the tests leave behind outside their temporary folder
    bool m_driverChanged = false;
};

void TestPrintBatch::initTestCase() {
    m_queue = octest::testQueue();
    if (m_queue.isEmpty())
        QSKIP("No private print service: ./test starts one (OC_SKIP_PRINTING=1 leaves it out).");
    m_outputFolder = octest::cupsPdfOutputFolder(m_queue);
    m_dir = std::make_unique<QTemporaryDir>();
    m_database = m_dir->filePath(QStringLiteral("demo.db"));
    QString out, err;
    QCOMPARE(octest::runCommand(octest::programDir() + QStringLiteral("/generar-demo"),
                                {"--ordenes", "1000", "--salida", m_database}, &out, &err),
             0);
}

void TestPrintBatch::cleanup() {
    // The queue as the script made it, whatever a test did to it.
    // Jobs held by a paused queue go before it resumes, so they never print.
    octest::printAdmin(QStringLiteral("cancel"), {"-a", m_queue});
    octest::printAdmin(QStringLiteral("cupsaccept"), {m_queue});
    octest::printAdmin(QStringLiteral("cupsenable"), {m_queue});
    if (m_driverChanged)
        octest::printAdmin(QStringLiteral("lpadmin"),
                           {"-p", m_queue, "-m", "lsb/usr/cups-pdf/CUPS-PDF_opt.ppd"});
    m_driverChanged = false;
    octest::printAdmin(QStringLiteral("lpadmin"), {"-p", m_queue, "-o", "media=A4"});
    if (!QTest::currentTestFailed()) {
        for (const QString& file : std::as_const(m_made))
            QFile::remove(file);
    }
    m_made.clear();
}

QString TestPrintBatch::exportOn(const QString& paper) {
    const QString pdf = m_dir->filePath(QStringLiteral("export-%1.pdf").arg(paper));
    if (QFileInfo::exists(pdf))
        return pdf;
    // The shipped report file with another paper, registered in a copy of the database.
    QFile shipped(octest::programDir() + QStringLiteral("/RP_OC.rpt"));
    if (!shipped.open(QIODevice::ReadOnly))
        return QString();
    QJsonObject report = QJsonDocument::fromJson(shipped.readAll()).object();
    report.insert(QStringLiteral("paper"), paper);
    const QString reportFile = m_dir->filePath(QStringLiteral("RP_OC_%1.rpt").arg(paper));
    QFile copy(reportFile);
    if (!copy.open(QIODevice::WriteOnly))
        return QString();
    copy.write(QJsonDocument(report).toJson());
    copy.close();
    const QString database = m_dir->filePath(QStringLiteral("demo-%1.db").arg(paper));
    QFile::copy(m_database, database);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("paper"));
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery update(db);
            update.prepare(QStringLiteral("UPDATE TA_REPORTES SET Archivo = ? WHERE NOMBRE = 'RP_OC'"));
            update.addBindValue(reportFile);
            update.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("paper"));
    QString out, err;
    if (octest::runCommand(batchCommand(),
                           QStringList{launch(database)} + Request + QStringList{"--salida", pdf}, &out,
                           &err) != 0) {
        qWarning("%s", qPrintable(err));
        return QString();
    }
    return pdf;
}

void TestPrintBatch::printsOnThePrintersPaper_data() {
    QTest::addColumn<QString>("media");   // the queue's default paper, as lpadmin sets it
    QTest::addColumn<QString>("paper");   // the same paper in a report file
    QTest::addColumn<QSizeF>("pageSize"); // points
    QTest::addColumn<int>("edge");        // points the printer cannot print on, each side

    QTest::newRow("A4, the report's own paper") << "A4"
                                                << "A4" << QSizeF(595, 842) << 0;
    QTest::newRow("Letter: laid out again for the printer") << "Letter"
                                                            << "Letter" << QSizeF(612, 792) << 0;
    QTest::newRow("edges wider than the report's margins: scaled into the printable area")
        << "A4"
        << "A4" << QSizeF(595, 842) << 45;
}

void TestPrintBatch::printsOnThePrintersPaper() {
    QFETCH(QString, media);
    QFETCH(QString, paper);
    QFETCH(QSizeF, pageSize);
    QFETCH(int, edge);
    if (edge > 0) {
        // The queue's own driver file, with a printable area that stops `edge` points short of
        // every side of each paper.
        QFile installed(QDir(qEnvironmentVariable("OC_CUPS_DIR")).filePath("etc/ppd/" + m_queue + ".ppd"));
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QString ppd = QString::fromUtf8(installed.readAll());
        static const QRegularExpression area(
            QStringLiteral("^(\\*ImageableArea [^:]+: )\"0 0 ([\\d.]+) ([\\d.]+)\"$"),
            QRegularExpression::MultilineOption);
        QStringList lines = ppd.split(u'\n');
        for (QString& line : lines) {
            const QRegularExpressionMatch m = area.match(line);
            if (m.hasMatch())
                line = QStringLiteral("%1\"%2 %2 %3 %4\"")
                           .arg(m.captured(1))
                           .arg(edge)
                           .arg(m.captured(2).toDouble() - edge)
                           .arg(m.captured(3).toDouble() - edge);
        }
        const QString narrow = m_dir->filePath(QStringLiteral("bordes.ppd"));
        QFile file(narrow);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines.join(u'\n').toUtf8());
        file.close();
        QVERIFY(lines.join(u'\n') != ppd);
        QVERIFY(octest::printAdmin(QStringLiteral("lpadmin"), {"-p", m_queue, "-P", narrow}));
        m_driverChanged = true;
    }
    QVERIFY(octest::printAdmin(QStringLiteral("lpadmin"), {"-p", m_queue, "-o", "media=" + media}));

    const octest::FolderState before = octest::pdfsIn(m_outputFolder);
    QString out, err;
    const int status =
        octest::runCommand(batchCommand(), QStringList{launch(m_database)} + Request, &out, &err);
    QVERIFY2(status == 0, qPrintable(err));
    QVERIFY2(out.startsWith(QStringLiteral("El informe se envió a la impresora %1 (trabajo ").arg(m_queue)),
             qPrintable(out));
    QCOMPARE(err, QString());

    const QString exported = exportOn(paper);
    QVERIFY(!exported.isEmpty());
    const QString printed = octest::waitForPrintedPdf(m_outputFolder, before);
    QVERIFY2(!printed.isEmpty(), qPrintable("nothing arrived in " + m_outputFolder));
    m_made << printed;

    const octest::PdfFacts sheet = octest::pdfFacts(printed);
    const octest::PdfFacts file = octest::pdfFacts(exported);
    QVERIFY(file.pages > 1);
    QCOMPARE(sheet.pages, file.pages);
    QCOMPARE(file.pageSize, pageSize);
    QCOMPARE(sheet.pageSize, pageSize);
    const QRectF printable = QRectF(QPointF(0, 0), pageSize).adjusted(edge, edge, -edge, -edge);
    for (int page : {1, file.pages}) {
        const QRectF printedInk = octest::inkBox(printed, page, m_dir->path());
        const QRectF exportedInk = octest::inkBox(exported, page, m_dir->path());
        QVERIFY(!exportedInk.isEmpty());
        const QString boxes = QStringLiteral("page %1: printed %2,%3 %4x%5, exported %6,%7 %8x%9")
                                  .arg(page)
                                  .arg(printedInk.x())
                                  .arg(printedInk.y())
                                  .arg(printedInk.width())
                                  .arg(printedInk.height())
                                  .arg(exportedInk.x())
                                  .arg(exportedInk.y())
                                  .arg(exportedInk.width())
                                  .arg(exportedInk.height());
        // Everything lands where the printer can print it...
        QVERIFY2(printable.contains(printedInk), qPrintable(boxes));
        if (edge == 0) {
            // ...where the export has it: nothing moved, shrank or was cut off.
            for (qreal d :
                 {printedInk.left() - exportedInk.left(), printedInk.top() - exportedInk.top(),
                  printedInk.right() - exportedInk.right(), printedInk.bottom() - exportedInk.bottom()})
                QVERIFY2(std::abs(d) <= 6, qPrintable(boxes));
        } else {
            // ...smaller, but whole: a column cut off would change the shape of the ink.
            QVERIFY2(printedInk.width() < exportedInk.width(), qPrintable(boxes));
            QVERIFY2(std::abs(printedInk.width() / printedInk.height() -
                              exportedInk.width() / exportedInk.height()) < 0.03,
                     qPrintable(boxes));
        }
    }
}

void TestPrintBatch::faults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // %1: the PDF written instead
    QTest::addColumn<bool>("queued");     // the queue took a job

    QTest::newRow("queue that rejects jobs")
        << "reject" << 5 << "La impresora PDF no acepta trabajos: el informe se guardó en %1" << false;
    QTest::newRow("paused queue") << "pause" << 0
                                  << "La impresora PDF está en pausa: el trabajo queda en espera" << true;
    QTest::newRow("no print service")
        << "none" << 5 << "No hay un servicio de impresión disponible: el informe se guardó en %1" << false;
    QTest::newRow("service that never answers")
        << "silent" << 5 << "El servicio de impresión no responde: el informe se guardó en %1" << false;
}

void TestPrintBatch::faults() {
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(bool, queued);
    message.replace(QStringLiteral("PDF"), m_queue);

    octest::SilentService silent;
    QStringList environment;
    if (fault == QLatin1String("reject"))
        QVERIFY(octest::printAdmin(QStringLiteral("cupsreject"), {m_queue}));
    else if (fault == QLatin1String("pause"))
        QVERIFY(octest::printAdmin(QStringLiteral("cupsdisable"), {m_queue}));
    else if (fault == QLatin1String("none"))
        environment << "CUPS_SERVER=" + m_dir->filePath(QStringLiteral("sin-servicio.sock"));
    else if (fault == QLatin1String("silent"))
        environment << "CUPS_SERVER=" + silent.server();

    const int jobsBefore = jobCount(m_queue);
    QString out, err;
    QCOMPARE(octest::runCommand(batchCommand(), QStringList{launch(m_database)} + Request, &out, &err, 120000,
                                environment),
             status);
    QCOMPARE(jobCount(m_queue), jobsBefore + (queued ? 1 : 0));

    if (message.contains(QStringLiteral("%1"))) {
        // The report went to the output folder under the program folder; its path is the output.
        const QString saved = out.trimmed();
        m_made << saved;
        QVERIFY2(saved.startsWith(QDir(octest::programDir()).filePath(QStringLiteral("salida/RP_OC_"))),
                 qPrintable(out));
        QCOMPARE(octest::pdfFacts(saved).pages, octest::pdfFacts(exportOn(QStringLiteral("A4"))).pages);
        message = message.arg(saved);
    } else {
        QVERIFY2(out.startsWith(QStringLiteral("El informe se envió a la impresora %1").arg(m_queue)),
                 qPrintable(out));
    }
    // One message, and only that, on standard error.
    QCOMPARE(err, QStringLiteral("Aviso al Operador: %1\n").arg(message));
}

OC_TEST_MAIN(TestPrintBatch)
#include "tst_printbatch.moc"
