/*
 * Adds a report's summary to an xlsx workbook as a sheet of its own, through the libxlsxwriter
 * calls that the Xlsx object exposes. writeExcelSummary does nothing when the report has no
 * summary; otherwise it builds a SummarySheet and calls write. write loads the summary figures,
 * then names and adds the sheet, and then builds the formats. After that it writes the title, the
 * notes, a heading row, one row per SummaryRows record and a totals row. When a chart is defined
 * and has bars, writeChart lists the bars below the table and inserts a bar chart whose ranges
 * point back at those cells. Any libxlsxwriter error ends in failWriting with the file path.
 */
#include "ExcelSummary.h"

#include "ReportSummary.h"
#include "TabularOutput.h"
#include "ValueText.h"

#include <QList>

namespace oc::report {

namespace {

// Cells that name their sheet in a chart's ranges: 'Sheet name'!$A$1:$A$9 (a quote inside doubled).
QByteArray range(const QString& sheet, int column, lxw_row_t first, lxw_row_t last) {
    // Column 0 gives A and column 1 gives B; only one letter is formed, and the callers here pass
    // just those two columns.
    const QString letter = QString(QChar(u'A' + column));
    QString quoted = sheet;
    // A sheet named O'Neil becomes 'O''Neil' in the reference.
    quoted.replace(u'\'', QStringLiteral("''"));
    // libxlsxwriter rows count from zero and Excel references from one, so sheet Ventas, column 1
    // and rows 4 to 9 give ='Ventas'!$B$5:$B$10.
    return QStringLiteral("='%1'!$%2$%3:$%2$%4").arg(quoted, letter).arg(first + 1).arg(last + 1).toUtf8();
}

// The number format of a summary column's cells; empty for text. A percentage is the figure the
// page shows (85.3, "85.3 %"), as the database computes it.
QString cellNumberFormat(const Column& c) {
    // With 2 decimals this is ".00"; with zero or a negative count it is empty.
    const QString decimals = c.decimals > 0 ? QStringLiteral(".") + QString(c.decimals, u'0') : QString();
    switch (c.format) {
    case ValueFormat::Integer:
        return QStringLiteral("0");
    case ValueFormat::Number:
        return QStringLiteral("#,##0") + decimals;
    case ValueFormat::Percent:
        // The percent sign is quoted text, not Excel's % code, so the stored 85.3 is not
        // multiplied by 100; with 1 decimal the format is 0.0" %".
        return QStringLiteral("0") + decimals + QStringLiteral("\" %\"");
    case ValueFormat::Date:
        return QStringLiteral("dd/mm/yyyy");
    default:
        return QString();
    }
}

class SummarySheet {
public:
    SummarySheet(const Xlsx& x, lxw_workbook* book, const PreparedReport& report, const QString& path)
        : m_x(x), m_book(book), m_report(report), m_path(path) {}

    void write(QSqlDatabase db) {
        const Summary& summary = m_report.definition.summary;
        const SummaryFigures figures = loadSummaryFigures(db, m_report);
        m_name = sheetName(summaryText(summary.title, m_report, nullptr, figures.groups));
        // Excel sheet names must differ regardless of case, so a title equal to the report's main
        // sheet is cut to 20 characters and marked as the summary.
        if (m_name.compare(sheetName(m_report.definition.title), Qt::CaseInsensitive) == 0)
            m_name = sheetName(m_name.left(20) + QStringLiteral(" (resumen)"));
        // m_name is kept because the chart ranges must name the sheet exactly as added.
        m_sheet = m_x.workbook_add_worksheet(m_book, m_name.toUtf8().constData());
        if (!m_sheet)
            failWriting(m_path, QStringLiteral("no se pudo agregar la hoja %1").arg(m_name));
        addFormats();

        lxw_row_t row = 0;
        check(m_x.worksheet_write_string(
            m_sheet, row++, 0,
            excelText(summaryText(summary.title, m_report, nullptr, figures.groups)).constData(), m_title));
        for (const QString& note : summary.notes)
            check(m_x.worksheet_write_string(
                m_sheet, row++, 0,
                excelText(summaryText(note, m_report, nullptr, figures.groups)).constData(), nullptr));
        // Leaves one blank row between the notes and the table.
        ++row;

        // The table.
        const lxw_row_t headingRow = row;
        for (int c = 0; c < summary.columns.size(); ++c) {
            const Column& col = summary.columns[c].column;
            // Header length plus 2 is the minimum; otherwise the width is 1.3 times the column
            // width, capped at 50. Header "Total" with width 10 gives max(7, 13) = 13.
            m_x.worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c),
                                     qMax<double>(col.header.size() + 2, qMin<double>(col.width * 1.3, 50)),
                                     nullptr);
            check(m_x.worksheet_write_string(m_sheet, row, lxw_col_t(c), excelText(col.header).constData(),
                                             m_heading));
        }
        ++row;
        SummaryRows rows(db, m_report);
        // Only the size of line is used, as the column count; the values come straight from
        // rows.value(c).
        QVariantList line(summary.columns.size());
        while (rows.next()) {
            for (int c = 0; c < line.size(); ++c)
                writeValue(row, c, rows.value(c), false);
            ++row;
        }
        const QString label = summaryText(summary.totalsLabel, m_report, nullptr, figures.groups);
        check(m_x.worksheet_write_string(m_sheet, row, 0, excelText(label).constData(), m_totalsText));
        // Columns with no sql get no total cell.
        for (int c = 0; c < summary.columns.size(); ++c)
            if (!summary.columns[c].sql.isEmpty())
                writeValue(row, c, figures.totals.value(c), true);
        ++row;

        // row already points past the totals row, so adding 2 leaves two blank rows above the
        // chart data.
        if (summary.chart && !figures.bars.isEmpty())
            writeChart(row + 2, headingRow, figures);
    }

private:
    void check(lxw_error e) const {
        if (e != LXW_NO_ERROR)
            failWriting(m_path, QString::fromUtf8(m_x.lxw_strerror(e)));
    }

    // Each summary column gets two formats at the same index, plain in m_plain and bold in
    // m_totals, sharing one number format; text columns get none. These must exist before
    // writeValue indexes them.
    void addFormats() {
        m_title = m_x.workbook_add_format(m_book);
        m_x.format_set_bold(m_title);
        m_heading = m_x.workbook_add_format(m_book);
        m_x.format_set_bold(m_heading);
        m_x.format_set_bg_color(m_heading, 0xE6ECF3);
        m_x.format_set_bottom(m_heading, LXW_BORDER_THIN);
        m_totalsText = m_x.workbook_add_format(m_book);
        m_x.format_set_bold(m_totalsText);
        for (const SummaryColumn& c : m_report.definition.summary.columns) {
            const QByteArray numberFormat = cellNumberFormat(c.column).toUtf8();
            m_numberFormats << numberFormat;
            for (int bold = 0; bold < 2; ++bold) {
                lxw_format* f = m_x.workbook_add_format(m_book);
                if (!numberFormat.isEmpty())
                    m_x.format_set_num_format(f, numberFormat.constData());
                if (bold)
                    m_x.format_set_bold(f);
                (bold ? m_totals : m_plain) << f;
            }
        }
    }

    // Numbers as numbers in their format; the rest as text.
    void writeValue(lxw_row_t row, int column, const QVariant& v, bool totals) {
        const Column& col = m_report.definition.summary.columns[column].column;
        lxw_format* format = (totals ? m_totals : m_plain)[column];
        const bool number = col.format == ValueFormat::Integer || col.format == ValueFormat::Number ||
                            col.format == ValueFormat::Percent;
        if (number) {
            // A value that toFixed cannot convert leaves the cell empty. The fixed-point figure is
            // divided by FixedScale so Excel stores the plain number.
            if (const std::optional<Fixed> n = toFixed(v))
                check(m_x.worksheet_write_number(m_sheet, row, lxw_col_t(column), double(*n) / FixedScale,
                                                 format));
            return;
        }
        // Dates and text are written as the formatted string; an empty result leaves the cell
        // blank.
        const QString text = formatValue(v, col);
        if (!text.isEmpty())
            check(m_x.worksheet_write_string(m_sheet, row, lxw_col_t(column), excelText(text).constData(),
                                             format));
    }

    // The chart's labels and values in two columns from `row` on, and the chart beside the table.
    void writeChart(lxw_row_t row, lxw_row_t besideRow, const SummaryFigures& figures) {
        const Summary& summary = m_report.definition.summary;
        const SummaryChart& chart = *summary.chart;
        // chart.value must name one of the summary columns, because the returned pointer is turned
        // into an index by subtracting the array's start.
        const int valueColumn = int(summary.column(chart.value) - summary.columns.constData());
        const QString title = summaryText(chart.title, m_report, nullptr, figures.groups);
        check(m_x.worksheet_write_string(m_sheet, row++, 0, excelText(title).constData(), m_title));
        check(m_x.worksheet_write_string(m_sheet, row, 0,
                                         excelText(summary.columns[0].column.header).constData(), m_heading));
        check(m_x.worksheet_write_string(
            m_sheet, row++, 1, excelText(summary.columns[valueColumn].column.header).constData(), m_heading));
        // A copy, so the remainder bar can be appended without changing the figures.
        QList<SummaryBar> bars = figures.bars;
        // The remainder bar carries its group count in its label, so a label "Otros" covering 12
        // groups becomes "Otros (12)".
        if (figures.rest)
            bars << SummaryBar{QStringLiteral("%1 (%2)").arg(figures.rest->label).arg(figures.restGroups),
                               figures.rest->value};
        // first and last bound the data rows. The caller only comes here with bars present, so
        // last is never below first.
        const lxw_row_t first = row;
        for (const SummaryBar& bar : bars) {
            check(m_x.worksheet_write_string(m_sheet, row, 0, excelText(bar.label).constData(), nullptr));
            check(m_x.worksheet_write_number(m_sheet, row, 1, double(bar.value) / FixedScale,
                                             m_plain[valueColumn]));
            ++row;
        }
        const lxw_row_t last = row - 1;

        lxw_chart* c = m_x.workbook_add_chart(m_book, LXW_CHART_BAR);
        if (!c)
            failWriting(m_path, QStringLiteral("no se pudo agregar el gráfico"));
        const QByteArray categories = range(m_name, 0, first, last);
        const QByteArray values = range(m_name, 1, first, last);
        lxw_chart_series* series = m_x.chart_add_series(c, categories.constData(), values.constData());
        const QByteArray seriesName = summary.columns[valueColumn].column.header.toUtf8();
        m_x.chart_series_set_name(series, seriesName.constData());
        lxw_chart_fill fill{};
        fill.color = 0x3E6B98;
        m_x.chart_series_set_fill(series, &fill);
        m_x.chart_series_set_labels(series);
        m_x.chart_series_set_labels_num_format(series, m_numberFormats[valueColumn].constData());
        const QByteArray chartTitle = title.toUtf8();
        m_x.chart_title_set_name(c, chartTitle.constData());
        m_x.chart_legend_set_position(c, LXW_CHART_LEGEND_NONE);
        // The largest bar on top, as the rows below the table list them.
        m_x.chart_axis_set_reverse(c->y_axis);
        m_x.chart_axis_set_num_format(c->x_axis, "#,##0");

        lxw_chart_options options{};
        options.x_offset = 10;
        options.x_scale = 1.8;
        // Height grows by 0.11 per bar from 0.3 and is kept between 1 and 3: 10 bars give 1.4, 5
        // bars give 1.0 and 30 bars give 3.0.
        options.y_scale = qBound(1.0, 0.3 + bars.size() * 0.11, 3.0);
        // One column past the table's last column: with 4 columns (A to D) the chart starts at F,
        // leaving E empty.
        check(m_x.worksheet_insert_chart_opt(
            m_sheet, besideRow, lxw_col_t(m_report.definition.summary.columns.size() + 1), c, &options));
    }

    const Xlsx& m_x;
    lxw_workbook* m_book;
    const PreparedReport& m_report;
    QString m_path;
    QString m_name;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_title = nullptr;
    lxw_format* m_heading = nullptr;
    lxw_format* m_totalsText = nullptr;
    // Indexed by summary column, and filled in the same order by addFormats.
    QList<lxw_format*> m_plain;
    QList<lxw_format*> m_totals;
    QList<QByteArray> m_numberFormats; // kept while the book is open
};

} // namespace

void writeExcelSummary(const Xlsx& x, lxw_workbook* book, const PreparedReport& report, QSqlDatabase db,
                       const QString& path) {
    // Reports without a summary get no extra sheet.
    if (!report.definition.summary.present)
        return;
    // The sheet object holds references to its arguments and lives only for this call.
    SummarySheet(x, book, report, path).write(db);
}

} // namespace oc::report
