// The form's "IMPRESORA" on the real report engine, off screen: the report reaches the default
// queue of the private print service that ./test starts, and a print service that takes the
// connection but never answers neither freezes the window nor leaves the form unusable.
#include "Doubles.h"
#include "ModGlobal.h"
#include "PravikBar.h"
#include "PrintingFixture.h"
#include "PurchaseOrderReportForm.h"
#include "ReportEngineImpl.h"
#include "Services.h"
#include "WidgetServices.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace oc;

class TestPrintForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void printsFromTheForm();
    void silentServiceKeepsTheWindowAlive();

private:
    void clickPrint() {
        QTest::mouseClick(qobject_cast<PravikBar*>(m_form->PravikBar1())->button(QStringLiteral("IMPRESORA")),
                          Qt::LeftButton);
    }

    QString m_queue;
    QString m_outputFolder;
    QByteArray m_server;
    std::unique_ptr<QTemporaryDir> m_dir; // the program folder: database, report file, "salida"
    QString m_database;
    octest::RecordingMessages* m_messages = nullptr;
    std::unique_ptr<PurchaseOrderReportForm> m_form;
    QStringList m_printed;
};

void TestPrintForm::initTestCase() {
    m_queue = octest::testQueue();
    if (m_queue.isEmpty())
        QSKIP("No private print service: ./test starts one (OC_SKIP_PRINTING=1 leaves it out).");
    m_outputFolder = octest::cupsPdfOutputFolder(m_queue);
    m_server = qgetenv("CUPS_SERVER");
    m_dir = std::make_unique<QTemporaryDir>();
    m_database = m_dir->filePath(QStringLiteral("demo.db"));
    QCOMPARE(octest::runCommand(octest::programDir() + QStringLiteral("/generar-demo"),
                                {"--ordenes", "1000", "--salida", m_database}),
             0);
    QVERIFY(QFile::copy(octest::programDir() + QStringLiteral("/RP_OC.rpt"), m_dir->filePath("RP_OC.rpt")));
}

void TestPrintForm::init() {
    Services::reset();
    resetModGlobal();
    installWidgetServices();
    auto messages = std::make_unique<octest::RecordingMessages>();
    m_messages = messages.get();
    Services::set(std::move(messages));
    Services::setProgramFolder(m_dir->path());
    setEndProgramHandler(
        [](int status) { QFAIL(qPrintable(QStringLiteral("the program ended (%1)").arg(status))); });
    modGlobal().CommandLine =
        QStringLiteral("@Server=; @DbName=%1; @Usuario=demo; @Password=demo; @UsuarioLogeado=demo; @Caja=1;")
            .arg(m_database);
    m_form = std::make_unique<PurchaseOrderReportForm>();
    m_form->load();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // Orders of four suppliers: a few pages.
    m_form->txtfields(3)->setText(QStringLiteral("P001"));
    m_form->txtfields(2)->setText(QStringLiteral("P004"));
}

void TestPrintForm::cleanup() {
    qputenv("CUPS_SERVER", m_server);
    m_form.reset();
    Services::reset();
    setEndProgramHandler({});
    if (!QTest::currentTestFailed()) {
        for (const QString& file : std::as_const(m_printed))
            QFile::remove(file);
    }
    m_printed.clear();
}

void TestPrintForm::printsFromTheForm() {
    const octest::FolderState before = octest::pdfsIn(m_outputFolder);
    clickPrint();
    QCOMPARE(m_messages->shown, QStringList{});
    const QString printed = octest::waitForPrintedPdf(m_outputFolder, before);
    QVERIFY2(!printed.isEmpty(), qPrintable("nothing arrived in " + m_outputFolder));
    m_printed << printed;

    // The request the form made, exported: the same pages on the same paper.
    const QString exported = m_dir->filePath(QStringLiteral("export.pdf"));
    Services::reportEngine().WriteReport(exported);
    const octest::PdfFacts sheet = octest::pdfFacts(printed);
    const octest::PdfFacts file = octest::pdfFacts(exported);
    QVERIFY(file.pages > 1);
    QCOMPARE(sheet.pages, file.pages);
    QCOMPARE(sheet.pageSize, file.pageSize);
}

void TestPrintForm::silentServiceKeepsTheWindowAlive() {
    octest::SilentService silent;
    QVERIFY(!silent.server().isEmpty());
    qputenv("CUPS_SERVER", silent.server().toUtf8());
    dynamic_cast<ReportEngineImpl&>(Services::reportEngine()).setPrinterLookupTimeout(1500);

    // The window's own events keep turning while the engine waits for the print service.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(50);
    clickPrint();
    ticker.stop();
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));

    QCOMPARE(m_messages->shown.size(), 1);
    const QString prefix =
        QStringLiteral("Aviso al Operador|El servicio de impresión no responde: el informe se guardó en ");
    QVERIFY2(m_messages->shown.first().startsWith(prefix), qPrintable(m_messages->shown.first()));
    const QString saved = m_messages->shown.first().mid(prefix.size());
    QVERIFY2(saved.startsWith(m_dir->filePath(QStringLiteral("salida/RP_OC_"))), qPrintable(saved));
    QVERIFY(octest::pdfFacts(saved).pages > 1);

    // With the service back, the next command prints: nothing was left stuck.
    qputenv("CUPS_SERVER", m_server);
    const octest::FolderState before = octest::pdfsIn(m_outputFolder);
    clickPrint();
    QCOMPARE(m_messages->shown.size(), 1);
    const QString printed = octest::waitForPrintedPdf(m_outputFolder, before);
    QVERIFY2(!printed.isEmpty(), qPrintable("nothing arrived in " + m_outputFolder));
    m_printed << printed;
}

OC_TEST_MAIN_WITH(QApplication, TestPrintForm)
#include "tst_printform.moc"
