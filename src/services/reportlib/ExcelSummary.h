#pragma once

#include "PreparedReport.h"
#include "XlsxLibrary.h"

#include <QSqlDatabase>
#include <QString>

namespace oc::report {

// Adds a sheet with the report's summary to a workbook whose report sheets are written: the
// summary's title and notes, its table with a totals line (typed cells), and a native horizontal
// bar chart of the chart column (the largest groups and the rest), over cells below the table that
// hold the chart's labels and values. Nothing when the report has no summary. Throws ServiceError
// (naming `path`) when the library fails or a statement fails.
void writeExcelSummary(const Xlsx& x, lxw_workbook* book, const PreparedReport& report, QSqlDatabase db,
                       const QString& path);

} // namespace oc::report
