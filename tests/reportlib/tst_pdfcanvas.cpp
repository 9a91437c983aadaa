// The PDF writer on its own: what it draws reads back as text (pdftotext), its fonts are embedded
// subsets with a Unicode map (pdffonts), shapes land where the canvas was told (pdftoppm pixels),
// and a device that refuses to write is reported.

#include "PdfCanvas.h"
#include "ReportTestKit.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRawFont>
#include <QTemporaryDir>
#include <QtTest>

using namespace oc::report;

namespace {

const QSizeF A4(595, 842);

// The leftmost and rightmost columns of an image holding anything darker than light grey.
QPair<int, int> inkColumns(const QImage& image) {
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 160) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
    return {left, right};
}

// A device that takes nothing.
class FullDevice : public QIODevice {
protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { return -1; }
};

} // namespace

class TestPdfCanvas : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes one PDF with the given pages, each a function drawing on the canvas.
    QString write(const QString& name, const QList<std::function<void(PdfCanvas&)>>& pages) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        TextPainter text;
        PdfCanvas pdf(file, A4, text);
        pdf.setTitle(QStringLiteral("Prueba ñandú"));
        for (int i = 0; i < pages.size(); ++i) {
            pdf.beginPage(i);
            pages[i](pdf);
            pdf.endPage(i);
        }
        return pdf.finish() ? path : QString();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void textReadsBack_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("boxWidth");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("face");
        QTest::newRow("accents and a quote")
            << QStringLiteral("Distribuidora O'Brien · Bahía Blanca") << 400.0
            << QStringLiteral("Distribuidora O'Brien · Bahía Blanca") << QStringLiteral("LiberationSans");
        QTest::newRow("amount") << QStringLiteral("1.234.567,50") << 100.0 << QStringLiteral("1.234.567,50")
                                << QStringLiteral("LiberationSans");
        QTest::newRow("kerned pairs")
            << QStringLiteral("AVATAR Tomé WAVE") << 300.0 << QStringLiteral("AVATAR Tomé WAVE")
            << QStringLiteral("LiberationSans");
        QTest::newRow("cut to its box")
            << QStringLiteral("Escobilla limpiaparabrisas p/ línea pesada") << 60.0
            << QStringLiteral("Escobilla limpi…") << QStringLiteral("LiberationSans");
        // A character Liberation Sans lacks sends the text to the fallback face.
        QTest::newRow("fallback face") << QStringLiteral("Recibido ✓") << 200.0
                                       << QStringLiteral("Recibido ✓") << QStringLiteral("DejaVuSans");
    }
    void textReadsBack() {
        QFETCH(QString, text);
        QFETCH(qreal, boxWidth);
        QFETCH(QString, expected);
        QFETCH(QString, face);
        const QString pdf =
            write(QStringLiteral("texto.pdf"), {[&](PdfCanvas& c) {
                      c.text(QRectF(50, 100, boxWidth, 12), text, FontRole::Body, Align::Left, 0xFF000000);
                  }});
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(reporttest::pdfText(pdf).trimmed(), expected);

        QString fonts;
        QCOMPARE(octest::runCommand(QStringLiteral("pdffonts"), {pdf}, &fonts), 0);
        const QStringList rows = fonts.split(u'\n', Qt::SkipEmptyParts).mid(2);
        QCOMPARE(rows.size(), 1);
        QVERIFY2(rows[0].contains(face), qPrintable(fonts));
        for (const QString& row : rows) // embedded, subset, with a Unicode map
            QVERIFY2(row.contains(QRegularExpression(QStringLiteral("yes\\s+yes\\s+yes"))),
                     qPrintable(fonts));
    }

    void condensedNumber_data() {
        QTest::addColumn<qreal>("share"); // of the text's natural width its box has
        QTest::addColumn<bool>("smaller");
        QTest::newRow("narrowed") << 0.9 << false;
        QTest::newRow("narrowed and smaller") << 0.45 << true;
    }
    // A number wider than its box is drawn whole inside the box, in the PDF and on a painter alike.
    void condensedNumber() {
        QFETCH(qreal, share);
        QFETCH(bool, smaller);
        const QString number = QStringLiteral("1.999.999.999.999.980,00");
        TextPainter painter;
        const QRectF box(100, 100, painter.width(FontRole::Body, number) * share, 12);
        TextPainter::Line line;
        QVERIFY(painter.layout(FontRole::Body, box, number, Align::Right, line, TextFit::Condense));
        QVERIFY(!line.elided);
        QCOMPARE(line.count, number.size());
        QVERIFY(qAbs(line.width - box.width()) < 0.01);
        QCOMPARE(line.scaleY < 1, smaller);

        const QString pdf =
            write(QStringLiteral("condensado.pdf"), {[&](PdfCanvas& c) {
                      c.text(box, number, FontRole::Body, Align::Right, 0xFF000000, TextFit::Condense);
                  }});
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(reporttest::pdfText(pdf).trimmed(), number);
        const QString base = m_dir.filePath(QStringLiteral("condensado"));
        QCOMPARE(octest::runCommand(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"),
                                                                 QStringLiteral("-singlefile"), pdf, base}),
                 0);
        QImage onPainter(QSize(595, 842) * 2, QImage::Format_RGB32);
        onPainter.fill(Qt::white);
        {
            QPainter p(&onPainter);
            p.scale(2, 2);
            PainterCanvas canvas(p, painter);
            canvas.text(box, number, FontRole::Body, Align::Right, 0xFF000000, TextFit::Condense);
        }
        for (const QImage& image : {QImage(base + QStringLiteral(".ppm")), onPainter}) {
            const auto [left, right] = inkColumns(image);
            // Two pixels a point; the ink spans the box, a pixel of anti-aliasing either side at most.
            QVERIFY2(left >= 2 * box.left() - 1 && left <= 2 * box.left() + 4,
                     qPrintable(QString::number(left)));
            QVERIFY2(right <= 2 * box.right() + 1 && right >= 2 * box.right() - 4,
                     qPrintable(QString::number(right)));
        }
    }

    // Several faces and sizes on several pages, each page's text on its own page.
    void pagesAndFaces() {
        QList<std::function<void(PdfCanvas&)>> pages;
        for (int p = 0; p < 3; ++p)
            pages << [p](PdfCanvas& c) {
                c.text(QRectF(36, 30, 300, 20), QStringLiteral("Título %1").arg(p + 1), FontRole::Title,
                       Align::Left, 0xFF17324F);
                c.text(QRectF(36, 60, 300, 12), QStringLiteral("Proveedor P00%1").arg(p + 1), FontRole::Body,
                       Align::Right, 0xFF1A1A1A);
            };
        const QString pdf = write(QStringLiteral("paginas.pdf"), pages);
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(reporttest::pdfPages(pdf), 3);
        for (int p = 1; p <= 3; ++p) {
            const QString text = reporttest::pdfText(pdf, p);
            QVERIFY2(text.contains(QStringLiteral("Título %1").arg(p)), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Proveedor P00%1").arg(p)), qPrintable(text));
        }
        QString info;
        octest::runCommand(QStringLiteral("pdfinfo"), {pdf}, &info);
        QVERIFY2(info.contains(QStringLiteral("595 x 842 pts")), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("Prueba ñandú")), qPrintable(info));
    }

    // Points from the top left corner: a filled band and a line come out where they were put.
    void shapesLandInPlace() {
        const QString pdf = write(QStringLiteral("formas.pdf"), {[](PdfCanvas& c) {
                                      c.fill(QRectF(100, 200, 80, 40), 0xFFFF0000);
                                      c.line(QPointF(300, 500), QPointF(400, 500), 4, 0xFF0000FF);
                                  }});
        QVERIFY(!pdf.isEmpty());
        const QString base = m_dir.filePath(QStringLiteral("formas"));
        QCOMPARE(octest::runCommand(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"),
                                                                 QStringLiteral("-singlefile"), pdf, base}),
                 0);
        const QImage image(base + QStringLiteral(".ppm"));
        QCOMPARE(image.size(), QSize(595, 842));
        QCOMPARE(image.pixelColor(140, 220), QColor(Qt::red));
        QCOMPARE(image.pixelColor(140, 190), QColor(Qt::white));
        QCOMPARE(image.pixelColor(140, 250), QColor(Qt::white));
        QCOMPARE(image.pixelColor(350, 500), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(350, 510), QColor(Qt::white));
    }

    void refusedWrite() {
        FullDevice device;
        QVERIFY(device.open(QIODevice::WriteOnly));
        TextPainter text;
        PdfCanvas pdf(device, A4, text);
        pdf.beginPage(0);
        pdf.text(QRectF(36, 36, 200, 12), QStringLiteral("nada"), FontRole::Body, Align::Left, 0xFF000000);
        pdf.endPage(0);
        QVERIFY(!pdf.finish());
    }
};

OC_TEST_MAIN_WITH(QGuiApplication, TestPdfCanvas)
#include "tst_pdfcanvas.moc"
