#pragma once

#include "formula/Formula.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace oc::report {

// A text for each SQL dialect; the same text for both when the report gives one.
struct DialectText {
    QString sqlite;
    QString postgresql;
    const QString& forDialect(formula::Dialect d) const {
        return d == formula::Dialect::SQLite ? sqlite : postgresql;
    }
};

enum class Align { Left, Center, Right };

// How a value is written: text as it comes; integer without grouping (order numbers); number with
// grouping and `decimals`; date as dd/MM/yyyy; yes/no as "Sí"/"No"; percent as a number and " %".
enum class ValueFormat { Text, Integer, Number, Date, YesNo, Percent };

struct Column {
    QString field;    // an output column of the query
    QString header;   // column heading
    double width = 1; // relative to the other columns
    Align align = Align::Left;
    ValueFormat format = ValueFormat::Text;
    int decimals = 0;
    // For a percent column: its total is 100 * sum(first) / sum(second) rather than a sum.
    QStringList ratioOf;
};

struct SortKey {
    QString field;
    bool descending = false;
};

// One level of grouping, outermost first.
struct Group {
    QString key;            // output column whose change starts a new group
    QString when;           // formula over report formulas only; blank: always on
    QList<SortKey> orderBy; // how the groups are ordered (default: by the key)
    QString header;         // template (see ReportText.h); blank: no header band
    QString footer;         // template; blank: no footer band
    QStringList sums;       // columns totalled in the footer
};

struct Highlight {
    QString when; // condition formula on the row's fields and the report formulas
    QColor background;
    QColor color;
    bool bold = false;
};

struct Totals {
    bool present = false;
    QString label; // template
    QStringList sums;
};

struct PageHeader {
    QString company;     // template, first line in bold
    QStringList details; // templates joined by " · "; a piece whose placeholders are all blank is left out
    bool showSelection = true;
    bool showPrintDate = true;
};

struct PageFooter {
    QString left;
    QString right;
};

// A field the formulas may name that is not a column of a table: an SQL expression of its own.
struct ComputedField {
    QString table;
    QString column;
    DialectText sql;
    formula::FieldType type;
};

// The lines a report's rows own (an order's articles), for a report that shows one row per owner: a
// selection condition on the lines' fields keeps the rows that have at least one line satisfying it.
struct LineTable {
    QString table;       // the lines' table, e.g. C_MV_CPTEINSUMOS
    QString column;      // its column that names the owner, e.g. IDCPTE
    QString ownerTable;  // the owner's field in the report's query, e.g. C_MV_CPTE
    QString ownerColumn; // e.g. IDCPTE
};

// A column of a report's summary: a column of the rows it adds up (the key, or a column that goes
// with the key, such as a supplier's name), or an aggregate over those rows named `column.field`.
struct SummaryColumn {
    Column column;
    QString sql; // an aggregate over the rows' result columns (COUNT(*), SUM(PENDIENTE)); empty: a column
};

// A horizontal bar chart of one summary column: the largest groups, the rest added up in one bar.
struct SummaryChart {
    QString title; // template
    QString value; // a summary column; its values are added up for the rest, so it should be a sum
    QString label; // template over a summary row, e.g. "{PROVEEDOR} {RAZON_SOCIAL}"
    int bars = 15;
    QString rest; // the label of the bar of the rest
};

// A summary after the report's last row: one line per value of `key`, computed in the database over
// the report's rows (or over `query`, read with the same selection), a totals line and a chart.
struct Summary {
    bool present = false;
    QString title;     // template
    DialectText query; // empty: the report's own rows
    QString key;       // the rows' column the summary groups by
    QList<SummaryColumn> columns;
    QString totalsLabel; // template; {Count}: the number of groups
    QStringList notes;   // templates, one line each, under the title
    std::optional<SummaryChart> chart;

    const SummaryColumn* column(const QString& field) const;
};

// The columns that say which supplier a row belongs to, for writing one file per supplier.
struct SupplierColumns {
    QString code; // output column with the supplier's code
    QString name; // output column with the supplier's name (blank: the file is named by the code alone)
};

// The voucher a row stands for (an order, or the invoice of a CORE report) and the report that shows
// it line by line, for opening it from the viewer.
struct OrderDetail {
    QString key;     // output column with the voucher's key, e.g. IDCPTE
    QString report;  // the detail report file, relative to this report file's folder
    QString field;   // the key as a field of the detail report's query, e.g. C_MV_CPTE.IDCPTE
    QString caption; // template filled from the row: names the voucher in the detail's title
};

// One report file (.rpt), as read. See docs/report-files.md.
struct ReportDefinition {
    QString filePath;
    QString title;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QPageSize::PageSizeId paper = QPageSize::A4;
    DialectText query;
    QList<ComputedField> fields;
    std::optional<LineTable> lines;
    QString filter;
    QList<QPair<QString, QVariant>> formulas; // name as written, default value
    QHash<QString, QString> labels;           // "TABLE.COLUMN" upper case -> label
    QList<Column> columns;
    QList<SortKey> sort;
    QList<Group> groups;
    std::optional<Highlight> highlight;
    Totals totals;
    PageHeader pageHeader;
    PageFooter pageFooter;
    QList<Column> excelColumns; // empty: the columns
    Summary summary;
    std::optional<SupplierColumns> supplier;
    std::optional<OrderDetail> orderDetail;

    const Column* column(const QString& field) const;
};

// Reads a report file. Throws ServiceError with a Spanish message that names the file and, where it
// can, the line and what is wrong.
ReportDefinition loadReportDefinition(const QString& path);
// The same from text already read (the path only names it in messages).
ReportDefinition parseReportDefinition(const QByteArray& content, const QString& path);

// The report formula every report has without declaring it: the day the report is run, which an
// assignment may set (`FechaInforme = Date(2026,3,15)`) and a query may name as {FechaInforme}.
inline QString runDateFormula() {
    return QStringLiteral("FechaInforme");
}

} // namespace oc::report
