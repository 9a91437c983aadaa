// The PDF drawn on two threads (one lays pages out, the other shapes, compresses and writes them):
// the same file byte for byte as on one thread, and a run that is cancelled or fails, on either
// side, ends as it does on one thread: the same message, no file left, no thread left waiting.

#include "CanvasThread.h"
#include "OutputFile.h"
#include "ReportErrors.h"
#include "ReportOutput.h"
#include "ReportTestKit.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

using namespace oc::report;

Q_DECLARE_METATYPE(oc::report::PdfThreads)

namespace {

const QString OcOnly = QStringLiteral("TrimLeft(TrimRight({C_MV_CPTE.TC})) >= 'OC'  AND "
                                      "TrimLeft(TrimRight({C_MV_CPTE.TC})) <= 'OC' ");

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A canvas that fails when it is given a certain page.
class FailingCanvas : public PageCanvas {
public:
    explicit FailingCanvas(int failAt) : m_failAt(failAt) {}
    void beginPage(int index) override {
        if (index == m_failAt)
            throw std::runtime_error("sin memoria");
    }
    void endPage(int) override {}
    void text(const QRectF&, const QString&, FontRole, Align, QRgb, TextFit) override {}
    void fill(const QRectF&, QRgb) override {}
    void line(const QPointF&, const QPointF&, qreal, QRgb) override {}

private:
    int m_failAt;
};

// Files may grow to `bytes` only while it lives; a write beyond fails with EFBIG instead of
// ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    bool isSet() const { return m_set; }

private:
    rlimit m_saved{};
    void (*m_signal)(int) = nullptr;
    bool m_set = false;
};

} // namespace

class TestPdfThreads : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;

    static QString rpOc() { return reporttest::shippedReport(QStringLiteral("RP_OC.rpt")); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_db = m_dir.filePath(QStringLiteral("demo.db"));
        const QString generator = QDir(octest::programDir()).filePath(QStringLiteral("generar-demo"));
        QVERIFY2(QFileInfo::exists(generator), "build generar-demo first");
        QString err;
        QCOMPARE(octest::runCommand(
                     generator,
                     {QStringLiteral("--ordenes"), QStringLiteral("15000"), QStringLiteral("--salida"), m_db},
                     nullptr, &err),
                 0);
        setPdfTimeForTests(QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53, 589)));
    }

    void cleanup() { setPdfThreads(PdfThreads::Automatic); }

    void cleanupTestCase() { setPdfTimeForTests(QDateTime()); }

    // Every page, every font subset and every offset of the cross-reference table the same. The long
    // reports fill the hand-over queue many times over.
    void sameFileEitherWay_data() {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<int>("minPages");
        QTest::addColumn<int>("maxPages");
        QTest::newRow("grouped by supplier, warranties highlighted")
            << rpOc() << OcOnly
            << QStringList{QStringLiteral("AgruparPorProveedor='-1'"),
                           QStringLiteral("ResaltarGarantias='-1'")}
            << 100 << 1000;
        QTest::newRow("order lines, one quarter")
            << reporttest::shippedReport(QStringLiteral("RP_OC_Det.rpt"))
            << (OcOnly + QStringLiteral(" AND {C_MV_CPTE.Fecha} >= Date(2025,01,01) AND "
                                        "{C_MV_CPTE.Fecha} <= Date(2025,03,31)"))
            << QStringList{QStringLiteral("AgruparPorProveedor='0'")} << 100 << 1000;
        // Ends with the per-supplier summary and its bar chart, drawn on the second thread too.
        QTest::newRow("fulfilment with its summary and chart")
            << reporttest::shippedReport(QStringLiteral("RP_OC_Cumplimiento.rpt"))
            << (OcOnly + QStringLiteral(" AND {C_MV_CPTE.Fecha} >= Date(2025,01,01) AND "
                                        "{C_MV_CPTE.Fecha} <= Date(2025,06,30)"))
            << QStringList{QStringLiteral("FechaInforme=Date(2025,07,15)")} << 16 << 1000;
        // Shorter than the hand-over queue: the last page reaches the thread after the producer ended.
        QTest::newRow("one page") << rpOc()
                                  << (OcOnly +
                                      QStringLiteral(" AND {C_MV_CPTE.Fecha} >= Date(2026,02,01) AND "
                                                     "{C_MV_CPTE.Fecha} <= Date(2026,02,01)"))
                                  << QStringList{QStringLiteral("AgruparPorProveedor='0'")} << 1 << 1;
    }
    void sameFileEitherWay() {
        QFETCH(QString, report);
        QFETCH(QString, selection);
        QFETCH(QStringList, assignments);
        QFETCH(int, minPages);
        QFETCH(int, maxPages);
        const auto prepared = reporttest::prepare(report, selection, m_db, assignments);
        const QString one = m_dir.filePath(QStringLiteral("one.pdf"));
        const QString two = m_dir.filePath(QStringLiteral("two.pdf"));
        setPdfThreads(PdfThreads::One);
        QVERIFY(writePdf(*prepared, one));
        setPdfThreads(PdfThreads::Two);
        QVERIFY(writePdf(*prepared, two));

        const int pages = reporttest::pdfPages(one);
        QVERIFY2(pages >= minPages && pages <= maxPages, qPrintable(QString::number(pages)));
        if (report.contains(QStringLiteral("Cumplimiento")))
            QVERIFY(reporttest::pdfText(two, pages).contains(QStringLiteral("Resumen por proveedor")));
        QFile a(one), b(two);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray bytesOne = a.readAll(), bytesTwo = b.readAll();
        QCOMPARE(bytesTwo.size(), bytesOne.size());
        QVERIFY(bytesTwo == bytesOne);
        QVERIFY(bytesOne.contains("/CreationDate (D:20260314092653)"));
    }

    // Cancelled at the first page, in the middle, and once the last page is laid out (the thread may
    // have drawn it, but the document is not finished): nothing written, nothing left in the folder.
    void cancelLeavesNothing_data() {
        QTest::addColumn<PdfThreads>("threads");
        QTest::addColumn<int>("cancelAt"); // pages done; -1: the last
        QTest::newRow("two threads, first page") << PdfThreads::Two << 1;
        QTest::newRow("two threads, middle") << PdfThreads::Two << 6;
        QTest::newRow("two threads, last page") << PdfThreads::Two << -1;
        QTest::newRow("one thread, middle") << PdfThreads::One << 6;
    }
    void cancelLeavesNothing() {
        QFETCH(PdfThreads, threads);
        QFETCH(int, cancelAt);
        setPdfThreads(threads);
        QTemporaryDir folder;
        const auto report = reporttest::prepare(rpOc(), OcOnly, m_db);
        std::atomic<bool> cancel{false};
        int lastDone = 0;
        const QString taken =
            writePdfUnderNewName(*report, folder.path(), QStringLiteral("informe"),
                                 QDateTime::currentDateTime(), &cancel, [&](int done, int pages) {
                                     lastDone = done;
                                     if (done == (cancelAt < 0 ? pages : cancelAt))
                                         cancel = true;
                                 });
        QVERIFY(taken.isEmpty());
        QVERIFY(lastDone >= 1);
        if (cancelAt > 0)
            QCOMPARE(lastDone, cancelAt); // the page being drawn is the last
        QCOMPARE(entries(folder.path()), QStringList());
    }

    // A disk that is full from the start, and one whose room runs out after a few pages: the message
    // of one thread, and the file is gone.
    void failedWrite_data() {
        QTest::addColumn<PdfThreads>("threads");
        QTest::addColumn<bool>("fullFromTheStart");
        QTest::newRow("full device, one thread") << PdfThreads::One << true;
        QTest::newRow("full device, two threads") << PdfThreads::Two << true;
        QTest::newRow("out of room later, one thread") << PdfThreads::One << false;
        QTest::newRow("out of room later, two threads") << PdfThreads::Two << false;
    }
    void failedWrite() {
        QFETCH(PdfThreads, threads);
        QFETCH(bool, fullFromTheStart);
        setPdfThreads(threads);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("informe.pdf"));
        const auto report = reporttest::prepare(rpOc(), OcOnly, m_db);
        QString message;
        if (fullFromTheStart) {
            if (!QFileInfo::exists(QStringLiteral("/dev/full")))
                QSKIP("this system has no /dev/full");
            // Written straight into, like a terminal.
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
            try {
                writePdf(*report, path);
            } catch (const oc::ServiceError& e) {
                message = e.description();
            }
            QVERIFY2(message.startsWith(QStringLiteral("No hay espacio suficiente en el disco")),
                     qPrintable(message));
            QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("informe.pdf")});
            QVERIFY(QFileInfo(path).isSymLink());
        } else {
            {
                // The canvas hands the file a megabyte at a time: the first of them fails, with the
                // report's pages half drawn (the PDF is over a megabyte).
                FileSizeLimit limit(512 * 1024);
                QVERIFY(limit.isSet());
                try {
                    writePdf(*report, path);
                } catch (const oc::ServiceError& e) {
                    message = e.description();
                }
            }
            QCOMPARE(message,
                     QStringLiteral("No se pudo guardar %1: el archivo supera el tamaño que admite el "
                                    "disco.")
                         .arg(QDir::toNativeSeparators(path)));
            QCOMPARE(entries(folder.path()), QStringList());
        }
    }

    // An exception on the drawing thread reaches the producer at the next page, whether the thread
    // fails at once or when the producer waits on a full queue; the thread is gone afterwards.
    void failureOnTheThreadReachesTheProducer_data() {
        QTest::addColumn<int>("failAt");
        QTest::newRow("first page") << 0;
        QTest::newRow("with the queue full") << int(CanvasThread::MaxWaiting) + 3;
    }
    void failureOnTheThreadReachesTheProducer() {
        QFETCH(int, failAt);
        int handedOver = 0;
        QString caught;
        try {
            CanvasThread pages([&](CanvasThread& self) {
                FailingCanvas target(failAt);
                self.drawPages(target);
            });
            for (int i = 0; i < 1000; ++i) {
                pages.beginPage(i);
                pages.text(QRectF(0, 0, 100, 10), QStringLiteral("renglón"), FontRole::Body, Align::Left,
                           0xFF000000);
                pages.endPage(i);
                ++handedOver;
            }
            pages.finish();
        } catch (const std::runtime_error& e) {
            caught = QString::fromUtf8(e.what());
        }
        QCOMPARE(caught, QStringLiteral("sin memoria"));
        // The failing page and the ones waiting behind it, at most, were handed over in vain.
        QVERIFY2(handedOver <= failAt + int(CanvasThread::MaxWaiting) + 1,
                 qPrintable(QString::number(handedOver)));
    }

    // An exception on the producer's side (a query that fails) stops the thread without finishing
    // the document: the destructor does not wait for pages that will never come.
    void failureOnTheProducerStopsTheThread() {
        reporttest::RecordingCanvas drawn; // read once the thread is gone
        bool completed = true;
        try {
            CanvasThread pages([&](CanvasThread& self) { completed = self.drawPages(drawn); });
            for (int i = 0; i < 3; ++i) {
                pages.beginPage(i);
                pages.endPage(i);
            }
            throw std::runtime_error("la consulta falló");
        } catch (const std::runtime_error&) {
        }
        QVERIFY(!completed);
        QVERIFY(drawn.pages.size() <= 3);
    }
};

OC_TEST_MAIN_WITH(QGuiApplication, TestPdfThreads)
#include "tst_pdfthreads.moc"
