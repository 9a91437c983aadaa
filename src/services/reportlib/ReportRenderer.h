#pragma once

#include "PageCanvas.h"
#include "PreparedReport.h"

#include <QDateTime>
#include <QPageLayout>
#include <QSizeF>
#include <QSqlDatabase>

#include <atomic>
#include <functional>
#include <memory>

namespace oc::report {

// The rows a renderer lays out, in report order, one at a time: the report's query, or a part of
// it (the rows of one supplier, when each supplier gets a file of its own).
class RowSource {
public:
    virtual ~RowSource() = default;
    // The next row's values, one per result column; false after the last row. Throws ServiceError
    // when the rows stop because the read failed.
    virtual bool next(QVariantList& values) = 0;
};

// Lays out a prepared report and draws its pages, reading the rows from the database as it goes:
// one row ahead at most is held, whatever the size of the report.
//
// A page: the header (company, address, title, the selection in words, the date printed), the column
// headings, the bands (group headers, rows, group footers with counts and sums, the report totals)
// and the footer ("Página N de M"). Coordinates are points from the page's top left corner.
class ReportRenderer {
public:
    ReportRenderer(const PreparedReport& report, QSqlDatabase db, const QDateTime& printedAt);
    ~ReportRenderer();

    // Paper, orientation and (zero) margins of the report's pages; the layout keeps its own margins.
    static QPageLayout pageLayout(const ReportDefinition& def);
    // The blank edges around everything drawn on a page, in points.
    static QMarginsF contentMargins();

    // The pagination pass: reads only the number of rows per innermost group and returns the number
    // of pages. Throws noDataError() when the selection leaves no rows. Returns -1 when cancelled.
    int countPages(const std::atomic<bool>* cancel = nullptr);

    // Draws every page onto the canvas. `pageCountText` stands in for {PageCount}; `onPage` is called
    // after each finished page with its index. Returns the number of pages drawn; stops after the
    // current page when *cancel becomes true. Throws noDataError() when there are no rows, and
    // ServiceError when the query fails.
    int drawPages(PageCanvas& canvas, const QString& pageCountText,
                  const std::function<void(int)>& onPage = {}, const std::atomic<bool>* cancel = nullptr);
    // The same with rows from elsewhere (the renderer's database is not read): every page, from the
    // page header on the first to the totals on the last, for exactly the rows `rows` gives.
    int drawPages(RowSource& rows, PageCanvas& canvas, const QString& pageCountText,
                  const std::function<void(int)>& onPage = {}, const std::atomic<bool>* cancel = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace oc::report
