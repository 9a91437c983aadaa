// The form's "IMPRESORA" on the real report engine, off screen: the report reaches the default
// queue of the private print service that ./test starts, and a print service that takes the
// connection but never answers neither freezes the window nor leaves the form unusable. While a
// report goes to the printer the window keeps turning behind a progress window with "Cancelar".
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
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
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
    void cancelStopsThePrint();
    void silentServiceKeepsTheWindowAlive();

private:
    void clickPrint() {
        QTest::mouseClick(qobject_cast<PravikBar*>(m_form->PravikBar1())->button(QStringLiteral("IMPRESORA")),
                          Qt::LeftButton);
    }

    // What the window showed while a print ran: its timer ticks, and the progress window's cancel
    // button, which `press` presses at once.
    struct WhilePrinting {
        int ticks = 0;
        bool sawCancel = false;
        QPointer<QPushButton> cancel; // null again once the progress window is gone
    };
    void watchWhilePrinting(QTimer& timer, WhilePrinting& seen, bool press) {
        connect(&timer, &QTimer::timeout, this, [&seen, press] {
            ++seen.ticks;
            if (seen.sawCancel)
                return;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QProgressDialog*>(w);
                if (!dialog || !dialog->isVisible())
                    continue;
                for (QPushButton* b : dialog->findChildren<QPushButton*>())
                    if (b->text() == QStringLiteral("Cancelar"))
                        seen.cancel = b;
                seen.sawCancel = seen.cancel;
                if (seen.sawCancel && press)
                    seen.cancel->click();
            }
        });
        timer.start(10);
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
    QTimer timer;
    WhilePrinting seen;
    watchWhilePrinting(timer, seen, false);
    clickPrint();
    timer.stop();
    // The window's events kept turning behind a progress window that offered to cancel, and the
    // user is told once, as information, which printer took the job and its number.
    QVERIFY2(seen.sawCancel, "no progress window with Cancelar while printing");
    QVERIFY(seen.ticks >= 2);
    QCOMPARE(m_messages->shown.size(), 1);
    static const QRegularExpression sent(
        QStringLiteral("\\|Enviado a la impresora (\\S+) \\(trabajo (\\d+)\\)$"));
    const QRegularExpressionMatch m = sent.match(m_messages->shown.first());
    QVERIFY2(m.hasMatch(), qPrintable(m_messages->shown.first()));
    QCOMPARE(m.captured(1), m_queue);
    QVERIFY(m.captured(2).toInt() > 0);
    QCOMPARE(m_messages->icons.first(), UserMessages::Icon::Information);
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

void TestPrintForm::cancelStopsThePrint() {
    // Every supplier: enough pages that the layout is still going when Cancelar is pressed.
    m_form->txtfields(3)->clear();
    m_form->txtfields(2)->clear();
    const octest::FolderState before = octest::pdfsIn(m_outputFolder);
    const QString salida = m_dir->filePath(QStringLiteral("salida"));
    const octest::FolderState savedBefore = octest::pdfsIn(salida);
    QTimer timer;
    WhilePrinting seen;
    watchWhilePrinting(timer, seen, true);
    clickPrint();
    timer.stop();
    QVERIFY2(seen.sawCancel, "no progress window with Cancelar while printing");
    QCOMPARE(dynamic_cast<ReportEngineImpl&>(Services::reportEngine()).lastPrintOutcome(),
             ReportEngineImpl::PrintOutcome::Cancelled);
    // Nothing printed, nothing saved instead, nothing said.
    QCOMPARE(m_messages->shown, QStringList{});
    QCOMPARE(octest::pdfsIn(salida), savedBefore);
    QCOMPARE(octest::waitForPrintedPdf(m_outputFolder, before, 3000), QString());
    // The progress window is gone and the form takes the next command.
    QVERIFY(!seen.cancel);
    m_form->txtfields(3)->setText(QStringLiteral("P001"));
    m_form->txtfields(2)->setText(QStringLiteral("P001"));
    clickPrint();
    QCOMPARE(m_messages->shown.size(), 1);
    QVERIFY2(m_messages->shown.first().contains(QStringLiteral("Enviado a la impresora")),
             qPrintable(m_messages->shown.first()));
    const QString printed = octest::waitForPrintedPdf(m_outputFolder, before);
    QVERIFY2(!printed.isEmpty(), qPrintable("nothing arrived in " + m_outputFolder));
    m_printed << printed;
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
    QCOMPARE(m_messages->shown.size(), 2);
    QVERIFY2(m_messages->shown.last().contains(QStringLiteral("Enviado a la impresora")),
             qPrintable(m_messages->shown.last()));
    const QString printed = octest::waitForPrintedPdf(m_outputFolder, before);
    QVERIFY2(!printed.isEmpty(), qPrintable("nothing arrived in " + m_outputFolder));
    m_printed << printed;
}

OC_TEST_MAIN_WITH(QApplication, TestPrintForm)
#include "tst_printform.moc"
