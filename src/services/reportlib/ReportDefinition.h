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
    std::optional<SupplierColumns> supplier;
    std::optional<OrderDetail> orderDetail;

    const Column* column(const QString& field) const;
};

// Reads a report file. Throws ServiceError with a Spanish message that names the file and, where it
// can, the line and what is wrong.
ReportDefinition loadReportDefinition(const QString& path);
// The same from text already read (the path only names it in messages).
ReportDefinition parseReportDefinition(const QByteArray& content, const QString& path);

} // namespace oc::report
