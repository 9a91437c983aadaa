#pragma once

// Helpers shared by the report engine's tests: fixture databases with the suite's schema, a canvas
// that remembers what was drawn, and short ways to prepare and run a report.

#include "PageCanvas.h"
#include "PreparedReport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace reporttest {

// A SQLite file at `path` with the suite's tables, indexes and views, plus `rows` (INSERT statements).
void createSchemaDatabase(const QString& path, const QStringList& rows);

// The connection text for a SQLite file.
QString connectionFor(const QString& dbPath);

// Prepares a report file (or report JSON written to a file in `dir`).
std::shared_ptr<oc::report::PreparedReport> prepare(const QString& reportFile, const QString& selection,
                                                    const QString& dbPath,
                                                    const QStringList& assignments = {});
QString writeReportFile(const QString& dir, const QString& name, const QByteArray& json);

// The report files of the source tree.
QString shippedReport(const QString& relativePath);

// What a page canvas was asked to draw, page by page.
class RecordingCanvas : public oc::report::PageCanvas {
public:
    struct Text {
        QRectF box;
        QString text;
        oc::report::FontRole role;
        QRgb color;
        oc::report::TextFit fit;
    };
    struct Page {
        QList<Text> texts;
        QList<QPair<QRectF, QRgb>> fills;
    };
    QList<Page> pages;

    void beginPage(int) override { pages.append(Page()); }
    void endPage(int) override {}
    void text(const QRectF& box, const QString& text, oc::report::FontRole role, oc::report::Align,
              QRgb color, oc::report::TextFit fit = oc::report::TextFit::Elide) override {
        pages.last().texts.append({box, text, role, color, fit});
    }
    void fill(const QRectF& rect, QRgb color) override { pages.last().fills.append({rect, color}); }
    void line(const QPointF&, const QPointF&, qreal, QRgb) override {}

    // The texts of one band (same vertical centre) of a page, left to right.
    QList<QList<Text>> lines(int page) const;
    // Every text drawn, in order.
    QStringList allTexts() const;
};

// Draws the report on a recording canvas (pagination pass first, as the PDF writer does).
struct RenderResult {
    int countedPages = 0;
    int drawnPages = 0;
    RecordingCanvas canvas;
};
std::unique_ptr<RenderResult> render(const oc::report::PreparedReport& report);

// Runs `pdftotext -layout` on a PDF (one page, or all when page is 0).
QString pdfText(const QString& pdf, int page = 0);
// The number of pages of a PDF, from pdfinfo.
int pdfPages(const QString& pdf);

// One part of an Excel file as text (for example "xl/worksheets/sheet1.xml"); empty when unzip
// cannot read it.
QString xlsxPart(const QString& xlsx, const QString& part);

// A number as the reports print it ("1.234,56") back to ten-thousandths.
qint64 parsePrinted(const QString& text);

} // namespace reporttest
